// SPDX-License-Identifier: GPL-2.0-or-later
// Where --help sends the reader for the whole manual: man finds an installed program's page by
// name, but not a build tree's, which is man/NAME.1 beside bin/.
#pragma once

#include <string>

namespace station {

// "Full documentation: man NAME\n", or with the build tree's page beside the executable
// "Full documentation: man -l PATH\n" (quoted for the shell where it needs to be).
std::string documentation_line(const std::string& name, const std::string& executable);

// The path of the running program (/proc/self/exe), or fallback where it cannot be read.
std::string running_executable(const std::string& fallback);

}  // namespace station
