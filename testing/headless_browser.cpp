// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/headless_browser.h"

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace testing_support {
namespace {

// Starts a headless browser as a child process and hands back its DOM, a screenshot or a PDF, and
// decodes PNG files into RGB pixels. Each browser call adds its own arguments to a fixed list,
// runs it through run_command and waits for it to end. The profile and the error text live in one
// scratch folder per browser object, so a later call overwrites the error text of an earlier one.
// Failure shows as an empty string, false or nullopt.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int run_command(const std::vector<std::string>& argv, const std::filesystem::path& output,
                const std::filesystem::path& errors,
                const std::optional<std::filesystem::path>& input) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives them; execvp takes non-const pointers but does
  // not change the text.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = open(input ? input->c_str() : "/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit status 126 stands for a redirection that could not be opened, and 127 below for a
    // command that could not be started.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setsid();  // no terminal: the programs show no screen
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // For example, a command ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int HeadlessBrowser::run(const std::vector<std::string>& arguments,
                         const std::filesystem::path& output) {
  // A hung browser fails the test instead of holding it.
  std::vector<std::string> argv = {
      "timeout", "120", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
      "--no-default-browser-check", "--disable-extensions", "--disable-sync",
      "--disable-background-networking", "--disable-component-update",
      // Nothing may be fetched: every name resolves to nothing and
      // the proxy is a port no one listens on.
      "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
      "--user-data-dir=" + (folder_.path() / "profile").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_command(argv, output, folder_.path() / "errors");
}

std::string HeadlessBrowser::last_errors() const {
  return read_text(folder_.path() / "errors");
}

std::string HeadlessBrowser::dump_dom(const std::filesystem::path& page) {
  const auto output = folder_.path() / "dom.html";
  // A run stopped by the timeout also ends non-zero, so partial output is dropped.
  if (run({"--dump-dom", "file://" + std::filesystem::absolute(page).string()}, output) != 0)
    return "";
  return read_text(output);
}

bool HeadlessBrowser::screenshot(const std::filesystem::path& page,
                                 const std::filesystem::path& png, int width, int height) {
  // A picture left from an earlier run would satisfy the existence check below, so it goes first.
  std::filesystem::remove(png);
  // The picture is taken once the page has loaded and every stage of drawing has run (on virtual
  // time, so a loaded machine cannot hurry it): a frame drawn before its fonts or its final
  // layout would put the chart elsewhere.
  return run({"--hide-scrollbars", "--force-device-scale-factor=1",
              "--run-all-compositor-stages-before-draw", "--virtual-time-budget=5000",
              "--window-size=" + std::to_string(width) + "," + std::to_string(height),
              "--screenshot=" + std::filesystem::absolute(png).string(),
              "file://" + std::filesystem::absolute(page).string()},
             folder_.path() / "out") == 0 &&
         std::filesystem::exists(png);
}

bool HeadlessBrowser::print_to_pdf(const std::filesystem::path& page,
                                   const std::filesystem::path& pdf) {
  std::filesystem::remove(pdf);
  return run({"--no-pdf-header-footer", "--print-to-pdf=" + std::filesystem::absolute(pdf).string(),
              "file://" + std::filesystem::absolute(page).string()},
             folder_.path() / "out") == 0 &&
         std::filesystem::exists(pdf);
}

RgbImage::Rgb RgbImage::at(int x, int y) const {
  // Pixels lie row by row, three bytes each: at width 10, point (2, 1) starts at (10 + 2) * 3 =
  // 36. The caller keeps x and y inside the picture.
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        3;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

std::optional<RgbImage> read_png(const std::filesystem::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // The size depends on the format, so the format is set first.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A stride of 0 means rows without gaps; with no background given, transparent pixels blend onto
  // the zeroed buffer, which is black.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

RgbImage::Rgb colour(const std::string& hex) {
  // The first character is skipped, and the casts keep the low byte: #12ab34 gives 0x12, then
  // 0x12ab cut to 0xab, then 0x34.
  const unsigned long value = std::stoul(hex.substr(1), nullptr, 16);
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

}  // namespace testing_support
