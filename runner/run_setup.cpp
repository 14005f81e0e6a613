// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/run_setup.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "record/provenance.h"

namespace runner {

Result<RunSetup> set_up_run(const Program& program, const Options& options,
                            const std::string& executable, const std::string& bench_folder) {
  RunSetup setup;
  // Before anything privileged is opened, so that it holds nothing of it.
  auto results_writer = start_results_writer(program, options);
  // In privilege order: the ports with the binary's privileges, which then go for good, before
  // anything the user names (--uio device, bench, trace) or the terminal is opened. This is the
  // main thread and no other has started yet.
  auto board_ports = take_board_ports(options, executable);
  if (!board_ports) return board_ports.failure();
  setup.board_ports = std::move(*board_ports);
  auto board_interrupt = open_board_interrupt(program, options);
  if (!board_interrupt) return board_interrupt.failure();
  setup.board_interrupt = std::move(*board_interrupt);
  auto bench = read_bench(program, options, bench_folder);
  if (!bench) return bench.failure();
  setup.bench = std::move(*bench);
  if (options.sim) {
    setup.wrong_board = other_board(program.name, program.boards, setup.bench.config.board());
    if (setup.wrong_board)
      std::fprintf(stderr, "%s: %s\n", program.name, setup.wrong_board->message.c_str());
  }
  auto trace_target = check_trace(options, setup.bench);
  if (!trace_target) return trace_target.failure();
  setup.trace_target = std::move(*trace_target);
  setup.provenance = record::make_provenance(
      program.name, options.sim,
      setup.bench.files_read.empty() ? std::nullopt
                                     : std::optional(setup.bench.files_read.front().second),
      options.dut, setup.board_ports ? std::optional(setup.board_ports->access()) : std::nullopt);
  auto keeper = open_run_keeper(program, options, setup.bench, setup.trace_target.get(),
                                setup.provenance, std::move(results_writer));
  if (!keeper) return keeper.failure();
  setup.keeper = std::move(*keeper);
  setup.signals = std::make_unique<ExitSignals>();
  setup.keys_from_terminal = isatty(STDIN_FILENO);
  auto terminal = station::Terminal::open();
  if (!terminal) return terminal.failure();
  setup.terminal = std::move(*terminal);
  // The files start last, once nothing else can keep the run from starting.
  // Where bench time follows the wall clock, repeats collapse whatever time passed between them.
  const bool times_follow_wall = setup.board_ports != nullptr || !options.fast;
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
