// SPDX-License-Identifier: GPL-2.0-or-later
// Field runs: the header a run's recording starts with (the program and the options that shaped
// the run), and what --replay takes from a recording before its run is set up as any other is.
#pragma once

#include <memory>
#include <string>

#include "record/provenance.h"
#include "replay/record_lines.h"
#include "replay/recording_reader.h"
#include "runner/bench_source.h"
#include "runner/command_line.h"
#include "runner/program.h"
#include "station/result.h"
#include "station/station.h"

namespace runner {

replay::RecordingHeader recording_header(const record::Provenance& provenance,
                                         const Options& options, BenchSource source,
                                         const station::StationConfig& config);

// The recording at `path`, its header read and held to the program that replays it.
station::Result<std::unique_ptr<replay::RecordingReader>> open_recording(const Program& program,
                                                                         const std::string& path);

// What the recorded run had that shapes its replay: its --status, its DUT (held to what --dut
// takes), its poll bounds, and its pace when it ran flat out.
station::Result<station::Done> take_recorded_options(const replay::RecordingReader& recording,
                                                     Options& options, BenchChoice& bench_source);

// Whether the recorded run's printf text went to standard output; a line on standard error when
// it did and this one's standard output is the terminal.
bool recorded_text_to_stdout(const Program& program, const replay::RecordingReader& recording);

}  // namespace runner
