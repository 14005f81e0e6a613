// SPDX-License-Identifier: GPL-2.0-or-later
// Builds the station from the command line, runs a program on it, and puts everything back.
#pragma once

#include "runner/program.h"

namespace runner {

// The process's exit status: 0 after a normal end, 2 for a usage or set-up error, 3 when the
// keyboard closed, 128 + signal when a signal ended the run; with --status, 1 after a normal end
// in which a test failed.
int run_program(int argc, char** argv, const Program& program);

}  // namespace runner
