// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/uio_interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "station/exit.h"

namespace station::hardware {
namespace {

// Turns the counts read from a UIO device into edges on one input of a virtual 8259 pair. open()
// checks that the path is a device of the uio class and hands its descriptor to attach(), which
// settles the count to start from and unmasks the device. From then on deliver() and settle()
// share masked_: the first sets it and pulses the line, the second unmasks the device once the
// controller is done with that line. Failures while opening or attaching come back as a Failure;
// later ones throw StationExit through stopped().
constexpr const char* kDriverRemedy = "see docs/hardware.md for the board's UIO driver";

// Major and minor as sysfs names its folders, e.g. "1:3" for /dev/null; the error text uses the
// same form.
std::string device_number(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The device's own folder in sysfs, found by its number, whatever the node in /dev is called.
std::string sysfs_folder(dev_t device) {
  return "/sys/dev/char/" + device_number(device);
}

// The subsystem link of a uio device ends in "/uio". The slash is part of the comparison, so a
// class whose name merely ends in "uio" does not match. A missing or unreadable link counts as not
// uio.
bool in_uio_class(dev_t device) {
  char target[PATH_MAX];
  const std::string link = sysfs_folder(device) + "/subsystem";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  // readlink() does not end the text with a null, so the length has to come from n.
  const std::string subsystem(target, static_cast<std::size_t>(n));
  return subsystem.size() >= 4 && subsystem.compare(subsystem.size() - 4, 4, "/uio") == 0;
}

// The driver's count as sysfs gives it, so that interrupts missed before the first read show too.
std::optional<std::uint32_t> sysfs_count(dev_t device) {
  std::ifstream file(sysfs_folder(device) + "/event");
  unsigned long count = 0;
  // Without a readable count there is no baseline, and deliver() then takes the first count as a
  // single event.
  if (!(file >> count)) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

bool line_busy(const VirtualPic& pic, int line) {
  const Pic8259& pic8259 = line < 8 ? pic.master() : pic.slave();
  const auto bit = static_cast<std::uint8_t>(1u << (line % 8));
  return ((pic8259.requests() | pic8259.in_service()) & bit) != 0;
}

}  // namespace

Result<std::unique_ptr<UioInterrupt>> UioInterrupt::open(const std::string& program,
                                                         const std::string& path, int line) {
  // Read-write, because counts are read and unmasks written through the same descriptor;
  // non-blocking, so that deliver() can return when no interrupt is waiting.
  station::Descriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    // Saved first, as building the strings may change errno.
    const int cause = errno;
    std::string error =
        "cannot open the board's interrupt device " + path + " (" + std::strerror(cause) + "); ";
    if (cause == EACCES || cause == EPERM) {
      error += "the administrator can give the operators' group read-write access to it; " +
               std::string(kDriverRemedy);
    } else {
      error += "load the board's driver and name its device, e.g. --uio=/dev/uio0; " +
               std::string(kDriverRemedy);
    }
    return Failure{error};
  }
  // Only a character device of the kernel's uio class speaks the protocol; anything else that
  // happens to answer a read (a pipe, /dev/zero) would be taken for a board that interrupts.
  struct stat status {};
  std::string kind;
  // The order matters: st_rdev names a device only for a device node, so the class is looked up
  // last.
  if (fstat(fd.get(), &status) != 0) {
    kind = std::string("fstat: ") + std::strerror(errno);
  } else if (S_ISREG(status.st_mode)) {
    kind = "it is a regular file";
  } else if (S_ISDIR(status.st_mode)) {
    kind = "it is a folder";
  } else if (!S_ISCHR(status.st_mode)) {
    kind = "it is not a character device";
  } else if (!in_uio_class(status.st_rdev)) {
    kind = "character device " + device_number(status.st_rdev) + " is not in the uio class";
  }
  if (!kind.empty())
    return Failure{path + " is not a UIO device (" + kind +
                   "); name the board's device, e.g. --uio=/dev/uio0; " + kDriverRemedy};
  // The descriptor passes to attach() here. With a sysfs count of 7 and a first delivered count of
  // 10, the jump is 3: one event and two missed.
  return attach(program, fd.release(), path, line, sysfs_count(status.st_rdev));
}

Result<std::unique_ptr<UioInterrupt>> UioInterrupt::attach(const std::string& program, int fd,
                                                           const std::string& name, int line,
                                                           std::optional<std::uint32_t> baseline) {
  // Built before anything can fail, so the descriptor has its owner on each early return below.
  std::unique_ptr<UioInterrupt> source(new UioInterrupt(program, fd, name, line, baseline));
  const int flags = fcntl(fd, F_GETFL);
  // A descriptor handed in may be blocking, and the read below would then wait for an interrupt.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  // A read now only finds an interrupt from before the start; it sets the count to go on from.
  std::uint32_t count = 0;
  const ssize_t n = ::read(fd, &count, sizeof count);
  if (n == sizeof count) {
    // Replaces the baseline without raising the line or counting an event. If nothing is waiting
    // (EAGAIN), the baseline stays.
    source->last_count_ = count;
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    return Failure{"cannot read the board's interrupt device " + name + " (" +
                   std::strerror(errno) + "); " + kDriverRemedy};
  } else if (n >= 0) {
    return Failure{name + " is not a UIO device (a read gave " + std::to_string(n) +
                   " bytes, not a 4-byte count); " + kDriverRemedy};
  }
  // An interrupt from before the start may have left the line masked in the driver, and none would
  // follow. The write also shows at once whether the driver has interrupt control.
  if (auto unmasked = source->unmask(); !unmasked) return unmasked.failure();
  return source;
}

UioInterrupt::~UioInterrupt() = default;

Result<Done> UioInterrupt::unmask() {
  const std::int32_t on = 1;
  if (::write(fd_.get(), &on, sizeof on) == static_cast<ssize_t>(sizeof on)) {
    // Cleared only after a full write, so settle() writes once per event.
    masked_ = false;
    return Done{};
  }
  const int cause = errno;
  std::string why =
      "cannot re-enable the interrupt of " + name_ + " (write: " + std::strerror(cause) + ")";
  if (cause == ENOSYS) why += "; its driver has no interrupt control, as uio_tervo has";
  return Failure{why + "; " + kDriverRemedy};
}

void UioInterrupt::stopped(const std::string& why) const {
  throw StationExit{kExitBoardLost, program_ + ": the board's interrupt device " + name_ +
                                        " stopped answering (" + why + ")"};
}

void UioInterrupt::deliver(VirtualPic& pic) {
  std::uint32_t count = 0;
  const ssize_t n = ::read(fd_.get(), &count, sizeof count);
  // No count waiting, or a signal came first: neither means the device is lost, and a later call
  // reads again.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n < 0) stopped(std::string("read: ") + std::strerror(errno));
  if (n != sizeof count) stopped(n == 0 ? "end of file" : "a short read");

  // Unsigned arithmetic carries the count across its wrap.
  const std::uint32_t jump = last_count_ ? count - *last_count_ : 1;
  last_count_ = count;
  // An unchanged count is no new interrupt; returning here also keeps jump - 1 below from
  // wrapping.
  if (jump == 0) return;
  missed_ += jump - 1;
  ++events_;
  // However large the jump, the line gets one pulse and settle() owes one unmask.
  masked_ = true;
  pic.set_irq(line_, true);
  // Lowered at once so that the next event makes a rising edge again; the controller keeps the
  // request.
  pic.set_irq(line_, false);
}

void UioInterrupt::settle(const VirtualPic& pic) {
  // Meant to be called repeatedly: it does nothing until a delivered event has been both
  // acknowledged and ended at the controller.
  if (!masked_ || line_busy(pic, line_)) return;
  if (auto unmasked = unmask(); !unmasked) stopped(unmasked.why());
}

}  // namespace station::hardware
