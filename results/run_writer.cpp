// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/run_writer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "results/day_tallies.h"
#include "station/utc_text.h"

namespace results {
namespace {

using Json = nlohmann::json;

Value text_or_null(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

Value number_or_null(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (found->is_number_float()) return value(found->get<double>());
  if (found->is_number_unsigned()) return value(found->get<std::uint64_t>());
  return value(found->get<std::int64_t>());
}

Value flag_or_null(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  return value(found->get<bool>());
}

// Rows of one table in one statement: a run's end waits for one round trip per table.
class RowBatch {
 public:
  RowBatch(std::string table, std::vector<std::string> columns)
      : table_(std::move(table)), columns_(std::move(columns)) {}
  void add(std::vector<Value> row) {
    for (auto& column : row) values_.push_back(std::move(column));
  }
  void insert(Database& database) {
    if (values_.empty()) return;
    std::string sql = "INSERT INTO " + table_ + " (";
    for (std::size_t c = 0; c < columns_.size(); ++c) sql += (c ? ", " : "") + columns_[c];
    sql += ") VALUES ";
    // SQLite has no round trip to spare: one statement of one row, prepared once on the
    // connection, taken for each row, where a statement of every row would be parsed anew for
    // each run (its text differs with the count of rows).
    if (database.backend() == Database::Backend::sqlite) {
      for (std::size_t c = 0; c < columns_.size(); ++c)
        sql += (c ? ", $" : "($") + std::to_string(c + 1);
      sql += ")";
      std::vector<Value> row(columns_.size());
      for (std::size_t first = 0; first < values_.size(); first += columns_.size()) {
        std::move(values_.begin() + static_cast<std::ptrdiff_t>(first),
                  values_.begin() + static_cast<std::ptrdiff_t>(first + columns_.size()),
                  row.begin());
        database.execute(sql, row);
      }
      return;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const bool first = i % columns_.size() == 0;
      if (first) sql += i ? "), (" : "(";
      sql += (first ? "$" : ", $") + std::to_string(i + 1);
    }
    sql += ")";
    database.execute(sql, values_);
  }

 private:
  std::string table_;
  std::vector<std::string> columns_;
  std::vector<Value> values_;
};

struct Batches {
  RowBatch messages{"run_messages", {"run_id", "kind", "seq", "line"}};
  RowBatch tests{"tests",
                 {"run_id", "seq", "name", "passed", "completed", "started_ns", "ended_ns",
                  "verdict", "low_factor", "high_factor", "limit_ms", "passes", "interrupts_taken",
                  "samples", "ttl_values", "values_truncated"}};
  RowBatch loopback{"loopback_rows",
                    {"run_id", "seq", "written", "read_back", "differing_bits", "bench_ns"}};
  RowBatch channels{"response_channels",
                    {"run_id", "channel", "no_filters", "filters", "mark", "low_limit",
                     "high_limit", "bench_ns"}};
  RowBatch steps{"interrupt_steps", {"run_id", "step", "passed", "failed", "first_failure_ns"}};
  RowBatch checks{"cos_checks",
                  {"run_id", "check_number", "failures", "failure_limit", "first_failure_pass",
                   "first_failure_ns"}};
  RowBatch failures{"channel_failures", {"run_id", "board", "channel", "kind", "failures"}};
};

// The failures of one channel (or check) of the run, by kind, summed over its tests.
class FailureTally {
 public:
  void add(int channel, const std::string& kind, std::uint64_t count) {
    if (count == 0) return;
    for (auto& entry : entries_) {
      if (entry.channel == channel && entry.kind == kind) {
        entry.count += count;
        return;
      }
    }
    entries_.push_back({channel, kind, count});
  }
  // By channel, for the day's tallies.
  std::vector<ChannelFailures> by_channel() const {
    std::vector<ChannelFailures> channels;
    for (const auto& entry : entries_) {
      auto found = std::find_if(channels.begin(), channels.end(), [&](const ChannelFailures& c) {
        return c.channel == entry.channel;
      });
      if (found == channels.end()) {
        channels.push_back({entry.channel, {}});
        found = channels.end() - 1;
      }
      const int kind = failure_kind_index(entry.kind);
      if (kind >= 0) found->kinds[static_cast<std::size_t>(kind)] += entry.count;
    }
    return channels;
  }
  void into(RowBatch& batch, const std::string& run_id, const std::string& board) const {
    for (const auto& entry : entries_)
      batch.add({run_id, board, value(entry.channel), entry.kind, value(entry.count)});
  }

 private:
  struct Entry {
    int channel;
    std::string kind;
    std::uint64_t count;
  };
  std::vector<Entry> entries_;
};

void add_test(Batches& batches, FailureTally& tally, const std::string& run_id, int seq,
              const Json& test) {
  const std::string name = test.at("name").get<std::string>();
  Value verdict, low_factor, high_factor, limit_ms, passes, interrupts_taken, samples, values,
      truncated;
  if (name == "loopback") {
    int row_seq = 0;
    for (const auto& row : test.at("rows")) {
      std::string bits;
      for (const auto& bit : row.at("differing_bits")) {
        bits += (bits.empty() ? "" : " ") + std::to_string(bit.get<int>());
        tally.add(bit.get<int>(), "loopback", 1);
      }
      batches.loopback.add({run_id, value(row_seq++), row.at("written").get<std::string>(),
                            row.at("read").get<std::string>(), bits,
                            number_or_null(row, "bench_ns")});
    }
  } else if (name == "response-time") {
    verdict = text_or_null(test, "verdict");
    low_factor = number_or_null(test.at("limits"), "low_factor");
    high_factor = number_or_null(test.at("limits"), "high_factor");
    for (const auto& channel : test.at("channels")) {
      const int number = channel.at("channel").get<int>();
      const std::string mark = channel.at("mark").get<std::string>();
      if (mark == "LOW") tally.add(number, "low", 1);
      if (mark == "HIGH") tally.add(number, "high", 1);
      batches.channels.add(
          {run_id, value(number), number_or_null(channel, "no_filters"),
           number_or_null(channel, "filters"), mark, number_or_null(channel, "low_limit"),
           number_or_null(channel, "high_limit"), number_or_null(channel, "bench_ns")});
    }
  } else if (name == "interrupt") {
    limit_ms = number_or_null(test, "limit_ms");
    passes = number_or_null(test, "passes");
    interrupts_taken = number_or_null(test, "interrupts_taken");
    for (const auto& step : test.at("steps")) {
      const int number = step.at("step").get<int>();
      tally.add(number, "interrupt", step.at("failed").get<std::uint64_t>());
      batches.steps.add({run_id, value(number), number_or_null(step, "passed"),
                         number_or_null(step, "failed"), number_or_null(step, "first_failure_ns")});
    }
  } else if (name == "ttl-display") {
    samples = number_or_null(test, "samples");
    values = test.at("values").dump();
    truncated = flag_or_null(test, "values_truncated");
  } else if (name == "cos-poll") {
    passes = number_or_null(test, "passes");
    for (const auto& check : test.at("checks")) {
      const int number = check.at("check").get<int>();
      tally.add(number, "check", check.at("failures").get<std::uint64_t>());
      batches.checks.add(
          {run_id, value(number), number_or_null(check, "failures"), number_or_null(check, "limit"),
           number_or_null(check, "first_failure_pass"), number_or_null(check, "first_failure_ns")});
    }
  }
  batches.tests.add({run_id, value(seq), name, flag_or_null(test, "passed"),
                     flag_or_null(test, "completed"), number_or_null(test, "started_ns"),
                     number_or_null(test, "ended_ns"), verdict, low_factor, high_factor, limit_ms,
                     passes, interrupts_taken, samples, values, truncated});
}

// The runs table's columns and where the report holds each: the one place a report's run keys are
// read, by name. The run's id comes first and its first attempt last, neither from the report.
using ReadColumn = Value (*)(const Json& report);
struct RunColumn {
  const char* column;
  ReadColumn read;
};

Value required_text(const Json& json, const char* key) {
  return json.at(key).get<std::string>();
}

const RunColumn kRunColumns[] = {
    {"program", [](const Json& report) { return required_text(report, "program"); }},
    {"version", [](const Json& report) { return required_text(report, "version"); }},
    {"board",
     [](const Json& report) -> Value { return board_of(report.at("program").get<std::string>()); }},
    {"bench", [](const Json& report) { return text_or_null(report, "bench"); }},
    {"clock", [](const Json& report) { return required_text(report, "clock"); }},
    {"dut", [](const Json& report) { return text_or_null(report, "dut"); }},
    {"station", [](const Json& report) { return required_text(report, "station"); }},
    {"operator", [](const Json& report) { return required_text(report, "operator"); }},
    {"trace_file", [](const Json& report) { return text_or_null(report.at("files"), "trace"); }},
    {"vcd_file", [](const Json& report) { return text_or_null(report.at("files"), "vcd"); }},
    {"started", [](const Json& report) { return required_text(report, "started"); }},
    {"finished", [](const Json& report) { return required_text(report, "finished"); }},
    {"bench_ns", [](const Json& report) { return number_or_null(report, "bench_ns"); }},
    {"ended", [](const Json& report) { return required_text(report, "ended"); }},
    {"outcome", [](const Json& report) { return required_text(report, "outcome"); }},
    {"exit_status", [](const Json& report) { return number_or_null(report, "exit_status"); }},
    {"recorded", [](const Json&) -> Value { return station::utc_now_text(); }},
    {"replay_of", [](const Json& report) { return text_or_null(report, "replay_of"); }},
};

// A run's row of the runs table, its values looked up by column.
class RunRow {
 public:
  RunRow(const std::string& run_id, const Json& report) {
    values_.push_back(run_id);
    for (const auto& column : kRunColumns) values_.push_back(column.read(report));
  }
  const Value& operator[](std::string_view column) const {
    for (std::size_t i = 0; i < std::size(kRunColumns); ++i)
      if (column == kRunColumns[i].column) return values_[i + 1];
    throw std::logic_error("the runs table has no column " + std::string(column));
  }
  // The statement that inserts it, with its first attempt.
  std::vector<Value> values(bool first_attempt) const {
    auto all = values_;
    all.push_back(value(first_attempt));
    return all;
  }
  static std::string insert_sql() {
    std::string columns = "run_id", places = "$1";
    std::size_t place = 1;
    for (const auto& column : kRunColumns) {
      columns += std::string(", ") + column.column;
      places += ", $" + std::to_string(++place);
    }
    columns += ", first_attempt";
    places += ", $" + std::to_string(++place);
    return "INSERT INTO runs (" + columns + ") VALUES (" + places +
           ") ON CONFLICT (run_id) DO NOTHING RETURNING run_id";
  }

 private:
  std::vector<Value> values_;
};

// A report of a format this version does not know is refused before anything of it is read.
void check_format(const Json& report) {
  const auto found = report.find("format");
  if (found == report.end()) return;
  if (!found->is_number_integer() || found->get<std::int64_t>() != kReportFormat)
    throw std::invalid_argument("the report is of format " + found->dump() +
                                ", which this version (format " + std::to_string(kReportFormat) +
                                ") does not know: update benchstation on this machine");
}

}  // namespace

std::string board_of(const std::string& program) {
  if (program == "relaytest16") return "Tervo-16";
  if (program == "relaytest8") return "Tervo-8";
  if (program == "cospoll") return "Quarn-16";
  return program;
}

bool write_run(Database& database, const std::string& run_id, const std::string& report) {
  Transaction transaction(database);
  if (!add_run(database, run_id, report)) return false;
  transaction.commit();
  return true;
}

bool add_run(Database& database, const std::string& run_id, const std::string& report) {
  Json json;
  Batches batches;
  FailureTally tally;
  std::optional<RunRow> run;
  try {
    json = Json::parse(report);
    check_format(json);
    run.emplace(run_id, json);
    int seq = 0;
    for (const auto& line : json.at("errors"))
      batches.messages.add({run_id, "error", value(seq++), line.get<std::string>()});
    seq = 0;
    for (const auto& line : json.at("warnings"))
      batches.messages.add({run_id, "warning", value(seq++), line.get<std::string>()});
    seq = 0;
    for (const auto& test : json.at("tests")) add_test(batches, tally, run_id, seq++, test);
    tally.into(batches.failures, run_id, *(*run)["board"]);
  } catch (const nlohmann::json::exception& error) {
    throw std::invalid_argument(std::string("not a run's report: ") + error.what());
  }

  const Value board = (*run)["board"];
  const Value dut = (*run)["dut"];
  const Value started = (*run)["started"];
  const bool replay = (*run)["replay_of"].has_value();
  // Runs of one DUT from two stations at once take turns, so only one of them is its first.
  if (dut && database.backend() == Database::Backend::postgresql)
    database.execute("SELECT pg_advisory_xact_lock(hashtext(CAST($1 AS TEXT)))",
                     {*board + "\n" + *dut});
  // Its DUT's first run on this board type unless an earlier one is here; one that arrives late
  // (from a queue) takes the mark from the later ones. A replay tested no board: never a first.
  bool first = false;
  if (dut && !replay) {
    first = as_integer(database
                           .query("SELECT count(*) FROM runs WHERE board = $1 AND dut = $2 AND"
                                  " replay_of IS NULL AND"
                                  " (started < $3 OR (started = $3 AND run_id < $4))",
                                  {board, dut, started, run_id})
                           .at(0)
                           .at(0)) == 0;
  }
  static const std::string insert = RunRow::insert_sql();
  const auto inserted = database.query(insert, run->values(first));
  if (inserted.empty()) return false;
  // The run that held the mark leaves its day's first runs.
  std::vector<std::pair<DayKey, Value>> displaced;
  if (first) {
    for (auto& row :
         database.query("UPDATE runs SET first_attempt = 0 WHERE board = $1 AND dut = $2 AND"
                        " first_attempt = 1 AND (started > $3 OR (started = $3 AND run_id > $4))"
                        " RETURNING started, program, board, bench, station, outcome",
                        {board, dut, started, run_id}))
      displaced.push_back({{row[0], row[1], row[2], row[3], row[4]}, row[5]});
  }
  if (!replay) {
    const DayKey key{started, (*run)["program"], board, (*run)["bench"], (*run)["station"]};
    // Two stations' runs that touch the same two days' rows touch them in one order, so
    // neither waits on the other for good.
    bool tallied = false;
    for (const auto& [other, outcome] : displaced) {
      if (!tallied && tally_order(key, other)) {
        tally_run(database, key, (*run)["outcome"], first, tally.by_channel());
        tallied = true;
      }
      untally_first_attempt(database, other, outcome);
    }
    if (!tallied) tally_run(database, key, (*run)["outcome"], first, tally.by_channel());
  }
  database.execute("INSERT INTO run_reports (run_id, report) VALUES ($1, $2)", {run_id, report});
  for (RowBatch* batch : {&batches.messages, &batches.tests, &batches.loopback, &batches.channels,
                          &batches.steps, &batches.checks, &batches.failures})
    batch->insert(database);
  return true;
}

}  // namespace results
