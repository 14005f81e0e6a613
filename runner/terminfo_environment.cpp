// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/terminfo_environment.h"

#include <sys/auxv.h>

#include <cstdlib>
#include <initializer_list>

namespace runner {

// Reads the kernel's auxiliary vector for a privileged start, the condition on which the second
// function removes the environment variables.
bool started_privileged() {
  return getauxval(AT_SECURE) != 0;
}

void keep_terminfo_to_the_system(bool privileged) {
  if (!privileged) return;
  for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "TERMCAP", "HOME"}) ::unsetenv(name);
}

}  // namespace runner
