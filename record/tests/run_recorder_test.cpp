// SPDX-License-Identifier: GPL-2.0-or-later
// Whole programs run in-process on shipped benches with the run recorder watching: each test's
// results in the record are what the screen and the port trace of the same run show.
#include "record/run_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cospoll/cospoll.h"
#include "cospoll/record_profile.h"
#include "record/poll_bound.h"
#include "relaytest16/record_profile.h"
#include "relaytest16/relaytest16.h"
#include "relaytest8/record_profile.h"
#include "relaytest8/relaytest8.h"
#include "testing/bench_run.h"
#include "testing/program_run.h"
#include "testing/whole_run_keys.h"

namespace {

using record::RunRecord;
using record::TestRecord;
using testing_support::ProgramRun;
using testing_support::relaytest16_keys;
using Kind = TestRecord::Kind;

// Runs each program to its end inside the constructor of RecordedRun, then compares the finished
// record with evidence gathered apart from the recorder: the screen as it stood at a key wait, and
// the trace of port accesses. The bench file decides which fault the board has, and the scripted
// keys decide how far the program gets and how many passes it makes. The cospoll tests have no
// keys and end through a PassBound instead. Times are in nanoseconds on the bench clock, so kMs is
// one millisecond.
constexpr std::uint64_t kMs = 1'000'000;

sim::BenchConfig bench(const std::string& file) {
  return testing_support::shipped_bench(file);
}

// A program run with the recorder watching it.
struct RecordedRun {
  RecordedRun(const record::RecordProfile& profile, const sim::BenchConfig& config,
              station::ScriptKeySource keys, void (*main)(), station::PollBound* bound = nullptr)
      : run(config, std::move(keys)), recorder(profile, run.station(), record) {
    run.station().add_observer(&recorder);
    run.station().add_station_observer(recorder);
    run.station().set_poll_bound(bound);
    status = run.run(main);
    run.station().remove_observer(&recorder);
    run.station().remove_station_observer(recorder);
    recorder.finish(status == 0);
    record.ended = status == 0 ? "completed" : status == 3 ? "keyboard-closed" : "error";
  }
  template <typename Result>
  const Result* result() const {
    for (const auto& each : record.tests)
      if (const auto* found = each.as<Result>()) return found;
    return nullptr;
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> kinds;
    for (const auto& each : record.tests) kinds.push_back(each.kind());
    return kinds;
  }

