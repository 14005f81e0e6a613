// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/report_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/output_file.h"
#include "results/command/commands.h"
#include "results/command/line_page.h"
#include "station/escaped_text.h"
#include "station/utc_text.h"

namespace results_command {
namespace {

// The filter in words, for the page's header.
std::string filter_words(const results::RunFilter& filter) {
  std::string words;
  const auto add = [&](const char* name, const std::optional<std::string>& value) {
    // A value that is not set adds nothing, so program A with bench B gives "program A, bench B".
    if (value) words += (words.empty() ? "" : ", ") + std::string(name) + " " + *value;
  };
  add("unit", filter.dut);
  add("program", filter.program);
  add("board", filter.board);
  add("bench", filter.bench);
  add("station", filter.station);
  add("outcome", filter.outcome);
  add("started from", filter.since);
  add("started before", filter.until);
  return words.empty() ? "" : "only the runs of " + words;
}

}  // namespace

station::Result<std::string> write_report_page(const Arguments& arguments,
                                               results::Database& database,
                                               const std::string& database_shown) {
  const std::string& path = *arguments.html_file;
  // Opened before the queries, so a file that cannot be opened is reported without reading the
  // database.
  auto target = output::OutputFile::open(path, "the HTML report file", {});
  if (!target) return target.failure();
  results_command::LinePage page;
  page.database = database_shown;
  page.filter = filter_words(arguments.filter);
  page.generated = station::utc_now_text();
  page.by_day = results::yield_rows(database, arguments.filter, results::YieldGroup::day);
  page.by_program = results::yield_rows(database, arguments.filter, results::YieldGroup::program);
  page.channels = results::channel_rows(database, arguments.filter);
  // The limit bounds this list alone; the yield and channel rows cover the whole filter.
  page.latest = results::list_runs(database, arguments.filter, arguments.limit);
  const std::string text = results_command::line_page_html(page);
  auto stream = (*target)->begin();
  if (!stream) return stream.failure();
  std::FILE* file = *stream;
  // Cleared so that a stale value is not reported; where a failing call sets none, EIO stands in,
  // as strerror(0) would describe no error.
  errno = 0;
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = errno ? errno : EIO;
  // Buffered bytes may fail only here or at the close, so both are checked, and the first error is
  // the one kept.
  if (std::fflush(file) != 0 && !error) error = errno ? errno : EIO;
  // Closed after an earlier error too, and before the commit, so the file takes its name only once
  // every byte was handed over.
  if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
  const auto written = error ? station::Failure{std::strerror(error)} : (*target)->commit();
  if (!written)
    return station::Failure{"cannot write the HTML report file " + station::escaped(path) + ": " +
                            written.why()};
  // Success has nothing to say on standard output.
  return std::string();
}

}  // namespace results_command
