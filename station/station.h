// SPDX-License-Identifier: GPL-2.0-or-later
// The PC as the programs see it: one per process, reached by the platform functions.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/clock.h"
#include "station/display.h"
#include "station/exit.h"
#include "station/exit_signal.h"
#include "station/interrupt_source.h"
#include "station/io_cycle.h"
#include "station/keyboard.h"
#include "station/pacer.h"
#include "station/panel.h"
#include "station/pic.h"
#include "station/ports.h"
#include "station/processor_inputs.h"
#include "station/screen.h"
#include "station/station_observer.h"

namespace station {

// Sees what the program does at the console: the simulated operator, test harnesses.
class ConsoleObserver {
 public:
  virtual ~ConsoleObserver() = default;
  virtual void text_written(std::string_view /*text*/) {}
  // The program waits for a key (getch with no key waiting, or with one typed ahead).
  virtual void key_wait() {}

  // Whether it is told of a text that begins with `first` (an empty text: '\0'). Every text,
  // unless it narrows them: a poll loop writes many a pass that it would only pass over.
  bool wants_text(unsigned char first) const { return !narrowed_ || wanted_[first]; }

  // The text it has the station count for it, if any (see count_texts_beginning).
  bool counts_texts() const { return count_ != nullptr; }
  char counted_first() const { return counted_.front(); }
  // Whether `text` begins with the counted text; asked once a pass, so a text of 32 to 40 bytes
  // (cospoll's pass header is 37) is five compares of 8-byte words, the last ending where it ends.
  bool begins_counted(std::string_view text) const {
    if (in_words_) return begins_counted_in_words(text);
    return text.size() >= counted_.size() && text.compare(0, counted_.size(), counted_) == 0;
  }
  // The same, but false whenever the counted text is not compared in words.
  bool begins_counted_in_words(std::string_view text) const {
    const std::size_t size = counted_.size();
    if (!in_words_ || text.size() < size) return false;
    const char* at = text.data();
    return word_at(at) == words_[0] && word_at(at + 8) == words_[1] &&
           word_at(at + 16) == words_[2] && word_at(at + 24) == words_[3] &&
           word_at(at + size - 8) == words_[4];
  }
  void count_text() { ++*count_; }

 protected:
  // Either takes effect once the station is told (Station::texts_wanted_changed).
  void want_every_text() { narrowed_ = false; }
  void want_texts_beginning(std::string_view firsts) {
    narrowed_ = true;
    wanted_.fill(false);
    for (const char c : firsts) wanted_[static_cast<unsigned char>(c)] = true;
  }
  // The texts that begin with `prefix` are counted into `*count` by the station as they are
  // written, and this observer is not told of them (others that want them still are): a poll
  // loop's line that heads every pass costs a few compares, not a call. Null `count` (or an empty
  // prefix) stops it. `*count` must outlive the counting.
  void count_texts_beginning(std::string_view prefix, std::uint64_t* count);

 private:
  static std::uint64_t word_at(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  bool narrowed_ = false;
  std::array<bool, 256> wanted_{};
  std::string counted_;
  std::uint64_t* count_ = nullptr;
  bool in_words_ = false;
  std::array<std::uint64_t, 5> words_{};
};

// Interrupts that come from a recording of a run (a replay) instead of the 8259s: asked at the
// instruction boundaries outside a handler while it says it waits (Station::set_feed_waiting),
// with the position counted in platform calls (Station::calls()). It may also end the run there
// (a recorded signal).
class InterruptFeed {
 public:
  virtual ~InterruptFeed() = default;
  // The vector of an interrupt to take now; nothing when none is due here.
  virtual std::optional<std::uint8_t> due() = 0;
  // The bench time at which the recorded run took the interrupt that due() gives at `call`, if
  // that is what comes next: a wait takes it at that time, as the run did. Nothing otherwise.
  virtual std::optional<std::uint64_t> interrupt_time(std::uint64_t /*call*/) {
    return std::nullopt;
  }
  // The first call at which due() may have something: before it the boundary asks nothing (it
  // is asked at every one, so most of them cost a comparison).
  std::uint64_t due_from_call() const { return due_from_call_; }

