// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/user_folders.h"

#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>

namespace results {

// Privilege is judged by the kernel's AT_SECURE mark, which trusted_variable consults on each
// call; account_home asks the password database instead, turning a missing entry into an empty
// string.
bool environment_trusted() {
  return ::getauxval(AT_SECURE) == 0;
}

std::string account_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

const char* trusted_variable(const char* name) {
  return environment_trusted() ? std::getenv(name) : nullptr;
}

}  // namespace results
