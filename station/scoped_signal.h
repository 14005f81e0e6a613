// SPDX-License-Identifier: GPL-2.0-or-later
// A signal handler for as long as its owner lives; the handler found is put back afterwards.
#pragma once

#include <csignal>

namespace station {

class ScopedSignalHandler {
 public:
  ScopedSignalHandler(int signal, void (*handler)(int), int flags = 0) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    installed_ = sigaction(signal_, &action, &found_) == 0;
  }
  ~ScopedSignalHandler() {
    if (installed_) sigaction(signal_, &found_, nullptr);
  }
  ScopedSignalHandler(const ScopedSignalHandler&) = delete;
  ScopedSignalHandler& operator=(const ScopedSignalHandler&) = delete;

 private:
  int signal_;
  struct sigaction found_ {};
  bool installed_ = false;
};

}  // namespace station
