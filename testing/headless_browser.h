// SPDX-License-Identifier: GPL-2.0-or-later
// A page opened in a real browser: Debian's Chromium, headless, with a profile of its own that is
// removed afterwards and no way out to the network. It dumps the DOM it built, takes a screenshot
// at a given window size, and prints the page to PDF. Also a PNG reader for the screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace testing_support {

// Runs `argv` (argv[0] looked up in PATH) with standard input from `input` (or /dev/null) and its
// standard output into `output`; standard error goes to `errors`. The exit status, or 128+N when
// signal N ended it.
int run_command(const std::vector<std::string>& argv, const std::filesystem::path& output,
                const std::filesystem::path& errors,
                const std::optional<std::filesystem::path>& input = std::nullopt);

class HeadlessBrowser {
 public:
  // The DOM of the page once loaded, as the browser serialises it; empty when it failed.
  std::string dump_dom(const std::filesystem::path& page);
  // A screenshot of the window's first `width` x `height` CSS pixels at one device pixel each.
  bool screenshot(const std::filesystem::path& page, const std::filesystem::path& png, int width,
                  int height);
  bool print_to_pdf(const std::filesystem::path& page, const std::filesystem::path& pdf);
  // What the browser said on standard error the last time, for a failure's message.
  std::string last_errors() const;

 private:
  int run(const std::vector<std::string>& arguments, const std::filesystem::path& output);
  ScratchFolder folder_;
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows of r, g, b
  struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
  };
  Rgb at(int x, int y) const;
};

// The PNG decoded to 8-bit RGB (libpng); nullopt when it is not one.
std::optional<RgbImage> read_png(const std::filesystem::path& png);

// "#e00000" as a colour.
RgbImage::Rgb colour(const std::string& hex);

}  // namespace testing_support
