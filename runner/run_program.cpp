// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/run_program.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "record/run_keeper.h"
#include "runner/command_line.h"
#include "runner/end_report.h"
#include "runner/other_board.h"
#include "runner/setup_steps.h"
#include "runner/shipped_benches.h"
#include "runner/terminfo_environment.h"
#include "station/escaped_text.h"
#include "station/exit.h"
#include "station/standard_output.h"
#include "station/station.h"

namespace runner {
namespace {

// Every message is one line of text, whatever a path or a file put into it.
int fail(const Program& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, station::escaped(message).c_str());
  return station::kExitSetupFailed;
}

// Output the program ends after: status 0 once it has all reached standard output.
int wrote_standard_output(const Program& program, const std::string& text) {
  station::write_standard_output(text);
  const std::string error = station::standard_output_error(program.name);
  if (error.empty()) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return station::kExitWriteError;
}

std::string executable_path(const char* argv0) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0;
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

int run_program(int argc, char** argv, const Program& program) {
  if (!fill_closed_standard_descriptors()) return station::kExitSetupFailed;
  keep_terminfo_to_the_system(started_privileged());
  const CommandLineProgram command_line{program.name, program.description,
                                        program.takes_board_interrupt,
                                        program.profile && program.profile->polls()};
  ParseResult parsed = parse_command_line(command_line, {argv + 1, argv + argc});
  auto usage_mistake = [&](const std::string& error) {
    std::fputs(usage_error_text(command_line, station::escaped(error)).c_str(), stderr);
    return station::kExitUsage;
  };
  if (!parsed.error.empty()) return usage_mistake(parsed.error);
  const Options& options = parsed.options;
  if (options.help || options.version) {
    const std::string text = options.help ? help_text(command_line) : version_text(command_line);
    return wrote_standard_output(program, text);
  }
  const std::string executable = executable_path(argv[0]);
  const std::string bench_folder = shipped_bench_folder(executable);
  if (options.list_benches) {
    const auto benches = shipped_benches(bench_folder);
    if (benches.empty()) {
      return fail(program, "no shipped benches in " + bench_folder + "; is the program installed?");
    }
    return wrote_standard_output(program, bench_list_text(benches));
  }

  // In privilege order: the ports with the binary's privileges, which then go for good, before
  // anything the user names (--uio device, bench, trace) or the terminal is opened. This is the
  // main thread and no other has started yet.
  auto board_ports = open_board_ports(options, executable);
  if (!board_ports) return fail(program, board_ports.why());
  if (auto dropped = drop_privileges(); !dropped) return fail(program, dropped.why());
  if (*board_ports) {
    if (auto error = (*board_ports)->confine(); !error.empty()) return fail(program, error);
  }
  auto board_interrupt = open_board_interrupt(program, options);
  if (!board_interrupt) return fail(program, board_interrupt.why());
  auto bench = read_bench(program, options, bench_folder);
  if (!bench) return bench.usage() ? usage_mistake(bench.why()) : fail(program, bench.why());
  const auto wrong_board =
      options.sim ? other_board(program.name, program.boards, bench->config.board()) : std::nullopt;
  if (wrong_board) std::fprintf(stderr, "%s: %s\n", program.name, wrong_board->message.c_str());
  auto trace_target = check_trace(options, *bench);
  if (!trace_target) return fail(program, trace_target.why());
  const record::Provenance provenance = record::make_provenance(
      program.name, options.sim,
      bench->files_read.empty() ? std::nullopt : std::optional(bench->files_read.front().second),
      options.dut);
  auto keeper = open_run_keeper(program, options, *bench, trace_target->get(), provenance);
  if (!keeper) return fail(program, keeper.why());
  ExitSignals signals;
  const bool keys_from_terminal = isatty(STDIN_FILENO);
  auto terminal = open_terminal();
  if (!terminal) return fail(program, terminal.why());
  auto trace = start_trace(trace_target->get(), options, provenance.line());
  if (!trace) {
    terminal->reset();
    return fail(program, trace.why());
  }
  if (std::string error; *keeper && !(*keeper)->begin(error)) {
    terminal->reset();
    return fail(program, error);
  }

  station::StationConfig config;
  config.program = program.name;
  // The real board's accesses take the time they take; a simulated bench keeps its own time.
  config.pace = *board_ports != nullptr ? station::Pace::wall
                : options.fast          ? station::Pace::fast
                                        : station::Pace::live;
  config.text_to_stdout = !isatty(STDOUT_FILENO);
  station::Station pc(config, choose_keys(terminal->get(), keys_from_terminal));
  station::StationScope scope(pc);
  if (*terminal) pc.set_display(terminal->get());
  pc.ports().set_trace_sink(trace->get());
  station::PortMapping board_mapping;
  if (*board_ports) board_mapping = (*board_ports)->attach(pc.ports());
  if (*board_interrupt) pc.add_interrupt_source(**board_interrupt);
  if (*keeper) (*keeper)->attach(pc);

  station::RunEnd end;
  station::ReadTally board_reads;
  {
    std::optional<sim::Bench> simulated;
    if (options.sim) {
      simulated.emplace(bench->config, pc);
      if (wrong_board) simulated->set_notice(wrong_board->panel);
      pc.set_panel(&*simulated);
    }
    end = pc.run(program.main);
    pc.set_panel(nullptr);
    if (simulated) board_reads = simulated->board_reads();
  }
  if (*board_ports) board_reads = (*board_ports)->reads();
  const int status =
      report_end({program.name, pc, terminal->get(), keys_from_terminal, board_interrupt->get(),
                  board_ports->get(), board_reads, trace->get(), trace_target->get(),
                  options.trace_file ? &*options.trace_file : nullptr, keeper->get()},
                 end);
  if (status > 128) ExitSignals::end_by_signal(status);
  return status;
}

}  // namespace runner
