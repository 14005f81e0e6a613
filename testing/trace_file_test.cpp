// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/trace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cospoll/cospoll.h"
#include "relaytest16/relaytest16.h"
#include "sim/bench.h"
#include "testing/program_run.h"
#include "testing/trace_reader.h"

namespace {

using station::PortAccess;
constexpr std::uint64_t kCycle = 1000;
constexpr std::uint64_t kMs = 1'000'000;
constexpr auto R = PortAccess::Kind::read;
constexpr auto W = PortAccess::Kind::write;

// Streams accesses through a TraceFile into memory.
class InMemoryTrace {
 public:
  // `times_follow_wall`: as on the real board, where every access has its own time.
  explicit InMemoryTrace(bool times_follow_wall = false)
      : file_(open_memstream(&data_, &size_)), trace_(file_, "", kCycle, times_follow_wall) {}
  ~InMemoryTrace() { std::free(data_); }
  station::TraceFile& sink() { return trace_; }
  // Closes the file; the text after the header lines (the comment and the format's).
  std::string text() {
    EXPECT_TRUE(trace_.close());
    std::string all(data_, size_);
    const std::string header = "# bench-time-ns R|W port value\nformat 2\n";
    EXPECT_TRUE(all.starts_with(header)) << all;
    return all.substr(header.size());
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
  station::TraceFile trace_;
};

std::string written(const std::vector<PortAccess>& accesses) {
  InMemoryTrace trace;
  for (const auto& access : accesses) trace.sink().record(access);
  return trace.text();
}

std::vector<PortAccess> read_back(const std::string& text) {
  std::string error;
  auto accesses = testing_support::read_trace(text, kCycle, error);
  EXPECT_TRUE(accesses.has_value()) << error;
  return accesses.value_or(std::vector<PortAccess>{});
}

// `times` copies of `group`, each `shift_ns` after the one before.
std::vector<PortAccess> repeated(std::vector<PortAccess> group, int times, std::uint64_t shift_ns) {
  std::vector<PortAccess> out;
  for (int k = 0; k < times; ++k)
    for (auto access : group) {
      access.time_ns += static_cast<std::uint64_t>(k) * shift_ns;
      out.push_back(access);
    }
  return out;
}

std::vector<PortAccess> operator+(std::vector<PortAccess> a, const std::vector<PortAccess>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<PortAccess> kPass = {
    {10'000, R, 0x301, 0x00}, {11'000, R, 0x305, 0x00}, {12'000, W, 0x303, 0x00}};

TEST(TraceFile, RepeatedAccessesAreWrittenOnceWithACount) {
  const struct {
    const char* name;
    std::vector<PortAccess> accesses;
    const char* text;
  } cases[] = {
      {"one access", {{0, W, 0x302, 0x00}}, "0 W 0302 00\n"},
      {"a read one cycle after another", repeated({{1000, R, 0x301, 0xA5}}, 4, kCycle),
       "1000 R 0301 A5 x4\n"},
      {"a read of another value ends the count",
       repeated({{1000, R, 0x301, 0xA5}}, 2, kCycle) +
           std::vector<PortAccess>{{3000, R, 0x301, 0xA4}},
       "1000 R 0301 A5 x2\n3000 R 0301 A4\n"},
      {"a write of the same port and value is no read",
       {{1000, R, 0x300, 0x00}, {2000, W, 0x300, 0x00}},
       "1000 R 0300 00\n2000 W 0300 00\n"},
      {"the same access later than one cycle, once",
       {{1000, R, 0x301, 0x00}, {9000, R, 0x301, 0x00}},
       "1000 R 0301 00\n9000 R 0301 00\n"},
      {"a poll pass over and over", repeated(kPass, 5, 3 * kCycle),
       "10000 R 0301 00\n11000 R 0305 00\n12000 W 0303 00\n13000 repeat 3 x4\n"},
      {"a pass cut short",
       repeated(kPass, 3, 3 * kCycle) +
           std::vector<PortAccess>{{19'000, R, 0x301, 0x00}, {20'000, R, 0x305, 0x01}},
       "10000 R 0301 00\n11000 R 0305 00\n12000 W 0303 00\n13000 repeat 3 x2\n"
       "19000 R 0301 00\n20000 R 0305 01\n"},
      {"passes a millisecond apart", repeated(kPass, 3, kMs),
       "10000 R 0301 00\n11000 R 0305 00\n12000 W 0303 00\n1010000 repeat 3 x2\n"},
      {"counted reads inside a repeating group",
       repeated(std::vector<PortAccess>{{0, W, 0x300, 0x01}} +
                    repeated({{1000, R, 0x301, 0x00}}, 300, kCycle),
                2, 301 * kCycle),
       "0 W 0300 01\n1000 R 0301 00 x300\n301000 repeat 2 x1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.accesses), c.text) << c.name;
    EXPECT_EQ(read_back(c.text), c.accesses) << c.name;
  }
}

// Random mixes of runs, repeating groups and breaks, read back access for access.
TEST(TraceFile, ReadsBackAsEveryAccessOfTheRun) {
  std::mt19937 random(14);
  for (int round = 0; round < 200; ++round) {
    std::vector<PortAccess> accesses;
    std::uint64_t now = 0;
    while (accesses.size() < 400) {
      const int pattern = static_cast<int>(random() % 4);
      const int length = 1 + static_cast<int>(random() % 6);
      const int times = 1 + static_cast<int>(random() % 5);
      std::vector<PortAccess> group;
      for (int i = 0; i < length; ++i) {
        group.push_back({now, random() % 2 ? R : W,
                         static_cast<std::uint16_t>(0x300 + random() % 3),
                         static_cast<std::uint8_t>(pattern == 0 ? random() % 256 : random() % 2)});
        now += pattern == 1 ? kCycle * (1 + random() % 3) : kCycle;
      }
      const std::uint64_t span = now - group.front().time_ns;
      const std::uint64_t shift = span + (pattern == 3 ? kCycle * (random() % 4) : 0);
      for (auto& access : repeated(group, times, shift)) accesses.push_back(access);
      now = accesses.back().time_ns + kCycle * (1 + random() % 2);
    }
    ASSERT_EQ(read_back(written(accesses)), accesses) << "round " << round;
  }
}

// What a device on the bus answers: the value of the read that the test is making.
class Register final : public station::PortDevice {
 public:
  std::uint8_t read(std::uint16_t) override { return value; }
  void write(std::uint16_t, std::uint8_t written) override { value = written; }
  std::uint8_t value = 0;
};

// The same accesses made on a bus, which hands them to the file through its tap as a run goes
// (the way --trace gets them).
std::string written_through_bus(const std::vector<PortAccess>& accesses,
                                bool times_follow_wall = false) {
  InMemoryTrace trace(times_follow_wall);
  station::BenchClock clock;
  station::PortBus bus(clock);
  Register device;
  const station::PortMapping mapping = bus.map(0x0000, 0xFFFF, device);
  station::PortTapping tapping = bus.tap_all(trace.sink());
  for (const auto& access : accesses) {
    clock.move_to(access.time_ns);
    if (access.kind == R) {
      device.value = access.value;
      EXPECT_EQ(bus.read(access.port), access.value);
    } else {
      bus.write(access.port, access.value);
    }
  }
  tapping.release();
  return trace.text();
}

// `count` reads of `port`, `gap_ns` apart from `first_ns` on; `value` says what each reads.
std::vector<PortAccess> reads(std::uint64_t first_ns, std::uint64_t gap_ns, int count,
                              std::uint8_t (*value)(std::uint64_t at_ns),
                              std::uint16_t port = 0x303) {
  std::vector<PortAccess> out;
  for (int k = 0; k < count; ++k) {
    const std::uint64_t at = first_ns + static_cast<std::uint64_t>(k) * gap_ns;
    out.push_back({at, R, port, value(at)});
  }
  return out;
}

// relaytest16's TTL display: a read of base+3 after each delay of 300 ms, so 300 ms and one
// I/O cycle apart. The same access after such a gap is no run; repeated at the same gap it is a
// repeat of one line, and every read keeps its time.
TEST(TraceFile, TheSameAccessAfterAGapKeepsItsTime) {
  constexpr std::uint64_t kGap = 300 * kMs + kCycle;
  const auto open_bus = [](std::uint64_t) -> std::uint8_t { return 0xFF; };
  // The Tervo-8's TTL inputs: 5A, A5, 0F, ... a step every 700 ms.
  const auto ttl = [](std::uint64_t at) -> std::uint8_t {
    static constexpr std::uint8_t kSteps[] = {0x5A, 0xA5, 0x0F};
    return kSteps[at / (700 * kMs) % 3];
  };
  const struct {
    const char* name;
    std::vector<PortAccess> accesses;
    const char* text;  // nullptr: read back only
  } cases[] = {
      {"reads 300 ms apart", reads(500 * kMs, kGap, 10, open_bus),
       "500000000 R 0303 FF\n800001000 repeat 1 x9\n"},
      {"two reads 300 ms apart", reads(500 * kMs, kGap, 2, open_bus),
       "500000000 R 0303 FF\n800001000 R 0303 FF\n"},
      {"reads 300 ms apart whose value steps", reads(0, kGap, 40, ttl), nullptr},
      {"a run, then the same read after a gap",
       reads(1000, kCycle, 5, open_bus) + reads(300 * kMs, kCycle, 1, open_bus),
       "1000 R 0303 FF x5\n300000000 R 0303 FF\n"},
      {"a read, then a run of it after a gap",
       reads(1000, kCycle, 1, open_bus) + reads(300 * kMs, kCycle, 2, open_bus),
       "1000 R 0303 FF\n300000000 R 0303 FF x2\n"},
      {"a gap that changes ends the repeat",
       reads(0, 300 * kMs, 3, open_bus) + reads(1000 * kMs, 300 * kMs, 2, open_bus),
       "0 R 0303 FF\n300000000 repeat 1 x2\n1000000000 R 0303 FF\n1300000000 R 0303 FF\n"},
      {"runs of it 300 ms apart",
       reads(0, kCycle, 3, open_bus) + reads(kGap, kCycle, 3, open_bus) +
           reads(2 * kGap, kCycle, 3, open_bus),
       "0 R 0303 FF x3\n300001000 repeat 1 x2\n"},
      {"runs of it of another length 300 ms apart",
       reads(0, kCycle, 3, open_bus) + reads(kGap, kCycle, 2, open_bus) +
           reads(2 * kGap, kCycle, 2, open_bus),
       "0 R 0303 FF x3\n300001000 R 0303 FF x2\n600002000 R 0303 FF x2\n"},
      {"a write and its read-back 10 ms on, every 300 ms",
       repeated({{0, W, 0x300, 0x01}, {10 * kMs, R, 0x301, 0x01}}, 4, 300 * kMs),
       "0 W 0300 01\n10000000 R 0301 01\n300000000 repeat 2 x3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = written_through_bus(c.accesses);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(written(c.accesses), text) << "recorded one by one";
    EXPECT_EQ(read_back(text), c.accesses);
  }
}

// On the wall clock every access has its own time: repeats collapse whatever the gaps between
// them, keeping the first time and the last; at steady steps they are written as before.
TEST(TraceFile, OnTheWallClockRepeatsCollapseWhateverTheGaps) {
  const auto open_bus = [](std::uint64_t) -> std::uint8_t { return 0xFF; };
  std::vector<PortAccess> uneven_passes;
  for (std::uint64_t k = 0; k < 5; ++k)
    for (auto access : kPass) {
      access.time_ns += k * 5000 + (k == 2 ? 300 : 0);
      uneven_passes.push_back(access);
    }
  const struct {
    const char* name;
    std::vector<PortAccess> accesses;
    const char* text;
  } cases[] = {
      {"a read at uneven times", reads(1000, 1500, 2, open_bus) + reads(2600, 6400, 2, open_bus),
       "1000 R 0303 FF x4 last 9000\n"},
      {"a run at steady steps", reads(1000, kCycle, 4, open_bus), "1000 R 0303 FF x4\n"},
      {"a poll pass at uneven times", uneven_passes,
       "10000 R 0301 00\n11000 R 0305 00\n12000 W 0303 00\n15000 repeat 3 x4 last 30000\n"},
      {"a poll pass at steady times", repeated(kPass, 5, 5000),
       "10000 R 0301 00\n11000 R 0305 00\n12000 W 0303 00\n15000 repeat 3 x4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = written_through_bus(c.accesses, true);
    EXPECT_EQ(text, c.text);
    // Every access is there, in order; only the times inside a collapsed repeat are not kept.
    const auto back = read_back(text);
    ASSERT_EQ(back.size(), c.accesses.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].kind, c.accesses[i].kind);
      EXPECT_EQ(back[i].port, c.accesses[i].port);
      EXPECT_EQ(back[i].value, c.accesses[i].value);
    }
  }
}

TEST(TraceFile, AFileThatCannotBeWrittenIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  station::TraceFile trace(full);
  trace.record({0, W, 0x302, 0x00});
  EXPECT_FALSE(trace.close());
}

// Whole runs through the file, as --trace writes them, against the trace kept in memory.
struct TracedRun {
  TracedRun(const sim::BenchConfig& bench, station::ScriptKeySource keys, void (*main)())
      : run(bench, std::move(keys)) {
    station::PortTapping tapping = run.station().ports().tap_all(file.sink());
    run.run(main);
    tapping.release();
    text = file.text();
  }
  InMemoryTrace file;
  testing_support::ProgramRun run;
  std::string text;
};

TEST(TraceFile, WholeRunsReadBackAsTheyRan) {
  TracedRun relays(sim::healthy_tervo16_bench(),
                   station::ScriptKeySource()
                       .press('1')
                       .press('2')
                       .press('3')
                       .press('4')
                       .press('5')
                       .press('6')
                       .press_after(16 * 300 * kMs + 10 * kMs, '7')
                       .press_after(300 * kMs, '8'),
                   &relaytest16::main);
  EXPECT_EQ(read_back(relays.text), relays.run.trace());

  // On a Tervo-8 the TTL display reads values that step while it runs, 300 ms apart.
  TracedRun display(sim::healthy_tervo8_bench(),
                    station::ScriptKeySource()
                        .press('1')
                        .press('2')
                        .press('3')
                        .press('4')
                        .press('5')
                        .press('6')
                        .press_after(16 * 300 * kMs + 10 * kMs, '7')
                        .press_after(5000 * kMs, '8'),
                    &relaytest16::main);
  std::vector<std::uint8_t> ttl_values;
  for (const auto& access : display.run.trace())
    if (access.port == 0x303) ttl_values.push_back(access.value);
  EXPECT_GE(ttl_values.size(), 16u);
  EXPECT_NE(std::count(ttl_values.begin(), ttl_values.end(), ttl_values.back()),
            static_cast<std::ptrdiff_t>(ttl_values.size()));
  EXPECT_EQ(read_back(display.text), display.run.trace());

  TracedRun polls(sim::healthy_quarn16_bench(), station::ScriptKeySource().press_at(500 * kMs, 'q'),
                  &cospoll::main);
  const auto& accesses = polls.run.trace();
  EXPECT_EQ(read_back(polls.text), accesses);
  // A line per access would be some twenty bytes each; the repeated passes take next to none.
  EXPECT_LT(polls.text.size() * 50, accesses.size() * 20) << polls.text.size();
}

}  // namespace
