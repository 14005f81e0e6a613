// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

namespace output {
namespace {

constexpr int kNoFollow = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
constexpr const char* kRemedy = "; name a file in a writable folder";

// The folder and the name in it.
std::pair<std::string, std::string> split(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A link as it reads, and whether it leads anywhere.
std::string link_description(int folder, const std::string& name) {
  char text[PATH_MAX];
  const ssize_t length = ::readlinkat(folder, name.c_str(), text, sizeof text);
  const std::string target = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : "?";
  struct stat info {};
  const bool leads_somewhere = ::fstatat(folder, name.c_str(), &info, 0) == 0 || errno != ENOENT;
  return "a symbolic link (to " + target + (leads_somewhere ? ")" : ", which does not exist)");
}

// In a folder with the sticky bit (a shared one, such as /tmp) only its owner or the folder's may
// replace a name; the kernel would refuse the rename at the end, when the record is all there is.
bool kept_by_sticky_folder(const struct stat& entry, int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0 || !(info.st_mode & S_ISVTX)) return false;
  const uid_t me = ::geteuid();
  return entry.st_uid != me && info.st_uid != me;
}

// Why an open of something that is not a file found nothing behind it (ENXIO).
std::string nothing_behind(const struct stat& info) {
  if (S_ISFIFO(info.st_mode)) return "it is a FIFO that no one reads; start its reader first";
  if (S_ISCHR(info.st_mode) && info.st_rdev == makedev(5, 0))
    return "it is the controlling terminal's device, and this process has no controlling "
           "terminal; name a file";
  return std::string("it is a ") + (S_ISBLK(info.st_mode) ? "block" : "character") +
         " device with no device behind it; name a file";
}

}  // namespace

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

station::Result<std::unique_ptr<OutputFile>> OutputFile::open(
    const std::string& path, const std::string& what,
    const std::vector<ProtectedFile>& protected_files) {
  const std::string named = "cannot write " + what + " " + path + ": ";
  auto refuse = [&](const std::string& why) { return station::Failure{named + why}; };
  auto also = [&](const struct stat& info) -> std::string {
    for (const auto& other : protected_files)
      if (other.device == info.st_dev && other.inode == info.st_ino)
        return "it is also " + other.what + ", which it would overwrite; name another file";
    return "";
  };
  std::vector<ProtectedFile> identities;
  std::optional<mode_t> mode;  // of the file it replaces; a new one's are as the umask makes them

  // Everything happens in the one folder opened here, whatever its path leads to later.
  const auto [folder_path, name] = split(path);
  const int folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return refuse(std::strerror(errno) + std::string(kRemedy));
  auto refuse_in_folder = [&](const std::string& why) {
    ::close(folder);
    return refuse(why);
  };
  struct stat entry {};
  const bool exists =
      name.empty() || ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (name.empty()) entry.st_mode = S_IFDIR;
  if (!exists && errno != ENOENT)
    return refuse_in_folder(std::strerror(errno) + std::string(kRemedy));
  if (exists && S_ISDIR(entry.st_mode))
    return refuse_in_folder("it is a folder; name a file in it");
  if (exists && S_ISSOCK(entry.st_mode))
    return refuse_in_folder("it is a socket, not a file; name a file");
  // A link of the user's own or the system's to a FIFO or a character device (/dev/stdout, a
  // pipe's /proc/self/fd/1) names where the stream goes, and is written through; no file can be
  // overwritten that way. Any other link is replaced.
  struct stat led_to {};
  const bool through_link = exists && S_ISLNK(entry.st_mode) &&
                            (entry.st_uid == 0 || entry.st_uid == ::geteuid()) &&
                            ::fstatat(folder, name.c_str(), &led_to, 0) == 0 &&
                            (S_ISFIFO(led_to.st_mode) || S_ISCHR(led_to.st_mode));
  if (exists && S_ISLNK(entry.st_mode) && !through_link) {
    // /dev/stdout with standard output redirected to a file, say: what it leads to is one of the
    // run's files, and the link is no file of the user's to replace.
    if (::fstatat(folder, name.c_str(), &led_to, 0) == 0)
      if (const std::string why = also(led_to); !why.empty()) return refuse_in_folder(why);
    if (kept_by_sticky_folder(entry, folder))
      return refuse_in_folder(
          "it is " + link_description(folder, name) +
          " that another user owns, in a folder with the sticky bit, so it cannot be "
          "replaced; name another file");
  } else if (exists) {
    // Without O_NONBLOCK a FIFO with no reader would hold the open for ever.
    const int fd =
        ::openat(folder, name.c_str(),
                 O_WRONLY | O_NONBLOCK | (through_link ? O_NOCTTY | O_CLOEXEC : kNoFollow));
    if (fd < 0) {
      const int cause = errno;
      if (cause == ENXIO) return refuse_in_folder(nothing_behind(through_link ? led_to : entry));
      return refuse_in_folder(std::strerror(cause) + std::string(kRemedy));
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    auto refuse_open = [&](const std::string& why) {
      ::close(fd);
      return refuse_in_folder(why);
    };
    if (!known) return refuse_open(std::strerror(errno));
    if (::isatty(fd)) return refuse_open("it is a terminal, where the screen is; name a file");
    if (through_link && S_ISREG(info.st_mode))
      return refuse_open("it is " + link_description(folder, name) +
                         ", which was changed while it was checked; name the file itself");
    if (!S_ISREG(info.st_mode)) {
      // A FIFO or a device is written in place; writes wait for a slow reader rather than fail.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        return refuse_open(std::strerror(errno));
      ::close(folder);
      return std::unique_ptr<OutputFile>(new OutputFile(path, what, -1, "", fd, {}));
    }
    ::close(fd);
    if (const std::string why = also(info); !why.empty()) return refuse_in_folder(why);
    if (kept_by_sticky_folder(info, folder))
      return refuse_in_folder(
          "it belongs to another user, in a folder with the sticky bit, so it cannot be "
          "replaced; name another file");
    mode = info.st_mode & 0777;
    identities.push_back({what, info.st_dev, info.st_ino});
  }

  // The temporary, locked while this run writes it. The lock is on the temporary and not on the
  // file at the name because the rename puts a new file there: a lock on the old one would guard
  // a file that no longer has the name, and a new name has no file to lock at all.
  const std::string temporary = path + kTemporarySuffix;
  const std::string temporary_name = name + kTemporarySuffix;
  const std::string in_temporary = " (its temporary file " + temporary + ")";
  for (int attempt = 0;; ++attempt) {
    int fd = ::openat(folder, temporary_name.c_str(), O_RDWR | O_CREAT | O_EXCL | kNoFollow, 0666);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST)
      fd = ::openat(folder, temporary_name.c_str(), O_RDWR | O_NONBLOCK | kNoFollow);
    if (fd < 0) {
      const int cause = errno;
      if (cause == ELOOP)
        return refuse_in_folder("a symbolic link has the name of its temporary file " + temporary +
                                "; remove the link");
      if (cause == ENOENT && attempt < 8) continue;  // a run that was writing it has just ended
      return refuse_in_folder(std::strerror(cause) + in_temporary + kRemedy);
    }
    struct stat info {};
    auto refuse_open = [&](const std::string& why) {
      ::close(fd);
      return refuse_in_folder(why);
    };
    if (::fstat(fd, &info) != 0) return refuse_open(std::strerror(errno) + in_temporary);
    if (!S_ISREG(info.st_mode))
      return refuse_open("the name of its temporary file " + temporary +
                         " is taken by something that is not a file; remove it");
    if (const std::string why = also(info); !why.empty()) return refuse_open(why);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK)
        return refuse_open("another run is writing it" + in_temporary +
                           "; wait for that run to end, or name another file");
      return refuse_open(std::strerror(errno) + in_temporary);
    }
    // The lock counts only while the locked file still has the temporary's name: a run that
    // ended in the meantime has renamed it into place or removed it.
    struct stat now {};
    if (::fstatat(folder, temporary_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
      ::close(fd);
      if (attempt < 8) continue;
      return refuse_in_folder("other runs keep writing it" + in_temporary + "; name another file");
    }
    if (kept_by_sticky_folder(info, folder))
      return refuse_open("its temporary file " + temporary +
                         " belongs to another user, in a folder with the sticky bit; name "
                         "another file");
    if (!created) {
      // A run that was killed left it: it goes, and this run starts a file of its own.
      ::unlinkat(folder, temporary_name.c_str(), 0);
      ::close(fd);
      if (attempt < 8) continue;
      return refuse_in_folder("other runs keep leaving it" + in_temporary + "; name another file");
    }
    if (mode && ::fchmod(fd, *mode) != 0) {
      const int cause = errno;
      ::unlinkat(folder, temporary_name.c_str(), 0);
      return refuse_open(std::strerror(cause) + in_temporary);
    }
    identities.push_back({what, info.st_dev, info.st_ino});
    return std::unique_ptr<OutputFile>(
        new OutputFile(path, what, folder, temporary_name, fd, std::move(identities)));
  }
}

