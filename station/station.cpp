// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "station/coarse_clock.h"
#include "station/exit.h"
#include "station/standard_output.h"

namespace station {

volatile std::sig_atomic_t pending_exit_signal = 0;

using detail::current;

namespace {
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);
// A key wait wakes for a key or a source at once; this often it also shows the screen.
constexpr auto kKeyWaitSlice = std::chrono::milliseconds(50);
// The longest a live poll loop with nothing due sleeps: a frame.
constexpr std::uint64_t kQuietSleepNs = 16'667'000;
// A poll loop passes boundaries every microsecond or so; looking at the sources with a system call
// at each would slow the loop that the response-time test counts.
constexpr auto kSourcePollInterval = std::chrono::microseconds(20);
// However many events a long stretch owes (bench time catching up after a stall), a signal ends
// it within a few thousand.
constexpr std::uint64_t kEventsBetweenSignalChecks = 4096;
}  // namespace

Station::Station(StationConfig config, std::unique_ptr<KeySource> keys)
    : config_(std::move(config)),
      keyboard_(std::move(keys)),
      pacer_(config_.pace, config_.wall ? *config_.wall : system_wall_clock()),
      access_ns_(config_.pace == Pace::wall ? 0 : config_.io_cycle_ns),
      ports_(clock_, config_.every_port) {
  if (!config_.every_port)
    pic_ports_ = {ports_.map(0x20, 0x21, pic_), ports_.map(0xA0, 0xA1, pic_)};
  pic_.wire_int_output(processor_);
  pacer_.set_key_fd(keyboard_.source().fd());
  set_up_changed();
}

Station::~Station() {
  if (current == this) current = nullptr;
}

void Station::remove_observer(ConsoleObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
  texts_wanted_changed();
}

void ConsoleObserver::count_texts_beginning(std::string_view prefix, std::uint64_t* count) {
  counted_ = prefix;
  count_ = prefix.empty() ? nullptr : count;
  in_words_ = prefix.size() >= 32 && prefix.size() <= 40;
  if (!in_words_) return;
  for (std::size_t i = 0; i < 4; ++i) words_[i] = word_at(prefix.data() + 8 * i);
  words_[4] = word_at(prefix.data() + prefix.size() - 8);
}

void Station::texts_wanted_changed() {
  for (std::size_t first = 0; first < texts_wanted_.size(); ++first) {
    const auto c = static_cast<unsigned char>(first);
    std::size_t wanting = 0;
    ConsoleObserver* counter = nullptr;
    ConsoleObserver* listener = nullptr;
    for (auto* observer : observers_) {
      const bool counts =
          observer->counts_texts() && static_cast<unsigned char>(observer->counted_first()) == c;
      if (!counts && !observer->wants_text(c)) continue;
      ++wanting;
      if (counts) counter = observer;
      if (!observer->counts_texts()) listener = observer;
    }
    texts_wanted_[first] = wanting > 0;
    sole_counter_[first] = wanting == 1 ? counter : nullptr;
    sole_listener_[first] = wanting == 1 && !counter ? listener : nullptr;
  }
}

void Station::remove_station_observer(StationObserver& observer) {
  station_observers_.erase(
      std::remove(station_observers_.begin(), station_observers_.end(), &observer),
      station_observers_.end());
  set_up_changed();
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
  set_up_changed();
}

void Station::add_interrupt_source(InterruptSource& source) {
  interrupt_sources_.push_back(&source);
  pacer_.add_source_fd(source.fd());
  set_up_changed();
}

void Station::set_up_changed() {
  processor_.set_outside(pacer_.pace() == Pace::wall || !interrupt_sources_.empty());
  only_feed_ = feed_ != nullptr && pacer_.pace() != Pace::wall && interrupt_sources_.empty();
  if (station_observers_.empty()) {
    pic_.set_line_listener(nullptr);
  } else {
    pic_.set_line_listener([this](int line, bool level) {
      for (auto* each : station_observers_) each->irq_line(line, level, clock_.now_ns());
    });
  }
}

void Station::set_interrupt_feed(InterruptFeed* feed) {
  feed_ = feed;
  processor_.set_feed(feed_ != nullptr);
  set_up_changed();
}

void Station::take_fed_interrupts() {
  if (in_handler_ || !feed_) return;
  while (const auto vector = feed_->due()) dispatch(*vector);
}

void Station::deliver_ready_sources() {
  catch_up_with_wall();
  for (std::size_t i = 0; i < interrupt_sources_.size(); ++i) {
    if (pacer_.source_ready(i)) interrupt_sources_[i]->deliver(pic_);
  }
}

void Station::serve_ready_sources() {
  deliver_ready_sources();
  take_interrupts();
  settle_interrupt_sources();
}

