// SPDX-License-Identifier: GPL-2.0-or-later
// What a recording's header says shaped the run: its bench, or on the real board the board's
// first port as docs/replay.md writes it ("board 0x300"), and the pace.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runner/replay_run.h"

namespace {

TEST(RecordingHeader, NamesTheBenchOrTheBoardsFirstPortAndThePace) {
  const struct {
    runner::BenchSource source;
    std::optional<std::string> bench;
    station::Pace pace;
    const char* option;
    const char* value;
    const char* pace_name;
  } cases[] = {
      {runner::BenchSource::board, std::nullopt, station::Pace::wall, "board", "0x300", "wall"},
      {runner::BenchSource::simulated, "built-in healthy bench", station::Pace::fast, "sim",
       "built-in healthy bench", "fast"},
      {runner::BenchSource::simulated, "/benches/tervo16-relay3-stuck-on.toml", station::Pace::live,
       "sim", "/benches/tervo16-relay3-stuck-on.toml", "live"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    record::Provenance provenance;
    provenance.program = "relaytest16";
    provenance.bench = c.bench;
    provenance.run_id = "run-1";
    const station::StationConfig config{.program = "relaytest16", .pace = c.pace};
    const replay::RecordingHeader header =
        runner::recording_header(provenance, runner::Options{}, c.source, config);
    ASSERT_GE(header.options.size(), 2u);
    EXPECT_EQ(header.options[0].first, c.option);
    EXPECT_EQ(header.options[0].second, c.value);
    EXPECT_EQ(header.option("pace"), std::optional<std::string>(c.pace_name));
    EXPECT_EQ(header.option("run-id"), std::optional<std::string>("run-1"));
  }
}

}  // namespace
