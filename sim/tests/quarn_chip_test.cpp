// SPDX-License-Identifier: GPL-2.0-or-later
// The Quarn-16's chip alone, its inputs driven through set_inputs() and its registers read and
// written by offset, with no bench, clock or signal source around it.
#include "sim/quarn_chip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using sim::QuarnChip;

constexpr auto kPortA = QuarnChip::kPortAOffset, kLatchA = QuarnChip::kLatchAOffset,
               kPortB = QuarnChip::kPortBOffset, kLatchB = QuarnChip::kLatchBOffset,
               kStatus = QuarnChip::kStatusOffset;

struct Levels {
  std::uint8_t a, b;
};

// What the five registers read, status last (its read clears what it reports).
struct Registers {
  std::uint8_t port_a, latch_a, port_b, latch_b, status;
  bool operator==(const Registers&) const = default;
};

Registers read_all(QuarnChip& chip) {
  Registers r{};
  r.port_a = chip.read(kPortA);
  r.latch_a = chip.read(kLatchA);
  r.port_b = chip.read(kPortB);
  r.latch_b = chip.read(kLatchB);
  r.status = chip.read(kStatus);
  return r;
}

std::ostream& operator<<(std::ostream& out, const Registers& r) {
  return out << std::hex << "A " << +r.port_a << " latch A " << +r.latch_a << " B " << +r.port_b
             << " latch B " << +r.latch_b << " status " << +r.status;
}

TEST(QuarnChip, InputLevelsShowInThePortsAndTheirEdgesInTheLatchesAndStatus) {
  const struct {
    const char* name;
    std::array<std::uint8_t, 2> power_up;
    std::vector<Levels> driven;
    Registers expected;
  } cases[] = {
      {"power-up levels are no change", {0x55, 0xAA}, {}, {0x55, 0x00, 0xAA, 0x00, 0x00}},
      {"the same levels again are no change",
       {0x55, 0xAA},
       {{0x55, 0xAA}},
       {0x55, 0x00, 0xAA, 0x00, 0x00}},
      {"a change on port A only", {0x00, 0x00}, {{0x0F, 0x00}}, {0x0F, 0x0F, 0x00, 0x00, 0x01}},
      {"a change on port B only", {0x00, 0x00}, {{0x00, 0xF0}}, {0x00, 0x00, 0xF0, 0xF0, 0x02}},
      {"falling edges latch as rising ones do",
       {0xFF, 0xFF},
       {{0xFE, 0x7F}},
       {0xFE, 0x01, 0x7F, 0x80, 0x03}},
      // The latch keeps every bit that moved, also one that has moved back.
      {"edges collect until cleared",
       {0x00, 0x00},
       {{0x01, 0x00}, {0x05, 0x80}, {0x04, 0x80}},
       {0x04, 0x05, 0x80, 0x80, 0x03}},
      {"a pulse: the port reads as before, the latch has seen it",
       {0x55, 0xAA},
       {{0x55, 0xBA}, {0x55, 0xAA}},
       {0x55, 0x00, 0xAA, 0x10, 0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuarnChip chip({}, c.power_up);
    for (const auto& levels : c.driven) chip.set_inputs(levels.a, levels.b);
    EXPECT_EQ(read_all(chip), c.expected);
  }
}

TEST(QuarnChip, AWriteClearsItsOwnLatchOnlyAndReadingClearsNone) {
  QuarnChip chip({}, {0x00, 0x00});
  chip.set_inputs(0x03, 0x81);
  EXPECT_EQ(chip.read(kLatchA), 0x03);
  EXPECT_EQ(chip.read(kLatchA), 0x03);
  chip.write(kLatchA, 0xFF);  // any value clears
  EXPECT_EQ(chip.read(kLatchA), 0x00);
  EXPECT_EQ(chip.read(kLatchB), 0x81);
  chip.write(kLatchB, 0x00);
  EXPECT_EQ(chip.read(kLatchB), 0x00);
  EXPECT_EQ(chip.read(kStatus), 0x03);  // the changes were latched before the clears
  // Writes to the inputs, the status and the offsets not decoded change nothing.
  chip.set_inputs(0x07, 0x81);
  for (std::uint16_t offset : {0, 1, 2, 4, 5, 7}) chip.write(offset, 0x00);
  EXPECT_EQ(read_all(chip), (Registers{0x07, 0x04, 0x81, 0x00, 0x01}));
}

TEST(QuarnChip, StatusHoldsAChangeOverAClearOfItsLatchUntilStatusIsRead) {
  QuarnChip chip({}, {0x00, 0x00});
  chip.set_inputs(0x20, 0x00);
  chip.write(kLatchA, 0);
  EXPECT_EQ(chip.status(), 0x01);  // looking does not clear it
  EXPECT_EQ(chip.read(kStatus), 0x01);
  EXPECT_EQ(chip.read(kStatus), 0x00);
  // While the latch holds the change, status reports it at every read.
  chip.set_inputs(0x20, 0x02);
  EXPECT_EQ(chip.read(kStatus), 0x02);
  EXPECT_EQ(chip.read(kStatus), 0x02);
  chip.write(kLatchB, 0);
  EXPECT_EQ(chip.read(kStatus), 0x00);
}

TEST(QuarnChip, OffsetsNotDecodedReadOpenBus) {
  QuarnChip chip({}, {0x12, 0x34});
  for (std::uint16_t offset : {0, 2, 4}) EXPECT_EQ(chip.read(offset), 0xFF) << offset;
}

TEST(QuarnChip, FaultsBreakTheLatchesAndStatusButNotTheInputs) {
  struct Case {
    const char* name;
    sim::QuarnFaults faults;
    Registers expected;
  };
  std::vector<Case> cases;
  cases.push_back({"healthy", {}, {0x03, 0x03, 0x81, 0x81, 0x03}});
  cases.push_back({"latch A misses bit 0", {}, {0x03, 0x02, 0x81, 0x81, 0x03}});
  cases.back().faults.ports[0].latch_misses = 0x01;
  cases.push_back({"latch B misses every changed bit", {}, {0x03, 0x03, 0x81, 0x00, 0x01}});
  cases.back().faults.ports[1].latch_misses = 0x81;
  cases.push_back({"status A never sets", {}, {0x03, 0x03, 0x81, 0x81, 0x02}});
  cases.back().faults.ports[0].status_never_sets = true;
  cases.push_back({"status B never sets", {}, {0x03, 0x03, 0x81, 0x81, 0x01}});
  cases.back().faults.ports[1].status_never_sets = true;
  cases.push_back(
      {"glitches are the signals' fault, not the chip's", {}, {0x03, 0x03, 0x81, 0x81, 0x03}});
  cases.back().faults.ports[0].glitches = 0xFF;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuarnChip chip(c.faults, {0x00, 0x00});
    chip.set_inputs(0x03, 0x81);
    EXPECT_EQ(read_all(chip), c.expected);
  }
}

}  // namespace