void Station::settle_interrupt_sources() {
  for (auto* source : interrupt_sources_) source->settle(pic_);
}

void Station::boundary_work() {
  // A replay's boundary, mostly: no signal, no interrupt request, nothing due from the feed.
  if (only_feed_ && pending_exit_signal == 0 && !pic_.pending() && calls_ < feed_->due_from_call())
    return;
  check_signals();
  // The real board's bench time is the wall clock's at every access.
  if (pacer_.pace() == Pace::wall) catch_up_with_wall();
  if (!interrupt_sources_.empty()) {
    settle_interrupt_sources();
    auto wall = std::chrono::steady_clock::now();
    if (wall >= next_source_poll_) {
      next_source_poll_ = wall + kSourcePollInterval;
      if (pacer_.look_at_sources()) deliver_ready_sources();
    }
  }
  if (!in_handler_ && pic_.pending()) take_interrupts();
  if (feed_ && calls_ >= feed_->due_from_call()) take_fed_interrupts();
}

void Station::run_events_to(std::uint64_t target_ns) {
  while (clock_.run_next_due(target_ns)) {
    // Mostly nothing is pending after an event: the test inline, the call only when it is.
    if (!in_handler_ && pic_.pending()) take_interrupts();
    if (clock_.events_run() % kEventsBetweenSignalChecks == 0 && pending_exit_signal != 0) return;
  }
  clock_.move_to(target_ns);
}

void Station::catch_up_with_wall() {
  if (pacer_.live()) advance_to(std::max(clock_.now_ns(), pacer_.wall_ns()));
}

void Station::keep_pace() {
  if (!pacer_.live()) return;
  const std::uint64_t now = clock_.now_ns();
  const std::uint64_t wall = pacer_.wall_ns();
  if (wall > now) {
    advance_to(wall);
    return;
  }
  if (now - wall <= Pacer::kLeadNs) return;
  // Until the wall has caught up, at least: a sleep a millisecond rather than a wait every pass.
  // Until the bench's next event or timed key, every pass the loop makes reads what it read
  // last: the sleep goes on to the lead before it (a frame at most, so the screen keeps its
  // pace), a key or a source ends it, and bench time then catches up.
  std::uint64_t until = now;
  std::uint64_t next = clock_.next_event_ns().value_or(EventQueue::kNever);
  if (const auto key = keyboard_.source().next_key_ns()) next = std::min(next, *key);
  if (next > now + Pacer::kLeadNs) until = std::min(next - Pacer::kLeadNs, now + kQuietSleepNs);
  // Keys that have ended (a stream at its end) would wake it at once, over and over.
  wait_wall_until(
      until, Pacer::Finish::sleep,
      keyboard_.source_closed() ? Pacer::Watch::sources : Pacer::Watch::key_and_sources);
  catch_up_with_wall();
}

void Station::run_until(std::uint64_t target_ns) {
  if (pacer_.live()) {
    for (auto next = clock_.next_event_ns(); next && *next <= target_ns;
         next = clock_.next_event_ns()) {
      // The bench's own events may run up to the lead before their moment: once one is further
      // ahead the wait sleeps to it, and the events of the lead after it need no wake-up each.
      // A sleep may end as late as the spin window: to an event that near the end the wait is
      // exact, or the end would be that late too.
      if (*next > pacer_.wall_ns() + Pacer::kLeadNs) {
        const bool near_end = target_ns - *next <= pacer_.spin_window_ns();
        wait_wall_until(*next, near_end ? Pacer::Finish::exact : Pacer::Finish::sleep);
      }
      advance_to(*next);
    }
    wait_wall_until(target_ns, Pacer::Finish::exact);
  }
  advance_to(target_ns);
}

void Station::wait_wall_until(std::uint64_t at_ns, Pacer::Finish finish, Pacer::Watch watch) {
  for (;;) {
    switch (pacer_.wait_until(at_ns, finish, watch)) {
      case Pacer::Woke::deadline:
        return;
      case Pacer::Woke::signal:
        check_signals();
        return;
      case Pacer::Woke::descriptor:
        if (!interrupt_sources_.empty()) serve_ready_sources();
        // A key ends the wait: the program is there to see it.
        if (pacer_.key_ready()) {
          keyboard_.wait(std::chrono::milliseconds(0), clock_.now_ns());
          return;
        }
        break;
    }
  }
}

void Station::wait_for_key() {
  // Keys with no descriptor (a script's) know how they wait.
  if (!pacer_.has_key_fd() && interrupt_sources_.empty()) {
    keyboard_.wait(kKeyWaitSlice, clock_.now_ns());
    return;
  }
  const auto woke = pacer_.wait_for(std::chrono::nanoseconds(kKeyWaitSlice).count(),
                                    Pacer::Watch::key_and_sources);
  if (woke == Pacer::Woke::signal) check_signals();
  if (woke == Pacer::Woke::descriptor && !interrupt_sources_.empty()) serve_ready_sources();
  keyboard_.wait(std::chrono::milliseconds(0), clock_.now_ns());
}

