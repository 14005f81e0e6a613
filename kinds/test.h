// SPDX-License-Identifier: GPL-2.0-or-later
// One test of a run as far as the run got into it: when it ran and whether the program went past
// it, and its kind's result. Each kind is a module of its own (kinds/NAME.h): its result, how it
// is recorded, its keys in the report and the database, and its section of the page.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "kinds/cos_poll.h"
#include "kinds/interrupt.h"
#include "kinds/loopback.h"
#include "kinds/response_time.h"
#include "kinds/ttl_display.h"

namespace kinds {

// The kinds in the order of Result's alternatives.
enum class Kind { loopback, response_time, interrupt, ttl_display, cos_poll };
using Result = std::variant<Loopback, ResponseTime, Interrupt, TtlDisplay, CosPoll>;

template <typename T>
constexpr Kind kind_of() {
  return static_cast<Kind>(Result(std::in_place_type<T>).index());
}

struct Test {
  using Kind = kinds::Kind;
  explicit Test(Kind kind);
  Test(Result result) : result(std::move(result)) {}

  Result result;
  bool completed = false;  // the program went past it
  std::uint64_t started_ns = 0;
  std::uint64_t ended_ns = 0;

  Kind kind() const { return static_cast<Kind>(result.index()); }
  // nullopt: the test has no verdict of its own (the TTL display), or none yet.
  std::optional<bool> passed() const;
  // Its kind's result, or null when it is of another kind.
  template <typename T>
  T* as() {
    return std::get_if<T>(&result);
  }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&result);
  }
};

const char* test_name(Kind kind);   // its "name" in the report ("response-time")
const char* test_title(Kind kind);  // in words ("Response time")
// Whether the kind judges the board: the TTL display does not, and its report has no "passed".
bool has_verdict(Kind kind);

// The test as the report's object: its name, verdict, completion and times, then its kind's keys.
Json test_json(const Test& test);

// The keys every test has (its name, verdict, completion and times) and their columns in `tests`.
const std::vector<Column>& frame_columns();
// How the database keeps each kind, in the order of the kinds.
const std::vector<const Storage*>& storages();

}  // namespace kinds
