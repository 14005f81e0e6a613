// SPDX-License-Identifier: GPL-2.0-or-later
// The anchor for a program's start: the least a C++ program with a text screen loads, libstdc++
// and ncurses and nothing else, printing a version line as `relaytest16 --version` does.
#include <curses.h>

#include <iostream>

int main() {
  std::cout << "startup_anchor, " << curses_version() << '\n';
  return 0;
}
