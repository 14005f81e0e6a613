// SPDX-License-Identifier: GPL-2.0-or-later
// What every report page is made of: text from outside made safe to show, numbers as the pages
// write them, and the page's frame with its style sheet. A page is one file: its style and its
// pictures (inline SVG) are in it, it runs no script and loads nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace output::html {

// Text as a page shows it, in content and in attribute values alike: controls, stray bytes and
// bidirectional overrides written as escapes, as in every message, then &, <, >, " and ' as
// character references, so a name from outside is never markup.
std::string text(std::string_view outside);

// A number with `decimals` digits after the point ("2.5", "-6552").
std::string fixed(double value, int decimals);

// Bench time in seconds to the millisecond ("3.497 s").
std::string bench_seconds(std::uint64_t bench_ns);

// The whole page: `title` (already text) in the head, `body` as given.
std::string page(std::string_view title, std::string_view body);

}  // namespace output::html
