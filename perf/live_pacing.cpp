// SPDX-License-Identifier: GPL-2.0-or-later
// Wall-clock pace of relaytest16's loopback rows, interrupt steps and TTL samples in live mode.
// Run: build/bin/live_pacing   (about twelve seconds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "relaytest16/relaytest16.h"
#include "sim/bench.h"
#include "station/station.h"
#include "testing/relay_settings.h"

namespace {

// Stamps console texts as they arrive, telling them apart by their wording or length alone, so a
// change to the tests' printed format empties these lists.
class StepClock final : public station::ConsoleObserver {
 public:
  void text_written(std::string_view text) override {
    const auto now = std::chrono::steady_clock::now();
    if (text.rfind("Bit ", 0) == 0) steps.push_back(now);
    if (text == "      ") rows.push_back(now);  // the gap before a loopback row's inputs
    // Stays set once the heading is seen: two-character texts printed earlier are not taken for
    // samples.
    if (text.rfind("Displaying TTL", 0) == 0) ttl_ = true;
    if (ttl_ && text.size() == 2) samples.push_back(now);  // "%02lX"
  }
  std::vector<std::chrono::steady_clock::time_point> rows, steps, samples;

 private:
  bool ttl_ = false;
};

void report(const char* what, const std::vector<std::chrono::steady_clock::time_point>& times) {
  std::vector<double> gaps;
  // Starting at 1 pairs each time with the one before it: 16 rows give 15 gaps.
  for (std::size_t i = 1; i < times.size(); ++i)
    gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
  // Fewer than two times leave no gap, and front() and back() need one.
  if (gaps.empty()) return;
  std::sort(gaps.begin(), gaps.end());
  std::printf("%-14s %zu intervals: min %.3f ms, median %.3f ms, max %.3f ms\n", what, gaps.size(),
              gaps.front(), gaps[gaps.size() / 2], gaps.back());
}

// InputDisplay goes last because the observer's TTL flag never clears; the order also has to suit
// the scripted keys.
void loopback_irq_then_ttl() {
  const testing_support::RelaySettings settings;
  relaytest16::ReadBackTest();
  relaytest16::IRQTest();
  relaytest16::InputDisplay();
}

}  // namespace

int main() {
  constexpr std::uint64_t kMs = 1'000'000;
  station::StationConfig config;
  config.pace = station::Pace::live;
  auto keys = std::make_unique<station::ScriptKeySource>();
  keys->press('l').press('m');  // the loopback test's two keys
  // The delays come to 4,900 ms for 'b' (16 * 300 + 100) and 4,800 ms for 'c'.
  keys->press('a').press_after(16 * 300 * kMs + 100 * kMs, 'b').press_after(16 * 300 * kMs, 'c');
  station::Station pc(config, std::move(keys));
  station::StationScope scope(pc);
  sim::Bench bench(sim::healthy_tervo16_bench(), pc);
  StepClock clock;
  // Attached before the tests start, or their first rows would go unstamped.
  pc.add_observer(&clock);
  loopback_irq_then_ttl();
  report("loopback rows", clock.rows);
  report("IRQ steps", clock.steps);
  report("TTL samples", clock.samples);
}
