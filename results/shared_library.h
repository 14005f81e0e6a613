// SPDX-License-Identifier: GPL-2.0-or-later
// A client library opened at its first use rather than at every program's start: a run pays for
// the database library only when it records into that database.
#pragma once

#include <string>

namespace results {

class SharedLibrary {
 public:
  // Opens `soname` (never closed: its calls stay valid until the process ends); on failure
  // error() says why.
  explicit SharedLibrary(const char* soname);

  // Each call is looked up once, here; a missing one is named in error().
  template <typename Function>
  void find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(symbol(name));
  }

  const std::string& error() const { return error_; }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;  // empty while the library and every call were found
};

}  // namespace results
