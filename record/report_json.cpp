// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/report_json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "results/run_writer.h"

namespace record {
namespace {

using Json = nlohmann::ordered_json;

// A limit that is a whole number is written as one (the factors are whole numbers).
Json number(double value) {
  if (std::floor(value) == value && std::fabs(value) < 9e15)
    return static_cast<std::int64_t>(value);
  return value;
}

// The dumped text with the C1 controls, line and paragraph separators and bidirectional
// controls written as \u escapes: outside its strings JSON is ASCII, so each stands in a string,
// where the escape is the same character to a reader but moves no cursor and reorders no line.
std::string with_controls_escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    unsigned code = 0;
    std::size_t length = 0;
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
      code = byte(i + 1), length = 2;
    } else if (byte(i) == 0xE2 && (byte(i + 1) == 0x80 || byte(i + 1) == 0x81)) {
      const unsigned candidate = 0x2000 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
      const bool control = (candidate >= 0x2028 && candidate <= 0x202E) ||
                           (candidate >= 0x2066 && candidate <= 0x2069);
      if (control && (byte(i + 2) & 0xC0) == 0x80) code = candidate, length = 3;
    }
    if (length == 0) {
      out += text[i];
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
    i += length - 1;
  }
  return out;
}

template <typename T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json test_json(const TestRecord& test) {
  Json json;
  json["name"] = test_name(test.kind);
  if (test.kind != TestRecord::Kind::ttl_display) json["passed"] = optional_value(test.passed());
  json["completed"] = test.completed;
  json["started_ns"] = test.started_ns;
  json["ended_ns"] = test.ended_ns;
  switch (test.kind) {
    case TestRecord::Kind::loopback: {
      json["rows"] = Json::array();
      for (const auto& row : test.rows) {
        json["rows"].push_back({{"written", row.written},
                                {"read", row.read},
                                {"differing_bits", row.differing_bits},
                                {"bench_ns", row.bench_ns}});
      }
      break;
    }
    case TestRecord::Kind::response_time: {
      json["verdict"] = test.verdict ? Json(*test.verdict ? "PASSED" : "FAILED") : Json(nullptr);
      json["limits"] = {{"low_factor", test.low_factor}, {"high_factor", test.high_factor}};
      json["channels"] = Json::array();
      for (const auto& channel : test.channels) {
        json["channels"].push_back({{"channel", channel.channel},
                                    {"no_filters", channel.no_filters},
                                    {"filters", channel.filters},
                                    {"mark", channel.mark},
                                    {"low_limit", number(channel.low_limit)},
                                    {"high_limit", number(channel.high_limit)},
                                    {"bench_ns", channel.bench_ns}});
      }
      break;
    }
    case TestRecord::Kind::interrupt: {
      json["limit_ms"] = 300;
      json["passes"] = test.interrupt_passes;
      json["interrupts_taken"] = test.interrupts_taken;
      json["steps"] = Json::array();
      for (const auto& step : test.steps) {
        json["steps"].push_back({{"step", step.step},
                                 {"passed", step.passed},
                                 {"failed", step.failed},
                                 {"first_failure_ns", optional_value(step.first_failure_ns)}});
      }
      break;
    }
    case TestRecord::Kind::ttl_display:
      json["samples"] = test.samples;
      json["values"] = test.values;
      json["values_truncated"] = test.values_truncated;
      break;
    case TestRecord::Kind::cos_poll: {
      json["passes"] = test.passes;
      json["checks"] = Json::array();
      for (const auto& check : test.checks) {
        json["checks"].push_back({{"check", check.check},
                                  {"failures", check.failures},
                                  {"limit", 0},
                                  {"first_failure_pass", optional_value(check.first_failure_pass)},
                                  {"first_failure_ns", optional_value(check.first_failure_ns)}});
      }
      break;
    }
  }
  return json;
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
  for (const auto& test : record.tests) json["tests"].push_back(test_json(test));
  // Names from outside (a bench path, the host) need not be UTF-8; the report stays valid JSON.
  return with_controls_escaped(json.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
}

}  // namespace record
