// SPDX-License-Identifier: GPL-2.0-or-later
// The console's printf path: the formatter gives exactly what vsnprintf gives for the conversions
// it does itself, and the screen takes any text with its cursor on the screen.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "station/format.h"
#include "station/screen.h"

namespace {

int ours(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = station::format_text(out, size, format, args);
  va_end(args);
  return length;
}

int reference(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(out, size, format, args);
  va_end(args);
  return length;
}

// One conversion, with a prefix and a suffix of plain text, and the argument of its type.
struct Case {
  std::string format;
  char length = 0;  // 'H' hh, 'h', 0 none, 'l', 'L' ll
  char conversion = 'd';
  long long number = 0;
  std::string text;  // for %s
};

Case make_case(const std::uint8_t* data, std::size_t size) {
  Case c;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const std::uint8_t shape = next();
  const std::uint8_t width = next() % 24;
  static constexpr char kConversions[] = {'d', 'i', 'u', 'x', 'X', 'c', 's', '%'};
  static constexpr char kLengths[] = {0, 'H', 'h', 'l', 'L'};
  c.conversion = kConversions[shape % 8];
  c.length = kLengths[(shape / 8) % 5];
  for (int i = 0; i < 8; ++i) c.number = (c.number << 8) | next();
  std::string conversion = "%";
  if (shape & 0x40) conversion += '-';
  if (shape & 0x80) conversion += '0';
  if (width) conversion += std::to_string(width);
  if (c.conversion != 'c' && c.conversion != 's' && c.conversion != '%') {
    if (c.length == 'H') conversion += "hh";
    if (c.length == 'h') conversion += "h";
    if (c.length == 'l') conversion += "l";
    if (c.length == 'L') conversion += "ll";
  } else {
    c.length = 0;
  }
  conversion += c.conversion;
  // The rest is text: split at its middle into the prefix and the suffix (no '%' or NUL there).
  std::string rest;
  while (at < size) {
    const char byte = static_cast<char>(next());
    rest += byte == '%' || byte == '\0' ? '.' : byte;
  }
  c.text = rest.substr(0, rest.size() / 3);
  c.format = rest.substr(0, rest.size() / 2) + conversion + rest.substr(rest.size() / 2);
  return c;
}

template <typename Format>
int apply(Format format, char* out, std::size_t size, const Case& c) {
  const char* f = c.format.c_str();
  if (c.conversion == '%') return format(out, size, f);
  if (c.conversion == 's') return format(out, size, f, c.text.c_str());
  if (c.conversion == 'c') return format(out, size, f, static_cast<int>(c.number));
  const bool is_signed = c.conversion == 'd' || c.conversion == 'i';
  switch (c.length) {
    case 'l':
      return is_signed ? format(out, size, f, static_cast<long>(c.number))
                       : format(out, size, f, static_cast<unsigned long>(c.number));
    case 'L':
      return is_signed ? format(out, size, f, c.number)
                       : format(out, size, f, static_cast<unsigned long long>(c.number));
    default:
      return is_signed ? format(out, size, f, static_cast<int>(c.number))
                       : format(out, size, f, static_cast<unsigned>(c.number));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Case c = make_case(data, size);
  // Small buffers too: the text is cut where vsnprintf cuts it.
  for (std::size_t buffer_size :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
    char mine[300], theirs[300];
    std::memset(mine, 'M', sizeof mine);
    std::memset(theirs, 'M', sizeof theirs);
    const int a = apply(ours, buffer_size ? mine : nullptr, buffer_size, c);
    const int b = apply(reference, buffer_size ? theirs : nullptr, buffer_size, c);
    if (a != b) __builtin_trap();
    if (buffer_size && std::memcmp(mine, theirs, buffer_size) != 0) __builtin_trap();
  }
  char text[300];
  const int length = apply(ours, text, sizeof text, c);
  station::Screen screen;
  screen.write(std::string_view(text, length < 0 ? 0 : std::min<std::size_t>(length, 299)));
  screen.put_char('1');
  if (screen.cursor_column() < 1 || screen.cursor_column() > station::Screen::kColumns ||
      screen.cursor_row() < 1 || screen.cursor_row() > station::Screen::kRows)
    __builtin_trap();
  return 0;
}
