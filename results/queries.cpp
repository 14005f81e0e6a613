// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/queries.h"

#include <algorithm>
#include <stdexcept>

namespace results {
namespace {

// The filter as a WHERE clause of fixed fragments; only the values are the user's, bound after
// `values`' earlier ones. With `runs_only` a replay of a recorded run is left out: it tested no
// board of its own.
std::string where(const RunFilter& filter, std::vector<Value>& values, const char* table,
                  bool runs_only = false) {
  std::string clause;
  if (runs_only) clause = " WHERE " + std::string(table) + ".replay_of IS NULL";
  const auto add = [&](const std::optional<std::string>& wanted, const char* condition) {
    if (!wanted) return;
    values.push_back(*wanted);
    clause += (clause.empty() ? " WHERE " : " AND ") + std::string(table) + "." + condition + " $" +
              std::to_string(values.size());
  };
  add(filter.dut, "dut =");
  add(filter.program, "program =");
  add(filter.board, "board =");
  add(filter.bench, "bench =");
  add(filter.station, "station =");
  add(filter.outcome, "outcome =");
  add(filter.since, "started >=");
  add(filter.until, "started <");
  return clause;
}

// The start of a UTC day, as parse_time_bound writes a whole day's bound: "YYYY-MM-DD" and this.
bool whole_day(const std::optional<std::string>& bound) {
  static const std::string kMidnight = "T00:00:00.000Z";
  return !bound || (bound->size() == 10 + kMidnight.size() &&
                    bound->compare(10, std::string::npos, kMidnight) == 0);
}

// The tallies hold runs by day, program, board, bench and station, and no outcome or DUT.
bool tallies_answer(const RunFilter& filter, Counting counting) {
  return counting == Counting::tallies_where_they_answer && !filter.dut && !filter.outcome &&
         whole_day(filter.since) && whole_day(filter.until);
}

// A question of no days is read from the totals, whose rows do not grow with the history.
bool all_time(const RunFilter& filter) {
  return !filter.since && !filter.until;
}

// The filter as a WHERE clause over the tallies (the days' or the totals).
std::string tally_where(const RunFilter& filter, std::vector<Value>& values) {
  std::string clause;
  const auto add = [&](const std::optional<std::string>& wanted, const char* condition) {
    if (!wanted) return;
    values.push_back(*wanted);
    clause += (clause.empty() ? " WHERE " : " AND ") + std::string(condition) + " $" +
              std::to_string(values.size());
  };
  add(filter.program, "program =");
  add(filter.board, "board =");
  add(filter.bench, "has_bench = 1 AND bench =");
  add(filter.station, "station =");
  add(filter.since ? std::optional(filter.since->substr(0, 10)) : std::nullopt, "day >=");
  add(filter.until ? std::optional(filter.until->substr(0, 10)) : std::nullopt, "day <");
  return clause;
}

const char* const kSummaryColumns =
    "run_id, program, board, bench, dut, station, operator, started, finished, ended, outcome,"
    " exit_status, replay_of";

RunSummary summary(Row& row) {
  return {std::move(*row[0]), std::move(*row[1]),  std::move(*row[2]),
          std::move(row[3]),  std::move(row[4]),   std::move(*row[5]),
          std::move(*row[6]), std::move(*row[7]),  std::move(*row[8]),
          std::move(*row[9]), std::move(*row[10]), static_cast<int>(as_integer(row[11])),
          std::move(row[12])};
}

// Runs in a filter, oldest first, a page at a time: each page begins after the last run of the
// one before, by start time and then id, as the order is.
void each_page(Database& database, const RunFilter& filter, bool reports,
               const std::function<void(Row&)>& visit) {
  constexpr std::size_t kPage = 500;
  std::vector<Value> values;
  // USING merges the two run_id columns, so the unqualified run_id in kSummaryColumns is not
  // ambiguous. The inner join leaves out runs that have no stored report.
  const std::string from =
      reports ? ", run_reports.report FROM runs JOIN run_reports USING (run_id)" : " FROM runs";
  std::string sql = std::string("SELECT ") + kSummaryColumns + from + where(filter, values, "runs");
  // The page's bounds follow the filter's values: with two filters set, after is 2, the start time
  // is $3 and the id is $4. The statement's text then stays the same for each page, and only those
  // two slots of values change.
  const std::size_t after = values.size();
  const std::string started = "$" + std::to_string(after + 1);
  const std::string run_id = "$" + std::to_string(after + 2);
  // The first condition alone bounds the index's range; the second leaves out the runs of
  // the page before.
  sql += std::string(after ? " AND" : " WHERE") + " runs.started >= " + started +
         " AND (runs.started > " + started + " OR runs.run_id > " + run_id +
         ") ORDER BY runs.started, runs.run_id LIMIT " + std::to_string(kPage);
  // Before the first run: no start time sorts before the empty text.
  values.push_back(std::string());
  values.push_back(std::string());
  for (;;) {
    auto rows = database.query(sql, values);
    // The bounds are copied before the rows are visited, because the visitors move the text out of
    // them. If the last run has start time T and id r5, the next page begins with the runs at T
    // whose id is above r5, so runs that share a start time are neither repeated nor skipped.
    if (rows.size() == kPage) {
      values[after] = rows.back()[7];
      values[after + 1] = rows.back()[0];
    }
    for (auto& row : rows) visit(row);
    // A short page is the last. With exactly 1000 runs, two full pages are followed by a third
    // query that returns nothing and ends the loop.
    if (rows.size() < kPage) return;
  }
}

}  // namespace

void each_report(Database& database, const RunFilter& filter,
                 const std::function<void(const RunSummary&, const std::string&)>& visit) {
  each_page(database, filter, true, [&](Row& row) {
    std::string report = std::move(*row[13]);
    visit(summary(row), report);
  });
}

void each_run(Database& database, const RunFilter& filter,
              const std::function<void(const RunSummary&)>& visit) {
  each_page(database, filter, false, [&](Row& row) { visit(summary(row)); });
}

std::optional<double> YieldRow::first_pass_yield() const {
  // A group can hold runs and yet no first attempt, which would divide by zero. With 9 of 12 DUTs
  // passing, the result is 0.75.
  if (duts == 0) return std::nullopt;
  return static_cast<double>(first_pass_duts) / static_cast<double>(duts);
}

std::optional<double> YieldRow::pass_rate() const {
  if (runs == 0) return std::nullopt;
  return static_cast<double>(passed) / static_cast<double>(runs);
}

std::vector<RunSummary> list_runs(Database& database, const RunFilter& filter, std::size_t limit) {
  std::vector<Value> values;
  std::string sql = std::string("SELECT ") + kSummaryColumns + " FROM runs" +
                    where(filter, values, "runs") + " ORDER BY started DESC, run_id DESC";
  // The limit is bound after the filter's values, so with one filter set it is $2. Zero adds no
  // clause.
  if (limit) {
    values.push_back(value(static_cast<std::uint64_t>(limit)));
    sql += " LIMIT $" + std::to_string(values.size());
  }
  std::vector<RunSummary> runs;
  for (auto& row : database.query(sql, values)) runs.push_back(summary(row));
  return runs;
}

std::vector<YieldRow> yield_rows(Database& database, const RunFilter& filter, YieldGroup group,
                                 Counting counting) {
  std::vector<Value> values;
  std::string sql;
  if (tallies_answer(filter, counting)) {
    const char* key = group == YieldGroup::program ? "program"
                      : group == YieldGroup::bench ? "CASE WHEN has_bench = 1 THEN bench END"
                                                   : "day";
    const char* table =
        group != YieldGroup::day && all_time(filter) ? "yield_totals" : "yield_days";
    sql = std::string("SELECT ") + key +
          ", sum(runs), sum(passed), sum(failed), sum(errors), sum(aborted),"
          " sum(first_runs), sum(first_passes) FROM " +
          table + tally_where(filter, values) + " GROUP BY " + key;
  } else {
    const char* key = group == YieldGroup::program ? "runs.program"
                      : group == YieldGroup::bench ? "runs.bench"
                                                   : "substr(runs.started, 1, 10)";
    // A run marked first_attempt was its DUT's first on that board type; runs that name no DUT
    // count in the tallies only.
    sql = std::string("SELECT ") + key +
          ", count(*),"
          " sum(CASE WHEN outcome = 'PASS' THEN 1 ELSE 0 END),"
          " sum(CASE WHEN outcome = 'FAIL' THEN 1 ELSE 0 END),"
          " sum(CASE WHEN outcome = 'ERROR' THEN 1 ELSE 0 END),"
          " sum(CASE WHEN outcome = 'ABORTED' THEN 1 ELSE 0 END),"
          " sum(first_attempt),"
          " sum(CASE WHEN first_attempt = 1 AND outcome = 'PASS' THEN 1 ELSE 0 END)"
          " FROM runs" +
          where(filter, values, "runs", true) + " GROUP BY " + key;
  }
  std::vector<YieldRow> rows;
  for (auto& row : database.query(sql, values)) {
    rows.push_back({row[0], as_integer(row[1]), as_integer(row[2]), as_integer(row[3]),
                    as_integer(row[4]), as_integer(row[5]), as_integer(row[6]),
                    as_integer(row[7])});
  }
  // Byte order, whatever collation the server was set up with.
  std::sort(rows.begin(), rows.end(),
            [](const YieldRow& a, const YieldRow& b) { return a.group < b.group; });
  return rows;
}

std::vector<ChannelRow> channel_rows(Database& database, const RunFilter& filter,
                                     Counting counting) {
  std::vector<Value> values;
  // The tallies grouped by channel first: grouped by board first, SQLite reads the whole table
  // through its index by board and day, row by row, for the order it gives, which is slower
  // than reading the table; the rows are put in order below either way.
  const std::string sql =
      tallies_answer(filter, counting)
          ? "SELECT board, channel, sum(low_failures), sum(high_failures),"
            " sum(loopback_failures), sum(interrupt_failures), sum(check_failures),"
            " sum(failing_runs) FROM " +
                std::string(all_time(filter) ? "channel_totals" : "channel_days") +
                tally_where(filter, values) + " GROUP BY channel, board"
          : "SELECT f.board, f.channel,"
            " sum(CASE WHEN f.kind = 'low' THEN f.failures ELSE 0 END),"
            " sum(CASE WHEN f.kind = 'high' THEN f.failures ELSE 0 END),"
            " sum(CASE WHEN f.kind = 'loopback' THEN f.failures ELSE 0 END),"
            " sum(CASE WHEN f.kind = 'interrupt' THEN f.failures ELSE 0 END),"
            " sum(CASE WHEN f.kind = 'check' THEN f.failures ELSE 0 END),"
            " count(DISTINCT f.run_id)"
            " FROM channel_failures AS f JOIN runs ON runs.run_id = f.run_id" +
                where(filter, values, "runs", true) + " GROUP BY f.board, f.channel";
  std::vector<ChannelRow> rows;
  for (auto& row : database.query(sql, values)) {
    rows.push_back({*row[0], static_cast<int>(as_integer(row[1])), as_integer(row[2]),
                    as_integer(row[3]), as_integer(row[4]), as_integer(row[5]), as_integer(row[6]),
                    as_integer(row[7])});
  }
  std::sort(rows.begin(), rows.end(), [](const ChannelRow& a, const ChannelRow& b) {
    const auto total = [](const ChannelRow& r) {
      return r.low + r.high + r.loopback + r.interrupt + r.check;
    };
    if (a.failing_runs != b.failing_runs) return a.failing_runs > b.failing_runs;
    if (total(a) != total(b)) return total(a) > total(b);
    if (a.board != b.board) return a.board < b.board;
    return a.channel < b.channel;
  });
  return rows;
}

station::Result<std::optional<StoredReport>> run_report(Database& database,
                                                        const std::string& run_id) {
  auto rows = database.query("SELECT run_id, report FROM run_reports WHERE run_id = $1", {run_id});
  if (rows.empty() && !run_id.empty()) {
    // A prefix is compared as text, never as a pattern.
    rows = database.query(
        "SELECT run_id, report FROM run_reports WHERE substr(run_id, 1, length(CAST($1 AS TEXT)))"
        " ="
        " CAST($1 AS TEXT) ORDER BY run_id LIMIT 2",
        {run_id});
  }
  if (rows.empty()) return std::optional<StoredReport>();
  if (rows.size() > 1)
    return station::Failure{"more than one run has an id beginning '" + run_id +
                            "': give more of it"};
  return std::optional(StoredReport{*rows[0][0], *rows[0][1]});
}

}  // namespace results
