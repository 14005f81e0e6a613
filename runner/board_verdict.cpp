// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/board_verdict.h"

#include "station/board_window.h"

namespace runner {

// Builds the closing lines of a run from two separate tallies: what the reads returned, and how
// many accesses failed. Both functions return an empty string when there is nothing to report, so
// the result can be tested before printing.
std::string no_board_line(const std::string& program, const station::ReadTally& reads,
                          bool run_ended_normally) {
  if (!run_ended_normally || !reads.only_open_bus()) return "";
  return program + ": no board answered at ports " + station::BoardWindow::ports_text() + " (all " +
         std::to_string(reads.reads) +
         " reads returned FF): check that the board is fitted, set to base address 300 hex, "
         "seated and powered, and that its cable is connected";
}

std::string failed_accesses_line(const std::string& program,
                                 const station::hardware::BoardPorts& ports) {
  if (ports.failed() == 0) return "";
  // The access method picks the device named and the advice that ends the line, so the two agree.
  const bool driver = ports.method() == station::hardware::BoardPorts::Method::driver;
  const std::string device =
      driver ? station::hardware::BoardPorts::kDriverNode : station::hardware::BoardPorts::kDevPort;
  // With 3 failures in 200 accesses this reads "3 of 200 accesses"; only the first failure's text
  // is quoted.
  return program + ": " + std::to_string(ports.failed()) + " of " +
         std::to_string(ports.device_accesses()) + " accesses to the board's ports through " +
         device + " failed (" + ports.first_failure() + "): the screens do not show the board; " +
         (driver ? "check that the board's driver uio_tervo stayed loaded and bound to its device"
                 : "check that /dev/port is opened read-write and that no kernel lockdown or "
                   "security policy refuses its reads and writes") +
         " (see docs/hardware.md)";
}

}  // namespace runner
