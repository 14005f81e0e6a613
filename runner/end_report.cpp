// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/end_report.h"

#include <cstdio>
#include <cstring>

#include "runner/board_verdict.h"
#include "station/escaped_text.h"
#include "station/standard_output.h"

namespace runner {

int report_end(const EndedRun& ended, const station::RunEnd& end) {
  RunSetup& setup = ended.setup;
  // A replay that left its recording says so in its one line; what it would keep is not the run's.
  const bool diverged = setup.bench_source.source == BenchSource::replay &&
                        end.status == station::kExitReplayDiverged;
  const char* program = ended.program;
  station::Terminal* terminal = setup.terminal.get();
  record::RunKeeper* keeper = diverged ? nullptr : setup.keeper.get();
  const station::ReadTally board_reads = diverged ? station::ReadTally{} : ended.board_reads;
  int status = end.status;
  station::pending_exit_signal = 0;
  if (terminal) {
    terminal->restore(ended.pc.screen());
    // As DOS did, a key the program left unread waits for the shell; not after a break, when
    // the operator wants the run gone, keys and all.
    if (setup.keys_from_terminal && status == 0)
      terminal->give_back(ended.pc.keyboard().take_unread());
    terminal->let_go();
  }
  station::flush_standard_output();
  if (!end.message.empty()) std::fprintf(stderr, "%s\n", station::escaped(end.message).c_str());
  // Each line also goes into the report: an error makes the run's outcome ERROR.
  auto say = [&](bool is_error, const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    if (keeper && is_error) keeper->add_error(line);
    if (keeper && !is_error) keeper->add_warning(line);
  };
  // Text the program printed that never arrived: the run's output is not what it showed.
  if (const std::string line = station::standard_output_error(program); !line.empty()) {
    say(true, line);
    if (status == 0) status = station::kExitWriteError;
  }
  if (keeper && status == station::kExitInternalError) keeper->add_error(end.message);
  if (setup.board_interrupt && setup.board_interrupt->missed() > 0) {
    say(false, std::string(program) + ": " + station::escaped(setup.board_interrupt->name()) +
                   " counted " + std::to_string(setup.board_interrupt->missed()) +
                   " interrupts that came while the line was still being served; the program "
                   "did not see them");
  }
  // Accesses that never reached the board leave screens that say nothing of it: not a run to
  // trust, with or without --status. Its reads were never heard, so no line says none answered.
  if (const std::string line =
          setup.board_ports ? failed_accesses_line(program, *setup.board_ports) : "";
      !line.empty()) {
    say(true, line);
    if (status == 0) status = station::kExitPortsFailed;
  } else if (const std::string silent = no_board_line(program, board_reads, end.status == 0);
             !silent.empty()) {
    say(true, silent);
  }
  // A line's log tells a run through the driver from one that needed a capability.
  if (setup.board_ports && setup.options.keep.status)
    std::fprintf(stderr, "%s: the board's ports were reached through %s\n", program,
                 setup.board_ports->access().c_str());
  if (setup.trace) {
    const auto written = setup.trace->close()
                             ? setup.trace_target->commit()
                             : station::Failure{std::strerror(setup.trace->error())};
    if (!written) {
      const std::string& why = written.why();
      setup.trace_target->discard();
      say(true, std::string(program) + ": the trace file " +
                    station::escaped(*setup.options.trace_file) +
                    " could not be written completely: " + why);
      if (status == 0) status = station::kExitTraceIncomplete;
    }
  }
  if (keeper) status = keeper->finish(status, end.status == 0);
  return status;
}

}  // namespace runner
