// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/writer_process.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace results {
namespace {

// Each field goes as its length (8 bytes, this machine's order) and its bytes: the two ends are
// one program.
bool send_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // Never SIGPIPE: a writer that has gone is a line, not the end of the run.
    const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool send_field(int fd, const std::string& text) {
  const std::uint64_t size = text.size();
  return send_all(fd, &size, sizeof size) && send_all(fd, text.data(), text.size());
}

bool read_all(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A report is a few hundred kilobytes at most; anything near this is no message of ours.
constexpr std::uint64_t kLongestField = std::uint64_t{1} << 30;

std::optional<std::string> read_field(int fd) {
  std::uint64_t size = 0;
  if (!read_all(fd, &size, sizeof size) || size > kLongestField) return std::nullopt;
  std::string text(size, '\0');
  if (!read_all(fd, text.data(), text.size())) return std::nullopt;
  return text;
}

// The writer's whole life: one run, its line back, and the end.
[[noreturn]] void serve(int channel, bool (*become_user)(),
                        const WriterProcess::FindRecording& find) {
  if (!become_user()) ::_exit(1);
  // Nothing of the terminal's: its keys are the run's, and its signals end the run, which still
  // hands over its record once everything is put back.
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) ::close(null);
  }
  // Where runs go, from the settings as the run found them at its start, before anything of the
  // run is read.
  const auto found = find();
  const auto run_id = read_field(channel);
  const auto report = read_field(channel);
  // The run's end came without a run to write (none was asked, or the run could not start).
  if (!run_id || !report) ::_exit(0);
  const std::string line =
      !found    ? found.why()
      : !*found ? "the run was not recorded: the station's settings named no results database as "
                  "it began"
                : record_run(**found, *report, *run_id).why();
  ::_exit(send_field(channel, line) ? 0 : 1);
}

}  // namespace

std::shared_ptr<WriterProcess> WriterProcess::start(bool (*become_user)(), FindRecording find) {
  const auto none = [](const char* call) {
    return std::shared_ptr<WriterProcess>(
        new WriterProcess(-1, station::Descriptor(),
                          std::string("the station could not start the process that writes it (") +
                              call + ": " + std::strerror(errno) + ")"));
  };
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return none("socketpair");
  station::Descriptor ours(ends[0]);
  station::Descriptor theirs(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return none("fork");
  if (pid == 0) {
    ours.reset();
    serve(theirs.get(), become_user, find);
  }
  theirs.reset();
  return std::shared_ptr<WriterProcess>(new WriterProcess(pid, std::move(ours), ""));
}

WriterProcess::~WriterProcess() {
  channel_.reset();
  // With its channel closed it ends at once (its run's line, if any, has been read), and is
  // reaped here, not left a zombie for the rest of a run that records nothing.
  if (pid_ > 0) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

station::Result<station::Done> WriterProcess::record(const Recording& recording,
                                                     const std::string& report,
                                                     const std::string& run_id) {
  station::Descriptor channel = std::move(channel_);
  const bool handed =
      channel && send_field(channel.get(), run_id) && send_field(channel.get(), report);
  std::optional<std::string> line;
  if (handed) line = read_field(channel.get());
  channel.reset();
  // Over the channel a run written is an empty line.
  if (line && line->empty()) return station::Done{};
  if (line) return station::Failure{std::move(*line)};
  return keep_in_queue(recording, report,
                       !failure_.empty() ? failure_
                                         : "the station's process that writes it (" +
                                               std::to_string(pid_) + ") ended before it did",
                       run_id);
}

}  // namespace results
