// SPDX-License-Identifier: GPL-2.0-or-later
// The board's interrupt through a Linux UIO device: each event raises the station's line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "station/descriptor.h"
#include "station/interrupt_source.h"
#include "station/result.h"

namespace station::hardware {

// The UIO protocol: a read gives the 4-byte count of interrupts since the driver loaded, the
// driver masks the line at each one, and writing the 4-byte value 1 unmasks it. Each read is one
// rising edge on the station's line; the line is unmasked again once its handler has sent the
// end of interrupt (the line is neither requested nor in service any more).
class UioInterrupt final : public InterruptSource {
 public:
  // Opens the device by the user's name for it: call it only after drop_privileges. The one line
  // (cause and remedy) when it cannot be opened or does not answer as a UIO device with interrupt
  // control.
  static Result<std::unique_ptr<UioInterrupt>> open(const std::string& program,
                                                    const std::string& path, int line);
  // The same for a descriptor already open (a stand-in device); takes it over, also on failure.
  static Result<std::unique_ptr<UioInterrupt>> attach(const std::string& program, int fd,
                                                      const std::string& name, int line,
                                                      std::optional<std::uint32_t> baseline);
  ~UioInterrupt() override;
  UioInterrupt(const UioInterrupt&) = delete;
  UioInterrupt& operator=(const UioInterrupt&) = delete;

  int fd() const override { return fd_.get(); }
  // A device that stops answering ends the run (StationExit).
  void deliver(VirtualPic& pic) override;
  void settle(const VirtualPic& pic) override;

  const std::string& name() const { return name_; }
  int line() const { return line_; }
  std::uint64_t events() const { return events_; }
  // Interrupts the driver counted while the line was masked, so the program never saw them.
  std::uint64_t missed() const { return missed_; }

 private:
  UioInterrupt(std::string program, int fd, std::string name, int line,
               std::optional<std::uint32_t> baseline)
      : program_(std::move(program)),
        fd_(fd),
        name_(std::move(name)),
        line_(line),
        last_count_(baseline) {}
  // Writes 1: the driver unmasks the line, or says why not.
  Result<Done> unmask();
  [[noreturn]] void stopped(const std::string& why) const;

  std::string program_;
  station::Descriptor fd_;
  std::string name_;
  int line_;
  std::optional<std::uint32_t> last_count_;
  bool masked_ = false;
  std::uint64_t events_ = 0;
  std::uint64_t missed_ = 0;
};

}  // namespace station::hardware
