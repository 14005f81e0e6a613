// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bench_file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/bench_file_error.h"
#include "station/descriptor.h"

namespace sim {

std::string read_bench_file_text(const std::string& path) {
  // A bench file is a few hundred bytes; anything else named by mistake (a folder, a device, a
  // pipe, a huge file) is refused rather than read.
  constexpr std::size_t kLargest = 1 << 20;
  const auto cannot_read = [&path](int error) {
    return BenchFileError(path + ": cannot read the bench file (" + std::strerror(error) + ")");
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const station::Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) throw cannot_read(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw cannot_read(errno);
  if (S_ISDIR(info.st_mode)) throw BenchFileError(path + ": is a folder, not a bench file");
  if (!S_ISREG(info.st_mode)) throw BenchFileError(path + ": is not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > kLargest)
    throw BenchFileError(path + ": is larger than 1 MiB; not a bench file");
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannot_read(errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kLargest)  // it grew since the look
      throw BenchFileError(path + ": is larger than 1 MiB; not a bench file");
  }
  return text;
}

}  // namespace sim
