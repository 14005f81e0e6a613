// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace station {
namespace {

int first_error = 0;

// An errno still at 0 is stored as EIO, because 0 in first_error means nothing has failed.
void note_failure() {
  if (first_error == 0) first_error = errno != 0 ? errno : EIO;
}

}  // namespace

void write_standard_output(std::string_view text) {
  // Without this, a stale errno from an earlier call could be recorded as the cause.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure();
}

void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0) note_failure();
}

std::string standard_output_error(std::string_view program) {
  flush_standard_output();
  // Catches a stream error raised by output that bypassed these functions.
  if (first_error == 0 && std::ferror(stdout)) first_error = EIO;
  if (first_error == 0) return "";
  return std::string(program) + ": write error on standard output: " + std::strerror(first_error);
}

}  // namespace station
