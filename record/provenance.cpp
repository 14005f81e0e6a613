// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/provenance.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench_version.h"
#include "results/run_id.h"
#include "station/escaped_text.h"
#include "station/utc_text.h"

namespace record {

// Fills in the bench only for a simulated run and the ports only for a real board, whatever the
// caller passes. line() tells the two apart by which of them is set, so they must not both be
// filled.
Provenance make_provenance(const std::string& program, bool simulated,
                           const std::optional<std::string>& bench_file,
                           const std::optional<std::string>& dut,
                           const std::optional<std::string>& ports) {
  Provenance provenance{
      program,      BENCH_VERSION,         std::nullopt, dut, station::utc_now_text(),
      std::nullopt, results::new_run_id(), std::nullopt};
  if (!simulated) provenance.ports = ports;
  if (simulated && bench_file) {
    char full[PATH_MAX];
    // A path realpath cannot resolve, such as one that does not exist, is kept as it was typed.
    provenance.bench = ::realpath(bench_file->c_str(), full) ? std::string(full) : *bench_file;
  } else if (simulated) {
    provenance.bench = "built-in healthy bench";
  }
  return provenance;
}

std::string Provenance::line() const {
  std::string text = program + " " + version + ", bench ";
  if (bench) {
    text += *bench;
  } else if (ports) {
    text += "none (real board, ports through " + *ports + ")";
  } else {
    text += "none (real board)";
  }
  if (dut) text += ", dut " + *dut;
  text += ", started " + started;
  if (replay_of) text += replay_of->empty() ? ", a replay" : ", replay of run " + *replay_of;
  // Escaping comes last, over the finished line, so that bench, ports, DUT and replay id are all
  // covered by one pass.
  return station::escaped(text);
}

}  // namespace record
