// SPDX-License-Identifier: GPL-2.0-or-later
// What relaytest16 is called and the board it tests, under which the results database files
// its runs: stated here alone, and read by its record profile, its main.cpp and the results
// database.
#pragma once

namespace relaytest16 {

inline constexpr char kName[] = "relaytest16";
inline constexpr char kBoard[] = "Tervo-16";  // as the board's label writes it

}  // namespace relaytest16
