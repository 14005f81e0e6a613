// SPDX-License-Identifier: GPL-2.0-or-later
#include "fake_system.h"

#include <unistd.h>

#include <cerrno>

#include "station/hardware/board_ports.h"
#include "station/hardware/port_descriptor_filter.h"

namespace hardware_test {
namespace {

// Stands in for the system calls behind the board's ports: each fake logs its use in this one
// shared state and answers from the settings tests put there through fake(). FakeSystemScope
// clears the state and installs the fakes as the current system, then puts the Linux ones back
// when it ends. Nothing here locks the state, so tests must use it from one thread at a time.
FakeState state;

int fake_ioperm(unsigned long first, unsigned long count, int turn_on) {
  state.ioperm_calls.push_back({first, count, turn_on, static_cast<unsigned>(geteuid())});
  // Only a grant can be refused; giving ports back succeeds whatever the setting.
  if (turn_on && state.ioperm_errno) {
    errno = state.ioperm_errno;
    return -1;
  }
  return 0;
}

// Logs the path before deciding, so refused attempts show up in `opened` too.
int fake_open(const char* path, int) {
  state.opened.emplace_back(path);
  const bool driver = state.opened.back() == station::hardware::BoardPorts::kDriverNode;
  if (const int error = driver ? state.driver_open_errno : state.open_errno; error) {
    errno = error;
    return -1;
  }
  return driver ? kDriverFd : kDevPortFd;
}

bool port_descriptor(int fd) {
  return fd == kDevPortFd || fd == kDriverFd;
}

int fake_close(int fd) {
  state.closed.push_back(fd);
  return 0;
}

// Fails unless a single byte is asked for on one of the two fake descriptors. A failed call leaves
// no entry in port_calls, so that log holds only what reached the ports.
ssize_t fake_pread(int fd, void* buffer, std::size_t size, off_t offset) {
  if (!port_descriptor(fd) || size != 1 || state.pread_errno) {
    errno = state.pread_errno ? state.pread_errno : EBADF;
    return -1;
  }
  state.port_calls.push_back({'r', static_cast<std::uint16_t>(offset), state.port_value});
  *static_cast<std::uint8_t*>(buffer) = state.port_value;
  return 1;
}

ssize_t fake_pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  if (!port_descriptor(fd) || size != 1 || state.pwrite_errno) {
    errno = state.pwrite_errno ? state.pwrite_errno : EBADF;
    return -1;
  }
  state.port_calls.push_back(
      {'w', static_cast<std::uint16_t>(offset), *static_cast<const std::uint8_t*>(buffer)});
  return 1;
}

std::uint8_t fake_inb(std::uint16_t port) {
  state.port_calls.push_back({'i', port, state.port_value});
  return state.port_value;
}

void fake_outb(std::uint16_t port, std::uint8_t value) {
  state.port_calls.push_back({'o', port, value});
}

std::string fake_lockdown() {
  return state.lockdown;
}

// Logged first, so a refused confinement is seen as well. The real filter, when asked for, wins
// over a set confine_error.
station::Result<station::Done> fake_confine(int fd, std::uint16_t first, std::uint16_t last) {
  fake().confined.push_back({fd, first, last, static_cast<unsigned>(geteuid())});
  if (fake().real_confinement) return station::hardware::confine_port_descriptor(fd, first, last);
  if (!fake().confine_error.empty()) return station::Failure{fake().confine_error};
  return station::Done{};
}

const station::hardware::System kFake{fake_ioperm, fake_open,     fake_close,
                                      fake_pread,  fake_pwrite,   fake_inb,
                                      fake_outb,   fake_lockdown, fake_confine};

}  // namespace

FakeState& fake() {
  return state;
}

const station::hardware::System& fake_system() {
  return kFake;
}

FakeSystemScope::FakeSystemScope() {
  state = FakeState{};
  station::hardware::set_system(&kFake);
}

FakeSystemScope::~FakeSystemScope() {
  station::hardware::set_system(nullptr);
}

}  // namespace hardware_test
