// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace station {
namespace {

enum class Length { none, hh, h, l, ll };

// Copies `length` characters to `at`, returns the end. Most pieces are a digit or two: a loop
// costs less than a call.
char* copy(char* at, const char* text, std::size_t length) {
  if (length > 2) return static_cast<char*>(std::memcpy(at, text, length)) + length;
  for (std::size_t i = 0; i < length; ++i) at[i] = text[i];
  return at + length;
}

char* repeat(char* at, char c, std::size_t count) {
  if (count > 8) return static_cast<char*>(std::memset(at, c, count)) + count;
  for (std::size_t i = 0; i < count; ++i) at[i] = c;
  return at + count;
}

// Appends to a buffer that reports overflow instead of truncating.
class Out {
 public:
  Out(char* out, std::size_t size) : at_(out), end_(out + (size ? size - 1 : 0)) {}
  // Room for `count` characters, which the caller then writes (through a pointer of its own, so
  // the compiler need not reload the position after every character); nullptr if they do not
  // fit.
  char* take(std::size_t count) {
    if (static_cast<std::size_t>(end_ - at_) < count) return nullptr;
    char* const at = at_;
    at_ += count;
    return at;
  }
  bool put(const char* text, std::size_t length) {
    char* const at = take(length);
    if (!at) return false;
    copy(at, text, length);
    return true;
  }
  char* at() const { return at_; }

 private:
  char* at_;
  char* end_;
};

// A field of `width`: left or right aligned in spaces, or zero filled after the sign (none when
// `sign` is '\0').
bool put_field(Out& out, char sign, const char* digits, std::size_t length, std::size_t width,
               bool left, bool zero) {
  const std::size_t sign_length = sign != '\0' ? 1 : 0;
  const std::size_t used = sign_length + length;
  const std::size_t pad = width > used ? width - used : 0;
  char* at = out.take(used + pad);
  if (!at) return false;
  if (!left && !zero) at = repeat(at, ' ', pad);
  if (sign_length) *at++ = sign;
  if (!left && zero) at = repeat(at, '0', pad);
  at = copy(at, digits, length);
  if (left) repeat(at, ' ', pad);
  return true;
}

// Digits of `value` in `base`, written backwards ending at `end`; returns the first. The base is
// a constant, so no division is left in the loop.
template <unsigned base>
char* digits_of(std::uint64_t value, bool upper, char* end) {
  const char* names = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* at = end;
  do {
    *--at = names[value % base];
    value /= base;
  } while (value != 0);
  return at;
}

std::int64_t signed_argument(Length length, va_list& args) {
  switch (length) {
    case Length::hh:
      return static_cast<signed char>(va_arg(args, int));
    case Length::h:
      return static_cast<short>(va_arg(args, int));
    case Length::l:
      return va_arg(args, long);
    case Length::ll:
      return va_arg(args, long long);
    case Length::none:
      break;
  }
  return va_arg(args, int);
}

std::uint64_t unsigned_argument(Length length, va_list& args) {
  switch (length) {
    case Length::hh:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::h:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::l:
      return va_arg(args, unsigned long);
    case Length::ll:
      return va_arg(args, unsigned long long);
    case Length::none:
      break;
  }
  return va_arg(args, unsigned);
}

std::optional<int> format_from(char* out_text, std::size_t size, const char* format,
                               va_list& args) {
  if (size == 0) return std::nullopt;
  Out out(out_text, size);
  for (const char* at = format; *at != '\0';) {
    if (*at != '%') {
      const char* next = strchrnul(at, '%');
      const auto length = static_cast<std::size_t>(next - at);
      if (!out.put(at, length)) return std::nullopt;
      at += length;
      continue;
    }
    ++at;
    bool left = false, zero = false;
    for (;; ++at) {
      if (*at == '-') {
        left = true;
      } else if (*at == '0') {
        zero = true;
      } else {
        break;
      }
    }
    std::size_t width = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
      width = width * 10 + static_cast<std::size_t>(*at - '0');
      if (width > 4096) return std::nullopt;
    }
    Length length = Length::none;
    if (at[0] == 'h' && at[1] == 'h') {
      length = Length::hh, at += 2;
    } else if (at[0] == 'h') {
      length = Length::h, ++at;
    } else if (at[0] == 'l' && at[1] == 'l') {
      length = Length::ll, at += 2;
    } else if (at[0] == 'l') {
      length = Length::l, ++at;
    }
    char digits[24];
    char* const end = digits + sizeof digits;
    bool ok = false;
    switch (*at) {
      case 'd':
      case 'i': {
        const std::int64_t value = signed_argument(length, args);
        // The magnitude as unsigned, so the most negative value has one too.
        const std::uint64_t magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        const char* first = digits_of<10>(magnitude, false, end);
        ok = put_field(out, value < 0 ? '-' : '\0', first, static_cast<std::size_t>(end - first),
                       width, left, zero);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const std::uint64_t value = unsigned_argument(length, args);
        const char* first =
            *at == 'u' ? digits_of<10>(value, false, end) : digits_of<16>(value, *at == 'X', end);
        ok = put_field(out, '\0', first, static_cast<std::size_t>(end - first), width, left, zero);
        break;
      }
      case 'c': {
        if (length != Length::none || zero) return std::nullopt;
        const char c = static_cast<char>(va_arg(args, int));
        ok = put_field(out, '\0', &c, 1, width, left, false);
        break;
      }
      case 's': {
        if (length != Length::none || zero) return std::nullopt;
        const char* text = va_arg(args, const char*);
        if (!text) return std::nullopt;  // the C library's own words for a null text
        ok = put_field(out, '\0', text, std::strlen(text), width, left, false);
        break;
      }
      case '%':
        if (left || zero || width || length != Length::none) return std::nullopt;
        ok = out.put("%", 1);
        break;
      default:
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    ++at;
  }
  *out.at() = '\0';
  return static_cast<int>(out.at() - out_text);
}

}  // namespace

std::optional<int> format_common(char* out, std::size_t size, const char* format, va_list args) {
  va_list own;
  va_copy(own, args);
  const auto length = format_from(out, size, format, own);
  va_end(own);
  return length;
}

int format_text(char* out, std::size_t size, const char* format, va_list args) {
  if (const auto quick = format_common(out, size, format, args)) return *quick;
  return std::vsnprintf(out, size, format, args);
}

}  // namespace station
