// SPDX-License-Identifier: GPL-2.0-or-later
// Field runs recorded and replayed: every shipped run comes back with the same screens, text and
// status; a recording that differs from what the program does stops the replay where it differs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "relaytest16/relaytest16.h"
#include "replay/recording_reader.h"
#include "replay/replay.h"
#include "testing/bench_run.h"
#include "testing/field_runs.h"
#include "testing/scratch_folder.h"
#include "testing/shipped_runs.h"
#include "testing/whole_run_keys.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FieldRunResult;
using testing_support::record_field_run;
using testing_support::replay_field_run;
using testing_support::ScreenShot;

// Reads in binary, so every byte arrives as stored. A file that does not open gives an empty
// string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// function returns and a replay may open the path at once. Earlier contents are replaced.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `body` with standard output going to a file; returns what was written to it.
template <typename Body>
std::string capture_stdout(Body body) {
  // Text still buffered from before must leave for the real output first, or it would be counted
  // as the body's.
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  // Swapping the descriptor rather than the stream also catches output that bypasses stdio.
  dup2(fileno(file), STDOUT_FILENO);
  body();
  // The body's last buffered text must go out while the descriptor still leads to the file; after
  // the next line it would land on the real output and be missing from the result.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  // The duplicated descriptor shares its file offset with `file`, so after the body the position
  // is at the end of what was written.
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

void expect_same_screen(const ScreenShot& replayed, const ScreenShot& recorded,
                        const std::string& where) {
  EXPECT_EQ(replayed.rows, recorded.rows) << where;
  EXPECT_EQ(replayed.cursor_column, recorded.cursor_column) << where;
  EXPECT_EQ(replayed.cursor_row, recorded.cursor_row) << where;
  // At the same bench time too: what the program timed (an interrupt's latency, a response) and
  // printed after it is the run's.
  EXPECT_EQ(replayed.now_ns, recorded.now_ns) << where << ": bench time";
}

class EveryShippedRun : public ::testing::TestWithParam<testing_support::ShippedRun> {};

// GoogleTest takes only letters, digits and underscores in a parameter's name, and each name once.
// Program relaytest16 on bench tervo16-healthy gives relaytest16_tervo16_healthy; two benches
// differing only in punctuation would clash.
std::string run_name(const ::testing::TestParamInfo<testing_support::ShippedRun>& info) {
  std::string name = std::string(info.param.program->name) + "_" + info.param.bench;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

TEST_P(EveryShippedRun, ReplaysWithTheSameScreensTextAndStatus) {
  const auto& run = GetParam();
  testing_support::ScratchFolder folder;
  const auto bench = testing_support::shipped_bench(run.bench + ".toml");
  const std::string path = folder.path() / "run.trace";

  const FieldRunResult recorded =
      record_field_run(run.program->name, run.program->main, bench, run.program->keys(), path);
  // The replay gets no bench and no keys, just the recording's path, so whatever it reproduces has
  // to come from there.
  const FieldRunResult replayed = replay_field_run(run.program->name, run.program->main, path);
  EXPECT_EQ(replayed.status, recorded.status) << replayed.message;
  EXPECT_EQ(replayed.message, recorded.message);
  // Stops the test here when the counts differ, since the loop below indexes both lists by the
  // recorded one's length.
  ASSERT_EQ(replayed.key_waits.size(), recorded.key_waits.size());
  for (std::size_t i = 0; i < recorded.key_waits.size(); ++i)
    expect_same_screen(replayed.key_waits[i], recorded.key_waits[i],
                       "key wait " + std::to_string(i + 1));
  expect_same_screen(replayed.final_screen, recorded.final_screen, "end");

  // With standard output redirected the printf stream comes back byte for byte too.
  station::StationConfig redirected;
  redirected.text_to_stdout = true;
  const std::string text_path = folder.path() / "text.trace";
  FieldRunResult recorded_text;
  // The capture returns the stream, so the run's own result leaves the lambda through a captured
  // variable.
  const std::string recorded_stream = capture_stdout([&] {
    recorded_text = record_field_run(run.program->name, run.program->main, bench,
                                     run.program->keys(), text_path, redirected);
  });
  FieldRunResult replayed_text;
  const std::string replayed_stream = capture_stdout(
      [&] { replayed_text = replay_field_run(run.program->name, run.program->main, text_path); });
  EXPECT_EQ(replayed_text.status, recorded_text.status) << replayed_text.message;
  EXPECT_EQ(replayed_stream, recorded_stream);
}

INSTANTIATE_TEST_SUITE_P(ShippedBenches, EveryShippedRun,
                         ::testing::ValuesIn(testing_support::every_shipped_run()), run_name);

// The recording of relaytest16's whole run on a shipped bench, and its lines.
struct Recorded {
  // Declared before `path`, which is initialised from it: members are initialised in declaration
  // order.
  testing_support::ScratchFolder folder;
  std::string path;
  std::vector<std::string> lines;

  explicit Recorded(const std::string& bench) : path(folder.path() / "run.trace") {
    record_field_run("relaytest16", &relaytest16::main,
                     testing_support::shipped_bench(bench + ".toml"),
                     testing_support::relaytest16_keys(), path);
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // Changes the file and leaves `lines` as recorded, so a test can go on comparing with the
  // original or build another variant from it.
  void rewrite(const std::vector<std::string>& changed) const {
    std::string text;
    for (const auto& line : changed) text += line + "\n";
    write_text(path, text);
  }
};

// Accesses the recording holds up to its line `line_number` (1-based), as the reader expands them.
std::uint64_t accesses_through(const std::string& path, int line_number) {
  auto opened = replay::RecordingReader::open(path);
  EXPECT_TRUE(opened) << opened.why();
  // A function that returns a value cannot use ASSERT, so the failure is noted above and the count
  // given up as zero.
  if (!opened) return 0;
  auto& reader = *opened;
  std::uint64_t count = 0;
  for (auto entry = reader->next(); !std::holds_alternative<std::monostate>(entry);
       entry = reader->next()) {
    if (std::holds_alternative<station::PortAccess>(entry) && reader->line_number() <= line_number)
      ++count;
  }
  return count;
}

// Runs of blanks count as one separator and an empty line gives no words, so callers check the
// size before they index.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(Replay, AFlippedReadStopsItAtTheAccessThatFollowsWhereTheProgramGoesAnotherWay) {
  Recorded run("tervo16-healthy");
  // A poll that ends when the input changes: a run of reads of one value, then one read of
  // another. Given the run's value again, the program polls once more where it went on.
  std::size_t flipped = 0;
  // Looks for a pair such as "5 R 0301 FF x3" then "9 R 0301 7F": five words ending in a count,
  // then four with the same port and another value. A counted line that also has a `last` time is
  // seven words long and does not match. Starting at 1 keeps 0 free to mean that nothing was
  // found.
  for (std::size_t i = 1; i < run.lines.size() && flipped == 0; ++i) {
    const auto run_words = words(run.lines[i - 1]);
    const auto end_words = words(run.lines[i]);
    if (run_words.size() == 5 && run_words[1] == "R" && run_words[4][0] == 'x' &&
        end_words.size() == 4 && end_words[1] == "R" && end_words[2] == run_words[2] &&
        end_words[3] != run_words[3])
      flipped = i;
  }
  ASSERT_NE(flipped, 0u) << "no poll that ends on a change in the recording";
  // Has to be counted before the rewrite, from the original file. `flipped` is an index from 0 and
  // the reader's lines count from 1, hence the added one.
  const std::uint64_t flipped_number = accesses_through(run.path, static_cast<int>(flipped) + 1);
  auto changed = run.lines;
  const auto poll = words(run.lines[flipped - 1]);
  const auto end = words(run.lines[flipped]);
  // Time and port stay as recorded; the value becomes the poll's, so the pair above would end in
  // "9 R 0301 FF".
  changed[flipped] = end[0] + " R " + end[2] + " " + poll[3];
  run.rewrite(changed);

  const FieldRunResult replayed = replay_field_run("relaytest16", &relaytest16::main, run.path);
  EXPECT_EQ(replayed.status, station::kExitReplayDiverged);
  // The flipped read itself still matches, being the same port at the same place. The program
  // shows the difference one access later: if the flipped read is access 40, the message must name
  // 41.
  EXPECT_NE(replayed.message.find("at access " + std::to_string(flipped_number + 1) + " "),
            std::string::npos)
      << replayed.message;
  EXPECT_NE(replayed.message.find("the program read port " + end[2]), std::string::npos)
      << replayed.message;
  EXPECT_EQ(replayed.message.find('\n'), std::string::npos);
}

TEST(Replay, WithoutItsInterruptRecordsItStopsAtTheHandlersFirstAccess) {
  Recorded run("tervo16-healthy");
  std::vector<std::string> without;
  int first_interrupt = 0;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const auto line_words = words(run.lines[i]);
    if (line_words.size() > 1 && line_words[1] == "interrupt") {
      // Kept as a line number counted from 1, which leaves 0 for a run without interrupts.
      if (first_interrupt == 0) first_interrupt = static_cast<int>(i) + 1;
      continue;
    }
    without.push_back(run.lines[i]);
  }
  ASSERT_NE(first_interrupt, 0) << "the run took no interrupt";
  // The record is not an access itself, so this counts what comes before it; with 120 accesses
  // above it the handler's first is 121. Without the record the program goes on with its own next
  // access there, which the recording does not hold. Counted before the rewrite, because dropping
  // records shifts the lines.
  const std::uint64_t handler_first = accesses_through(run.path, first_interrupt) + 1;
  run.rewrite(without);

  const FieldRunResult replayed = replay_field_run("relaytest16", &relaytest16::main, run.path);
  EXPECT_EQ(replayed.status, station::kExitReplayDiverged);
  EXPECT_NE(replayed.message.find("at access " + std::to_string(handler_first) + " "),
            std::string::npos)
      << replayed.message;
}

TEST(Replay, ARecordingOfAnotherProgramOrFormatIsRefusedInOneLine) {
  Recorded run("tervo16-healthy");
  struct Case {
    std::string first_lines;  // in place of the header
    std::string names;        // what the refusal says
  };
  const Case cases[] = {
      {"format 2\nprogram cospoll test\n", "is a recording of cospoll, not of relaytest16"},
      {"format 3\nprogram relaytest16 test\n",
       "is a recording of format 3; this version reads "
       "format 2"},
      {"program relaytest16 test\n", "is a trace without the records a replay needs"},
  };
  // Every case is built from the same `run.lines`, which writing the file does not alter. The old
  // comment, format and program lines are dropped and the rest, options included, is kept, so the
  // cases differ in their first lines alone.
  for (const auto& c : cases) {
    std::string text = "# bench-time-ns R|W port value\n" + c.first_lines;
    for (const auto& line : run.lines)
      if (!line.starts_with("#") && !line.starts_with("format") && !line.starts_with("program"))
        text += line + "\n";
    write_text(run.path, text);
    auto reader = replay::RecordingReader::open(run.path);
    // The reader must open even the format 3 file and the plain trace; turning them down is left
    // to replayable(), which can then say why.
    ASSERT_TRUE(reader) << reader.why();
    const auto replayable = replay::replayable(**reader, "relaytest16");
    EXPECT_FALSE(replayable);
    const std::string& why = replayable.why();
    EXPECT_NE(why.find(c.names), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
  }
}

}  // namespace