void OutputFile::discard() {
  if (fd_ < 0) return close_folder();
  // Removed while still locked, so that no other run takes it for its own meanwhile.
  if (folder_ >= 0) ::unlinkat(folder_, temporary_.c_str(), 0);
  ::close(fd_);
  fd_ = -1;
  close_folder();
}

void OutputFile::close_folder() {
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

station::Result<std::FILE*> OutputFile::begin() {
  const std::string named = "cannot write " + what_ + " " + path_ + ": ";
  if (folder_ < 0) {
    std::FILE* file = ::fdopen(fd_, "w");
    if (!file) return station::Failure{named + std::strerror(errno)};
    fd_ = -1;
    return file;
  }
  // The stream's own descriptor (closing it must not give up the lock, which this one holds
  // until commit()), opened again by name: a copy made with dup is one the confinement refuses.
  const int fd = ::openat(folder_, temporary_.c_str(), O_WRONLY | kNoFollow);
  struct stat opened {
  }, held{};
  if (fd < 0 || ::fstat(fd, &opened) != 0 || ::fstat(fd_, &held) != 0 ||
      opened.st_dev != held.st_dev || opened.st_ino != held.st_ino) {
    std::string why = named + (fd < 0 ? std::strerror(errno) : "its temporary file was replaced");
    if (fd >= 0) ::close(fd);
    return station::Failure{std::move(why)};
  }
  std::FILE* file = ::fdopen(fd, "w");
  if (!file) {
    std::string why = named + std::strerror(errno);
    ::close(fd);
    return station::Failure{std::move(why)};
  }
  return file;
}

std::string OutputFile::commit() {
  if (folder_ < 0 || fd_ < 0) return "";
  // On the disk before it has the name: some file systems report a failed write only here.
  std::string why;
  if (::fsync(fd_) != 0)
    why = std::strerror(errno);
  else if (::renameat(folder_, temporary_.c_str(), folder_, split(path_).second.c_str()) != 0)
    why = std::strerror(errno);
  if (!why.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  ::close(fd_);
  fd_ = -1;
  close_folder();
  return why;
}

}  // namespace output
