// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/board_verdict.h"

namespace runner {

// Turns the counts kept during a run into one line for its end, or an empty string when there is
// nothing to say. Both functions settle the empty case first and only then build the text from the
// counts.
std::string no_board_line(const std::string& program, const station::ReadTally& reads,
                          bool run_ended_normally) {
  if (!run_ended_normally || !reads.only_open_bus()) return "";
  return program + ": no board answered at ports 0x300-0x307 (all " + std::to_string(reads.reads) +
         " reads returned FF): check that the board is fitted, set to base address 300 hex, "
         "seated and powered, and that its cable is connected";
}

std::string failed_accesses_line(const std::string& program,
                                 const station::hardware::BoardPorts& ports) {
  // Returning here means first_failure() is asked for only when at least one access has failed.
  if (ports.failed() == 0) return "";
  return program + ": " + std::to_string(ports.failed()) + " of " +
         std::to_string(ports.dev_port_accesses()) +
         " accesses to the board's ports through /dev/port failed (" + ports.first_failure() +
         "): the screens do not show the board; check that /dev/port is opened read-write and "
         "that no kernel lockdown or security policy refuses its reads and writes (see "
         "docs/hardware.md)";
}

}  // namespace runner
