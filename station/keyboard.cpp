// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace station {

ScriptKeySource::ScriptKeySource(const std::vector<std::uint8_t>& keys) {
  for (auto code : keys) press(code);
}

ScriptKeySource& ScriptKeySource::press(std::uint8_t code) {
  keys_.push_back({code, std::nullopt, std::nullopt});
  return *this;
}

ScriptKeySource& ScriptKeySource::press_at(std::uint64_t at_ns, std::uint8_t code) {
  keys_.push_back({code, at_ns, std::nullopt});
  return *this;
}

ScriptKeySource& ScriptKeySource::press_after(std::uint64_t after_ns, std::uint8_t code) {
  const bool first = keys_.empty();
  keys_.push_back({code, first ? std::optional(after_ns) : std::nullopt, after_ns});
  return *this;
}

void ScriptKeySource::give_front(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) {
  queue.push_back(keys_.front().code);
  keys_.pop_front();
  if (!keys_.empty() && keys_.front().after_ns)
    keys_.front().at_ns = now_ns + *keys_.front().after_ns;
}

void ScriptKeySource::poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) {
  if (!keys_.empty() && !keys_.front().at_ns) {
    give_front(queue, now_ns);
    return;
  }
  while (!keys_.empty() && keys_.front().at_ns && *keys_.front().at_ns <= now_ns)
    give_front(queue, now_ns);
}

std::optional<std::uint64_t> ScriptKeySource::next_key_ns() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front().at_ns;
}

void ByteStreamKeySource::poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) {
  // A poll loop (a live display, the cospoll passes) asks many times a millisecond; one system
  // call a millisecond is plenty for keys. Counted in bench time, so that a run fed from a file
  // or a pipe sees its keys, and their end, at the same points every time.
  if (now_ns < next_poll_ns_) return;
  next_poll_ns_ = now_ns + kPollIntervalNs;
  read_available(queue, 0);
}

void ByteStreamKeySource::wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds timeout,
                               std::uint64_t) {
  read_available(queue, static_cast<int>(timeout.count()));
}

void ByteStreamKeySource::read_available(std::deque<std::uint8_t>& queue, int timeout_ms) {
  if (closed_) return;
  pollfd pfd{fd_, POLLIN, 0};
  int ready = ::poll(&pfd, 1, timeout_ms);
  if (ready <= 0) return;  // nothing yet, or a signal: the caller looks again
  unsigned char buffer[256];
  ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    queue.insert(queue.end(), buffer, buffer + n);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    closed_ = true;
  }
}

bool Keyboard::key_waiting(std::uint64_t now_ns) {
  if (queue_.empty()) source_->poll(queue_, now_ns);
  return !queue_.empty();
}

std::uint8_t Keyboard::take() {
  std::uint8_t code = queue_.front();
  queue_.pop_front();
  took_first_of_two_ = code == 0 && !took_first_of_two_;
  return code;
}

}  // namespace station
