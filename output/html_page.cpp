// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/html_page.h"

#include <cstdio>

#include "station/escaped_text.h"

namespace output::html {
namespace {

// One style sheet for the run's and the line's pages. The colours of a verdict are also said in
// words, so a page printed in grey or read aloud loses nothing.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Liberation Sans", sans-serif; font-size: 14px; color: #1a1a1a;
  background: #fff; margin: 20px 28px; }
h1 { font-size: 22px; margin: 0 0 6px; }
h2 { font-size: 17px; margin: 18px 0 4px; padding-bottom: 2px; border-bottom: 1px solid #c8c8c8; }
h2 .when { float: right; font-size: 12px; font-weight: normal; color: #4a4a4a; }
h3 { font-size: 14px; margin: 12px 0 6px; }
p { margin: 4px 0; }
.verdict { display: inline-block; padding: 1px 10px; border-radius: 4px; color: #fff;
  font-weight: bold; }
.verdict.pass { background: #1b7a2f; } .verdict.fail { background: #b3261e; }
.verdict.aborted { background: #8a6100; } .verdict.error { background: #6b2c91; }
.verdict.none { background: #5f6368; }
.result-pass { color: #1b7a2f; font-weight: bold; } .result-fail { color: #b3261e; font-weight: bold; }
.result-none { color: #5f6368; }
.top { display: flex; flex-wrap: wrap; gap: 8px 28px; align-items: flex-start; }
dl.facts { display: grid; flex: 1 1 600px; gap: 1px 12px; margin: 4px 0;
  grid-template-columns: max-content minmax(0, 1fr) max-content minmax(0, 1fr); }
dl.facts dd.wide { grid-column: span 3; }
dl.facts dt { font-weight: bold; } dl.facts dd { margin: 0; overflow-wrap: anywhere; }
ul.lines { margin: 4px 0; padding-left: 20px; }
table { border-collapse: collapse; margin: 4px 0; }
caption { text-align: left; font-weight: bold; padding: 2px 0; white-space: nowrap; }
th, td { border: 1px solid #c8c8c8; padding: 2px 6px; text-align: right; }
th { background: #eef0f3; }
td.name, th.name { text-align: left; }
.figure { display: flex; flex-wrap: wrap; gap: 20px; align-items: flex-start; }
.figure svg { flex: none; }
.legend { font-size: 12px; margin: 4px 0; }
.legend span { margin-right: 12px; white-space: nowrap; }
.key { display: inline-block; width: 10px; height: 10px; margin-right: 4px; border: 1px solid #555;
  vertical-align: -1px; }
table.bits td, table.bits th { font-family: "DejaVu Sans Mono", monospace; text-align: center;
  padding: 0 3px; min-width: 1.1em; line-height: 1.25; }
table.bits td.differs { background: #ffd6d3; color: #8c1d18; font-weight: bold;
  box-shadow: inset 0 0 0 2px #b3261e; }
tr.marked td { background: #fff0ef; }
td.mark { color: #b3261e; font-weight: bold; }
td.wrapped { color: #8a4b00; font-style: italic; }
table.heatmap td.heat { min-width: 4.5em; text-align: center; }
table.grid td { width: 1.2em; padding: 1px 2px; text-align: center; font-size: 12px; }
table.grid td.passed { background: #d4ecd6; color: #14532d; }
table.grid td.failed { background: #b3261e; color: #fff; font-weight: bold; }
.note { color: #4a4a4a; font-size: 12px; }
.sr-only { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0);
  white-space: nowrap; }
@page { size: A4; margin: 12mm; }
@media print {
  body { margin: 0; font-size: 11px; }
  h2 { break-after: avoid; }
  .figure > div, .figure > table, svg, table.bits { break-inside: avoid; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

}  // namespace

// station::escaped() runs first and the references are made from its result, so markup characters
// in whatever it writes are covered too.
std::string text(std::string_view outside) {
  const std::string shown = station::escaped(outside);
  std::string out;
  out.reserve(shown.size());
  // Each character is looked at once and the result is not scanned again, so the & of a new
  // reference stays as it is. Calling text() on its own result would replace that & as well and
  // show the reference to the reader, so a string goes through once.
  for (const char c : shown) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The bytes of a multi-byte UTF-8 character are all above 7F and match none of the cases,
        // so it passes whole.
        out += c;
    }
  }
  return out;
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  // The * takes the precision from decimals. The value is rounded, not cut: 2.346 with two
  // decimals gives 2.35. At most 63 characters and the terminating zero are written, so a longer
  // number loses its end.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string bench_seconds(std::uint64_t bench_ns) {
  // 1234567890 ns gives "1.235 s"; a time under half a millisecond shows as "0.000 s".
  return fixed(static_cast<double>(bench_ns) / 1e9, 3) + " s";
}

// Both arguments go in unchanged, so anything from outside must have been through text() before it
// gets here.
std::string page(std::string_view title, std::string_view body) {
  std::string out;
  out.reserve(body.size() + kStyle.size() + 512);
  // Browsers look for the charset only near the start of a page, so it stays ahead of the title
  // and the styles.
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing is fetched and nothing runs, whatever a name from outside holds.
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n";
  // A policy in a meta element covers only what comes after it, so the style sheet and the body
  // must stay below it.
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += title;
  out += "</title>\n<style>";
  // The sheet goes in raw: character references are not decoded inside a style element, so text()
  // would spoil its quoted font names and its > selectors. It applies only because the policy has
  // 'unsafe-inline' for styles; default-src 'none' alone would block it.
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace output::html