 protected:
  std::uint64_t due_from_call_ = 0;
};

struct StationConfig {
  std::string program = "station";
  Pace pace = Pace::fast;
  // printf/puts text goes to standard output instead of the screen (standard output is not the
  // terminal).
  bool text_to_stdout = false;
  // Bench time of one ISA I/O cycle (at the wall pace an access takes the time it really takes).
  std::uint64_t io_cycle_ns = kIoCycleNs;
  // The wall clock the pacer keeps the bench in step with; nullptr: the system's.
  const WallClock* wall = nullptr;
  // Answers every port, the 8259s' too, in place of the open bus (a replay, whose recording holds
  // what the program did with the controllers); it outlives the station. nullptr: none.
  PortDevice* every_port = nullptr;
};

class Station {
 public:
  Station(StationConfig config, std::unique_ptr<KeySource> keys);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const StationConfig& config() const { return config_; }
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  BenchClock& clock() { return clock_; }
  Pacer& pacer() { return pacer_; }
  PortBus& ports() { return ports_; }
  VirtualPic& pic() { return pic_; }
  VectorTable& vectors() { return vectors_; }

  void set_display(Display* display) {
    display_ = display;
    if (display_) display_->set_panel(panel_);
  }
  Display* display() const { return display_; }
  // The panel the display shows beside the screen (the simulated bench); nullptr for none.
  void set_panel(const PanelSource* panel) {
    panel_ = panel;
    if (display_) display_->set_panel(panel_);
  }
  void add_observer(ConsoleObserver* observer) {
    observers_.push_back(observer);
    texts_wanted_changed();
  }
  void remove_observer(ConsoleObserver* observer);
  // An observer narrowed or widened the texts it wants.
  void texts_wanted_changed();
  // Records of the run (interrupt lines, interrupts taken; the accesses they see through taps on
  // the bus); each outlives the station's use of it.
  void add_station_observer(StationObserver& observer);
  // Taken off before the record goes: the station may still change the interrupt line or touch
  // ports as it puts back what the program left (masks, vectors).
  void remove_station_observer(StationObserver& observer);
  void set_poll_bound(PollBound* bound) { poll_bound_ = bound; }
  PollBound* poll_bound() const { return poll_bound_; }
  // Real interrupts from outside (the board's, through the kernel); the source outlives the
  // station's use of it.
  void add_interrupt_source(InterruptSource& source);
  // A replay's interrupts; the feed outlives the station's use of it. It waits until it says it
  // does not.
  void set_interrupt_feed(InterruptFeed* feed);
  // Whether the feed may have something due (records queued): only then does a boundary ask it.
  void set_feed_waiting(bool waiting) { processor_.set_feed(waiting && feed_ != nullptr); }
  // Takes what the feed has due now (also from a bench event right after an access).
  void take_fed_interrupts();

  // Platform calls made so far, the program's and its handlers' alike: what positions in a
  // recording of the run count, since they are the same however long each took.
  std::uint64_t calls() const { return calls_; }

  // Runs a program's `main` on this station to its end: a StationExit is the end it names, any
  // other exception an internal error. Whatever the program hooked (PIC masks, vectors) is put back
  // as it was when the run began, before the caller restores the terminal.
  RunEnd run(void (*main)());

  // The platform operations.
  void console_text(std::string_view text);
  void console_putch(char c);
  bool kbhit();
  std::uint8_t getch();
  void delay(std::uint16_t milliseconds);
  std::uint8_t inportb(std::uint16_t port);
  void outportb(std::uint16_t port, std::uint8_t value);

  // An instruction boundary: a pending signal ends the run, a due interrupt is taken, and bench
  // time that follows the wall or sources outside is brought up to date. Every platform call
  // passes one, mostly with nothing to do: that case is one test inline, of the signal and the
  // processor's inputs (the 8259s' request, and what the set-up asks of every boundary).
  void boundary() {
    if ((pending_exit_signal | processor_.any()) == 0) [[likely]]
      return;
    boundary_work();
  }
  // A platform call starts: counted, then its boundary.
  void call_boundary() {
    ++calls_;
    boundary();
  }
  // Moves bench time on to `target_ns`: every event due on the way, in time order, each followed
  // by the interrupts it raised. A pending exit signal ends a long stretch early (the run then
  // ends at its next boundary). Mostly nothing is due: that case stays inline.
  void advance_to(std::uint64_t target_ns) {
    if (!clock_.due_by(target_ns)) {
      clock_.move_to(target_ns);
      return;
    }
    run_events_to(target_ns);
  }
  void take_interrupts();

  // Shows the screen now, or only when a frame is due (at most about 60 a second).
  void present(bool now);

