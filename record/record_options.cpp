// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/record_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace record {
namespace {

// Length of the UTF-8 sequence at `text[i]`, or 0 when it is not one (overlong, surrogate, beyond
// U+10FFFF or cut short).
std::size_t utf8_length(const std::string& text, std::size_t i, std::uint32_t& code) {
  // Read as unsigned: where char is signed, a byte from 0x80 up would be negative and fail the
  // range and shift tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  // The lead byte's top bits give the length. A continuation byte (10xxxxxx) in this place matches
  // none of them and gives 0.
  std::size_t length = first < 0x80           ? 1
                       : (first >> 5) == 0x6  ? 2
                       : (first >> 4) == 0xE  ? 3
                       : (first >> 3) == 0x1E ? 4
                                              : 0;
  if (length == 0 || i + length > text.size()) return 0;
  // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x7F >> 2 = 0x1F, leaving 3, and the
  // loop makes 3 << 6 | 0x29 = U+00E9.
  code = length == 1 ? first : first & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // Indexed by length, the smallest code that needs that many bytes: C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

station::Result<station::Done> check_dut(const std::string& dut) {
  using station::Failure;
  if (dut.empty()) return Failure{"--dut needs the board's name or serial, e.g. --dut=SN-0042"};
  if (dut.size() > kLongestDut)
    return Failure{"--dut is longer than " + std::to_string(kLongestDut) +
                   " bytes; give the board's serial or a short name"};
  for (std::size_t i = 0; i < dut.size();) {
    std::uint32_t code = 0;
    const std::size_t length = utf8_length(dut, i, code);
    if (length == 0)
      return Failure{"--dut is not UTF-8 text; give the name as the terminal types it"};
    // Tested on the decoded code, as the controls U+0080 to U+009F take two bytes whose values
    // alone do not show them.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
      return Failure{"--dut holds a control character; give the name without it"};
    i += length;
  }
  return station::Done{};
}

station::Result<std::uint64_t> parse_passes(const std::string& text) {
  const station::Failure error{
      "--passes needs a whole number of passes from 1, e.g. --passes=100000 (not '" + text + "')"};
  // Digits only, because strtoull would also take leading spaces and a sign, and would turn "-1"
  // into a huge count.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return error;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // strtoull reports overflow through errno alone and does not clear it on success, hence the
  // reset before the call.
  if (errno == ERANGE || value == 0) return error;
  return std::uint64_t{value};
}

station::Result<std::uint64_t> parse_seconds(const std::string& text) {
  // 366 days, 31622400 s, is about 3.2e16 ns, well within what llround can return.
  constexpr double kMostSeconds = 366.0 * 24 * 3600;
  const station::Failure error{
      "--seconds needs bench seconds above 0 and at most a year, e.g. --seconds=60 or "
      "--seconds=0.5 (not '" +
      text + "')"};
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return error;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Text left over means a malformed number: "1.2.3" stops at the second point, and "." converts
  // nothing.
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > kMostSeconds)
    return error;
  const auto bench_ns = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
  // A positive value can still round to nothing: 0.0000000001 s is 0.1 ns.
  if (bench_ns == 0) return error;
  return bench_ns;
}

}  // namespace record
