// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/board_ports.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "fake_system.h"
#include "station/station.h"

namespace {

using hardware_test::fake;
using hardware_test::fake_system;
using hardware_test::FakeSystemScope;
using hardware_test::kDevPortFd;
using hardware_test::PortCall;
using station::hardware::BoardPorts;

// Opens BoardPorts on a fake system and checks both what the ports report and the calls the fake
// logged. The settings in fake() decide which of the three ways to the board works: the driver's
// device, ioperm or /dev/port. Each test that opens ports makes a FakeSystemScope first, because
// it resets that shared state; what should shape the opening is set before open_ports(), and a
// failure or value changed later acts on the ports already open. Tests that check how access is
// given back hold the ports in an inner block, so that their destructor has run before the log is
// read.
constexpr const char* kExecutable = "/opt/bench/relaytest16";

// Hands the fake over directly instead of relying on current_system(). The executable's path
// matters only to the refusals, where it must turn up inside the suggested setcap command.
station::Result<std::unique_ptr<BoardPorts>> open_ports() {
  return BoardPorts::open(fake_system(), kExecutable);
}

// One way for the opening to fail and what the error must then say. An errno of 0 lets that call
// succeed, each text in `says` must occur in the error, and `tries_dev_port` tells whether the
// search should get as far as /dev/port.
struct RefusedCase {
  const char* name;
  int ioperm_errno;
  int open_errno;
  const char* lockdown;
  std::vector<const char*> says;
  bool tries_dev_port;
  int driver_open_errno = ENOENT;  // by default the machine has no driver
};

class BoardPortsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BoardPortsRefused, OneLineWithCauseAndRemedy) {
  FakeSystemScope scope;
  const RefusedCase& c = GetParam();
  // Only after the scope is made: its constructor replaces the whole state and would wipe these
  // settings.
  fake().ioperm_errno = c.ioperm_errno;
  fake().open_errno = c.open_errno;
  fake().lockdown = c.lockdown;
  fake().driver_open_errno = c.driver_open_errno;
  const auto opened = open_ports();
  EXPECT_FALSE(opened);
  const std::string& error = opened.why();
  // The error has to fit on one line, so a cause and its remedy may not be split by a line break.
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  for (const char* text : c.says) EXPECT_NE(error.find(text), std::string::npos) << error;
  // Run as root, a program keeps root's user ID after the drop and could overwrite any file
  // root owns: no remedy suggests it.
  EXPECT_EQ(error.find("as root"), std::string::npos) << error;
  // The driver's device is always tried first.
  ASSERT_FALSE(fake().opened.empty());
  EXPECT_EQ(fake().opened.front(), BoardPorts::kDriverNode);
  // Two opens mean the driver's node and then /dev/port, one means the search ended at ioperm. In
  // the cases below EPERM from ioperm ends it, while ENOSYS and EINVAL lead on to /dev/port.
  EXPECT_EQ(fake().opened.size(), c.tries_dev_port ? 2u : 1u);
  EXPECT_TRUE(fake().port_calls.empty());
}