  // The order of these members matters: the recorder is constructed from run.station() and
  // `record`, so both must be declared before it.
  ProgramRun run;
  RunRecord record;
  record::RunRecorder recorder;
  int status = -1;
};

// The loopback rows of the record are the program's table on the screen at key wait `wait`: the
// written and the read digits of each row.
void expect_rows_as_shown(const kinds::Loopback& loopback, const ProgramRun& run, int wait,
                          int bits) {
  ASSERT_EQ(loopback.rows.size(), 4u);
  const auto& table = run.key_waits().at(static_cast<std::size_t>(wait));
  for (std::size_t i = 0; i < 4; ++i) {
    const int row = 10 + 2 * static_cast<int>(i);
    EXPECT_EQ(loopback.rows[i].written, table.text(row, 2, bits)) << row;
    EXPECT_EQ(loopback.rows[i].read, table.text(row, 2 + bits + 6, bits)) << row;
  }
}

TEST(RunRecorder, StuckRelayShowsInTheLoopbackRowsAndTheResponseTimeVerdict) {
  RecordedRun recorded(relaytest16::record_profile, bench("tervo16-relay3-stuck-on.toml"),
                       relaytest16_keys(), &relaytest16::main);
  ASSERT_EQ(recorded.status, 0);
  EXPECT_EQ(recorded.kinds(), (std::vector<Kind>{Kind::loopback, Kind::response_time,
                                                 Kind::interrupt, Kind::ttl_display}));
  const auto* loopback = recorded.result<kinds::Loopback>();
  ASSERT_NE(loopback, nullptr);
  expect_rows_as_shown(*loopback, recorded.run, 1, 16);
  ASSERT_EQ(loopback->rows.size(), 4u);
  // Relay 3 is on whatever is written: the rows that write it off read it on.
  EXPECT_EQ(loopback->rows[0].differing_bits, std::vector<int>{3});
  EXPECT_EQ(loopback->rows[1].differing_bits, std::vector<int>{3});
  EXPECT_TRUE(loopback->rows[2].differing_bits.empty());
  EXPECT_TRUE(loopback->rows[3].differing_bits.empty());
  EXPECT_EQ(loopback->passed(), false);

  const auto* response = recorded.result<kinds::ResponseTime>();
  ASSERT_NE(response, nullptr);
  ASSERT_EQ(response->channels.size(), 16u);
  EXPECT_EQ(response->verdict, false);
  for (const auto& channel : response->channels) {
    // Channels 0-7 share the input byte with the stuck bit, so none of them ever matches.
    EXPECT_EQ(channel.mark, channel.channel < 8 ? "HIGH" : "") << channel.channel;
    EXPECT_EQ(channel.low_limit, channel.no_filters * 4.0) << channel.channel;
    EXPECT_EQ(channel.high_limit, channel.no_filters * 8.0) << channel.channel;
  }
  EXPECT_EQ(recorded.record.outcome(), RunRecord::Outcome::fail);
  EXPECT_FALSE(recorded.record.passed());
}

TEST(RunRecorder, HealthyTervo16PassesEveryTestWithItsLimits) {
  RecordedRun recorded(relaytest16::record_profile, bench("tervo16-healthy.toml"),
                       relaytest16_keys(2), &relaytest16::main);
  ASSERT_EQ(recorded.status, 0);
  for (const auto& test : recorded.record.tests) {
    EXPECT_TRUE(test.completed) << kinds::test_name(test.kind());
    EXPECT_NE(test.passed(), false) << kinds::test_name(test.kind());
  }
  const auto* response = recorded.result<kinds::ResponseTime>();
  ASSERT_NE(response, nullptr);
  ASSERT_EQ(response->channels.size(), 16u);
  for (const auto& channel : response->channels) {
    EXPECT_EQ(channel.mark, "");
    EXPECT_GE(channel.filters, channel.low_limit);
    EXPECT_LE(channel.filters, channel.high_limit);
  }
  const auto* irq = recorded.result<kinds::Interrupt>();
  ASSERT_NE(irq, nullptr);
  ASSERT_EQ(irq->steps.size(), 16u);
  // The ending key comes during the first step of a third pass, which runs to its end.
  EXPECT_EQ(irq->passes, 3u);
  for (const auto& step : irq->steps) EXPECT_EQ(step.passed, step.step == 0 ? 3u : 2u) << step.step;
  // Each pass's steps in order, the third cut short after its first.
  EXPECT_EQ(irq->pass_steps,
            (std::vector<std::string>{std::string(16, 'P'), std::string(16, 'P'), "P"}));
  const auto* ttl = recorded.result<kinds::TtlDisplay>();
  ASSERT_NE(ttl, nullptr);
  EXPECT_EQ(ttl->samples, 1u);  // the typed-ahead key ends the display after its first sample
  EXPECT_EQ(recorded.record.outcome(), RunRecord::Outcome::pass);
}

TEST(RunRecorder, MissingInterruptFailsEveryStepOfEveryPass) {
  RecordedRun recorded(relaytest16::record_profile, bench("tervo16-no-interrupt.toml"),
                       relaytest16_keys(2), &relaytest16::main);
  ASSERT_EQ(recorded.status, 0);
  const auto* irq = recorded.result<kinds::Interrupt>();
  ASSERT_NE(irq, nullptr);
  ASSERT_EQ(irq->steps.size(), 16u);
  for (const auto& step : irq->steps) {
    EXPECT_EQ(step.passed, 0u) << step.step;
    EXPECT_EQ(step.failed, step.step == 0 ? 3u : 2u) << step.step;
  }
  EXPECT_EQ(irq->pass_steps,
            (std::vector<std::string>{std::string(16, 'F'), std::string(16, 'F'), "F"}));
  EXPECT_EQ(irq->interrupts_taken, 0u);
  EXPECT_EQ(irq->passed(), false);
  EXPECT_EQ(recorded.record.outcome(), RunRecord::Outcome::fail);
}

TEST(RunRecorder, Relaytest8ShowsItsTtlInputsFirstAndEightChannels) {
  station::ScriptKeySource keys;
  keys.press_after(5 * kMs, '0');
  for (char key : std::string("1234567")) keys.press(static_cast<std::uint8_t>(key));
  RecordedRun recorded(relaytest8::record_profile, bench("tervo8-healthy.toml"), std::move(keys),
                       &relaytest8::main);
  ASSERT_EQ(recorded.status, 0);
  EXPECT_EQ(recorded.kinds(), (std::vector<Kind>{Kind::ttl_display, Kind::loopback,
                                                 Kind::response_time, Kind::interrupt}));
  const auto* ttl = recorded.result<kinds::TtlDisplay>();
  ASSERT_NE(ttl, nullptr);
  // The live display reads base+3 once per pass, with no wait: many samples of few values.
  std::uint64_t reads = 0;
  for (const auto& access : recorded.run.trace())
    if (access.port == 0x303 && access.kind == station::PortAccess::Kind::read) ++reads;
  EXPECT_EQ(ttl->samples, reads);
  EXPECT_GT(ttl->samples, 100u);
  const auto* loopback = recorded.result<kinds::Loopback>();
  ASSERT_NE(loopback, nullptr);
  expect_rows_as_shown(*loopback, recorded.run, 2, 8);
  const auto* response = recorded.result<kinds::ResponseTime>();
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->channels.size(), 8u);
  EXPECT_EQ(response->verdict, true);
  EXPECT_EQ(recorded.record.outcome(), RunRecord::Outcome::pass);
}

