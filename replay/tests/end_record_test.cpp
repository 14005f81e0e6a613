// SPDX-License-Identifier: GPL-2.0-or-later
// A replay judges its own end: the status, screen and message the replayed program ends with are
// held against the recording's end record, and a recording cannot tell it how it ended. An end
// from outside (a signal, the board's device) comes at its call and ends the run as it did then.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "relaytest16/relaytest16.h"
#include "station/exit.h"
#include "testing/bench_run.h"
#include "testing/field_runs.h"
#include "testing/scratch_folder.h"
#include "testing/shipped_runs.h"
#include "testing/whole_run_keys.h"

namespace {

using testing_support::FieldRunResult;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The recording's lines, edited by a case; the end record is the last.
using Lines = std::vector<std::string>;

// The recording cut at its first key wait, ended there by `end` ("status 143 signal 15"): the
// run as a signal or the board's device ended it while it waited.
void ended_at_first_key_wait(Lines& lines, const std::string& end,
                             const std::string& message = "") {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = words(lines[i]);
    if (line.size() == 4 && line[1] == "screen") {
      lines.resize(i + 1);
      lines.push_back(line[0] + " end " + line[2] + " " + end + " screen " + line[3] +
                      (message.empty() ? "" : " message " + message));
      return;
    }
  }
  ADD_FAILURE() << "no key wait in the recording";
}

// The end record's words after "T end CALL", changed to `rest`.
void end_record_says(Lines& lines, const std::string& rest) {
  const auto end = words(lines.back());
  ASSERT_EQ(end[1], "end");
  lines.back() = end[0] + " end " + end[2] + " " + rest;
}

std::string end_digest(const Lines& lines) {
  const auto end = words(lines.back());
  return end.size() > 5 ? end[5] : "";
}

struct EndCase {
  const char* name;
  void (*edit)(Lines& lines);
  int status;
  const char* message;  // found in the replay's end message ("" for none at all)
};

const EndCase kEndCases[] = {
    {"AsRecorded", [](Lines&) {}, 0, ""},
    {"StatusEditedToAFailure",
     [](Lines& lines) { end_record_says(lines, "status 1 screen " + end_digest(lines)); },
     station::kExitReplayDiverged, "the program ended with status 0, screen digest "},
    {"StatusEditedToTheKeyboardClosing",
     [](Lines& lines) { end_record_says(lines, "status 3 screen " + end_digest(lines)); },
     station::kExitReplayDiverged, "the program ended with status 0, screen digest "},
    {"StatusNoProcessCanEndWith",
     [](Lines& lines) { end_record_says(lines, "status 256 screen " + end_digest(lines)); },
     station::kExitReplayDiverged, "has a line that is not in its format"},
    {"StatusOfAWordAndMore",
     [](Lines& lines) { end_record_says(lines, "status 4294967296 screen " + end_digest(lines)); },
     station::kExitReplayDiverged, "has a line that is not in its format"},
    {"ASignalStatusWithoutItsSignal",
     [](Lines& lines) { end_record_says(lines, "status 143 screen " + end_digest(lines)); },
     station::kExitReplayDiverged, "has a line that is not in its format"},
    {"ASignalStatusWithAnotherSignal",
     [](Lines& lines) {
       end_record_says(lines, "status 143 signal 9 screen " + end_digest(lines));
     },
     station::kExitReplayDiverged, "has a line that is not in its format"},
    {"ASignalOnANormalEnd",
     [](Lines& lines) { end_record_says(lines, "status 0 signal 15 screen " + end_digest(lines)); },
     station::kExitReplayDiverged, "has a line that is not in its format"},
    {"AMessageTheProgramNeverGave",
     [](Lines& lines) {
       end_record_says(lines, "status 0 screen " + end_digest(lines) + " message relaytest16: no");
     },
     station::kExitReplayDiverged, "and no message, the recording holds "},
    {"AnotherScreen",
     [](Lines& lines) { end_record_says(lines, "status 0 screen 0123456789abcdef"); },
     station::kExitReplayDiverged, "the program ended with status 0, screen digest "},
    {"AnAccessAfterTheEnd", [](Lines& lines) { lines.push_back("1 W 0300 00"); },
     station::kExitReplayDiverged, "holds more after its end record (line "},
    {"ASecondEndAfterTheEnd", [](Lines& lines) { lines.push_back(lines.back()); },
     station::kExitReplayDiverged, "holds more after its end record (line "},
    {"NoEndAtAll", [](Lines& lines) { lines.pop_back(); }, station::kExitReplayDiverged,
     "the program ended (status 0), the recording holds nothing more"},
    // SIGTERM while the program waited for a key: the replay ends by the same signal.
    {"ASignalAtAKeyWait",
     [](Lines& lines) { ended_at_first_key_wait(lines, "status 143 signal 15"); }, 143, ""},
    {"ASignalWithAMessageItNeverHad",
     [](Lines& lines) { ended_at_first_key_wait(lines, "status 130 signal 2", "x"); },
     station::kExitReplayDiverged, "and no message, the recording holds "},
    {"TheBoardsDeviceFailingAtAKeyWait",
     [](Lines& lines) {
       ended_at_first_key_wait(lines, "status 2", "relaytest16: the interrupt device failed");
     },
     station::kExitBoardLost, "relaytest16: the interrupt device failed"},
};

