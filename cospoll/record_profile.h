// SPDX-License-Identifier: GPL-2.0-or-later
// How a run of cospoll divides into tests for its record: one poll loop from the start to the end.
#pragma once

#include "record/run_recorder.h"

namespace cospoll {

extern const record::RecordProfile record_profile;

}  // namespace cospoll
