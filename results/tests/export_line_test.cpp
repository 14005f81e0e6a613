// SPDX-License-Identifier: GPL-2.0-or-later
// export's JSON lines: a report that can be written as stored is, on one line, and says what the
// report read and written again says; any other is read and written again, or named.
#include "results/command/export_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "results/tests/sample_runs.h"

namespace {

using Json = nlohmann::ordered_json;
using results_command::export_line;

// The line as export wrote every one before: the report read, the id put first.
std::optional<std::string> read_and_written_again(const std::string& run_id,
                                                  const std::string& report) {
  const Json parsed = Json::parse(report, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  Json line = {{"run_id", run_id}};
  for (const auto& [key, item] : parsed.items()) line[key] = item;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(ExportLine, ARecordedReportIsWrittenAsStoredAndSaysWhatReadingItSays) {
  std::vector<results_testing::SampleRun> runs(6);
  runs[1].program = "relaytest8";
  runs[1].loopback_bits = {3};
  runs[2].program = "cospoll";
  runs[2].check_failures = {0, 4, 0, 1};
  runs[3].high_channels = {2};
  runs[3].low_channels = {7};
  runs[3].missed_interrupts = {5};
  runs[4].ended = "signal SIGINT";
  runs[4].errors = {"relaytest16: \"quoted\" \\ and \xc3\xa9"};
  runs[5].dut = "SN-\xe2\x80\xae-1";
  for (const auto& run : runs) {
    const std::string report = results_testing::report_of(run);
    const auto line = export_line("id-1", report);
    ASSERT_TRUE(line);
    const std::string again = *read_and_written_again("id-1", report);
    // The same fields; byte for byte the same where the report escapes no character (an escape
    // the recording wrote, a control character in a name, stays as stored).
    EXPECT_TRUE(Json::parse(*line) == Json::parse(again)) << report;
    if (report.find("\\u") == std::string::npos) {
      EXPECT_TRUE(*line == again) << report;
    }
    EXPECT_EQ(std::count(line->begin(), line->end(), '\n'), 1);
  }
}

TEST(ExportLine, AnyOtherReportIsReadAndWrittenAgainOrNamed) {
  const struct {
    const char* name;
    std::string report;
    std::optional<std::string> line;  // none: as read_and_written_again gives it
  } cases[] = {
      {"blanks between the tokens, in the strings kept",
       "{ \"a b\" :\t1 ,\r\n \"c\":[1, \" 2 \"] }", std::nullopt},
      {"escapes kept as stored", "{\"a\":\"\\\"x\\\\ \\u0085\"}",
       "{\"run_id\":\"r\",\"a\":\"\\\"x\\\\ \\u0085\"}\n"},
      {"an empty object", "{ }", "{\"run_id\":\"r\"}\n"},
      {"a run_id of its own, which wins as before", "{\"a\":1,\"run_id\":\"other\"}", std::nullopt},
      {"a surrogate pair, numbers of every form",
       "{\"a\":\"\\ud83d\\ude00\",\"b\":[-0,1.5e+3,2E-2,10]}", std::nullopt},
      {"a run_id deeper down stays", "{\"a\":{\"run_id\":\"x\"}}",
       "{\"run_id\":\"r\",\"a\":{\"run_id\":\"x\"}}\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const auto line = export_line("r", each.report);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, each.line ? *each.line : *read_and_written_again("r", each.report));
    EXPECT_EQ(Json::parse(*line), Json::parse(*read_and_written_again("r", each.report)));
    EXPECT_EQ(std::count(line->begin(), line->end(), '\n'), 1);
  }
  for (const std::string unreadable :
       {"", "[1,2]", "3", "\"text\"", "{\"a\":", "{\"a\":1} trailing", "{\"a\":\"\xff\"}",
        "this is no report", "{\"a\":01}", "{\"a\":1.}", "{\"a\":tru}", "{\"a\":\"\x01\"}",
        "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\\x\"}", "{\"a\" 1}", "{\"a\":1,}", "{\"a\":[1 2]}"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_FALSE(export_line("r", unreadable));
  }
}

}  // namespace
