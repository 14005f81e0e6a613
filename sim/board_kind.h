// SPDX-License-Identifier: GPL-2.0-or-later
// The boards a simulated bench can hold.
#pragma once

#include <string_view>

namespace sim {

// `none`: the slot is empty.
enum class BoardKind { tervo16, tervo8, quarn16, none };

// As the bench files and the boards' labels write it: "Tervo-16"; "none" for an empty slot.
std::string_view board_name(BoardKind board);
// The board of that name, or none when no board is so named.
BoardKind board_named(std::string_view name);

}  // namespace sim
