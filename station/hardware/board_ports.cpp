// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/board_ports.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace station::hardware {
namespace {

// Finds a way to the board's eight ports and carries single-byte reads and writes over it.
// BoardPorts::open tries ioperm first and goes on to /dev/port unless ioperm fails with EPERM; the
// route that worked is fixed in method_, and read, write, confine and the destructor branch on it.
// A port outside the range is counted and turned away before either route is touched. Failed
// /dev/port accesses go through note_failure, which counts each one but keeps the cause of the
// first.
constexpr const char* kDevPort = "/dev/port";
constexpr const char* kSimRemedy = "or use --sim for the simulated bench";

// These errors mean that a route is absent, not denied. The kernel is blamed only when both routes
// report one: ENOSYS with ENOENT does, EINVAL with EIO does not.
bool no_such_facility(int error) {
  return error == ENOENT || error == ENXIO || error == ENODEV || error == ENOSYS;
}

std::string lockdown_message(const std::string& mode) {
  return "the kernel is locked down (lockdown: " + mode +
         "), which forbids I/O port access even to root; turn Secure Boot off in the firmware "
         "set-up or boot a kernel without lockdown, " +
         kSimRemedy;
}

}  // namespace

std::string active_lockdown(const std::string& text) {
  auto open = text.find('[');
  // Searching from the '[' keeps an earlier ']' from making the length below wrap. In "none
  // [integrity] confidentiality" the brackets are at 5 and 15, so substr(6, 9) gives "integrity".
  auto close = text.find(']', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? "" : mode;
}

SetupResult<std::unique_ptr<BoardPorts>> BoardPorts::open(const System& system,
                                                          const std::string& executable) {
  if (system.ioperm(kFirst, kCount, 1) == 0) {
    return std::unique_ptr<BoardPorts>(new BoardPorts(system, Method::ioperm, -1));
  }
  // Saved at once, since the calls below may overwrite errno.
  const int ioperm_error = errno;
  std::string error;
  if (ioperm_error == EPERM) {
    // Lockdown also answers EPERM, even to root, so it is ruled out before the message recommends
    // a capability that would not help.
    if (auto mode = active_lockdown(system.lockdown()); !mode.empty()) {
      error = lockdown_message(mode);
    } else {
      error = "no permission for the board's ports 0x300-0x307 (ioperm: " +
              std::string(std::strerror(EPERM)) +
              "): the program needs CAP_SYS_RAWIO; let an administrator grant it once with "
              "'setcap cap_sys_rawio+ep " +
              executable + "' (see docs/hardware.md)";
    }
    return SetupFailure{error};
  }

  // Kernels without the I/O permission bitmap still have /dev/port.
  const int fd = system.open(kDevPort, O_RDWR | O_CLOEXEC);
  if (fd >= 0) return std::unique_ptr<BoardPorts>(new BoardPorts(system, Method::dev_port, fd));
  const int port_error = errno;
  const std::string causes = "(ioperm: " + std::string(std::strerror(ioperm_error)) +
                             "; /dev/port: " + std::strerror(port_error) + ")";
  if (no_such_facility(ioperm_error) && no_such_facility(port_error)) {
    error = "this kernel gives programs no access to I/O ports " + causes +
            "; run it on a Linux PC whose kernel has ioperm or /dev/port, " + kSimRemedy;
  } else if (port_error == EPERM || port_error == EACCES) {
    // An EPERM from ioperm has already returned above, so the denial here is /dev/port's own.
    if (auto mode = active_lockdown(system.lockdown()); !mode.empty()) {
      error = lockdown_message(mode);
    } else {
      error = "no permission to open /dev/port for the board's ports 0x300-0x307 " + causes +
              ": the program needs CAP_SYS_RAWIO and write access to /dev/port; let an "
              "administrator grant both once with 'setcap cap_sys_rawio,cap_dac_override+ep " +
              executable + "' (see docs/hardware.md)";
    }
  } else {
    error = "cannot reach the board's ports 0x300-0x307 " + causes +
            "; run it on a Linux PC kernel with port access, " + kSimRemedy;
  }
  return SetupFailure{error};
}

SetupResult<Done> BoardPorts::confine() {
  // The ioperm route holds no descriptor, so there is nothing to narrow.
  if (method_ != Method::dev_port) return Done{};
  if (std::string why = system_.confine_port_descriptor(fd_, kFirst, kLast); !why.empty())
    return SetupFailure{std::move(why)};
  return Done{};
}

BoardPorts::~BoardPorts() {
  if (method_ == Method::ioperm) {
    system_.ioperm(kFirst, kCount, 0);
  } else {
    system_.close(fd_);
  }
}

std::uint8_t BoardPorts::read(std::uint16_t port) {
  if (!is_board_port(port)) {
    ++refused_;
    return PortBus::kOpenBus;
  }
  std::uint8_t value = 0;
  if (method_ == Method::ioperm) {
    value = system_.inb(port);
  } else {
    ++dev_port_accesses_;
    // The offset in /dev/port is the port number. A failed read returns before the tally, so its
    // made-up FF is not taken for silence from the board.
    if (const ssize_t done = system_.pread(fd_, &value, 1, static_cast<off_t>(port)); done != 1) {
      note_failure("pread", done);
      return PortBus::kOpenBus;
    }
  }
  reads_.note(value);
  return value;
}

void BoardPorts::write(std::uint16_t port, std::uint8_t value) {
  if (!is_board_port(port)) {
    ++refused_;
    return;
  }
  if (method_ == Method::ioperm) {
    system_.outb(port, value);
    return;
  }
  ++dev_port_accesses_;
  if (const ssize_t done = system_.pwrite(fd_, &value, 1, static_cast<off_t>(port)); done != 1)
    note_failure("pwrite", done);
}

void BoardPorts::note_failure(const char* call, ssize_t done) {
  // Must run straight after the failed call, while errno is still its own. Only the pointer to the
  // call's name is kept, so pass a string literal.
  if (failed_++ > 0) return;
  first_failed_call_ = call;
  // A call that moved no byte without an error still did not reach the port.
  first_failed_errno_ = done < 0 ? errno : EIO;
}

std::string BoardPorts::first_failure() const {
  if (!first_failed_call_) return "";
  return std::string(first_failed_call_) + ": " + std::strerror(first_failed_errno_);
}

}  // namespace station::hardware
