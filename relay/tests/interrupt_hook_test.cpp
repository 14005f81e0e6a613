// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "relay/interrupt_hook.h"
#include "station/kept_trace.h"
#include "station/platform.h"
#include "station/tests/bench_time.h"
#include "station/tests/station_fixture.h"

namespace {

using station::PortAccess;
using station_test::StationFixture;

// Checks the hook against a simulated station: what initirq and restoreirq do to vector and mask,
// the order of the steps, and when a request is taken. Tests raise a line on the simulated
// controller, and handler_calls then tells whether the installed handler ran. That counter and the
// hook itself are globals that outlive a fixture, so tests reset the one and undo the other.
int handler_calls = 0;
// Without the end of interrupt the controller would keep the line in service and hold back further
// requests on it.
void counting_handler() {
  ++handler_calls;
  relay::sendEOI();
}
void other_handler() {}

struct LineCase {
  std::int8_t line;
  std::uint16_t mask_port;
  int vector;
  std::uint8_t bit;
};

class IrqHook : public ::testing::TestWithParam<LineCase> {};

TEST_P(IrqHook, InitirqEnablesOnlyItsLineAndRestoreirqGivesEverythingBack) {
  const auto c = GetParam();
  StationFixture f;
  // Start from a mask where the line is enabled and its neighbours are mixed.
  const std::uint8_t before = static_cast<std::uint8_t>(0x5A & ~c.bit);
  station::outportb(c.mask_port, before);
  const std::uint16_t other_port = c.mask_port == 0x21 ? 0xA1 : 0x21;
  const std::uint8_t other_before = station::inportb(other_port);
  station::setvect(c.vector, &other_handler);

  EXPECT_EQ(relay::initirq(c.line, &counting_handler), before);
  EXPECT_EQ(station::getvect(c.vector), &counting_handler);
  EXPECT_EQ(relay::oldisr, &other_handler);
  EXPECT_EQ(station::inportb(c.mask_port), before & ~c.bit);
  EXPECT_EQ(station::inportb(other_port), other_before) << "the other controller is left alone";

  relay::restoreirq(c.line);
  EXPECT_EQ(station::getvect(c.vector), &other_handler);
  EXPECT_EQ(station::inportb(c.mask_port), before | c.bit) << "disabled even though it was enabled";
  EXPECT_FALSE(relay::hooked_line());
}

INSTANTIATE_TEST_SUITE_P(Lines, IrqHook,
                         ::testing::Values(LineCase{5, 0x21, 0x0D, 0x20},
                                           LineCase{7, 0x21, 0x0F, 0x80},
                                           LineCase{8, 0xA1, 0x70, 0x01}),
                         [](const auto& info) { return "Line" + std::to_string(info.param.line); });

TEST(IrqHook, HandlerIsInPlaceBeforeTheLineIsEnabled) {
  StationFixture f;
  f.pc.pic().set_irq(5, true);  // a request already waiting on the masked line
  handler_calls = 0;
  // If the mask were opened before the vector was set, the waiting request could go to the
  // previous handler and the count would stay 0.
  relay::initirq(5, &counting_handler);
  station::inportb(0x302);  // the next instruction boundary
  EXPECT_EQ(handler_calls, 1);
  relay::restoreirq(5);
}

TEST(IrqHook, SendEoiWritesMasterThenSlave) {
  StationFixture f;
  const station::KeptTrace kept(f.pc.ports());
  relay::sendEOI();
  const auto& trace = kept.accesses();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].port, 0x20);
  EXPECT_EQ(trace[0].value, 0x20);
  EXPECT_EQ(trace[1].port, 0xA0);
  EXPECT_EQ(trace[1].value, 0x20);
}

TEST(IrqHook, EveryVectorStartsWithADefaultHandlerThatEndsTheInterrupt) {
  StationFixture f;
  for (int vector = 0; vector < 256; ++vector)
    ASSERT_EQ(station::getvect(vector), station::VectorTable::default_handler()) << vector;
  f.pc.pic().write(0x21, 0x00);
  f.pc.pic().set_irq(3, true);
  station::inportb(0x300);
  EXPECT_EQ(f.pc.pic().master().in_service(), 0);
}

TEST(IrqHook, InterruptDueInsideADelayIsTakenAtItsTime) {
  StationFixture f;
  handler_calls = 0;
  relay::initirq(5, &counting_handler);
  std::uint64_t taken_at = 0;
  station_test::Schedule schedule(f.pc.clock());
  schedule.at(150'000'000, [&] { f.pc.pic().set_irq(5, true); });
  // One nanosecond after the request this notes 1 if the handler has run; an interrupt held until
  // the delay ended would leave 0.
  schedule.at(150'000'001, [&] { taken_at = handler_calls ? 1 : 0; });
  station::delay(300);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(taken_at, 1u) << "taken at 150 ms, not when the delay ended";
  relay::restoreirq(5);
}

}  // namespace