void PrintTo(const EndCase& end_case, std::ostream* out) {
  *out << end_case.name;
}

class EndRecord : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndRecord, IsHeldAgainstTheReplayedProgramsOwnEnd) {
  testing_support::ScratchFolder folder;
  const std::string path = folder.path() / "run.trace";
  const FieldRunResult recorded = testing_support::record_field_run(
      "relaytest16", &relaytest16::main, testing_support::shipped_bench("tervo16-healthy.toml"),
      testing_support::relaytest16_keys(), path);
  ASSERT_EQ(recorded.status, 0) << recorded.message;
  Lines lines;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  GetParam().edit(lines);
  {
    std::ofstream out(path);
    for (const auto& line : lines) out << line << '\n';
  }
  const FieldRunResult replayed =
      testing_support::replay_field_run("relaytest16", &relaytest16::main, path);
  EXPECT_EQ(replayed.status, GetParam().status) << replayed.message;
  if (*GetParam().message == '\0')
    EXPECT_EQ(replayed.message, "");
  else
    EXPECT_NE(replayed.message.find(GetParam().message), std::string::npos) << replayed.message;
  EXPECT_EQ(replayed.message.find('\n'), std::string::npos) << replayed.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndRecord, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first line of the recording whose second word is `what` ("screen", "key", "W").
std::size_t first(const Lines& lines, const std::string& what) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = words(lines[i]);
    if (line.size() > 2 && line[1] == what) return i;
  }
  ADD_FAILURE() << "no " << what << " line";
  return 0;
}

// A record's call moved by `by`.
void moved(Lines& lines, const std::string& what, int by) {
  auto line = words(lines[first(lines, what)]);
  line[2] = std::to_string(std::stoll(line[2]) + by);
  std::string text;
  for (const auto& word : line) text += (text.empty() ? "" : " ") + word;
  lines[first(lines, what)] = text;
}

struct Edit {
  const char* name;
  void (*edit)(Lines& lines);
  const char* said;  // in the divergence's line
};

// Each key wait is held to the recording: at its call, with its screen, and each key comes at
// its call; every write is held to its value.
const Edit kEdits[] = {
    {"AKeyWaitRemoved", [](Lines& lines) { lines.erase(lines.begin() + first(lines, "screen")); },
     "the program waits for a key"},
    {"AKeyRemoved", [](Lines& lines) { lines.erase(lines.begin() + first(lines, "key")); },
     "the program waits for a key"},
    {"AKeyWaitAtALaterCall", [](Lines& lines) { moved(lines, "screen", 1); },
     "the program waits for a key"},
    {"AKeyWaitAtAnEarlierCall", [](Lines& lines) { moved(lines, "screen", -1); },
     "the program waits for a key"},
    {"AKeyAtALaterCall", [](Lines& lines) { moved(lines, "key", 1); },
     "the program waits for a key"},
    {"AKeyWaitsScreenChanged",
     [](Lines& lines) {
       auto& line = lines[first(lines, "screen")];
       line.back() = line.back() == '0' ? '1' : '0';
     },
     "the program waits for a key with screen digest "},
    {"AWrittenValueChanged",
     [](Lines& lines) {
       auto& line = lines[first(lines, "W")];
       const std::size_t value = line.find(" W ") + 8;
       line[value] = line[value] == 'F' ? '0' : 'F';
     },
     "the program wrote "},
};

void PrintTo(const Edit& edit, std::ostream* out) {
  *out << edit.name;
}

class EditedRecording : public ::testing::TestWithParam<Edit> {};

TEST_P(EditedRecording, StopsTheReplayWhereTheProgramLeavesIt) {
  testing_support::ScratchFolder folder;
  const std::string path = folder.path() / "run.trace";
  testing_support::record_field_run("relaytest16", &relaytest16::main,
                                    testing_support::shipped_bench("tervo16-healthy.toml"),
                                    testing_support::relaytest16_keys(), path);
  Lines lines;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  GetParam().edit(lines);
  {
    std::ofstream out(path);
    for (const auto& line : lines) out << line << '\n';
  }
  const FieldRunResult replayed =
      testing_support::replay_field_run("relaytest16", &relaytest16::main, path);
  EXPECT_EQ(replayed.status, station::kExitReplayDiverged) << replayed.message;
  EXPECT_NE(replayed.message.find(GetParam().said), std::string::npos) << replayed.message;
}

INSTANTIATE_TEST_SUITE_P(Edits, EditedRecording, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
