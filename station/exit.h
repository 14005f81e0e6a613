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

}  // namespace station
