// SPDX-License-Identifier: GPL-2.0-or-later
// cospoll's poll loop: its passes, and each check's failures (the passes on which its message
// was shown).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "kinds/fields.h"
#include "kinds/recording.h"
#include "kinds/storage.h"

namespace kinds {

// The runs of passes a record keeps each check's failures in (the counts are always whole).
constexpr std::size_t kMaxTallyBins = 256;

struct CosCheck {
  int check = 0;
  std::uint64_t failures = 0;
  std::optional<std::uint64_t> first_failure_pass;  // counted from 1
  std::optional<std::uint64_t> first_failure_ns;
};

struct CosPoll {
  static constexpr const char* kName = "cos-poll";
  static constexpr const char* kTitle = "Change-of-state poll";
  static constexpr bool kHasVerdict = true;
  static constexpr int kFailureLimit = 0;  // a check fails on any failure
  std::uint64_t passes = 0;
  std::array<CosCheck, 4> checks{{{1, 0, {}, {}}, {2, 0, {}, {}}, {3, 0, {}, {}}, {4, 0, {}, {}}}};
  // Each check's failures over the run, in runs of `tally_bin_passes` passes from the first: at
  // most kMaxTallyBins of them, two neighbours made one when the run outgrows them.
  std::vector<std::array<std::uint64_t, 4>> tally_bins;
  std::uint64_t tally_bin_passes = 1;

  // Passed when no check ever failed.
  std::optional<bool> passed() const;
  void write(Json& json) const;
  static const Storage& storage();
};

// The passes from their headers and the failures from the checks' messages. A poll loop writes a
// header a pass, so the header is recognised in a few loads and compares.
class CosPollRecording : public Recording {
 public:
  using Result = CosPoll;
  // Its test is a poll loop, which --passes and --seconds can end.
  static constexpr bool kPolls = true;
  explicit CosPollRecording(const RecordingFacts& facts);
  // The first characters of the texts it reads: the station passes over the rest.
  std::string firsts() const;
  using Recording::text;
  [[gnu::always_inline]] void text(CosPoll& test, std::string_view text,
                                   const station::BenchClock& clock) {
    // Every pass writes its header; the checks' messages come only with failures.
    if (starts_with_pass_header(text))
      ++test.passes;
    else
      message(test, text, clock);
  }

 private:
  template <typename Word>
  static Word load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  [[gnu::always_inline]] bool starts_with_pass_header(std::string_view text) const {
    if (!header_in_words_)
      return !pass_header_.empty() && text.substr(0, pass_header_.size()) == pass_header_;
    if (text.size() < header_size_) return false;
    const char* at = text.data();
    return load<std::uint64_t>(at) == header_words_[0] &&
           load<std::uint64_t>(at + 8) == header_words_[1] &&
           load<std::uint64_t>(at + 16) == header_words_[2] &&
           load<std::uint64_t>(at + 24) == header_words_[3] &&
           load<std::uint64_t>(at + header_size_ - 8) == header_words_[4];
  }
  void message(CosPoll& test, std::string_view text, const station::BenchClock& clock);
  void tally_failure(CosPoll& test, std::size_t check);

  std::array<std::string_view, 4> check_messages_;
  std::string_view pass_header_;
  // The pass header as the five words its test loads when it is 33 to 40 bytes long (cospoll's
  // is 37): one for each 8 bytes, the last ending where it ends.
  std::array<std::uint64_t, 5> header_words_{};
  std::size_t header_size_ = 0;
  bool header_in_words_ = false;
};

}  // namespace kinds
