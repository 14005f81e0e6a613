// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/page.h"
#include "kinds/response_chart.h"
#include "output/html_page.h"

namespace kinds {
namespace {

namespace html = output::html;

// Why a count wraps: a channel's reads end only when its whole input byte reads back the pattern,
// so one bit of the byte that does not follow holds every channel of that byte.
std::string wrapped_note(const std::vector<ResponseChannel>& channels) {
  // Each byte counts as wholly wrapped until a row proves otherwise. byte_seen keeps a byte with
  // no rows at all from being reported that way.
  std::string wrapped;
  int count = 0;
  bool byte_wrapped[2] = {true, true};
  bool byte_seen[2] = {false, false};
  for (const auto& channel : channels) {
    // Channel 7 still belongs to byte 0, and channel 8 starts byte 1.
    const int byte = channel.channel > 7 ? 1 : 0;
    byte_seen[byte] = true;
    if (channel.no_filters < 0 || channel.filters < 0) {
      // The old value of count decides the comma, so the first number gets none: channels 2 and 5
      // give "2, 5" and a count of 2.
      wrapped += (count++ ? ", " : "") + std::to_string(channel.channel);
    } else {
      // One row with two good counts clears its byte for good; a wrapped row before or after it
      // does not set it back.
      byte_wrapped[byte] = false;
    }
  }
  // With nothing wrapped the caller appends an empty string, and the page has no note.
  if (count == 0) return "";
  std::string whole;
  for (int byte = 0; byte < 2; ++byte) {
    // If channels 0 to 7 all wrapped and no higher channel has a row, whole becomes "0 to 7"; if
    // both bytes wrapped it is "0 to 7 and 8 to 15". Only the rows present are judged.
    if (!byte_seen[byte] || !byte_wrapped[byte]) continue;
    whole += std::string(whole.empty() ? "" : " and ") + (byte ? "8 to 15" : "0 to 7");
  }
  return "<p class=\"note\" id=\"response-wrapped\">Count wrapped, the input never followed: "
         "channel" +
         std::string(count == 1 ? " " : "s ") + wrapped +
         ". A channel's reads end only when its whole input byte (channels 0 to 7, or 8 to 15) "
         "reads back the channel's pattern in all eight bits; after 32,767 reads in all the count "
         "wraps (the screen shows it negative). So one input of a byte that is stuck or never "
         "follows "
         "fails every channel of that byte" +
         (whole.empty() ? std::string(".")
                        : ". All of channels " + whole +
                              " wrapped: that is one input of the byte (the loopback matrix "
                              "above shows which), or a byte the board does not have (a "
                              "Tervo-8 has channels 0 to 7 only), not eight relays.") +
         "</p>\n";
}

}  // namespace

// Writes the page's section in reading order: verdict, chart, legend, note on wrapped counts,
// table. The chart and the table both come from the recorded rows, so they show the same channels
// in the same order.
std::string section(const ResponseTime& result, const Test& test, const PageContext&) {
  std::string out = open_section(test);
  // The verdict has three states, and the empty one must be tested before the value is read: a run
  // can end with rows but no verdict.
  out += "<p id=\"response-verdict\">The program's verdict: <strong>" +
         std::string(!result.verdict   ? "none (the run ended before it)"
                     : *result.verdict ? "Test PASSED"
                                       : "Test FAILED") +
         "</strong>. A channel passes when its average loop count with the filters fitted lies "
         "from " +
         html::fixed(result.low_factor, 0) + " to " + html::fixed(result.high_factor, 0) +
         " times its count without them, both ends included.</p>\n";
  // This return closes the section itself, since the closing tags at the end are not reached; the
  // verdict above is still shown.
  if (result.channels.empty()) return out + "<p>No channel's row was shown.</p>\n</section>\n";
  // Two div elements open here. The inner one holds chart, legend and note and closes after the
  // note; the outer one also takes the table and closes at the end of the function.
  out += "<div class=\"figure\">\n<div>" + response_chart_svg(result.channels);
  // The keys for dots and band take their colours from the chart's geometry, so a changed colour
  // there reaches the legend too. The key for wrapped counts has a plain colour of its own in
  // place of the hatching.
  out +=
      "<p class=\"legend\"><span><span class=\"key\" style=\"background:" +
      std::string(ResponseChartGeometry::kNoFiltersFill) +
      ";border-radius:5px\"></span>no filters</span><span><span class=\"key\" style=\"background:" +
      ResponseChartGeometry::kInBandFill +
      ";border-radius:5px\"></span>filters, in band</span><span><span class=\"key\" "
      "style=\"background:" +
      ResponseChartGeometry::kMarkedFill +
      ";border-radius:5px\"></span>filters, LOW or HIGH</span><span><span class=\"key\" "
      "style=\"background:" +
      ResponseChartGeometry::kBandFill +
      "\"></span>accepted band</span><span><span class=\"key\" style=\"background:#f6c07a\">"
      "</span>count wrapped: never followed</span></p>\n" +
      wrapped_note(result.channels) + "</div>\n";
  out +=
      "<table id=\"response-table\"><caption>Average loop counts per channel</caption><tr>"
      "<th>Channel</th><th>No filters</th><th>Filters</th><th>Accepted band</th>"
      "<th class=\"name\">Mark</th></tr>\n";
  // Makes a whole table cell. A count of 120 is shown as it is; -32768 becomes the words for a
  // wrapped count, with the number in the cell's title.
  const auto count = [](int value) {
    // The screen's number is kept for the curious, not shown: it is no count.
    return value < 0 ? std::string("<td class=\"wrapped\" title=\"shown as ") +
                           std::to_string(value) + "\">wrapped: never followed</td>"
                     : "<td>" + std::to_string(value) + "</td>";
  };
  for (const auto& channel : result.channels) {
    const bool marked = !channel.mark.empty();
    // The band reads "none" only if the count without filters is negative, as both limits are
    // multiples of it. If just the filtered count wrapped, the table still gives the band, while
    // the chart hatches the column.
    out += "<tr data-channel=\"" + std::to_string(channel.channel) + "\"" +
           (marked ? " class=\"marked\"" : "") + "><td>" + std::to_string(channel.channel) +
           "</td>" + count(channel.no_filters) + count(channel.filters) + "<td>" +
           (channel.no_filters < 0
                ? std::string("none")
                : html::fixed(channel.low_limit, 0) + " to " + html::fixed(channel.high_limit, 0)) +
           "</td><td class=\"name" + (marked ? " mark" : "") + "\">" +
           (marked ? channel.mark : std::string("")) + "</td></tr>\n";
  }
  // Closes the table, the outer div and the section, in the reverse of the order they were opened.
  return out + "</table>\n</div>\n</section>\n";
}

}  // namespace kinds
