// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/pic.h"

#include "station/station.h"

namespace station {

void Pic8259::set_line(int line, bool level) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
  const bool was = (levels_ & bit) != 0;
  if (level && !was) request_ |= bit;
  levels_ = static_cast<std::uint8_t>(level ? (levels_ | bit) : (levels_ & ~bit));
}

std::optional<int> Pic8259::deliverable(std::uint8_t extra) const {
  const std::uint8_t waiting = static_cast<std::uint8_t>((request_ | extra) & ~mask_);
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (in_service_ & bit) return std::nullopt;  // this or a higher priority is being served
    if (waiting & bit) return line;
  }
  return std::nullopt;
}

void Pic8259::acknowledge(int line) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
  request_ = static_cast<std::uint8_t>(request_ & ~bit);
  in_service_ |= bit;
}

// With nothing in service this changes nothing.
void Pic8259::end_of_interrupt() {
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (in_service_ & bit) {
      in_service_ = static_cast<std::uint8_t>(in_service_ & ~bit);
      return;
    }
  }
}

std::uint8_t VirtualPic::read(std::uint16_t port) {
  switch (port) {
    case 0x20:
      return master_.requests();
    case 0x21:
      return master_.mask();
    case 0xA0:
      return slave_.requests();
    case 0xA1:
      return slave_.mask();
    default:
      return PortBus::kOpenBus;
  }
}

void VirtualPic::write(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    // Only the non-specific EOI is honoured on the command ports; the programs send nothing else,
    // and re-initialising the PC's controllers is not theirs to do.
    case 0x20:
      if (value == kEndOfInterrupt) master_.end_of_interrupt();
      break;
    case 0xA0:
      if (value == kEndOfInterrupt) slave_.end_of_interrupt();
      break;
    case 0x21:
      master_.set_mask(value);
      break;
    case 0xA1:
      slave_.set_mask(value);
      break;
    default:
      break;
  }
  // A mask write or an end of interrupt can uncover a waiting request, so the INT output is worked
  // out again.
  changed();
}

void VirtualPic::set_irq(int line, bool level) {
  if (line < 0 || line > 15) return;
  if (line < 8) {
    master_.set_line(line, level);
  } else {
    slave_.set_line(line - 8, level);
  }
  changed();
  // The listener runs last, when pending() already reflects the new level.
  if (line_listener_) line_listener_(line, level);
}

// The slave's output is passed in as a level and never latched in the master, so it drops as soon
// as the slave has nothing deliverable.
void VirtualPic::changed() {
  pending_ = master_.deliverable(slave_output()).has_value();
  if (processor_) processor_->set_intr(pending_);
}

std::optional<std::uint8_t> VirtualPic::acknowledge() {
  std::optional<std::uint8_t> vector;
  if (const auto line = master_.deliverable(slave_output()); line && *line != 2) {
    master_.acknowledge(*line);
    vector = static_cast<std::uint8_t>(master_.vector_base() + *line);
  } else if (line) {
    // A slave interrupt goes into service on both controllers, so both need an end of interrupt.
    // IRQ 10 gives vector 0x70 + 2 = 0x72.
    if (const auto slave_line = slave_.deliverable()) {
      master_.acknowledge(2);
      slave_.acknowledge(*slave_line);
      vector = static_cast<std::uint8_t>(slave_.vector_base() + *slave_line);
    }
  }
  changed();
  return vector;
}

void VirtualPic::end_of_interrupt_all() {
  if (slave_.in_service()) slave_.end_of_interrupt();
  master_.end_of_interrupt();
  changed();
}

namespace {
// Only its address counts: the station sends the end of interrupt when it dispatches here.
void bios_default_handler() {}
}  // namespace

VectorTable::VectorTable() {
  vectors_.fill(&bios_default_handler);
}

// Gives the address that fills the table, so a caller can compare an entry with it to see whether
// the vector was ever replaced.
InterruptHandler VectorTable::default_handler() {
  return &bios_default_handler;
}

}  // namespace station
