// SPDX-License-Identifier: GPL-2.0-or-later
// What a set-up step gives back: the thing it opened or read, or the one line that says why not.
// Every step that builds a run (the board's ports and interrupt, the terminal, the files a run
// writes, the bench) answers this way, so a failure passes up unchanged to the line it ends in.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace station {

// Why a step failed: cause and remedy, for standard error.
struct SetupFailure {
  std::string why;
  bool usage = false;  // a mistake on the command line (a bench name that names nothing)
};

template <typename T>
class SetupResult {
 public:
  SetupResult(T value) : value_(std::move(value)) {}  // NOLINT: a step returns what it built
  SetupResult(SetupFailure failure)                   // NOLINT: or why it could not
      : failure_(std::move(failure)) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Cause and remedy, for standard error; empty when the step succeeded.
  const std::string& why() const { return failure_.why; }
  bool usage() const { return failure_.usage; }
  // The failure, passed on by a step made of this one.
  const SetupFailure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  SetupFailure failure_;
};

// A step that builds nothing but can fail.
struct Done {};

}  // namespace station
