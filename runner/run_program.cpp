#include "runner/run_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/command_line.h"
#include "runner/output_file.h"
#include "runner/shipped_benches.h"
#include "sim/bench_file.h"
#include "station/escaped_text.h"
#include "station/exit.h"
#include "station/hardware/board_ports.h"
#include "station/hardware/privileges.h"
#include "station/hardware/uio_interrupt.h"
#include "station/station.h"
#include "station/terminal.h"

namespace runner {
namespace {

void on_exit_signal(int signal) {
  station::pending_exit_signal = signal;
}

// Every signal that would end the process on its own ends the run instead, so that the interrupt
// line and the terminal are put back first.
constexpr int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends so the run can end
  for (int signal : kExitSignals) {
    // A signal ignored when we start stays ignored (nohup, a background job's Ctrl-C).
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

// A run ended by a signal ends the process by that signal, once everything is put back, so that
// the shell (and a script's loop) sees what happened.
void end_by_signal(int status) {
  const int signal = status - 128;
  for (int each : kExitSignals) {
    if (each != signal) continue;
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
  }
}

// Every message is one line of text, whatever a path or a file put into it.
int fail(const Program& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, station::escaped(message).c_str());
  return station::kExitUsage;
}

// The board's change-of-state interrupt line.
constexpr int kBoardIrq = 5;

std::string executable_path(const char* argv0) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0;
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

int run_program(int argc, char** argv, const Program& program) {
  // A standard descriptor left closed by whoever started us would be handed to the next file
  // opened (the board's ports, the trace), and text meant for the screen would land there.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (::open("/dev/null", O_RDWR) != fd) return station::kExitUsage;
    }
  }
  const CommandLineProgram command_line{program.name, program.description,
                                        program.takes_board_interrupt};
  ParseResult parsed = parse_command_line(command_line, {argv + 1, argv + argc});
  if (!parsed.error.empty()) {
    std::fputs(usage_error_text(command_line, station::escaped(parsed.error)).c_str(), stderr);
    return station::kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.help || options.version) {
    const std::string text = options.help ? help_text(command_line) : version_text(command_line);
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  const std::string bench_folder = shipped_bench_folder(executable_path(argv[0]));
  if (options.list_benches) {
    const auto benches = shipped_benches(bench_folder);
    if (benches.empty()) {
      return fail(program, "no shipped benches in " + bench_folder + "; is the program installed?");
    }
    std::fputs(bench_list_text(benches).c_str(), stdout);
    return 0;
  }
  // The real board's ports are opened with the privileges the binary was given; those are then
  // given up for good, before anything the user names (bench, trace, --uio device) or the
  // terminal is opened. This is the main thread and no other has started yet.
  namespace hardware = station::hardware;
  std::unique_ptr<hardware::BoardPorts> board_ports;
  if (!options.sim) {
    std::string error;
    board_ports =
        hardware::BoardPorts::open(hardware::current_system(), executable_path(argv[0]), error);
    if (!board_ports) return fail(program, error);
  }
  if (auto error = hardware::drop_privileges(); !error.empty()) return fail(program, error);
  std::unique_ptr<hardware::UioInterrupt> board_interrupt;
  if (options.uio_device) {
    std::string error;
    board_interrupt =
        hardware::UioInterrupt::open(program.name, *options.uio_device, kBoardIrq, error);
    if (!board_interrupt) return fail(program, error);
  } else if (!options.sim && program.takes_board_interrupt) {
    std::fprintf(stderr,
                 "%s: no interrupt source is connected (no --uio=/dev/uioN), so the interrupt "
                 "test will fail every step; see docs/hardware.md\n",
                 program.name);
  }
  // The bench is read before anything touches the screen, so a bad file is one line on stderr.
  sim::BenchConfig bench_config = program.healthy_bench();
  std::vector<std::pair<std::string, std::string>> files_read;
  if (options.bench_file) {
    try {
      const BenchChoice bench = choose_bench(*options.bench_file, bench_folder);
      if (!bench.error.empty()) return fail(program, bench.error);
      files_read.emplace_back("the bench file", bench.path);
      bench_config = sim::load_bench_file(bench.path);
    } catch (const sim::BenchFileError& error) {
      return fail(program, error.what());
    }
  }

  // The trace is checked now but emptied only once the run is sure to start.
  std::unique_ptr<OutputFile> trace_target;
  if (options.trace_file) {
    std::string error;
    trace_target =
        OutputFile::open(*options.trace_file, "the trace file", protected_files(files_read), error);
    if (!trace_target) return fail(program, error);
  }

  install_signal_handlers();

  // Keys come from the terminal when standard input is one, else standard input's bytes are the
  // keys; the screen is shown on the terminal whenever there is one.
  std::string why_no_terminal;
  std::unique_ptr<station::Terminal> terminal;
  const bool keys_from_terminal = isatty(STDIN_FILENO);
  terminal = station::Terminal::open(why_no_terminal);
  if (!terminal && !why_no_terminal.empty()) return fail(program, why_no_terminal);
  std::unique_ptr<station::TraceFile> trace;
  if (trace_target) {
    std::string error;
    if (std::FILE* file = trace_target->begin(error)) {
      trace = std::make_unique<station::TraceFile>(file);
      // A device that takes nothing (/dev/full) is refused before the run, not found out after.
      if (!trace->flush())
        error = "cannot write the trace file " + *options.trace_file + ": " +
                std::strerror(trace->error());
    }
    if (!error.empty()) {
      terminal.reset();
      return fail(program, error);
    }
  }
  std::unique_ptr<station::KeySource> keys;
  if (keys_from_terminal && terminal) {
    keys = terminal->key_source();
  } else {
    keys = std::make_unique<station::ByteStreamKeySource>(STDIN_FILENO);
  }

  station::StationConfig config;
  config.program = program.name;
  config.clock_mode =
      options.fast ? station::BenchClock::Mode::fast : station::BenchClock::Mode::live;
  config.wall_clock = board_ports != nullptr;
  config.text_to_stdout = !isatty(STDOUT_FILENO);
  station::Station pc(config, std::move(keys));
  station::StationScope scope(pc);
  if (terminal) pc.set_display(terminal.get());
  pc.ports().set_trace_sink(trace.get());
  if (board_ports) board_ports->attach(pc.ports());
  if (board_interrupt) pc.add_interrupt_source(*board_interrupt);

  station::RunEnd end;
  {
    std::optional<sim::Bench> bench;
    if (options.sim) {
      bench.emplace(bench_config, pc);
      pc.set_panel(&*bench);
    }
    end = pc.run(program.main);
    pc.set_panel(nullptr);
  }
  int status = end.status;
  const std::string& message = end.message;
  station::pending_exit_signal = 0;
  if (terminal) {
    terminal->restore(pc.screen());
    // As DOS did, a key the program left unread waits for the shell; not after a break, when
    // the operator wants the run gone, keys and all.
    if (keys_from_terminal && status == 0) terminal->give_back(pc.keyboard().take_unread());
  }
  std::fflush(stdout);
  if (!message.empty()) std::fprintf(stderr, "%s\n", station::escaped(message).c_str());
  if (board_interrupt && board_interrupt->missed() > 0) {
    std::fprintf(stderr,
                 "%s: %s counted %llu interrupts that came while the line was still being "
                 "served; the program did not see them\n",
                 program.name, station::escaped(board_interrupt->name()).c_str(),
                 static_cast<unsigned long long>(board_interrupt->missed()));
  }
  if (board_ports && board_ports->failed() > 0) {
    std::fprintf(stderr, "%s: %llu accesses to the board's ports through /dev/port failed\n",
                 program.name, static_cast<unsigned long long>(board_ports->failed()));
  }
  if (trace && !trace->close()) {
    std::fprintf(stderr, "%s: the trace file %s could not be written completely: %s\n",
                 program.name, station::escaped(*options.trace_file).c_str(),
                 std::strerror(trace->error()));
    if (status == 0) status = station::kExitUsage;
  }
  if (status > 128) end_by_signal(status);
  return status;
}

}  // namespace runner
