// SPDX-License-Identifier: GPL-2.0-or-later
// The recorded behaviour of every program on every shipped bench: the screen at each key wait and
// at the end, the text stream as it goes to a standard output that is not a terminal, the exit
// status and a digest of the port trace. A restructuring of the station must leave all of it byte
// for byte as it is; a change of behaviour shows here and is recorded on purpose (see README in
// this folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/bench_run.h"
#include "testing/program_run.h"
#include "testing/shipped_runs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;
using testing_support::ScreenShot;

using Case = testing_support::ShippedRun;

std::vector<Case> every_case() {
  return testing_support::every_shipped_run();
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.program->name) + "_" + info.param.bench;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// FNV-1a over every access, field by field: equal digests mean the same accesses at the same times.
std::string trace_digest(const std::vector<station::PortAccess>& trace) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  auto add = [&hash](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      hash ^= (value >> (8 * i)) & 0xFF;
      hash *= 0x100000001b3u;
    }
  };
  for (const auto& access : trace) {
    add(access.time_ns, 8);
    add(static_cast<std::uint8_t>(access.kind), 1);
    add(access.port, 2);
    add(access.value, 1);
  }
  char text[80];
  std::snprintf(text, sizeof text, "%zu accesses, digest %016llx", trace.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

void write_screen(std::ostream& out, const std::string& heading, const ScreenShot& shot) {
  out << "== " << heading << ": bench time " << shot.now_ns << " ns, cursor column "
      << shot.cursor_column << " row " << shot.cursor_row << "\n";
  // Bars keep every row's trailing spaces visible and safe from editors.
  for (const auto& row : shot.rows) out << "|" << row << "|\n";
}

void write_trace(const fs::path& path, const std::vector<station::PortAccess>& trace) {
  std::ofstream out(path);
  char line[64];
  for (const auto& access : trace) {
    std::snprintf(line, sizeof line, "%llu %c %03x %02x\n",
                  static_cast<unsigned long long>(access.time_ns), static_cast<char>(access.kind),
                  access.port, access.value);
    out << line;
  }
}

// Runs `body` with standard output going to a file; returns what was written to it.
template <typename Body>
std::string capture_stdout(Body body) {
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(file), STDOUT_FILENO);
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// The text stream as reviewable lines: each line quoted with C escapes (so a trailing space or a
// carriage return shows), a run of one piece of text inside a line written once with its count
// (`812 * "DATA="`), and a run of identical blocks of lines written once with its count. A
// different stream, even by one byte, gives a different record.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\' || c == '"')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

std::string quoted(std::string_view line) {
  constexpr std::size_t kLongestPiece = 16;
  constexpr std::size_t kShortestRun = 32;  // characters; shorter runs read better as they are
  std::string out;
  std::size_t literal = 0;
  auto flush = [&](std::size_t end) {
    if (end > literal)
      out += (out.empty() ? "\"" : " \"") + escaped(line.substr(literal, end - literal)) + "\"";
  };
  for (std::size_t i = 0; i < line.size();) {
    std::size_t best_length = 0;
    std::size_t best_count = 0;
    for (std::size_t length = 1; length <= kLongestPiece && i + 2 * length <= line.size();
         ++length) {
      std::size_t count = 1;
      while (i + (count + 1) * length <= line.size() &&
             line.compare(i + count * length, length, line, i, length) == 0)
        ++count;
      if (count > 1 && count * length >= kShortestRun &&
          count * length > best_count * best_length) {
        best_length = length;
        best_count = count;
      }
    }
    if (best_count == 0) {
      ++i;
      continue;
    }
    flush(i);
    out += (out.empty() ? "" : " ") + std::to_string(best_count) + " * \"" +
           escaped(line.substr(i, best_length)) + "\"";
    i += best_count * best_length;
    literal = i;
  }
  flush(line.size());
  return out + "\n";
}

std::string stream_record(const std::string& text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + start, end - start);
    start = end;
  }
  constexpr std::size_t kLongestBlock = 16;
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t best_length = 1;
    std::size_t best_count = 1;
    for (std::size_t length = 1; length <= kLongestBlock && i + 2 * length <= lines.size();
         ++length) {
      std::size_t count = 1;
      while (i + (count + 1) * length <= lines.size() &&
             std::equal(lines.begin() + i, lines.begin() + i + length,
                        lines.begin() + i + count * length))
        ++count;
      if (count > 1 && count * length > best_count * best_length) {
        best_length = length;
        best_count = count;
      }
    }
    if (best_count > 1) out += std::to_string(best_count) + " times {\n";
    for (std::size_t j = i; j < i + best_length; ++j) out += quoted(lines[j]);
    if (best_count > 1) out += "}\n";
    i += best_length * best_count;
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class GoldenRecord : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenRecord, ScreensTextStatusAndTraceAreAsRecorded) {
  const Case& c = GetParam();
  const auto bench = testing_support::shipped_bench(c.bench + ".toml");

  // On the screen, as in a terminal.
  std::ostringstream screens;
  std::vector<station::PortAccess> screen_trace;
  {
    ProgramRun run(bench, c.program->keys());
    const int status = run.run(c.program->main);
    screens << "exit status " << status << "\n";
    screens << "exit message: " << run.exit_message() << "\n";
    screens << "trace: " << trace_digest(run.trace()) << "\n";
    for (std::size_t i = 0; i < run.key_waits().size(); ++i)
      write_screen(screens, "key wait " + std::to_string(i + 1), run.key_waits()[i]);
    write_screen(screens, "end", run.final_screen());
    screen_trace = run.trace();
  }

  // With standard output redirected: printf and puts text goes there.
  std::string stream;
  {
    station::StationConfig config;
    config.text_to_stdout = true;
    ProgramRun run(bench, c.program->keys(), config);
    int status = -1;
    stream = capture_stdout([&] { status = run.run(c.program->main); });
    screens << "redirected run: exit status " << status << ", exit message: " << run.exit_message()
            << ", trace: " << trace_digest(run.trace()) << "\n";
  }

  const fs::path expected_dir = fs::path(GOLDEN_DIR) / c.program->name;
  const fs::path screens_file = expected_dir / (c.bench + ".screens");
  const fs::path text_file = expected_dir / (c.bench + ".stdout");
  const std::string text = stream_record(stream);
  if (const char* dir = std::getenv("GOLDEN_TRACE_DIR")) {
    fs::create_directories(fs::path(dir) / c.program->name);
    write_trace(fs::path(dir) / c.program->name / (c.bench + ".trace"), screen_trace);
  }
  if (std::getenv("GOLDEN_UPDATE")) {
    write_file(screens_file, screens.str());
    write_file(text_file, text);
    return;
  }
  ASSERT_TRUE(fs::exists(screens_file)) << screens_file << " is not recorded (GOLDEN_UPDATE=1)";
  EXPECT_EQ(screens.str(), read_file(screens_file)) << screens_file;
  EXPECT_EQ(text, read_file(text_file)) << text_file;
}

INSTANTIATE_TEST_SUITE_P(ShippedBenches, GoldenRecord, ::testing::ValuesIn(every_case()),
                         case_name);

}  // namespace
