// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/tests/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace results_testing {
namespace {

// Runs a function in a forked child that has mounts of its own and hands its string back through a
// pipe. The child enters the namespace, runs the body and writes one answer; the parent reads to
// the end, then collects the exit status. The two mount helpers act on whichever process calls
// them, so they belong inside the body.
void write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error(std::string("cannot write ") + path + ": " + std::strerror(errno));
  close(fd);
}

void enter_namespace() {
  // Read before unshare: in a new user namespace with no map yet, these calls no longer give the
  // outside ids.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0)
      throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      throw std::runtime_error(std::string("unshare (user namespaces): ") + std::strerror(errno));
    // The kernel refuses an ordinary user's gid_map until setgroups is denied, so this comes
    // first.
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // The new namespace inherits shared propagation; without this, later mounts could spread back
  // outside.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    throw std::runtime_error(std::string("private mounts: ") + std::strerror(errno));
}

}  // namespace

std::string in_private_mounts(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    close(pipe_fds[0]);
    std::string answer;
    int code = 0;
    try {
      enter_namespace();
      answer = body();
    } catch (const std::exception& error) {
      answer = std::string("child failed: ") + error.what();
      code = 1;
    }
    const ssize_t ignored = write(pipe_fds[1], answer.data(), answer.size());
    (void)ignored;
    _exit(code);
  }
  // While the parent held this end open, the read below would never reach end of file.
  close(pipe_fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after reading: a child with more to say than the pipe holds would otherwise
  // block for good.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(answer);
  return answer;
}

bool private_mounts_possible() {
  try {
    in_private_mounts([] { return std::string(); });
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void remount_read_only(const std::string& folder) {
  // A plain bind ignores the read-only flag, so a second call remounts the bind with it.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    throw std::runtime_error("read-only bind mount of " + folder + ": " + std::strerror(errno));
}

void mount_small_file_system(const std::string& folder, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    throw std::runtime_error("tmpfs at " + folder + ": " + std::strerror(errno));
}

}  // namespace results_testing
