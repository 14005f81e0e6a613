// SPDX-License-Identifier: GPL-2.0-or-later
// The station with a real interrupt source: events are taken at once however the program waits,
// and relaytest16's interrupt test sees them on the real board's path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay/interrupt_hook.h"
#include "relaytest16/relaytest16.h"
#include "stand_in_device.h"
#include "station/hardware/uio_interrupt.h"
#include "station/station.h"
#include "testing/relay_settings.h"

namespace {

using hardware_test::StandInDevice;
using station::hardware::UioInterrupt;
using namespace std::chrono_literals;

// These tests run a station on the wall clock with a UioInterrupt whose device is a socket pair,
// and check when and how often its events reach the program. In the first two, a second thread
// sends a count while the main thread is inside delay or getch, and the handler's recorded time
// tells arrival from the end of the wait. The last runs relaytest16's interrupt test against fake
// board ports that raise events on chosen steps. Each test attaches the source first, then builds
// the station and adds the source to it.
constexpr std::uint64_t kMs = 1'000'000;

// The member order matters: pc is built before the scope that refers to it and destroyed after it.
// Wall pace is needed because the events come from threads that sleep in real time.
struct LiveStation {
  explicit LiveStation(std::unique_ptr<station::KeySource> keys)
      : pc(config(), std::move(keys)), scope(pc) {}
  static station::StationConfig config() {
    station::StationConfig c;
    c.pace = station::Pace::wall;
    return c;
  }
  station::Station pc;
  station::StationScope scope;
};

// Global because the vector takes a plain function with no context. Each test that hooks
// recording_handler clears it first.
std::vector<std::uint64_t> handler_times;

void recording_handler() {
  handler_times.push_back(station::current_station().clock().now_ns());
  relay::sendEOI();
}

// Hands the program's end of the device to the source. A failure is recorded here but returned as
// null, since a function with a result cannot use ASSERT; callers must check before going on.
std::unique_ptr<UioInterrupt> attach(StandInDevice& device) {
  auto source =
      UioInterrupt::attach("test", device.take_program_end(), "stand-in", 5, std::nullopt);
  EXPECT_TRUE(source) << source.why();
  return source ? std::move(*source) : nullptr;
}

void hook_line_5(station::Station& pc) {
  pc.vectors().set(0x0D, &recording_handler);
  pc.outportb(0x21, static_cast<std::uint8_t>(pc.pic().master().mask() & ~0x20));
}

TEST(StationInterruptSource, ADelayTakesTheEventWhenItArrivesNotAtItsEnd) {
  handler_times.clear();
  StandInDevice device;
  auto source = attach(device);
  ASSERT_NE(source, nullptr);
  LiveStation live(std::make_unique<station::ScriptKeySource>());
  live.pc.add_interrupt_source(*source);
  hook_line_5(live.pc);

  // Read before the thread starts, so the event cannot come less than 50 ms after it.
  const std::uint64_t start = live.pc.clock().now_ns();
  std::thread kernel([&] {
    std::this_thread::sleep_for(50ms);
    device.send_count(1);
  });
  live.pc.delay(1000);
  kernel.join();

  ASSERT_EQ(handler_times.size(), 1u);
  EXPECT_GE(handler_times[0] - start, 50 * kMs);
  // An event held back until the delay ended would be stamped at 1000 ms or later, well past this
  // bound.
  EXPECT_LT(handler_times[0] - start, 900 * kMs) << "taken at the delay's end, not on arrival";
  EXPECT_GE(live.pc.clock().now_ns() - start, 1000 * kMs);
  EXPECT_EQ(device.unmasks(), 2) << "armed, then unmasked after the end of interrupt";
}

TEST(StationInterruptSource, AKeyWaitTakesTheEventWhenItArrives) {
  handler_times.clear();
  StandInDevice device;
  auto source = attach(device);
  ASSERT_NE(source, nullptr);
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  LiveStation live(std::make_unique<station::ByteStreamKeySource>(keys[0]));
  live.pc.add_interrupt_source(*source);
  hook_line_5(live.pc);

  const std::uint64_t start = live.pc.clock().now_ns();
  std::thread operator_and_kernel([&] {
    std::this_thread::sleep_for(50ms);
    device.send_count(1);
    // The key follows the event by a full second, so an event taken only once getch had its key
    // would miss the 900 ms bound below.
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(write(keys[1], "k", 1), 1);
  });
  const std::uint8_t key = live.pc.getch();
  operator_and_kernel.join();
  close(keys[0]);
  close(keys[1]);

  EXPECT_EQ(key, 'k');
  ASSERT_EQ(handler_times.size(), 1u);
  EXPECT_GE(handler_times[0] - start, 50 * kMs);
  EXPECT_LT(handler_times[0] - start, 900 * kMs) << "taken with the key, not on arrival";
}

// Ports 0x300-0x307 as the real bus would carry them: records the acknowledges and, as the board
// would, raises an interrupt (through the stand-in kernel) on the steps the test chooses.
class FakeBoardPorts final : public station::PortDevice {
 public:
  FakeBoardPorts(StandInDevice& device, station::Keyboard& keyboard)
      : device_(device), keyboard_(keyboard) {}
  std::uint8_t read(std::uint16_t) override { return 0; }
  void write(std::uint16_t port, std::uint8_t) override {
    if (port == 0x301) ++acknowledges;
    if (port != 0x300) return;
    // The first write turns every relay on; each later one is a step.
    const int step = relay_writes_++ - 1;
    if (step == 0) device_.send_count(1);
    // The count goes from 1 to 3, so the source sees one event and one missed.
    if (step == 2) device_.send_count(3);  // one more came while the line was masked
    if (step == 3) keyboard_.push(' ');    // the operator ends the test after four steps
  }
  int acknowledges = 0;

