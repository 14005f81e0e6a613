// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/program_boards.h"

#include "cospoll/identity.h"
#include "relaytest16/identity.h"
#include "relaytest8/identity.h"

namespace results {
namespace {

// One fixed table answers both calls: program_boards() hands out a view of it, and board_of()
// searches it for an exact, case-sensitive name.
constexpr ProgramBoard kPrograms[] = {
    {relaytest16::kName, relaytest16::kBoard},
    {relaytest8::kName, relaytest8::kBoard},
    {cospoll::kName, cospoll::kBoard},
};

}  // namespace

std::span<const ProgramBoard> program_boards() {
  // The span points into static storage, so it stays valid after the call.
  return kPrograms;
}

std::string board_of(const std::string& program) {
  for (const auto& known : kPrograms)
    if (known.program == program) return std::string(known.board);
  return program;
}

}  // namespace results