// The slowest interrupt is timed from its step's relay write: the input follows through its
// filter (fitted at the filter prompts), then the board's latency. One that comes after the
// step's wait failed the step and is no step's latency.
TEST(RunRecorder, InterruptLatencyIsTheSlowestStepsFromItsRelayWrite) {
  const struct {
    std::uint32_t irq_latency_us;
    bool no_interrupt;
    std::optional<std::uint64_t> longest_ns;
  } cases[] = {
      {20, false, (300 * 5 + 20) * 1000ull},
      {250'000, false, (300 * 5 + 250'000) * 1000ull},
      {400'000, false, std::nullopt},  // later than the 300 ms the step waits
      {20, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.irq_latency_us);
    sim::BenchConfig config = bench("tervo16-healthy.toml");
    config.tervo().timings.irq_latency_us = c.irq_latency_us;
    config.tervo().faults.no_interrupt = c.no_interrupt;
    RecordedRun recorded(relaytest16::record_profile, config, relaytest16_keys(2),
                         &relaytest16::main);
    ASSERT_EQ(recorded.status, 0);
    const auto* irq = recorded.result<kinds::Interrupt>();
    ASSERT_NE(irq, nullptr);
    EXPECT_EQ(irq->longest_latency_ns, c.longest_ns);
    EXPECT_EQ(irq->passed(), c.longest_ns.has_value());
  }
}

TEST(RunRecorder, TtlValuesKeepTheTimeOfTheReadThatFirstShowedEach) {
  RecordedRun recorded(relaytest8::record_profile, bench("tervo8-healthy.toml"),
                       testing_support::relaytest8_keys(), &relaytest8::main);
  ASSERT_EQ(recorded.status, 0);
  const auto* ttl = recorded.result<kinds::TtlDisplay>();
  ASSERT_NE(ttl, nullptr);
  const std::uint64_t ended_ns = recorded.record.tests.at(0).ended_ns;  // the display is first
  std::vector<std::string> changes;
  std::vector<std::uint64_t> change_ns;
  for (const auto& access : recorded.run.trace()) {
    if (access.port != 0x303 || access.kind != station::PortAccess::Kind::read) continue;
    if (access.time_ns > ended_ns) break;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(access.value));
    if (!changes.empty() && changes.back() == hex) continue;
    changes.push_back(hex);
    change_ns.push_back(access.time_ns);
  }
  ASSERT_GE(changes.size(), 2u) << "the key comes after the second value";
  EXPECT_EQ(ttl->values, changes);
  EXPECT_EQ(ttl->value_ns, change_ns);
}

TEST(RunRecorder, RunEndedInsideATestLeavesItIncompleteAndTheRestAbsent) {
  station::ScriptKeySource keys;
  keys.press('1').press('2').press('3');  // the keyboard closes at the second filter prompt
  RecordedRun recorded(relaytest16::record_profile, bench("tervo16-healthy.toml"), std::move(keys),
                       &relaytest16::main);
  ASSERT_EQ(recorded.status, 3);
  EXPECT_EQ(recorded.kinds(), (std::vector<Kind>{Kind::loopback, Kind::response_time}));
  EXPECT_TRUE(recorded.record.tests.at(0).completed);
  EXPECT_FALSE(recorded.record.tests.at(1).completed);
  const auto* response = recorded.result<kinds::ResponseTime>();
  EXPECT_EQ(response->passed(), std::nullopt) << "no verdict was shown";
  EXPECT_EQ(recorded.record.outcome(), RunRecord::Outcome::aborted);
}

