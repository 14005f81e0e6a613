// SPDX-License-Identifier: GPL-2.0-or-later
// The --vcd waveform: the board's lines as the port accesses show them, and its interrupt request.
//
// Tervo boards: relay0.. from the writes of the relay registers (base+0, base+4), input0.. from the
// reads of the isolated inputs (base+1, base+5), ttl0..ttl7 where base+3 is read, and irq, line 5
// at the 8259's input. Quarn-16: portA0..7 and portB0..7 from the reads of 0x301 and 0x305,
// cosA0..7 and cosB0..7 from the reads of the change-of-state registers 0x303 and 0x306, stat0 and
// stat1 from the reads of the status register 0x307.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "record/run_recorder.h"
#include "record/vcd_writer.h"
#include "station/board_window.h"
#include "station/station_observer.h"

namespace record {

class WaveformRecorder final : public station::StationObserver, public station::PortTap {
 public:
  WaveformRecorder(const RecordProfile& profile, std::FILE* file, const VcdWriter::Header& header);

  // The board's ports (kFirstPort..kLastPort) are all it reads.
  static constexpr std::uint16_t kFirstPort = station::BoardWindow::kFirstPort;
  static constexpr std::uint16_t kLastPort = station::BoardWindow::kLastPort;
  void record(station::PortAccess access) override;
  void irq_line(int line, bool level, std::uint64_t now_ns) override;

  station::Result<station::Done> flush() { return vcd_->flush(); }
  station::Result<station::Done> close(std::uint64_t end_ns) { return vcd_->close(end_ns); }

 private:
  // Wires `first`.. show the low `count` bits of a byte.
  struct Register {
    std::uint16_t port;
    station::PortAccess::Kind kind;
    std::size_t first;
    int count;
  };
  std::vector<Register> registers_;
  std::size_t irq_wire_ = SIZE_MAX;
  std::unique_ptr<VcdWriter> vcd_;
};

}  // namespace record
