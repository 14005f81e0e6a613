// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/privileges.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using station::hardware::current_privileges;
using station::hardware::drop_privileges;

// Each case forks a child that puts itself into one start-up state, calls drop_privileges and then
// inspects its own ids and capability sets. The work is done in a child because a successful drop
// cannot be undone and would spoil the later cases. The child reports through its exit status: 0
// for success, 10 when the state could not be made, other numbers for the check that failed. After
// the drop it also tries to win the privileges back, and a success there fails the case.
constexpr uid_t kOperator = 65534;

bool set_capabilities(std::uint32_t effective, std::uint32_t permitted,
                      std::uint32_t inheritable = 0) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface takes two 32-bit words per set. Only word 0 is filled, so any
  // capability numbered 32 or above is cleared by the call.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  data[0].effective = effective;
  data[0].permitted = permitted;
  data[0].inheritable = inheritable;
  return syscall(SYS_capset, &header, data) == 0;
}

// How the process looks when the program starts, each way an administrator can set it up.
// An ambient capability is what a parent given one hands on to the programs it starts.
enum class StartedAs { root, setuid_root, file_capability, ambient_capability };

// In the child: 0 when the start-up state could be made and everything was dropped for good.
int drop_in_child(StartedAs how) {
  uid_t expected_uid = kOperator;
  switch (how) {
    case StartedAs::root:
      // A start by root keeps uid 0, so here the drop shows in the capability sets alone.
      expected_uid = 0;
      break;
    case StartedAs::setuid_root:
      if (setresgid(kOperator, 0, 0) != 0 || setresuid(kOperator, 0, 0) != 0) return 10;
      break;
    case StartedAs::file_capability:
    case StartedAs::ambient_capability: {
      // Without this flag the kernel empties the permitted set when the last uid of 0 goes away,
      // and set_capabilities below would have nothing to raise from.
      if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return 10;
      // Groups go first: leaving uid 0 clears the effective set even with the flag above, and
      // setresgid would then be refused.
      if (setresgid(kOperator, kOperator, kOperator) != 0 ||
          setresuid(kOperator, kOperator, kOperator) != 0)
        return 10;
      const bool ambient = how == StartedAs::ambient_capability;
      const std::uint32_t rawio = 1u << CAP_SYS_RAWIO;
      // An ambient capability can be raised only while it is both permitted and inheritable, hence
      // the inheritable bit for that case alone.
      if (!set_capabilities(rawio, rawio, ambient ? rawio : 0)) return 10;
      if (ambient && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_RAWIO, 0, 0) != 0)
        return 10;
      break;
    }
  }
  if (current_privileges().permitted == 0) return 11;  // nothing to drop: the case proves nothing

  if (const auto dropped = drop_privileges(); !dropped) {
    std::fprintf(stderr, "%s\n", dropped.why().c_str());
    return 12;
  }
  const auto after = current_privileges();
  if (after.real_uid != expected_uid || after.effective_uid != expected_uid ||
      after.saved_uid != expected_uid)
    return 13;
  if (how != StartedAs::root && (after.real_gid != kOperator || after.effective_gid != kOperator ||
                                 after.saved_gid != kOperator))
    return 14;
  if (after.effective != 0 || after.permitted != 0 || after.inheritable != 0) return 15;
  // The call gives 1 when the capability is ambient and -1 on error, so either one fails the
  // check.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_SYS_RAWIO, 0, 0) != 0) return 18;
  // For good: nothing brings them back.
  if (how != StartedAs::root && setresuid(0, 0, 0) == 0) return 16;
  if (set_capabilities(1u << CAP_SYS_RAWIO, 1u << CAP_SYS_RAWIO)) return 17;
  return 0;
}

class DropPrivileges : public ::testing::TestWithParam<StartedAs> {};

TEST_P(DropPrivileges, LeavesNoCapabilityAndNoSetUserId) {
  if (geteuid() != 0) GTEST_SKIP() << "making the start-up states needs root";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stdio buffers inherited from the test runner, which belong
  // to the parent.
  if (child == 0) _exit(drop_in_child(GetParam()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(EachWayOfStarting, DropPrivileges,
                         ::testing::Values(StartedAs::root, StartedAs::setuid_root,
                                           StartedAs::file_capability,
                                           StartedAs::ambient_capability),
                         [](const auto& info) {
                           switch (info.param) {
                             case StartedAs::root:
                               return "Root";
                             case StartedAs::setuid_root:
                               return "SetuidRoot";
                             case StartedAs::file_capability:
                               return "FileCapability";
                             default:
                               return "AmbientCapability";
                           }
                         });

}  // namespace