 private:
  void boundary_work();
  // The observers that want a text that begins with `first` are told (or count it); out of line,
  // so the texts no observer wants (most of a poll loop's) cost only the look-up.
  [[gnu::noinline]] void tell_observers(unsigned char first, std::string_view text);
  [[gnu::noinline]] void tell_each_observer(unsigned char first, std::string_view text);
  void run_events_to(std::uint64_t target_ns);
  void check_signals();
  // Live: bench time up to the wall clock if it fell behind.
  void catch_up_with_wall();
  // Live: a loop that only passes boundaries runs bench time ahead of the wall; once it is more
  // than the lead ahead it sleeps until the wall has caught up, or on to the next thing that can
  // happen on the bench.
  void keep_pace();
  // Live: runs the bench to `target_ns` with the wall clock, each event no earlier than the lead
  // before its moment, and ends exactly at target_ns on the wall. Fast: advance_to.
  void run_until(std::uint64_t target_ns);
  // Waits on the wall clock for bench time `at_ns`, taking what the sources deliver meanwhile.
  void wait_wall_until(std::uint64_t at_ns, Pacer::Finish finish,
                       Pacer::Watch watch = Pacer::Watch::sources);
  // Waits a slice of wall time for a key (or a source), then reads what the keys' source has.
  void wait_for_key();
  // What every boundary must look at beyond the signal and the 8259s, worked out again whenever
  // the set-up changes: bench time follows the wall, or interrupts come from outside. The records
  // of the run hear the interrupt lines while there are any.
  void set_up_changed();
  // The bus cycle an access takes on the bench clock.
  void pass_io_cycle() {
    const std::uint64_t target_ns = clock_.now_ns() + access_ns_;
    if (clock_.due_by(target_ns)) [[unlikely]]
      return run_events_to(target_ns);
    clock_.move_on_to(target_ns);
  }
  // What ends a run whose key source closed while the program still asks for keys.
  StationExit keyboard_closed() const;
  // A wait or a look saw a source's descriptor readable: delivers what came.
  void deliver_ready_sources();
  // The same, then the interrupts it raised, and what the handlers did seen by the sources.
  void serve_ready_sources();
  void settle_interrupt_sources();
  // Runs the handler of `vector`, or ends the interrupt as a BIOS would when none is hooked.
  void dispatch(std::uint8_t vector);

  StationConfig config_;
  Screen screen_;
  Keyboard keyboard_;
  BenchClock clock_;
  Pacer pacer_;
  // Bench time a port access adds.
  std::uint64_t access_ns_;
  ProcessorInputs processor_;
  PortBus ports_;
  VirtualPic pic_;
  std::array<PortMapping, 2> pic_ports_;
  VectorTable vectors_;
  Display* display_ = nullptr;
  const PanelSource* panel_ = nullptr;
  std::vector<ConsoleObserver*> observers_;
  // By first character: whether any observer wants the text (most of a poll loop's are not), and
  // the one observer that alone wants it when that one also counts a text beginning so.
  std::array<bool, 256> texts_wanted_{};
  std::array<ConsoleObserver*, 256> sole_counter_{};
  // The one observer that alone wants a text beginning so and counts none (a replay's digest of
  // every text): told with no look at the others.
  std::array<ConsoleObserver*, 256> sole_listener_{};
  std::vector<StationObserver*> station_observers_;
  PollBound* poll_bound_ = nullptr;
  bool in_handler_ = false;
  std::chrono::nanoseconds next_frame_{};
  std::vector<InterruptSource*> interrupt_sources_;
  std::chrono::steady_clock::time_point next_source_poll_{};
  InterruptFeed* feed_ = nullptr;
  // The feed is all the set-up asks of a boundary (not the wall's pace, no outside source).
  bool only_feed_ = false;
  std::uint64_t calls_ = 0;
};

namespace detail {
extern Station* current;
[[noreturn]] void no_current_station();
}  // namespace detail

// The station of this process; a run without one is a programming error. Every platform call
// asks: it stays inline.
inline Station& current_station() {
  if (!detail::current) [[unlikely]]
    detail::no_current_station();
  return *detail::current;
}

// A port access is the programs' innermost loop: inline, the boundary's one test, the call
// through the port's route on the bus (to the device, or through the taps in front of it when
// something watches the port) and the bus cycle on the clock.
inline std::uint8_t Station::inportb(std::uint16_t port) {
  call_boundary();
  const std::uint8_t value = ports_.read(port);
  pass_io_cycle();
  return value;
}

inline void Station::outportb(std::uint16_t port, std::uint8_t value) {
  call_boundary();
  ports_.write(port, value);
  pass_io_cycle();
}

// Makes a station current for its lifetime (one at a time).
class StationScope {
 public:
  explicit StationScope(Station& station);
  ~StationScope();
  StationScope(const StationScope&) = delete;
  StationScope& operator=(const StationScope&) = delete;
};

}  // namespace station
