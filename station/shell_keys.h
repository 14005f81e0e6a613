// SPDX-License-Identifier: GPL-2.0-or-later
// What a program left unread goes back to the shell as typed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace station {

// The bytes the shell is to read for the key codes left in the queue: a plain key is its own
// byte; a function or cursor key (0, then its scan code, which may itself be 0) has none.
std::string shell_bytes(const std::vector<std::uint8_t>& unread);

}  // namespace station
