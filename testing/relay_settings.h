// SPDX-License-Identifier: GPL-2.0-or-later
// The relay programs' settings for one test or one part-program run: set as the programs' main
// sets them (or as the test says), and put back as they were when it goes, however it goes, so no
// test leans on what an earlier one left in the globals.
#pragma once

#include <cstdint>

#include "relay/settings.h"

namespace testing_support {

class RelaySettings {
 public:
  static constexpr std::uint16_t kBase = 0x300;
  static constexpr std::uint16_t kIrq = 5;

  explicit RelaySettings(std::uint16_t base = kBase, std::uint16_t irq = kIrq)
      : saved_base_(relay::base), saved_irq_(relay::IRQ) {
    relay::base = base;
    relay::IRQ = irq;
  }
  ~RelaySettings() {
    relay::base = saved_base_;
    relay::IRQ = saved_irq_;
  }
  RelaySettings(const RelaySettings&) = delete;
  RelaySettings& operator=(const RelaySettings&) = delete;

 private:
  std::uint16_t saved_base_;
  std::uint16_t saved_irq_;
};

}  // namespace testing_support
