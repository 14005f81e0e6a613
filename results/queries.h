// SPDX-License-Identifier: GPL-2.0-or-later
// What a test line asks of its results: the runs in a filter, the yield, the channels that fail
// most, one run's report. The same answers from SQLite and PostgreSQL; the report page and the
// command both read through here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results/database.h"
#include "station/result.h"

namespace results {

// Runs whose fields are all as given; `since` and `until` are bounds of the start time as
// parse_time_bound makes them (since <= started < until).
struct RunFilter {
  std::optional<std::string> dut;
  std::optional<std::string> program;
  std::optional<std::string> board;
  std::optional<std::string> bench;
  std::optional<std::string> station;
  std::optional<std::string> outcome;  // PASS, FAIL, ERROR or ABORTED
  std::optional<std::string> since;
  std::optional<std::string> until;
};

struct RunSummary {
  std::string run_id;
  std::string program;
  std::string board;
  std::optional<std::string> bench;
  std::optional<std::string> dut;
  std::string station;
  std::string operator_name;
  std::string started;
  std::string finished;
  std::string ended;
  std::string outcome;
  int exit_status = 0;
  // A replay of a recorded run: that run's id (empty when its recording names none).
  std::optional<std::string> replay_of;
};

// Newest first; `limit` 0 for all of them.
std::vector<RunSummary> list_runs(Database& database, const RunFilter& filter,
                                  std::size_t limit = 0);

// Oldest first, with each run's report as written: for export. The runs are read a page at a
// time, so a line's years of runs need no more memory than one page of them.
void each_report(Database& database, const RunFilter& filter,
                 const std::function<void(const RunSummary&, const std::string&)>& visit);

// The same without the reports.
void each_run(Database& database, const RunFilter& filter,
              const std::function<void(const RunSummary&)>& visit);

enum class YieldGroup { program, bench, day };

struct YieldRow {
  std::optional<std::string> group;  // the program, bench (none: the real board) or UTC day
  std::int64_t runs = 0;
  std::int64_t passed = 0;
  std::int64_t failed = 0;
  std::int64_t errors = 0;
  std::int64_t aborted = 0;
  // DUTs whose first run on their board type is in the group, and those of them that passed it.
  std::int64_t duts = 0;
  std::int64_t first_pass_duts = 0;
  // first_pass_duts / duts; nullopt when no run named its DUT.
  std::optional<double> first_pass_yield() const;
  // passed / runs, every run counted (retests too); nullopt for a group of no runs.
  std::optional<double> pass_rate() const;
};

// Whether the answer may come from the day's tallies, or must be counted from the runs.
enum class Counting { tallies_where_they_answer, every_run };

// One row per group, in byte order of the group. Unless told to count every run, a filter of
// program, board, bench, station and whole days is answered from the day's tallies.
std::vector<YieldRow> yield_rows(Database& database, const RunFilter& filter, YieldGroup group,
                                 Counting counting = Counting::tallies_where_they_answer);

// One channel of a board type (for cospoll's board, one of its checks), with its failures.
struct ChannelRow {
  std::string board;
  int channel = 0;
  std::int64_t low = 0;        // response time below the band (LOW mark)
  std::int64_t high = 0;       // above it (HIGH)
  std::int64_t loopback = 0;   // loopback rows in which its bit read back wrong
  std::int64_t interrupt = 0;  // interrupt-test passes in which its step saw no interrupt
  std::int64_t check = 0;      // cospoll: passes on which the check's message showed
  std::int64_t failing_runs = 0;

  // The row is one of a poll loop's checks (cospoll's), not a channel: no other test counts
  // checks, and a row is there only with a failure.
  bool is_check() const { return check > 0; }
};

// Channels with a failure in a run of the filter, most failing runs first.
std::vector<ChannelRow> channel_rows(Database& database, const RunFilter& filter,
                                     Counting counting = Counting::tallies_where_they_answer);

// A run's report as stored, under its whole id.
struct StoredReport {
  std::string run_id;
  std::string report;
};

// The run whose id is `run_id`, or begins with it when only one does; nothing when no run has
// it; the line that says so when the prefix names more than one.
station::Result<std::optional<StoredReport>> run_report(Database& database,
                                                        const std::string& run_id);

}  // namespace results
