// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/cospoll.h"
#include "runner/record_profiles.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
  return runner::run_program(
      argc, argv,
      {"cospoll",
       "Change-of-state poll monitor of a Quarn-16 input board at I/O port 0x300.",
       &cospoll::main,
       &sim::healthy_quarn16_bench,
       false,
       {sim::BoardKind::quarn16},
       &runner::kCospollProfile});
}
