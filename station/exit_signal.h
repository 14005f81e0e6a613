// SPDX-License-Identifier: GPL-2.0-or-later
// The signal that ends a run (Ctrl-C, hang-up, termination), as the runner's handlers leave it.
#pragma once

#include <csignal>

namespace station {

// Set by the signal handlers of the runner; the station ends the run at its next boundary, and
// a wait on the wall clock ends at once.
extern volatile std::sig_atomic_t pending_exit_signal;

}  // namespace station
