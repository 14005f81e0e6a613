// SPDX-License-Identifier: GPL-2.0-or-later
// How the station ends a run early: thrown from a platform call, caught by the program runner.
#pragma once

#include <string>

namespace station {

struct StationExit {
  int status;
  std::string message;  // one line for standard error; empty for a plain signal exit
};

// Exit statuses. Several share 2, the status the programs have always given for "not run as
// asked"; each has its own name so a reader sees which end it is.
inline constexpr int kExitUsage = 2;             // the command line is wrong
inline constexpr int kExitSetupFailed = 2;       // a file, device or privilege the run needs
inline constexpr int kExitBoardLost = 2;         // the board's interrupt device failed in a run
inline constexpr int kExitPortsFailed = 2;       // accesses to the board's ports failed in a run
inline constexpr int kExitTraceIncomplete = 2;   // the run was fine, its trace file is not
inline constexpr int kExitRecordIncomplete = 2;  // the run was fine, its report or waveform is not
inline constexpr int kExitKeyboardClosed = 3;
// A replay whose program did other than its recording holds.
inline constexpr int kExitReplayDiverged = 4;
// Only with --status: the run ended normally and a test failed.
inline constexpr int kExitTestFailed = 1;
// Standard output could not be written, as GNU tools give it; the statuses above win over it.
inline constexpr int kExitWriteError = 1;
// A fault of ours, not the user's: an exception that is not the end of a run.
inline constexpr int kExitInternalError = 70;

// How a run ended: its exit status and the one line for standard error (empty for none).
struct RunEnd {
  int status = 0;
  std::string message;
};

}  // namespace station
