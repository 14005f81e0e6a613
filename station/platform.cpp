// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "station/format.h"
#include "station/station.h"

namespace station {

// The boundary call comes before the screen is touched, so whatever it does happens ahead of the
// clearing; the other cursor and vector calls keep the same order.
void clrscr() {
  auto& station = current_station();
  station.call_boundary();
  station.screen().clear();
}

void gotoxy(int column, int row) {
  auto& station = current_station();
  station.call_boundary();
  station.screen().move_cursor(column, row);
}

void clreol() {
  auto& station = current_station();
  station.call_boundary();
  station.screen().clear_to_end_of_line();
}

int printf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  const int length = format_text(small, sizeof small, format, args);
  va_end(args);
  // A formatting error prints nothing and goes back to the caller as the negative length.
  if (length < 0) return length;
  const auto size = static_cast<std::size_t>(length);
  // The length excludes the terminating NUL, so 255 characters fit the small buffer and 256 need
  // the heap.
  if (size < sizeof small) {
    current_station().console_text({small, size});
    return length;
  }
  auto large = std::make_unique<char[]>(size + 1);
  // The first pass used up the argument list, so it must be started again before formatting a
  // second time.
  va_start(args, format);
  std::vsnprintf(large.get(), size + 1, format, args);
  va_end(args);
  current_station().console_text({large.get(), size});
  return length;
}

int puts(const char* text) {
  // One piece of text with its line end, as the console and its observers always had it.
  char small[256];
  const std::size_t size = std::strlen(text);
  std::unique_ptr<char[]> large;
  char* line = small;
  // Room is needed for the text and its line end only, as the length is passed along and no NUL is
  // stored: 255 characters still fit.
  if (size + 1 > sizeof small) {
    large = std::make_unique<char[]>(size + 1);
    line = large.get();
  }
  std::memcpy(line, text, size);
  line[size] = '\n';
  current_station().console_text({line, size + 1});
  return 1;
}

int putch(int c) {
  current_station().console_putch(static_cast<char>(c));
  // Returns the character as an unsigned byte: putch(-1) gives 255.
  return c & 0xFF;
}

int kbhit() {
  return current_station().kbhit() ? 1 : 0;
}

int getch() {
  return current_station().getch();
}

void delay(std::uint16_t milliseconds) {
  current_station().delay(milliseconds);
}

InterruptHandler getvect(int vector) {
  auto& station = current_station();
  station.call_boundary();
  return station.vectors().get(vector);
}

void setvect(int vector, InterruptHandler handler) {
  auto& station = current_station();
  station.call_boundary();
  station.vectors().set(vector, handler);
}

}  // namespace station
