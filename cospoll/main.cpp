// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/cospoll.h"
#include "cospoll/identity.h"
#include "cospoll/record_profile.h"
#include "runner/run_program.h"

// Hands the poll loop to the shared runner with its healthy bench and record profile, and returns
// the runner's result as the exit status; no board interrupt is requested.
int main(int argc, char** argv) {
  return runner::run_program(
      argc, argv,
      {
          .name = cospoll::kName,
          .description =
              "Change-of-state poll monitor of a Quarn-16 input board at I/O port 0x300.",
          .main = &cospoll::main,
          .healthy_bench = &sim::healthy_quarn16_bench,
          .takes_board_interrupt = false,
          .profile = &cospoll::record_profile,
      });
}
