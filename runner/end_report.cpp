#include "runner/end_report.h"

#include <cstdio>
#include <cstring>

#include "station/escaped_text.h"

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
  }
  std::fflush(stdout);
  if (!end.message.empty()) std::fprintf(stderr, "%s\n", station::escaped(end.message).c_str());
  if (run.board_interrupt && run.board_interrupt->missed() > 0) {
    std::fprintf(stderr,
                 "%s: %s counted %llu interrupts that came while the line was still being "
                 "served; the program did not see them\n",
                 run.program, station::escaped(run.board_interrupt->name()).c_str(),
                 static_cast<unsigned long long>(run.board_interrupt->missed()));
  }
  if (run.board_ports && run.board_ports->failed() > 0) {
    std::fprintf(stderr, "%s: %llu accesses to the board's ports through /dev/port failed\n",
                 run.program, static_cast<unsigned long long>(run.board_ports->failed()));
  }
  if (run.trace && !run.trace->close()) {
    std::fprintf(stderr, "%s: the trace file %s could not be written completely: %s\n", run.program,
                 station::escaped(*run.trace_path).c_str(), std::strerror(run.trace->error()));
    if (status == 0) status = station::kExitTraceIncomplete;
  }
  return status;
}

}  // namespace runner
