// SPDX-License-Identifier: GPL-2.0-or-later
// The boards a bench file can name. The order is the order of the boards in messages.
#include "sim/board_schema.h"
#include "sim/no_board_schema.h"
#include "sim/quarn_schema.h"
#include "sim/tervo_schema.h"

namespace sim {

std::span<const BoardSchema* const> board_schemas() {
  static const BoardSchema* const schemas[] = {&tervo_schema(), &quarn_schema(),
                                               &no_board_schema()};
  return schemas;
}

}  // namespace sim
