// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/test.h"

#include <array>
#include <utility>

namespace kinds {
namespace {

// Connects a test's run-time kind with the alternatives of Result. A kind's number is the index of
// its alternative, so the makers, names, titles and verdict flags are tables in that order, looked
// up without a range check. A new Test starts with an empty result of its kind; after that
// std::visit leads to the kind's own code. The report and the database follow the same split: the
// fields every test has come from the frame, the rest from the kind.
template <std::size_t... I>
Result make_result(Kind kind, std::index_sequence<I...>) {
  static constexpr std::array<Result (*)(), sizeof...(I)> makers{
      +[]() { return Result(std::in_place_index<I>); }...};
  return makers[static_cast<std::size_t>(kind)]();
}

// The name is read from each alternative's kName, so a kind without one does not compile; titles
// and verdicts work the same way.
template <std::size_t... I>
constexpr std::array<const char*, sizeof...(I)> names(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, Result>::kName...};
}

template <std::size_t... I>
constexpr std::array<const char*, sizeof...(I)> titles(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, Result>::kTitle...};
}

template <std::size_t... I>
constexpr std::array<bool, sizeof...(I)> verdicts(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, Result>::kHasVerdict...};
}

constexpr auto kIndices = std::make_index_sequence<std::variant_size_v<Result>>();
constexpr auto kNames = names(kIndices);
constexpr auto kTitles = titles(kIndices);
constexpr auto kHasVerdict = verdicts(kIndices);

// Kind and Result are written separately, and this holds them together: if Loopback and
// ResponseTime changed places in Result alone, kind_of would give 1 for Loopback and the build
// would stop.
static_assert(kind_of<Loopback>() == Kind::loopback &&
              kind_of<ResponseTime>() == Kind::response_time &&
              kind_of<Interrupt>() == Kind::interrupt &&
              kind_of<TtlDisplay>() == Kind::ttl_display && kind_of<CosPoll>() == Kind::cos_poll);

Field<Test> name_field() {
  Field<Test> field;
  field.key = "name";
  field.column = "name";
  field.read = text_cell;
  // The name is derived from the result's kind and not stored in the test, so the two cannot
  // disagree.
  field.write = [](const Test& test) -> Json { return test_name(test.kind()); };
  return field;
}

// A test with no verdict of its own has no "passed"; one not judged yet has it null.
Field<Test> passed_field() {
  Field<Test> field;
  field.key = "passed";
  field.column = "passed";
  field.read = flag_cell;
  field.nullable = true;
  field.write = [](const Test& test) -> Json {
    const std::optional<bool> passed = test.passed();
    return passed ? Json(*passed) : Json(nullptr);
  };
  field.present = [](const Test& test) { return has_verdict(test.kind()); };
  return field;
}

const Field<Test> kFrameFields[] = {
    name_field(),
    passed_field(),
    field<&Test::completed>("completed", "completed"),
    field<&Test::started_ns>("started_ns", "started_ns"),
    field<&Test::ended_ns>("ended_ns", "ended_ns"),
};

}  // namespace

const std::vector<Column>& frame_columns() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<Column> columns = columns_of(kFrameFields);
  return columns;
}

// Only the result depends on the kind; completed and the times keep their defaults until they are
// set from outside.
Test::Test(Kind kind) : result(make_result(kind, kIndices)) {}

std::optional<bool> Test::passed() const {
  // std::visit needs one return type from all alternatives, so each kind's passed must return the
  // same optional, even a kind that never judges.
  return std::visit([](const auto& result) { return result.passed(); }, result);
}

const char* test_name(Kind kind) {
  return kNames[static_cast<std::size_t>(kind)];
}

bool has_verdict(Kind kind) {
  return kHasVerdict[static_cast<std::size_t>(kind)];
}

const char* test_title(Kind kind) {
  return kTitles[static_cast<std::size_t>(kind)];
}

Json test_json(const Test& test) {
  Json json;
  // The frame and the kind write into one object, so a kind's own keys must differ from "name",
  // "passed", "completed", "started_ns" and "ended_ns".
  write_fields(test, kFrameFields, json);
  std::visit([&](const auto& result) { result.write(json); }, test.result);
  return json;
}

const std::vector<const Storage*>& storages() {
  // The list holds pointers to what each kind's storage returns by reference, so that object must
  // outlive the list; ResponseTime keeps its own in a function static.
  static const std::vector<const Storage*> all = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<const Storage*>{&std::variant_alternative_t<I, Result>::storage()...};
  }
  (kIndices);
  return all;
}

}  // namespace kinds
