// SPDX-License-Identifier: GPL-2.0-or-later
// The key queue behind kbhit/getch, and the sources that fill it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace station {

// Codes of the keys that arrive as two codes: 0, then the PC scan code.
namespace scan {
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
}  // namespace scan

// Where keys come from: the terminal, standard input, or a test's script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The program asks for a key (kbhit or getch, with none queued): appends the codes of every
  // key that has arrived, without waiting. `now_ns` is bench time.
  virtual void poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) = 0;
  // Waits at most `timeout` of wall time for a key (a signal may end it early), then polls.
  virtual void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds timeout,
                    std::uint64_t now_ns) = 0;
  // Bench time at which the next key will arrive, when the source knows it.
  virtual std::optional<std::uint64_t> next_key_ns() const { return std::nullopt; }
  // Readable when keys have come (the station's waits watch it); -1 for a source with none,
  // whose wait() is asked instead.
  virtual int fd() const { return -1; }
  // True once no key can ever come again.
  virtual bool closed() const = 0;
};

// A test's operator. A plain key is pressed when the program next asks for one (getch or
// kbhit with no key queued); a timed key is typed at that bench time, whatever the program
// is doing. Closed once every key is given.
class ScriptKeySource final : public KeySource {
 public:
  ScriptKeySource() = default;
  explicit ScriptKeySource(const std::vector<std::uint8_t>& keys);
  ScriptKeySource& press(std::uint8_t code);
  ScriptKeySource& press_at(std::uint64_t at_ns, std::uint8_t code);
  // Typed `after_ns` of bench time after the previous key was given.
  ScriptKeySource& press_after(std::uint64_t after_ns, std::uint8_t code);

  void poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) override;
  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds,
            std::uint64_t now_ns) override {
    poll(queue, now_ns);
  }
  std::optional<std::uint64_t> next_key_ns() const override;
  bool closed() const override { return keys_.empty(); }

 private:
  struct Key {
    std::uint8_t code;
    std::optional<std::uint64_t> at_ns;
    std::optional<std::uint64_t> after_ns;
  };
  void give_front(std::deque<std::uint8_t>& queue, std::uint64_t now_ns);
  std::deque<Key> keys_;
};

// The bytes of a file descriptor (standard input that is not a terminal) are the keys.
class ByteStreamKeySource final : public KeySource {
 public:
  explicit ByteStreamKeySource(int fd) : fd_(fd) {}
  void poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) override;
  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds timeout,
            std::uint64_t now_ns) override;
  bool closed() const override { return closed_; }
  int fd() const override { return fd_; }

 private:
  void read_available(std::deque<std::uint8_t>& queue, int timeout_ms);
  int fd_;
  bool closed_ = false;
  static constexpr std::uint64_t kPollIntervalNs = 1'000'000;
  std::uint64_t next_poll_ns_ = 0;
};

class Keyboard {
 public:
  explicit Keyboard(std::unique_ptr<KeySource> source) : source_(std::move(source)) {}

  // A key is waiting (asks the source first when the queue is empty).
  bool key_waiting(std::uint64_t now_ns);
  // Removes and returns the next key; only call when key_waiting().
  std::uint8_t take();
  bool source_closed() const { return source_->closed(); }
  void wait(std::chrono::milliseconds timeout, std::uint64_t now_ns) {
    source_->wait(queue_, timeout, now_ns);
  }
  KeySource& source() { return *source_; }
  // Puts codes straight into the queue (a key decoded elsewhere).
  void push(std::uint8_t code) { queue_.push_back(code); }
  // Removes and returns every key still queued: what the program left unread. The second code of
  // a key whose first code was taken is not a key of its own and is dropped.
  std::vector<std::uint8_t> take_unread() {
    if (took_first_of_two_ && !queue_.empty()) queue_.pop_front();
    std::vector<std::uint8_t> codes(queue_.begin(), queue_.end());
    queue_.clear();
    return codes;
  }

 private:
  std::unique_ptr<KeySource> source_;
  std::deque<std::uint8_t> queue_;
  bool took_first_of_two_ = false;
};

}  // namespace station
