// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/field_runs.h"

#include <cstdio>
#include <memory>

#include "replay/field_recorder.h"
#include "replay/recording_reader.h"
#include "replay/replay.h"
#include "station/trace_file.h"

namespace testing_support {
namespace {

// Adds a screenshot to the result at each key wait, stamped with the station's clock. It holds
// only references, so the station and the result must outlive its registration; both callers
// remove it before they return.
class Screens final : public station::ConsoleObserver {
 public:
  Screens(station::Station& station, FieldRunResult& result) : station_(station), result_(result) {}
  void key_wait() override {
    result_.key_waits.push_back(shoot(station_.screen(), station_.clock().now_ns()));
  }

 private:
  station::Station& station_;
  FieldRunResult& result_;
};

// The last screen is taken after `run` returns, while the station still exists. The replay then
// overwrites the status and message set here.
void run_to_end(station::Station& station, void (*main)(), FieldRunResult& result) {
  const station::RunEnd end = station.run(main);
  result.status = end.status;
  result.message = end.message;
  result.final_screen = shoot(station.screen(), station.clock().now_ns());
}

}  // namespace

FieldRunResult record_field_run(const std::string& program, void (*main)(),
                                const sim::BenchConfig& bench, station::ScriptKeySource keys,
                                const std::string& path, station::StationConfig config,
                                station::PollBound* poll_bound) {
  FieldRunResult result;
  std::FILE* file = std::fopen(path.c_str(), "w");
  // Nothing has run yet, so the caller sees status -1 with an empty message and no key waits.
  if (!file) return result;
  station::TraceFile trace(file, program + " test run");
  replay::RecordingHeader header;
  header.program = program;
  header.version = "test";
  if (config.text_to_stdout) header.options.emplace_back(replay::kOptionTextToStdout, "");
  // Only the fact that a bound was given is recorded, with an empty value.
  if (poll_bound) header.options.emplace_back(replay::kOptionPollBound, "");
  replay::FieldRecorder recorder(trace, header);
  config.pace = station::Pace::fast;
  config.program = program;
  station::Station station(
      config, recorder.watch_keys(std::make_unique<station::ScriptKeySource>(std::move(keys))));
  station::StationScope scope(station);
  station::PortTapping tapping = station.ports().tap_all(trace);
  Screens screens(station, result);
  station.add_observer(&screens);
  {
    // The bench lives in this inner block, so it is destroyed while the station, the tap and the
    // trace still exist.
    sim::Bench simulated(bench, station);
    if (poll_bound) station.set_poll_bound(poll_bound);
    recorder.attach(station);
    run_to_end(station, main, result);
    // Must follow `run_to_end`, which fills in the status and message passed here.
    recorder.end({result.status, result.message});
  }
  station.remove_observer(&screens);
  // The tap goes before the trace it feeds is closed.
  tapping.release();
  trace.close();
  return result;
}

FieldRunResult replay_field_run(const std::string& program, void (*main)(), const std::string& path,
                                station::StationConfig config) {
  FieldRunResult result;
  auto opened = replay::RecordingReader::open(path);
  if (!opened) {
    result.message = opened.why();
    return result;
  }
  auto& reader = *opened;
  config.pace = station::Pace::fast;
  config.program = program;
  // The recording's option replaces whatever the caller's `config` said.
  config.text_to_stdout = reader->header().has(replay::kOptionTextToStdout);
  replay::Replay player(*reader, program);
  // Set before the station is built from `config`. The player is declared before the station, so
  // it is destroyed after it.
  config.every_port = &player;
  station::Station station(config, player.keys());
  station::StationScope scope(station);
  Screens screens(station, result);
  station.add_observer(&screens);
  player.attach(station);
  run_to_end(station, main, result);
  // `finish` takes the program's own ending and returns the one to report; the screens already
  // taken stay as they are.
  const station::RunEnd end = player.finish({result.status, result.message});
  result.status = end.status;
  result.message = end.message;
  player.detach();
  station.remove_observer(&screens);
  return result;
}

}  // namespace testing_support
