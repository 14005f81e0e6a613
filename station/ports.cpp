#include "station/ports.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace station {

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  for (std::uint32_t port = first; port <= last; ++port)
    devices_[static_cast<std::uint16_t>(port)] = &device;
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t port = first; port <= last; ++port)
    devices_.erase(static_cast<std::uint16_t>(port));
}

PortDevice* PortBus::device_at(std::uint16_t port) const {
  auto found = devices_.find(port);
  return found == devices_.end() ? nullptr : found->second;
}

std::uint8_t PortBus::read(std::uint16_t port, std::uint64_t now_ns) {
  PortDevice* device = device_at(port);
  std::uint8_t value = device ? device->read(port) : kOpenBus;
  if (tracing_) trace_.push_back({now_ns, PortAccess::Kind::read, port, value});
  if (sink_) sink_->record({now_ns, PortAccess::Kind::read, port, value});
  return value;
}

void PortBus::write(std::uint16_t port, std::uint8_t value, std::uint64_t now_ns) {
  if (tracing_) trace_.push_back({now_ns, PortAccess::Kind::write, port, value});
  if (sink_) sink_->record({now_ns, PortAccess::Kind::write, port, value});
  if (PortDevice* device = device_at(port)) device->write(port, value);
}

std::string format_trace_line(const PortAccess& access) {
  char line[64];
  std::snprintf(line, sizeof line, "%" PRIu64 " %c %04X %02X", access.time_ns,
                static_cast<char>(access.kind), static_cast<unsigned>(access.port),
                static_cast<unsigned>(access.value));
  return line;
}

TraceFile::TraceFile(std::FILE* file, const std::string& provenance) : file_(file) {
  static char buffer[1 << 20];
  std::setvbuf(file_, buffer, _IOFBF, sizeof buffer);
  if (std::fputs("# bench-time-ns R|W port value\n", file_) < 0) failed(errno);
  if (!provenance.empty() && std::fprintf(file_, "# %s\n", provenance.c_str()) < 0)
    failed(errno);
}

TraceFile::~TraceFile() {
  if (file_) close();
}

void TraceFile::failed(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void TraceFile::record(const PortAccess& access) {
  if (!file_ || error_ != 0) return;
  std::string line = format_trace_line(access);
  line += '\n';
  if (std::fputs(line.c_str(), file_) < 0) failed(errno);
}

bool TraceFile::flush() {
  if (file_ && error_ == 0 && std::fflush(file_) != 0) failed(errno);
  return error_ == 0;
}

bool TraceFile::close() {
  if (!file_) return error_ == 0;
  if (error_ == 0 && std::fflush(file_) != 0) failed(errno);
  if (std::fclose(file_) != 0) failed(errno);
  file_ = nullptr;
  return error_ == 0;
}

}  // namespace station
