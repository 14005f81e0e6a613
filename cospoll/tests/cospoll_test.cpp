// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/cospoll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station/ports.h"
#include "station/tests/bench_time.h"
#include "testing/program_run.h"

namespace {

using station::PortAccess;
using testing_support::ProgramRun;

// Runs the poll program against a scripted board or a simulated one. The scripted board answers
// with fixed register values and presses the ending key itself, so the final screen and the port
// trace can be compared exactly. The simulated board runs until a key timed in advance, while
// observers count passes and messages from the text as it is written, since the screen keeps just
// the latest state. The runs happen inside helper constructors or the test body, and status is
// checked before the results are used.
const std::string kTitle = "Quarn-16 engineering test program - poll COS operation";
const std::string kHeader = "base1   base3   base5   base6   base7";

// Takes the digits as the program prints them, so "01" and "00" end the text in "01!=00". The
// closing "\r\n" is left out because results are compared with screen rows.
std::string message_a(const char* calc, const char* status) {
  return std::string("calculated change doesn't match status register on port a: ") + calc +
         "!=" + status;
}
std::string message_b(const char* calc, const char* status) {
  return std::string("calculated change doesn't match status register on port b: ") + calc +
         "!=" + status;
}
std::string message_status_a(const char* status) {
  return std::string("base+7 doesn't indicate COS on port A but calculation expects it: +7=") +
         status;
}
std::string message_status_b(const char* status) {
  return std::string("base+7 doesn't indicate COS on port B but calculation expects it: +7=") +
         status;
}

// What the board answers in one pass.
struct Pass {
  // Answers for ports 0x301, 0x305, 0x303, 0x306 and 0x307 in this order; the case tables fill
  // them by position.
  std::uint8_t a, b, cos_a, cos_b, status;
};

// A board that answers each pass as scripted, then presses a key once the last pass has read
// status, so the run ends after exactly those passes.
class ScriptedBoard final : public station::PortDevice {
 public:
  ScriptedBoard(std::uint8_t start_a, std::uint8_t start_b, std::vector<Pass> passes,
                station::Keyboard& keyboard)
      : start_a_(start_a), start_b_(start_b), passes_(std::move(passes)), keyboard_(keyboard) {}

  // A read of 0x301 moves the script on: the first is the start-up reading, the second begins
  // passes_[0], the third passes_[1]. Port A must therefore be read first in a pass, or the other
  // registers would still answer from the pass before.
  std::uint8_t read(std::uint16_t port) override {
    if (port == 0x301) ++reads_of_a_;
    if (reads_of_a_ <= 1) return port == 0x301 ? start_a_ : port == 0x305 ? start_b_ : 0xEE;
    // at() throws if the program begins a pass beyond the script, instead of reading past the
    // vector.
    const Pass& pass = passes_.at(reads_of_a_ - 2);
    switch (port) {
      case 0x301:
        return pass.a;
      case 0x305:
        return pass.b;
      case 0x303:
        return pass.cos_a;
      case 0x306:
        return pass.cos_b;
      case 0x307:
        // reads_of_a_ - 1 is the current pass counted from 1; with two passes the key comes when
        // it reaches 2. Status is the last register of a pass, so the program still prints this
        // pass before kbhit() ends the loop.
        if (reads_of_a_ - 1 == passes_.size()) keyboard_.push('q');
        return pass.status;
      default:
        return 0xFF;
    }
  }
  // Clears change nothing here, because the script already says what the latches hold in the next
  // pass.
  void write(std::uint16_t, std::uint8_t) override {}

 private:
  std::uint8_t start_a_, start_b_;
  std::vector<Pass> passes_;
  // Belongs to the station of the run, which must outlive this board.
  station::Keyboard& keyboard_;
  std::size_t reads_of_a_ = 0;
};

sim::BenchConfig quiet_quarn16_bench() {
  auto bench = sim::healthy_quarn16_bench();
  // An interval of 0 keeps the simulated inputs from changing by themselves.
  bench.quarn().activity.mean_interval_ms = 0;
  return bench;
}

// A key that never comes keeps the keyboard open while the scripted board ends the run.
station::ScriptKeySource no_key_yet() {
  station::ScriptKeySource keys;
  keys.press_at(std::numeric_limits<std::uint64_t>::max(), 'z');
  return keys;
}

// Puts the scripted board on a quiet bench and runs the program once in the constructor, so a test
// has just the results to check.
struct ScriptedRun {
  ScriptedRun(std::uint8_t start_a, std::uint8_t start_b, std::vector<Pass> passes)
      : run(quiet_quarn16_bench(), no_key_yet()),
        board(start_a, start_b, std::move(passes), run.station().keyboard()) {
    // Must come before the run: the start-up reads of 0x301 and 0x305 are the first the script
    // answers.
    const auto mapped = run.station().ports().map(0x301, 0x307, board);
    status = run.run(&cospoll::main);
  }
  const testing_support::ScreenShot& screen() const { return run.final_screen(); }

