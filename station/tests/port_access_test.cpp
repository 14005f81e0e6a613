// SPDX-License-Identifier: GPL-2.0-or-later
// A port access goes straight to the device when nothing taps its port, and through the taps in
// front of it otherwise: what the device, the clock and the other taps see must not tell the two
// apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "station/interrupt_source.h"
#include "station/platform.h"
#include "station/ports.h"
#include "station/station.h"
#include "station/tests/station_fixture.h"
#include "station/trace_file.h"
#include "station/wall_clock.h"

namespace {

using station::PortAccess;
using station_test::StationFixture;

// What reached the device, and when on the bench clock.
struct Seen {
  char what;  // 'R', 'W', or 'H' for the interrupt handler starting
  std::uint16_t port;
  std::uint8_t value;
  std::uint64_t at_ns;
  bool operator==(const Seen&) const = default;
};

// A plain pointer at namespace scope, because handler() takes no argument that could carry the
// log. Register and handler() write through it unchecked, so it must point at a live vector during
// each device access and handler run.
std::vector<Seen>* seen_log = nullptr;

// Ports 0x300-0x303: a register that reads back what was written, xor the port's low bits;
// a write to 0x303 raises IRQ 5 at once (not from an event).
class Register final : public station::PortDevice {
 public:
  explicit Register(station::Station& pc) : pc_(pc) {}
  std::uint8_t read(std::uint16_t port) override {
    // Makes the ports tell themselves apart: with 0x5A held, 0x300 reads 0x5A and 0x302 reads 0x5A
    // ^ 2 = 0x58.
    const auto value = static_cast<std::uint8_t>(held_ ^ (port & 0x03));
    seen_log->push_back({'R', port, value, pc_.clock().now_ns()});
    return value;
  }
  void write(std::uint16_t port, std::uint8_t value) override {
    seen_log->push_back({'W', port, value, pc_.clock().now_ns()});
    held_ = value;
    // Raised from inside the device's write, so the interrupt is pending when the access returns
    // and the next one has to notice it. The line is not lowered again, so a second write to 0x303
    // would bring no new edge.
    if (port == 0x303) pc_.pic().set_irq(5, true);
  }

