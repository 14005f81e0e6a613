// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/program_run.h"

#include "station/exit.h"

namespace testing_support {

// Runs one program on a station with a simulated bench and keeps screens, port accesses and the
// end message for tests. The constructor builds station, scope, trace, bench and observer in that
// order, and the destructor takes them down in reverse. Screens are copied as plain text with
// 1-based rows and columns, so they stay valid while the station goes on.
std::string ScreenShot::text(int row, int column, int length) const {
  return rows[row - 1].substr(column - 1, length);
}

std::string ScreenShot::trimmed(int row) const {
  std::string text = rows[row - 1];
  // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole row is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

ScreenShot shoot(const station::Screen& screen, std::uint64_t now_ns) {
  ScreenShot shot;
  for (int row = 1; row <= station::Screen::kRows; ++row) shot.rows[row - 1] = screen.row_text(row);
  shot.cursor_column = screen.cursor_column();
  shot.cursor_row = screen.cursor_row();
  shot.now_ns = now_ns;
  return shot;
}

class ProgramRun::Recorder final : public station::ConsoleObserver {
 public:
  explicit Recorder(ProgramRun& run) : run_(run) {}
  void key_wait() override {
    run_.key_waits_.push_back(shoot(run_.station_->screen(), run_.station_->clock().now_ns()));
  }

 private:
  ProgramRun& run_;
};

ProgramRun::ProgramRun(const sim::BenchConfig& bench, station::ScriptKeySource keys,
                       station::StationConfig config) {
  config.pace = station::Pace::fast;
  station_ = std::make_unique<station::Station>(
      config, std::make_unique<station::ScriptKeySource>(std::move(keys)));
  scope_ = std::make_unique<station::StationScope>(*station_);
  trace_ = std::make_unique<station::KeptTrace>(station_->ports());
  bench_ = std::make_unique<sim::Bench>(bench, *station_);
  recorder_ = std::make_unique<Recorder>(*this);
  station_->add_observer(recorder_.get());
}

ProgramRun::~ProgramRun() {
  // The station was given a plain pointer to the recorder, so it is taken off before the recorder
  // dies; the station itself goes last, as the member declared first.
  station_->remove_observer(recorder_.get());
  bench_.reset();
  trace_.reset();
  scope_.reset();
}

int ProgramRun::run(void (*main)()) {
  const station::RunEnd end = station_->run(main);
  message_ = end.message;
  final_ = shoot(station_->screen(), station_->clock().now_ns());
  return end.status;
}

std::vector<station::PortAccess> accesses_in(const std::vector<station::PortAccess>& trace,
                                             std::uint16_t first, std::uint16_t last) {
  std::vector<station::PortAccess> selected;
  for (const auto& access : trace)
    if (access.port >= first && access.port <= last) selected.push_back(access);
  return selected;
}

}  // namespace testing_support
