// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/uio_interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "stand_in_device.h"
#include "station/exit.h"
#include "station/pic.h"
#include "testing/scratch_folder.h"

namespace {

using hardware_test::StandInDevice;
using station::hardware::UioInterrupt;

// Checks how the counts read from a UIO device become edges on a virtual 8259, and when the device
// is unmasked again. The tests that deliver events hold a socket pair: they write counts at the
// kernel's end and call deliver() and settle() by hand, with the controller's acknowledge and end
// of interrupt between them. Both ends are non-blocking and share one thread, so a step has taken
// effect before the next check looks at it. The remaining tests cover what attach() and open()
// refuse, matching the text of the error.
constexpr int kLine = 5;
constexpr std::uint8_t kLineBit = 1u << kLine;

// Without a baseline the first count delivered is one event whatever its value, so a test may
// start at 41 and still expect nothing missed.
station::Result<std::unique_ptr<UioInterrupt>> attach(
    StandInDevice& device, std::optional<std::uint32_t> baseline = std::nullopt) {
  return UioInterrupt::attach("relaytest16", device.take_program_end(), "/dev/uio0", kLine,
                              baseline);
}

// The program's hook: line 5 unmasked at the master.
void unmask_line(station::VirtualPic& pic) {
  // Port 0x21 is the master's mask register. Only bit 5 is cleared and the other lines keep their
  // masks: 0xFF would become 0xDF.
  pic.write(0x21, static_cast<std::uint8_t>(pic.master().mask() & ~kLineBit));
}

TEST(UioInterrupt, EachEventIsAnEdgeAndTheEndOfInterruptUnmasksTheDevice) {
  StandInDevice device;
  auto attached = attach(device);
  ASSERT_TRUE(attached) << attached.why();
  auto& source = *attached;
  // unmasks() drains what it counts, so each later check sees only the writes made since this one.
  EXPECT_EQ(device.unmasks(), 1) << "armed at the start";

  station::VirtualPic pic;
  unmask_line(pic);
  device.send_count(41);
  source->deliver(pic);
  EXPECT_EQ(source->events(), 1u);
  EXPECT_TRUE(pic.master().requests() & kLineBit);

  // The edge has latched a request, and settle() must hold back while the controller has it.
  // Unmasking now could let the device interrupt again before the handler ran.
  source->settle(pic);
  EXPECT_EQ(device.unmasks(), 0) << "still requested";
  ASSERT_EQ(pic.acknowledge(), std::optional<std::uint8_t>(0x0D));
  source->settle(pic);
  EXPECT_EQ(device.unmasks(), 0) << "still in service";
  // The non-specific end of interrupt to the master's command port clears the in-service bit, the
  // last thing settle() waits for.
  pic.write(0x20, 0x20);
  source->settle(pic);
  EXPECT_EQ(device.unmasks(), 1) << "served";
  source->settle(pic);
  EXPECT_EQ(device.unmasks(), 0) << "once per event";

  device.send_count(42);
  source->deliver(pic);
  EXPECT_EQ(source->events(), 2u);
  EXPECT_EQ(source->missed(), 0u);
}

TEST(UioInterrupt, AnEventWhileTheLineIsMaskedWaitsForTheHook) {
  StandInDevice device;
  auto attached = attach(device);
  ASSERT_TRUE(attached) << attached.why();
  auto& source = *attached;
  // Drains the unmask that attach() writes at the start, so that the counts below belong to the
  // event alone.
  device.unmasks();
  station::VirtualPic pic;  // boot mask: line 5 masked
  device.send_count(1);
  source->deliver(pic);
  EXPECT_FALSE(pic.pending());
  source->settle(pic);
  EXPECT_EQ(device.unmasks(), 0);
  // The request outlives the pulse on the line, so clearing the mask is enough to make it pending;
  // no second count is sent.
  unmask_line(pic);
  EXPECT_EQ(pic.acknowledge(), std::optional<std::uint8_t>(0x0D));
  pic.write(0x20, 0x20);
  source->settle(pic);
  EXPECT_EQ(device.unmasks(), 1);
}

TEST(UioInterrupt, CountsThatJumpAreMissedEventsAcrossTheWrap) {
  StandInDevice device;
  // The baseline stands for the count before the first event, so the first delivery is measured
  // against it too.
  auto attached = attach(device, 0xFFFFFFFEu);
  ASSERT_TRUE(attached) << attached.why();
  auto& source = *attached;
  station::VirtualPic pic;
  device.send_count(0xFFFFFFFFu);  // +1
  source->deliver(pic);
  // 2 - 0xFFFFFFFF is 3 modulo 2^32: one event delivered and two missed.
  device.send_count(2);  // +3 across the wrap
  source->deliver(pic);
  device.send_count(3);  // +1
  source->deliver(pic);
  EXPECT_EQ(source->events(), 3u);
  EXPECT_EQ(source->missed(), 2u);
}

TEST(UioInterrupt, NothingToReadDeliversNothing) {
  StandInDevice device;
  auto attached = attach(device);
  ASSERT_TRUE(attached) << attached.why();
  auto& source = *attached;
  station::VirtualPic pic;
  unmask_line(pic);
  // The empty socket gives EAGAIN, which deliver() takes as no event rather than as a lost device.
  source->deliver(pic);
  EXPECT_EQ(source->events(), 0u);
  EXPECT_FALSE(pic.pending());
}

TEST(UioInterrupt, ADeviceThatHangsUpEndsTheRunWithItsName) {
  StandInDevice device;
  auto attached = attach(device);
  ASSERT_TRUE(attached) << attached.why();
  auto& source = *attached;
  // The start's unmask has to be read before the hang-up: on Linux, closing a Unix socket with
  // unread data gives the peer a connection reset instead of the end of file expected below.
  device.unmasks();
  device.hang_up();
  station::VirtualPic pic;
  try {
    source->deliver(pic);
    FAIL() << "no exit";
  } catch (const station::StationExit& exit) {
    EXPECT_EQ(exit.status, station::kExitUsage);
    EXPECT_EQ(exit.message,
              "relaytest16: the board's interrupt device /dev/uio0 stopped answering (end of "
              "file)");
  }
}

TEST(UioInterrupt, AShortCountIsNotAUioDevice) {
  StandInDevice device;
  const char two[2] = {1, 0};
  // A sequenced-packet socket keeps message bounds, so attach() reads exactly these two bytes and
  // fails before it writes an unmask.
  device.send_bytes(two, sizeof two);
  const auto attached = attach(device);
  EXPECT_FALSE(attached);
  const std::string& error = attached.why();
  EXPECT_NE(error.find("/dev/uio0 is not a UIO device (a read gave 2 bytes"), std::string::npos)
      << error;
}

TEST(UioInterrupt, ADeviceThatCannotBeUnmaskedIsRefused) {
  // A pipe's read end reads like a quiet device but refuses the unmask write.
  int fds[2];
  // The write end stays open until attach() returns. Closed earlier, it would make the first read
  // give end of file, and the refusal would come from the read instead of the write. attach()
  // takes over the read end, so only the write end is closed here.
  ASSERT_EQ(pipe(fds), 0);
  const auto source = UioInterrupt::attach("relaytest16", fds[0], "/dev/uio0", kLine, std::nullopt);
  close(fds[1]);
  EXPECT_FALSE(source);
  const std::string& error = source.why();
  EXPECT_NE(error.find("cannot re-enable the interrupt of /dev/uio0 (write: Bad file descriptor)"),
            std::string::npos)
      << error;
}

struct OpenCase {
  // The test's suffix in the suite, so letters and digits only.
  const char* name;
  // "REGULAR" is a marker, replaced by a scratch file's path when the test runs.
  const char* path;
  const char* says;
};

class UioOpenRefused : public ::testing::TestWithParam<OpenCase> {};

TEST_P(UioOpenRefused, OneLineNamingTheDevice) {
  testing_support::ScratchFolder folder;
  std::string path = GetParam().path;
  // Four bytes are as long as a count, so a read alone would not tell this file from a device; its
  // type has to.
  if (path == "REGULAR") path = folder.write("uio_regular_file", "1234");
  const auto source = UioInterrupt::open("relaytest16", path, kLine);
  EXPECT_FALSE(source);
  const std::string& error = source.why();
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// /tmp already fails in the open, since a folder cannot be opened for writing. The regular file
// and the two character devices do open and are refused by the checks after it.
INSTANTIATE_TEST_SUITE_P(
    Devices, UioOpenRefused,
    ::testing::Values(
        OpenCase{"Missing", "/dev/uio-none-such",
                 "cannot open the board's interrupt device /dev/uio-none-such (No such file or "
                 "directory); load the board's driver"},
        OpenCase{"Folder", "/tmp",
                 "cannot open the board's interrupt device /tmp (Is a directory)"},
        OpenCase{"RegularFile", "REGULAR", "is not a UIO device (it is a regular file)"},
        OpenCase{"NullDevice", "/dev/null",
                 "/dev/null is not a UIO device (character device 1:3 is not in the uio class)"},
        OpenCase{"ZeroDevice", "/dev/zero",
                 "/dev/zero is not a UIO device (character device 1:5 is not in the uio class)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