 private:
  station::Station& pc_;
  std::uint8_t held_ = 0;
};

// A tap that keeps what it saw.
class Records final : public station::PortTap {
 public:
  void record(PortAccess access) override { accesses.push_back(access); }
  std::vector<PortAccess> accesses;
};

// The order of the members matters: the mapping's initialiser uses the station and the device, so
// both are declared before it, and it is released before either goes. The destructor clears the
// log pointer first, while the vector it points at still exists.
struct Bench {
  Bench() : mapping(f.pc.ports().map(0x300, 0x303, device)) { seen_log = &seen; }
  ~Bench() { seen_log = nullptr; }
  StationFixture f;
  Register device{f.pc};
  station::PortMapping mapping;
  std::vector<Seen> seen;
};

// The ports a tap watches: all of them, the device's, one of the device's.
struct Watcher {
  const char* name;
  std::uint16_t first;
  std::uint16_t last;
  // The tap stays on for as long as the returned tapping is held, so `records` must outlive it;
  // the tests declare the records first for that reason.
  station::PortTapping put_on(station::Station& pc, Records& records) const {
    return pc.ports().tap(first, last, records);
  }
  // Cuts a full list of accesses down to this watcher's ports and keeps their order, so one
  // expected list serves every watcher.
  std::vector<PortAccess> at_its_ports(const std::vector<PortAccess>& all) const {
    std::vector<PortAccess> selected;
    for (const auto& access : all)
      if (access.port >= first && access.port <= last) selected.push_back(access);
    return selected;
  }
};

const std::vector<Watcher>& watchers() {
  static const std::vector<Watcher> all = {
      {"every port", 0x0000, 0xFFFF},
      {"the device's ports", 0x300, 0x303},
      {"one port", 0x301, 0x301},
  };
  return all;
}

// What one port access adds to the bench clock, in nanoseconds. The device sees the time before it
// is added: the first access is at 0, and six accesses leave the clock at 6000.
constexpr std::uint64_t kCycle = 1000;

TEST(PortAccess, TappedOrNotTheDeviceAndTheClockSeeTheSame) {
  // What the device sees. The script's sixth access, to 0x3F0, is not here because the device does
  // not claim that port, yet it still costs a cycle.
  const std::vector<Seen> expected = {
      {'W', 0x300, 0x5A, 0 * kCycle}, {'R', 0x300, 0x5A, 1 * kCycle},
      {'R', 0x302, 0x58, 2 * kCycle}, {'W', 0x301, 0x07, 3 * kCycle},
      {'R', 0x301, 0x06, 4 * kCycle},
  };
  // What a tap on every port sees: the device's accesses with the same times and values, and the
  // open-bus read as well.
  const std::vector<PortAccess> accesses = {
      {0 * kCycle, PortAccess::Kind::write, 0x300, 0x5A},
      {1 * kCycle, PortAccess::Kind::read, 0x300, 0x5A},
      {2 * kCycle, PortAccess::Kind::read, 0x302, 0x58},
      {3 * kCycle, PortAccess::Kind::write, 0x301, 0x07},
      {4 * kCycle, PortAccess::Kind::read, 0x301, 0x06},
      {5 * kCycle, PortAccess::Kind::read, 0x3F0, 0xFF},
  };
  auto script = [] {
    station::outportb(0x300, 0x5A);
    // A braced list is evaluated from left to right, so the read of 0x300 surely comes before that
    // of 0x302. As arguments of an ordinary call their order would be open, and the expected times
    // could fail.
    std::vector<std::uint8_t> values{station::inportb(0x300), station::inportb(0x302)};
    station::outportb(0x301, 0x07);
    values.push_back(station::inportb(0x301));
    values.push_back(station::inportb(0x3F0));  // nobody's port: open bus
    return values;
  };
  const std::vector<std::uint8_t> expected_values = {0x5A, 0x58, 0x06, 0xFF};

  {
    SCOPED_TRACE("untapped");
    Bench b;
    EXPECT_EQ(script(), expected_values);
    EXPECT_EQ(b.seen, expected);
    EXPECT_EQ(b.f.pc.clock().now_ns(), 6 * kCycle);
  }
  for (const auto& watcher : watchers()) {
    SCOPED_TRACE(watcher.name);
    Bench b;
    Records records;
    const station::PortTapping tapping = watcher.put_on(b.f.pc, records);
    EXPECT_EQ(script(), expected_values);
    EXPECT_EQ(b.seen, expected);
    EXPECT_EQ(b.f.pc.clock().now_ns(), 6 * kCycle);
    EXPECT_EQ(records.accesses, watcher.at_its_ports(accesses));
  }
}

TEST(PortAccess, ATapSeesExactlyTheAccessesWhileItIsOn) {
  for (const auto& watcher : watchers()) {
    SCOPED_TRACE(watcher.name);
    Bench b;
    Records records;
    // Two accesses before the tap, three under it and two after it. The first two take cycles 0
    // and 1, so the tap's first record is at cycle 2.
    station::outportb(0x301, 0x01);
    static_cast<void>(station::inportb(0x301));
    station::PortTapping tapping = watcher.put_on(b.f.pc, records);
    station::outportb(0x301, 0x02);
    static_cast<void>(station::inportb(0x301));
    static_cast<void>(station::inportb(0x300));
    tapping.release();
    station::outportb(0x301, 0x03);
    static_cast<void>(station::inportb(0x301));
    EXPECT_EQ(records.accesses,
              watcher.at_its_ports({{2 * kCycle, PortAccess::Kind::write, 0x301, 0x02},
                                    {3 * kCycle, PortAccess::Kind::read, 0x301, 0x03},
                                    {4 * kCycle, PortAccess::Kind::read, 0x300, 0x02}}));
    // The device sees all 2 + 3 + 2 accesses, whether or not the tap was on for them.
    EXPECT_EQ(b.seen.size(), 7u);
  }
}

// Stands in for a program's interrupt routine: it logs its start, reads a port and ends the
// interrupt. Both of its port accesses cost a cycle each, which shows in the time of the access it
// interrupted.
void handler() {
  seen_log->push_back({'H', 0, 0, station::current_station().clock().now_ns()});
  // An access inside the handler must not take the interrupt again.
  static_cast<void>(station::inportb(0x301));
  station::outportb(0x20, 0x20);
}

TEST(PortAccess, AnInterruptRaisedByAnAccessIsTakenBeforeTheNextOne) {
  for (bool tapped : {false, true}) {
    SCOPED_TRACE(tapped ? "tapped" : "untapped");
    Bench b;
    Records records;
    // Empty unless the tap is put on, so both passes run the same code.
    station::PortTapping tapping;
    if (tapped) tapping = b.f.pc.ports().tap_all(records);
    station::setvect(0x0D, &handler);
    // 0xDF has every bit set but bit 5. This write takes cycle 0, which is why the write to 0x303
    // is seen at cycle 1.
    station::outportb(0x21, 0xDF);  // line 5 unmasked
    station::outportb(0x303, 0x10);
    const std::uint8_t read = station::inportb(0x300);
    EXPECT_EQ(read, 0x10);
    // The read of 0x300 is held up at its start: the handler starts at cycle 2, reads 0x301 as
    // 0x10 ^ 1 = 0x11 at the same time, and writes its end of interrupt at cycle 3. Only then does
    // the interrupted read reach the device, at cycle 4.
    EXPECT_EQ(b.seen, (std::vector<Seen>{{'W', 0x303, 0x10, 1 * kCycle},
                                         {'H', 0, 0, 2 * kCycle},
                                         {'R', 0x301, 0x11, 2 * kCycle},
                                         {'R', 0x300, 0x10, 4 * kCycle}}));
    EXPECT_FALSE(b.f.pc.pic().pending());
    EXPECT_EQ(b.f.pc.pic().master().in_service(), 0);
    // With the tap on: the mask write, the write to 0x303, the handler's read and its end of
    // interrupt, and the read of 0x300.
    EXPECT_EQ(records.accesses.size(), tapped ? 5u : 0u) << "the handler's two accesses as well";
  }
}

// A trace file streamed to memory, tapped on every port of a station's bus.
class TraceText {
 public:
  // The members are initialised in the order of their declaration, so data_ and size_ are already
  // set when open_memstream takes their addresses, and the trace has its file before the tap can
  // send it anything.
  explicit TraceText(station::Station& pc)
      : file_(open_memstream(&data_, &size_)),
        trace_(file_),
        tapping_(pc.ports().tap_all(trace_)) {}
  // The stream's buffer is the caller's to free. text() has closed the stream by then, and it
  // returns a copy that does not depend on the buffer.
  ~TraceText() { std::free(data_); }
  // Takes the file off the bus and closes it.
  std::string text() {
    // Off the bus before the close, so that no later access is recorded into a closed file. The
    // buffer's address and size are only good once the stream has been flushed or closed, so they
    // are read last.
    tapping_.release();
    EXPECT_TRUE(trace_.close());
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
  station::TraceFile trace_;
  station::PortTapping tapping_;
};

// Runs of one access (collapsed in the trace), an interrupt from a write and its handler's
// accesses, an open-bus read.
std::vector<std::uint8_t> traced_script() {
  std::vector<std::uint8_t> values;
  station::outportb(0x300, 0x5A);
  // Five equal reads of 0x5A ^ 1 = 0x5B, for the trace to collapse into one line.
  for (int i = 0; i < 5; ++i) values.push_back(station::inportb(0x301));
  station::setvect(0x0D, &handler);
  station::outportb(0x21, 0xDF);  // line 5 unmasked
  station::outportb(0x303, 0x10);
  // The interrupt raised by the write to 0x303 is taken before the first of these reads, so the
  // handler's accesses stand between that write and them in the trace.
  for (int i = 0; i < 3; ++i) values.push_back(station::inportb(0x300));
  station::outportb(0x302, 0x22);
  values.push_back(station::inportb(0x302));
  values.push_back(station::inportb(0x3F0));
  return values;
}

// Everything that must come out the same whatever else is tapped, copied out because the bench
// ends with run_traced().
struct TracedRun {
  std::vector<std::uint8_t> values;
  std::vector<Seen> seen;
  std::uint64_t end_ns;
  std::string text;
};

// A trace file on the bus, and another tap on `watcher`'s ports put on before it or after.
TracedRun run_traced(const Watcher* watcher, bool watcher_first) {
  Bench b;
  Records records;
  station::PortTapping other;
  if (watcher && watcher_first) other = watcher->put_on(b.f.pc, records);
  TraceText trace(b.f.pc);
  if (watcher && !watcher_first) other = watcher->put_on(b.f.pc, records);
  TracedRun run;
  run.values = traced_script();
  run.seen = b.seen;
  run.end_ns = b.f.pc.clock().now_ns();
  // Taken last, since text() ends the trace. A null `watcher` leaves the trace file as the only
  // tap.
  run.text = trace.text();
  return run;
}

TEST(PortAccess, ATraceFileWritesTheSameWhateverElseIsTapped) {
  const TracedRun alone = run_traced(nullptr, false);
  EXPECT_EQ(alone.values, (std::vector<std::uint8_t>{0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x10, 0x10, 0x10,
                                                     0x20, 0xFF}));
  EXPECT_NE(alone.text.find(" x5\n"), std::string::npos) << alone.text;
  EXPECT_NE(alone.text.find(" R 0301 11\n"), std::string::npos) << "the handler's read\n"
                                                                << alone.text;
  // Both orders are tried for each watcher, because the trace file may be the first or the second
  // tap on a port they share.
  for (const auto& watcher : watchers()) {
    for (bool first : {true, false}) {
      SCOPED_TRACE(std::string(watcher.name) + (first ? ", tapped first" : ", tapped after"));
      const TracedRun with = run_traced(&watcher, first);
      EXPECT_EQ(alone.values, with.values);
      EXPECT_EQ(alone.seen, with.seen);
      EXPECT_EQ(alone.end_ns, with.end_ns);
      EXPECT_EQ(alone.text, with.text);
    }
  }
}

TEST(PortAccess, ATapAddedToATracedRunSeesExactlyItsAccesses) {
  Bench b;
  Records records;
  TraceText trace(b.f.pc);
  // Three reads take cycles 0 to 2, so the second tap's first record is at 3000.
  for (int i = 0; i < 3; ++i) static_cast<void>(station::inportb(0x301));
  station::PortTapping tapping = b.f.pc.ports().tap(0x300, 0x307, records);
  station::outportb(0x301, 0x02);
  static_cast<void>(station::inportb(0x301));
  static_cast<void>(station::inportb(0x301));
  tapping.release();
  for (int i = 0; i < 3; ++i) static_cast<void>(station::inportb(0x301));
  EXPECT_EQ(records.accesses,
            (std::vector<PortAccess>{{3 * kCycle, PortAccess::Kind::write, 0x301, 0x02},
                                     {4 * kCycle, PortAccess::Kind::read, 0x301, 0x03},
                                     {5 * kCycle, PortAccess::Kind::read, 0x301, 0x03}}));
  EXPECT_EQ(b.seen.size(), 9u);
  const std::string text = trace.text();
  // The last five reads are two with the second tap on and three after its release, and they still
  // make one x5 line: a tap coming off must not break a run of equal accesses in the trace.
  EXPECT_NE(text.find("\n0 R 0301 01 x3\n3000 W 0301 02\n4000 R 0301 03 x5\n"), std::string::npos)
      << text;
}

// A wall clock that moves on 5 us at every reading.
class SteppingWall final : public station::WallClock {
 public:
  // Each reading moves the time, so a boundary that looks at the wall shows up as at least 5000
  // ns. The time is mutable because the interface makes both methods const.
  std::uint64_t now_ns() const override { return now_ns_ += 5000; }
  void sleep_until(std::uint64_t deadline_ns) const override {
    now_ns_ = std::max(now_ns_, deadline_ns);
  }

