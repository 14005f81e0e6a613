// SPDX-License-Identifier: GPL-2.0-or-later
// A privileged start (set-user-ID, set-group-ID, file capabilities: the kernel's secure-execution
// mode) takes the terminal's description from the system's database only, never from a file the
// user names, as secure-execution programs do.
#pragma once

namespace runner {

// The kernel started this process in secure-execution mode (AT_SECURE).
bool started_privileged();

// When `privileged`: forgets TERMINFO, TERMINFO_DIRS, TERMCAP and HOME (ncurses reads
// ~/.terminfo), so that ncurses, which opens the terminal after the privileges are dropped and
// could no longer tell, reads only the system's database.
void keep_terminfo_to_the_system(bool privileged);

}  // namespace runner