 private:
  StandInDevice& device_;
  station::Keyboard& keyboard_;
  int relay_writes_ = 0;
};

// The step rows as the operator saw them at the test's last key wait.
class StepRows final : public station::ConsoleObserver {
 public:
  explicit StepRows(const station::Screen& screen) : screen_(screen) {}
  void key_wait() override {
    // Each key wait replaces the snapshot, so the rows of the last one remain.
    rows.clear();
    for (int row = 8; row <= 11; ++row) {
      std::string text = screen_.row_text(row);
      // For a blank row the search gives npos, and adding 1 wraps to 0, so the whole text is
      // erased.
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
  }
  std::vector<std::string> rows;

 private:
  const station::Screen& screen_;
};

TEST(StationInterruptSource, Relaytest16InterruptTestPassesExactlyTheStepsThatInterrupted) {
  StandInDevice device;
  auto source = attach(device);
  ASSERT_NE(source, nullptr);
  auto keys = std::make_unique<station::ScriptKeySource>();
  // The second key is due an hour in, so the space that ends the steps is the one the board pushes
  // at step 3.
  keys->press(' ').press_at(3600 * 1000 * kMs, ' ');
  LiveStation live(std::move(keys));
  live.pc.add_interrupt_source(*source);
  FakeBoardPorts board(device, live.pc.keyboard());
  const auto mapped = live.pc.ports().map(0x300, 0x307, board);
  StepRows step_rows(live.pc.screen());
  live.pc.add_observer(&step_rows);
  const testing_support::RelaySettings settings;

  relaytest16::IRQTest();

  // The board interrupts on steps 0 and 2 only. The value gains one relay bit per step: 01, 03,
  // 07, 0f.
  const std::vector<std::string> shown = {
      "         Bit 0 Interrupt Passed. value=01", "         Bit 1 Interrupt Failed. value=03",
      "         Bit 2 Interrupt Passed. value=07", "         Bit 3 Interrupt Failed. value=0f"};
  EXPECT_EQ(step_rows.rows, shown);
  EXPECT_EQ(source->events(), 2u);
  EXPECT_EQ(source->missed(), 1u);
  EXPECT_EQ(device.unmasks(), 3) << "armed, then once per served event";
  EXPECT_EQ(board.acknowledges, 1 + 4 + 2) << "start, every step, every interrupt";
  EXPECT_FALSE(relay::hooked_line().has_value());
}

}  // namespace
