// SPDX-License-Identifier: GPL-2.0-or-later
// The filter on the kept /dev/port descriptor, tried on a stand-in file in a child process (the
// filter stays for the life of the process that loads it).
#include "station/hardware/port_descriptor_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Each check that goes wrong sets one bit of the child's exit status.
int try_the_filter(const std::string& folder) {
  const std::string ports_path = folder + "/port";
  const std::string other_path = folder + "/other";
  int findings = 0;
  const int ports = ::open(ports_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const int other = ::open(other_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (ports < 0 || other < 0 || ::ftruncate(ports, 0x1000) != 0 || ::ftruncate(other, 0x1000) != 0)
    return 1;
  if (!station::hardware::confine_port_descriptor(ports, 0x300, 0x307).empty()) return 2;
  char byte = 0x5A;
  char two[2] = {};
  auto refused = [](long result) { return result == -1 && errno == EPERM; };
  if (::pread(ports, &byte, 1, 0x300) != 1 || ::pwrite(ports, &byte, 1, 0x307) != 1) findings |= 4;
  if (!refused(::pread(ports, &byte, 1, 0x80)) || !refused(::pwrite(ports, &byte, 1, 0x2FF)) ||
      !refused(::pread(ports, &byte, 1, 0x308)) || !refused(::pwrite(ports, &byte, 1, -1)))
    findings |= 8;
  if (!refused(::pread(ports, two, 2, 0x300)) || !refused(::pwrite(ports, two, 2, 0x306)))
    findings |= 16;
  if (!refused(::read(ports, &byte, 1)) || !refused(::write(ports, &byte, 1)) ||
      !refused(::lseek(ports, 0x80, SEEK_SET)))
    findings |= 32;
  if (!refused(::dup(ports)) || !refused(::fcntl(ports, F_DUPFD, 0)) ||
      !refused(::dup2(ports, 100)) || !refused(::close(ports)))
    findings |= 64;
  // Other descriptors are not touched.
  if (::pread(other, two, 2, 0x80) != 2 || ::lseek(other, 0, SEEK_SET) != 0 ||
      ::close(::dup(other)) != 0)
    findings |= 128;
  return findings == 0 ? 0 : (findings >> 2) + 3;
}

TEST(PortDescriptorFilter, OneByteAtTheBoardsPortsAndNothingElseOnThatDescriptor) {
  char folder[] = "/tmp/port-filter-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(try_the_filter(folder));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::system(("rm -rf " + std::string(folder)).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3 + findings bits from 4 up, see try_the_filter";
}

}  // namespace
