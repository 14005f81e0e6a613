#include "runner/run_program.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "runner/command_line.h"
#include "sim/bench_file.h"
#include "station/exit.h"
#include "station/irq.h"
#include "station/station.h"
#include "station/terminal.h"

namespace runner {
namespace {

void on_exit_signal(int signal) {
  station::pending_exit_signal = signal;
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends so the run can end
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int fail(const Program& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
  return station::kExitUsage;
}

}  // namespace

int run_program(int argc, char** argv, const Program& program) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ParseResult parsed = parse_command_line(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program.name, parsed.error.c_str(),
                 usage(program.name).c_str());
    return station::kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(usage(program.name).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", program.name, BENCH_VERSION);
    return 0;
  }
  if (!options.sim) {
    return fail(program,
                "drives the real board at 0x300, but this build has no real-board backend yet; "
                "run it on the simulated bench with --sim");
  }
  // The bench is read before anything touches the screen, so a bad file is one line on stderr.
  sim::BenchConfig bench_config = program.healthy_bench();
  if (options.bench_file) {
    try {
      bench_config = sim::load_bench_file(*options.bench_file);
    } catch (const sim::BenchFileError& error) {
      return fail(program, error.what());
    }
  }

  std::FILE* trace = nullptr;
  if (options.trace_file) {
    trace = std::fopen(options.trace_file->c_str(), "w");
    if (!trace) {
      return fail(program, "cannot write the trace file " + *options.trace_file + ": " +
                               std::strerror(errno) + "; name a file in a writable folder");
    }
  }

  install_signal_handlers();

  // Keys come from the terminal when standard input is one, else standard input's bytes are the
  // keys; the screen is shown on the terminal whenever there is one.
  std::string why_no_terminal;
  std::unique_ptr<station::Terminal> terminal;
  const bool keys_from_terminal = isatty(STDIN_FILENO);
  terminal = station::Terminal::open(why_no_terminal);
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
  config.text_to_stdout = !isatty(STDOUT_FILENO);
  station::Station pc(config, std::move(keys));
  station::StationScope scope(pc);
  if (terminal) pc.set_display(terminal.get());
  pc.ports().set_tracing(trace != nullptr);

  int status = 0;
  std::string message;
  {
    sim::Bench bench(bench_config, pc);
    pc.set_panel(&bench);
    try {
      program.main();
    } catch (const station::StationExit& exit) {
      status = exit.status;
      message = exit.message;
    } catch (const std::exception& error) {
      status = 70;
      message = std::string(program.name) + ": internal error: " + error.what();
    }
    // The interrupt line goes back before the terminal does, whatever ended the run.
    try {
      station::restore_hooked_line();
    } catch (const station::StationExit&) {
    }
    pc.set_panel(nullptr);
  }
  station::pending_exit_signal = 0;
  if (terminal) terminal->restore(pc.screen());
  std::fflush(stdout);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  if (trace && !station::write_trace(trace, pc.ports().trace())) {
    std::fprintf(stderr, "%s: the trace file %s could not be written completely\n", program.name,
                 options.trace_file->c_str());
    if (status == 0) status = station::kExitUsage;
  }
  return status;
}

}  // namespace runner
