// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/waveform_recorder.h"

#include <cctype>

namespace record {

WaveformRecorder::WaveformRecorder(const RecordProfile& profile, std::FILE* file,
                                   const VcdWriter::Header& header) {
  using Kind = station::PortAccess::Kind;
  std::vector<VcdWriter::Wire> wires;
  auto add = [&](const std::string& prefix, std::uint16_t port, Kind kind, int count,
                 int first_number) {
    // Read before the loop appends, wires.size() is the index of the register's first wire. With
    // 16 channels the relays get 0 to 15, the inputs 16 to 31, ttl 32 to 39 and irq 40.
    registers_.push_back({port, kind, wires.size(), count});
    for (int bit = 0; bit < count; ++bit)
      wires.push_back({prefix + std::to_string(first_number + bit)});
  };
  if (profile.board == RecordProfile::Board::tervo) {
    add("relay", 0x300, Kind::write, 8, 0);
    if (profile.channels > 8) add("relay", 0x304, Kind::write, 8, 8);
    add("input", 0x301, Kind::read, 8, 0);
    if (profile.channels > 8) add("input", 0x305, Kind::read, 8, 8);
    add("ttl", 0x303, Kind::read, 8, 0);
    irq_wire_ = wires.size();
    wires.push_back({"irq", 0});  // nothing drives the 8259's input until the board does
  } else {
    add("portA", 0x301, Kind::read, 8, 0);
    add("portB", 0x305, Kind::read, 8, 0);
    add("cosA", 0x303, Kind::read, 8, 0);
    add("cosB", 0x306, Kind::read, 8, 0);
    add("stat", 0x307, Kind::read, 2, 0);
  }
  VcdWriter::Header scoped = header;
  // The board's name as a VCD identifier: "tervo16".
  scoped.scope.clear();
  // Spaces are dropped because one would end the name in the $scope line. The casts matter because
  // isalnum and tolower are undefined for negative char values.
  for (const char* c = profile.board_name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)))
      scoped.scope += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  // Built last, because the VcdWriter constructor writes the declarations at once and needs the
  // complete list.
  vcd_ = std::make_unique<VcdWriter>(file, scoped, wires);
}

void WaveformRecorder::record(station::PortAccess access) {
  for (const auto& reg : registers_) {
    // The kind must match too. On a Tervo board, writing 0x05 to 0x300 sets relay0 and relay2 high
    // and the other six low, while reading 0x300 changes nothing.
    if (reg.port != access.port || reg.kind != access.kind) continue;
    for (int bit = 0; bit < reg.count; ++bit)
      vcd_->set(reg.first + static_cast<std::size_t>(bit), (access.value >> bit) & 1,
                access.time_ns);
  }
}

void WaveformRecorder::irq_line(int line, bool level, std::uint64_t now_ns) {
  // Without an irq wire the index stays SIZE_MAX and the request is dropped.
  if (line == station::BoardWindow::kIrq && irq_wire_ != SIZE_MAX)
    vcd_->set(irq_wire_, level, now_ns);
}

}  // namespace record
