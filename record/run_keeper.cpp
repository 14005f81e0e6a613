// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_keeper.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/report_json.h"
#include "record/run_page.h"
#include "station/escaped_text.h"
#include "station/exit.h"
#include "station/utc_text.h"

namespace record {
namespace {

// The buffer starts zeroed and its last byte is held back, so a name cut short still ends in a
// null. A failure gives an empty name.
std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Goes by the real user id, and falls back to its number when the password database has no entry
// for it.
std::string user_name() {
  if (const passwd* entry = getpwuid(getuid())) return entry->pw_name;
  return std::to_string(getuid());
}

// What the end of a run with this status was, in the report's words.
std::string ending(int status, const PassBound* bound) {
  // A poll loop stopped by its bound gives the bound's reason. One that ended otherwise left the
  // reason empty and counts as completed.
  if (status == 0) return bound && !bound->reason().empty() ? bound->reason() : "completed";
  if (status == station::kExitKeyboardClosed) return "keyboard-closed";
  // Statuses above 128 stand for a signal: 143 - 128 = 15 gives "signal SIGTERM". A number without
  // a name is written as it is.
  if (status > 128) {
    const char* name = sigabbrev_np(status - 128);
    return std::string("signal ") +
           (name ? std::string("SIG") + name : std::to_string(status - 128));
  }
  return "error";
}

// Statuses that say more than a verdict could, and so are never replaced.
bool status_wins(int status) {
  return status == station::kExitKeyboardClosed || status > 128;
}

}  // namespace

// Options and provenance are copied, but the profile is held by reference and must outlive the
// keeper.
RunKeeper::RunKeeper(const KeepOptions& options, const RecordProfile& profile,
                     const Provenance& provenance)
    : options_(options), profile_(profile), provenance_(provenance) {}

// Closes streams that begin() opened and finish() did not get to. write_file() nulls each one it
// takes, so none is closed twice.
RunKeeper::~RunKeeper() {
  if (report_) std::fclose(report_);
  if (html_) std::fclose(html_);
}

// The first step of open(), begin(), attach(), finish(). It copies into the record what is known
// before the run and opens the targets asked for. The first refusal ends it, and the half-built
// keeper goes with it.
station::Result<std::unique_ptr<RunKeeper>> RunKeeper::open(
    const KeepOptions& options, const RecordProfile& profile, const Provenance& provenance,
    std::vector<output::ProtectedFile> guarded) {
  std::unique_ptr<RunKeeper> keeper(new RunKeeper(options, profile, provenance));
  RunRecord& record = keeper->record_;
  record.program = provenance.program;
  record.version = provenance.version;
  record.bench = provenance.bench;
  record.ports = provenance.ports;
  record.clock = station::pace_name(options.pace);
  record.dut = provenance.dut;
  record.replay_of = provenance.replay_of;
  record.station = host_name();
  record.operator_name = user_name();
  record.started = provenance.started;
  record.trace_file = options.trace_file;
  record.vcd_file = options.asked.vcd_file;
  if (options.asked.report_file) {
    auto report = output::OutputFile::open(*options.asked.report_file, "the report file", guarded);
    if (!report) return report.failure();
    keeper->report_target_ = std::move(*report);
    // Each file opened joins the guarded ones, so the page and the waveform are checked against
    // the report as well. The waveform comes last and has nobody to be guarded from.
    for (auto& file : keeper->report_target_->identities()) guarded.push_back(std::move(file));
  }
  if (options.asked.html_file) {
    auto html = output::OutputFile::open(*options.asked.html_file, "the HTML report file", guarded);
    if (!html) return html.failure();
    keeper->html_target_ = std::move(*html);
    for (auto& file : keeper->html_target_->identities()) guarded.push_back(std::move(file));
  }
  if (options.asked.vcd_file) {
    auto vcd = output::OutputFile::open(*options.asked.vcd_file, "the waveform file", guarded);
    if (!vcd) return vcd.failure();
    keeper->vcd_target_ = std::move(*vcd);
  }
  return keeper;
}

// Must come before attach(), which connects the waveform recorder only if it has been made here.
station::Result<station::Done> RunKeeper::begin() {
  if (report_target_) {
    auto report = report_target_->begin();
    if (!report) return report.failure();
    report_ = *report;
  }
  if (html_target_) {
    auto html = html_target_->begin();
    if (!html) return html.failure();
    html_ = *html;
  }
  if (vcd_target_) {
    auto vcd = vcd_target_->begin();
    if (!vcd) return vcd.failure();
    std::FILE* file = *vcd;
    std::string comment = provenance_.line();
    // A '$' would end the header's comment early.
    for (char& c : comment) {
      if (c == '$') c = '?';
    }
    waveform_ = std::make_unique<WaveformRecorder>(
        profile_, file,
        VcdWriter::Header{provenance_.started, provenance_.program + " " + provenance_.version,
                          comment, ""});
    if (const auto flushed = waveform_->flush(); !flushed) {
      return station::Failure{"cannot write the waveform file " +
                              station::escaped(*options_.asked.vcd_file) + ": " + flushed.why()};
    }
  }
  return station::Done{};
}

void RunKeeper::attach(station::Station& station) {
  station_ = &station;
  if (options_.asked.bounded()) {
    bound_ = std::make_unique<PassBound>(options_.asked.passes, options_.asked.seconds_ns);
    // The station gets a bare pointer to an object the keeper owns, so detach() has to take it
    // back before the keeper goes.
    station.set_poll_bound(bound_.get());
  }
  // The recorder taps the bus itself only while a test is read from there (so cospoll's ports, and
  // the relay programs' in their response-time test, stay untapped).
  if (options_.reads_tests(profile_)) {
    recorder_ = std::make_unique<RunRecorder>(profile_, station, record_);
    station.add_observer(recorder_.get());
    // Under the same condition as the removal in detach(); the two must change together.
    if (profile_.reads_bus()) station.add_station_observer(*recorder_);
  }
  if (waveform_) {
    station.add_station_observer(*waveform_);
    taps_.push_back(
        station.ports().tap(WaveformRecorder::kFirstPort, WaveformRecorder::kLastPort, *waveform_));
  }
}

// Without a waveform there is nothing to fail, so the answer is true. The file is committed only
// after the recorder has closed without error; otherwise its target is dropped uncommitted.
bool RunKeeper::close_waveform(std::uint64_t end_ns) {
  if (!waveform_) return true;
  auto written = waveform_->close(end_ns);
  waveform_.reset();
  if (written) written = vcd_target_->commit();
  vcd_target_.reset();
  if (written) return true;
  const std::string& why = written.why();
  const std::string line = record_.program + ": the waveform file " +
                           station::escaped(*options_.asked.vcd_file) +
                           " could not be written: " + why;
  std::fprintf(stderr, "%s\n", line.c_str());
  // finish() works out the outcome after this call, so the line counts towards it and reaches the
  // page and the report.
  record_.errors.push_back(line);
  return false;
}

// Does nothing when no station is attached, so a second call is harmless.
void RunKeeper::detach() {
  if (!station_) return;
  taps_.clear();
  if (recorder_) {
    recorder_->leave_station();
    station_->remove_observer(recorder_.get());
    if (profile_.reads_bus()) station_->remove_station_observer(*recorder_);
  }
  if (waveform_) station_->remove_station_observer(*waveform_);
  // A bound that something else has since set on the station is left in place.
  if (bound_ && station_->poll_bound() == bound_.get()) station_->set_poll_bound(nullptr);
  station_ = nullptr;
}

int RunKeeper::finish(int status, bool program_returned) {
  if (station_) {
    // Read while the station is still attached; detach() clears the pointer, and the waveform's
    // end time below needs the value.
    record_.bench_ns = station_->clock().now_ns();
    taps_.clear();
    if (recorder_) recorder_->finish(program_returned);
    detach();
  }
  // A run whose program came to its end completed, even when its trace then failed (an error).
  record_.ended = ending(program_returned ? 0 : status, bound_.get());
  // Gives an error ending at least one line of explanation. A program that returned is "completed"
  // even with a nonzero status, and gets no line here.
  if (status != 0 && record_.ended == "error" && record_.errors.empty())
    record_.errors.push_back(record_.program + ": the run ended with status " +
                             std::to_string(status));
  if (bound_ && recorder_) {
    if (const auto* poll = recorder_->cos_poll()) {
      std::string line =
          record_.program + ": " + std::to_string(poll->passes) + " passes; failures:";
      for (const auto& check : poll->checks) {
        line += " check " + std::to_string(check.check) + ": " + std::to_string(check.failures) +
                (check.check < 4 ? "," : "");
      }
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  // The close stands first in the condition so that it runs whatever the status; after the && it
  // would be skipped for a run ended by a signal.
  if (!close_waveform(record_.bench_ns) && !status_wins(status))
    status = station::kExitRecordIncomplete;
  // A run that ended normally with an error line of its own (no board answered) passed nothing.
  const RunRecord::Outcome outcome = record_.outcome();
  // The verdict replaces only a status of 0, so an incomplete record found just above keeps its
  // own status.
  if (options_.asked.status && status == 0 &&
      (outcome == RunRecord::Outcome::fail || outcome == RunRecord::Outcome::error))
    status = station::kExitTestFailed;
  record_.exit_status = status;
  record_.finished = station::utc_now_text();
  // The page first: when it fails, the JSON report says so.
  if (html_) {
    if (const auto written = write_file(html_target_, html_, run_page_html(record_)); !written) {
      const std::string line = record_.program + ": the HTML report file " +
                               station::escaped(*options_.asked.html_file) +
                               " could not be written: " + written.why();
      std::fprintf(stderr, "%s\n", line.c_str());
      record_.errors.push_back(line);
      if (!status_wins(status)) status = station::kExitRecordIncomplete;
      // Set again because the JSON text is made from the record just below.
      record_.exit_status = status;
    }
  }
  // Made once, so the report file and the database are given the same text.
  const std::string text = report_ || options_.results ? report_json(record_) : "";
  if (report_) {
    if (const auto written = write_file(report_target_, report_, text); !written) {
      std::fprintf(stderr, "%s: the report file %s could not be written: %s\n",
                   record_.program.c_str(), station::escaped(*options_.asked.report_file).c_str(),
                   written.why().c_str());
      if (!status_wins(status)) status = station::kExitRecordIncomplete;
    }
  }
  // The database has the run as the report has it; a database that cannot take it changes
  // neither the run's status nor its files.
  write_results(text);
  return status;
}

void RunKeeper::write_results(const std::string& text) {
  if (!options_.results) return;
  // Both ways hand over the run id from the provenance, so the run keeps the id it had from its
  // start.
  const auto recorded =
      options_.results_writer
          ? options_.results_writer->record(*options_.results, text, provenance_.run_id)
          : results::record_run(*options_.results, text, provenance_.run_id);
  if (!recorded)
    std::fprintf(stderr, "%s: %s\n", record_.program.c_str(),
                 station::escaped(recorded.why()).c_str());
}

station::Result<station::Done> RunKeeper::write_file(std::unique_ptr<output::OutputFile>& target,
                                                     std::FILE*& stream, const std::string& text) {
  std::FILE* file = stream;
  // Cleared before the close, so the destructor cannot close the same stream again.
  stream = nullptr;
  // A short write that sets no errno is then reported as EIO and not as some earlier call's error.
  errno = 0;
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = errno ? errno : EIO;
  // Buffered text may meet a full disk only at the flush or the close, so both are checked. The
  // first error is the one kept, and the close runs even after a failure.
  if (std::fflush(file) != 0 && !error) error = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
  auto written = error ? station::Failure{std::strerror(error)} : target->commit();
  target.reset();
  return written;
}

}  // namespace record