// Where ioperm fails with EPERM, open_errno is 0 on purpose: /dev/port would open, so a wrong
// fallback to it would show as an opening that succeeds or as a second entry in the opened list.
// The lockdown text separates two causes of the same EPERM: without an active mode the remedy is a
// capability, with one it is the signed driver, since a capability would not help.
INSTANTIATE_TEST_SUITE_P(
    Causes, BoardPortsRefused,
    ::testing::Values(
        RefusedCase{"NoIopermNoDevPort",
                    ENOSYS,
                    ENOENT,
                    "",
                    {"no access to I/O ports", "ioperm: Function not implemented",
                     "/dev/port: No such file or directory", "--sim"},
                    true},
        RefusedCase{
            "IopermNotPermitted",
            EPERM,
            0,
            "",
            {"0x300-0x307", "CAP_SYS_RAWIO", "'setcap cap_sys_rawio+ep /opt/bench/relaytest16'"},
            false},
        RefusedCase{"IopermNotPermittedLockdownNone",
                    EPERM,
                    0,
                    "[none] integrity confidentiality",
                    {"CAP_SYS_RAWIO", "setcap cap_sys_rawio+ep"},
                    false},
        RefusedCase{"IopermLockedDown",
                    EPERM,
                    0,
                    "none [integrity] confidentiality",
                    {"locked down (lockdown: integrity)", "even to root", "Secure Boot",
                     "package uio-tervo-dkms", "'mokutil --import /var/lib/dkms/mok.pub'",
                     "'modprobe uio_tervo'"},
                    false},
        RefusedCase{"DevPortDenied",
                    ENOSYS,
                    EACCES,
                    "",
                    {"/dev/port", "Permission denied", "CAP_SYS_RAWIO",
                     "setcap cap_sys_rawio,cap_dac_override+ep /opt/bench/relaytest16"},
                    true},
        RefusedCase{"DevPortLockedDown",
                    ENOSYS,
                    EPERM,
                    "none integrity [confidentiality]",
                    {"locked down (lockdown: confidentiality)"},
                    true},
        RefusedCase{"SomethingElse",
                    EINVAL,
                    EIO,
                    "",
                    {"cannot reach the board's ports", "Invalid argument", "Input/output error"},
                    true},
        // The driver's device is there, the user may not open it: the group is the remedy,
        // whatever the other ways say (lockdown included).
        RefusedCase{"DriverDenied",
                    EPERM,
                    0,
                    "",
                    {"no permission to open the board's device /dev/tervo-ports (Permission "
                     "denied)",
                     "group benchstation", "benchstation' (it takes effect at your next login"},
                    false,
                    EACCES},
        RefusedCase{"DriverDeniedLockedDown",
                    EPERM,
                    0,
                    "none [integrity] confidentiality",
                    {"/dev/tervo-ports (Permission denied)", "group benchstation"},
                    false,
                    EACCES},
        RefusedCase{"DriverDeniedWithoutIoperm",
                    ENOSYS,
                    EACCES,
                    "",
                    {"/dev/tervo-ports (Permission denied)", "group benchstation"},
                    true,
                    EACCES},
        RefusedCase{"DriverBroken",
                    EPERM,
                    0,
                    "",
                    {"cannot open the board's device /dev/tervo-ports (Input/output error)",
                     "ioperm was refused", "modprobe uio_tervo"},
                    false,
                    EIO},
        RefusedCase{"DriverBrokenWithoutIoperm",
                    ENOSYS,
                    ENOENT,
                    "",
                    {"/dev/tervo-ports (Device or resource busy)",
                     "neither ioperm nor /dev/port gave the ports"},
                    true,
                    EBUSY}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing set, the fake refuses the driver's node and grants ioperm, so this is the plain
// ioperm path.
TEST(BoardPorts, IopermAsksForExactlyTheBoardsPortsAndGivesThemBack) {
  FakeSystemScope scope;
  {
    auto opened = open_ports();
    ASSERT_TRUE(opened) << opened.why();
    auto& ports = *opened;
    EXPECT_EQ(ports->method(), BoardPorts::Method::ioperm);
    ASSERT_EQ(fake().ioperm_calls.size(), 1u);
    EXPECT_EQ(fake().ioperm_calls[0].first, 0x300u);
    EXPECT_EQ(fake().ioperm_calls[0].count, 8u);
    EXPECT_EQ(fake().ioperm_calls[0].turn_on, 1);
    // The driver's node was tried and refused; /dev/port must not be opened once ioperm has
    // granted the ports.
    EXPECT_EQ(fake().opened, std::vector<std::string>{BoardPorts::kDriverNode});
    EXPECT_EQ(ports->access(), "ioperm");
  }
  // Leaving the block destroyed the ports, which must add a second ioperm call for the same range
  // with turn_on 0. The size is asserted first because the next lines index that second entry.
  ASSERT_EQ(fake().ioperm_calls.size(), 2u);
  EXPECT_EQ(fake().ioperm_calls[1].first, 0x300u);
  EXPECT_EQ(fake().ioperm_calls[1].count, 8u);
  EXPECT_EQ(fake().ioperm_calls[1].turn_on, 0);
}

// ENOSYS stands for a system without ioperm, the case in which /dev/port is the way left.
TEST(BoardPorts, FallsBackToDevPortWithoutIoperm) {
  FakeSystemScope scope;
  fake().ioperm_errno = ENOSYS;
  {
    auto opened = open_ports();
    ASSERT_TRUE(opened) << opened.why();
    auto& ports = *opened;
    EXPECT_EQ(ports->method(), BoardPorts::Method::dev_port);
    EXPECT_EQ(fake().opened, (std::vector<std::string>{BoardPorts::kDriverNode, "/dev/port"}));
    EXPECT_EQ(ports->access(), "/dev/port");
    ports->write(0x304, 0xA5);
    EXPECT_EQ(ports->read(0x305), 0x5A);
  }
  // On /dev/port the file offset is the port number itself, so port 0x304 is logged as 0x304; the
  // driver's device counts from 0 instead.
  EXPECT_EQ(fake().port_calls, (std::vector<PortCall>{{'w', 0x304, 0xA5}, {'r', 0x305, 0x5A}}));
  // A single close: the refused open of the driver's node gave no descriptor to close.
  EXPECT_EQ(fake().closed, std::vector<int>{kDevPortFd});
}

// With the driver's device there the program needs no capability (ioperm would be refused): every
// board port is the device's offset 0-7, no other port reaches it, and the descriptor is narrowed
// to that window.
TEST(BoardPorts, TheDriversDeviceComesFirstAndCarriesOnlyTheBoardsPorts) {
  FakeSystemScope scope;
  fake().driver_open_errno = 0;
  // Makes a stray use of ioperm fail instead of quietly working.
  fake().ioperm_errno = EPERM;
  {
    auto opened = open_ports();
    ASSERT_TRUE(opened) << opened.why();
    auto& ports = *opened;
    EXPECT_EQ(ports->method(), BoardPorts::Method::driver);
    EXPECT_EQ(ports->access(), "/dev/tervo-ports");
    EXPECT_EQ(fake().opened, std::vector<std::string>{BoardPorts::kDriverNode});
    EXPECT_TRUE(fake().ioperm_calls.empty());
    ASSERT_TRUE(ports->confine());
    // The window is in the device's own offsets, 0 to 7, not 0x300 to 0x307. The user ID is the
    // effective one at the moment of the call, which the fake notes for each confinement.
    const std::vector<hardware_test::FakeState::Confinement> window{
        {hardware_test::kDriverFd, 0, 7, static_cast<unsigned>(geteuid())}};
    EXPECT_EQ(fake().confined, window);
    std::vector<PortCall> expected;
    // The counter is wider than a port: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (unsigned port = 0; port <= 0xFFFF; ++port) {
      const auto p = static_cast<std::uint16_t>(port);
      ports->write(p, static_cast<std::uint8_t>(port));
      const std::uint8_t value = ports->read(p);
      if (port >= 0x300 && port <= 0x307) {
        // Port 0x305 becomes offset 5, and the byte written there is 0x05, the low byte of the
        // port number.
        const auto offset = static_cast<std::uint16_t>(port - 0x300);
        expected.push_back({'w', offset, static_cast<std::uint8_t>(port)});
        expected.push_back({'r', offset, 0x5A});
        EXPECT_EQ(value, 0x5A);
      } else {
        // A refused read gives FF, the same value an open bus would.
        EXPECT_EQ(value, 0xFF) << port;
      }
    }
    // Comparing the whole log checks the order too, and that none of the other 65528 ports left a
    // trace in it.
    EXPECT_EQ(fake().port_calls, expected);
    // One write and one read for each of the 65536 - 8 = 65528 ports outside the board: 131056
    // refusals.
    EXPECT_EQ(ports->refused(), 2u * (0x10000 - 8));
    // Eight ports, each written once and read once; refused ports cost no access to the device.
    EXPECT_EQ(ports->device_accesses(), 16u);
    // Set while the device is open, so it hits the next read and not the opening.
    fake().pread_errno = ENODEV;
    ports->read(0x301);
    EXPECT_EQ(ports->failed(), 1u);
    EXPECT_EQ(ports->first_failure(), "pread: No such device");
  }
  EXPECT_EQ(fake().closed, std::vector<int>{hardware_test::kDriverFd});
  // Checked again after the ports are gone: since ioperm granted nothing, there is nothing to take
  // back either.
  EXPECT_TRUE(fake().ioperm_calls.empty());
}

// An administrator's capability still reaches the board where the user may not open the driver's
// device, and so does a machine without the driver.
TEST(BoardPorts, WithoutTheDriversDeviceTheOtherWaysStay) {
  struct Case {
    int driver_errno, ioperm_errno;
    BoardPorts::Method method;
  };
  // The driver's node fails in each case, as absent, denied or without a device; the method then
  // depends on ioperm alone, which either grants the ports or is missing and leaves /dev/port.
  for (const Case& c :
       {Case{ENOENT, 0, BoardPorts::Method::ioperm}, Case{EACCES, 0, BoardPorts::Method::ioperm},
        Case{ENODEV, ENOSYS, BoardPorts::Method::dev_port},
        Case{EACCES, ENOSYS, BoardPorts::Method::dev_port}}) {
    // Inside the loop, so that each case starts from a fresh state and not from the last one's
    // settings and log.
    FakeSystemScope scope;
    fake().driver_open_errno = c.driver_errno;
    fake().ioperm_errno = c.ioperm_errno;
    auto opened = open_ports();
    ASSERT_TRUE(opened) << opened.why();
    EXPECT_EQ((*opened)->method(), c.method) << c.driver_errno << " " << c.ioperm_errno;
  }
}

// Whatever port the device is handed, only 0x300-0x307 ever reach the real bus.
class BoardPortsGuard : public ::testing::TestWithParam<int> {};

// The parameter is ioperm's errno and thereby picks the method: 0 grants ioperm, ENOSYS forces
// /dev/port. The same sweep over all 65536 ports has to hold for both.
TEST_P(BoardPortsGuard, NoOtherPortReachesTheRealBus) {
  FakeSystemScope scope;
  fake().ioperm_errno = GetParam();
  auto opened = open_ports();
  ASSERT_TRUE(opened) << opened.why();
  auto& ports = *opened;
  std::vector<PortCall> expected;
  // The fake logs outb and inb as 'o' and 'i', pwrite and pread as 'w' and 'r', so the letters
  // also prove which way the bytes went.
  const char out = GetParam() ? 'w' : 'o';
  const char in = GetParam() ? 'r' : 'i';
  for (unsigned port = 0; port <= 0xFFFF; ++port) {
    const auto p = static_cast<std::uint16_t>(port);
    // A value of each port's own, so that a byte sent to another port is seen too.
    const auto written = static_cast<std::uint8_t>(0x11 * ((port & 7) + 1));
    ports->write(p, written);
    const std::uint8_t value = ports->read(p);
    if (port >= 0x300 && port <= 0x307) {
      expected.push_back({out, p, written});
      expected.push_back({in, p, 0x5A});
      EXPECT_EQ(value, 0x5A);
    } else {
      EXPECT_EQ(value, 0xFF) << port;
    }
  }
  EXPECT_EQ(fake().port_calls, expected);
  EXPECT_EQ(ports->refused(), 2u * (0x10000 - 8));
}

INSTANTIATE_TEST_SUITE_P(BothMethods, BoardPortsGuard, ::testing::Values(0, ENOSYS),
                         [](const auto& info) {
                           return std::string(info.param ? "DevPort" : "Ioperm");
                         });

// The tally behind "no board answered": only reads that reached the board's ports count, and one
// that is not FF is an answer; a refused port is no read of the board.
TEST_P(BoardPortsGuard, CountsTheReadsOfTheBoardsPortsAndWhetherAnyAnswered) {
  // Starts with a bus on which nothing answers, FF on each read, and only later lets a single read
  // return something else.
  FakeSystemScope scope;
  fake().ioperm_errno = GetParam();
  fake().port_value = 0xFF;
  auto opened = open_ports();
  ASSERT_TRUE(opened) << opened.why();
  auto& ports = *opened;
  ports->read(0x300);
  ports->read(0x307);
  ports->read(0x308);
  ports->write(0x301, 0x00);
  // The reads of 0x300 and 0x307 count; 0x308 lies just past the board and is refused, and the
  // write is no read.
  EXPECT_EQ(ports->reads().reads, 2u);
  EXPECT_TRUE(ports->reads().only_open_bus());
  // One cleared bit is enough for an answer. The FF read after it must neither undo the answer nor
  // raise the count.
  fake().port_value = 0xFE;
  ports->read(0x301);
  fake().port_value = 0xFF;
  ports->read(0x301);
  EXPECT_TRUE(ports->reads().answered);
  EXPECT_EQ(ports->reads().reads, 3u) << "the count stops at the first answer";
  // On /dev/port the four reads within the board's range and the one write make five; ioperm's
  // port instructions go through no device and count as none.
  EXPECT_EQ(ports->device_accesses(), GetParam() ? 5u : 0u);
  EXPECT_EQ(ports->failed(), 0u);
  EXPECT_EQ(ports->first_failure(), "");
}

// The first write succeeds, then a write and a read fail for different reasons: three accesses,
// two failures, and the reason kept is the write's, not the later read's.
TEST(BoardPorts, DevPortFailuresAreCountedWithTheFirstOnesCause) {
  FakeSystemScope scope;
  fake().ioperm_errno = ENOSYS;
  auto opened = open_ports();
  ASSERT_TRUE(opened) << opened.why();
  auto& ports = *opened;
  ports->write(0x300, 0x01);
  fake().pwrite_errno = EBADF;
  ports->write(0x300, 0x02);
  fake().pread_errno = EPERM;
  EXPECT_EQ(ports->read(0x301), 0xFF);
  EXPECT_EQ(ports->device_accesses(), 3u);
  EXPECT_EQ(ports->failed(), 2u);
  EXPECT_EQ(ports->first_failure(), "pwrite: Bad file descriptor");
  EXPECT_EQ(ports->reads().reads, 0u) << "a failed read heard nothing";
}

// Attaches the real ports to a whole station and checks that its other ports stay with the
// emulated hardware.
TEST(BoardPorts, OnTheStationTheInterruptControllersStayVirtual) {
  FakeSystemScope scope;
  auto opened = open_ports();
  ASSERT_TRUE(opened) << opened.why();
  auto& ports = *opened;
  station::StationConfig config;
  station::Station pc(config, std::make_unique<station::ScriptKeySource>());
  const auto mapped = ports->attach(pc.ports());
  // Among these are the ports of both interrupt controllers and the direct neighbours of the
  // board's range, 0x2FF and 0x308, where an off-by-one in the mapping would show.
  for (std::uint16_t port : {0x20, 0x21, 0xA0, 0xA1, 0x2FF, 0x308, 0x2F8, 0x3F8, 0x61})
    pc.outportb(port, 0x20);
  pc.inportb(0x21);
  pc.inportb(0x2FF);
  pc.inportb(0x308);
  EXPECT_TRUE(fake().port_calls.empty());
  EXPECT_EQ(pc.pic().master().mask(), 0x20);  // the virtual master took the mask write

  pc.outportb(0x300, 0x01);
  pc.outportb(0x307, 0x02);
  EXPECT_EQ(pc.inportb(0x303), 0x5A);
  EXPECT_EQ(fake().port_calls,
            (std::vector<PortCall>{{'o', 0x300, 0x01}, {'o', 0x307, 0x02}, {'i', 0x303, 0x5A}}));
}

// The brackets mark the mode in force, the other words only list the choices. "[none]" and an
// empty text both come out empty, so a caller need not tell an inactive lockdown from a kernel
// without one.
TEST(Lockdown, TheBracketedModeCountsUnlessItIsNone) {
  using station::hardware::active_lockdown;
  EXPECT_EQ(active_lockdown("[none] integrity confidentiality"), "");
  EXPECT_EQ(active_lockdown("none [integrity] confidentiality"), "integrity");
  EXPECT_EQ(active_lockdown("none integrity [confidentiality]"), "confidentiality");
  EXPECT_EQ(active_lockdown(""), "");
}

}  // namespace
