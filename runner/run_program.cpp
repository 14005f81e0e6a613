// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/run_program.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "replay/field_recorder.h"
#include "replay/replay.h"
#include "runner/bench_source.h"
#include "runner/command_line.h"
#include "runner/end_report.h"
#include "runner/replay_run.h"
#include "runner/run_setup.h"
#include "runner/shipped_benches.h"
#include "runner/terminfo_environment.h"
#include "station/escaped_text.h"
#include "station/exit.h"
#include "station/standard_output.h"
#include "station/station.h"

namespace runner {
namespace {

// Every message is one line of text, whatever a path or a file put into it.
int fail(const Program& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, station::escaped(message).c_str());
  return station::kExitSetupFailed;
}

// Output the program ends after: status 0 once it has all reached standard output.
int wrote_standard_output(const Program& program, const std::string& text) {
  // The error is asked for after the write, so text that could not be delivered ends in
  // kExitWriteError instead of 0.
  station::write_standard_output(text);
  const std::string error = station::standard_output_error(program.name);
  if (error.empty()) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return station::kExitWriteError;
}

std::string executable_path(const char* argv0) {
  char path[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length. When the
  // link cannot be read, argv0 stands in as it was typed, which may be a relative name.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0;
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

int run_program(int argc, char** argv, const Program& program) {
  // Comes before any file is opened: a new file takes the lowest free descriptor, so with 2 closed
  // it could become standard error and receive the messages.
  if (!fill_closed_standard_descriptors()) return station::kExitSetupFailed;
  // Asked here because set_up_run later gives the privileges up for good.
  keep_terminfo_to_the_system(started_privileged());
  const CommandLineProgram command_line{program.name, program.description,
                                        program.takes_board_interrupt,
                                        program.profile && program.profile->polls()};
  auto parsed = parse_command_line(command_line, {argv + 1, argv + argc});
  auto usage_mistake = [&](const std::string& error) {
    std::fputs(usage_error_text(command_line, station::escaped(error)).c_str(), stderr);
    return station::kExitUsage;
  };
  if (!parsed) return usage_mistake(parsed.why());
  const Options& options = *parsed;
  // Help wins when both options are given. Either one ends the process before a bench is chosen or
  // a port opened.
  if (options.help || options.version) {
    const std::string text = options.help ? help_text(command_line, executable_path(argv[0]))
                                          : version_text(command_line);
    return wrote_standard_output(program, text);
  }
  const BenchChoice bench_source = choose_bench_source(options);
  const std::string executable = executable_path(argv[0]);
  const std::string bench_folder = shipped_bench_folder(executable);
  if (options.list_benches && bench_source.source != BenchSource::replay) {
    const auto benches = shipped_benches(bench_folder);
    if (benches.empty()) {
      return fail(program, "no shipped benches in " + bench_folder + "; is the program installed?");
    }
    return wrote_standard_output(program, bench_list_text(benches));
  }

  // Declared ahead of the player, recorder and station, which use what it owns, so it is destroyed
  // after them.
  auto setup = set_up_run(program, options, bench_source, executable, bench_folder);
  if (!setup) return setup.usage() ? usage_mistake(setup.why()) : fail(program, setup.why());

  // A replay answers every port from its recording and holds the keys and interrupts to it.
  std::unique_ptr<replay::Replay> player;
  if (setup->recording) player = std::make_unique<replay::Replay>(*setup->recording, program.name);
  // every_port is null unless this is a replay.
  const station::StationConfig config{.program = program.name,
                                      .pace = setup->bench_source.pace,
                                      .text_to_stdout = setup->text_to_stdout,
                                      .every_port = player.get()};
  // The trace is the run's recording: what a replay needs besides the accesses.
  std::unique_ptr<replay::FieldRecorder> recorder;
  // The header takes the options from setup, not from the command line, because a replay has by
  // then merged its recording's status, DUT and poll bounds into them.
  if (setup->trace)
    recorder = std::make_unique<replay::FieldRecorder>(
        *setup->trace,
        recording_header(setup->provenance, setup->options, setup->bench_source.source, config));
  auto keys =
      player ? player->keys() : choose_keys(setup->terminal.get(), setup->keys_from_terminal);
  // The recorder wraps whichever key source was chosen, and must do so before the station takes
  // ownership of it on the next line.
  if (recorder) keys = recorder->watch_keys(std::move(keys));
  station::Station pc(config, std::move(keys));
  station::StationScope scope(pc);
  if (setup->terminal) pc.set_display(setup->terminal.get());
  // The tapping and the mapping are declared after the station, so both are released before it is
  // destroyed.
  station::PortTapping trace_tapping;
  if (setup->trace) trace_tapping = pc.ports().tap_all(*setup->trace);
  station::PortMapping board_mapping;
  if (setup->board_ports) board_mapping = setup->board_ports->attach(pc.ports());
  if (setup->board_interrupt) pc.add_interrupt_source(*setup->board_interrupt);
  if (setup->keeper) setup->keeper->attach(pc);
  // Whatever keeps the run comes off the station before the station goes, kept or not.
  struct Detached {
    // Null when nothing is kept. The destructor runs on return, so report_end can still finish the
    // keeper while it is attached.
    record::RunKeeper* keeper;
    ~Detached() {
      if (keeper) keeper->detach();
    }
  } keeper_off{setup->keeper.get()};
  if (recorder) recorder->attach(pc);
  if (player) player->attach(pc);

  station::RunEnd end;
  station::ReadTally board_reads;
  {
    // Lives only for this block, because it is built on the station and serves as its panel. Its
    // read counts are copied out before it goes.
    std::optional<sim::Bench> simulated;
    if (setup->bench_source.source == BenchSource::simulated) {
      simulated.emplace(setup->bench.config, pc);
      if (setup->wrong_board) simulated->set_notice(setup->wrong_board->panel);
      pc.set_panel(&*simulated);
    }
    end = pc.run(program.main);
    // The station holds a plain pointer to the bench, so the panel is cleared before the bench is
    // destroyed at the end of the block.
    pc.set_panel(nullptr);
    if (simulated) board_reads = simulated->board_reads();
  }
  if (player) {
    // The player may replace the run's end, and report_end compares the status with
    // kExitReplayDiverged. This therefore comes before the recorder and the report are given the
    // end.
    end = player->finish(end);
    player->detach();
    board_reads = player->board_reads();
  }
  if (recorder) recorder->end(end);
  // The tally comes from the simulated bench, the player or the real board, and stays at its
  // default when none of them is there.
  if (setup->board_ports) board_reads = setup->board_ports->reads();
  const int status = report_end(
      {.program = program.name, .pc = pc, .setup = *setup, .board_reads = board_reads}, end);
  // Statuses above 128 stand for 128 plus a signal number, so 130 means SIGINT (2). This waits
  // until report_end has given the terminal back and closed the trace, since the process may not
  // come back from it.
  if (status > 128) ExitSignals::end_by_signal(status);
  return status;
}

}  // namespace runner
