// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "results/command/export_line.h"
#include "results/command/report_page.h"
#include "results/command/report_text.h"
#include "results/command/table.h"
#include "results/database_result.h"
#include "results/queries.h"
#include "results/recording.h"
#include "results/run_queue.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/station_config.h"
#include "station/escaped_text.h"
#include "station/standard_output.h"

namespace results_command {
namespace {

using Json = nlohmann::ordered_json;
using results::Database;
using results::DatabaseError;
using results::Destination;

using station::Failure;
// A command's text for standard output, or why there is none.
using Answered = station::Result<std::string>;

// The settings, or the destination they or --results name, cannot be read: as a usage mistake.
Failure setup_mistake(std::string why) {
  return Failure{std::move(why), true};
}

// One JSON text for scripts, whatever bytes a name holds.
std::string dumped(const Json& json) {
  // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD, where the default
  // handler would throw. The indent of -1 keeps the text on one line, which export_runs needs for
  // its one object a line.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// An absent value becomes JSON null, so a script can tell it from an empty string.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

station::Result<Destination> destination_of(const Arguments& arguments) {
  const auto found = results::find_recording(arguments.results);
  if (!found) return setup_mistake(found.why());
  const std::optional<results::Recording>& recording = *found;
  if (!recording)
    return Failure{"no results database named: give --results=DEST, or set results = \"DEST\" in " +
                   results::user_config_path() + " or " + results::system_config_path()};
  return recording->destination;
}

std::string cannot(const char* doing, const Destination& destination, const DatabaseError& error) {
  return std::string("cannot ") + doing + " the results database " + destination.shown() + ": " +
         results::fault_advice(error.fault(), error.what());
}

// What cannot be read or written in the database, as the line that says so.
auto cannot_in(const char* doing, const Destination& destination) {
  return [doing, &destination](const DatabaseError& error) {
    return cannot(doing, destination, error);
  };
}

// For the questions: the database as it is, of this build's schema.
station::Result<std::unique_ptr<Database>> open_for_reading(const Destination& destination) {
  return results::guarded(
      [&] {
        auto database = results::open_database(destination, false);
        results::require_schema(*database);
        return database;
      },
      cannot_in("read", destination));
}

// "2026-12-24T08:00:00.000Z" as a terminal shows it: "2026-12-24 08:00:00".
std::string when(const std::string& started) {
  std::string text = started.substr(0, 19);
  // A text of ten characters or fewer has no separator to replace, and the size test keeps the
  // write inside the string.
  if (text.size() > 10) text[10] = ' ';
  return text;
}

// Only the last part of the path is kept, to keep the table narrow: "/run/benches/b2" shows as
// "b2". The JSON output carries the whole path.
std::string bench_name(const std::optional<std::string>& bench) {
  if (!bench) return "(real board)";
  const auto slash = bench->rfind('/');
  return slash == std::string::npos ? *bench : bench->substr(slash + 1);
}

Json summary_json(const results::RunSummary& run) {
  return {{"run_id", run.run_id},
          {"program", run.program},
          {"board", run.board},
          {"bench", optional_text(run.bench)},
          {"dut", optional_text(run.dut)},
          {"station", run.station},
          {"operator", run.operator_name},
          {"started", run.started},
          {"finished", run.finished},
          {"ended", run.ended},
          {"outcome", run.outcome},
          {"exit_status", run.exit_status},
          {"replay_of", optional_text(run.replay_of)}};
}

// A replay's outcome is its replay's, not a board's: said beside it, with the run it replayed.
std::string outcome_shown(const results::RunSummary& run) {
  if (!run.replay_of) return run.outcome;
  if (run.replay_of->empty()) return run.outcome + ", a replay";
  return run.outcome + ", replay of " + run.replay_of->substr(0, 8);
}

Answered list(const Arguments& arguments, Database& database) {
  const auto runs = results::list_runs(database, arguments.filter, arguments.limit);
  if (arguments.json) {
    Json json = Json::array();
    for (const auto& run : runs) json.push_back(summary_json(run));
    return dumped(json);
  }
  Table table({"RUN", "STARTED (UTC)", "PROGRAM", "DUT", "OUTCOME", "STATION", "BENCH"});
  for (const auto& run : runs)
    table.add({run.run_id.substr(0, 8), when(run.started), run.program, run.dut.value_or("-"),
               outcome_shown(run), run.station, bench_name(run.bench)});
  return table.text();
}

// The line for a run whose stored report is not a JSON object.
std::string unreadable_line(const std::string& run_id) {
  return "the stored report of run " + run_id +
         " cannot be read (it is not JSON: the database is damaged or was edited); its row in "
         "the runs table still holds its summary";
}

// Runs named one a line before the rest are counted.
constexpr std::size_t kUnreadableNamed = 10;

Answered show(const Arguments& arguments, Database& database) {
  const auto found = results::run_report(database, arguments.run_id);
  if (!found) return found.failure();
  if (!*found) return Failure{"no run has an id beginning '" + arguments.run_id + "'"};
  const results::StoredReport& stored = **found;
  if (!Json::parse(stored.report, nullptr, false).is_object())
    return Failure{unreadable_line(stored.run_id)};
  return report_for_terminal(stored.report);
}

// The share is a fraction of one: 0.9667 gives "96.7%". No share at all gives "-", which keeps it
// apart from a true "0.0%".
std::string percent(const std::optional<double>& share) {
  if (!share) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", *share * 100);
  return text;
}

Answered yield(const Arguments& arguments, Database& database) {
  const auto rows = results::yield_rows(database, arguments.filter, arguments.by);
  const char* key = arguments.by == results::YieldGroup::program ? "program"
                    : arguments.by == results::YieldGroup::bench ? "bench"
                                                                 : "day";
  if (arguments.json) {
    Json json = Json::array();
    for (const auto& row : rows) {
      const auto share = row.first_pass_yield();
      const auto rate = row.pass_rate();
      json.push_back({{key, optional_text(row.group)},
                      {"runs", row.runs},
                      {"passed", row.passed},
                      {"failed", row.failed},
                      {"errors", row.errors},
                      {"aborted", row.aborted},
                      {"duts", row.duts},
                      {"first_pass_duts", row.first_pass_duts},
                      {"first_pass_yield", share ? Json(*share) : Json(nullptr)},
                      {"pass_rate", rate ? Json(*rate) : Json(nullptr)}});
    }
    return dumped(json);
  }
  std::string heading = key;
  for (char& c : heading) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // As narrow as an 80-column terminal takes beside a program's name.
  Table table({heading, ">RUNS", ">PASS", ">FAIL", ">ERROR", ">ABORTED", ">DUTS", ">1ST PASS",
               ">FIRST-PASS YIELD"});
  for (const auto& row : rows) {
    const std::string group = arguments.by == results::YieldGroup::bench
                                  ? row.group.value_or("(real board)")
                                  : row.group.value_or("-");
    table.add({group, std::to_string(row.runs), std::to_string(row.passed),
               std::to_string(row.failed), std::to_string(row.errors), std::to_string(row.aborted),
               std::to_string(row.duts), std::to_string(row.first_pass_duts),
               percent(row.first_pass_yield())});
  }
  return table.text();
}

Answered channels(const Arguments& arguments, Database& database) {
  const auto rows = results::channel_rows(database, arguments.filter);
  if (arguments.json) {
    Json json = Json::array();
    for (const auto& row : rows) {
      json.push_back({{"board", row.board},
                      {"channel", row.channel},
                      {"failing_runs", row.failing_runs},
                      {"low", row.low},
                      {"high", row.high},
                      {"loopback", row.loopback},
                      {"interrupt", row.interrupt},
                      {"check", row.check}});
    }
    return dumped(json);
  }
  Table table(
      {"BOARD", "CHANNEL", ">FAILING RUNS", ">LOW", ">HIGH", ">LOOPBACK", ">INTERRUPT", ">CHECK"});
  for (const auto& row : rows) {
    const std::string what =
        row.is_check() ? "check " + std::to_string(row.channel) : std::to_string(row.channel);
    table.add({row.board, what, std::to_string(row.failing_runs), std::to_string(row.low),
               std::to_string(row.high), std::to_string(row.loopback),
               std::to_string(row.interrupt), std::to_string(row.check)});
  }
  return table.text();
}

// A spreadsheet takes a cell that begins with one of these for a formula (a tab or a carriage
// return before one too), and a formula can run a command.
bool spreadsheet_formula(const std::string& text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled. A text
// field that a spreadsheet would evaluate gets a leading apostrophe, as spreadsheets write a cell
// kept as text; the one number, the exit status, is left as it is.
std::string csv_field(std::string text, bool number = false) {
  if (!number && spreadsheet_formula(text)) text.insert(0, 1, '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Written as it goes, a run at a time, so a line's years of runs need not fit in memory.
Answered export_runs(const Arguments& arguments, Database& database) {
  if (arguments.csv) {
    // A terminal is shown every name escaped, as the tables show them; a file gets them exactly.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    station::write_standard_output(
        "run_id,program,board,bench,dut,station,operator,started,finished,ended,outcome,"
        "exit_status\r\n");
    results::each_run(database, arguments.filter, [&](const results::RunSummary& run) {
      const std::vector<std::string> fields = {
          run.run_id,           run.program, run.board,         run.bench.value_or(""),
          run.dut.value_or(""), run.station, run.operator_name, run.started,
          run.finished,         run.ended,   run.outcome,       std::to_string(run.exit_status)};
      std::string line;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string field = csv_field(fields[i], i + 1 == fields.size());
        line += (i ? "," : "") + (terminal ? station::escaped(field) : field);
      }
      station::write_standard_output(line + "\r\n");
    });
    return std::string();
  }
  // A stored report that is not JSON (a damaged database, a hand edit) is named and left out;
  // every other run is still exported.
  std::vector<std::string> unreadable;
  std::size_t unreadable_runs = 0;
  // A terminal gets the controls in names as \u escapes, as show writes them: the same JSON.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  results::each_report(
      database, arguments.filter, [&](const results::RunSummary& run, const std::string& report) {
        const std::optional<std::string> line = export_line(run.run_id, report);
        if (!line) {
          if (++unreadable_runs <= kUnreadableNamed)
            unreadable.push_back(unreadable_line(run.run_id));
          return;
        }
        station::write_standard_output(terminal ? report_for_terminal(*line) : *line);
      });
  if (unreadable_runs > kUnreadableNamed)
    unreadable.push_back("and the stored reports of " +
                         std::to_string(unreadable_runs - kUnreadableNamed) +
                         " more runs cannot be read either");
  if (!unreadable.empty()) {
    std::string lines;
    for (const auto& line : unreadable) lines += (lines.empty() ? "" : "\n") + line;
    return Failure{lines};
  }
  return std::string();
}

Answer sync(const Arguments& arguments) {
  const auto config =
      results::read_station_config({results::system_config_path(), results::user_config_path()});
  if (!config) return {"", setup_mistake(config.why())};
  const std::string queue_path = config->queue ? *config->queue : results::default_queue_path();
  // A station whose runs never waited has no queue, and is given none.
  if (std::error_code error; !std::filesystem::exists(queue_path, error) && !error)
    return {arguments.json ? dumped(Json::array())
                           : "no runs wait in the queue " + queue_path + "\n"};
  const auto queue_unreadable = [&](const DatabaseError& error) {
    return "cannot read the queue " + queue_path + ": " + error.what();
  };
  std::unique_ptr<results::RunQueue> queue;
  std::vector<Destination> destinations;
  if (const auto opened = results::guarded(
          [&] {
            queue = std::make_unique<results::RunQueue>(queue_path);
            // A sync or a run sending at the same time finishes first, so that each run is sent
            // and counted once.
            queue->take_sending(true);
            destinations = queue->destinations();
          },
          queue_unreadable);
      !opened)
    return {"", opened.failure()};
  Json json = Json::array();
  std::string text;
  std::string failures;
  const auto fail = [&](const std::string& line) {
    failures += (failures.empty() ? "" : "\n") + line;
  };
  for (const auto& destination : destinations) {
    results::Sending sending;
    std::optional<std::string> failure;
    if (const auto sent = results::guarded(
            [&] {
              auto database = results::open_database(destination, true, results::Patience::bounded);
              results::ensure_schema(*database);
              sending = results::send_queued(*queue, destination, *database);
            },
            cannot_in("write", destination));
        !sent)
      failure = sent.why();
    if (sending.destination_failure)
      failure = cannot("write", destination, *sending.destination_failure);
    if (sending.queue_failure)
      failure = "the queue " + queue_path + " failed while it sent to " + destination.shown() +
                ": " + *sending.queue_failure;
    const std::size_t sent = sending.sent;
    for (const auto& line : sending.unsendable) fail(line);
    const auto left = results::guarded([&] { return queue->count(destination); }, queue_unreadable);
    if (!left && !failure) failure = left.why();
    json.push_back({{"destination", destination.shown()},
                    {"sent", sent},
                    {"waiting", left ? Json(*left) : Json(nullptr)},
                    {"error", optional_text(failure)},
                    {"unsendable", sending.unsendable}});
    text += "sent " + std::to_string(sent) + " run" + (sent == 1 ? "" : "s") + " to " +
            destination.shown() +
            (left && *left ? "; " + std::to_string(*left) + " still wait in the queue" : "") + "\n";
    if (failure) fail(*failure);
  }
  if (destinations.empty()) text = "no runs wait in the queue " + queue_path + "\n";
  std::string out = arguments.json ? dumped(json) : text;
  if (!failures.empty()) return {std::move(out), Failure{failures}};
  return {std::move(out)};
}

Answered migrate(const Arguments& arguments) {
  const auto destination = destination_of(arguments);
  if (!destination) return destination.failure();
  const auto found = results::guarded(
      [&] {
        auto database = results::open_database(*destination, true);
        return results::migrate_schema(*database);
      },
      cannot_in("upgrade", *destination));
  if (!found) return found.failure();
  const int now = results::kSchemaVersion;
  const std::string shown = destination->shown();
  if (arguments.json) return dumped({{"from", *found}, {"to", now}});
  if (*found == now)
    return shown + ": the schema is at version " + std::to_string(now) + " already\n";
  if (*found == 0) return shown + ": the schema made, version " + std::to_string(now) + "\n";
  return shown + ": the schema upgraded from version " + std::to_string(*found) + " to " +
         std::to_string(now) + "\n";
}

// A question of the database the command line names.
Answered ask(const Arguments& arguments) {
  const auto destination = destination_of(arguments);
  if (!destination) return destination.failure();
  auto database = open_for_reading(*destination);
  if (!database) return database.failure();
  return results::guarded(
      [&]() -> Answered {
        switch (*arguments.command) {
          case Command::list:
            return list(arguments, **database);
          case Command::show:
            return show(arguments, **database);
          case Command::yield:
            return yield(arguments, **database);
          case Command::channels:
            return channels(arguments, **database);
          case Command::report:
            return write_report_page(arguments, **database, destination->shown());
          case Command::export_runs:
            return export_runs(arguments, **database);
          default:
            return std::string();
        }
      },
      cannot_in("read", *destination));
}

// The answer of a command that fails or answers, with no text beside its failure.
Answer answer(Answered answered) {
  if (!answered) return {"", answered.failure()};
  return {std::move(*answered)};
}

}  // namespace

Answer run_command(const Arguments& arguments) {
  switch (*arguments.command) {
    case Command::sync:
      return sync(arguments);
    case Command::migrate:
      return answer(migrate(arguments));
    default:
      return answer(ask(arguments));
  }
}

}  // namespace results_command
