// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/recordings.h"

#include <array>
#include <type_traits>
#include <utility>

namespace kinds {
namespace {

// A kind's recording is the alternative after the kind's own place (the first is none).
template <std::size_t I>
using RecordingOf = std::variant_alternative_t<I + 1, AnyRecording>;

template <std::size_t... I>
constexpr bool in_kind_order(std::index_sequence<I...>) {
  return (std::is_same_v<typename RecordingOf<I>::Result, std::variant_alternative_t<I, Result>> &&
          ...);
}
constexpr auto kIndices = std::make_index_sequence<std::variant_size_v<Result>>();
// The functions below use a kind's number as an index, so a kind added without its recording, or
// put in another order, has to stop the build here.
static_assert(std::variant_size_v<AnyRecording> == std::variant_size_v<Result> + 1 &&
              in_kind_order(kIndices));

template <std::size_t... I>
constexpr std::array<bool, sizeof...(I)> ports(std::index_sequence<I...>) {
  return {RecordingOf<I>::kReadsPorts...};
}
template <std::size_t... I>
constexpr std::array<bool, sizeof...(I)> interrupts(std::index_sequence<I...>) {
  return {RecordingOf<I>::kReadsInterrupts...};
}
template <std::size_t... I>
constexpr std::array<bool, sizeof...(I)> poll_loops(std::index_sequence<I...>) {
  return {RecordingOf<I>::kPolls...};
}

}  // namespace

AnyRecording recording_of(Kind kind, const RecordingFacts& facts) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    // One maker per kind turns a run-time kind into a compile-time index; the plus sign makes each
    // lambda a plain function pointer, so that all fit one array. Kind::response_time is 1 and
    // builds alternative 2, ResponseTimeRecording.
    static constexpr std::array<AnyRecording (*)(const RecordingFacts&), sizeof...(I)> makers{
        +[](const RecordingFacts& facts) {
          return AnyRecording(std::in_place_index<I + 1>, facts);
        }...};
    return makers[static_cast<std::size_t>(kind)](facts);
  }
  (kIndices);
}

bool reads_ports(Kind kind) {
  // The index is not checked: kind must be one of the enumerators.
  return ports(kIndices)[static_cast<std::size_t>(kind)];
}

bool reads_interrupts(Kind kind) {
  return interrupts(kIndices)[static_cast<std::size_t>(kind)];
}

bool polls(Kind kind) {
  return poll_loops(kIndices)[static_cast<std::size_t>(kind)];
}

}  // namespace kinds
