// SPDX-License-Identifier: GPL-2.0-or-later
// A run's id, made on the station before it is written anywhere, so that a write retried from the
// queue finds the run it already made instead of adding another.
#pragma once

#include <string>

namespace results {

// A random UUID (version 4), lower-case: 8-4-4-4-12 hex digits.
std::string new_run_id();

}  // namespace results