 private:
  mutable std::uint64_t now_ns_ = 0;
};

// A source from outside that never has anything to deliver; it counts the boundaries that look.
class QuietSource final : public station::InterruptSource {
 public:
  // Nothing is written to the pipe, so its read end does not become readable while the source
  // lives, and deliver() counts as a failure.
  QuietSource() { EXPECT_EQ(pipe(fds_), 0); }
  ~QuietSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const override { return fds_[0]; }
  void deliver(station::VirtualPic&) override { ADD_FAILURE() << "nothing came"; }
  void settle(const station::VirtualPic&) override { ++looks; }
  int looks = 0;

 private:
  int fds_[2] = {-1, -1};
};

// What the set-up asks of every boundary is chosen when it changes, and then every access has it.
TEST(PortAccess, EveryAccessFollowsTheWallAtTheWallPace) {
  // Declared before the station, which gets a pointer to it through the configuration, so that it
  // is destroyed after it.
  SteppingWall wall;
  station::StationConfig config;
  config.pace = station::Pace::wall;
  config.wall = &wall;
  StationFixture f({}, config);
  Register device(f.pc);
  std::vector<Seen> seen;
  // Set by hand because Bench builds its station without this configuration. It is cleared again
  // below, before `seen` goes out of scope.
  seen_log = &seen;
  const station::PortMapping mapping = f.pc.ports().map(0x300, 0x303, device);
  for (int i = 0; i < 4; ++i) static_cast<void>(station::inportb(0x301));
  seen_log = nullptr;
  ASSERT_EQ(seen.size(), 4u);
  // A step of 5000 or more cannot come from the access alone, which would add only 1000, so each
  // boundary must have read the wall.
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i].at_ns, seen[i - 1].at_ns + 5000) << "access " << i << " was not brought "
                                                       << "up to the wall";
}

