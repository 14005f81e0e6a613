// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line asks a run to keep besides its screens: the report and its page, the
// waveform, the verdict as exit status, and the bounds of cospoll's poll loop. The runner's options
// hold one, and the keeper is handed it as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace record {

struct KeepRequest {
  std::optional<std::string> report_file;
  std::optional<std::string> html_file;  // the report as a page
  std::optional<std::string> vcd_file;
  bool status = false;  // exit status 1 when the run's verdict is a failure
  // cospoll's poll loop ends by itself.
  std::optional<std::uint64_t> passes;
  std::optional<std::uint64_t> seconds_ns;

  bool bounded() const { return passes || seconds_ns; }
};

}  // namespace record
