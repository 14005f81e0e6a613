// SPDX-License-Identifier: GPL-2.0-or-later
// What a path that is not a regular file is, for the line that refuses it.
#pragma once

#include <sys/stat.h>

namespace results {

inline const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace results
