// SPDX-License-Identifier: GPL-2.0-or-later
// What a run's recording (its --trace file) weighs: relaytest16 on the real path's clock with no
// board (the wall clock, every read FF, as the virtual PC's empty bus gives), cospoll live on the
// healthy bench, and every shipped run at the fast pace. The anchor of each is the same run with
// repeats collapsed only at steady intervals, as before the wall clock's accesses were collapsed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "perf/cospoll_run.h"
#include "perf/counting_file.h"
#include "relaytest16/relaytest16.h"
#include "replay/field_recorder.h"
#include "station/station.h"
#include "station/trace_file.h"
#include "testing/bench_run.h"
#include "testing/field_runs.h"
#include "testing/shipped_runs.h"
#include "testing/whole_run_keys.h"

namespace {

struct Sizes {
  std::uint64_t bytes = 0;
  double wall_s = 0;
};

// relaytest16's whole run at the wall pace with nothing on the bus, recorded as the runner does.
Sizes no_board_relaytest16(bool times_follow_wall) {
  Sizes sizes;
  std::FILE* file = perf::open_counting_file(sizes.bytes);
  station::TraceFile trace(file, "relaytest16 no board", 1000, times_follow_wall);
  replay::RecordingHeader header;
  header.program = "relaytest16";
  replay::FieldRecorder recorder(trace, header);
  station::StationConfig config;
  config.program = "relaytest16";
  config.pace = station::Pace::wall;
  config.text_to_stdout = true;
  station::Station pc(config, recorder.watch_keys(std::make_unique<station::ScriptKeySource>(
                                  testing_support::relaytest16_keys())));
  station::StationScope scope(pc);
  station::PortTapping tapping = pc.ports().tap_all(trace);
  recorder.attach(pc);
  const station::RunEnd end = pc.run(&relaytest16::main);
  recorder.end(end);
  sizes.wall_s = static_cast<double>(pc.clock().now_ns()) / 1e9;
  tapping.release();
  trace.close();
  return sizes;
}

Sizes live_cospoll(bool times_follow_wall, double seconds) {
  Sizes sizes;
  perf::CospollOptions options;
  options.live = true;
  options.seconds = seconds;
  options.trace = perf::open_counting_file(sizes.bytes);
  options.trace_follows_wall = times_follow_wall;
  const perf::CospollResult run = perf::run_cospoll(std::move(options));
  sizes.wall_s = run.wall_s;
  return sizes;
}

}  // namespace

int main() {
  // Standard output takes the programs' printf text; the figures go to standard error.
  std::fprintf(stderr, "recording sizes (anchor: repeats collapsed at steady intervals only)\n");
  const Sizes relay = no_board_relaytest16(true);
  const Sizes relay_anchor = no_board_relaytest16(false);
  std::fprintf(stderr,
               "relaytest16, no board, wall clock: %llu bytes (%.1f s of run); anchor %llu bytes "
               "(%.0fx)\n",
               static_cast<unsigned long long>(relay.bytes), relay.wall_s,
               static_cast<unsigned long long>(relay_anchor.bytes),
               static_cast<double>(relay_anchor.bytes) / static_cast<double>(relay.bytes));
  constexpr double kCospollSeconds = 5.0;
  const Sizes cospoll = live_cospoll(true, kCospollSeconds);
  const Sizes cospoll_anchor = live_cospoll(false, kCospollSeconds);
  std::fprintf(stderr,
               "cospoll, live, healthy bench: %.0f bytes a second; anchor %.0f bytes a second\n",
               static_cast<double>(cospoll.bytes) / cospoll.wall_s,
               static_cast<double>(cospoll_anchor.bytes) / cospoll_anchor.wall_s);

  // Fast: the recording against the trace alone, whose access lines are as before.
  std::uint64_t recorded = 0;
  std::uint64_t accesses_only = 0;
  for (const auto& run : testing_support::every_shipped_run()) {
    std::uint64_t with_records = 0;
    std::uint64_t trace_only = 0;
    char path[] = "/tmp/recording-size-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    testing_support::record_field_run(run.program->name, run.program->main,
                                      testing_support::shipped_bench(run.bench + ".toml"),
                                      run.program->keys(), path);
    if (std::FILE* file = std::fopen(path, "r")) {
      std::fseek(file, 0, SEEK_END);
      with_records = static_cast<std::uint64_t>(std::ftell(file));
      std::fclose(file);
    }
    std::remove(path);
    {
      testing_support::ProgramRun plain(testing_support::shipped_bench(run.bench + ".toml"),
                                        run.program->keys());
      station::TraceFile trace(perf::open_counting_file(trace_only));
      station::PortTapping tapping = plain.station().ports().tap_all(trace);
      plain.run(run.program->main);
      tapping.release();
      trace.close();
    }
    recorded += with_records;
    accesses_only += trace_only;
  }
  std::fprintf(stderr,
               "every shipped run, fast: recordings %llu bytes in all, their accesses alone %llu "
               "bytes (+%.1f%% for the keys, interrupts, screens and ends)\n",
               static_cast<unsigned long long>(recorded),
               static_cast<unsigned long long>(accesses_only),
               100.0 * (static_cast<double>(recorded) - static_cast<double>(accesses_only)) /
                   static_cast<double>(accesses_only));
  return 0;
}
