// SPDX-License-Identifier: GPL-2.0-or-later
// Text from outside (a path, a bench file's string, a parser's complaint) as it may appear in a
// one-line message: control characters, C1 controls and bytes that are not UTF-8 are written as
// escapes, so a message is one line and sends the terminal nothing but text.
#pragma once

#include <string>
#include <string_view>

namespace station {

// "a\nb" becomes "a\x0Ab"; ESC becomes "\x1B"; U+009B becomes "\u009B"; a stray byte 0xFF
// becomes "\xFF". Printable ASCII and the printable characters of valid UTF-8 are kept.
std::string escaped(std::string_view text);

}  // namespace station
