// SPDX-License-Identifier: GPL-2.0-or-later
// The board's eight ports on the real I/O bus of a Linux PC, and no other port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "station/board_window.h"
#include "station/hardware/system.h"
#include "station/ports.h"
#include "station/read_tally.h"
#include "station/result.h"

namespace station::hardware {

class BoardPorts final : public PortDevice {
 public:
  static constexpr std::uint16_t kFirst = BoardWindow::kFirstPort;
  static constexpr std::uint16_t kCount = BoardWindow::kPortCount;
  static constexpr std::uint16_t kLast = BoardWindow::kLastPort;
  // The board's driver (uio_tervo) offers the eight ports as this device, offsets 0-7.
  static constexpr const char* kDriverNode = "/dev/tervo-ports";
  static constexpr const char* kDevPort = "/dev/port";
  enum class Method { driver, ioperm, dev_port };

  // Gains access to exactly ports 0x300-0x307: through the driver's device where it is there and
  // the user may open it (no privilege needed), else with ioperm where the kernel has it, else
  // through /dev/port; those two need CAP_SYS_RAWIO, which the caller drops right after. Call it
  // in the main thread before any other thread starts: ioperm grants the calling thread and the
  // threads it creates later. The one line (the cause and its remedy) when there is no access;
  // `executable` is named in the remedy.
  static Result<std::unique_ptr<BoardPorts>> open(const System& system,
                                                  const std::string& executable);
  ~BoardPorts() override;
  BoardPorts(const BoardPorts&) = delete;
  BoardPorts& operator=(const BoardPorts&) = delete;

  // Claims 0x300-0x307 on the station's bus while the mapping lasts.
  PortMapping attach(PortBus& bus) { return bus.map(kFirst, kLast, *this); }

  // A port outside 0x300-0x307 never reaches the real bus: it reads as open bus and a write to it
  // is dropped, whoever maps this device where.
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // Call once the privileges are gone: narrows a kept descriptor to the board's ports, the
  // driver's to its window (ioperm grants only those already).
  Result<Done> confine();

  Method method() const { return method_; }
  // How the ports were reached, for the run's files: "/dev/tervo-ports" (the driver), "ioperm"
  // or "/dev/port".
  std::string access() const;
  std::uint64_t refused() const { return refused_; }
  // The reads of the board's ports that reached the bus until one answered with more than FF.
  const ReadTally& reads() const { return reads_; }
  // Accesses made through a device (the driver's or /dev/port), and those the kernel did not
  // carry out.
  std::uint64_t device_accesses() const { return device_accesses_; }
  std::uint64_t failed() const { return failed_; }
  // The first failure as "pwrite: Bad file descriptor"; empty while none failed.
  std::string first_failure() const;

 private:
  BoardPorts(const System& system, Method method, int fd)
      : system_(system), method_(method), fd_(fd) {}
  static bool is_board_port(std::uint16_t port) { return port >= kFirst && port <= kLast; }
  // Where a port is in the kept descriptor: the driver's offset, or the port itself.
  off_t offset_of(std::uint16_t port) const {
    return static_cast<off_t>(method_ == Method::driver ? port - kFirst : port);
  }
  void note_failure(const char* call, ssize_t done);

  const System& system_;
  Method method_;
  int fd_;
  std::uint64_t refused_ = 0;
  ReadTally reads_;
  std::uint64_t device_accesses_ = 0;
  std::uint64_t failed_ = 0;
  // The first failure's call and errno: later ones mostly repeat it.
  const char* first_failed_call_ = nullptr;
  int first_failed_errno_ = 0;
};

// The lockdown mode of /sys/kernel/security/lockdown's text ("integrity" for
// "none [integrity] confidentiality"); empty when the kernel is not locked down.
std::string active_lockdown(const std::string& text);

}  // namespace station::hardware
