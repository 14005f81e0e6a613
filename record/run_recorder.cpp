// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_recorder.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace record {
namespace {

// The board's registers, at its fixed base.
constexpr std::uint16_t kBase = station::BoardWindow::kFirstPort;
constexpr std::uint16_t kRelaysLow = kBase + 0, kInputsLow = kBase + 1, kTtl = kBase + 3,
                        kRelaysHigh = kBase + 4, kInputsHigh = kBase + 5;

// Past this many changes a TTL display's values are only counted (a live display of a busy input
// would otherwise grow the report without bound).
constexpr std::size_t kMaxTtlValues = 1000;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

template <typename Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::string bits(std::uint16_t value, int width) {
  std::string text;
  for (int i = width - 1; i >= 0; --i) text += (value >> i) & 1 ? '1' : '0';
  return text;
}

std::string hex_byte(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

RunRecorder::RunRecorder(const RecordProfile& profile, station::Station& station, RunRecord& record)
    : profile_(profile), station_(station), record_(record) {
  const std::string_view header = profile_.pass_header;
  header_size_ = header.size();
  header_in_words_ = header_size_ > 32 && header_size_ <= 40;
  if (header_in_words_) {
    for (std::size_t i = 0; i < 4; ++i)
      header_words_[i] = load<std::uint64_t>(header.data() + 8 * i);
    header_words_[4] = load<std::uint64_t>(header.data() + header_size_ - 8);
  }
  enter_phases();
}

// Whether `text` begins with the pass header, asked once a pass: a few loads and compares.
[[gnu::always_inline]] inline bool RunRecorder::starts_with_pass_header(
    std::string_view text) const {
  if (!header_in_words_)
    return !profile_.pass_header.empty() && starts_with(text, profile_.pass_header);
  if (text.size() < header_size_) return false;
  const char* at = text.data();
  return load<std::uint64_t>(at) == header_words_[0] &&
         load<std::uint64_t>(at + 8) == header_words_[1] &&
         load<std::uint64_t>(at + 16) == header_words_[2] &&
         load<std::uint64_t>(at + 24) == header_words_[3] &&
         load<std::uint64_t>(at + header_size_ - 8) == header_words_[4];
}

TestRecord* RunRecorder::current() {
  return current_ ? &record_.tests[*current_] : nullptr;
}

void RunRecorder::enter_phases() {
  for (std::size_t i = 0; i < profile_.phases.size(); ++i) {
    const auto& phase = profile_.phases[i];
    if (phase.from_wait != key_waits_) continue;
    TestRecord test(phase.kind);
    test.started_ns = now();
    if (phase.kind == TestRecord::Kind::response_time) {
      test.low_factor = profile_.low_factor;
      test.high_factor = profile_.high_factor;
    }
    const bool reads_ports =
        phase.kind == TestRecord::Kind::loopback || phase.kind == TestRecord::Kind::ttl_display;
    record_.tests.push_back(std::move(test));
    current_ = record_.tests.size() - 1;
    phase_ = i;
    last_ttl_.reset();
    if (reads_ports && !tapping_.tapped())
      tapping_ = station_.ports().tap(kFirstPort, kLastPort, *this);
    if (!reads_ports) tapping_.release();
    // Of a poll loop's texts only its pass headers and its checks' messages are read.
    if (phase.kind == TestRecord::Kind::cos_poll) {
      // Each text it reads begins with one of a few characters; the station passes over the rest.
      std::string firsts;
      for (const std::string_view text : profile_.check_messages)
        if (!text.empty() && firsts.find(text.front()) == std::string::npos) firsts += text.front();
      if (!profile_.pass_header.empty() &&
          firsts.find(profile_.pass_header.front()) == std::string::npos)
        firsts += profile_.pass_header.front();
      want_texts_beginning(firsts);
      poll_ = &record_.tests.back();
    } else {
      want_every_text();
      poll_ = nullptr;
    }
    station_.texts_wanted_changed();
  }
}

void RunRecorder::end_phase() {
  poll_ = nullptr;
  current_.reset();
  phase_.reset();
  tapping_.release();
  want_every_text();
  if (!left_) station_.texts_wanted_changed();
}

void RunRecorder::leave_station() {
  tapping_.release();
  left_ = true;
}

void RunRecorder::key_wait() {
  ++key_waits_;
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
    test->completed = normal_end;
    test->ended_ns = now();
  }
  end_phase();
}

const TestRecord* RunRecorder::cos_poll() const {
  for (const auto& test : record_.tests)
    if (test.kind == TestRecord::Kind::cos_poll) return &test;
  return nullptr;
}

void RunRecorder::record(station::PortAccess access) {
  TestRecord* test = current();
  if (!test) return;
  if (test->kind == TestRecord::Kind::loopback) {
    loopback_access(*test, access);
  } else if (test->kind == TestRecord::Kind::ttl_display &&
             access.kind == station::PortAccess::Kind::read && access.port == kTtl) {
    ttl_sample(*test, access.value, access.time_ns);
  }
}

void RunRecorder::loopback_access(TestRecord& test, const station::PortAccess& access) {
  using Kind = station::PortAccess::Kind;
  if (access.kind == Kind::write) {
    if (access.port == kRelaysLow) written_low_ = access.value;
    if (access.port == kRelaysHigh) written_high_ = access.value;
    return;
  }
  if (access.port == kInputsHigh) read_high_ = access.value;
  // The low inputs are read last, in both programs.
  if (access.port != kInputsLow) return;
  const int width = profile_.channels;
  std::uint16_t written = written_low_;
  std::uint16_t read = access.value;
  if (width > 8) {
    written = static_cast<std::uint16_t>(written_high_ << 8 | written_low_);
    read = static_cast<std::uint16_t>(read_high_ << 8 | access.value);
  }
  LoopbackRow row{bits(written, width), bits(read, width), {}, access.time_ns};
  for (int channel = 0; channel < width; ++channel) {
    if (((written ^ read) >> channel) & 1) row.differing_bits.push_back(channel);
  }
  test.rows.push_back(std::move(row));
}

void RunRecorder::ttl_sample(TestRecord& test, std::uint8_t value, std::uint64_t read_ns) {
  ++test.samples;
  if (last_ttl_ == value) return;
  last_ttl_ = value;
  if (test.values.size() < kMaxTtlValues) {
    test.values.push_back(hex_byte(value));
    test.value_ns.push_back(read_ns);
  } else
    test.values_truncated = true;
}

void RunRecorder::interrupt_taken(std::uint8_t, std::uint64_t) {
  if (TestRecord* test = current(); test && test->kind == TestRecord::Kind::interrupt)
    ++test->interrupts_taken;
}

void RunRecorder::text_written(std::string_view text) {
  if (poll_) {
    // Every pass writes its header; the checks' messages come only with failures.
    if (starts_with_pass_header(text))
      ++poll_->passes;
    else
      cos_poll_text(*poll_, text);
    return;
  }
  TestRecord* test = current();
  if (!test) return;
  switch (test->kind) {
    case TestRecord::Kind::response_time:
      response_row(*test, text);
      break;
    case TestRecord::Kind::interrupt:
      interrupt_step(*test, text);
      break;
    case TestRecord::Kind::cos_poll:
      // Only texts that begin as a pass header or a check's message come here (the station
      // passes over the rest of a pass: its values and blank lines).
      cos_poll_text(*test, text);
      break;
    default:
      break;
  }
}

void RunRecorder::response_row(TestRecord& test, std::string_view text) {
  const std::string line(text);
  if (line.find("Test PASSED") != std::string::npos) test.verdict = true;
  if (line.find("Test FAILED") != std::string::npos) test.verdict = false;
  // A channel's row: its number, then both averages, then the mark if any.
  int channel = 0, no_filters = 0, filters = 0, end = 0;
  if (std::sscanf(line.c_str(), "%d %d %d%n", &channel, &no_filters, &filters, &end) != 3) return;
  ResponseChannel row;
  row.channel = channel;
  row.no_filters = no_filters;
  row.filters = filters;
  const std::string rest = line.substr(static_cast<std::size_t>(end));
  if (rest.find("LOW") != std::string::npos) row.mark = "LOW";
  if (rest.find("HIGH") != std::string::npos) row.mark = "HIGH";
  row.low_limit = static_cast<double>(no_filters) * test.low_factor;
  row.high_limit = static_cast<double>(no_filters) * test.high_factor;
  row.bench_ns = now();
  test.channels.push_back(row);
}

void RunRecorder::interrupt_step(TestRecord& test, std::string_view text) {
  const std::string line(text);
  int step = 0;
  unsigned value = 0;
  char result[8] = {};
  if (std::sscanf(line.c_str(), "Bit %d Interrupt %7[A-Za-z]. value=%x", &step, result, &value) !=
      3)
    return;
  if (step < 0 || step > 15) return;
  if (step == 0) {
    ++test.interrupt_passes;
    if (test.pass_steps.size() < kMaxKeptPasses)
      test.pass_steps.emplace_back();
    else
      test.pass_steps_truncated = true;
  }
  while (static_cast<int>(test.steps.size()) <= step)
    test.steps.push_back({static_cast<int>(test.steps.size()), 0, 0, {}});
  InterruptStep& entry = test.steps[static_cast<std::size_t>(step)];
  const bool passed = std::string_view(result) == "Passed";
  if (test.interrupt_passes <= kMaxKeptPasses && !test.pass_steps.empty())
    test.pass_steps.back() += passed ? 'P' : 'F';
  if (passed) {
    ++entry.passed;
  } else {
    ++entry.failed;
    if (!entry.first_failure_ns) entry.first_failure_ns = now();
  }
}

void RunRecorder::cos_poll_text(TestRecord& test, std::string_view text) {
  if (starts_with_pass_header(text)) {
    ++test.passes;
    return;
  }
  for (int i = 0; i < 4; ++i) {
    const std::string_view message = profile_.check_messages[static_cast<std::size_t>(i)];
    if (message.empty() || !starts_with(text, message)) continue;
    CosCheck& check = test.checks[static_cast<std::size_t>(i)];
    ++check.failures;
    if (!check.first_failure_pass) {
      check.first_failure_pass = test.passes + 1;
      check.first_failure_ns = now();
    }
    tally_failure(test, static_cast<std::size_t>(i));
  }
}

void RunRecorder::tally_failure(TestRecord& test, std::size_t check) {
  // The failure belongs to the pass whose checks are being shown, the one after those counted.
  const std::uint64_t pass = test.passes;
  while (pass / test.tally_bin_passes >= kMaxTallyBins) {
    auto& bins = test.tally_bins;
    for (std::size_t i = 0; i < bins.size(); ++i) {
      if (i % 2 == 0) {
        bins[i / 2] = bins[i];
      } else {
        for (std::size_t k = 0; k < 4; ++k) bins[i / 2][k] += bins[i][k];
      }
    }
    bins.resize((bins.size() + 1) / 2);
    test.tally_bin_passes *= 2;
  }
  const auto bin = static_cast<std::size_t>(pass / test.tally_bin_passes);
  if (test.tally_bins.size() <= bin) test.tally_bins.resize(bin + 1);
  ++test.tally_bins[bin][check];
}

}  // namespace record
