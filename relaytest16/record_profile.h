// SPDX-License-Identifier: GPL-2.0-or-later
// How a run of relaytest16 divides into tests for its record, counted in the program's key waits:
// the loopback patterns after the first key, the measuring passes after the third, the interrupt
// steps after the sixth, the TTL display after the seventh, to the eighth. Its channels and limit
// factors are its response-time edition's.
#pragma once

#include "record/run_recorder.h"

namespace relaytest16 {

extern const record::RecordProfile record_profile;

}  // namespace relaytest16
