// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_recorder.h"

#include <string>
#include <type_traits>

namespace record {

// Turns what happens at the station into test results: key waits open and close the profile's
// phases, and each port access, interrupt or text goes to the recording of the phase that runs,
// which updates that phase's entry in the run record. Events outside a phase are dropped.
// Construction already enters a phase whose from_wait is 0, before the first key wait, and
// finish() stamps the test still open before the phase is cleared.
RunRecorder::RunRecorder(const RecordProfile& profile, station::Station& station, RunRecord& record)
    : profile_(profile),
      station_(station),
      record_(record),
      facts_{profile.channels, profile.low_factor, profile.high_factor, profile.check_messages,
             profile.pass_header} {
  enter_phases();
}

TestRecord* RunRecorder::current() {
  // Looked up by index on each call, because push_back in enter_phases() can move the tests.
  return current_ ? &record_.tests[*current_] : nullptr;
}

template <typename Event>
void RunRecorder::to_recording(Event&& event) {
  TestRecord* test = current();
  if (!test) return;
  std::visit(
      [&](auto& recording) {
        using Recording = std::decay_t<decltype(recording)>;
        // std::monostate has no Result type, so the call must be compiled out for it.
        if constexpr (!std::is_same_v<Recording, std::monostate>)
          event(recording, std::get<typename Recording::Result>(test->result));
      },
      recording_);
}

void RunRecorder::enter_phases() {
  for (std::size_t i = 0; i < profile_.phases.size(); ++i) {
    const auto& phase = profile_.phases[i];
    if (phase.from_wait != key_waits_) continue;
    TestRecord test(phase.kind);
    test.started_ns = now();
    record_.tests.push_back(std::move(test));
    current_ = record_.tests.size() - 1;
    phase_ = i;
    recording_ = kinds::recording_of(phase.kind, facts_);
    to_recording([](auto& recording, auto& result) { recording.start(result); });
    const bool reads_ports = kinds::reads_ports(phase.kind);
    if (reads_ports && !tapping_.tapped())
      tapping_ = station_.ports().tap(kFirstPort, kLastPort, *this);
    if (!reads_ports) tapping_.release();
    // Of a poll loop's texts only its pass headers and its checks' messages are read.
    if (auto* poll = std::get_if<kinds::CosPollRecording>(&recording_)) {
      // Each text it reads begins with one of a few characters; the station passes over the rest.
      want_texts_beginning(poll->firsts());
      // Points into record_.tests, as does the passes counter below, so both hold only until the
      // next push_back; enter_phases() and end_phase() set them anew.
      poll_ = record_.tests.back().as<kinds::CosPoll>();
      poll_recording_ = poll;
      // Every pass writes its header: the station counts those as the passes, a call a pass saved.
      count_texts_beginning(profile_.pass_header, &poll_->passes);
    } else {
      want_every_text();
      count_texts_beginning({}, nullptr);
      poll_ = nullptr;
      poll_recording_ = nullptr;
    }
    station_.texts_wanted_changed();
  }
}

void RunRecorder::end_phase() {
  count_texts_beginning({}, nullptr);
  poll_ = nullptr;
  poll_recording_ = nullptr;
  current_.reset();
  phase_.reset();
  recording_ = std::monostate();
  tapping_.release();
  want_every_text();
  // Once leave_station() has run, ending a phase no longer notifies the station.
  if (!left_) station_.texts_wanted_changed();
}

void RunRecorder::leave_station() {
  tapping_.release();
  left_ = true;
}

void RunRecorder::key_wait() {
  ++key_waits_;
  // key_waits_ is at least 1 here, so a to_wait of 0 never matches and finish() closes that test.
  // With phases 0 to 1 and 1 to 2, the first wait completes the one, then enter_phases() starts
  // the other.
  if (phase_ && profile_.phases[*phase_].to_wait == key_waits_) {
    current()->completed = true;
    current()->ended_ns = now();
    end_phase();
  }
  enter_phases();
}

void RunRecorder::finish(bool normal_end) {
  record_.bench_ns = now();
  if (TestRecord* test = current()) {
    // A test whose to_wait was never reached still counts as completed on a normal end.
    test->completed = normal_end;
    test->ended_ns = now();
  }
  end_phase();
}

const kinds::CosPoll* RunRecorder::cos_poll() const {
  for (const auto& test : record_.tests)
    if (const auto* poll = test.as<kinds::CosPoll>()) return poll;
  return nullptr;
}

void RunRecorder::record(station::PortAccess access) {
  to_recording([&](auto& recording, auto& result) { recording.access(result, access); });
}

void RunRecorder::interrupt_taken(std::uint8_t, std::uint64_t now_ns) {
  to_recording([&](auto& recording, auto& result) { recording.interrupt(result, now_ns); });
}

void RunRecorder::text_written(std::string_view text) {
  if (poll_) {
    poll_recording_->text(*poll_, text, station_.clock());
    return;
  }
  to_recording(
      [&](auto& recording, auto& result) { recording.text(result, text, station_.clock()); });
}

}  // namespace record
