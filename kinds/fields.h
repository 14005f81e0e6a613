// SPDX-License-Identifier: GPL-2.0-or-later
// A test kind's keys, each named once: a field is a key of the report's JSON, the member of the
// kind's result it is written from, and the database column it is read into. The report is
// written from a kind's fields and the results database reads the same fields back, so a key is
// never typed twice.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kinds {

using Json = nlohmann::ordered_json;  // as the report is written, in the order of its fields
using ReadJson = nlohmann::json;      // as the results database reads a report

// A column's value: NULL, a number as the report holds it, a flag, or text.
using Cell = std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string>;

Cell number_cell(const ReadJson& value);
Cell text_cell(const ReadJson& value);
Cell flag_cell(const ReadJson& value);

struct Table;

// One key of an object in the report and where the database keeps it.
struct Column {
  const char* key;
  const char* column;  // nullptr: the report's alone
  Cell (*read)(const ReadJson& value) = nullptr;
  // May be null, or absent (a key added after the report's format first came out is absent from
  // the reports written before it).
  bool nullable = false;
  const Table* rows = nullptr;  // the key holds an array of rows of a table of their own
  // The key holds an object whose keys are columns of the same row.
  const std::vector<Column>* members = nullptr;
};

// A table of rows that an array of objects in a test fills, one object a row.
struct Table {
  const char* name;
  const char* number_column;  // the row's place in the array, when nothing in it names it
  std::vector<Column> columns;
};

template <typename Owner>
struct Field : Column {
  using OwnerType = Owner;
  Json (*write)(const Owner& owner) = nullptr;
  // Whether the owner has the key at all (null: always).
  bool (*present)(const Owner& owner) = nullptr;
};

template <typename Owner, std::size_t N>
std::vector<Column> columns_of(const Field<Owner> (&fields)[N]) {
  return std::vector<Column>(fields, fields + N);
}

// The report's object of `owner`, its fields in order.
template <typename Owner, std::size_t N>
void write_fields(const Owner& owner, const Field<Owner> (&fields)[N], Json& json) {
  for (const auto& field : fields)
    if (!field.present || field.present(owner)) json[field.key] = field.write(owner);
}

namespace detail {

template <typename T>
struct Member;
template <typename Owner, typename Type>
struct Member<Type Owner::*> {
  using owner = Owner;
  using type = Type;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
  using inner = T;
};

template <typename T>
constexpr Cell (*reader())(const ReadJson&) {
  if constexpr (std::is_same_v<T, bool>)
    return flag_cell;
  else if constexpr (std::is_arithmetic_v<T>)
    return number_cell;
  else
    return text_cell;
}

}  // namespace detail

// A member written as JSON writes its type and read into a column as a number, a flag or text;
// an optional one is null when empty.
template <auto MemberPointer>
constexpr auto field(const char* key, const char* column) {
  using Owner = typename detail::Member<decltype(MemberPointer)>::owner;
  using Type = typename detail::Member<decltype(MemberPointer)>::type;
  Field<Owner> field;
  field.key = key;
  field.column = column;
  if constexpr (detail::IsOptional<Type>::value) {
    field.read = detail::reader<typename detail::IsOptional<Type>::inner>();
    field.nullable = true;
    field.write = [](const Owner& owner) -> Json {
      const auto& value = owner.*MemberPointer;
      return value ? Json(*value) : Json(nullptr);
    };
  } else {
    field.read = detail::reader<Type>();
    field.write = [](const Owner& owner) -> Json { return Json(owner.*MemberPointer); };
  }
  return field;
}

// An array of rows, each written from `RowFields` and kept in `table`.
template <auto MemberPointer, const auto& RowFields>
constexpr auto rows_field(const char* key, const Table& table) {
  using Owner = typename detail::Member<decltype(MemberPointer)>::owner;
  Field<Owner> field;
  field.key = key;
  field.column = nullptr;
  field.rows = &table;
  field.write = [](const Owner& owner) -> Json {
    Json rows = Json::array();
    for (const auto& row : owner.*MemberPointer) {
      Json json;
      write_fields(row, RowFields, json);
      rows.push_back(std::move(json));
    }
    return rows;
  };
  return field;
}

// An object of more of the owner's fields (the response-time test's "limits").
template <const auto& MemberFields>
auto object_field(const char* key, const std::vector<Column>& members) {
  using Owner = std::remove_cvref_t<decltype(MemberFields[0])>;
  Field<typename Owner::OwnerType> field;
  field.key = key;
  field.column = nullptr;
  field.members = &members;
  field.write = [](const typename Owner::OwnerType& owner) -> Json {
    Json json = Json::object();
    write_fields(owner, MemberFields, json);
    return json;
  };
  return field;
}

// A field whose value is always the same (a limit the program holds fixed).
template <typename Owner, auto Value>
constexpr Field<Owner> constant_field(const char* key, const char* column) {
  Field<Owner> field;
  field.key = key;
  field.column = column;
  field.read = number_cell;
  field.write = [](const Owner&) -> Json { return Value; };
  return field;
}

// A number written whole when it is whole (the limits of the response-time rows).
Json whole_or_fraction(double value);

}  // namespace kinds