TEST(PortAccess, EveryAccessLooksAtAnInterruptSourceOnceOneIsAttached) {
  Bench b;
  QuietSource source;
  static_cast<void>(station::inportb(0x301));
  EXPECT_EQ(source.looks, 0);
  b.f.pc.add_interrupt_source(source);
  static_cast<void>(station::inportb(0x301));
  station::outportb(0x300, 0x01);
  static_cast<void>(station::inportb(0x301));
  // Exactly one look for each of the three accesses since it was attached, and none for the one
  // before.
  EXPECT_EQ(source.looks, 3);
}

TEST(PortAccess, APendingExitSignalEndsTheRunBeforeTheDevice) {
  Bench b;
  // Sets the flag directly instead of raising a signal, so the test process is not itself put at
  // risk of ending.
  station::pending_exit_signal = SIGTERM;
  try {
    static_cast<void>(station::inportb(0x300));
    ADD_FAILURE() << "the access went on";
  } catch (const station::StationExit& exit) {
    EXPECT_EQ(exit.status, 128 + SIGTERM);
  }
  // Set anew, so that the check on the write does not depend on what the first exit left in the
  // flag.
  station::pending_exit_signal = SIGTERM;
  EXPECT_THROW(station::outportb(0x300, 1), station::StationExit);
  // The flag is global: left set, it would end the first port access of a later test in the same
  // process.
  station::pending_exit_signal = 0;
  EXPECT_TRUE(b.seen.empty());
}

}  // namespace
