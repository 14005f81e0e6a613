// SPDX-License-Identifier: GPL-2.0-or-later
// Giving up the privileges that opened the board's ports, before anything of the user's is touched.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "station/result.h"

namespace station::hardware {

struct Privileges {
  uid_t real_uid, effective_uid, saved_uid;
  gid_t real_gid, effective_gid, saved_gid;
  // Capability sets of the calling thread, bit n = capability n.
  std::uint64_t effective, permitted, inheritable;
};

Privileges current_privileges();

// Gives up for good every capability and any set-user-ID or set-group-ID: the process goes on as
// the user who started it (root stays uid 0, but without a single capability). Call it in the
// main thread before any other thread starts, since capabilities belong to a thread.
Result<Done> drop_privileges();

}  // namespace station::hardware
