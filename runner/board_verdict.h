// SPDX-License-Identifier: GPL-2.0-or-later
// What the run's accesses to the board's ports say about the board when the screens cannot: that
// no board answered, or that the accesses never reached it. One line each, for the end of a run.
#pragma once

#include <string>

#include "station/hardware/board_ports.h"
#include "station/read_tally.h"

namespace runner {

// The line for a run that came to its end having read the board's ports and heard nothing but
// open bus; empty for any other run.
//
// A healthy board never gives such a run, whichever program: each reads a register of the board
// that a fitted board cannot hold at FF through a whole normal run. relaytest16 and relaytest8
// read the inputs back after writing 00 to the relays (00 from a healthy board, cable or none)
// and the change-of-state register (bit 0 only, the others read 0); cospoll reads the status
// register (bits 0 and 1 only). A run cut short (keyboard closed, a signal) is not judged:
// relaytest8 reads only its TTL inputs until the first key, and those may all be high.
std::string no_board_line(const std::string& program, const station::ReadTally& reads,
                          bool run_ended_normally);

// The line for a run in which accesses through /dev/port failed; empty when none did.
std::string failed_accesses_line(const std::string& program,
                                 const station::hardware::BoardPorts& ports);

}  // namespace runner
