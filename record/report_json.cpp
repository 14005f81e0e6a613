// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/report_json.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "kinds/test.h"
#include "results/run_writer.h"

namespace record {
namespace {

using Json = kinds::Json;

// The dumped text with the C1 controls, line and paragraph separators and bidirectional
// controls written as \u escapes: outside its strings JSON is ASCII, so each stands in a string,
// where the escape is the same character to a reader but moves no cursor and reorders no line.
std::string with_controls_escaped(const std::string& text) {
  // Works on the finished text because the JSON library escapes controls below 0x20 by itself but
  // leaves these as raw UTF-8.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Past the end it gives 0, which matches none of the ranges, so the looks ahead need no length
    // checks.
    const auto byte = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    unsigned code = 0;
    std::size_t length = 0;
    // After C2 the second byte equals the code itself: C2 85 is U+0085.
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
      code = byte(i + 1), length = 2;
    } else if (byte(i) == 0xE2 && (byte(i + 1) == 0x80 || byte(i + 1) == 0x81)) {
      // Joins the payload bits of the three bytes: E2 80 AE gives 0x202E, E2 81 A6 gives 0x2066.
      const unsigned candidate = 0x2000 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
      const bool control = (candidate >= 0x2028 && candidate <= 0x202E) ||
                           (candidate >= 0x2066 && candidate <= 0x2069);
      // The mask above drops the top bits of the third byte, so this makes sure it really is a
      // continuation byte and not, say, a plain letter.
      if (control && (byte(i + 2) & 0xC0) == 0x80) code = candidate, length = 3;
    }
    if (length == 0) {
      out += text[i];
      continue;
    }
    // Holds a backslash, u, four hex digits and the final null, 7 characters; the highest code
    // here is 0x2069, so four digits are enough.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
    // The loop's own increment steps over the last byte of the sequence.
    i += length - 1;
  }
  return out;
}

// An absent value becomes null instead of a missing key, so a reader finds the same keys in every
// report.
template <typename T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string report_json(const RunRecord& record) {
  Json json;
  json["format"] = results::kReportFormat;
  json["program"] = record.program;
  json["version"] = record.version;
  json["bench"] = optional_value(record.bench);
  json["clock"] = record.clock;
  if (record.ports) json["ports"] = *record.ports;
  json["dut"] = optional_value(record.dut);
  if (record.replay_of) json["replay_of"] = *record.replay_of;
  json["station"] = record.station;
  json["operator"] = record.operator_name;
  json["files"] = {{"trace", optional_value(record.trace_file)},
                   {"vcd", optional_value(record.vcd_file)}};
  json["started"] = record.started;
  json["finished"] = record.finished;
  json["bench_ns"] = record.bench_ns;
  json["ended"] = record.ended;
  json["outcome"] = outcome_name(record.outcome());
  json["passed"] = record.passed();
  json["exit_status"] = record.exit_status;
  json["errors"] = record.errors;
  json["warnings"] = record.warnings;
  json["tests"] = Json::array();
  for (const auto& test : record.tests) json["tests"].push_back(kinds::test_json(test));
  // Names from outside (a bench path, the host) need not be UTF-8; the report stays valid JSON.
  return with_controls_escaped(json.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
}

}  // namespace record
