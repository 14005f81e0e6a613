// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/privileges.h"

#include <cap-ng.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace station::hardware {
namespace {

// A capability set as a mask, bit n = capability n, from libcap-ng's copy of the thread's sets.
std::uint64_t capability_mask(capng_type_t set) {
  std::uint64_t mask = 0;
  for (unsigned int capability = 0; capability < 64; ++capability) {
    if (capng_have_capability(set, capability)) mask |= std::uint64_t{1} << capability;
  }
  return mask;
}

Failure failure(const char* what) {
  return {std::string("could not give up the privileges that opened the board's ports (") + what +
          ": " + std::strerror(errno) + ")"};
}

}  // namespace

Privileges current_privileges() {
  Privileges p{};
  getresuid(&p.real_uid, &p.effective_uid, &p.saved_uid);
  getresgid(&p.real_gid, &p.effective_gid, &p.saved_gid);
  if (capng_get_caps_process() == 0) {
    p.effective = capability_mask(CAPNG_EFFECTIVE);
    p.permitted = capability_mask(CAPNG_PERMITTED);
    p.inheritable = capability_mask(CAPNG_INHERITABLE);
  } else {
    p.effective = p.permitted = p.inheritable = ~std::uint64_t{0};
  }
  return p;
}

Result<Done> drop_privileges() {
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
  // The ambient set first, then the thread's own sets. The bounding set is left: changing it
  // needs the very capability being given up, and with no permitted capability it grants nothing.
  if (capng_get_caps_process() != 0) return failure("capng_get_caps_process");
  capng_clear(static_cast<capng_select_t>(CAPNG_SELECT_CAPS | CAPNG_SELECT_AMBIENT));
  if (capng_apply(CAPNG_SELECT_AMBIENT) != 0) return failure("capng_apply ambient");
  if (capng_apply(CAPNG_SELECT_CAPS) != 0) return failure("capng_apply");

  const Privileges after = current_privileges();
  if (after.effective_uid != before.real_uid || after.saved_uid != before.real_uid ||
      after.effective_gid != before.real_gid || after.saved_gid != before.real_gid ||
      after.effective != 0 || after.permitted != 0 || after.inheritable != 0) {
    errno = EPERM;
    return failure("privileges still held after dropping them");
  }
  return Done{};
}

}  // namespace station::hardware
