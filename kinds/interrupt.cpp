// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/interrupt.h"

#include <algorithm>
#include <cstdio>

#include "kinds/board_registers.h"

namespace kinds {
namespace {

// Records the interrupt test and maps its result to the report and the database. A relay write
// starts a wait, the first interrupt after it is noted, and the step's line on the screen closes
// the wait and adds to the step's counts. So the three recording methods share written_ns_ and
// interrupt_ns_ and depend on events arriving in bench order. The field lists drive both the
// writing of the report and the columns of storage().
const Field<InterruptStep> kStepFields[] = {
    field<&InterruptStep::step>("step", "step"),
    field<&InterruptStep::passed>("passed", "passed"),
    field<&InterruptStep::failed>("failed", "failed"),
    field<&InterruptStep::first_failure_ns>("first_failure_ns", "first_failure_ns"),
};
// No number column is needed, because the step key already names the row.
const Table kSteps{"interrupt_steps", nullptr, columns_of(kStepFields)};

// The keys are written in this order. pass_steps and its truncation flag have no field, so they do
// not reach the report.
const Field<Interrupt> kFields[] = {
    constant_field<Interrupt, Interrupt::kLimitMs>("limit_ms", "limit_ms"),
    field<&Interrupt::passes>("passes", "passes"),
    field<&Interrupt::interrupts_taken>("interrupts_taken", "interrupts_taken"),
    field<&Interrupt::longest_latency_ns>("longest_latency_ns", "longest_latency_ns"),
    rows_field<&Interrupt::steps, kStepFields>("steps", kSteps),
};

}  // namespace

std::optional<bool> Interrupt::passed() const {
  if (std::any_of(steps.begin(), steps.end(),
                  [](const InterruptStep& step) { return step.failed > 0; }))
    return false;
  if (steps.empty()) return std::nullopt;
  return true;
}

void Interrupt::write(Json& json) const {
  write_fields(*this, kFields, json);
}

const Storage& Interrupt::storage() {
  // The counter reads the report's JSON, not the struct, so its keys must match those in the field
  // lists; at() throws when one is absent.
  static const Storage storage{kName, columns_of(kFields),
                               [](const ReadJson& test, FailureCount& count) {
                                 for (const auto& step : test.at("steps"))
                                   count.add(step.at("step").get<int>(), "interrupt",
                                             step.at("failed").get<std::uint64_t>());
                               }};
  return storage;
}

void InterruptRecording::access(Interrupt&, const station::PortAccess& access) {
  // Each step sets one relay, in the low or the high byte.
  if (access.kind != station::PortAccess::Kind::write ||
      (access.port != kRelaysLow && access.port != kRelaysHigh))
    return;
  // A new write starts the wait afresh, so an interrupt noted for an earlier write cannot be timed
  // against this one.
  written_ns_ = access.time_ns;
  interrupt_ns_.reset();
}

void InterruptRecording::interrupt(Interrupt& test, std::uint64_t now_ns) {
  ++test.interrupts_taken;
  // Every interrupt is counted, but only the first one after a relay write is timed; one that
  // comes while no step is waiting is not.
  if (written_ns_ && !interrupt_ns_) interrupt_ns_ = now_ns;
}

void InterruptRecording::text(Interrupt& test, std::string_view text,
                              const station::BenchClock& clock) {
  // sscanf needs a terminated string, which a string_view does not promise.
  const std::string line(text);
  int step = 0;
  unsigned value = 0;
  char result[8] = {};
  // All three values must be found, so "Bit 3 Interrupt Passed. value=8" counts and a line cut
  // short does not. The word is held to 7 letters, which with the terminator fill result.
  if (std::sscanf(line.c_str(), "Bit %d Interrupt %7[A-Za-z]. value=%x", &step, result, &value) !=
      3)
    return;
  if (step < 0 || step > 15) return;
  // Step 0 alone begins a pass; later steps join the latest one.
  if (step == 0) {
    ++test.passes;
    if (test.pass_steps.size() < kMaxKeptPasses)
      test.pass_steps.emplace_back();
    else
      test.pass_steps_truncated = true;
  }
  // Keeps each entry's index equal to its step number: if step 2 is the first line seen, steps 0
  // and 1 are added with zero counts.
  while (static_cast<int>(test.steps.size()) <= step)
    test.steps.push_back({static_cast<int>(test.steps.size()), 0, 0, {}});
  InterruptStep& entry = test.steps[static_cast<std::size_t>(step)];
  const bool passed = std::string_view(result) == "Passed";
  // Past the limit the last kept string belongs to an older pass and must not grow. It is empty
  // when a line comes before the first step 0.
  if (test.passes <= kMaxKeptPasses && !test.pass_steps.empty())
    test.pass_steps.back() += passed ? 'P' : 'F';
  // The step's line ends its wait: an interrupt after its relay write was its own.
  if (written_ns_ && interrupt_ns_) {
    const std::uint64_t latency = *interrupt_ns_ - *written_ns_;
    if (!test.longest_latency_ns || latency > *test.longest_latency_ns)
      test.longest_latency_ns = latency;
  }
  // Cleared even when no interrupt came, so that a late one is not charged to a step that has
  // ended.
  written_ns_.reset();
  interrupt_ns_.reset();
  if (passed) {
    ++entry.passed;
  } else {
    ++entry.failed;
    if (!entry.first_failure_ns) entry.first_failure_ns = clock.now_ns();
  }
}

}  // namespace kinds
