// SPDX-License-Identifier: GPL-2.0-or-later
// What a bench file says about a Quarn-16 board (the keys are listed in docs/bench-files.md).
#pragma once

#include "sim/board_schema.h"

namespace sim {

const BoardSchema& quarn_schema();

}  // namespace sim
