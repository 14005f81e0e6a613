// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O port bus: devices claim ports; an unclaimed port reads 0xFF and ignores writes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace station {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read(std::uint16_t port) = 0;
  virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

struct PortAccess {
  enum class Kind : char { read = 'R', write = 'W' };
  std::uint64_t time_ns;
  Kind kind;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

// Receives every access as it is made (the --trace file).
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void record(const PortAccess& access) = 0;

  // The bus's way in. A poll loop mostly repeats the access before, one I/O cycle on: a sink that
  // counts such runs keeps the run under way here, so that continuing it is two compares inline.
  // The fields come apart (not as a PortAccess in memory) so that they are compared in registers.
  void take(std::uint64_t time_ns, PortAccess::Kind kind, std::uint16_t port, std::uint8_t value) {
    if (time_ns == run_next_ns_ && run_key(kind, port, value) == run_key_) [[likely]] {
      count_in_run();
      return;
    }
    record({time_ns, kind, port, value});
  }

 protected:
  bool continues_run(const PortAccess& access) const {
    return access.time_ns == run_next_ns_ &&
           run_key(access.kind, access.port, access.value) == run_key_;
  }
  void count_in_run() {
    run_next_ns_ += run_step_ns_;
    ++run_count_;
  }
  void open_run(const PortAccess& first, std::uint64_t step_ns) {
    run_first_ = first;
    run_count_ = 1;
    run_key_ = run_key(first.kind, first.port, first.value);
    run_step_ns_ = step_ns;
    run_next_ns_ = first.time_ns + step_ns;
  }
  void close_run() { run_key_ = kNoRun; }
  bool run_open() const { return run_key_ != kNoRun; }

  // The run's first access and how many it holds (while run_open()).
  PortAccess run_first_{};
  std::uint64_t run_count_ = 0;

 private:
  // Direction, port and value in one word; never 0, since a direction is a letter.
  static std::uint32_t run_key(PortAccess::Kind kind, std::uint16_t port, std::uint8_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(kind)) |
           static_cast<std::uint32_t>(port) << 8 | static_cast<std::uint32_t>(value) << 24;
  }
  static constexpr std::uint32_t kNoRun = 0;

  std::uint32_t run_key_ = kNoRun;
  std::uint64_t run_next_ns_ = 0;
  std::uint64_t run_step_ns_ = 0;
};

class PortBus;

// A device's claim of ports first..last on a bus, given up when the mapping goes: the ports it
// still holds read open bus again. Ports another device has claimed since are left to it.
class [[nodiscard]] PortMapping {
 public:
  PortMapping() = default;
  PortMapping(PortMapping&& other) noexcept { *this = std::move(other); }
  PortMapping& operator=(PortMapping&& other) noexcept;
  ~PortMapping() { release(); }

  void release();
  bool mapped() const { return bus_ != nullptr; }

 private:
  friend class PortBus;
  PortMapping(PortBus& bus, std::uint16_t first, std::uint16_t last, PortDevice& device)
      : bus_(&bus), device_(&device), first_(first), last_(last) {}

  PortBus* bus_ = nullptr;
  PortDevice* device_ = nullptr;
  std::uint16_t first_ = 0;
  std::uint16_t last_ = 0;
};

class PortBus {
 public:
  static constexpr std::uint8_t kOpenBus = 0xFF;

  // Claims ports first..last (inclusive) for `device` while the mapping lasts; a later claim of a
  // port replaces an earlier. The bus must outlive the mapping.
  PortMapping map(std::uint16_t first, std::uint16_t last, PortDevice& device);

  // One access each, at bench time `now_ns` (for the trace).
  std::uint8_t read(std::uint16_t port, std::uint64_t now_ns) {
    const std::uint8_t value = read_unrecorded(port);
    if (recording_) [[unlikely]]
      record(now_ns, PortAccess::Kind::read, port, value);
    return value;
  }
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now_ns) {
    if (recording_) [[unlikely]]
      record(now_ns, PortAccess::Kind::write, port, value);
    write_unrecorded(port, value);
  }
  // Keeps every access in memory (tests).
  void set_tracing(bool on) {
    tracing_ = on;
    recording_ = tracing_ || sink_;
  }
  // Streams every access to a sink, so a long run's trace does not grow in memory.
  void set_trace_sink(TraceSink* sink) {
    sink_ = sink;
    recording_ = tracing_ || sink_;
  }
  // The device that holds `port` now; nullptr: open bus.
  PortDevice* device_at(std::uint16_t port) const { return devices_[port]; }
  bool tracing() const { return tracing_; }
  const std::vector<PortAccess>& trace() const { return trace_; }
  void clear_trace() { trace_.clear(); }

 private:
  friend class PortMapping;
  void unmap(std::uint16_t first, std::uint16_t last, const PortDevice& device);
  std::uint8_t read_unrecorded(std::uint16_t port) {
    PortDevice* device = devices_[port];
    return device ? device->read(port) : kOpenBus;
  }
  void write_unrecorded(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* device = devices_[port]) device->write(port, value);
  }
  void record(std::uint64_t now_ns, PortAccess::Kind kind, std::uint16_t port, std::uint8_t value) {
    if (tracing_) [[unlikely]]
      keep({now_ns, kind, port, value});
    if (sink_) sink_->take(now_ns, kind, port, value);
  }
  // Out of line, so that the streamed case stays small enough to inline.
  void keep(const PortAccess& access);
  // One entry per port: an access finds its device without a search.
  std::unique_ptr<PortDevice*[]> devices_ = std::make_unique<PortDevice*[]>(65536);
  bool tracing_ = false;
  TraceSink* sink_ = nullptr;
  // Either of the two: the one flag an access looks at.
  bool recording_ = false;
  std::vector<PortAccess> trace_;
};

}  // namespace station
