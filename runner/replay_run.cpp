// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/replay_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "record/record_options.h"
#include "replay/recording_reader.h"
#include "replay/replay.h"
#include "runner/end_report.h"
#include "runner/setup_steps.h"
#include "station/escaped_text.h"
#include "station/exit.h"
#include "station/hardware/port_descriptor_filter.h"
#include "station/hardware/privileges.h"

namespace runner {
namespace {

int fail(const Program& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, station::escaped(message).c_str());
  return station::kExitSetupFailed;
}

const char* pace_name(station::Pace pace) {
  switch (pace) {
    case station::Pace::fast:
      return "fast";
    case station::Pace::live:
      return "live";
    case station::Pace::wall:
      return "wall";
  }
  return "fast";
}

}  // namespace

replay::RecordingHeader recording_header(const record::Provenance& provenance,
                                         const Options& options,
                                         const station::StationConfig& config) {
  replay::RecordingHeader header;
  header.program = provenance.program;
  header.version = provenance.version;
  auto add = [&header](const std::string& name, const std::string& value = "") {
    header.options.emplace_back(name, value);
  };
  // What shaped the run, and what a reader of the file wants to know of it.
  add(options.sim ? "sim" : "board", provenance.bench.value_or("0x300"));
  add("pace", pace_name(config.pace));
  if (options.uio_device) add("uio", *options.uio_device);
  if (options.passes) add("passes", std::to_string(*options.passes));
  if (options.seconds_ns) add("seconds-ns", std::to_string(*options.seconds_ns));
  if (options.passes || options.seconds_ns) add(replay::kOptionPollBound);
  if (options.status) add(replay::kOptionStatus);
  if (options.dut) add("dut", *options.dut);
  add(replay::kOptionRunId, provenance.run_id);
  if (config.text_to_stdout) add(replay::kOptionTextToStdout);
  return header;
}

int replay_program(const Program& program, const Options& given) {
  // A recording comes from anywhere: before a byte of it is read, the process that would write
  // the replay into the results database is started (it gives up the privileges itself), every
  // privilege of the binary goes, and the run is confined as one on the board is. Whatever the
  // replay then writes, it writes as the operator.
  auto results_writer = start_results_writer(program, given);
  if (auto dropped = station::hardware::drop_privileges(); !dropped)
    return fail(program, dropped.why());
  if (const std::string why = station::hardware::confine_without_ports(); !why.empty())
    return fail(program, why);

  const std::string& path = *given.replay_file;
  auto opened = replay::RecordingReader::open(path);
  if (!opened) return fail(program, opened.why());
  replay::RecordingReader& reader = **opened;
  if (const std::string why = replay::refusal(reader, program.name); !why.empty())
    return fail(program, why);
  const replay::RecordingHeader& header = reader.header();

  // The recorded run's --status decides its status here too.
  Options options = given;
  options.status = options.status || header.has(replay::kOptionStatus);
  // The unit the recorded run tested, held to what --dut takes.
  options.dut = header.option("dut");
  if (options.dut) {
    if (const std::string why = record::check_dut(*options.dut); !why.empty())
      return fail(program,
                  "the recording " + path + " names a DUT that a run would refuse (" + why + ")");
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
  options.passes = recorded_number("passes");
  options.seconds_ns = recorded_number("seconds-ns");
  // At the pace the operator saw: a --fast run's poll loops ran flat out, which the wall clock
  // would take hours over.
  options.fast = options.fast || header.option("pace") == std::optional<std::string>("fast");
  // Kept as a replay of the recorded run, on the bench the recording names (none: the board).
  record::Provenance provenance =
      record::make_provenance(program.name, false, std::nullopt, options.dut);
  provenance.bench = header.option("sim");
  provenance.replay_of = header.option(replay::kOptionRunId).value_or("");
  // The recording is read, never written over by the report or the waveform.
  const BenchSetup nothing_simulated{program.healthy_bench(), {{"the recording", path}}};
  auto keeper = open_run_keeper(program, options, nothing_simulated, nullptr, provenance,
                                std::move(results_writer));
  if (!keeper) return fail(program, keeper.why());

  station::StationConfig config;
  config.program = program.name;
  config.pace = options.fast ? station::Pace::fast : station::Pace::live;
  // The screens are the recorded ones only with the printf text where it went then.
  config.text_to_stdout = header.has(replay::kOptionTextToStdout);
  if (config.text_to_stdout && isatty(STDOUT_FILENO))
    std::fprintf(stderr,
                 "%s: the recorded run's printf text went to standard output, not the screen; "
                 "redirect standard output (>FILE) to keep it off the screen\n",
                 program.name);

  if (*keeper) {
    if (auto begun = (*keeper)->begin(); !begun) return fail(program, begun.why());
  }
  ExitSignals signals;
  auto terminal = station::Terminal::open();
  if (!terminal) return fail(program, terminal.why());
  replay::Replay player(reader, program.name);
  station::Station pc(config, player.keys());
  station::StationScope scope(pc);
  if (*terminal) pc.set_display(terminal->get());
  if (*keeper) (*keeper)->attach(pc);
  // Whatever keeps the run comes off the station before the station goes, kept or not.
  struct Detached {
    record::RunKeeper* keeper;
    ~Detached() {
      if (keeper) keeper->detach();
    }
  } keeper_off{keeper->get()};
  player.attach(pc);
  const station::RunEnd end = player.finish(pc.run(program.main));
  player.detach();
  // A replay that left its recording says so in its one line; what it would keep is not the run's.
  const bool diverged = end.status == station::kExitReplayDiverged;
  const int status = report_end({program.name, pc, terminal->get(), false, nullptr, nullptr, false,
                                 diverged ? station::ReadTally{} : player.board_reads(), nullptr,
                                 nullptr, nullptr, diverged ? nullptr : keeper->get()},
                                end);
  if (status > 128) ExitSignals::end_by_signal(status);
  return status;
}

}  // namespace runner
