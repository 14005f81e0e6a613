#include "station/platform.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "station/station.h"

namespace station {

void clrscr() {
  auto& station = current_station();
  station.boundary();
  station.screen().clear();
}

void gotoxy(int column, int row) {
  auto& station = current_station();
  station.boundary();
  station.screen().move_cursor(column, row);
}

void clreol() {
  auto& station = current_station();
  station.boundary();
  station.screen().clear_to_end_of_line();
}

int printf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return length;
  std::string text;
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else {
    text.resize(static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
  }
  current_station().console_text(text);
  return length;
}

int puts(const char* text) {
  std::string line(text);
  line += '\n';
  current_station().console_text(line);
  return 1;
}

int putch(int c) {
  current_station().console_putch(static_cast<char>(c));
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

std::uint8_t inportb(std::uint16_t port) {
  return current_station().inportb(port);
}

void outportb(std::uint16_t port, std::uint8_t value) {
  current_station().outportb(port, value);
}

InterruptHandler getvect(int vector) {
  auto& station = current_station();
  station.boundary();
  return station.vectors().get(vector);
}

void setvect(int vector, InterruptHandler handler) {
  auto& station = current_station();
  station.boundary();
  station.vectors().set(vector, handler);
}

}  // namespace station
