// SPDX-License-Identifier: GPL-2.0-or-later
// Simulated inportb and outportb on the Tervo-16 bench, untraced and traced, against a flat
// 64K table of devices with one virtual call per access.
// Run: build/bin/port_access
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "perf/anchor_ratio.h"
#include "perf/counting_file.h"
#include "sim/bench.h"
#include "station/platform.h"
#include "station/ports.h"
#include "station/station.h"
#include "station/trace_file.h"

namespace {

struct Bench16 {
  Bench16() : pc(config(), std::make_unique<station::ScriptKeySource>()), scope(pc) {}
  static station::StationConfig config() {
    station::StationConfig config;
    config.pace = station::Pace::fast;
    return config;
  }
  station::Station pc;
  station::StationScope scope;
  sim::Bench bench{sim::healthy_tervo16_bench(), pc};
};

// A trace that streams to a counting file, as --trace does to its file.
struct Traced {
  explicit Traced(station::PortBus& bus) : file(perf::open_counting_file(bytes)) {
    trace = std::make_unique<station::TraceFile>(file);
    tapping = bus.tap_all(*trace);
  }
  ~Traced() {
    tapping.release();
    trace->close();
  }
  std::uint64_t bytes = 0;
  std::FILE* file;
  std::unique_ptr<station::TraceFile> trace;
  station::PortTapping tapping;
};

void BM_Inportb(benchmark::State& state) {
  Bench16 bench;
  for (auto _ : state) benchmark::DoNotOptimize(station::inportb(0x301));
}

void BM_InportbTraced(benchmark::State& state) {
  Bench16 bench;
  Traced traced(bench.pc.ports());
  for (auto _ : state) benchmark::DoNotOptimize(station::inportb(0x301));
  state.counters["trace_bytes_per_access"] =
      static_cast<double>(traced.bytes) / static_cast<double>(state.iterations());
}

// One relay on and off in turn: every write sets its input moving.
void BM_OutportbRelays(benchmark::State& state) {
  Bench16 bench;
  std::uint8_t value = 0;
  for (auto _ : state) {
    value ^= 0x01;
    station::outportb(0x300, value);
  }
}

void BM_OutportbRelaysTraced(benchmark::State& state) {
  Bench16 bench;
  Traced traced(bench.pc.ports());
  std::uint8_t value = 0;
  for (auto _ : state) {
    value ^= 0x01;
    station::outportb(0x300, value);
  }
}

// All eight relays of a bank on and off in turn: eight inputs moving per write.
void BM_OutportbBank(benchmark::State& state) {
  Bench16 bench;
  std::uint8_t value = 0;
  for (auto _ : state) {
    value = static_cast<std::uint8_t>(~value);
    station::outportb(0x300, value);
  }
}

class Register final : public station::PortDevice {
 public:
  std::uint8_t read(std::uint16_t port) override { return static_cast<std::uint8_t>(port) ^ held_; }
  void write(std::uint16_t, std::uint8_t value) override { held_ = value; }

 private:
  std::uint8_t held_ = 0;
};

// The anchor: a flat table from port to device and one virtual call.
void BM_FlatTableRead(benchmark::State& state) {
  Register device;
  static std::array<station::PortDevice*, 65536> table{};
  table.fill(nullptr);
  table[0x301] = &device;
  std::uint16_t port = 0x301;
  for (auto _ : state) {
    benchmark::DoNotOptimize(port);
    station::PortDevice* found = table[port];
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(found ? found->read(port) : std::uint8_t{0xFF});
  }
}

BENCHMARK(BM_FlatTableRead);
BENCHMARK(BM_Inportb);
BENCHMARK(BM_InportbTraced);
BENCHMARK(BM_OutportbRelays);
BENCHMARK(BM_OutportbRelaysTraced);
BENCHMARK(BM_OutportbBank);

}  // namespace

int main(int argc, char** argv) {
  return perf::run_with_anchors(argc, argv,
                                {{"BM_Inportb", "BM_FlatTableRead", ""},
                                 {"BM_OutportbRelays", "BM_FlatTableRead", ""},
                                 {"BM_InportbTraced", "BM_Inportb", ""},
                                 {"BM_OutportbRelaysTraced", "BM_OutportbRelays", ""}});
}
