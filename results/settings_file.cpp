// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "results/file_kind.h"
#include "station/descriptor.h"

namespace results {
namespace {

// Opens a settings file once and puts that one descriptor through checks of kind, owner, mode and
// size before reading any text. Each check returns at the first failure with a one-line message
// built from the caller's name for the file and its path. The read that follows has its own bound,
// so the size reported earlier is not relied on.
std::string octal(mode_t mode) {
  char text[8];
  // The mask drops the file-type bits: a regular file's 0100664 comes out as "0664". Four digits
  // and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

station::Result<std::optional<std::string>> read_settings_file(const std::string& path,
                                                               const std::string& what) {
  using station::Failure;
  const std::string named = what + " " + path;
  // Non-blocking, so that a FIFO put there answers at once rather than holding the run.
  const station::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    // Absence is a success holding an empty optional, which callers can tell from an empty file's
    // empty string. A link that leads nowhere lands here too.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return Failure{"cannot read " + named + ": " + std::strerror(errno) +
                   ": give this user read access to it, or remove it"};
  }
  struct stat info {};
  // Asked of the open descriptor, not the path, so the checks hold for the very file read below
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    return Failure{"cannot read " + named + ": " + std::strerror(errno)};
  }
  if (!S_ISREG(info.st_mode)) {
    return Failure{
        named + " is " + file_kind(info.st_mode) +
        ", not a file: settings are read only from a regular file; put them in one there"};
  }
  if (info.st_uid != ::getuid() && info.st_uid != 0) {
    return Failure{named + " belongs to another user (uid " + std::to_string(info.st_uid) +
                   "), who could change what this user's runs do: settings are read only from a"
                   " file of this user's own or root's; remove it, or have it given to this user"};
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    return Failure{named + " can be written by other users (mode " + octal(info.st_mode) +
                   "): settings are read only from a file its owner alone may write; chmod go-w " +
                   path};
  }
  if (static_cast<std::size_t>(info.st_size) > kSettingsMostBytes) {
    return Failure{named + " is " + std::to_string(info.st_size) +
                   " bytes, more than the 64 KiB that settings can be: give the file only the"
                   " settings"};
  }
  // Read to the bound only, whatever the size said: a file can grow while it is read.
  std::string text(kSettingsMostBytes + 1, '\0');
  std::size_t have = 0;
  // One read may return less than asked, so this goes on to end of file or a full buffer. The
  // buffer is one byte over the limit: 65536 bytes pass, and a 65537th shows the file is too long.
  while (have < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return Failure{"cannot read " + named + ": " + std::strerror(errno)};
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > kSettingsMostBytes) {
    return Failure{named + " grew past the 64 KiB that settings can be while it was read"};
  }
  // Cuts off the zero bytes that were never read into.
  text.resize(have);
  return std::optional(std::move(text));
}

}  // namespace results
