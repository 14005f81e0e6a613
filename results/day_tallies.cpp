// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/day_tallies.h"

#include <string>

namespace results {
namespace {

// The bench is part of the key, where a key column cannot be null on both backends: a run on the
// real board has the empty text and has_bench 0.
std::vector<Value> key_values(const DayKey& key) {
  return {key.started ? Value(key.started->substr(0, 10)) : Value(),
          key.program,
          key.board,
          key.bench ? key.bench : Value(std::string()),
          value(key.bench.has_value()),
          key.station};
}

void add_to_yield(Database& database, const DayKey& key, std::int64_t runs, std::int64_t passed,
                  std::int64_t failed, std::int64_t errors, std::int64_t aborted,
                  std::int64_t first_runs, std::int64_t first_passes) {
  static const char* const kUpsert =
      "INSERT INTO yield_days (day, program, board, bench, has_bench, station, runs, passed,"
      " failed, errors, aborted, first_runs, first_passes)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)"
      " ON CONFLICT (day, program, board, bench, has_bench, station) DO UPDATE SET"
      " runs = yield_days.runs + excluded.runs, passed = yield_days.passed + excluded.passed,"
      " failed = yield_days.failed + excluded.failed,"
      " errors = yield_days.errors + excluded.errors,"
      " aborted = yield_days.aborted + excluded.aborted,"
      " first_runs = yield_days.first_runs + excluded.first_runs,"
      " first_passes = yield_days.first_passes + excluded.first_passes";
  auto values = key_values(key);
  for (const std::int64_t count : {runs, passed, failed, errors, aborted, first_runs, first_passes})
    values.push_back(value(count));
  database.execute(kUpsert, values);
}

}  // namespace

bool tally_order(const DayKey& a, const DayKey& b) {
  return key_values(a) < key_values(b);
}

int failure_kind_index(const std::string& kind) {
  static const char* const kKinds[] = {"low", "high", "loopback", "interrupt", "check"};
  for (int i = 0; i < 5; ++i)
    if (kind == kKinds[i]) return i;
  return -1;
}

void tally_run(Database& database, const DayKey& key, const Value& outcome, bool first_attempt,
               const std::vector<ChannelFailures>& channels) {
  const auto is = [&](const char* text) -> std::int64_t { return outcome == text ? 1 : 0; };
  add_to_yield(database, key, 1, is("PASS"), is("FAIL"), is("ERROR"), is("ABORTED"),
               first_attempt ? 1 : 0, first_attempt ? is("PASS") : 0);
  static const char* const kUpsert =
      "INSERT INTO channel_days (day, program, board, bench, has_bench, station, channel,"
      " low_failures, high_failures, loopback_failures, interrupt_failures, check_failures,"
      " failing_runs)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, 1)"
      " ON CONFLICT (day, program, board, bench, has_bench, station, channel) DO UPDATE SET"
      " low_failures = channel_days.low_failures + excluded.low_failures,"
      " high_failures = channel_days.high_failures + excluded.high_failures,"
      " loopback_failures = channel_days.loopback_failures + excluded.loopback_failures,"
      " interrupt_failures = channel_days.interrupt_failures + excluded.interrupt_failures,"
      " check_failures = channel_days.check_failures + excluded.check_failures,"
      " failing_runs = channel_days.failing_runs + 1";
  for (const auto& channel : channels) {
    auto values = key_values(key);
    values.push_back(value(channel.channel));
    for (const std::uint64_t count : channel.kinds) values.push_back(value(count));
    database.execute(kUpsert, values);
  }
}

void untally_first_attempt(Database& database, const DayKey& key, const Value& outcome) {
  add_to_yield(database, key, 0, 0, 0, 0, 0, -1, outcome == "PASS" ? -1 : 0);
}

const std::vector<const char*>& day_tally_tables() {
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

}  // namespace results
