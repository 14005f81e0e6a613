// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest16/identity.h"
#include "relaytest16/record_profile.h"
#include "relaytest16/relaytest16.h"
#include "runner/run_program.h"

// Hands the shared runner the test's entry point, healthy bench and record profile, and exits with
// its result; other_boards adds the Tervo-8 because this one test serves both boards.
int main(int argc, char** argv) {
  return runner::run_program(
      argc, argv,
      {
          .name = relaytest16::kName,
          .description = "Bench test of a Tervo-8 or Tervo-16 relay board at I/O port 0x300.",
          .main = &relaytest16::main,
          .healthy_bench = &sim::healthy_tervo16_bench,
          .takes_board_interrupt = true,
          .other_boards = {sim::BoardKind::tervo8},
          .profile = &relaytest16::record_profile,
      });
}
