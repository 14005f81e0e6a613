// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest8/identity.h"
#include "relaytest8/record_profile.h"
#include "relaytest8/relaytest8.h"
#include "runner/run_program.h"

// Passes the Tervo-8 test to the shared runner as pointers and exits with its result; the
// designated initialisers must stay in the order the struct declares its fields.
int main(int argc, char** argv) {
  return runner::run_program(
      argc, argv,
      {
          .name = relaytest8::kName,
          .description = "Bench test of a Tervo-8 relay board at I/O port 0x300.",
          .main = &relaytest8::main,
          .healthy_bench = &sim::healthy_tervo8_bench,
          .takes_board_interrupt = true,
          .profile = &relaytest8::record_profile,
      });
}
