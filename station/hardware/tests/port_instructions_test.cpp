// SPDX-License-Identifier: GPL-2.0-or-later
// The processor instructions behind the real board's ports, as they are: a test process has no
// I/O permission, so each port instruction faults, and the fault shows the instruction (its
// opcode says its width), the port it named and the byte it carried. So a 16-bit access in
// place of a byte's, or another port, is seen here whatever a virtual bus does with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "station/hardware/system.h"

namespace {

#if defined(__x86_64__)

// What the faulting instruction was.
struct Fault {
  std::uint8_t opcode[2];  // its first two bytes
  std::uint16_t port;      // DX
  std::uint8_t value;      // AL
  bool faulted;
};

sigjmp_buf back;
Fault seen;

void on_fault(int, siginfo_t*, void* context) {
  const auto* registers = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
  const auto* instruction = reinterpret_cast<const std::uint8_t*>(registers[REG_RIP]);
  seen.opcode[0] = instruction[0];
  seen.opcode[1] = instruction[1];
  seen.port = static_cast<std::uint16_t>(registers[REG_RDX]);
  seen.value = static_cast<std::uint8_t>(registers[REG_RAX]);
  seen.faulted = true;
  siglongjmp(back, 1);
}

// One access, and how it faulted (`faulted` false if it did not).
Fault attempt(bool out, std::uint16_t port, std::uint8_t value) {
  const auto& system = station::hardware::linux_system();
  seen = Fault{};
  if (sigsetjmp(back, 1) == 0) {
    if (out)
      system.outb(port, value);
    else
      system.inb(port);
  }
  return seen;
}

// In a child, so that the fault handler is nobody else's business: each access's fault, in
// order, written to `out`.
[[noreturn]] void make_the_accesses(int out) {
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, nullptr) != 0) ::_exit(2);
  for (std::uint16_t port = 0x300; port <= 0x307; ++port) {
    const Fault faults[2] = {attempt(true, port, static_cast<std::uint8_t>(0x11 * (port - 0x2FF))),
                             attempt(false, port, 0)};
    if (::write(out, faults, sizeof faults) != sizeof faults) ::_exit(3);
  }
  ::_exit(0);
}

TEST(PortInstructions, EachIsOneByteWideAtItsOwnPortWithItsOwnValue) {
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(results[0]);
    make_the_accesses(results[1]);
  }
  ::close(results[1]);
  Fault faults[16] = {};
  std::size_t got = 0;
  for (ssize_t n;
       got < sizeof faults &&
       (n = ::read(results[0], reinterpret_cast<char*>(faults) + got, sizeof faults - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(results[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ASSERT_EQ(got, sizeof faults);
  for (std::uint16_t port = 0x300; port <= 0x307; ++port) {
    const Fault& out = faults[2 * (port - 0x300)];
    const Fault& in = faults[2 * (port - 0x300) + 1];
    // A process that may use the port never faults: then nothing can be seen here.
    if (!out.faulted || !in.faulted) GTEST_SKIP() << "this process may use port " << port;
    // OUT DX, AL is EE; OUT DX, AX is 66 EF and OUT DX, EAX is EF.
    EXPECT_EQ(int{out.opcode[0]}, 0xEE) << std::hex << "outb at " << port << " runs "
                                        << int{out.opcode[0]} << " " << int{out.opcode[1]};
    EXPECT_EQ(out.port, port) << std::hex << "outb at " << port;
    EXPECT_EQ(out.value, 0x11 * (port - 0x2FF)) << std::hex << "outb at " << port;
    // IN AL, DX is EC; IN AX, DX is 66 ED.
    EXPECT_EQ(int{in.opcode[0]}, 0xEC) << std::hex << "inb at " << port << " runs "
                                       << int{in.opcode[0]} << " " << int{in.opcode[1]};
    EXPECT_EQ(in.port, port) << std::hex << "inb at " << port;
  }
}

#endif

}  // namespace
