// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/tests/sample_runs.h"

#include <algorithm>

#include "record/report_json.h"
#include "record/run_record.h"

namespace results_testing {
namespace {

// Turns a SampleRun into the JSON report of a run. The program name picks the tests: cospoll gets
// one polling test, relaytest8 gets 8 channels and any other name 16, with loopback, response-time
// and interrupt tests in that order. The fault lists decide where failing values replace healthy
// ones; the other measurements are fixed, so equal input gives an equal record.
bool has(const std::vector<int>& list, int item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Writes the highest channel first: 8 channels and 0x55 give 01010101.
std::string bits(int channels, unsigned pattern) {
  std::string text;
  for (int bit = channels - 1; bit >= 0; --bit) text += (pattern >> bit) & 1 ? '1' : '0';
  return text;
}

record::TestRecord completed(kinds::Result result) {
  record::TestRecord test(std::move(result));
  test.completed = true;
  return test;
}

}  // namespace

std::string report_of(const SampleRun& run) {
  using record::TestRecord;
  record::RunRecord kept;
  kept.program = run.program;
  kept.version = "0.1.0+1.gabcdef0";
  kept.bench = run.bench;
  kept.clock = "fast";
  kept.dut = run.dut;
  kept.station = run.station;
  kept.operator_name = run.operator_name;
  kept.started = run.started;
  kept.finished = run.started;
  kept.bench_ns = 3496541000;
  // Changes this text alone: the tests added below are marked completed even when `ended` names a
  // signal.
  kept.ended = run.ended.value_or("completed");
  kept.errors = run.errors;
  if (run.program == "cospoll") {
    kinds::CosPoll poll;
    poll.passes = 100000;
    for (std::size_t i = 0; i < 4; ++i) poll.checks[i].failures = run.check_failures[i];
    TestRecord test(poll);
    test.completed = true;
    kept.tests.push_back(test);
  } else {
    const int channels = run.program == "relaytest8" ? 8 : 16;
    kinds::Loopback loopback;
    for (unsigned pattern : {0x0000u, 0x5555u, 0xAAAAu, 0xFFFFu}) {
      // Cuts the pattern to the channels there are: with 8 the mask is 0xFF, and 0xAAAA becomes
      // 0xAA.
      pattern &= (1u << channels) - 1;
      unsigned read = pattern;
      kinds::LoopbackRow row;
      for (int bit : run.loopback_bits) {
        // A flip, so a bit must be given once: twice would read back right yet be listed as
        // differing. With bit 0 wrong, 0x55 reads as 0x54.
        read ^= 1u << bit;
        row.differing_bits.push_back(bit);
      }
      row.written = bits(channels, pattern);
      row.read = bits(channels, read);
      row.bench_ns = 10004000;
      loopback.rows.push_back(row);
    }
    kept.tests.push_back(completed(loopback));
    kinds::ResponseTime response;
    response.low_factor = 4;
    response.high_factor = 8;
    for (int channel = 0; channel < channels; ++channel) {
      // HIGH wins for a channel in both lists. The limits are 300 times the factors, 1200 and
      // 2400: 9000 lies above, 300 below and 1500 between.
      const std::string mark = has(run.high_channels, channel)  ? "HIGH"
                               : has(run.low_channels, channel) ? "LOW"
                                                                : "";
      response.channels.push_back({channel, 300,
                                   mark == "HIGH"  ? 9000
                                   : mark == "LOW" ? 300
                                                   : 1500,
                                   mark, 1200, 2400, 2796527000});
    }
    // Follows the lists, not the marks, so even a channel number beyond the last one fails the
    // verdict.
    response.verdict = run.high_channels.empty() && run.low_channels.empty();
    kept.tests.push_back(completed(response));
    kinds::Interrupt interrupt;
    interrupt.passes = 1;
    for (int step = 0; step < channels; ++step) {
      const bool missed = has(run.missed_interrupts, step);
      interrupt.steps.push_back({step, missed ? 0u : 1u, missed ? 1u : 0u,
                                 missed ? std::optional<std::uint64_t>(2900000000) : std::nullopt});
    }
    kept.tests.push_back(completed(interrupt));
  }
  return record::report_json(kept);
}

}  // namespace results_testing
