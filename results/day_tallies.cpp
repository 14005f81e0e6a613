// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/day_tallies.h"

#include <string>

namespace results {
namespace {

// The bench is part of the key, where a key column cannot be null on both backends: a run on the
// real board has the empty text and has_bench 0. The totals' key is the same without the day.
std::vector<Value> key_values(const DayKey& key, Tallies tallies) {
  // These values bind by position, so their order must stay that of the key columns in upsert: the
  // day if there is one, then program, board, bench, has_bench and station.
  std::vector<Value> values;
  // The first ten characters of an ISO 8601 start are its date, which is what groups runs by day.
  // A missing start stays NULL, which the day column's NOT NULL rejects.
  if (tallies == Tallies::by_day)
    values.push_back(key.started ? Value(key.started->substr(0, 10)) : Value());
  for (const Value& column : {key.program, key.board, key.bench ? key.bench : Value(std::string()),
                              value(key.bench.has_value()), key.station})
    values.push_back(column);
  return values;
}

// An upsert into one of the tables: its key columns, then the sums, added to a row already there.
std::string upsert(Tallies tallies, const char* table, const char* key_tail,
                   const std::vector<const char*>& sums, const char* counted) {
  // This list opens the column list and is also the ON CONFLICT target, so it must name the same
  // columns as the table's primary key; otherwise the database finds no constraint to match and
  // refuses the statement.
  std::string key = std::string(tallies == Tallies::by_day ? "day, " : "") +
                    "program, board, bench, has_bench, station" + key_tail;
  std::string columns = key;
  std::string values;
  std::string updates;
  // How many values key_values gives: six with the day, five without. A key_tail adds one more
  // column, whose value the caller appends after them.
  const int keys = tallies == Tallies::by_day ? 6 : 5;
  int n = 0;
  // Afterwards n is the number of the last placeholder used, and the sums go on from it. For the
  // channels by day the key takes $1 to $7 and the five sums $8 to $12.
  for (; n < keys + (*key_tail ? 1 : 0); ++n) values += (n ? ", $" : "$") + std::to_string(n + 1);
  for (const char* sum : sums) {
    columns += std::string(", ") + sum;
    values += ", $" + std::to_string(++n);
    // The table's name picks the stored value and excluded the one being inserted, so runs becomes
    // yield_days.runs + excluded.runs. The addition is done by the database, with no read
    // beforehand.
    updates += std::string(updates.empty() ? "" : ", ") + sum + " = " + table + "." + sum +
               " + excluded." + sum;
  }
  // The counted column takes no bound value: a new row starts at 1 and each later upsert adds 1.
  // The comma in front of its update relies on there being at least one sum.
  if (*counted) {
    columns += std::string(", ") + counted;
    values += ", 1";
    updates += std::string(", ") + counted + " = " + table + "." + counted + " + 1";
  }
  return std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + values +
         ") ON CONFLICT (" + key + ") DO UPDATE SET " + updates;
}

// Each text is built once, on the first call, and handed out by reference afterwards. The order of
// kSums is the order in which add_to_yield binds its counts, so the two must change together.
const std::string& yield_upsert(Tallies tallies) {
  static const std::vector<const char*> kSums = {"runs",    "passed",     "failed",      "errors",
                                                 "aborted", "first_runs", "first_passes"};
  static const std::string kDays = upsert(Tallies::by_day, "yield_days", "", kSums, "");
  static const std::string kTotals = upsert(Tallies::all_time, "yield_totals", "", kSums, "");
  return tallies == Tallies::by_day ? kDays : kTotals;
}

// The sums follow the order of ChannelFailures::kinds, which tally_run binds by position; a
// different order would add failures to the wrong kind's column.
const std::string& channel_upsert(Tallies tallies) {
  static const std::vector<const char*> kSums = {
      "low_failures", "high_failures", "loopback_failures", "interrupt_failures", "check_failures"};
  static const std::string kDays =
      upsert(Tallies::by_day, "channel_days", ", channel", kSums, "failing_runs");
  static const std::string kTotals =
      upsert(Tallies::all_time, "channel_totals", ", channel", kSums, "failing_runs");
  return tallies == Tallies::by_day ? kDays : kTotals;
}

// The counts are increments, not new values: a row already there has them added, so a negative
// count takes away from it.
void add_to_yield(Database& database, Tallies tallies, const DayKey& key, std::int64_t runs,
                  std::int64_t passed, std::int64_t failed, std::int64_t errors,
                  std::int64_t aborted, std::int64_t first_runs, std::int64_t first_passes) {
  auto values = key_values(key, tallies);
  for (const std::int64_t count : {runs, passed, failed, errors, aborted, first_runs, first_passes})
    values.push_back(value(count));
  database.execute(yield_upsert(tallies), values);
}

}  // namespace

// Compares the very values the rows are keyed by, so two starts on one day, all else equal, are
// equal here. Taking rows in one shared order keeps two transactions from each waiting for a row
// the other holds.
bool tally_order(const DayKey& a, const DayKey& b, Tallies tallies) {
  return key_values(a, tallies) < key_values(b, tallies);
}

// The position in kKinds is the index into ChannelFailures::kinds, so both keep one order. A
// caller must check for -1 before using the result as an index.
int failure_kind_index(const std::string& kind) {
  static const char* const kKinds[] = {"low", "high", "loopback", "interrupt", "check"};
  for (int i = 0; i < 5; ++i)
    if (kind == kKinds[i]) return i;
  return -1;
}

void tally_run(Database& database, Tallies tallies, const DayKey& key, const Value& outcome,
               bool first_attempt, const std::vector<ChannelFailures>& channels) {
  // A NULL outcome equals none of the texts, so such a run adds to runs but to no outcome's
  // column.
  const auto is = [&](const char* text) -> std::int64_t { return outcome == text ? 1 : 0; };
  // A first attempt that passed binds 1, 1, 0, 0, 0, 1, 1; a later attempt that failed binds 1, 0,
  // 1, 0, 0, 0, 0.
  add_to_yield(database, tallies, key, 1, is("PASS"), is("FAIL"), is("ERROR"), is("ABORTED"),
               first_attempt ? 1 : 0, first_attempt ? is("PASS") : 0);
  // Each entry is one upsert and adds one to failing_runs, so a channel must appear once per run;
  // listed twice, it would count the run twice.
  for (const auto& channel : channels) {
    auto values = key_values(key, tallies);
    values.push_back(value(channel.channel));
    for (const std::uint64_t count : channel.kinds) values.push_back(value(count));
    database.execute(channel_upsert(tallies), values);
  }
}

void untally_first_attempt(Database& database, Tallies tallies, const DayKey& key,
                           const Value& outcome) {
  // The run itself and its outcome stay counted; only the first-run marks are taken back: -1 and
  // -1 for a pass, -1 and 0 otherwise. The key and outcome must be those the run was tallied with,
  // or another row's sums are lowered.
  add_to_yield(database, tallies, key, 0, 0, 0, 0, 0, -1, outcome == "PASS" ? -1 : 0);
}

const std::vector<const char*>& day_tally_tables() {
  // The tables come before the inserts that fill them, and runs and channel_failures must already
  // exist. The fill has to build its keys as key_values does (ten characters of the start, an
  // empty bench with has_bench 0), or later upserts would open second rows beside these. Counting
  // distinct run ids makes a run with both low and high failures on a channel one failing run.
  static const std::vector<const char*> kStatements = {
      "CREATE TABLE yield_days ("
      " day TEXT NOT NULL, program TEXT NOT NULL, board TEXT NOT NULL, bench TEXT NOT NULL,"
      " has_bench INTEGER NOT NULL, station TEXT NOT NULL, runs BIGINT NOT NULL,"
      " passed BIGINT NOT NULL, failed BIGINT NOT NULL, errors BIGINT NOT NULL,"
      " aborted BIGINT NOT NULL, first_runs BIGINT NOT NULL, first_passes BIGINT NOT NULL,"
      " PRIMARY KEY (day, program, board, bench, has_bench, station))",
      "CREATE TABLE channel_days ("
      " day TEXT NOT NULL, program TEXT NOT NULL, board TEXT NOT NULL, bench TEXT NOT NULL,"
      " has_bench INTEGER NOT NULL, station TEXT NOT NULL, channel INTEGER NOT NULL,"
      " low_failures BIGINT NOT NULL, high_failures BIGINT NOT NULL,"
      " loopback_failures BIGINT NOT NULL, interrupt_failures BIGINT NOT NULL,"
      " check_failures BIGINT NOT NULL, failing_runs BIGINT NOT NULL,"
      " PRIMARY KEY (day, program, board, bench, has_bench, station, channel))",
      "INSERT INTO yield_days (day, program, board, bench, has_bench, station, runs, passed,"
      " failed, errors, aborted, first_runs, first_passes)"
      " SELECT substr(started, 1, 10), program, board, coalesce(bench, ''),"
      " CASE WHEN bench IS NULL THEN 0 ELSE 1 END, station, count(*),"
      " sum(CASE WHEN outcome = 'PASS' THEN 1 ELSE 0 END),"
      " sum(CASE WHEN outcome = 'FAIL' THEN 1 ELSE 0 END),"
      " sum(CASE WHEN outcome = 'ERROR' THEN 1 ELSE 0 END),"
      " sum(CASE WHEN outcome = 'ABORTED' THEN 1 ELSE 0 END), sum(first_attempt),"
      " sum(CASE WHEN first_attempt = 1 AND outcome = 'PASS' THEN 1 ELSE 0 END)"
      " FROM runs WHERE replay_of IS NULL GROUP BY 1, 2, 3, 4, 5, 6",
      "INSERT INTO channel_days (day, program, board, bench, has_bench, station, channel,"
      " low_failures, high_failures, loopback_failures, interrupt_failures, check_failures,"
      " failing_runs)"
      " SELECT substr(runs.started, 1, 10), runs.program, f.board, coalesce(runs.bench, ''),"
      " CASE WHEN runs.bench IS NULL THEN 0 ELSE 1 END, runs.station, f.channel,"
      " sum(CASE WHEN f.kind = 'low' THEN f.failures ELSE 0 END),"
      " sum(CASE WHEN f.kind = 'high' THEN f.failures ELSE 0 END),"
      " sum(CASE WHEN f.kind = 'loopback' THEN f.failures ELSE 0 END),"
      " sum(CASE WHEN f.kind = 'interrupt' THEN f.failures ELSE 0 END),"
      " sum(CASE WHEN f.kind = 'check' THEN f.failures ELSE 0 END), count(DISTINCT f.run_id)"
      " FROM channel_failures AS f JOIN runs ON runs.run_id = f.run_id"
      " WHERE runs.replay_of IS NULL GROUP BY 1, 2, 3, 4, 5, 6, 7",
  };
  return kStatements;
}

const std::vector<const char*>& total_tally_tables() {
  // Needs the statements of day_tally_tables to have run first, as the fill reads yield_days and
  // channel_days. From then on nothing here derives the totals from the days, so a run must be
  // tallied once under each of the two Tallies for them to agree.
  static const std::vector<const char*> kStatements = {
      "CREATE TABLE yield_totals ("
      " program TEXT NOT NULL, board TEXT NOT NULL, bench TEXT NOT NULL,"
      " has_bench INTEGER NOT NULL, station TEXT NOT NULL, runs BIGINT NOT NULL,"
      " passed BIGINT NOT NULL, failed BIGINT NOT NULL, errors BIGINT NOT NULL,"
      " aborted BIGINT NOT NULL, first_runs BIGINT NOT NULL, first_passes BIGINT NOT NULL,"
      " PRIMARY KEY (program, board, bench, has_bench, station))",
      "CREATE TABLE channel_totals ("
      " program TEXT NOT NULL, board TEXT NOT NULL, bench TEXT NOT NULL,"
      " has_bench INTEGER NOT NULL, station TEXT NOT NULL, channel INTEGER NOT NULL,"
      " low_failures BIGINT NOT NULL, high_failures BIGINT NOT NULL,"
      " loopback_failures BIGINT NOT NULL, interrupt_failures BIGINT NOT NULL,"
      " check_failures BIGINT NOT NULL, failing_runs BIGINT NOT NULL,"
      " PRIMARY KEY (program, board, bench, has_bench, station, channel))",
      // A run is in one day's rows alone, so the days' sums (its failing runs too) add up to the
      // totals.
      "INSERT INTO yield_totals (program, board, bench, has_bench, station, runs, passed,"
      " failed, errors, aborted, first_runs, first_passes)"
      " SELECT program, board, bench, has_bench, station, sum(runs), sum(passed), sum(failed),"
      " sum(errors), sum(aborted), sum(first_runs), sum(first_passes)"
      " FROM yield_days GROUP BY 1, 2, 3, 4, 5",
      "INSERT INTO channel_totals (program, board, bench, has_bench, station, channel,"
      " low_failures, high_failures, loopback_failures, interrupt_failures, check_failures,"
      " failing_runs)"
      " SELECT program, board, bench, has_bench, station, channel, sum(low_failures),"
      " sum(high_failures), sum(loopback_failures), sum(interrupt_failures),"
      " sum(check_failures), sum(failing_runs) FROM channel_days GROUP BY 1, 2, 3, 4, 5, 6",
  };
  return kStatements;
}

}  // namespace results
