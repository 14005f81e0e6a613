// SPDX-License-Identifier: GPL-2.0-or-later
#include "perf/counting_file.h"

#include <sys/types.h>

namespace perf {
namespace {

ssize_t count_bytes(void* cookie, const char*, size_t size) {
  *static_cast<std::uint64_t*>(cookie) += size;
  // A smaller return would count as a write error.
  return static_cast<ssize_t>(size);
}

}  // namespace

std::FILE* open_counting_file(std::uint64_t& bytes) {
  cookie_io_functions_t io{};
  io.write = count_bytes;
  // Stdio buffers the stream, so the count lags until a flush or fclose.
  return fopencookie(&bytes, "w", io);
}

}  // namespace perf
