// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/schema.h"

#include <string>
#include <vector>

#include "results/day_tallies.h"

namespace results {
namespace {

// Times are ISO 8601 UTC text to the millisecond, which sorts as time does on both backends;
// flags are 0 and 1. These are the tables as version 1 made them; kSteps takes them on.
const char* const kTables[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE runs ("
    " run_id TEXT PRIMARY KEY,"
    " program TEXT NOT NULL, version TEXT NOT NULL, board TEXT NOT NULL, bench TEXT,"
    " clock TEXT NOT NULL, dut TEXT, station TEXT NOT NULL, operator TEXT NOT NULL,"
    " trace_file TEXT, vcd_file TEXT, started TEXT NOT NULL, finished TEXT NOT NULL,"
    " bench_ns BIGINT NOT NULL, ended TEXT NOT NULL, outcome TEXT NOT NULL,"
    " exit_status INTEGER NOT NULL, recorded TEXT NOT NULL, report TEXT NOT NULL)",
    "CREATE INDEX runs_by_start ON runs (started)",
    "CREATE INDEX runs_by_dut ON runs (dut, started)",
    "CREATE TABLE run_messages ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, kind TEXT NOT NULL,"
    " seq INTEGER NOT NULL, line TEXT NOT NULL, PRIMARY KEY (run_id, kind, seq))",
    "CREATE TABLE tests ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, seq INTEGER NOT NULL,"
    " name TEXT NOT NULL, passed INTEGER, completed INTEGER NOT NULL,"
    " started_ns BIGINT NOT NULL, ended_ns BIGINT NOT NULL, verdict TEXT,"
    " low_factor DOUBLE PRECISION, high_factor DOUBLE PRECISION, limit_ms INTEGER,"
    " passes BIGINT, interrupts_taken BIGINT, samples BIGINT, ttl_values TEXT,"
    " values_truncated INTEGER, PRIMARY KEY (run_id, seq))",
    "CREATE TABLE loopback_rows ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, seq INTEGER NOT NULL,"
    " written TEXT NOT NULL, read_back TEXT NOT NULL, differing_bits TEXT NOT NULL,"
    " bench_ns BIGINT NOT NULL, PRIMARY KEY (run_id, seq))",
    "CREATE TABLE response_channels ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, channel INTEGER NOT NULL,"
    " no_filters INTEGER NOT NULL, filters INTEGER NOT NULL, mark TEXT NOT NULL,"
    " low_limit DOUBLE PRECISION NOT NULL, high_limit DOUBLE PRECISION NOT NULL,"
    " bench_ns BIGINT NOT NULL, PRIMARY KEY (run_id, channel))",
    "CREATE TABLE interrupt_steps ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, step INTEGER NOT NULL,"
    " passed BIGINT NOT NULL, failed BIGINT NOT NULL, first_failure_ns BIGINT,"
    " PRIMARY KEY (run_id, step))",
    "CREATE TABLE cos_checks ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, check_number INTEGER NOT NULL,"
    " failures BIGINT NOT NULL, failure_limit BIGINT NOT NULL, first_failure_pass BIGINT,"
    " first_failure_ns BIGINT, PRIMARY KEY (run_id, check_number))",
    // One row per channel (or cospoll check) and kind of failure in a run, so the question which
    // channel fails most reads the failures alone, not every measurement.
    "CREATE TABLE channel_failures ("
    " run_id TEXT NOT NULL REFERENCES runs ON DELETE CASCADE, board TEXT NOT NULL,"
    " channel INTEGER NOT NULL, kind TEXT NOT NULL, failures BIGINT NOT NULL,"
    " PRIMARY KEY (run_id, channel, kind))",
    "CREATE INDEX channel_failures_by_board ON channel_failures (board, channel)",
};

// Each version's step from the one before; a new database is made at version 1 and taken
// through all of them, so it has what an upgraded one has.
struct Step {
  int to;
  std::vector<const char*> statements;
};

const Step kSteps[] = {
    // 2: the reports in a table of their own, so a question over the runs reads narrow rows;
    // and each run marked when it was its DUT's first on that board type, so the first-pass
    // yield is a sum.
    {2,
     {"CREATE TABLE run_reports ("
      " run_id TEXT PRIMARY KEY REFERENCES runs ON DELETE CASCADE, report TEXT NOT NULL)",
      "INSERT INTO run_reports (run_id, report) SELECT run_id, report FROM runs",
      "ALTER TABLE runs DROP COLUMN report",
      "ALTER TABLE runs ADD COLUMN first_attempt INTEGER NOT NULL DEFAULT 0",
      "UPDATE runs SET first_attempt = CASE WHEN dut IS NOT NULL AND NOT EXISTS (SELECT 1 FROM"
      " runs AS earlier WHERE earlier.board = runs.board AND earlier.dut = runs.dut AND"
      " (earlier.started < runs.started OR (earlier.started = runs.started AND"
      " earlier.run_id < runs.run_id))) THEN 1 ELSE 0 END",
      "CREATE INDEX runs_by_board_dut ON runs (board, dut, started)"}},
    // 3: a replay of a recorded run is kept apart from the runs: it names the run it replayed
    // (empty when its recording names none), and no yield or channel count holds it.
    {3, {"ALTER TABLE runs ADD COLUMN replay_of TEXT"}},
    // 4: the runs and channel failures summed by day, kept as each run is written, so the yield
    // and the failing channels need not read the whole history; filled from the runs here.
    {4, day_tally_tables()},
    // 5: the interrupt test's slowest interrupt, from its step's relay write (NULL for a run
    // stored before it, or one whose steps saw none).
    {5, {"ALTER TABLE tests ADD COLUMN longest_latency_ns BIGINT"}},
    // 6: the tallies of a board by day, so a board's week reads that board's rows of those days
    // and not every board's: the days' key alone left the planner a scan of the whole table once
    // it had grown, whose time grew with it.
    {6,
     {"CREATE INDEX yield_days_by_board ON yield_days (board, day)",
      "CREATE INDEX channel_days_by_board ON channel_days (board, day)"}},
    // 7: the totals of all time beside the days' tallies, so a question with no days reads a
    // row a key and not a row a key and day: the days' rows grow with the history.
    {7, total_tally_tables()},
};

bool has_version_table(Database& database) {
  return database.has_table("schema_version");
}

// The line that shows it names the database before it.
std::string mismatch(int found) {
  if (found > kSchemaVersion)
    return "it has schema version " + std::to_string(found) + ", newer than this build's " +
           std::to_string(kSchemaVersion) + ": install the programs that made it";
  return "it has schema version " + std::to_string(found) + ", this build writes version " +
         std::to_string(kSchemaVersion) + ": upgrade it with 'benchstation-results migrate'";
}

// Takes the schema from `from` up to `to`; the caller holds a transaction.
void upgrade(Database& database, int from, int to) {
  for (const auto& step : kSteps) {
    if (step.to <= from || step.to > to) continue;
    for (const char* statement : step.statements) database.execute(statement);
    database.execute("UPDATE schema_version SET version = $1", {value(step.to)});
  }
}

// Makes the tables at `version`; the caller holds a transaction.
void create_tables(Database& database, int version = kSchemaVersion) {
  for (const char* statement : kTables) database.execute(statement);
  database.execute("INSERT INTO schema_version (version) VALUES (1)");
  upgrade(database, 1, version);
}

// Stations that start at once on an empty server take turns to make the tables.
void lock_schema(Database& database) {
  if (database.backend() == Database::Backend::postgresql)
    database.execute("SELECT pg_advisory_xact_lock(4242024)");
}

}  // namespace

int schema_version(Database& database) {
  if (!has_version_table(database)) return 0;
  const auto rows = database.query("SELECT max(version) FROM schema_version");
  return static_cast<int>(as_integer(rows.at(0).at(0)));
}

void ensure_schema(Database& database) {
  int found = schema_version(database);
  if (found == 0) {
    Transaction transaction(database);
    lock_schema(database);
    found = schema_version(database);
    if (found == 0) {
      create_tables(database);
      found = kSchemaVersion;
    }
    transaction.commit();
  }
  if (found != kSchemaVersion) throw DatabaseError(Fault::schema, mismatch(found));
}

int migrate_schema(Database& database) {
  Transaction transaction(database);
  lock_schema(database);
  const int found = schema_version(database);
  if (found > kSchemaVersion) throw DatabaseError(Fault::schema, mismatch(found));
  if (found == 0)
    create_tables(database);
  else
    upgrade(database, found, kSchemaVersion);
  transaction.commit();
  return found;
}

void create_schema_at(Database& database, int version) {
  Transaction transaction(database);
  create_tables(database, version);
  transaction.commit();
}

void require_schema(Database& database) {
  const int found = schema_version(database);
  if (found == 0)
    throw DatabaseError(Fault::schema,
                        "it holds no results database: record a run into it with --results, or"
                        " make it with 'benchstation-results migrate'");
  if (found != kSchemaVersion) throw DatabaseError(Fault::schema, mismatch(found));
}

}  // namespace results
