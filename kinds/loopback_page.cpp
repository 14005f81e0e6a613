// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>

#include "kinds/page.h"

namespace kinds {
namespace {

// Draws the section of a loopback test as a matrix with two table rows per pattern, the written
// bits above the read ones. The bit strings run from the highest channel to the lowest, so places
// in them are turned into channel numbers for the headings and the marks. list() puts the
// differing channels into words at the end of each pattern.
std::string list(const std::vector<int>& numbers) {
  std::string out;
  for (const int number : numbers) out += (out.empty() ? "" : ", ") + std::to_string(number);
  return out.empty() ? "none" : out;
}

}  // namespace

std::string section(const Loopback& result, const Test& test, const PageContext&) {
  std::string out = open_section(test);
  if (result.rows.empty()) return out + "<p>No pattern was read back.</p>\n</section>\n";
  // The first row sets the headings for the whole table, so all rows must have the same number of
  // bits.
  const std::size_t width = result.rows.front().written.size();
  out +=
      "<p>Each pattern is written to the relays and read back from the inputs; a channel whose "
      "input differs from its relay is marked.</p>\n";
  out +=
      "<table class=\"bits\" id=\"loopback-matrix\"><caption>Written and read bits per pattern, "
      "channel " +
      std::to_string(width - 1) + " on the left</caption>\n<tr><th>Pattern</th><th></th>";
  // Digit 0 is the highest channel: with 16 bits the headings run from 15 down to 0.
  for (std::size_t digit = 0; digit < width; ++digit)
    out += "<th>" + std::to_string(width - 1 - digit) + "</th>";
  out += "<th class=\"name\">Differing channels</th></tr>\n";
  int number = 0;
  for (const auto& row : result.rows) {
    ++number;
    const bool differs = !row.differing_bits.empty();
    // The number and the list of differing channels span both table rows, so the second one holds
    // only its label and the read bits.
    out += "<tr" + std::string(differs ? " class=\"marked\"" : "") + "><th rowspan=\"2\">" +
           std::to_string(number) + "</th><th>written</th>";
    // The std::string is needed: adding a char to a literal would move a pointer instead of
    // joining text.
    for (const char bit : row.written) out += std::string("<td>") + bit + "</td>";
    out += "<td class=\"name" + std::string(differs ? " mark" : "") + "\" rowspan=\"2\">" +
           list(row.differing_bits) + "</td></tr>\n<tr" + (differs ? " class=\"marked\"" : "") +
           "><th>read</th>";
    for (std::size_t digit = 0; digit < row.read.size(); ++digit) {
      // In an 8-bit row, digit 5 is channel 2. Only the read bit is marked, not the written one
      // above it.
      const int channel = static_cast<int>(row.read.size() - 1 - digit);
      const bool bad = std::find(row.differing_bits.begin(), row.differing_bits.end(), channel) !=
                       row.differing_bits.end();
      out += bad ? "<td class=\"differs\" title=\"channel " + std::to_string(channel) +
                       " differs\">" + row.read[digit] + "</td>"
                 : std::string("<td>") + row.read[digit] + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n</section>\n";
}

}  // namespace kinds
