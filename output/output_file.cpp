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

#include "station/descriptor.h"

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

// What the check of the name found: a file it replaces (its mode and identity), or a FIFO or a
// device that is written in place, opened for writing.
struct Target {
  std::optional<mode_t> mode;  // of the file it replaces; a new one's are as the umask makes them
  std::optional<struct stat> replaced;
  station::Descriptor in_place;
};

// Why `info` may not be written: it is one of the run's own files. Empty when it is none.
std::string also_protected(const struct stat& info,
                           const std::vector<ProtectedFile>& protected_files) {
  for (const auto& other : protected_files)
    if (other.device == info.st_dev && other.inode == info.st_ino)
      return "it is also " + other.what + ", which it would overwrite; name another file";
  return "";
}

// A link at the name that is replaced, not written through.
station::Result<Target> check_replaced_link(int folder, const std::string& name,
                                            const struct stat& entry,
                                            const std::vector<ProtectedFile>& protected_files) {
  // /dev/stdout with standard output redirected to a file, say: what it leads to is one of the
  // run's files, and the link is no file of the user's to replace.
  struct stat led_to {};
  if (::fstatat(folder, name.c_str(), &led_to, 0) == 0)
    if (std::string why = also_protected(led_to, protected_files); !why.empty())
      return station::Failure{std::move(why)};
  if (kept_by_sticky_folder(entry, folder))
    return station::Failure{"it is " + link_description(folder, name) +
                            " that another user owns, in a folder with the sticky bit, so it "
                            "cannot be replaced; name another file"};
  return Target{};
}

