// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a whole program in-process on a simulated bench: headless screen, fast bench clock, a key
// script. Keeps the screen at every key wait and the port trace, for tests to compare.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "station/kept_trace.h"
#include "station/keyboard.h"
#include "station/ports.h"
#include "station/station.h"

namespace testing_support {

struct ScreenShot {
  std::array<std::string, station::Screen::kRows> rows;  // 80 characters each
  int cursor_column = 1;
  int cursor_row = 1;
  std::uint64_t now_ns = 0;

  // Row `row` (1-based) from `column` (1-based), `length` characters.
  std::string text(int row, int column, int length) const;
  std::string trimmed(int row) const;
};

ScreenShot shoot(const station::Screen& screen, std::uint64_t now_ns);

class ProgramRun {
 public:
  // The clock is always the fast one; `config.text_to_stdout` sends printf text to standard output.
  ProgramRun(const sim::BenchConfig& bench, station::ScriptKeySource keys,
             station::StationConfig config = {});
  ~ProgramRun();

  // Runs `main` to its end (or until the station ends it); returns the exit status it would have.
  int run(void (*main)());

  station::Station& station() { return *station_; }
  sim::Bench& bench() { return *bench_; }
  const std::vector<ScreenShot>& key_waits() const { return key_waits_; }
  const ScreenShot& final_screen() const { return final_; }
  const std::vector<station::PortAccess>& trace() const { return trace_->accesses(); }
  // Keeps the trace it has and no more (a run far too long to keep).
  void stop_trace() { trace_->stop(); }
  const std::string& exit_message() const { return message_; }

 private:
  class Recorder;
  std::unique_ptr<station::Station> station_;
  std::unique_ptr<station::StationScope> scope_;
  std::unique_ptr<station::KeptTrace> trace_;
  std::unique_ptr<sim::Bench> bench_;
  std::unique_ptr<Recorder> recorder_;
  std::vector<ScreenShot> key_waits_;
  ScreenShot final_;
  std::string message_;
};

// The accesses to ports in [first, last], in order.
std::vector<station::PortAccess> accesses_in(const std::vector<station::PortAccess>& trace,
                                             std::uint16_t first, std::uint16_t last);

}  // namespace testing_support
