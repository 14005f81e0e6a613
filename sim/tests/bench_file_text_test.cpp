// SPDX-License-Identifier: GPL-2.0-or-later
// A bench file is read through the descriptor that was checked: a path swapped for a FIFO is
// refused, never opened to wait for a writer nor read.
#include "sim/bench_file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/bench_file.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(BenchFileText, APathSwappedForAFifoIsRefusedNotWaitedOn) {
  // A folder of the test's own: a name made of the process id is met again (a new pid namespace
  // starts from the same ids, ids wrap) and may hold what a killed run or another user left.
  const testing_support::ScratchFolder scratch;
  const fs::path& folder = scratch.path();
  const fs::path bench = folder / "bench.toml";
  const fs::path fifo = folder / "fifo";
  const fs::path link = folder / "link.toml";
  const fs::path next = folder / "next.toml";
  std::ofstream(bench) << "board = \"Tervo-16\"\n";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(bench, link);

  // Flips the name between the file and the FIFO; whoever holds the FIFO open for reading gets
  // a line that is no bench (a reader that had waited in open would read it and complain of it).
  // A reader that closes before the line is written must not end the test by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (bool to_fifo = true; !done; to_fifo = !to_fifo) {
      fs::remove(next);
      fs::create_symlink(to_fifo ? fifo : bench, next);
      fs::rename(next, link);
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        [[maybe_unused]] auto n = ::write(writer, "not a bench\n", 12);
        ::close(writer);
      }
    }
  });
  int read_as_bench = 0;
  int refused = 0;
  // Both outcomes must come up; on a loaded machine the flipper may not run at all during the
  // first few thousand reads, so the reads go on until it has (bounded, should it never).
  for (int i = 0; i < 3000 || ((read_as_bench == 0 || refused == 0) && i < 1'000'000); ++i) {
    if (const auto read = sim::load_bench_file(link.string()); read) {
      ++read_as_bench;
    } else {
      const std::string& message = read.why();
      ++refused;
      if (message != link.string() + ": is not a regular file") {
        ADD_FAILURE() << "run " << i << ": " << message;
        break;
      }
    }
  }
  done = true;
  flipper.join();
  EXPECT_GT(read_as_bench, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
