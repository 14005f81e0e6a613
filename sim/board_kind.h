// SPDX-License-Identifier: GPL-2.0-or-later
// The boards a simulated bench can hold.
#pragma once

#include <string_view>

namespace sim {

enum class BoardKind { tervo16, tervo8, quarn16 };

// As the bench files and the boards' labels write it: "Tervo-16".
std::string_view board_name(BoardKind board);

}  // namespace sim
