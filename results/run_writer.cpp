// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/run_writer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kinds/test.h"
#include "results/day_tallies.h"
#include "results/program_boards.h"
#include "station/utc_text.h"

namespace results {
namespace {

using Json = kinds::ReadJson;

// Takes a JSON report apart into rows and stores them as one run. The whole report is read first,
// into row batches and a failure tally, so a malformed one is refused before the database is
// touched. Then the first-attempt mark is worked out, the runs row goes in, and the batches follow
// because their rows refer to it. A run id already present stops the work at the runs row.
// write_run holds its own transaction, while add_run depends on its caller's. Optional keys that
// are absent or null become SQL NULL.
Value text_or_null(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

// The JSON type picks the conversion: 5.0 goes as a double, 5 as unsigned and -5 as signed. The
// unsigned test has to come before the signed fallback, or a count above the signed range would
// not fit.
Value number_or_null(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (found->is_number_float()) return value(found->get<double>());
  if (found->is_number_unsigned()) return value(found->get<std::uint64_t>());
  return value(found->get<std::int64_t>());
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

// The values a report's object holds for `columns`, in their order: an object of more of them
// is read in its place, an array of rows goes to its table.
Value cell_value(const kinds::Cell& cell) {
  return std::visit(
      [](const auto& held) -> Value {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
          return std::nullopt;
        else
          return value(held);
      },
      cell);
}

void stored_columns(const std::vector<kinds::Column>& columns, std::vector<std::string>& names) {
  for (const auto& column : columns) {
    if (column.members) stored_columns(*column.members, names);
    if (column.column && std::find(names.begin(), names.end(), column.column) == names.end())
      names.push_back(column.column);
  }
}

// Where each key of an object goes: its place in the row, the keys of an object inside it, or
// the table its array of rows fills.
struct Reader {
  const kinds::Column* column = nullptr;
  std::size_t place = 0;
  std::vector<Reader> members;
  std::size_t table = 0;  // into Layout::tables, when the column holds rows
};

// The tables a run's tests fill, worked out once from the kinds: `tests`, a row a test with the
// columns of every kind, and the tables of the kinds' arrays of rows.
struct Layout {
  struct ChildTable {
    const kinds::Table* table;
    std::vector<std::string> names;
    std::vector<Reader> readers;
  };
  std::vector<std::string> test_names{"run_id", "seq"};
  std::vector<Reader> frame;
  std::vector<std::pair<const kinds::Storage*, std::vector<Reader>>> by_kind;
  std::vector<ChildTable> tables;

  Layout() {
    stored_columns(kinds::frame_columns(), test_names);
    for (const kinds::Storage* kind : kinds::storages()) stored_columns(kind->columns, test_names);
    frame = readers(kinds::frame_columns(), test_names);
    for (const kinds::Storage* kind : kinds::storages())
      by_kind.push_back({kind, readers(kind->columns, test_names)});
  }

  std::vector<Reader> readers(const std::vector<kinds::Column>& columns,
                              const std::vector<std::string>& names) {
    std::vector<Reader> out;
    for (const auto& column : columns) {
      Reader reader;
      reader.column = &column;
      if (column.column)
        reader.place = static_cast<std::size_t>(
            std::find(names.begin(), names.end(), column.column) - names.begin());
      if (column.members) reader.members = readers(*column.members, names);
      if (column.rows) {
        ChildTable child{column.rows, {"run_id"}, {}};
        if (column.rows->number_column) child.names.push_back(column.rows->number_column);
        stored_columns(column.rows->columns, child.names);
        child.readers = readers(column.rows->columns, child.names);
        reader.table = tables.size();
        tables.push_back(std::move(child));
      }
      out.push_back(std::move(reader));
    }
    return out;
  }

  static const Layout& get() {
    static const Layout layout;
    return layout;
  }
};

// A run's tests into their tables, each in one batch.
class TestBatches {
 public:
  TestBatches() : layout_(Layout::get()), tests_("tests", layout_.test_names) {
    for (const auto& child : layout_.tables) children_.emplace_back(child.table->name, child.names);
  }

  void add(const std::string& run_id, int seq, const Json& test, kinds::FailureCount& failures) {
    std::vector<Value> row(layout_.test_names.size());
    row[0] = run_id;
    row[1] = value(seq);
    read_into(layout_.frame, test, row);
    const std::string name = test.at("name").get<std::string>();
    for (const auto& [kind, readers] : layout_.by_kind) {
      if (name != kind->name) continue;
      read_into(readers, test, row);
      kind->count_failures(test, failures);
    }
    tests_.add(std::move(row));
  }

  void insert(Database& database) {
    tests_.insert(database);
    for (auto& child : children_) child.insert(database);
  }

 private:
  // The object's values into `row`; its arrays into their tables. A key that may be absent
  // and is leaves its column NULL; any other absent key makes it no run's report.
  void read_into(const std::vector<Reader>& readers, const Json& object, std::vector<Value>& row) {
    for (const auto& reader : readers) {
      const kinds::Column& column = *reader.column;
      const auto found = object.find(column.key);
      if (found == object.end()) {
        if (column.nullable) continue;
        object.at(column.key);  // throws: the key is missing
      }
      if (!reader.members.empty()) read_into(reader.members, *found, row);
      if (column.rows) add_rows(reader.table, *found, row[0]);
      if (column.column && !found->is_null()) row[reader.place] = cell_value(column.read(*found));
    }
  }

  void add_rows(std::size_t table, const Json& objects, const Value& run_id) {
    const auto& child = layout_.tables[table];
    int seq = 0;
    for (const auto& object : objects) {
      std::vector<Value> row(child.names.size());
      row[0] = run_id;
      if (child.table->number_column) row[1] = value(seq++);
      read_into(child.readers, object, row);
      children_[table].add(std::move(row));
    }
  }

  const Layout& layout_;
  RowBatch tests_;
  std::vector<RowBatch> children_;
};

struct Batches {
  RowBatch messages{"run_messages", {"run_id", "kind", "seq", "line"}};
  TestBatches tests;
  RowBatch failures{"channel_failures", {"run_id", "board", "channel", "kind", "failures"}};
};

// The failures of one channel (or check) of the run, by kind, summed over its tests.
class FailureTally final : public kinds::FailureCount {
 public:
  void add(int channel, const std::string& kind, std::uint64_t count) override {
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

bool write_run(Database& database, const std::string& run_id, const std::string& report) {
  Transaction transaction(database);
  // Leaving without a commit loses nothing, since a known id has added no rows.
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
    for (const auto& test : json.at("tests")) batches.tests.add(run_id, seq++, test, tally);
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
  // The same look says whether the DUT has any run here: a new DUT's (most runs') has no mark
  // to take, and its fresh connection prepares no update.
  bool first = false;
  bool others = false;
  if (dut && !replay) {
    const auto counts =
        database
            .query(
                "SELECT count(CASE WHEN started < $3 OR (started = $3 AND run_id < $4) THEN 1"
                " END), count(*) FROM runs WHERE board = $1 AND dut = $2 AND replay_of IS NULL",
                {board, dut, started, run_id})
            .at(0);
    first = as_integer(counts.at(0)) == 0;
    others = as_integer(counts.at(1)) > 0;
  }
  static const std::string insert = RunRow::insert_sql();
  const auto inserted = database.query(insert, run->values(first));
  if (inserted.empty()) return false;
  // The run that held the mark leaves its day's first runs.
  std::vector<std::pair<DayKey, Value>> displaced;
  if (first && others) {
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
    // neither waits on the other for good: the days' rows in their order, then the totals'.
    for (const Tallies tallies : {Tallies::by_day, Tallies::all_time}) {
      bool tallied = false;
      for (const auto& [other, outcome] : displaced) {
        if (!tallied && tally_order(key, other, tallies)) {
          tally_run(database, tallies, key, (*run)["outcome"], first, tally.by_channel());
          tallied = true;
        }
        untally_first_attempt(database, tallies, other, outcome);
      }
      if (!tallied) tally_run(database, tallies, key, (*run)["outcome"], first, tally.by_channel());
    }
  }
  database.execute("INSERT INTO run_reports (run_id, report) VALUES ($1, $2)", {run_id, report});
  batches.messages.insert(database);
  batches.tests.insert(database);
  batches.failures.insert(database);
  return true;
}

}  // namespace results
