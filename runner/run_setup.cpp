// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/run_setup.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "record/provenance.h"
#include "runner/replay_run.h"

namespace runner {
namespace {

// What the run's files name: the bench (a file read, the healthy one or none for the board, as
// the recording names it for a replay), the DUT, how the ports were reached, the recorded run.
record::Provenance describe_run(const Program& program, const RunSetup& setup) {
  const bool simulated = setup.bench_source.source == BenchSource::simulated;
  const auto& files = setup.bench.files_read;
  record::Provenance provenance = record::make_provenance(
      program.name, simulated,
      simulated && !files.empty() ? std::optional(files.front().second) : std::nullopt,
      setup.options.dut,
      setup.board_ports ? std::optional(setup.board_ports->access()) : std::nullopt);
  if (setup.recording) {
    const replay::RecordingHeader& header = setup.recording->header();
    provenance.bench = header.option("sim");
    provenance.replay_of = header.option(replay::kOptionRunId).value_or("");
  }
  return provenance;
}

}  // namespace

Result<RunSetup> set_up_run(const Program& program, const Options& options,
                            BenchChoice bench_source, const std::string& executable,
                            const std::string& bench_folder) {
  RunSetup setup;
  setup.bench_source = bench_source;
  setup.options = options;
  const BenchSource source = bench_source.source;
  // Before anything privileged is opened or a byte of a recording read, so that it holds nothing
  // of either.
  auto results_writer = start_results_writer(program, source, options.results);
  // In privilege order: the ports with the binary's privileges, which then go for good, before
  // anything the user names (--uio device, bench, trace, recording) or the terminal is opened.
  // This is the main thread and no other has started yet.
  auto board_ports = give_up_privileges(source, executable);
  if (!board_ports) return board_ports.failure();
  setup.board_ports = std::move(*board_ports);
  if (source == BenchSource::replay) {
    // A recording comes from anywhere: it is read only now, as the operator, confined.
    auto recording = open_recording(program, *options.replay_file);
    if (!recording) return recording.failure();
    setup.recording = std::move(*recording);
    if (auto taken = take_recorded_options(*setup.recording, setup.options, setup.bench_source);
        !taken)
      return taken.failure();
  }
  auto board_interrupt = open_board_interrupt(program, source, options.uio_device);
  if (!board_interrupt) return board_interrupt.failure();
  setup.board_interrupt = std::move(*board_interrupt);
  auto bench = read_bench(program, options, source, bench_folder);
  if (!bench) return bench.failure();
  setup.bench = std::move(*bench);
  if (source == BenchSource::simulated) {
    setup.wrong_board =
        other_board(program.name, tested_boards(program), setup.bench.config.board());
    if (setup.wrong_board)
      std::fprintf(stderr, "%s: %s\n", program.name, setup.wrong_board->message.c_str());
  }
  auto trace_target = check_trace(options, setup.bench);
  if (!trace_target) return trace_target.failure();
  setup.trace_target = std::move(*trace_target);
  setup.provenance = describe_run(program, setup);
  auto keeper =
      open_run_keeper(program, setup.options, setup.bench_source.pace, setup.bench,
                      setup.trace_target.get(), setup.provenance, std::move(results_writer));
  if (!keeper) return keeper.failure();
  setup.keeper = std::move(*keeper);
  setup.text_to_stdout =
      setup.recording ? recorded_text_to_stdout(program, *setup.recording) : !isatty(STDOUT_FILENO);
  setup.signals = std::make_unique<ExitSignals>();
  // A replay's keys are the recorded ones.
  setup.keys_from_terminal = !setup.recording && isatty(STDIN_FILENO);
  auto terminal = station::Terminal::open();
  if (!terminal) return terminal.failure();
  setup.terminal = std::move(*terminal);
  // The files start last, once nothing else can keep the run from starting.
  // Where bench time follows the wall clock, repeats collapse whatever time passed between them.
  const bool times_follow_wall = setup.bench_source.pace != station::Pace::fast;
  auto trace =
      start_trace(setup.trace_target.get(), options, setup.provenance.line(), times_follow_wall);
  if (!trace) return trace.failure();
  setup.trace = std::move(*trace);
  if (setup.keeper) {
    if (auto begun = setup.keeper->begin(); !begun) return begun.failure();
  }
  return setup;
}

}  // namespace runner
