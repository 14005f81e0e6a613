// SPDX-License-Identifier: GPL-2.0-or-later
// Two cascaded virtual 8259 interrupt controllers and the interrupt vector table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "station/ports.h"
#include "station/processor_inputs.h"

namespace station {

using InterruptHandler = void (*)();

// One 8259 in the mode a PC's BIOS leaves it: edge-triggered, fully nested, non-specific EOI.
class Pic8259 {
 public:
  Pic8259(std::uint8_t vector_base, std::uint8_t boot_mask)
      : vector_base_(vector_base), mask_(boot_mask) {}

  // A rising edge sets the line's request bit, also while the line is masked.
  void set_line(int line, bool level);
  // The line that would be taken now, given `extra` requests that are level-driven (the cascade).
  std::optional<int> deliverable(std::uint8_t extra = 0) const;
  void acknowledge(int line);
  void end_of_interrupt();  // clears the highest-priority in-service bit

  std::uint8_t mask() const { return mask_; }
  void set_mask(std::uint8_t mask) { mask_ = mask; }
  std::uint8_t requests() const { return request_; }
  std::uint8_t in_service() const { return in_service_; }
  std::uint8_t vector_base() const { return vector_base_; }

 private:
  std::uint8_t vector_base_;
  std::uint8_t mask_;
  std::uint8_t request_ = 0;
  std::uint8_t in_service_ = 0;
  std::uint8_t levels_ = 0;
};

// The PC's pair: master at 0x20/0x21 (vectors 0x08-0x0F), slave at 0xA0/0xA1 (0x70-0x77) on the
// master's line 2. At boot the board's line 5 is masked.
class VirtualPic final : public PortDevice {
 public:
  static constexpr std::uint8_t kMasterBootMask = 0xB8;
  static constexpr std::uint8_t kSlaveBootMask = 0x9F;
  static constexpr std::uint8_t kEndOfInterrupt = 0x20;

  VirtualPic() : master_(0x08, kMasterBootMask), slave_(0x70, kSlaveBootMask) {}

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // Drives IRQ line 0..15 (a board's interrupt output through its jumper).
  void set_irq(int line, bool level);
  // Told of every level driven on a line (records of the run); nullptr: nobody.
  void set_line_listener(std::function<void(int line, bool level)> listener) {
    line_listener_ = std::move(listener);
  }
  // The master's INT output drives the processor's INTR input from now on.
  void wire_int_output(ProcessorInputs& processor) {
    processor_ = &processor;
    processor_->set_intr(pending_);
  }
  // The vector of the interrupt to take now, marking it in service; nothing if none is due.
  std::optional<std::uint8_t> acknowledge();
  // A request the controllers would deliver now (the INT output); kept at every change.
  bool pending() const { return pending_; }

  const Pic8259& master() const { return master_; }
  const Pic8259& slave() const { return slave_; }
  // Puts both masks back as they were (the end of a run), without a port access.
  void restore_masks(std::uint8_t master, std::uint8_t slave) {
    master_.set_mask(master);
    slave_.set_mask(slave);
    changed();
  }
  // What a BIOS default handler does: end whatever is in service.
  void end_of_interrupt_all();

 private:
  std::uint8_t slave_output() const { return slave_.deliverable() ? 1u << 2 : 0u; }
  // Works the INT output out again after anything that can change it.
  void changed();
  Pic8259 master_;
  Pic8259 slave_;
  std::function<void(int, bool)> line_listener_;
  ProcessorInputs* processor_ = nullptr;
  bool pending_ = false;
};

class VectorTable {
 public:
  VectorTable();
  InterruptHandler get(int vector) const { return vectors_[vector & 0xFF]; }
  void set(int vector, InterruptHandler handler) { vectors_[vector & 0xFF] = handler; }
  // Every entry starts as this one; the station ends the interrupt itself when it dispatches to
  // it, as a BIOS default handler does.
  static InterruptHandler default_handler();

 private:
  std::array<InterruptHandler, 256> vectors_;
};

}  // namespace station
