// SPDX-License-Identifier: GPL-2.0-or-later
// cospoll: the engineering test of the Quarn-16's change-of-state detection.
#pragma once

namespace cospoll {

void main();

}  // namespace cospoll
