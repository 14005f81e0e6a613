// SPDX-License-Identifier: GPL-2.0-or-later
// The files a run keeps: the waveform's changes and the report's JSON, and the values of the
// options behind them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cospoll/record_profile.h"
#include "record/provenance.h"
#include "record/record_options.h"
#include "record/report_json.h"
#include "record/vcd_writer.h"
#include "record/waveform_recorder.h"
#include "relaytest16/record_profile.h"
#include "relaytest8/record_profile.h"

namespace {

using record::RunRecord;
using record::TestRecord;

// A folder of its own for each test, removed with what is in it.
struct Scratch {
  // mkdtemp overwrites the six X's in the array it is given and returns that same array, so the
  // template has to be a writable local, and path has to copy it before the array goes.
  Scratch() {
    char name[] = "/tmp/record-files-XXXXXX";
    path = mkdtemp(name);
  }
  ~Scratch() {
    // The overload that takes an error_code stores a failed removal there instead of throwing; a
    // throw out of a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines after the header's "$end" of $dumpvars.
std::vector<std::string> body(const std::string& vcd) {
  std::vector<std::string> lines;
  // Cutting at $dumpvars first keeps a "$end" alone on an earlier header line from starting the
  // body. Without a $dumpvars, find gives npos and substr throws, so the test fails at once.
  std::stringstream in(vcd.substr(vcd.find("$dumpvars")));
  std::string line;
  bool started = false;
  while (std::getline(in, line)) {
    // The push comes before the test for "$end", so the line that closes the start values is not
    // itself part of the body.
    if (started) lines.push_back(line);
    if (line == "$end") started = true;
  }
  return lines;
}

// Wire a has no start value and wire b starts at 0. Each set() names a wire by its place in that
// list, then the value and the time in nanoseconds.
TEST(VcdWriter, WritesChangesOnlyAndKeepsAPulseAtOneTimeVisible) {
  Scratch scratch;
  const std::string path = scratch.file("w.vcd");
  record::VcdWriter vcd(std::fopen(path.c_str(), "w"),
                        {"2026-01-01T00:00:00.000Z", "prog 1", "bench b", "board"},
                        {{"a"}, {"b", 0}});
  vcd.set(0, true, 100);
  vcd.set(0, true, 200);  // no change: nothing written
  vcd.set(1, false, 300);
  vcd.set(1, true, 400);
  // b rises and falls at 400. Written at one time, the fall would hide the rise, so the fall goes
  // to #401.
  vcd.set(1, false, 400);  // a pulse within one nanosecond
  // Also asked for at 400, but the trace has already moved on to #401 and times in a VCD file must
  // not go back, so a's fall joins b's there.
  vcd.set(0, false, 400);
  // close() takes the time of the run's end and writes it as the last line, "#1000", though no
  // wire changes then.
  ASSERT_EQ(vcd.close(1000).why(), "");
  const std::string text = read_all(path);
  EXPECT_NE(text.find("$timescale 1 ns $end"), std::string::npos);
  EXPECT_NE(text.find("$var wire 1 ! a $end"), std::string::npos);
  EXPECT_NE(text.find("x!\n0\"\n$end"), std::string::npos) << "start values: unknown, then 0";
  EXPECT_EQ(body(text),
            (std::vector<std::string>{"#100", "1!", "#400", "1\"", "#401", "0\"", "0!", "#1000"}));
}

TEST(VcdWriter, CodesAreUniqueAndNeverLookLikeAKeywordOrATime) {
  Scratch scratch;
  const std::string path = scratch.file("many.vcd");
  std::vector<record::VcdWriter::Wire> wires;
  // Printable ASCII without the space has 94 characters, so 300 wires cannot all have a code of
  // one character: longer codes are tested too.
  for (int i = 0; i < 300; ++i) wires.push_back({"w" + std::to_string(i)});
  ASSERT_TRUE(
      record::VcdWriter(std::fopen(path.c_str(), "w"), {"d", "v", "c", "s"}, wires).close(0));
  std::stringstream in(read_all(path));
  std::set<std::string> codes;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$var wire 1 ", 0) != 0) continue;
    // "$var wire 1 " is 12 characters long, so the code starts at index 12 and runs to the next
    // space.
    const std::string code = line.substr(12, line.find(' ', 12) - 12);
    // In a VCD file "#" opens a time and "$" a keyword. Neither is accepted at any place in a
    // code, not just at its start.
    EXPECT_EQ(code.find_first_of("$#"), std::string::npos) << code;
    codes.insert(code);
  }
  // The set drops repeats, so a size of 300 shows both that every wire was declared and that no
  // two share a code.
  EXPECT_EQ(codes.size(), 300u);
}

TEST(VcdWriter, AFailedWriteIsNamedWithItsReason) {
  // On Linux, /dev/full opens like any file, but each write to it fails with ENOSPC.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  record::VcdWriter vcd(full, {"d", "v", "c", "s"}, {{"a"}});
  // t & 1 turns the value over at each step, so every call is a change, and the text grows far
  // past a usual stdio buffer. The failure can then come long before close(), which still has to
  // report its reason.
  for (std::uint64_t t = 1; t < 10'000; ++t) vcd.set(0, t & 1, t);
  EXPECT_EQ(vcd.close(10'000).why(), "No space left on device");
}

TEST(WaveformRecorder, TervoWiresFollowTheAccessesAndGrowOnlyWithChanges) {
  Scratch scratch;
  const std::string path = scratch.file("t.vcd");
  using Access = station::PortAccess;
  {
    // The recorder is closed and gone at the end of this block, before the file is read: text
    // still in a buffer would be absent from it.
    record::WaveformRecorder waveform(relaytest16::record_profile, std::fopen(path.c_str(), "w"),
                                      {"d", "relaytest16 1", "c", ""});
    // The relays start unknown, so even a write of 0 to the low relay byte changes eight wires.
    // Relays 8 to 15 stay unknown until the next write.
    waveform.record({10, Access::Kind::write, 0x300, 0x00});
    waveform.record({20, Access::Kind::write, 0x304, 0x80});  // relay 15
    // A thousand polls of an input that reads the same: one change.
    for (std::uint64_t t = 30; t < 1030; ++t) waveform.record({t, Access::Kind::read, 0x301, 0x08});
    waveform.record({2000, Access::Kind::read, 0x301, 0x08});
    // Taken for an input, this 0x00 would drop input3 and add a "#2001" to the body.
    waveform.record({2001, Access::Kind::write, 0x301, 0x00});  // the acknowledge: no input
    waveform.irq_line(5, true, 3000);
    waveform.irq_line(7, true, 3001);  // not the board's line
    ASSERT_EQ(waveform.close(5000).why(), "");
  }
  const std::string text = read_all(path);
  EXPECT_NE(text.find("$scope module tervo16 $end"), std::string::npos);
  // Finds a wire's code from its declaration. In a line such as "$var wire 1 ! relay0 $end", at is
  // the space before the name and start is just past the space before the code, which leaves "!".
  // The " $end" after the name keeps relay1 from matching relay15.
  auto code = [&](const std::string& name) {
    const auto at = text.find(" " + name + " $end");
    const auto start = text.rfind(' ', at - 1) + 1;
    return text.substr(start, at - start);
  };
  std::vector<std::string> expected{"#10"};
  for (int bit = 0; bit < 8; ++bit) expected.push_back("0" + code("relay" + std::to_string(bit)));
  expected.push_back("#20");
  for (int bit = 8; bit < 15; ++bit) expected.push_back("0" + code("relay" + std::to_string(bit)));
  expected.push_back("1" + code("relay15"));
  expected.push_back("#30");
  for (int bit = 0; bit < 8; ++bit)
    expected.push_back((bit == 3 ? "1" : "0") + code("input" + std::to_string(bit)));
  expected.push_back("#3000");
  expected.push_back("1" + code("irq"));
  expected.push_back("#5000");
  EXPECT_EQ(body(text), expected);
}

// The high input byte (base+5) drives input8..input15, each wire its own bit; a write there, the
// low byte's reads and the Tervo-8's profile (no such wires) leave them alone.
TEST(WaveformRecorder, TervoHighInputsAreInput8To15FromTheReadsOfBase5) {
  Scratch scratch;
  using Access = station::PortAccess;
  const std::string path = scratch.file("high.vcd");
  {
    record::WaveformRecorder waveform(relaytest16::record_profile, std::fopen(path.c_str(), "w"),
                                      {"d", "relaytest16 1", "c", ""});
    waveform.record({10, Access::Kind::read, 0x301, 0x00});
    // 0x81 has bits 0 and 7, which are inputs 8 + 0 and 8 + 7. All eight high wires are written,
    // since none had a known value before.
    waveform.record({20, Access::Kind::read, 0x305, 0x81});  // inputs 8 and 15
    // Were this write taken for input, a "#30" would raise the six inputs that are 0.
    waveform.record({30, Access::Kind::write, 0x305, 0xFF});
    // From 0x81 to 0x02, inputs 8 and 15 fall and 9 rises; the other five keep their 0 and are not
    // written.
    waveform.record({40, Access::Kind::read, 0x305, 0x02});  // input 9 alone
    ASSERT_EQ(waveform.close(50).why(), "");
  }
  const std::string text = read_all(path);
  auto code = [&](const std::string& name) {
    const auto at = text.find(" " + name + " $end");
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_EQ(text.find(" " + name + " $end", at + 1), std::string::npos) << name << " twice";
    const auto start = text.rfind(' ', at - 1) + 1;
    return text.substr(start, at - start);
  };
  std::vector<std::string> expected{"#10"};
  for (int bit = 0; bit < 8; ++bit) expected.push_back("0" + code("input" + std::to_string(bit)));
  expected.push_back("#20");
  for (int bit = 8; bit < 16; ++bit)
    expected.push_back((bit == 8 || bit == 15 ? "1" : "0") + code("input" + std::to_string(bit)));
  expected.push_back("#40");
  expected.push_back("0" + code("input8"));
  expected.push_back("1" + code("input9"));
  expected.push_back("0" + code("input15"));
  expected.push_back("#50");
  EXPECT_EQ(body(text), expected);

  const std::string eight = scratch.file("eight.vcd");
  // No access is recorded: the wires are declared from the profile alone, so closing at once is
  // enough to see their names.
  ASSERT_TRUE(record::WaveformRecorder(relaytest8::record_profile, std::fopen(eight.c_str(), "w"),
                                       {"d", "relaytest8 1", "c", ""})
                  .close(0));
  const std::string eight_text = read_all(eight);
  // input7 is looked for first so that the two absences below mean something: an empty file would
  // pass them as well.
  EXPECT_NE(eight_text.find(" input7 $end"), std::string::npos);
  EXPECT_EQ(eight_text.find(" input8 $end"), std::string::npos);
  EXPECT_EQ(eight_text.find(" relay8 $end"), std::string::npos);
}

TEST(WaveformRecorder, QuarnWiresNameItsPortsAndRegisters) {
  Scratch scratch;
  const std::string path = scratch.file("q.vcd");
  ASSERT_TRUE(record::WaveformRecorder(cospoll::record_profile, std::fopen(path.c_str(), "w"),
                                       {"d", "cospoll 1", "c", ""})
                  .close(0));
  const std::string text = read_all(path);
  for (const char* name : {"portA0", "portA7", "portB7", "cosA0", "cosB7", "stat0", "stat1"})
    EXPECT_NE(text.find(std::string(" ") + name + " $end"), std::string::npos) << name;
  EXPECT_EQ(text.find(" irq $end"), std::string::npos) << "cospoll takes no interrupt";
  EXPECT_EQ(text.find(" relay0 $end"), std::string::npos);
}

TEST(RecordOptions, ValuesAreCheckedWithOneLineEach) {
  EXPECT_TRUE(record::check_dut("SN-0042"));
  EXPECT_TRUE(record::check_dut("Prüfling 7 (Ø 12 mm)"));
  // After the empty name come a line feed, a tab, the escape character, DEL and U+0085 as UTF-8,
  // then bytes that are not valid UTF-8: a lone 0xFF, an overlong form and a surrogate.
  for (const char* bad : {"", "SN\n42", "SN\t42", "SN\x1b[2J", "SN\x7f", "SN\xc2\x85", "SN\xff",
                          "\xc0\xaf", "\xed\xa0\x80"}) {
    const auto good = record::check_dut(bad);
    EXPECT_FALSE(good) << bad;
    const std::string& error = good.why();
    EXPECT_NE(error, "") << bad;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  EXPECT_EQ(record::parse_passes("100000").why(), "");
  EXPECT_EQ(*record::parse_passes("100000"), 100000u);
  // "1e5" and "12x" begin with valid digits, so the whole text must count, not just its front. The
  // last value is about 1e20, more than 64 bits hold (about 1.8e19).
  for (const char* bad : {"", "0", "-1", "1e5", "12x", "99999999999999999999"})
    EXPECT_NE(record::parse_passes(bad).why(), "") << bad;
  EXPECT_EQ(record::parse_seconds("60").why(), "");
  EXPECT_EQ(*record::parse_seconds("60"), 60'000'000'000u);
  EXPECT_EQ(record::parse_seconds("0.25").why(), "");
  EXPECT_EQ(*record::parse_seconds("0.25"), 250'000'000u);
  // 0.0000000001 s is a tenth of a nanosecond, less than the unit of the result. 40000000 s is
  // 4e16 ns and would fit in 64 bits, so it is refused by a limit on the range, not by overflow.
  for (const char* bad : {"", "0", "0.0000000001", "-3", "nan", "inf", "1e3", "40000000"})
    EXPECT_NE(record::parse_seconds(bad).why(), "") << bad;
}

// The line heads the trace and the waveform's comment: a name from outside shows its controls
// as escapes there, as in every message, and the line stays one line.
TEST(Provenance, NamesFromOutsideShowTheirControlsAsEscapes) {
  record::Provenance provenance{"relaytest16",
                                "1.0",
                                "/lab/bench\n\x1b[2J.toml",
                                "SN-\u202e2400\u2066",
                                "2026-01-01T00:00:00.000Z",
                                std::nullopt,
                                "",
                                std::nullopt};
  EXPECT_EQ(provenance.line(),
            "relaytest16 1.0, bench /lab/bench\\x0A\\x1B[2J.toml, dut SN-\\u202E2400\\u2066, "
            "started 2026-01-01T00:00:00.000Z");
  provenance.dut = "Pr\u00fcfling 7";
  provenance.bench.reset();
  EXPECT_EQ(provenance.line(),
            "relaytest16 1.0, bench none (real board), dut Pr\u00fcfling 7, started "
            "2026-01-01T00:00:00.000Z");
  // The real board's line says how its ports were reached.
  provenance.ports = "/dev/tervo-ports";
  EXPECT_EQ(provenance.line(),
            "relaytest16 1.0, bench none (real board, ports through /dev/tervo-ports), dut "
            "Pr\u00fcfling 7, started 2026-01-01T00:00:00.000Z");
}

TEST(RunRecord, OutcomeFollowsHowTheRunEndedAndItsTests) {
  kinds::Loopback failed_rows;
  failed_rows.rows.push_back({"01", "11", {1}, 5});
  const TestRecord failing(failed_rows);
  TestRecord ttl(TestRecord::Kind::ttl_display);
  // The cases fix the precedence: an error comes before everything, a run cut short before a
  // failed test, and a failed test before a pass. So "keyboard-closed" with a failure is aborted,
  // and "completed" with an error line is an error.
  const struct {
    std::string ended;
    bool error_line;
    bool failed_test;
    RunRecord::Outcome outcome;
  } cases[] = {
      {"completed", false, false, RunRecord::Outcome::pass},
      {"passes-reached", false, false, RunRecord::Outcome::pass},
      {"completed", false, true, RunRecord::Outcome::fail},
      {"keyboard-closed", false, true, RunRecord::Outcome::aborted},
      {"signal SIGINT", false, false, RunRecord::Outcome::aborted},
      {"error", false, false, RunRecord::Outcome::error},
      {"completed", true, true, RunRecord::Outcome::error},
  };
  for (const auto& c : cases) {
    RunRecord record;
    record.ended = c.ended;
    record.tests.push_back(ttl);  // no verdict of its own: never fails a run
    if (c.failed_test) record.tests.push_back(failing);
    if (c.error_line) record.errors.push_back("the trace file could not be written");
    EXPECT_EQ(record.outcome(), c.outcome) << c.ended;
    EXPECT_EQ(record.passed(), c.outcome == RunRecord::Outcome::pass) << c.ended;
  }
}

// A name from outside keeps its value for a JSON reader, but the file shows no C1 control, line
// separator or bidirectional override raw: each is a \u escape, as a control character is.
TEST(ReportJson, ControlsAndBidirectionalOverridesAreEscapes) {
  RunRecord record;
  record.dut = "SN-\u202e24\u2066";
  record.bench = "/benches/\u0085\u2028\u00e9.toml";
  const std::string text = record::report_json(record);
  // These are the characters' own UTF-8 bytes, searched for in the raw text before a parser turns
  // the escapes back.
  for (const char* raw : {"\u202e", "\u2066", "\u0085", "\u2028"})
    EXPECT_EQ(text.find(raw), std::string::npos) << text;
  EXPECT_NE(text.find("\"SN-\\u202e24\\u2066\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"/benches/\\u0085\\u2028\u00e9.toml\""), std::string::npos) << text;
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["dut"], *record.dut);
  EXPECT_EQ(json["bench"], *record.bench);
}

// Each end of each range: the C1 controls U+0080..U+009F, the separators and embedding controls
// U+2028..U+202E, the isolates U+2066..U+2069; the characters either side of them are text.
TEST(ReportJson, EachEndOfTheEscapedRangesIsAnEscapeAndItsNeighboursAreText) {
  const struct {
    const char* utf8;
    const char* written;  // nullptr: as it stands
  } cases[] = {
      {"\u0080", "\\u0080"}, {"\u009f", "\\u009f"}, {"\u00a0", nullptr}, {"\u2027", nullptr},
      {"\u2028", "\\u2028"}, {"\u202e", "\\u202e"}, {"\u202f", nullptr}, {"\u2065", nullptr},
      {"\u2066", "\\u2066"}, {"\u2069", "\\u2069"}, {"\u206a", nullptr},
  };
  for (const auto& c : cases) {
    RunRecord record;
    record.dut = std::string("SN-") + c.utf8 + "-1";
    const std::string text = record::report_json(record);
    const std::string expected =
        std::string("\"dut\": \"SN-") + (c.written ? c.written : c.utf8) + "-1\"";
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_EQ(nlohmann::json::parse(text)["dut"], *record.dut) << expected;
  }
}

TEST(ReportJson, HoldsTheRunsCoreAndEachTestsResults) {
  RunRecord record;
  record.program = "relaytest16";
  record.version = "1.2";
  record.dut = "SN-0042";
  record.station = "bench-7";
  record.started = "2026-01-01T00:00:00.000Z";
  record.bench = "/benches/\xff.toml";  // not UTF-8: still valid JSON
  kinds::ResponseTime response;
  response.verdict = false;
  response.low_factor = 4;
  response.high_factor = 8;
  // With the factors 4 and 8, a count of 300 gives the limits 1200 and 2400; 1000 lies below them,
  // hence LOW.
  response.channels.push_back({0, 300, 1000, "LOW", 1200, 2400, 77});
  record.tests.push_back(TestRecord(response));
  kinds::Interrupt irq;
  irq.steps.push_back({0, 3, 0, {}});
  record.tests.push_back(TestRecord(irq));

  const auto json = nlohmann::json::parse(record::report_json(record));
  EXPECT_EQ(json["program"], "relaytest16");
  EXPECT_EQ(json["dut"], "SN-0042");
  EXPECT_EQ(json["station"], "bench-7");
  EXPECT_EQ(json["outcome"], "FAIL");
  EXPECT_EQ(json["passed"], false);
  EXPECT_EQ(json["ended"], "completed");
  ASSERT_EQ(json["tests"].size(), 2u);
  const auto& channel = json["tests"][0]["channels"][0];
  EXPECT_EQ(channel["mark"], "LOW");
  EXPECT_EQ(channel["low_limit"], 1200);
  // nlohmann's == takes 1200 and 1200.0 as equal, so the type is checked apart: a whole limit is
  // written without a fraction.
  EXPECT_TRUE(channel["low_limit"].is_number_integer());
  EXPECT_EQ(channel["high_limit"], 2400);
  EXPECT_EQ(json["tests"][0]["passed"], false);
  EXPECT_EQ(json["tests"][1]["passed"], true);
  // Inside a step "passed" is a count, while on the test it is true or false.
  EXPECT_EQ(json["tests"][1]["steps"][0]["passed"], 3);

  RunRecord real_board;
  const auto real = nlohmann::json::parse(record::report_json(real_board));
  EXPECT_TRUE(real["bench"].is_null());
  EXPECT_TRUE(real["dut"].is_null());
}

}  // namespace

// A simulated bench's report has no ports; the real board's says how its ports were reached.
TEST(ReportJson, NamesHowTheRealBoardsPortsWereReached) {
  RunRecord record;
  record.bench = "/benches/tervo16-healthy.toml";
  // Here the key is absent altogether, unlike dut and bench, which are null when they have no
  // value.
  EXPECT_FALSE(nlohmann::json::parse(record::report_json(record)).contains("ports"));
  record.bench.reset();
  for (const char* ports : {"/dev/tervo-ports", "ioperm", "/dev/port"}) {
    record.ports = ports;
    const auto json = nlohmann::json::parse(record::report_json(record));
    EXPECT_EQ(json["ports"], ports);
    EXPECT_TRUE(json["bench"].is_null());
  }
}