// Something at the name that is opened: a file it replaces, or a FIFO or a device (found
// directly or through a link, `seen` being what the link leads to) that is written in place.
station::Result<Target> check_opened(int folder, const std::string& name, const struct stat& seen,
                                     bool through_link,
                                     const std::vector<ProtectedFile>& protected_files) {
  using station::Failure;
  // Without O_NONBLOCK a FIFO with no reader would hold the open for ever.
  station::Descriptor fd(
      ::openat(folder, name.c_str(),
               O_WRONLY | O_NONBLOCK | (through_link ? O_NOCTTY | O_CLOEXEC : kNoFollow)));
  if (!fd) {
    const int cause = errno;
    if (cause == ENXIO) return Failure{nothing_behind(seen)};
    return Failure{std::strerror(cause) + std::string(kRemedy)};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Failure{std::strerror(errno)};
  if (::isatty(fd.get())) return Failure{"it is a terminal, where the screen is; name a file"};
  if (through_link && S_ISREG(info.st_mode))
    return Failure{"it is " + link_description(folder, name) +
                   ", which was changed while it was checked; name the file itself"};
  if (!S_ISREG(info.st_mode)) {
    // A FIFO or a device is written in place; writes wait for a slow reader rather than fail.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
      return Failure{std::strerror(errno)};
    Target in_place;
    in_place.in_place = std::move(fd);
    return in_place;
  }
  fd.reset();
  if (std::string why = also_protected(info, protected_files); !why.empty())
    return Failure{std::move(why)};
  if (kept_by_sticky_folder(info, folder))
    return Failure{
        "it belongs to another user, in a folder with the sticky bit, so it cannot be "
        "replaced; name another file"};
  Target replaced;
  replaced.mode = info.st_mode & 0777;
  replaced.replaced = info;
  return replaced;
}

// What is at `name` in `folder`, and whether this run may write it: refused (the line without
// the file's name), or what it replaces or writes in place; nothing at the name is touched.
station::Result<Target> check_target(int folder, const std::string& name,
                                     const std::vector<ProtectedFile>& protected_files) {
  using station::Failure;
  struct stat entry {};
  const bool exists =
      name.empty() || ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (name.empty()) entry.st_mode = S_IFDIR;
  if (!exists && errno != ENOENT) return Failure{std::strerror(errno) + std::string(kRemedy)};
  if (!exists) return Target{};
  if (S_ISDIR(entry.st_mode)) return Failure{"it is a folder; name a file in it"};
  if (S_ISSOCK(entry.st_mode)) return Failure{"it is a socket, not a file; name a file"};
  // A link of the user's own or the system's to a FIFO or a character device (/dev/stdout, a
  // pipe's /proc/self/fd/1) names where the stream goes, and is written through; no file can be
  // overwritten that way. Any other link is replaced.
  struct stat led_to {};
  const bool through_link = S_ISLNK(entry.st_mode) &&
                            (entry.st_uid == 0 || entry.st_uid == ::geteuid()) &&
                            ::fstatat(folder, name.c_str(), &led_to, 0) == 0 &&
                            (S_ISFIFO(led_to.st_mode) || S_ISCHR(led_to.st_mode));
  if (S_ISLNK(entry.st_mode) && !through_link)
    return check_replaced_link(folder, name, entry, protected_files);
  return check_opened(folder, name, through_link ? led_to : entry, through_link, protected_files);
}

// The temporary beside the file, NAME.incomplete, as this run claims it.
struct Temporary {
  int folder;
  std::string name;          // in the folder
  std::string in_temporary;  // " (its temporary file PATH.incomplete)", for the lines
  std::string path;
};

struct Claimed {
  station::Descriptor fd;
  struct stat info;
};

// One try at making the temporary this run's own and locking it. Nothing (and no line) when it
// is to be tried again: what another run was doing with it ended meanwhile, unless this is the
// `last` try.
station::Result<std::optional<Claimed>> claim_once(
    const Temporary& temporary, std::optional<mode_t> mode,
    const std::vector<ProtectedFile>& protected_files, bool last) {
  using station::Failure;
  const int folder = temporary.folder;
  const char* name = temporary.name.c_str();
  const std::string& in_temporary = temporary.in_temporary;
  station::Descriptor fd(::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | kNoFollow, 0666));
  const bool created = fd.valid();
  if (!created && errno == EEXIST)
    fd.reset(::openat(folder, name, O_RDWR | O_NONBLOCK | kNoFollow));
  if (!fd) {
    const int cause = errno;
    if (cause == ELOOP)
      return Failure{"a symbolic link has the name of its temporary file " + temporary.path +
                     "; remove the link"};
    if (cause == ENOENT && !last) return std::optional<Claimed>();  // a run writing it ended
    return Failure{std::strerror(cause) + in_temporary + kRemedy};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Failure{std::strerror(errno) + in_temporary};
  if (!S_ISREG(info.st_mode))
    return Failure{"the name of its temporary file " + temporary.path +
                   " is taken by something that is not a file; remove it"};
  if (std::string why = also_protected(info, protected_files); !why.empty())
    return Failure{std::move(why)};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return Failure{"another run is writing it" + in_temporary +
                     "; wait for that run to end, or name another file"};
    return Failure{std::strerror(errno) + in_temporary};
  }
  // The lock counts only while the locked file still has the temporary's name: a run that
  // ended in the meantime has renamed it into place or removed it.
  struct stat now {};
  if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev ||
      now.st_ino != info.st_ino) {
    if (!last) return std::optional<Claimed>();
    return Failure{"other runs keep writing it" + in_temporary + "; name another file"};
  }
  if (kept_by_sticky_folder(info, folder))
    return Failure{"its temporary file " + temporary.path +
                   " belongs to another user, in a folder with the sticky bit; name "
                   "another file"};
  if (!created) {
    // A run that was killed left it: it goes (removed while this run holds its lock), and this
    // run starts a file of its own.
    ::unlinkat(folder, name, 0);
    if (!last) return std::optional<Claimed>();
    return Failure{"other runs keep leaving it" + in_temporary + "; name another file"};
  }
  if (mode && ::fchmod(fd.get(), *mode) != 0) {
    const int cause = errno;
    ::unlinkat(folder, name, 0);
    return Failure{std::strerror(cause) + in_temporary};
  }
  return std::optional(Claimed{std::move(fd), info});
}

