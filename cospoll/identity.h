// SPDX-License-Identifier: GPL-2.0-or-later
// What cospoll is called and the board it tests, under which the results database files
// its runs: stated here alone, and read by its record profile, its main.cpp and the results
// database.
#pragma once

namespace cospoll {

inline constexpr char kName[] = "cospoll";
inline constexpr char kBoard[] = "Quarn-16";  // as the board's label writes it

}  // namespace cospoll
