// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/station.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "station/coarse_clock.h"
#include "station/exit.h"

namespace station {

volatile std::sig_atomic_t pending_exit_signal = 0;

namespace {
Station* current = nullptr;
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);
constexpr auto kKeyWaitSlice = std::chrono::milliseconds(50);
// With interrupt sources a key wait sleeps on them and looks at the keys this often.
constexpr auto kKeyWaitSliceWithSources = std::chrono::milliseconds(10);
// A poll loop passes boundaries every microsecond or so; looking at the sources with a system call
// at each would slow the loop that the response-time test counts.
constexpr auto kSourcePollInterval = std::chrono::microseconds(20);
// How far a loop that asks for keys may run bench time ahead of the wall clock in live mode.
constexpr std::uint64_t kPaceSlackNs = 1'000'000;
}  // namespace

Station::Station(StationConfig config, std::unique_ptr<KeySource> keys)
    : config_(std::move(config)),
      keyboard_(std::move(keys)),
      clock_(config_.clock_mode, config_.wall ? *config_.wall : system_wall_clock()) {
  ports_.map(0x20, 0x21, pic_);
  ports_.map(0xA0, 0xA1, pic_);
  clock_.set_after_event([this] { take_interrupts(); });
  clock_.set_interrupted([] { return pending_exit_signal != 0; });
}

Station::~Station() {
  if (current == this) current = nullptr;
}

void Station::remove_observer(ConsoleObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Station::remove_station_observer(StationObserver& observer) {
  station_observers_.erase(
      std::remove(station_observers_.begin(), station_observers_.end(), &observer),
      station_observers_.end());
}

StationExit Station::keyboard_closed() const {
  return {kExitKeyboardClosed,
          config_.program +
              ": the keyboard closed (standard input ended) while the program was waiting for a "
              "key; run it in a terminal or give it every key it asks for"};
}

void Station::check_signals() {
  if (pending_exit_signal == 0) return;
  int signal = pending_exit_signal;
  pending_exit_signal = 0;
  throw StationExit{128 + signal, ""};
}

void Station::add_station_observer(StationObserver& observer) {
  station_observers_.push_back(&observer);
  pic_.set_line_listener([this](int line, bool level) {
    for (auto* each : station_observers_) each->irq_line(line, level, clock_.now_ns());
  });
}

void Station::add_interrupt_source(InterruptSource& source) {
  interrupt_sources_.push_back(&source);
  std::vector<int> fds;
  for (auto* each : interrupt_sources_) fds.push_back(each->fd());
  clock_.set_wake_fds(std::move(fds), [this] {
    poll_interrupt_sources(std::chrono::nanoseconds(0));
    take_interrupts();
    settle_interrupt_sources();
  });
}

void Station::poll_interrupt_sources(std::chrono::nanoseconds timeout) {
  std::vector<pollfd> fds;
  for (auto* source : interrupt_sources_) fds.push_back({source->fd(), POLLIN, 0});
  const auto ns = timeout.count();
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) return;
  clock_.catch_up_with_wall();
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) interrupt_sources_[i]->deliver(pic_);
  }
}

void Station::settle_interrupt_sources() {
  for (auto* source : interrupt_sources_) source->settle(pic_);
}

void Station::boundary_work() {
  check_signals();
  if (!interrupt_sources_.empty()) {
    settle_interrupt_sources();
    auto wall = std::chrono::steady_clock::now();
    if (wall >= next_source_poll_) {
      next_source_poll_ = wall + kSourcePollInterval;
      poll_interrupt_sources(std::chrono::nanoseconds(0));
    }
  }
  if (!in_handler_ && pic_.pending()) take_interrupts();
}

void Station::take_interrupts() {
  if (in_handler_) return;
  // Every bench event ends here; pending() is known without working it out unless the
  // controllers changed.
  while (pic_.pending()) {
    const auto vector = pic_.acknowledge();
    if (!vector) break;
    InterruptHandler handler = vectors_.get(*vector);
    for (auto* observer : station_observers_) observer->interrupt_taken(*vector, clock_.now_ns());
    if (handler == VectorTable::default_handler()) {
      pic_.end_of_interrupt_all();
      continue;
    }
    in_handler_ = true;
    try {
      handler();
    } catch (...) {
      in_handler_ = false;
      throw;
    }
    in_handler_ = false;
  }
}

