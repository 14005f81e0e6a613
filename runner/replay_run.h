// SPDX-License-Identifier: GPL-2.0-or-later
// Field runs: the header a run's recording starts with (the program and the options that shaped
// the run), and --replay, which plays a recording back with no bench and no board.
#pragma once

#include "record/provenance.h"
#include "replay/record_lines.h"
#include "runner/command_line.h"
#include "runner/program.h"
#include "station/station.h"

namespace runner {

replay::RecordingHeader recording_header(const record::Provenance& provenance,
                                         const Options& options,
                                         const station::StationConfig& config);

// The whole of a --replay run; returns the process's exit status.
int replay_program(const Program& program, const Options& options);

}  // namespace runner
