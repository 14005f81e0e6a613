// SPDX-License-Identifier: GPL-2.0-or-later
// The recording reader line by line: what it expands a line into, and what it refuses in one line
// (a count of zero, a repeat that reaches back past another, a line or an option too long for any
// run to have written); the steps a replay reads say the same. And the end's message, whatever it
// holds, keeps the recording readable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "replay/field_recorder.h"
#include "replay/recording_reader.h"
#include "replay/recording_steps.h"
#include "replay/replay.h"
#include "replay/screen_digest.h"
#include "station/platform.h"
#include "station/station.h"
#include "station/trace_file.h"
#include "testing/scratch_folder.h"

namespace {

const std::string kHeader =
    "# bench-time-ns R|W port value\nformat 2\nprogram relaytest16 test\noption pace fast\n";

struct Read {
  std::vector<std::string> entries;  // "W 0300 00", "key 3 31", ...
  std::string error;                 // the reader's line, when it refused
};

std::string access_text(char kind, std::uint16_t port, std::uint8_t value) {
  char text_of[16];
  std::snprintf(text_of, sizeof text_of, "%c %04X %02X", kind, port, value);
  return text_of;
}

// The reader of `text`, as if it were a recording's file.
auto open_text(const std::string& text) {
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  return replay::RecordingReader::open(file, "test.trace");
}

// Reads `text` whole with the reader.
Read read_all(const std::string& text) {
  Read read;
  auto opened = open_text(text);
  if (!opened) {
    read.error = opened.why();
    return read;
  }
  try {
    for (auto entry = (*opened)->next(); !std::holds_alternative<std::monostate>(entry);
         entry = (*opened)->next()) {
      if (const auto* access = std::get_if<station::PortAccess>(&entry)) {
        read.entries.push_back(
            access_text(static_cast<char>(access->kind), access->port, access->value));
      } else {
        const auto& record = std::get<replay::Record>(entry);
        const std::string text_of = replay::record_text(record);
        read.entries.push_back(text_of.substr(text_of.find(' ') + 1));
      }
    }
  } catch (const std::runtime_error& bad) {
    read.error = bad.what();
  }
  return read;
}

// Reads `text` whole as a replay does, in parts of `at_least` steps, each step played out.
Read read_steps_all(const std::string& text, std::size_t at_least) {
  Read read;
  auto opened = open_text(text);
  if (!opened) {
    read.error = opened.why();
    return read;
  }
  replay::Steps part;
  auto add_access = [&read](const replay::Step& step) {
    for (std::uint64_t i = 0; i < step.count; ++i)
      read.entries.push_back(
          access_text(static_cast<char>(step.kind()), step.port(), step.value()));
  };
  for (;;) {
    (*opened)->read_steps(part, at_least);
    // A part ends at an access, so the records before one come with it.
    if (part.steps.size() > 1 && part.steps.back().kind() == replay::Step::Kind::more) {
      EXPECT_TRUE(part.steps[part.steps.size() - 2].is_access()) << text;
    }
    for (std::size_t i = 0; i < part.steps.size(); ++i) {
      const replay::Step& step = part.steps[i];
      switch (step.kind()) {
        case replay::Step::Kind::read:
        case replay::Step::Kind::write:
          add_access(step);
          break;
        case replay::Step::Kind::repeat:
          for (std::uint64_t round = 0; round < step.count; ++round)
            for (std::uint32_t line = 1; line <= step.index; ++line)
              add_access(part.steps[i + line]);
          i += step.index;
          break;
        case replay::Step::Kind::record: {
          const std::string text_of = replay::record_text(part.records[step.index]);
          read.entries.push_back(text_of.substr(text_of.find(' ') + 1));
          break;
        }
        case replay::Step::Kind::more:
          break;
        case replay::Step::Kind::end:
          return read;
        case replay::Step::Kind::bad:
          read.error = part.bad;
          return read;
      }
    }
  }
}

struct ReaderCase {
  const char* name;
  std::string body;                  // after the header
  std::vector<std::string> entries;  // all of them, when it is read whole
  const char* refused = "";          // else in the line that refuses it
};

// More lines than one read of the file takes (64 KiB), so that lines span the reads; any part of
// one of these lines alone is not in the format.
ReaderCase many_lines() {
  ReaderCase many{"LinesPastTheFirstReadOfTheFile", "", {}};
  for (int i = 0; i < 9000; ++i) {
    const std::string access = access_text('W', 0x300, static_cast<std::uint8_t>(i));
    many.body += "0 " + access + " last " + std::to_string(1'000'000'000'000 + i) + "\n";
    many.entries.push_back(access);
  }
  return many;
}

const ReaderCase kReaderCases[] = {
    {"ACountExpands", "0 R 0301 FF x3 last 20\n", {"R 0301 FF", "R 0301 FF", "R 0301 FF"}},
    {"ACountOfZero", "0 R 0301 FF x0\n", {}, "not in its format (line 5: 0 R 0301 FF x0)"},
    {"ACountOfNothing", "0 W 0300 00 x\n", {}, "not in its format (line 5"},
    {"ARepeatPlaysItsGroupAgain",
     "0 W 0300 01\n1 W 0300 02\n2 repeat 2 x2\n",
     {"W 0300 01", "W 0300 02", "W 0300 01", "W 0300 02", "W 0300 01", "W 0300 02"}},
    {"ARepeatReachingBackPastAnEarlierRepeat",
     "0 W 0300 01\n1 W 0300 02\n2 repeat 2 x1\n3 W 0300 03\n4 repeat 2 x1\n",
     {},
     "not in its format (line 9: 4 repeat 2 x1)"},
    {"ARepeatReachingBackPastARecord",
     "0 W 0300 01\n1 key 3 31\n2 W 0300 02\n3 repeat 2 x1\n",
     {},
     "not in its format (line 8: 3 repeat 2 x1)"},
    {"ARepeatOfNothing", "0 W 0300 01\n1 repeat 0 x2\n", {}, "not in its format (line 6"},
    {"ARepeatOfZeroRounds", "0 W 0300 01\n1 repeat 1 x0\n", {}, "not in its format (line 6"},
    {"TheRecords",
     "0 screen 3 0123456789abcdef\n0 key 3 1B\n0 interrupt 4 0D\n0 bound 5\n0 keys-closed 6\n"
     "0 end 7 status 130 signal 2 screen 0123456789abcdef\n",
     {"screen 3 0123456789abcdef", "key 3 1B", "interrupt 4 0D", "bound 5", "keys-closed 6",
      "end 7 status 130 signal 2 screen 0123456789abcdef"}},
    {"AnEndWithWordsAfterItsScreen",
     "0 end 7 status 0 screen 0123456789abcdef trailing\n",
     {},
     "not in its format (line 5"},
    {"RecordsBetweenAccessesAndRepeats",
     "0 W 0300 01\n1 R 0301 01 x2\n2 repeat 2 x1\n3 key 9 31\n4 W 0300 02\n5 R 0301 02\n"
     "6 screen 10 0123456789abcdef\n7 interrupt 10 0D\n8 W 0300 03\n9 repeat 1 x2\n"
     "10 end 11 status 0 screen 0123456789abcdef\n",
     {"W 0300 01", "R 0301 01", "R 0301 01", "W 0300 01", "R 0301 01", "R 0301 01", "key 9 31",
      "W 0300 02", "R 0301 02", "screen 10 0123456789abcdef", "interrupt 10 0D", "W 0300 03",
      "W 0300 03", "W 0300 03", "end 11 status 0 screen 0123456789abcdef"}},
    {"AnAccessAfterTheEnd",
     "0 W 0300 01\n1 end 2 status 0 screen 0123456789abcdef\n2 W 0300 02\n",
     {},
     "holds more after its end record (line 7: 2 W 0300 02)"},
    many_lines(),
    {"ALineLongerThanAnyRunWrites",
     "0 W 0300 00 last " + std::string(70000, '1') + "\n",
     {},
     "has a line longer than 65536 bytes (line 5)"},
};

void PrintTo(const ReaderCase& reader_case, std::ostream* out) {
  *out << reader_case.name;
}

class RecordingReaderReads : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordingReaderReads, ALineAsTheFormatSaysOrRefusesIt) {
  const Read read = read_all(kHeader + GetParam().body);
  if (*GetParam().refused == '\0') {
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.entries, GetParam().entries);
  } else {
    EXPECT_NE(read.error.find(GetParam().refused), std::string::npos) << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos);
  }
  // A replay reads the same in steps, whatever the size of its parts: the same accesses and
  // records, the same refusal after them.
  for (const std::size_t at_least : {1, 2, 4096}) {
    const Read steps = read_steps_all(kHeader + GetParam().body, at_least);
    EXPECT_EQ(steps.entries, read.entries) << at_least;
    EXPECT_EQ(steps.error, read.error) << at_least;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, RecordingReaderReads, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An option's value too long for any run to have written (a DUT of a hundred megabytes) is
// refused when the header is read, in one line, without the reader holding the whole of it.
// A recording through a pipe is read as it comes: the first access is there before its writer
// has written the rest or closed the pipe (as a FIFO or a process feeding a replay would).
TEST(RecordingReader, ReadsAPipeAsItsWriterWrites) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string first = kHeader + "0 W 0300 01\n1 R 0301 01\n";
  const std::string rest = "2 W 0300 02\n";
  std::promise<void> first_read;
  bool waited_in_vain = false;
  std::thread writer([&] {
    EXPECT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // Only a bound on a reader that waits for more than has come (the test then fails).
    waited_in_vain =
        first_read.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready;
    EXPECT_EQ(write(ends[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(ends[1]);
  });
  auto opened = replay::RecordingReader::open(fdopen(ends[0], "r"), "pipe.trace");
  ASSERT_TRUE(opened) << opened.why();
  std::vector<std::string> steps;
  replay::Steps part;
  for (;;) {
    (*opened)->read_steps(part, 1);
    for (const replay::Step& step : part.steps)
      if (step.is_access())
        steps.push_back(access_text(static_cast<char>(step.kind()), step.port(), step.value()));
    if (steps.size() == 1) first_read.set_value();
    if (part.steps.back().kind() != replay::Step::Kind::more) break;
  }
  EXPECT_EQ(part.steps.back().kind(), replay::Step::Kind::end) << part.bad;
  writer.join();
  EXPECT_FALSE(waited_in_vain);
  EXPECT_EQ(steps, (std::vector<std::string>{"W 0300 01", "R 0301 01", "W 0300 02"}));
}

TEST(RecordingReader, RefusesAnOptionLongerThanAnyRunWrites) {
  const Read fits = read_all(kHeader + "option dut " + std::string(8192, 'D') + "\n");
  EXPECT_EQ(fits.error, "");
  const Read longer = read_all(kHeader + "option dut " + std::string(8193, 'D') + "\n");
  EXPECT_EQ(longer.error,
            "the recording test.trace has an option dut longer than 8192 bytes (line 5), which no "
            "run writes: it is damaged or not a recording");
  const Read huge = read_all(kHeader + "option dut " + std::string(1 << 20, 'D') + "\n");
  EXPECT_NE(huge.error.find("has a line longer than 65536 bytes (line 5)"), std::string::npos)
      << huge.error;
}

// The end's message is one line in the recording however many the program's had, and reads back
// as the replay holds it against the program's (escaped).
TEST(RecordingReader, AnEndMessageWithLineEndsKeepsTheRecordingReadable) {
  testing_support::ScratchFolder folder;
  const std::string path = folder.path() / "run.trace";
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    station::TraceFile trace(file, "test run");
    replay::RecordingHeader header;
    header.program = "relaytest16";
    header.version = "test";
    replay::FieldRecorder recorder(trace, header);
    station::StationConfig config;
    config.pace = station::Pace::fast;
    station::Station station(config, std::make_unique<station::ScriptKeySource>(
                                         station::ScriptKeySource(std::vector<std::uint8_t>{})));
    recorder.attach(station);
    recorder.end({2, "relaytest16: first\nsecond\r\x1b[2J"});
    trace.close();
  }
  std::FILE* file = std::fopen(path.c_str(), "r");
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  const Read read = read_all(text);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), 1u) << text;
  EXPECT_NE(read.entries[0].find(" message relaytest16: first\\x0Asecond\\x0D\\x1B[2J"),
            std::string::npos)
      << read.entries[0];
}

}  // namespace

