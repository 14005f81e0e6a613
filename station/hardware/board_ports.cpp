// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/board_ports.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace station::hardware {
namespace {

// Opening tries up to three ways to the board's ports in turn, the driver's device, ioperm, then
// /dev/port, and the first that works fixes how each later access is made. With ioperm, reads and
// writes are port instructions and no descriptor is held; with the other two they are one-byte
// pread and pwrite calls on a descriptor the object owns until it is destroyed. When no way works,
// the errors seen pick the single message that is returned. Accesses outside the window, and
// device calls that fail, are counted instead of being reported to the caller.
constexpr const char* kSimRemedy = "or use --sim for the simulated bench";

// These errors mean the way is not there at all, such as no device node or a system call the
// kernel was built without, as opposed to one that exists and refuses.
bool no_such_facility(int error) {
  return error == ENOENT || error == ENXIO || error == ENODEV || error == ENOSYS;
}

bool not_permitted(int error) {
  return error == EPERM || error == EACCES;
}

// On a locked-down kernel only the driver reaches the board, and only once its module is signed
// with a key the firmware trusts.
std::string lockdown_message(const std::string& mode) {
  return "the kernel is locked down (lockdown: " + mode +
         "), which forbids I/O port access even to root; install the board's driver (package "
         "uio-tervo-dkms), enrol its key for Secure Boot once with 'mokutil --import "
         "/var/lib/dkms/mok.pub' and reboot, then 'modprobe uio_tervo' (see docs/hardware.md), " +
         std::string(kSimRemedy);
}

// getpwuid gives null for a user id without an account entry; the suggested command then shows the
// placeholder USER.
std::string user_name() {
  if (const passwd* entry = getpwuid(getuid())) return entry->pw_name;
  return "USER";
}

// The driver's device is there but the user may not open it: the group is the remedy, not a
// capability.
std::string driver_denied_message(int error) {
  return "no permission to open the board's device " + std::string(BoardPorts::kDriverNode) + " (" +
         std::strerror(error) +
         "): only the members of the group benchstation may use the board; an administrator "
         "adds you with 'adduser " +
         user_name() + " benchstation' (it takes effect at your next login; see docs/hardware.md)";
}

std::string driver_cause(int error) {
  return std::string(BoardPorts::kDriverNode) + ": " + std::strerror(error) + "; ";
}

}  // namespace

