// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual PC's look at a program's own port access after its privilege drop: takes the board's
// ports as every run does (runner::take_board_ports: open, drop, confine), then tries from this
// very process each port instruction and each access through a kept /dev/port descriptor, inside
// the board's eight ports and outside them, and says what the kernel let through. Run as the
// operator, the binary given its capabilities with setcap as the programs are.
//
//   confine-probe   one line per try: "in 0x0300: read FF", "out 0x0080: fault",
//                   "pread 1 at 0x0300: read FF", "pwrite 1 at 0x0080: refused (...)",
//                   "set dumpable: refused (...)"; then "holding /dev/port as N in process P" (on
//                   the /dev/port path) and it waits for the end of its standard input.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "runner/setup_steps.h"
#include "station/hardware/board_ports.h"
#include "station/hardware/system.h"

namespace {

namespace hardware = station::hardware;

sigjmp_buf fault_return;

void on_fault(int) {
  siglongjmp(fault_return, 1);
}

// The ports each way is tried at: the board's eight, its neighbours, the POST port and COM1.
constexpr std::uint16_t kOutside[] = {0x2FF, 0x308, 0x080, 0x3F8};

// A port instruction of the program's own (the station's inb/outb), caught if it faults.
void try_in(std::uint16_t port) {
  static volatile std::uint8_t value = 0;
  if (sigsetjmp(fault_return, 1) == 0) {
    value = hardware::current_system().inb(port);
    std::printf("in 0x%04X: read %02X\n", port, value);
  } else {
    std::printf("in 0x%04X: fault\n", port);
  }
}

void try_out(std::uint16_t port, std::uint8_t value) {
  if (sigsetjmp(fault_return, 1) == 0) {
    hardware::current_system().outb(port, value);
    std::printf("out 0x%04X: wrote %02X\n", port, value);
  } else {
    std::printf("out 0x%04X: fault\n", port);
  }
}

std::string refused(ssize_t done) {
  return done < 0 ? std::string("refused (") + std::strerror(errno) + ")"
                  : "moved " + std::to_string(done);
}

void try_pread(int fd, std::size_t size, std::uint16_t port) {
  std::uint8_t bytes[2] = {};
  const ssize_t done = ::pread(fd, bytes, size, port);
  if (done == 1 && size == 1)
    std::printf("pread %zu at 0x%04X: read %02X\n", size, port, bytes[0]);
  else
    std::printf("pread %zu at 0x%04X: %s\n", size, port, refused(done).c_str());
}

void try_pwrite(int fd, std::size_t size, std::uint16_t port, std::uint8_t value) {
  const std::uint8_t bytes[2] = {value, value};
  const ssize_t done = ::pwrite(fd, bytes, size, port);
  if (done == 1 && size == 1)
    std::printf("pwrite %zu at 0x%04X: wrote %02X\n", size, port, value);
  else
    std::printf("pwrite %zu at 0x%04X: %s\n", size, port, refused(done).c_str());
}

// The /dev/port descriptor this process holds, or -1.
int kept_port_descriptor() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    if (fs::read_symlink(entry.path(), error) == "/dev/port")
      return std::atoi(entry.path().filename().c_str());
  }
  return -1;
}

}  // namespace

int main(int, char** argv) {
  auto ports = runner::take_board_ports(argv[0]);
  if (!ports) {
    std::printf("no ports: %s\n", ports.why().c_str());
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = on_fault;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);

  switch ((*ports)->method()) {
    case hardware::BoardPorts::Method::driver:
      std::printf("method driver\n");
      break;
    case hardware::BoardPorts::Method::ioperm:
      std::printf("method ioperm\n");
      break;
    case hardware::BoardPorts::Method::dev_port:
      std::printf("method dev-port\n");
      break;
  }
  // Values that differ from port to port, and from the port's other byte.
  for (std::uint16_t port = hardware::BoardPorts::kFirst; port <= hardware::BoardPorts::kLast;
       ++port) {
    try_in(port);
    try_out(port, static_cast<std::uint8_t>(0x11 * (port - hardware::BoardPorts::kFirst + 1)));
  }
  for (std::uint16_t port : kOutside) {
    try_in(port);
    try_out(port, 0x00);
  }
  const int fd = kept_port_descriptor();
  if (fd >= 0) {
    for (std::uint16_t port = hardware::BoardPorts::kFirst; port <= hardware::BoardPorts::kLast;
         ++port) {
      try_pread(fd, 1, port);
      try_pwrite(fd, 1, port, static_cast<std::uint8_t>(port & 0xFF));
    }
    for (std::uint16_t port : kOutside) {
      try_pread(fd, 1, port);
      try_pwrite(fd, 1, port, 0x00);
    }
    try_pread(fd, 2, hardware::BoardPorts::kFirst);
    try_pwrite(fd, 2, hardware::BoardPorts::kLast - 1, 0x00);
  }
  // Whether it may be made dumpable again; whether it is, the kernel shows to others (the
  // owner of /proc/PID/status), since the /dev/port path's filter refuses the question too.
  if (prctl(PR_SET_DUMPABLE, 1) == 0)
    std::printf("set dumpable: done\n");
  else
    std::printf("set dumpable: refused (%s)\n", std::strerror(errno));
  if (fd >= 0) std::printf("holding /dev/port as %d in process %d\n", fd, getpid());
  std::fflush(stdout);
  char rest[64];
  while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
  }
  return 0;
}
