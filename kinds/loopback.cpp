// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/loopback.h"

#include <algorithm>

#include "kinds/board_registers.h"

namespace kinds {
namespace {

// The channels as the screen lists them; the database keeps them space-separated.
Field<LoopbackRow> differing_bits_field() {
  // Filled in by hand because field() would read a vector member with text_cell, which expects a
  // JSON string and not an array.
  Field<LoopbackRow> field;
  field.key = "differing_bits";
  field.column = "differing_bits";
  field.read = [](const ReadJson& bits) -> Cell {
    std::string text;
    // The array [1, 3] becomes "1 3"; an empty array becomes empty text, not NULL.
    for (const auto& bit : bits) text += (text.empty() ? "" : " ") + std::to_string(bit.get<int>());
    return text;
  };
  field.write = [](const LoopbackRow& row) -> Json { return row.differing_bits; };
  return field;
}

const Field<LoopbackRow> kRowFields[] = {
    field<&LoopbackRow::written>("written", "written"),
    field<&LoopbackRow::read>("read", "read_back"),
    differing_bits_field(),
    field<&LoopbackRow::bench_ns>("bench_ns", "bench_ns"),
};
// Nothing in a row names it, so its place in the array is kept in seq.
const Table kRows{"loopback_rows", "seq", columns_of(kRowFields)};

const Field<Loopback> kFields[] = {
    rows_field<&Loopback::rows, kRowFields>("rows", kRows),
};

// Puts the highest bit first: bits(5, 8) gives "00000101".
std::string bits(std::uint16_t value, int width) {
  std::string text;
  for (int i = width - 1; i >= 0; --i) text += (value >> i) & 1 ? '1' : '0';
  return text;
}

}  // namespace

std::optional<bool> Loopback::passed() const {
  if (std::any_of(rows.begin(), rows.end(),
                  [](const LoopbackRow& row) { return !row.differing_bits.empty(); }))
    return false;
  if (rows.empty()) return std::nullopt;
  return true;
}

void Loopback::write(Json& json) const {
  write_fields(*this, kFields, json);
}

const Storage& Loopback::storage() {
  static const Storage storage{kName, columns_of(kFields),
                               [](const ReadJson& test, FailureCount& count) {
                                 // Each differing channel counts as one failure, so a pattern that
                                 // differs on channels 1 and 3 adds two.
                                 for (const auto& row : test.at("rows"))
                                   for (const auto& bit : row.at("differing_bits"))
                                     count.add(bit.get<int>(), "loopback", 1);
                               }};
  return storage;
}

void LoopbackRecording::access(Loopback& test, const station::PortAccess& access) {
  using Kind = station::PortAccess::Kind;
  // Writes are only remembered. The row is made when the inputs are read, from the last value
  // written to each relay byte, or 0 before the first write.
  if (access.kind == Kind::write) {
    if (access.port == kRelaysLow) written_low_ = access.value;
    if (access.port == kRelaysHigh) written_high_ = access.value;
    return;
  }
  // Held until the low inputs are read, since that read completes the row.
  if (access.port == kInputsHigh) read_high_ = access.value;
  // The low inputs are read last, in both programs.
  if (access.port != kInputsLow) return;
  const int width = channels_;
  std::uint16_t written = written_low_;
  std::uint16_t read = access.value;
  // Joins the bytes, high one first: 0x12 and 0x34 give 0x1234. With 8 channels or fewer the high
  // bytes play no part.
  if (width > 8) {
    written = static_cast<std::uint16_t>(written_high_ << 8 | written_low_);
    read = static_cast<std::uint16_t>(read_high_ << 8 | access.value);
  }
  LoopbackRow row{bits(written, width), bits(read, width), {}, access.time_ns};
  for (int channel = 0; channel < width; ++channel) {
    // XOR leaves a 1 where the two differ: 0x05 written and 0x04 read give 0x01, so channel 0 is
    // listed. Channels go in rising order.
    if (((written ^ read) >> channel) & 1) row.differing_bits.push_back(channel);
  }
  test.rows.push_back(std::move(row));
}

}  // namespace kinds