// The temporary, locked while this run writes it. The lock is on the temporary and not on the
// file at the name because the rename puts a new file there: a lock on the old one would guard
// a file that no longer has the name, and a new name has no file to lock at all.
station::Result<Claimed> claim_temporary(const Temporary& temporary, std::optional<mode_t> mode,
                                         const std::vector<ProtectedFile>& protected_files) {
  constexpr int kLastAttempt = 8;
  for (int attempt = 0;; ++attempt) {
    auto claimed = claim_once(temporary, mode, protected_files, attempt >= kLastAttempt);
    if (!claimed) return claimed.failure();
    if (*claimed) return std::move(**claimed);
  }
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
  // Everything happens in the one folder opened here, whatever its path leads to later.
  const auto [folder_path, name] = split(path);
  station::Descriptor folder(::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return station::Failure{named + std::strerror(errno) + kRemedy};
  auto target = check_target(folder.get(), name, protected_files);
  if (!target) return station::Failure{named + target.why()};
  if (target->in_place)
    return std::unique_ptr<OutputFile>(
        new OutputFile(path, what, station::Descriptor(), "", std::move(target->in_place), {}));
  const Temporary temporary{folder.get(), name + kTemporarySuffix,
                            " (its temporary file " + path + kTemporarySuffix + ")",
                            path + kTemporarySuffix};
  auto claimed = claim_temporary(temporary, target->mode, protected_files);
  if (!claimed) return station::Failure{named + claimed.why()};
  std::vector<ProtectedFile> identities;
  if (target->replaced)
    identities.push_back({what, target->replaced->st_dev, target->replaced->st_ino});
  identities.push_back({what, claimed->info.st_dev, claimed->info.st_ino});
  return std::unique_ptr<OutputFile>(new OutputFile(path, what, std::move(folder), temporary.name,
                                                    std::move(claimed->fd), std::move(identities)));
}

void OutputFile::discard() {
  // Removed while still locked, so that no other run takes it for its own meanwhile.
  if (fd_ && folder_) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
  fd_.reset();
  folder_.reset();
}

station::Result<std::FILE*> OutputFile::begin() {
  const std::string named = "cannot write " + what_ + " " + path_ + ": ";
  if (!folder_) {
    std::FILE* file = ::fdopen(fd_.get(), "w");
    if (!file) return station::Failure{named + std::strerror(errno)};
    fd_.release();  // the stream's now
    return file;
  }
  // The stream's own descriptor (closing it must not give up the lock, which this one holds
  // until commit()), opened again by name: a copy made with dup is one the confinement refuses.
  station::Descriptor fd(::openat(folder_.get(), temporary_.c_str(), O_WRONLY | kNoFollow));
  struct stat opened {
  }, held{};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || ::fstat(fd_.get(), &held) != 0 ||
      opened.st_dev != held.st_dev || opened.st_ino != held.st_ino)
    return station::Failure{named +
                            (!fd ? std::strerror(errno) : "its temporary file was replaced")};
  std::FILE* file = ::fdopen(fd.get(), "w");
  if (!file) return station::Failure{named + std::strerror(errno)};
  fd.release();  // the stream's now
  return file;
}

station::Result<station::Done> OutputFile::commit() {
  if (!folder_ || !fd_) return station::Done{};
  // On the disk before it has the name: some file systems report a failed write only here.
  std::string why;
  if (::fsync(fd_.get()) != 0)
    why = std::strerror(errno);
  else if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(),
                      split(path_).second.c_str()) != 0)
    why = std::strerror(errno);
  if (!why.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
  fd_.reset();
  folder_.reset();
  if (!why.empty()) return station::Failure{std::move(why)};
  return station::Done{};
}

}  // namespace output
