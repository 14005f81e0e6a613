// SPDX-License-Identifier: GPL-2.0-or-later
// Every access at the ports it taps, kept in memory as it came (tests, the golden record).
#pragma once

#include <vector>

#include "station/ports.h"

namespace station {

class KeptTrace final : public PortTap {
 public:
  // Tapped on every port of `bus` until stop() or the end of the trace; the bus must outlive it.
  explicit KeptTrace(PortBus& bus) : tapping_(bus.tap_all(*this)) {}
  KeptTrace(const KeptTrace&) = delete;
  KeptTrace& operator=(const KeptTrace&) = delete;

  void record(PortAccess access) override { accesses_.push_back(access); }
  // Keeps what it has and nothing more (a run far too long to keep).
  void stop() { tapping_.release(); }
  const std::vector<PortAccess>& accesses() const { return accesses_; }
  void clear() { accesses_.clear(); }

 private:
  std::vector<PortAccess> accesses_;
  PortTapping tapping_;
};

}  // namespace station
