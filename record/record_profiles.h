// SPDX-License-Identifier: GPL-2.0-or-later
// How each program's run divides into tests, counted in the program's key waits (getch calls).
#pragma once

#include "record/run_recorder.h"

namespace record {

// relaytest16: the loopback patterns after the first key, the measuring passes after the third,
// the interrupt steps after the sixth, the TTL display after the seventh, to the eighth.
extern const RecordProfile kRelaytest16Profile;
// relaytest8: the TTL display first, to the first key; then loopback, response time, interrupt.
extern const RecordProfile kRelaytest8Profile;
// cospoll: one poll loop from the start to the end.
extern const RecordProfile kCospollProfile;

}  // namespace record
