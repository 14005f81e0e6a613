// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/system.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "station/hardware/port_descriptor_filter.h"

namespace station::hardware {
namespace {

// Wraps the Linux calls in plain functions and gathers them in one table, kLinux, through which
// BoardPorts can reach the kernel. Built without an ioperm call number, the wrapper fails with
// ENOSYS, which sends BoardPorts::open on to /dev/port. The pointer current selects the table that
// current_system returns; set_system stores only the address, so a replacement must outlive its
// use.
int linux_ioperm(unsigned long first, unsigned long count, int turn_on) {
#ifdef SYS_ioperm
  return static_cast<int>(::syscall(SYS_ioperm, first, count, turn_on));
#else
  (void)first;
  (void)count;
  (void)turn_on;
  errno = ENOSYS;
  return -1;
#endif
}

int linux_open(const char* path, int flags) {
  return ::open(path, flags);
}

int linux_close(int fd) {
  return ::close(fd);
}

ssize_t linux_pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t linux_pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return ::pwrite(fd, buffer, size, offset);
}

#if defined(__x86_64__) || defined(__i386__)
std::uint8_t linux_inb(std::uint16_t port) {
  std::uint8_t value;
  // Volatile keeps a read whose value is ignored. Ports above 0xFF, such as 0x300, go through DX.
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

void linux_outb(std::uint16_t port, std::uint8_t value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
#else
// No port instructions here; ioperm never succeeds on such a machine, so these never run.
std::uint8_t linux_inb(std::uint16_t) {
  return 0xFF;
}

void linux_outb(std::uint16_t, std::uint8_t) {}
#endif

// A file that is missing or cannot be read gives an empty line, which active_lockdown takes as no
// lockdown.
std::string linux_lockdown() {
  std::ifstream file("/sys/kernel/security/lockdown");
  std::string line;
  if (file) std::getline(file, line);
  return line;
}

// Filled by position: keep the order of System's members.
const System kLinux{linux_ioperm, linux_open,     linux_close,
                    linux_pread,  linux_pwrite,   linux_inb,
                    linux_outb,   linux_lockdown, confine_port_descriptor};
const System* current = &kLinux;

}  // namespace

const System& linux_system() {
  return kLinux;
}

const System& current_system() {
  return *current;
}

void set_system(const System* system) {
  current = system ? system : &kLinux;
}

}  // namespace station::hardware
