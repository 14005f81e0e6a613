// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/end_report.h"

#include <cstdio>
#include <cstring>

#include "runner/board_verdict.h"
#include "station/escaped_text.h"
#include "station/standard_output.h"

namespace runner {

int report_end(const RunPieces& run, const station::RunEnd& end) {
  int status = end.status;
  station::pending_exit_signal = 0;
  if (run.terminal) {
    run.terminal->restore(run.pc.screen());
    // As DOS did, a key the program left unread waits for the shell; not after a break, when
    // the operator wants the run gone, keys and all.
    if (run.keys_from_terminal && status == 0)
      run.terminal->give_back(run.pc.keyboard().take_unread());
    run.terminal->let_go();
  }
  station::flush_standard_output();
  if (!end.message.empty()) std::fprintf(stderr, "%s\n", station::escaped(end.message).c_str());
  // Each line also goes into the report: an error makes the run's outcome ERROR.
  auto say = [&](bool is_error, const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    if (run.keeper && is_error) run.keeper->add_error(line);
    if (run.keeper && !is_error) run.keeper->add_warning(line);
  };
  // Text the program printed that never arrived: the run's output is not what it showed.
  if (const std::string line = station::standard_output_error(run.program); !line.empty()) {
    say(true, line);
    if (status == 0) status = station::kExitWriteError;
  }
  if (run.keeper && status == station::kExitInternalError) run.keeper->add_error(end.message);
  if (run.board_interrupt && run.board_interrupt->missed() > 0) {
    say(false, std::string(run.program) + ": " + station::escaped(run.board_interrupt->name()) +
                   " counted " + std::to_string(run.board_interrupt->missed()) +
                   " interrupts that came while the line was still being served; the program "
                   "did not see them");
  }
  // Accesses that never reached the board leave screens that say nothing of it: not a run to
  // trust, with or without --status. Its reads were never heard, so no line says none answered.
  if (const std::string line =
          run.board_ports ? failed_accesses_line(run.program, *run.board_ports) : "";
      !line.empty()) {
    say(true, line);
    if (status == 0) status = station::kExitPortsFailed;
  } else if (const std::string silent =
                 no_board_line(run.program, run.board_reads, end.status == 0);
             !silent.empty()) {
    say(true, silent);
  }
  // A line's log tells a run through the driver from one that needed a capability.
  if (run.board_ports && run.status_asked)
    std::fprintf(stderr, "%s: the board's ports were reached through %s\n", run.program,
                 run.board_ports->access().c_str());
  if (run.trace) {
    std::string why =
        run.trace->close() ? run.trace_file->commit() : std::strerror(run.trace->error());
    if (!why.empty()) {
      run.trace_file->discard();
      say(true, std::string(run.program) + ": the trace file " + station::escaped(*run.trace_path) +
                    " could not be written completely: " + why);
      if (status == 0) status = station::kExitTraceIncomplete;
    }
  }
  if (run.keeper) status = run.keeper->finish(status, end.status == 0);
  return status;
}

}  // namespace runner
