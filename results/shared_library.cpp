// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/shared_library.h"

#include <dlfcn.h>

namespace results {

// Opens a library at run time and finds its calls by name, keeping any failure as text instead of
// throwing.
SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : "cannot load " + soname_;
  }
}

void* SharedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* found = ::dlsym(handle_, name);
  // Only the first failure is kept; later misses do not overwrite it.
  if (!found && error_.empty()) error_ = soname_ + " has no " + name + " (too old a version)";
  return found;
}

}  // namespace results
