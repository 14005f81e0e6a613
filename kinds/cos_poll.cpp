// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/cos_poll.h"

#include <algorithm>
#include <string>

namespace kinds {
namespace {

const Field<CosCheck> kCheckFields[] = {
    field<&CosCheck::check>("check", "check_number"),
    field<&CosCheck::failures>("failures", "failures"),
    constant_field<CosCheck, CosPoll::kFailureLimit>("limit", "failure_limit"),
    field<&CosCheck::first_failure_pass>("first_failure_pass", "first_failure_pass"),
    field<&CosCheck::first_failure_ns>("first_failure_ns", "first_failure_ns"),
};
const Table kChecks{"cos_checks", nullptr, columns_of(kCheckFields)};

const Field<CosPoll> kFields[] = {
    field<&CosPoll::passes>("passes", "passes"),
    rows_field<&CosPoll::checks, kCheckFields>("checks", kChecks),
};

}  // namespace

std::optional<bool> CosPoll::passed() const {
  return std::none_of(checks.begin(), checks.end(),
                      [](const CosCheck& check) { return check.failures > 0; });
}

void CosPoll::write(Json& json) const {
  write_fields(*this, kFields, json);
}

const Storage& CosPoll::storage() {
  static const Storage storage{kName, columns_of(kFields),
                               [](const ReadJson& test, FailureCount& count) {
                                 for (const auto& check : test.at("checks"))
                                   count.add(check.at("check").get<int>(), "check",
                                             check.at("failures").get<std::uint64_t>());
                               }};
  return storage;
}

CosPollRecording::CosPollRecording(const RecordingFacts& facts)
    : check_messages_(facts.check_messages), pass_header_(facts.pass_header) {
  header_size_ = pass_header_.size();
  header_in_words_ = header_size_ > 32 && header_size_ <= 40;
  if (header_in_words_) {
    for (std::size_t i = 0; i < 4; ++i)
      header_words_[i] = load<std::uint64_t>(pass_header_.data() + 8 * i);
    header_words_[4] = load<std::uint64_t>(pass_header_.data() + header_size_ - 8);
  }
}

std::string CosPollRecording::firsts() const {
  std::string firsts;
  for (const std::string_view text : check_messages_)
    if (!text.empty() && firsts.find(text.front()) == std::string::npos) firsts += text.front();
  if (!pass_header_.empty() && firsts.find(pass_header_.front()) == std::string::npos)
    firsts += pass_header_.front();
  return firsts;
}

void CosPollRecording::message(CosPoll& test, std::string_view text,
                               const station::BenchClock& clock) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string_view message = check_messages_[i];
    if (message.empty() || text.substr(0, message.size()) != message) continue;
    CosCheck& check = test.checks[i];
    ++check.failures;
    if (!check.first_failure_pass) {
      check.first_failure_pass = test.passes + 1;
      check.first_failure_ns = clock.now_ns();
    }
    tally_failure(test, i);
  }
}

void CosPollRecording::tally_failure(CosPoll& test, std::size_t check) {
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

}  // namespace kinds
