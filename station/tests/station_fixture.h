// SPDX-License-Identifier: GPL-2.0-or-later
// A station of its own for each test: headless, fast clock, a key script.
#pragma once

#include <memory>
#include <vector>

#include "station/station.h"

namespace station_test {

struct StationFixture {
  explicit StationFixture(station::ScriptKeySource keys = {}, station::StationConfig config = {})
      : pc(config, std::make_unique<station::ScriptKeySource>(std::move(keys))), scope(pc) {}
  station::Station pc;
  station::StationScope scope;
};

}  // namespace station_test
