// SPDX-License-Identifier: GPL-2.0-or-later
// What a run keeps besides its screens, as the command line asks: the JSON report (--report), the
// same as a page (--html), the waveform (--vcd), the verdict as exit status (--status), cospoll's
// bounds (--passes,
// --seconds) and the run in the results database (--results). It watches the station; the programs
// know nothing of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "record/keep_request.h"
#include "record/poll_bound.h"
#include "record/provenance.h"
#include "record/run_record.h"
#include "record/run_recorder.h"
#include "record/waveform_recorder.h"
#include "results/recording.h"
#include "results/writer_process.h"
#include "station/station.h"

namespace record {

// What the run keeps, and how its bench time runs. Whether anything is kept at all, and whether
// the run's tests are read, are decided here and nowhere else.
struct KeepOptions {
  KeepRequest asked;
  station::Pace pace = station::Pace::fast;   // the report's clock
  std::optional<std::string> trace_file;      // named in the report; the runner writes it
  std::optional<results::Recording> results;  // the results database the run is written to
  // Where set, the run is written there by that process (a confined run's), not by this one.
  std::shared_ptr<results::WriterProcess> results_writer;

  // A file, a verdict, a bound or a database: without one the run needs no keeper.
  bool keeps_anything() const {
    return asked.report_file || asked.html_file || asked.vcd_file || asked.status ||
           asked.bounded() || results;
  }
  // The tests' results are read only by the report, its page, the results database, the verdict
  // and a bound poll loop's tally; a recorder nothing reads would cost every pass of a poll loop.
  bool reads_tests(const RecordProfile& profile) const {
    return asked.report_file || asked.html_file || results || asked.status ||
           (asked.bounded() && profile.polls());
  }
};

class RunKeeper {
 public:
  // Checks the report, page and waveform files as the trace is (the caller has dropped its
  // privileges), never over one of `guarded`; refused when one is. Nothing at their names is
  // touched.
  static station::Result<std::unique_ptr<RunKeeper>> open(
      const KeepOptions& options, const RecordProfile& profile, const Provenance& provenance,
      std::vector<output::ProtectedFile> guarded);
  ~RunKeeper();

  // The run is sure to start: the waveform's header is written, so a device that takes nothing
  // is found out here.
  station::Result<station::Done> begin();

  // Before the program starts: the recorders watch the station, the bounds end its poll loop.
  void attach(station::Station& station);

  // Takes the recorders, taps and bound off the station; finish() does it too. A run that keeps
  // nothing of itself (a replay that left its recording) calls it before the station goes.
  void detach();

  // Lines the runner put on standard error about the run: errors make its outcome ERROR.
  void add_error(const std::string& line) { record_.errors.push_back(line); }
  void add_warning(const std::string& line) { record_.warnings.push_back(line); }

  // The run is over and the terminal is back. `status` is what the process would return and
  // `program_returned` whether the program's main came to its end. Writes the files, each taking
  // its name once complete, and the bound run's line on standard error; returns the status to
  // exit with.
  int finish(int status, bool program_returned);

 private:
  RunKeeper(const KeepOptions& options, const RecordProfile& profile, const Provenance& provenance);
  // Writes `text` to the file begun as `stream` and gives it its name, else says why not. Both
  // are given up either way.
  static station::Result<station::Done> write_file(std::unique_ptr<output::OutputFile>& target,
                                                   std::FILE*& stream, const std::string& text);
  // Into the results database, or its queue; the line on standard error when it could not.
  void write_results(const std::string& text);
  // Closes the waveform; true when it was written completely.
  bool close_waveform(std::uint64_t end_ns);

  const KeepOptions options_;
  const RecordProfile& profile_;
  const Provenance provenance_;
  RunRecord record_;
  std::unique_ptr<output::OutputFile> report_target_;
  std::unique_ptr<output::OutputFile> vcd_target_;
  std::FILE* report_ = nullptr;
  std::unique_ptr<output::OutputFile> html_target_;
  std::FILE* html_ = nullptr;
  std::unique_ptr<WaveformRecorder> waveform_;
  std::unique_ptr<RunRecorder> recorder_;
  std::unique_ptr<PassBound> bound_;
  station::Station* station_ = nullptr;
  // The recorders' taps on the bus, taken off at the end.
  std::vector<station::PortTapping> taps_;
};

}  // namespace record
