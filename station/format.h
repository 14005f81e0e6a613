// SPDX-License-Identifier: GPL-2.0-or-later
// printf-style formatting for the console: the conversions the programs use are done here, byte
// for byte as vsnprintf does them; anything else is left to vsnprintf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <optional>

namespace station {

// As vsnprintf: writes at most size - 1 characters and a NUL, returns the length of the whole
// text (negative on an encoding error).
int format_text(char* out, std::size_t size, const char* format, va_list args);

// The quick path alone: flags '-' and '0', a width, the lengths hh, h, l, ll and the conversions
// d, i, u, x, X, c, s and %. nullopt when the format holds anything else or the text does not fit
// in `size` - 1 characters. Works on a copy of `args`, which is left as it was.
std::optional<int> format_common(char* out, std::size_t size, const char* format, va_list args);

}  // namespace station