  // Declared before board, whose initializer takes the keyboard from this run's station.
  ProgramRun run;
  ScriptedBoard board;
  // Stays -1 until the program has run, so a check for 0 cannot pass by default.
  int status = -1;
};

// Plays one pass per case. A message ends its own row and so pushes the rest down by one: the
// header stands on row 18 with no message, 19 with one, 20 with two and 22 with four.
TEST(Cospoll, ChecksPrintTheirMessagesAndMoveTheTableDownOneRowEach) {
  struct Case {
    const char* name;
    std::uint8_t start_a, start_b;
    Pass pass;
    std::vector<std::string> rows;  // rows 15 to 24, trailing blanks trimmed
  };
  // The expected calc values are start XOR pass: 0x0F ^ 0x0E = 0x01 for port A, 0xA5 ^ 0x5A = 0xFF
  // for port B.
  const std::vector<Case> cases{
      {"nothing changes, latches empty",
       0x00,
       0x00,
       {0x00, 0x00, 0x00, 0x00, 0x00},
       {"", "", "", kHeader, "portA:00 COSA:00 portB:00 COSB:00 stat7:00",
        "old A:00 calc:00 old B:00 calc:00", "", "", "", ""}},
      {"change on A latched and flagged",
       0x0F,
       0x00,
       {0x0E, 0x00, 0x01, 0x00, 0x01},
       {"", "", "", kHeader, "portA:0E COSA:01 portB:00 COSB:00 stat7:01",
        "old A:0F calc:01 old B:00 calc:00", "", "", "", ""}},
      {"status set with no change is not examined",
       0x3C,
       0xC3,
       {0x3C, 0xC3, 0x00, 0x00, 0xFF},
       {"", "", "", kHeader, "portA:3C COSA:00 portB:C3 COSB:00 stat7:FF",
        "old A:3C calc:00 old B:C3 calc:00", "", "", "", ""}},
      {"check 1: latch A missed the change",
       0x0F,
       0x00,
       {0x0E, 0x00, 0x00, 0x00, 0x01},
       {message_a("01", "00"), "", "", "", kHeader, "portA:0E COSA:00 portB:00 COSB:00 stat7:01",
        "old A:0F calc:01 old B:00 calc:00", "", "", ""}},
      {"check 2: latch B set with no change",
       0x00,
       0x00,
       {0x00, 0x00, 0x00, 0x40, 0x02},
       {"", message_b("00", "40"), "", "", kHeader, "portA:00 COSA:00 portB:00 COSB:40 stat7:02",
        "old A:00 calc:00 old B:00 calc:00", "", "", ""}},
      {"check 3: status bit 0 clear",
       0x00,
       0x00,
       {0x80, 0x00, 0x80, 0x00, 0xFE},
       {"", "", message_status_a("FE"), "", kHeader, "portA:80 COSA:80 portB:00 COSB:00 stat7:FE",
        "old A:00 calc:80 old B:00 calc:00", "", "", ""}},
      {"check 4: status bit 1 clear",
       0x00,
       0xA5,
       {0x00, 0x5A, 0x00, 0xFF, 0x01},
       {"", "", "", message_status_b("01"), kHeader, "portA:00 COSA:00 portB:5A COSB:FF stat7:01",
        "old A:00 calc:00 old B:A5 calc:FF", "", "", ""}},
      {"checks 1 and 3: the change is neither latched nor flagged",
       0x0F,
       0x00,
       {0x0E, 0x00, 0x00, 0x00, 0x00},
       {message_a("01", "00"), "", "", message_status_a("00"), "", kHeader,
        "portA:0E COSA:00 portB:00 COSB:00 stat7:00", "old A:0F calc:01 old B:00 calc:00", "", ""}},
      {"all four",
       0x12,
       0x34,
       {0x13, 0x36, 0x00, 0x08, 0x80},
       {message_a("01", "00"), "", message_b("02", "08"), "", message_status_a("80"), "",
        message_status_b("80"), kHeader, "portA:13 COSA:00 portB:36 COSB:08 stat7:80",
        "old A:12 calc:01 old B:34 calc:02"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run(c.start_a, c.start_b, {c.pass});
    ASSERT_EQ(run.status, 0);
    const auto& screen = run.screen();
    EXPECT_EQ(screen.trimmed(1), kTitle);
    for (int row = 2; row <= 14; ++row) EXPECT_EQ(screen.trimmed(row), "") << row;
    for (int row = 15; row <= 24; ++row) EXPECT_EQ(screen.trimmed(row), c.rows[row - 15]) << row;
    // Even with four messages the table ends on row 24, so the screen does not scroll.
    EXPECT_EQ(screen.trimmed(25), "");
    // The cursor ends on the row after the old-values line.
    int last = 24;
    while (c.rows[last - 15].empty()) --last;
    // Without messages this is row 21; with four it is row 25.
    EXPECT_EQ(screen.cursor_row, last + 1);
    EXPECT_EQ(screen.cursor_column, 1);
  }
}

// The first pass fails the four checks and fills rows 15 to 24. The second fails none, clears rows
// 15 to 18 and writes its table on 18 to 20, so older text stays below the table and to the right
// of shorter lines.
TEST(Cospoll, PassWithNoFailureLeavesTheLowerRowsOfAnEarlierPassStanding) {
  ScriptedRun run(0x12, 0x34, {{0x13, 0x36, 0x00, 0x08, 0x80}, {0x13, 0x36, 0x00, 0x00, 0x00}});
  ASSERT_EQ(run.status, 0);
  const auto& screen = run.screen();
  for (int row = 15; row <= 17; ++row) EXPECT_EQ(screen.trimmed(row), "") << row;
  EXPECT_EQ(screen.trimmed(18), kHeader);
  const std::string values = "portA:13 COSA:00 portB:36 COSB:00 stat7:00";
  const std::string message_3 = message_status_a("80");
  // Row 19 held message 3. The new values line covers its first 42 characters and the other 29
  // remain visible behind it.
  ASSERT_EQ(values.size(), 42u);
  EXPECT_EQ(message_3.size() - values.size(), 29u);
  EXPECT_EQ(screen.trimmed(19), values + message_3.substr(values.size()));
  // Row 20 was blank after the first pass, so nothing trails this line.
  EXPECT_EQ(screen.trimmed(20), "old A:13 calc:00 old B:36 calc:00");
  // Rows 21 to 24 as the first pass left them.
  EXPECT_EQ(screen.trimmed(21), message_status_b("80"));
  EXPECT_EQ(screen.trimmed(22), kHeader);
  EXPECT_EQ(screen.trimmed(23), "portA:13 COSA:00 portB:36 COSB:08 stat7:80");
  EXPECT_EQ(screen.trimmed(24), "old A:12 calc:01 old B:34 calc:02");
  EXPECT_EQ(screen.cursor_row, 21);
}

// The second pass wipes the first one's message from row 15, so the screen here proves the
// recovery; the mismatch itself is checked in the next test.
TEST(Cospoll, FirstPassComparesWhatTheLatchesHeldBeforeTheStartWithTheFirstChange) {
  // Latch A held 0x80 from before the program ran; bit 0 then changed after the start-up reading.
  ScriptedRun run(0x00, 0x00, {{0x01, 0x00, 0x81, 0x00, 0x01}, {0x01, 0x00, 0x00, 0x00, 0x00}});
  ASSERT_EQ(run.status, 0);
  const auto& trace = run.run.trace();
  // The pass after the one with the stale latch agrees again; only the first one complained.
  EXPECT_EQ(run.screen().trimmed(15), "");
  EXPECT_EQ(run.screen().trimmed(19), "portA:01 COSA:00 portB:00 COSB:00 stat7:00");

  // Start: ports A and B once, no latch touched; then each pass in its fixed order.
  using K = PortAccess::Kind;
  std::vector<std::pair<K, std::uint16_t>> expected{{K::read, 0x301}, {K::read, 0x305}};
  for (int pass = 0; pass < 2; ++pass) {
    // A latch is read before the write that clears it, or its change would be lost. Status follows
    // both clears: on the simulated board its bit stays set until read with the latch empty, so
    // this read sees the change and also resets the bit.
    expected.insert(expected.end(), {{K::read, 0x301},
                                     {K::read, 0x305},
                                     {K::read, 0x303},
                                     {K::write, 0x303},
                                     {K::read, 0x306},
                                     {K::write, 0x306},
                                     {K::read, 0x307}});
  }
  std::vector<std::pair<K, std::uint16_t>> seen;
  for (const auto& access : trace) {
    seen.emplace_back(access.kind, access.port);
    // The pairs hold kind and port but no value, so the written 0 is checked here.
    if (access.kind == K::write) {
      EXPECT_EQ(access.value, 0x00);
    }
  }
  EXPECT_EQ(seen, expected);
}

// Ends on the stale pass, while its message still stands. The calculation gives 0x00 ^ 0x01 = 0x01
// against 0x81 in the latch, and the one message moves the values line from row 19 to 20.
TEST(Cospoll, FirstPassShowsTheStaleLatchAsAMismatch) {
  ScriptedRun run(0x00, 0x00, {{0x01, 0x00, 0x81, 0x00, 0x01}});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.screen().trimmed(15), message_a("01", "81"));
  EXPECT_EQ(run.screen().trimmed(20), "portA:01 COSA:81 portB:00 COSB:00 stat7:01");
}

// The ports are read before the first kbhit(), so the trace holds two reads and no latch is
// cleared. No pass moves the cursor to row 15; it stays below the title.
TEST(Cospoll, KeyTypedAheadEndsTheProgramBeforeAnyPassAndStaysWaiting) {
  ProgramRun run(sim::healthy_quarn16_bench(), station::ScriptKeySource({'k'}));
  ASSERT_EQ(run.run(&cospoll::main), 0);
  using K = PortAccess::Kind;
  std::vector<std::pair<K, std::uint16_t>> seen;
  for (const auto& access : run.trace()) seen.emplace_back(access.kind, access.port);
  EXPECT_EQ(seen, (std::vector<std::pair<K, std::uint16_t>>{{K::read, 0x301}, {K::read, 0x305}}));
  EXPECT_EQ(run.final_screen().trimmed(1), kTitle);
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(run.final_screen().trimmed(row), "") << row;
  EXPECT_EQ(run.final_screen().cursor_row, 2);
  EXPECT_EQ(run.final_screen().cursor_column, 1);
  auto& keyboard = run.station().keyboard();
  // kbhit() reports the key without taking it, so it can still be taken here.
  ASSERT_TRUE(keyboard.key_waiting(run.station().clock().now_ns()));
  EXPECT_EQ(keyboard.take(), 'k');
}

// Counts the passes of a whole run and the messages among them.
class PassCounter final : public station::ConsoleObserver {
 public:
  // Tells lines apart by how they start, which relies on a printf arriving as one piece of text.
  void text_written(std::string_view text) override {
    if (text.starts_with("calculated change") || text.starts_with("base+7 doesn't")) {
      ++messages;
      if (first_message.empty()) first_message = text;
    }
    if (text.starts_with("portA:")) {
      ++passes;
      // COSA's digits begin at offset 14 and COSB's at 31 of the values line. A pass with changes
      // on both ports counts once.
      if (text.substr(14, 2) != "00" || text.substr(31, 2) != "00") ++passes_with_change;
    }
  }
  int passes = 0, passes_with_change = 0, messages = 0;
  std::string first_message;
};

// Runs the program once in the constructor on the given bench, ended by a key at key_at_ns of
// bench time.
struct WholeRun {
  WholeRun(const sim::BenchConfig& bench, std::uint64_t key_at_ns)
      : run(bench, station::ScriptKeySource().press_at(key_at_ns, 'q')) {
    run.stop_trace();  // far too many passes to keep
    run.station().add_observer(&counter);
    status = run.run(&cospoll::main);
    // counter is destroyed before run, so it has to be taken off the station while both exist.
    run.station().remove_observer(&counter);
  }
  ProgramRun run;
  PassCounter counter;
  int status = -1;
};

TEST(Cospoll, HealthyBoardShowsNoMessageOverManyPassesWhileItsInputsChange) {
  constexpr std::uint64_t kKeyAtNs = 2'000'000'000;
  WholeRun whole(sim::healthy_quarn16_bench(), kKeyAtNs);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.counter.messages, 0) << whole.counter.first_message;
  // At seven bus cycles, or 7,000 ns, a pass, two seconds hold about 285,000 passes.
  EXPECT_GT(whole.counter.passes, 100'000);
  const auto changes = whole.run.bench().quarn()->source().changes_made();
  EXPECT_GE(changes, 4u);
  // A change must show in the latches of exactly one pass: a lost one would make the left side
  // smaller, one seen twice would make it larger.
  EXPECT_EQ(static_cast<std::uint64_t>(whole.counter.passes_with_change), changes);

  // The key ends the run at the first test after it is typed, and is left waiting.
  const auto& screen = whole.run.final_screen();
  EXPECT_GE(screen.now_ns, kKeyAtNs);
  EXPECT_LT(screen.now_ns, kKeyAtNs + 7'000);  // one pass: seven bus cycles
  EXPECT_TRUE(whole.run.station().keyboard().key_waiting(screen.now_ns));
  EXPECT_EQ(screen.trimmed(1), kTitle);
  for (int row = 2; row <= 17; ++row) EXPECT_EQ(screen.trimmed(row), "") << row;
  EXPECT_EQ(screen.trimmed(18), kHeader);
  // rows counts from 0 and trimmed() from 1, so rows[18] is screen row 19, just below the header.
  EXPECT_EQ(screen.rows[18].substr(0, 6), "portA:");
  EXPECT_EQ(screen.rows[19].substr(0, 6), "old A:");
  EXPECT_EQ(screen.cursor_row, 21);
}

// Holds the run up once, as a suspended program or a loaded machine does: the bench clock then
// catches up with the wall clock in one step.
class Stall final : public station::ConsoleObserver {
 public:
  explicit Stall(station::Station& pc) : pc_(pc) {}
  void text_written(std::string_view text) override {
    // headers_ rises on header lines alone and equals 1000 once, so there is one stall. The header
    // is printed after a pass has read its registers, which puts the jump between two polls.
    if (text.rfind("base1", 0) == 0 && ++headers_ == 1000)
      station_test::run_clock_for(pc_.clock(), 5'000'000'000);
  }

 private:
  station::Station& pc_;
  int headers_ = 0;
};

// The stall comes early in the run and takes five seconds, so the key at seven leaves nearly two
// seconds of ordinary passes after the jump.
TEST(Cospoll, HealthyBoardShowsNoMessageAfterTheBenchClockJumps) {
  ProgramRun run(sim::healthy_quarn16_bench(),
                 station::ScriptKeySource().press_at(7'000'000'000, 'q'));
  run.stop_trace();
  Stall stall(run.station());
  PassCounter counter;
  run.station().add_observer(&stall);
  run.station().add_observer(&counter);
  ASSERT_EQ(run.run(&cospoll::main), 0);
  run.station().remove_observer(&counter);
  run.station().remove_observer(&stall);
  EXPECT_EQ(counter.messages, 0) << counter.first_message;
  EXPECT_GE(run.bench().quarn()->source().changes_made(), 5u) << "the changes owed still come";
}

// Breaks one thing per case and looks at the first message of the run. Later ones may differ: a
// change that never reaches the latch leaves status clear too, so check 3 or 4 can follow check 1
// or 2.
TEST(Cospoll, EachBoardFaultShowsAsItsCheck) {
  struct Case {
    const char* name;
    void (*fault)(sim::QuarnConfig&);
    // Compared as a prefix, so it stops where the outcome varies: before the digits, or before the
    // port letter when either port may fail first.
    const char* message_start;
  };
  const Case cases[] = {
      {"latch A misses bit 3", [](sim::QuarnConfig& c) { c.faults.ports[0].latch_misses = 0x08; },
       "calculated change doesn't match status register on port a: "},
      {"latch B misses every bit",
       [](sim::QuarnConfig& c) { c.faults.ports[1].latch_misses = 0xFF; },
       "calculated change doesn't match status register on port b: "},
      {"status A never sets",
       [](sim::QuarnConfig& c) { c.faults.ports[0].status_never_sets = true; },
       "base+7 doesn't indicate COS on port A"},
      {"status B never sets",
       [](sim::QuarnConfig& c) { c.faults.ports[1].status_never_sets = true; },
       "base+7 doesn't indicate COS on port B"},
      {"input A6 glitches",
       [](sim::QuarnConfig& c) {
         // 0x40 is bit 6. The pulse sets the latch while the port reads the same before and after
         // it, hence 00 calculated against 40 latched.
         c.faults.ports[0].glitches = 0x40;
         c.faults.glitch_interval_ms = 20;
       },
       "calculated change doesn't match status register on port a: 00!=40"},
      {"changes land inside a poll", [](sim::QuarnConfig& c) { c.activity.between_polls = false; },
       "calculated change doesn't match status register on port "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bench = sim::healthy_quarn16_bench();
    // A mean of 20 ms gives about 15 changes in the 300 ms run. With up to 16 bits in a change,
    // both ports and the faulty bits get their turn.
    bench.quarn().activity.mean_interval_ms = 20;
    bench.quarn().activity.max_bits = 16;
    c.fault(bench.quarn());
    WholeRun whole(bench, 300'000'000);
    ASSERT_EQ(whole.status, 0);
    EXPECT_GT(whole.counter.messages, 0);
    EXPECT_TRUE(whole.counter.first_message.starts_with(c.message_start))
        << whole.counter.first_message;
  }
}

}  // namespace