// The passes as the port trace shows them: one read of the status register each.
std::uint64_t status_reads(const ProgramRun& run) {
  std::uint64_t reads = 0;
  // Takes each access to 0x307 as a pass whatever its kind, so it holds only for a program that
  // touches this port once per pass.
  for (const auto& access : run.trace())
    if (access.port == 0x307) ++reads;
  return reads;
}

TEST(RunRecorder, CospollBoundedByPassesCountsEachCheck) {
  record::PassBound bound(20'000, std::nullopt);
  RecordedRun recorded(cospoll::record_profile, bench("quarn16-latch-a-misses-bit-2.toml"), {},
                       &cospoll::main, &bound);
  ASSERT_EQ(recorded.status, 0) << "a closed keyboard does not end a bounded run";
  EXPECT_EQ(bound.reason(), "passes-reached");
  const auto* poll = recorded.result<kinds::CosPoll>();
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(poll->passes, 20'000u);
  EXPECT_EQ(status_reads(recorded.run), 20'000u);
  EXPECT_GT(poll->checks[0].failures, 0u);
  EXPECT_EQ(poll->checks[1].failures, 0u);
  EXPECT_GT(poll->checks[2].failures, 0u);
  EXPECT_EQ(poll->checks[3].failures, 0u);
  ASSERT_TRUE(poll->checks[0].first_failure_pass.has_value());
  EXPECT_LE(*poll->checks[0].first_failure_pass, 20'000u);
  // The tally over the run: in at most 256 runs of passes, none lost when neighbours were merged,
  // each check's first failure in the run of passes that holds its first failing pass.
  EXPECT_LE(poll->tally_bins.size(), kinds::kMaxTallyBins);
  EXPECT_GT(poll->tally_bin_passes, 1u) << "20000 passes outgrow 256 runs of one pass";
  for (std::size_t check = 0; check < 4; ++check) {
    SCOPED_TRACE("check " + std::to_string(check + 1));
    std::uint64_t sum = 0;
    std::optional<std::size_t> first_bin;
    for (std::size_t bin = 0; bin < poll->tally_bins.size(); ++bin) {
      sum += poll->tally_bins[bin][check];
      if (!first_bin && poll->tally_bins[bin][check]) first_bin = bin;
    }
    EXPECT_EQ(sum, poll->checks[check].failures);
    if (poll->checks[check].first_failure_pass) {
      ASSERT_TRUE(first_bin);
      EXPECT_EQ(*first_bin, (*poll->checks[check].first_failure_pass - 1) / poll->tally_bin_passes);
    }
  }
  EXPECT_EQ(poll->passed(), false);
  EXPECT_TRUE(recorded.run.station().keyboard().take_unread().empty()) << "no key for the shell";
}

TEST(RunRecorder, CospollBoundedByBenchTimeStopsAtItsFirstLookAfterIt) {
  record::PassBound bound(std::nullopt, 20 * kMs);
  RecordedRun recorded(cospoll::record_profile, bench("quarn16-healthy.toml"), {}, &cospoll::main,
                       &bound);
  ASSERT_EQ(recorded.status, 0);
  EXPECT_EQ(bound.reason(), "seconds-reached");
  const auto* poll = recorded.result<kinds::CosPoll>();
  EXPECT_EQ(poll->passes, status_reads(recorded.run));
  // A pass begins with its read of port A.
  std::uint64_t last_pass_ns = 0;
  for (const auto& access : recorded.run.trace())
    if (access.port == 0x301) last_pass_ns = access.time_ns;
  EXPECT_LT(last_pass_ns, 20 * kMs) << "no pass begins after the bound";
  EXPECT_GT(last_pass_ns, 20 * kMs - 100'000) << "the bound ends the loop at its first look";
  EXPECT_GE(recorded.record.bench_ns, 20 * kMs);
  EXPECT_EQ(poll->passed(), true);
}

TEST(RecordProfiles, LimitsAreThoseOfTheProgramsEditions) {
  EXPECT_EQ(relaytest16::record_profile.low_factor, relaytest16::relay_test_edition.low_factor);
  EXPECT_EQ(relaytest16::record_profile.high_factor, relaytest16::relay_test_edition.high_factor);
  EXPECT_EQ(relaytest16::record_profile.channels, relaytest16::relay_test_edition.channels);
  EXPECT_EQ(relaytest8::record_profile.low_factor, relaytest8::relay_test_edition.low_factor);
  EXPECT_EQ(relaytest8::record_profile.high_factor, relaytest8::relay_test_edition.high_factor);
  EXPECT_EQ(relaytest8::record_profile.channels, relaytest8::relay_test_edition.channels);
}

}  // namespace
