#include "station/hardware/uio_interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "station/exit.h"

namespace station::hardware {
namespace {

constexpr const char* kDriverRemedy = "see docs/hardware.md for the board's UIO driver";

// The driver's count as sysfs gives it, so that interrupts missed before the first read show too.
std::optional<std::uint32_t> sysfs_count(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string device = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (device.rfind("uio", 0) != 0) return std::nullopt;
  std::ifstream file("/sys/class/uio/" + device + "/event");
  unsigned long count = 0;
  if (!(file >> count)) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

bool line_busy(const VirtualPic& pic, int line) {
  const Pic8259& pic8259 = line < 8 ? pic.master() : pic.slave();
  const auto bit = static_cast<std::uint8_t>(1u << (line % 8));
  return ((pic8259.requests() | pic8259.in_service()) & bit) != 0;
}

}  // namespace

std::unique_ptr<UioInterrupt> UioInterrupt::open(const std::string& program,
                                                 const std::string& path, int line,
                                                 std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int cause = errno;
    error =
        "cannot open the board's interrupt device " + path + " (" + std::strerror(cause) + "); ";
    if (cause == EACCES || cause == EPERM) {
      error += "the administrator can give the operators' group read-write access to it; " +
               std::string(kDriverRemedy);
    } else {
      error += "load the board's driver and name its device, e.g. --uio=/dev/uio0; " +
               std::string(kDriverRemedy);
    }
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
    ::close(fd);
    error = path + " is not a UIO device (it is a " +
            (S_ISREG(status.st_mode) ? "regular file" : "folder") +
            "); name the board's device, e.g. --uio=/dev/uio0; " + kDriverRemedy;
    return nullptr;
  }
  return attach(program, fd, path, line, sysfs_count(path), error);
}

std::unique_ptr<UioInterrupt> UioInterrupt::attach(const std::string& program, int fd,
                                                   const std::string& name, int line,
                                                   std::optional<std::uint32_t> baseline,
                                                   std::string& error) {
  std::unique_ptr<UioInterrupt> source(new UioInterrupt(program, fd, name, line, baseline));
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  // A read now only finds an interrupt from before the start; it sets the count to go on from.
  std::uint32_t count = 0;
  const ssize_t n = ::read(fd, &count, sizeof count);
  if (n == sizeof count) {
    source->last_count_ = count;
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    error = "cannot read the board's interrupt device " + name + " (" + std::strerror(errno) +
            "); " + kDriverRemedy;
    return nullptr;
  } else if (n >= 0) {
    error = name + " is not a UIO device (a read gave " + std::to_string(n) +
            " bytes, not a 4-byte count); " + kDriverRemedy;
    return nullptr;
  }
  if (auto why = source->unmask(); !why.empty()) {
    error = why;
    return nullptr;
  }
  return source;
}

UioInterrupt::~UioInterrupt() {
  ::close(fd_);
}

std::string UioInterrupt::unmask() {
  const std::int32_t on = 1;
  if (::write(fd_, &on, sizeof on) == static_cast<ssize_t>(sizeof on)) {
    masked_ = false;
    return "";
  }
  const int cause = errno;
  std::string why =
      "cannot re-enable the interrupt of " + name_ + " (write: " + std::strerror(cause) + ")";
  if (cause == ENOSYS) why += "; its driver has no interrupt control, as uio_tervo has";
  return why + "; " + kDriverRemedy;
}

void UioInterrupt::stopped(const std::string& why) const {
  throw StationExit{kExitUsage, program_ + ": the board's interrupt device " + name_ +
                                    " stopped answering (" + why + ")"};
}

void UioInterrupt::deliver(VirtualPic& pic) {
  std::uint32_t count = 0;
  const ssize_t n = ::read(fd_, &count, sizeof count);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n < 0) stopped(std::string("read: ") + std::strerror(errno));
  if (n != sizeof count) stopped(n == 0 ? "end of file" : "a short read");

  // Unsigned arithmetic carries the count across its wrap.
  const std::uint32_t jump = last_count_ ? count - *last_count_ : 1;
  last_count_ = count;
  if (jump == 0) return;
  missed_ += jump - 1;
  ++events_;
  masked_ = true;
  pic.set_irq(line_, true);
  pic.set_irq(line_, false);
}

void UioInterrupt::settle(const VirtualPic& pic) {
  if (!masked_ || line_busy(pic, line_)) return;
  if (auto why = unmask(); !why.empty()) stopped(why);
}

}  // namespace station::hardware
