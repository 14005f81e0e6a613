// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/response_time.h"

#include <cstdio>

namespace kinds {
namespace {

// Reads the response-time table from the texts on the screen and describes how its results are
// kept. A text with a verdict phrase sets the verdict; one that begins with three integers becomes
// a channel, with limits worked out from the test's factors. The recording's start must therefore
// set the factors before the first row arrives. The field lists drive both the JSON that write
// fills and the columns that storage hands out, and storage also counts the LOW and HIGH marks
// found in the report.
template <double ResponseChannel::*Limit>
Field<ResponseChannel> limit_field(const char* key) {
  Field<ResponseChannel> field;
  field.key = key;
  field.column = key;
  field.read = number_cell;
  field.write = [](const ResponseChannel& channel) { return whole_or_fraction(channel.*Limit); };
  return field;
}

const Field<ResponseChannel> kChannelFields[] = {
    field<&ResponseChannel::channel>("channel", "channel"),
    field<&ResponseChannel::no_filters>("no_filters", "no_filters"),
    field<&ResponseChannel::filters>("filters", "filters"),
    field<&ResponseChannel::mark>("mark", "mark"),
    limit_field<&ResponseChannel::low_limit>("low_limit"),
    limit_field<&ResponseChannel::high_limit>("high_limit"),
    field<&ResponseChannel::bench_ns>("bench_ns", "bench_ns"),
};
// Objects at this level are initialised from top to bottom, so a field list has to stand above the
// columns built from it, and kFields below kChannels and kLimits, which it uses.
const Table kChannels{"response_channels", nullptr, columns_of(kChannelFields)};

const Field<ResponseTime> kLimitFields[] = {
    field<&ResponseTime::low_factor>("low_factor", "low_factor"),
    field<&ResponseTime::high_factor>("high_factor", "high_factor"),
};
const std::vector<Column> kLimits = columns_of(kLimitFields);

// The program's verdict in its words, null before it was shown.
Field<ResponseTime> verdict_field() {
  Field<ResponseTime> field;
  field.key = "verdict";
  field.column = "verdict";
  field.read = text_cell;
  field.nullable = true;
  field.write = [](const ResponseTime& test) -> Json {
    return test.verdict ? Json(*test.verdict ? "PASSED" : "FAILED") : Json(nullptr);
  };
  return field;
}

const Field<ResponseTime> kFields[] = {
    verdict_field(),
    object_field<kLimitFields>("limits", kLimits),
    rows_field<&ResponseTime::channels, kChannelFields>("channels", kChannels),
};

}  // namespace

void ResponseTime::write(Json& json) const {
  write_fields(*this, kFields, json);
}

const Storage& ResponseTime::storage() {
  static const Storage storage{kName, columns_of(kFields),
                               [](const ReadJson& test, FailureCount& count) {
                                 // Each marked row adds one failure under its channel, so a
                                 // channel with two marked rows counts twice. A row without a mark
                                 // adds nothing, even if a count is negative.
                                 for (const auto& channel : test.at("channels")) {
                                   const std::string mark = channel.at("mark").get<std::string>();
                                   if (mark == "LOW")
                                     count.add(channel.at("channel").get<int>(), "low", 1);
                                   if (mark == "HIGH")
                                     count.add(channel.at("channel").get<int>(), "high", 1);
                                 }
                               }};
  return storage;
}

void ResponseTimeRecording::text(ResponseTime& test, std::string_view text,
                                 const station::BenchClock& clock) {
  // sscanf needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string line(text);
  // Both phrases are looked for, so a text holding both ends as failed, and a later verdict
  // replaces an earlier one.
  if (line.find("Test PASSED") != std::string::npos) test.verdict = true;
  if (line.find("Test FAILED") != std::string::npos) test.verdict = false;
  // A channel's row: its number, then both averages, then the mark if any.
  int channel = 0, no_filters = 0, filters = 0, end = 0;
  // The %n stores how many characters were read and does not count in sscanf's result, so 3 means
  // all three numbers were there; headings and other texts leave here. For "3 100 150 HIGH" end is
  // 9, and the rest is " HIGH".
  if (std::sscanf(line.c_str(), "%d %d %d%n", &channel, &no_filters, &filters, &end) != 3) return;
  ResponseChannel row;
  row.channel = channel;
  row.no_filters = no_filters;
  row.filters = filters;
  const std::string rest = line.substr(static_cast<std::size_t>(end));
  if (rest.find("LOW") != std::string::npos) row.mark = "LOW";
  if (rest.find("HIGH") != std::string::npos) row.mark = "HIGH";
  // The limits are multiples of the count without filters: 100 with factors 0.5 and 2 gives 50 to
  // 200. A negative count gives no usable band, so readers must check its sign before they show
  // the limits.
  row.low_limit = static_cast<double>(no_filters) * test.low_factor;
  row.high_limit = static_cast<double>(no_filters) * test.high_factor;
  row.bench_ns = clock.now_ns();
  test.channels.push_back(row);
}

}  // namespace kinds
