// SPDX-License-Identifier: GPL-2.0-or-later
// The one way anything here fails: a function that can fail returns a Result, which holds what it
// made or the Failure that says why not, in one line that names the cause and the remedy. The line
// passes up unchanged, through every caller made of the one that failed, to the place that prints
// it (standard error, or the operator's screen once the terminal is restored). Nothing throws
// across a room: what throws inside one (the database's client, the TOML parser) is turned into a
// Result where that room answers.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace station {

// Why something failed: the one line for standard error, cause and then remedy.
struct Failure {
  std::string why;
  bool usage = false;  // a mistake on the command line (a bench name that names nothing)
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a function returns what it made
  Result(Failure failure)                        // NOLINT: or why it could not
      : failure_(std::move(failure)) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Cause and remedy, for standard error; empty when it succeeded.
  const std::string& why() const { return failure_.why; }
  bool usage() const { return failure_.usage; }
  // The failure, passed on by a caller that fails with it.
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

// What a function that makes nothing but can fail gives back: Result<Done>.
struct Done {};

}  // namespace station
