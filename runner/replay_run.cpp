// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/replay_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "record/record_options.h"
#include "replay/replay.h"
#include "station/board_window.h"

namespace runner {

replay::RecordingHeader recording_header(const record::Provenance& provenance,
                                         const Options& options, BenchSource source,
                                         const station::StationConfig& config) {
  replay::RecordingHeader header;
  header.program = provenance.program;
  header.version = provenance.version;
  auto add = [&header](const std::string& name, const std::string& value = "") {
    header.options.emplace_back(name, value);
  };
  // What shaped the run, and what a reader of the file wants to know of it: the bench, or the
  // board's first port.
  char first_port[8];
  std::snprintf(first_port, sizeof first_port, "0x%X",
                static_cast<unsigned>(station::BoardWindow::kFirstPort));
  add(source == BenchSource::simulated ? "sim" : "board", provenance.bench.value_or(first_port));
  add("pace", station::pace_name(config.pace));
  if (options.uio_device) add("uio", *options.uio_device);
  if (options.keep.passes) add("passes", std::to_string(*options.keep.passes));
  if (options.keep.seconds_ns) add("seconds-ns", std::to_string(*options.keep.seconds_ns));
  if (options.keep.bounded()) add(replay::kOptionPollBound);
  if (options.keep.status) add(replay::kOptionStatus);
  if (options.dut) add("dut", *options.dut);
  add(replay::kOptionRunId, provenance.run_id);
  if (config.text_to_stdout) add(replay::kOptionTextToStdout);
  return header;
}

station::Result<std::unique_ptr<replay::RecordingReader>> open_recording(const Program& program,
                                                                         const std::string& path) {
  auto opened = replay::RecordingReader::open(path);
  if (!opened) return opened.failure();
  if (auto replayable = replay::replayable(**opened, program.name); !replayable)
    return replayable.failure();
  return opened;
}

station::Result<station::Done> take_recorded_options(const replay::RecordingReader& recording,
                                                     Options& options, BenchChoice& bench_source) {
  const replay::RecordingHeader& header = recording.header();
  // The recorded run's --status decides its status here too.
  options.keep.status = options.keep.status || header.has(replay::kOptionStatus);
  // The unit the recorded run tested, held to what --dut takes.
  options.dut = header.option("dut");
  if (options.dut) {
    if (const auto good = record::check_dut(*options.dut); !good)
      return station::Failure{"the recording " + recording.path() +
                              " names a DUT that a run would refuse (" + good.why() + ")"};
  }
  // The bounds as the run had them, for what is kept of a bound run (its tally, the report); the
  // loops end where the recording's did.
  auto recorded_number = [&header](const char* name) -> std::optional<std::uint64_t> {
    const auto value = header.option(name);
    if (!value) return std::nullopt;
    char* end = nullptr;
    const std::uint64_t number = std::strtoull(value->c_str(), &end, 10);
    return *end == '\0' ? std::optional(number) : std::nullopt;
  };
  options.keep.passes = recorded_number("passes");
  options.keep.seconds_ns = recorded_number("seconds-ns");
  // At the pace the operator saw: a --fast run's poll loops ran flat out, which the wall clock
  // would take hours over.
  if (header.option("pace") == std::optional<std::string>(station::pace_name(station::Pace::fast)))
    bench_source.pace = station::Pace::fast;
  return station::Done{};
}

bool recorded_text_to_stdout(const Program& program, const replay::RecordingReader& recording) {
  // The screens are the recorded ones only with the printf text where it went then.
  const bool to_stdout = recording.header().has(replay::kOptionTextToStdout);
  if (to_stdout && isatty(STDOUT_FILENO))
    std::fprintf(stderr,
                 "%s: the recorded run's printf text went to standard output, not the screen; "
                 "redirect standard output (>FILE) to keep it off the screen\n",
                 program.name);
  return to_stdout;
}

}  // namespace runner
