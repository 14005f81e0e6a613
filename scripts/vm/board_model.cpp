// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated board behind the virtual PC's real kernel: serves a bench's board model as a
// character device (CUSE) that the guest puts in place of /dev/port, so a program on the real
// /dev/port path (after its privilege drop, under its seccomp filter) reads and writes the model
// through the kernel, and raises the model's interrupt output on the guest's real ISA line through
// QEMU's pc-testdev, where uio_tervo counts it.
//
//   board-model serve BENCH.toml DEVNAME SOCKET   serves /dev/DEVNAME until SIGTERM
//   board-model tell SOCKET TEXT|-               the operator reads TEXT (standard input for -:
//                                                the screen's new lines at a key wait) and does
//                                                what it asks before pressing the key
//   board-model tell SOCKET --status             what the model has seen so far
//
// Bench time: every access the program makes costs one I/O cycle, as on the simulated bench, so
// a poll loop counts the same reads there and here however fast the host is. While the program
// sleeps (a delay, a key wait) the bench follows the wall clock; while it runs, or is preempted,
// it does not, so a host that stalls the guest cannot move the board on behind a count.
#define FUSE_USE_VERSION 31

#include <cuse_lowlevel.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sched.h>
#include <sys/io.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "sim/bench.h"
#include "sim/bench_file.h"
#include "sim/quarn_board.h"
#include "sim/simulated_operator.h"
#include "sim/tervo_board.h"
#include "station/clock.h"
#include "station/pic.h"
#include "station/ports.h"

namespace {

constexpr std::uint16_t kFirstPort = 0x300;
constexpr std::uint16_t kLastPort = 0x307;
constexpr std::uint64_t kIoCycleNs = 1000;
// pc-testdev sets ISA line n to the level written to 0x2000 + n.
constexpr std::uint16_t kTestDevIrq = 0x2000;
// How often the model looks whether the program sleeps while no access comes.
constexpr int kIdleLookMs = 1;
constexpr long kSysPread64 = 17;
constexpr long kSysPwrite64 = 18;

std::uint64_t wall_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// The lines a board's IRQ jumper can select, less the guest console's (4).
bool drivable_line(int line) {
  return line == 3 || line == 5 || line == 6 || line == 7 || (line >= 9 && line <= 12) ||
         line == 14 || line == 15;
}

struct Model {
  station::BenchClock clock;
  station::PortBus bus{clock};
  station::VirtualPic pic;
  std::unique_ptr<sim::SimulatedBoard> board;
  std::unique_ptr<sim::SimulatedOperator> person;

  // What the checks ask for.
  std::uint64_t reads = 0, writes = 0, outside = 0, refused_calls = 0;
  std::uint64_t edges = 0;  // rising edges driven on the guest's line
  std::string actions;

  pid_t caller = 0;  // the thread that made the last access
  std::uint64_t wall_mark_ns = 0;

  // Bench time on by `ns`, the board's timers due on the way run in time order (the interrupts
  // they raise go to the guest's line).
  void run_for(std::uint64_t ns) {
    const std::uint64_t target = clock.now_ns() + ns;
    while (clock.run_next_due(target)) {
    }
    clock.move_to(target);
  }
  void access_time() { run_for(kIoCycleNs); }

  std::uint8_t read(std::uint16_t port) {
    std::uint8_t value = station::PortBus::kOpenBus;
    if (port >= kFirstPort && port <= kLastPort) {
      value = bus.read(port);
      ++reads;
    } else {
      ++outside;
    }
    access_time();
    return value;
  }

  void write(std::uint16_t port, std::uint8_t value) {
    if (port >= kFirstPort && port <= kLastPort) {
      bus.write(port, value);
      ++writes;
    } else {
      ++outside;
    }
    access_time();
  }

  // While the program sleeps, bench time follows the wall clock.
  void idle() {
    const std::uint64_t now = wall_ns();
    const std::uint64_t passed = now - wall_mark_ns;
    wall_mark_ns = now;
    if (caller == 0 || !sleeping(caller)) return;
    run_for(passed);
  }

  static bool sleeping(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(tid));
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* end_of_name = std::strrchr(text, ')');
    return end_of_name && end_of_name[1] == ' ' && end_of_name[2] == 'S';
  }
};