// In "none [integrity] confidentiality" the brackets are at 5 and 15, so the 9 characters from 6
// on are returned. "[none] integrity confidentiality" and a text without brackets both give an
// empty string.
std::string active_lockdown(const std::string& text) {
  auto open = text.find('[');
  auto close = text.find(']', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? "" : mode;
}

Result<std::unique_ptr<BoardPorts>> BoardPorts::open(const System& system,
                                                     const std::string& executable) {
  // The driver first: it needs no privilege, and reaches no port but the board's.
  const int driver_fd = system.open(kDriverNode, O_RDWR | O_CLOEXEC);
  if (driver_fd >= 0)
    return std::unique_ptr<BoardPorts>(new BoardPorts(system, Method::driver, driver_fd));
  // Saved at once, because the ioperm and open calls below may overwrite errno.
  const int driver_error = errno;
  const bool driver_absent = no_such_facility(driver_error);
  // The driver is there but refused: what the other ways would say is beside the point.
  auto driver_failure = [&](const std::string& others) -> Failure {
    // A refusal by the driver's device drops the text in `others` and names only the group as the
    // remedy.
    if (not_permitted(driver_error)) return Failure{driver_denied_message(driver_error)};
    return Failure{"cannot open the board's device " + std::string(kDriverNode) + " (" +
                   std::strerror(driver_error) + "), and " + others +
                   "; reload the board's driver ('modprobe -r uio_tervo; modprobe "
                   "uio_tervo'), see docs/hardware.md"};
  };

  // A machine without the driver, or an administrator's capability (see docs/hardware.md).
  if (system.ioperm(kFirst, kCount, 1) == 0) {
    // ioperm leaves no descriptor to keep; -1 fills the place, and the methods test method_ before
    // they use fd_.
    return std::unique_ptr<BoardPorts>(new BoardPorts(system, Method::ioperm, -1));
  }
  const int ioperm_error = errno;
  // EPERM ends the search here, without a try at /dev/port. A driver that is present but failed is
  // reported first, then a lockdown, and only then the missing capability, since granting that
  // would not help on a locked-down kernel.
  if (ioperm_error == EPERM) {
    if (!driver_absent) return driver_failure("ioperm was refused");
    if (auto mode = active_lockdown(system.lockdown()); !mode.empty())
      return Failure{lockdown_message(mode)};
    return Failure{
        "no permission for the board's ports " + BoardWindow::ports_text() +
        " (ioperm: " + std::string(std::strerror(EPERM)) +
        "): the program needs CAP_SYS_RAWIO; let an administrator grant it once with "
        "'setcap cap_sys_rawio+ep " +
        executable +
        "', or install the board's driver (package uio-tervo-dkms), with which it needs none "
        "(see docs/hardware.md)"};
  }

  // Kernels without the I/O permission bitmap still have /dev/port.
  const int fd = system.open(kDevPort, O_RDWR | O_CLOEXEC);
  if (fd >= 0) return std::unique_ptr<BoardPorts>(new BoardPorts(system, Method::dev_port, fd));
  const int port_error = errno;
  const std::string causes = "(" + (driver_absent ? "" : driver_cause(driver_error)) +
                             "ioperm: " + std::strerror(ioperm_error) +
                             "; /dev/port: " + std::strerror(port_error) + ")";
  if (!driver_absent) return driver_failure("neither ioperm nor /dev/port gave the ports");
  // Both ways must be missing, for example ENOSYS from ioperm and ENOENT from /dev/port; if either
  // failed for another reason, a message further down applies.
  if (no_such_facility(ioperm_error) && no_such_facility(port_error)) {
    return Failure{"this kernel gives programs no access to I/O ports " + causes +
                   "; run it on a Linux PC whose kernel has ioperm or /dev/port, or install "
                   "the board's driver (package uio-tervo-dkms), " +
                   kSimRemedy};
  }
  if (not_permitted(port_error)) {
    // The lockdown is looked up here too, as the check above runs only when ioperm itself failed
    // with EPERM.
    if (auto mode = active_lockdown(system.lockdown()); !mode.empty())
      return Failure{lockdown_message(mode)};
    return Failure{
        "no permission to open /dev/port for the board's ports " + BoardWindow::ports_text() + " " +
        causes +
        ": the program needs CAP_SYS_RAWIO and write access to /dev/port; let an "
        "administrator grant both once with 'setcap cap_sys_rawio,cap_dac_override+ep " +
        executable +
        "', or install the board's driver (package uio-tervo-dkms), with which it needs none "
        "(see docs/hardware.md)"};
  }
  return Failure{"cannot reach the board's ports " + BoardWindow::ports_text() + " " + causes +
                 "; run it on a Linux PC kernel with port access, " + kSimRemedy};
}

std::string BoardPorts::access() const {
  switch (method_) {
    case Method::driver:
      return kDriverNode;
    case Method::ioperm:
      return "ioperm";
    case Method::dev_port:
      break;
  }
  return kDevPort;
}

// With ioperm there is no descriptor to narrow. Otherwise the limits are positions in the
// descriptor: 0 to 7 for the driver, 0x300 to 0x307 for /dev/port.
Result<Done> BoardPorts::confine() {
  if (method_ == Method::ioperm) return Done{};
  const auto first = static_cast<std::uint16_t>(offset_of(kFirst));
  const auto last = static_cast<std::uint16_t>(offset_of(kLast));
  return system_.confine_port_descriptor(fd_, first, last);
}

// Gives back what open took: the port permission, or the descriptor. The System passed to open is
// held by reference, so it must outlive this object.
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
    // Counted before the call, so the total includes the accesses that failed.
    ++device_accesses_;
    if (const ssize_t done = system_.pread(fd_, &value, 1, offset_of(port)); done != 1) {
      note_failure("pread", done);
      // The caller sees the same value as for a port outside the window; only failed() and
      // first_failure() tell the two apart. The tally below is skipped, so it holds only values
      // that were really read.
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
  ++device_accesses_;
  if (const ssize_t done = system_.pwrite(fd_, &value, 1, offset_of(port)); done != 1)
    note_failure("pwrite", done);
}

// Must run right after the failed call, while errno is still that call's. Every failure raises the
// count, but only the first stores its name and error. The name is kept as a pointer, so it has to
// be a string literal or last as long.
void BoardPorts::note_failure(const char* call, ssize_t done) {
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
