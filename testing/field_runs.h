// SPDX-License-Identifier: GPL-2.0-or-later
// A whole program run recorded into a trace file as the runner records a field run, and the same
// program replayed from that file with no bench: the screens at every key wait and at the end,
// the status and the end message of each, for tests to compare.
#pragma once

#include <string>
#include <vector>

#include "sim/bench.h"
#include "station/keyboard.h"
#include "station/station.h"
#include "testing/program_run.h"

namespace testing_support {

struct FieldRunResult {
  std::vector<ScreenShot> key_waits;
  ScreenShot final_screen;
  int status = -1;
  std::string message;
};

// Runs `main` on `bench` at the fast pace with `keys`, recording into `path`. `poll_bound` (when
// given) ends the poll loops as --passes would; `options` are written as the recording's.
FieldRunResult record_field_run(const std::string& program, void (*main)(),
                                const sim::BenchConfig& bench, station::ScriptKeySource keys,
                                const std::string& path, station::StationConfig config = {},
                                station::PollBound* poll_bound = nullptr);

// Replays the recording at `path` with `main`; a recording that cannot be read is status -1 with
// the reason as the message.
FieldRunResult replay_field_run(const std::string& program, void (*main)(), const std::string& path,
                                station::StationConfig config = {});

}  // namespace testing_support