namespace {

// The digest a key wait is held to sees every cell, the last row's too, where the cursor stands
// and the printf text: screens that differ in any one of them differ in it.
TEST(ScreenDigest, SeesEveryRowTheCursorAndTheText) {
  const auto digest = [](void (*change)(station::Screen&, replay::TextDigest&)) {
    station::Screen screen;
    replay::TextDigest text;
    screen.move_cursor(10, 12);
    change(screen, text);
    return replay::screen_digest(screen, text);
  };
  const std::string plain = digest([](station::Screen&, replay::TextDigest&) {});
  const struct {
    const char* what;
    void (*change)(station::Screen&, replay::TextDigest&);
  } changes[] = {
      {"a character on row 1",
       [](station::Screen& s, replay::TextDigest&) {
         s.move_cursor(1, 1);
         s.put_char('x');
         s.move_cursor(10, 12);
       }},
      {"a character on row 25, last column",
       [](station::Screen& s, replay::TextDigest&) {
         s.move_cursor(80, 25);
         s.put_char('x');
         s.move_cursor(10, 12);
       }},
      {"a character on row 25, first column",
       [](station::Screen& s, replay::TextDigest&) {
         s.move_cursor(1, 25);
         s.put_char('x');
         s.move_cursor(10, 12);
       }},
      {"the cursor's row", [](station::Screen& s, replay::TextDigest&) { s.move_cursor(10, 13); }},
      {"the cursor's column",
       [](station::Screen& s, replay::TextDigest&) { s.move_cursor(11, 12); }},
      {"the printf text", [](station::Screen&, replay::TextDigest& t) { t.add("x"); }},
  };
  for (const auto& change : changes) EXPECT_NE(digest(change.change), plain) << change.what;
  EXPECT_EQ(digest([](station::Screen&, replay::TextDigest&) {}), plain);
}

}  // namespace

