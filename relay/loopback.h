// SPDX-License-Identifier: GPL-2.0-or-later
// What the loopback tests of both relay programs have in common: the table's frame.
#pragma once

namespace relay {

// The two heading rows of the Output/Input table.
void loopback_heading();
// The closing prompt, the key, and the cleared screen the next test starts from.
void loopback_close();

}  // namespace relay