RunEnd Station::run(void (*main)()) {
  const VectorTable vectors = vectors_;
  const std::uint8_t master_mask = pic_.master().mask();
  const std::uint8_t slave_mask = pic_.slave().mask();
  RunEnd end;
  try {
    main();
  } catch (const StationExit& exit) {
    end = {exit.status, exit.message};
  } catch (const std::exception& error) {
    end = {kExitInternalError, config_.program + ": internal error: " + error.what()};
  }
  vectors_ = vectors;
  pic_.restore_masks(master_mask, slave_mask);
  return end;
}

void Station::present(bool now) {
  if (!display_ && !config_.text_to_stdout) return;
  auto wall = coarse_now();
  if (!now && wall < next_frame_) return;
  // Text sent to standard output is out by the time the program waits, as the screen is.
  if (config_.text_to_stdout) std::fflush(stdout);
  if (display_) display_->present(screen_);
  next_frame_ = wall + kFrameInterval;
}

void Station::console_text(std::string_view text) {
  boundary();
  if (config_.text_to_stdout) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    screen_.write(text);
  }
  for (auto* observer : observers_) observer->text_written(text);
}

void Station::console_putch(char c) {
  boundary();
  screen_.put_char(c);
}

bool Station::kbhit() {
  boundary();
  if (poll_bound_ && poll_bound_->reached(clock_.now_ns())) return true;
  if (keyboard_.key_waiting(clock_.now_ns())) return true;
  // A loop that asks for a key that can never come would never end.
  if (keyboard_.source_closed() && !poll_bound_) {
    present(true);
    throw keyboard_closed();
  }
  // A port access only adds its bus cycle to bench time, so a live loop that never waits would
  // run the bench ahead of the wall clock, and the board's activity with it.
  if (clock_.live() && !config_.wall_clock) {
    clock_.catch_up_with_wall();
    // Once it is a whole slack ahead, the loop sleeps until the wall has caught up: a thousand
    // sleeps a second rather than a wait at every pass.
    if (clock_.now_ns() > clock_.wall_elapsed_ns() + kPaceSlackNs)
      clock_.sleep_wall_until(clock_.now_ns());
  }
  present(false);
  return false;
}

std::uint8_t Station::getch() {
  boundary();
  for (auto* observer : observers_) observer->key_wait();
  present(true);
  while (!keyboard_.key_waiting(clock_.now_ns())) {
    if (keyboard_.source_closed()) {
      throw keyboard_closed();
    }
    if (auto at = keyboard_.source().next_key_ns()) {
      // The operator presses the key later: the bench goes on meanwhile.
      clock_.run_until(std::max(*at, clock_.now_ns()));
    } else if (!interrupt_sources_.empty()) {
      poll_interrupt_sources(kKeyWaitSliceWithSources);
      keyboard_.wait(std::chrono::milliseconds(0), clock_.now_ns());
      clock_.catch_up_with_wall();
    } else {
      keyboard_.wait(kKeyWaitSlice, clock_.now_ns());
      clock_.catch_up_with_wall();
    }
    boundary();
    present(false);
  }
  std::uint8_t code = keyboard_.take();
  clock_.catch_up_with_wall();
  boundary();
  return code;
}

void Station::delay(std::uint16_t milliseconds) {
  boundary();
  present(true);
  clock_.catch_up_with_wall();
  clock_.run_until(clock_.now_ns() + std::uint64_t{milliseconds} * 1'000'000u);
  boundary();
}

std::uint8_t Station::inportb(std::uint16_t port) {
  boundary();
  if (config_.wall_clock) clock_.catch_up_with_wall();
  const std::uint64_t at_ns = clock_.now_ns();
  std::uint8_t value = ports_.read(port, at_ns);
  if (!station_observers_.empty()) observe({at_ns, PortAccess::Kind::read, port, value});
  if (!config_.wall_clock) clock_.advance_by(config_.io_cycle_ns);
  return value;
}

void Station::outportb(std::uint16_t port, std::uint8_t value) {
  boundary();
  if (config_.wall_clock) clock_.catch_up_with_wall();
  const std::uint64_t at_ns = clock_.now_ns();
  ports_.write(port, value, at_ns);
  if (!station_observers_.empty()) observe({at_ns, PortAccess::Kind::write, port, value});
  if (!config_.wall_clock) clock_.advance_by(config_.io_cycle_ns);
}

void Station::observe(const PortAccess& access) {
  for (auto* observer : station_observers_) observer->port_access(access);
}

Station& current_station() {
  if (!current) {
    std::fputs("internal error: a platform operation ran with no station\n", stderr);
    std::abort();
  }
  return *current;
}

bool has_station() {
  return current != nullptr;
}

StationScope::StationScope(Station& station) {
  current = &station;
}

StationScope::~StationScope() {
  current = nullptr;
}

}  // namespace station
