// SPDX-License-Identifier: GPL-2.0-or-later
// What a bench file says about an empty slot: `board = "none"` and nothing else.
#pragma once

#include "sim/board_schema.h"

namespace sim {

const BoardSchema& no_board_schema();

}  // namespace sim
