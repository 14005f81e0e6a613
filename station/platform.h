// SPDX-License-Identifier: GPL-2.0-or-later
// The platform operations the programs call, as a DOS PC gave them.
#pragma once

#include <cstdint>

#include "station/pic.h"
#include "station/station.h"

namespace station {

// Console.
void clrscr();
void gotoxy(int column, int row);
void clreol();
[[gnu::format(printf, 1, 2)]] int printf(const char* format, ...);
int puts(const char* text);
int putch(int c);

// Keyboard.
int kbhit();
int getch();

// Timing.
void delay(std::uint16_t milliseconds);

// I/O ports. Inline: a poll loop is mostly port accesses, and a call costs more than the
// access's own work.
inline std::uint8_t inportb(std::uint16_t port) {
  return current_station().inportb(port);
}
inline void outportb(std::uint16_t port, std::uint8_t value) {
  current_station().outportb(port, value);
}

// Interrupt vectors.
InterruptHandler getvect(int vector);
void setvect(int vector, InterruptHandler handler);

}  // namespace station
