// SPDX-License-Identifier: GPL-2.0-or-later
// What a run leaves for the test line: who, where, what, and each test's results with their bench
// times. Filled by the run recorder, written as JSON by the report writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace record {

struct LoopbackRow {
  std::string written;  // bits as the row shows them, most significant first
  std::string read;
  std::vector<int> differing_bits;  // channel numbers, bit 0 = channel 0
  std::uint64_t bench_ns = 0;       // when the read-back was taken
};

struct ResponseChannel {
  int channel = 0;
  int no_filters = 0;
  int filters = 0;
  std::string mark;  // "", "LOW" or "HIGH", as the row shows it
  // The accepted band of the filtered average (both ends included).
  double low_limit = 0;
  double high_limit = 0;
  std::uint64_t bench_ns = 0;  // when the row was shown
};

struct InterruptStep {
  int step = 0;
  std::uint64_t passed = 0;  // passes in which the step saw its interrupt
  std::uint64_t failed = 0;
  std::optional<std::uint64_t> first_failure_ns;
};

struct CosCheck {
  int check = 0;
  std::uint64_t failures = 0;
  std::optional<std::uint64_t> first_failure_pass;  // counted from 1
  std::optional<std::uint64_t> first_failure_ns;
};

// How much of a long run a record keeps in detail (the counts are always whole).
constexpr std::size_t kMaxKeptPasses = 1000;
constexpr std::size_t kMaxTallyBins = 256;

// One test as far as the run got into it; `completed` once the program went past it.
struct TestRecord {
  enum class Kind { loopback, response_time, interrupt, ttl_display, cos_poll };
  Kind kind;
  bool completed = false;
  std::uint64_t started_ns = 0;
  std::uint64_t ended_ns = 0;

  std::vector<LoopbackRow> rows;

  std::vector<ResponseChannel> channels;
  float low_factor = 0;
  float high_factor = 0;
  std::optional<bool> verdict;  // the program's own "Test PASSED" / "Test FAILED"

  std::vector<InterruptStep> steps;
  std::uint64_t interrupt_passes = 0;  // passes begun
  // The steps of each pass as they ended, 'P' passed or 'F' failed, in step order; the first
  // kMaxKeptPasses passes only.
  std::vector<std::string> pass_steps;
  bool pass_steps_truncated = false;
  std::uint64_t interrupts_taken = 0;

  std::uint64_t samples = 0;
  std::vector<std::string> values;      // the samples as they changed, two hex digits each
  std::vector<std::uint64_t> value_ns;  // when each of them was read
  bool values_truncated = false;

  std::uint64_t passes = 0;
  std::array<CosCheck, 4> checks{{{1, 0, {}, {}}, {2, 0, {}, {}}, {3, 0, {}, {}}, {4, 0, {}, {}}}};
  // Each check's failures over the run, in runs of `tally_bin_passes` passes from the first: at
  // most kMaxTallyBins of them, two neighbours made one when the run outgrows them.
  std::vector<std::array<std::uint64_t, 4>> tally_bins;
  std::uint64_t tally_bin_passes = 1;

  TestRecord(Kind k) : kind(k) {}
  // nullopt: the test has no verdict of its own (the TTL display), or none yet.
  std::optional<bool> passed() const;
};

const char* test_name(TestRecord::Kind kind);

struct RunRecord {
  std::string program;
  std::string version;
  std::optional<std::string> bench;  // nullopt on the real board
  std::optional<std::string> ports;  // on the real board, how its ports were reached
  std::string clock;                 // "fast", "live" or "wall"
  std::optional<std::string> dut;
  // A replay: the id of the run it replayed (empty when its recording names none).
  std::optional<std::string> replay_of;
  std::string station;
  std::string operator_name;
  std::optional<std::string> trace_file;
  std::optional<std::string> vcd_file;
  std::string started;  // ISO 8601 UTC
  std::string finished;
  std::uint64_t bench_ns = 0;
  std::string ended = "completed";
  // Lines the run also put on standard error: errors make the outcome ERROR, warnings do not.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  int exit_status = 0;
  std::vector<TestRecord> tests;

  enum class Outcome { pass, fail, aborted, error };
  Outcome outcome() const;
  bool passed() const { return outcome() == Outcome::pass; }
};

const char* outcome_name(RunRecord::Outcome outcome);

}  // namespace record
