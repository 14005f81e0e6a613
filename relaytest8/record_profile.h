// SPDX-License-Identifier: GPL-2.0-or-later
// How a run of relaytest8 divides into tests for its record, counted in the program's key waits:
// the TTL display first, to the first key; then loopback, response time, interrupt. Its channels
// and limit factors are its response-time edition's.
#pragma once

#include "record/run_recorder.h"

namespace relaytest8 {

extern const record::RecordProfile record_profile;

}  // namespace relaytest8
