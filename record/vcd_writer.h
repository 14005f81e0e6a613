// SPDX-License-Identifier: GPL-2.0-or-later
// A value change dump of one-bit wires on the bench clock (timescale 1 ns), written as the run
// goes: a line per change, so its size grows with the changes and not with the accesses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "station/result.h"

namespace record {

class VcdWriter {
 public:
  struct Header {
    std::string date;     // ISO 8601 UTC
    std::string version;  // program and version
    std::string comment;  // provenance: bench, unit under test
    std::string scope;    // module name
  };
  // Every wire starts unknown ("x") unless given a start level.
  struct Wire {
    std::string name;
    int start = -1;  // -1 unknown, 0 or 1
  };

  // Takes the file; writes the header and the start values at time 0.
  VcdWriter(std::FILE* file, const Header& header, const std::vector<Wire>& wires);
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // A wire's level at bench time `now_ns` (times never go back); nothing is written when the level
  // stays. A wire that changes twice at one time shows its second change a nanosecond later, so a
  // pulse shorter than the timescale (an interrupt from the kernel) stays visible.
  void set(std::size_t wire, bool level, std::uint64_t now_ns);
  // Sends what is written on to the file; else the reason it did not take it.
  station::Result<station::Done> flush();
  // Writes the end time and closes the file; else the reason not everything was written.
  station::Result<station::Done> close(std::uint64_t end_ns);

 private:
  void at(std::uint64_t ns);
  void put(const std::string& text);
  std::FILE* file_;
  std::vector<std::string> codes_;
  std::vector<int> levels_;
  std::vector<std::uint64_t> changed_at_;
  std::uint64_t now_ns_ = 0;
  bool time_written_ = true;  // "#0" is in the header
  int error_ = 0;
};

}  // namespace record
