// SPDX-License-Identifier: GPL-2.0-or-later
// What a set-up step gives back: the thing it opened or read, or the one line that says why not.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace runner {

template <typename T>
class SetupResult {
 public:
  SetupResult(T value) : value_(std::move(value)) {}  // NOLINT: a step returns what it built
  static SetupResult failure(std::string why) {
    SetupResult result;
    result.why_ = std::move(why);
    return result;
  }

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  // Cause and remedy, for standard error; empty when the step succeeded.
  const std::string& why() const { return why_; }

 private:
  SetupResult() = default;
  std::optional<T> value_;
  std::string why_;
};

// A step that builds nothing but can fail.
struct Done {};

}  // namespace runner
