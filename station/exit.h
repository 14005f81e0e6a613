// How the station ends a run early: thrown from a platform call, caught by the program runner.
#pragma once

#include <string>

namespace station {

struct StationExit {
  int status;
  std::string message;  // one line for standard error; empty for a plain signal exit
};

// Exit statuses the station itself uses.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitKeyboardClosed = 3;
// A fault of ours, not the user's: an exception that is not the end of a run.
inline constexpr int kExitInternalError = 70;

// How a run ended: its exit status and the one line for standard error (empty for none).
struct RunEnd {
  int status = 0;
  std::string message;
};

}  // namespace station