void Station::take_interrupts() {
  if (in_handler_) return;
  // Every bench event ends here; pending() is known without working it out unless the
  // controllers changed.
  while (pic_.pending()) {
    const auto vector = pic_.acknowledge();
    if (!vector) break;
    dispatch(*vector);
  }
}

void Station::dispatch(std::uint8_t vector) {
  InterruptHandler handler = vectors_.get(vector);
  for (auto* observer : station_observers_) observer->interrupt_taken(vector, clock_.now_ns());
  if (handler == VectorTable::default_handler()) {
    pic_.end_of_interrupt_all();
    return;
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
  if (config_.text_to_stdout) flush_standard_output();
  if (display_) display_->present(screen_);
  next_frame_ = wall + kFrameInterval;
}

void Station::console_text(std::string_view text) {
  call_boundary();
  if (config_.text_to_stdout) {
    write_standard_output(text);
  } else {
    screen_.write(text);
  }
  const auto first = static_cast<unsigned char>(text.empty() ? '\0' : text.front());
  if (texts_wanted_[first]) tell_observers(first, text);
}

void Station::tell_observers(unsigned char first, std::string_view text) {
  // The counted text of the one observer that wants these, compared in words: no call at all.
  if (ConsoleObserver* counter = sole_counter_[first];
      counter && counter->begins_counted_in_words(text))
    return counter->count_text();
  if (ConsoleObserver* listener = sole_listener_[first]) return listener->text_written(text);
  tell_each_observer(first, text);
}

void Station::tell_each_observer(unsigned char first, std::string_view text) {
  for (auto* observer : observers_) {
    if (observer->counts_texts() && observer->begins_counted(text))
      observer->count_text();
    else if (observer->wants_text(first))
      observer->text_written(text);
  }
}

void Station::console_putch(char c) {
  call_boundary();
  screen_.put_char(c);
}

bool Station::kbhit() {
  call_boundary();
  if (poll_bound_ && !poll_bound_->surely_not_yet(clock_.now_ns()) &&
      poll_bound_->reached(clock_.now_ns()))
    return true;
  if (keyboard_.key_waiting(clock_.now_ns())) return true;
  // A loop that asks for a key that can never come would never end.
  if (keyboard_.source_closed() && !poll_bound_) {
    present(true);
    throw keyboard_closed();
  }
  // A port access only adds its bus cycle to bench time, so a live loop that never waits would
  // run the bench ahead of the wall clock, and the board's activity with it.
  keep_pace();
  present(false);
  return false;
}

std::uint8_t Station::getch() {
  call_boundary();
  for (auto* observer : observers_) observer->key_wait();
  present(true);
  while (!keyboard_.key_waiting(clock_.now_ns())) {
    if (keyboard_.source_closed()) {
      throw keyboard_closed();
    }
    if (auto at = keyboard_.source().next_key_ns()) {
      // The operator presses the key later: the bench goes on meanwhile.
      run_until(std::max(*at, clock_.now_ns()));
    } else {
      wait_for_key();
      catch_up_with_wall();
    }
    boundary();
    present(false);
  }
  std::uint8_t code = keyboard_.take();
  catch_up_with_wall();
  boundary();
  return code;
}

void Station::delay(std::uint16_t milliseconds) {
  const std::uint64_t length = std::uint64_t{milliseconds} * 1'000'000u;
  ++calls_;
  // A replayed interrupt that the run took inside this wait is held to the moment it came, so
  // that what the program times after it (the interrupt's latency, the times that follow) is
  // what the run timed. Taken at the wait's start, it came a whole wait early.
  std::optional<std::uint64_t> held;
  if (feed_ && !in_handler_) [[unlikely]] {
    const auto at = feed_->interrupt_time(calls_);
    if (at && *at > clock_.now_ns() && *at <= clock_.now_ns() + length) held = at;
  }
  if (!held) boundary();
  present(true);
  catch_up_with_wall();
  const std::uint64_t end = clock_.now_ns() + length;
  if (held) {
    run_until(std::max(*held, clock_.now_ns()));
    boundary();
  }
  run_until(end);
  boundary();
}

namespace detail {

Station* current = nullptr;

void no_current_station() {
  std::fputs("internal error: a platform operation ran with no station\n", stderr);
  std::abort();
}

}  // namespace detail

StationScope::StationScope(Station& station) {
  current = &station;
}

StationScope::~StationScope() {
  current = nullptr;
}

}  // namespace station
