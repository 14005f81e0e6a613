// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runner {

// Opens a run's output in two stages, so that a refused start leaves existing contents alone.
// OutputFile::open() probes the path without emptying it and compares the opened file's device and
// inode with the list protected_files() gathered, so a link or a second spelling of a protected
// file is still recognised. begin() then truncates a regular file and passes the descriptor to a
// stdio stream. Until begin() succeeds the object owns the descriptor, and its destructor removes
// a file that open() created.
std::vector<ProtectedFile> protected_files(
    const std::vector<std::pair<std::string, std::string>>& named_files) {
  std::vector<ProtectedFile> files;
  struct stat info {};
  for (const auto& [what, path] : named_files)
    if (::stat(path.c_str(), &info) == 0) files.push_back({what, info.st_dev, info.st_ino});
  const char* standard[] = {"standard input", "standard output", "standard error"};
  for (int fd = 0; fd <= 2; ++fd)
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
      files.push_back({standard[fd], info.st_dev, info.st_ino});
  return files;
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, const std::string& what,
                                             const std::vector<ProtectedFile>& protected_files,
                                             std::string& error) {
  const std::string named = "cannot write " + what + " " + path + ": ";
  // Without O_NONBLOCK a FIFO with no reader would hold the open for ever; without O_TRUNC a
  // refused start leaves the file's contents alone.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  bool created = false;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL makes created reliable: it is true only when this call made the file, so the later
    // unlinks cannot remove one that another process put there in between. In that case the open
    // fails with EEXIST and is refused.
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    const int cause = errno;
    if (cause == ENXIO) {
      error = named + "it is a FIFO that no one reads; start its reader first";
    } else if (cause == EISDIR) {
      error = named + "it is a folder; name a file in it";
    } else {
      error = named + std::strerror(cause) + "; name a file in a writable folder";
    }
    return nullptr;
  }
  auto refuse = [&](const std::string& why) {
    if (created) ::unlink(path.c_str());
    ::close(fd);
    error = named + why;
    return nullptr;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(std::strerror(errno));
  if (::isatty(fd)) return refuse("it is a terminal, where the screen is; name a file");
  const bool regular = S_ISREG(info.st_mode);
  if (regular) {
    for (const auto& other : protected_files)
      if (other.device == info.st_dev && other.inode == info.st_ino)
        return refuse("it is also " + other.what + ", which it would overwrite; name another file");
  }
  // Writes wait for a slow reader rather than fail.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    return refuse(std::strerror(errno));
  return std::unique_ptr<OutputFile>(new OutputFile(path, what, fd, created, regular));
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  if (created_) ::unlink(path_.c_str());
  ::close(fd_);
}

std::FILE* OutputFile::begin(std::string& error) {
  const std::string named = "cannot write " + what_ + " " + path_ + ": ";
  if (regular_ && ::ftruncate(fd_, 0) != 0) {
    error = named + std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd_, "w");
  if (!file) {
    error = named + std::strerror(errno);
    return nullptr;
  }
  // The stream owns the descriptor now. With -1 the destructor neither closes it again nor unlinks
  // the file; after a failure above, it still does both as needed.
  fd_ = -1;
  return file;
}

}  // namespace runner
