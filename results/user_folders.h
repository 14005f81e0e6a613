// SPDX-License-Identifier: GPL-2.0-or-later
// Where this user's own files are. HOME and the XDG folders are the environment's, which a
// program started with privileges (file capabilities, set-user-ID: the kernel's AT_SECURE) may
// not trust, and which the run's set-up clears of HOME there; the password database's home
// stands in for them then, and wherever HOME is not set.
#pragma once

#include <string>

namespace results {

// Whether the environment's folders may be taken as this user's: not when started privileged.
bool environment_trusted();

// The password database's home of the real user; empty when it has none.
std::string account_home();

// The environment variable `name` where the environment is trusted; null otherwise or unset.
const char* trusted_variable(const char* name);

}  // namespace results
