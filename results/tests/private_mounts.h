// SPDX-License-Identifier: GPL-2.0-or-later
// A child process with mounts of its own, for the faults only a file system gives: a folder
// made read-only (which stops root too) or a small file system that fills up. An ordinary user
// gets there through a user namespace of its own, root directly; nothing outside the child sees
// the mounts, and they go with it.
#pragma once

#include <functional>
#include <string>

namespace results_testing {

// Whether a child can have mounts of its own here: root can, and an ordinary user where user
// namespaces are allowed (the kernel refuses them in a chroot, as in the fresh-machine check).
bool private_mounts_possible();

// Runs `body` in the child and returns what it returned; throws when the child could not be
// made or did not report.
std::string in_private_mounts(const std::function<std::string()>& body);

// In the child: `folder` read-only from now on.
void remount_read_only(const std::string& folder);

// In the child: a fresh file system of `bytes` at `folder`, empty.
void mount_small_file_system(const std::string& folder, std::size_t bytes);

}  // namespace results_testing
