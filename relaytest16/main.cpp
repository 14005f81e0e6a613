// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest16/relaytest16.h"
#include "runner/record_profiles.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
  return runner::run_program(argc, argv,
                             {"relaytest16",
                              "Bench test of a Tervo-8 or Tervo-16 relay board at I/O port 0x300.",
                              &relaytest16::main,
                              &sim::healthy_tervo16_bench,
                              true,
                              {sim::BoardKind::tervo16, sim::BoardKind::tervo8},
                              &runner::kRelaytest16Profile});
}