namespace {

std::uint64_t taken_at_call = 0;
void note_the_call() {
  taken_at_call = station::current_station().calls();
}
// Call 1 hooks the vector, calls 2-7 poll the keyboard.
void hook_then_poll() {
  station::setvect(0x0D, &note_the_call);
  for (int i = 0; i < 6; ++i) station::kbhit();
}

// An interrupt the recording holds at call 4 is taken there: not at the boundary of call 3 (the
// handler would run before the program's third poll), not at 5.
TEST(Replay, TakesAnInterruptAtItsCallNotACallEarlyOrLate) {
  for (const int call : {3, 4, 5}) {
    SCOPED_TRACE(call);
    testing_support::ScratchFolder folder;
    const std::string path =
        folder.write("probe.trace", kHeader + "0 interrupt " + std::to_string(call) + " 0D\n")
            .string();
    auto opened = replay::RecordingReader::open(path);
    ASSERT_TRUE(opened) << opened.why();
    replay::Replay player(**opened, "relaytest16");
    station::StationConfig config;
    config.pace = station::Pace::fast;
    config.every_port = &player;
    station::Station station(config, player.keys());
    station::StationScope scope(station);
    player.attach(station);
    taken_at_call = 0;
    station.run(&hook_then_poll);
    player.detach();
    EXPECT_EQ(taken_at_call, static_cast<std::uint64_t>(call));
  }
}

}  // namespace
