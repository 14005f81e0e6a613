// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest8/relaytest8.h"
#include "runner/record_profiles.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
  return runner::run_program(argc, argv,
                             {"relaytest8",
                              "Bench test of a Tervo-8 relay board at I/O port 0x300.",
                              &relaytest8::main,
                              &sim::healthy_tervo8_bench,
                              true,
                              {sim::BoardKind::tervo8},
                              &runner::kRelaytest8Profile});
}
