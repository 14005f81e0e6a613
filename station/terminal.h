// SPDX-License-Identifier: GPL-2.0-or-later
// The real terminal: shows the screen with ncurses on /dev/tty and reads its keys.
// This is the only file that sees curses.h (it defines getch, clear, TRUE and FALSE as macros).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "station/display.h"
#include "station/keyboard.h"
#include "station/result.h"

namespace station {

class Terminal final : public Display {
 public:
  // Opens /dev/tty. nullptr: there is no terminal (the screen is not shown); a failure: there is
  // one, but it cannot be used.
  static Result<std::unique_ptr<Terminal>> open();
  ~Terminal() override;

  void present(const Screen& screen) override;
  // Gives the terminal back (the last screen written out below the prompt) and frees curses. A
  // stop (Ctrl-Z) from here on waits until let_go.
  void restore(const Screen& screen) override;
  void set_panel(const PanelSource* panel) override;

  // Keys typed in this terminal, function and cursor keys as two codes.
  std::unique_ptr<KeySource> key_source();
  // After restore: puts keys the program left unread back into the terminal's input, where the
  // shell reads them next.
  void give_back(const std::vector<std::uint8_t>& codes);
  // After restore and give_back: the terminal is the shell's again, and a stop asked for since
  // restore began is made now. The destructor does it too.
  void let_go();

  // The PC key codes for what ncurses's wgetch returned (empty: not a key the PC had).
  static std::vector<std::uint8_t> pc_codes(int curses_key);

  struct Impl;

 private:
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace station
