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

  // A mistake on the command line (a bench name that names nothing), told as one.
  static SetupResult usage_failure(std::string why) {
    SetupResult result = failure(std::move(why));
    result.usage_ = true;
    return result;
  }

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  // Cause and remedy, for standard error; empty when the step succeeded.
  const std::string& why() const { return why_; }
  bool usage() const { return usage_; }

 private:
  SetupResult() = default;
  std::optional<T> value_;
  std::string why_;
  bool usage_ = false;
};

// A step that builds nothing but can fail.
struct Done {};

}  // namespace runner