Model* model = nullptr;

// The port a pread64/pwrite64 of the caller names: CUSE passes no offset, so it is read from the
// caller's own system call as the kernel shows it. The caller may not be asleep in it yet (on the
// guest's one processor the request can wake this server first): the kernel says "running"
// then, and it is asked again once the caller has had the processor. Empty for any other call.
std::optional<std::uint64_t> called_port(pid_t tid, long expected_call) {
  // Kept open for the caller: the kernel writes the file anew at each read from its start.
  static pid_t open_for = 0;
  static int fd = -1;
  if (tid != open_for) {
    if (fd >= 0) close(fd);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(tid));
    fd = open(path, O_RDONLY | O_CLOEXEC);
    open_for = fd >= 0 ? tid : 0;
    if (fd < 0) return std::nullopt;
  }
  for (int attempt = 0; attempt < 100000; ++attempt) {
    char text[256];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    if (std::strncmp(text, "running", 7) == 0) {
      sched_yield();
      continue;
    }
    long call = -1;
    unsigned long long args[4] = {};
    if (std::sscanf(text, "%ld %llx %llx %llx %llx", &call, &args[0], &args[1], &args[2],
                    &args[3]) != 5 ||
        call != expected_call)
      return std::nullopt;
    return args[3];
  }
  return std::nullopt;
}

void model_open(fuse_req_t request, fuse_file_info* info) {
  info->direct_io = 1;
  info->nonseekable = 0;
  fuse_reply_open(request, info);
}

void model_read(fuse_req_t request, size_t size, off_t, fuse_file_info*) {
  const pid_t tid = fuse_req_ctx(request)->pid;
  const auto port = called_port(tid, kSysPread64);
  if (!port || size == 0 || size > 8) {
    ++model->refused_calls;
    fuse_reply_err(request, EIO);
    return;
  }
  model->caller = tid;
  char values[8];
  for (std::size_t i = 0; i < size; ++i)
    values[i] = static_cast<char>(model->read(static_cast<std::uint16_t>(*port + i)));
  model->wall_mark_ns = wall_ns();
  fuse_reply_buf(request, values, size);
}

void model_write(fuse_req_t request, const char* buffer, size_t size, off_t, fuse_file_info*) {
  const pid_t tid = fuse_req_ctx(request)->pid;
  const auto port = called_port(tid, kSysPwrite64);
  if (!port || size == 0 || size > 8) {
    ++model->refused_calls;
    fuse_reply_err(request, EIO);
    return;
  }
  model->caller = tid;
  for (std::size_t i = 0; i < size; ++i)
    model->write(static_cast<std::uint16_t>(*port + i), static_cast<std::uint8_t>(buffer[i]));
  model->wall_mark_ns = wall_ns();
  fuse_reply_write(request, size);
}

std::string status_text() {
  char text[256];
  std::snprintf(text, sizeof text,
                "reads %" PRIu64 " writes %" PRIu64 " outside %" PRIu64 " refused %" PRIu64
                " edges %" PRIu64 " bench_ns %" PRIu64 " actions%s\n",
                model->reads, model->writes, model->outside, model->refused_calls, model->edges,
                model->clock.now_ns(), model->actions.c_str());
  return text;
}

// One request on the control socket: what the operator reads on the screen at a key wait (up to
// the teller's end of writing), then the key; or --status. Answered with one line.
void serve_control(int listener) {
  const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(peer, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  std::string answer;
  if (text == "--status") {
    answer = status_text();
  } else if (model->person) {
    const std::size_t before = model->person->actions().size();
    model->person->text_written(text);
    model->person->key_wait();
    const auto& done = model->person->actions();
    for (std::size_t i = before; i < done.size(); ++i) model->actions += "," + done[i];
    answer = before == done.size() ? "nothing to do\n" : "did " + done.back() + "\n";
  } else {
    answer = "no operator on this bench\n";
  }
  if (::write(peer, answer.data(), answer.size()) < 0) {
    // The teller went away; nothing to tell.
  }
  close(peer);
}

int listen_on(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0)
    return -1;
  return fd;
}

