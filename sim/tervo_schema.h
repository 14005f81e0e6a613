// SPDX-License-Identifier: GPL-2.0-or-later
// What a bench file says about a Tervo-16 or Tervo-8 (the keys are listed in docs/bench-files.md).
#pragma once

#include "sim/board_schema.h"

namespace sim {

const BoardSchema& tervo_schema();

}  // namespace sim
