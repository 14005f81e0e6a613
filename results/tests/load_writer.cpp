// SPDX-License-Identifier: GPL-2.0-or-later
// One station of the load tests: COUNT runs recorded one after another into DEST, as a program
// run records its run at its end (the same call), with the station's own queue.
//   results_load_writer DEST QUEUE STATION COUNT
// Prints how many runs could not be written at once (and so went to the queue).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "results/recording.h"
#include "results/tests/sample_runs.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: results_load_writer DEST QUEUE STATION COUNT\n");
    return 2;
  }
  const auto destination = results::parse_destination(argv[1]);
  if (!destination) {
    std::fprintf(stderr, "%s\n", destination.why().c_str());
    return 2;
  }
  const results::Recording recording{*destination, argv[2]};
  const int count = std::atoi(argv[4]);
  int queued = 0;
  for (int i = 0; i < count; ++i) {
    results_testing::SampleRun run;
    run.station = argv[3];
    run.dut = std::string(argv[3]) + "-" + std::to_string(i);
    if (i % 7 == 0) run.high_channels = {i % 16};
    if (!results::record_run(recording, results_testing::report_of(run))) ++queued;
  }
  std::printf("%d\n", queued);
  return 0;
}
