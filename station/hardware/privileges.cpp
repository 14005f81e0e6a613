#include "station/hardware/privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace station::hardware {
namespace {

bool capabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

std::uint64_t join(std::uint32_t low, std::uint32_t high) {
  return (std::uint64_t{high} << 32) | low;
}

std::string failure(const char* what) {
  return std::string("could not give up the privileges that opened the board's ports (") + what +
         ": " + std::strerror(errno) + ")";
}

}  // namespace

Privileges current_privileges() {
  Privileges p{};
  getresuid(&p.real_uid, &p.effective_uid, &p.saved_uid);
  getresgid(&p.real_gid, &p.effective_gid, &p.saved_gid);
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (capabilities(data)) {
    p.effective = join(data[0].effective, data[1].effective);
    p.permitted = join(data[0].permitted, data[1].permitted);
    p.inheritable = join(data[0].inheritable, data[1].inheritable);
  } else {
    p.effective = p.permitted = p.inheritable = ~std::uint64_t{0};
  }
  return p;
}

std::string drop_privileges() {
  const Privileges before = current_privileges();
  // The group first: changing it needs the root that the user change gives up.
  if ((before.effective_gid != before.real_gid || before.saved_gid != before.real_gid) &&
      setresgid(before.real_gid, before.real_gid, before.real_gid) != 0) {
    return failure("setresgid");
  }
  if ((before.effective_uid != before.real_uid || before.saved_uid != before.real_uid) &&
      setresuid(before.real_uid, before.real_uid, before.real_uid) != 0) {
    return failure("setresuid");
  }
  // Kernels before ambient capabilities answer EINVAL; they have none to clear.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    return failure("prctl PR_CAP_AMBIENT_CLEAR_ALL");
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capset, &header, none) != 0) return failure("capset");

  const Privileges after = current_privileges();
  if (after.effective_uid != before.real_uid || after.saved_uid != before.real_uid ||
      after.effective_gid != before.real_gid || after.saved_gid != before.real_gid ||
      after.effective != 0 || after.permitted != 0 || after.inheritable != 0) {
    errno = EPERM;
    return failure("privileges still held after dropping them");
  }
  return "";
}

}  // namespace station::hardware