int tell(const std::string& path, std::string text) {
  if (text == "-") {
    text.clear();
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) text.append(chunk, n);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return 2;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "board-model: cannot reach %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  shutdown(fd, SHUT_WR);
  char chunk[512];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    std::fwrite(chunk, 1, static_cast<std::size_t>(n), stdout);
  close(fd);
  return 0;
}

int serve(const char* bench_path, const std::string& device, const std::string& socket_path) {
  Model here;
  model = &here;
  try {
    const auto read = sim::load_bench_file(bench_path);
    if (!read) {
      std::fprintf(stderr, "board-model: %s\n", read.why().c_str());
      return 2;
    }
    const sim::BenchConfig& config = *read;
    if (const auto* tervo = std::get_if<sim::TervoConfig>(&config.settings)) {
      auto board = std::make_unique<sim::TervoBoard>(*tervo, here.clock);
      board->interrupt_line().wire_to(here.pic);
      here.person = std::make_unique<sim::SimulatedOperator>(config.habits, *board);
      here.board = std::move(board);
    } else if (const auto* quarn = std::get_if<sim::QuarnConfig>(&config.settings)) {
      here.board = std::make_unique<sim::QuarnBoard>(*quarn, here.clock);
    } else {
      std::fprintf(stderr, "board-model: %s has no board to serve\n", bench_path);
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "board-model: %s\n", error.what());
    return 2;
  }
  here.board->attach(here.bus);
  if (ioperm(kTestDevIrq, 16, 1) != 0) {
    std::fprintf(stderr, "board-model: ioperm 0x%x: %s\n", kTestDevIrq, std::strerror(errno));
    return 2;
  }
  // The board's output as the guest's ISA line: the level, so an edge comes where the model
  // makes one.
  here.pic.set_line_listener([](int line, bool level) {
    if (!drivable_line(line)) return;
    if (level) ++model->edges;
    outb(level ? 1 : 0, static_cast<std::uint16_t>(kTestDevIrq + line));
  });

  const int control = listen_on(socket_path);
  if (control < 0) {
    std::fprintf(stderr, "board-model: cannot listen on %s: %s\n", socket_path.c_str(),
                 std::strerror(errno));
    return 2;
  }

  const std::string devname = "DEVNAME=" + device;
  const char* info_argv[] = {devname.c_str()};
  cuse_info info{};
  info.dev_info_argc = 1;
  info.dev_info_argv = info_argv;
  cuse_lowlevel_ops ops{};
  ops.open = model_open;
  ops.read = model_read;
  ops.write = model_write;
  const char* fuse_argv[] = {"board-model", "-f", "-s"};
  int multithreaded = 0;
  fuse_session* session =
      cuse_lowlevel_setup(3, const_cast<char**>(fuse_argv), &info, &ops, &multithreaded, nullptr);
  if (!session) {
    std::fprintf(stderr, "board-model: cannot set up /dev/%s through /dev/cuse\n", device.c_str());
    return 2;
  }
  here.wall_mark_ns = wall_ns();
  fuse_buf buffer{};
  int status = 0;
  while (!fuse_session_exited(session)) {
    pollfd watched[2] = {{fuse_session_fd(session), POLLIN, 0}, {control, POLLIN, 0}};
    const int ready = poll(watched, 2, kIdleLookMs);
    if (ready < 0 && errno != EINTR) {
      status = 1;
      break;
    }
    if (ready <= 0) {
      here.idle();
      continue;
    }
    if (watched[1].revents & POLLIN) serve_control(control);
    if (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const int got = fuse_session_receive_buf(session, &buffer);
      if (got == -EINTR) continue;
      if (got <= 0) break;
      fuse_session_process_buf(session, &buffer);
    }
  }
  std::free(buffer.mem);
  cuse_lowlevel_teardown(session);
  close(control);
  unlink(socket_path.c_str());
  std::fputs(status_text().c_str(), stderr);
  return status;
}

int usage() {
  std::fputs(
      "usage: board-model serve BENCH.toml DEVNAME SOCKET\n"
      "       board-model tell SOCKET TEXT|-|--status\n",
      stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "tell") == 0) return tell(argv[2], argv[3]);
  return usage();
}
