// SPDX-License-Identifier: GPL-2.0-or-later
// Where the station's queue lives when the settings name none: a file of the user's own, whatever
// of the environment is missing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "results/database.h"
#include "results/run_queue.h"
#include "testing/scratch_folder.h"

namespace {

// Sets or unsets one variable for the test and puts back what was there.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (was_)
      ::setenv(name_, was_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

std::string home_of_this_user() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(QueuePath, FollowsTheEnvironment) {
  const struct {
    const char* state_home;
    const char* home;
    std::string wanted;
  } cases[] = {
      {"/srv/state", "/home/op", "/srv/state/benchstation/results-queue.sqlite"},
      {nullptr, "/home/op", "/home/op/.local/state/benchstation/results-queue.sqlite"},
      {"relative/state", "/home/op", "/home/op/.local/state/benchstation/results-queue.sqlite"},
  };
  for (const auto& c : cases) {
    EnvironmentVariable state("XDG_STATE_HOME", c.state_home);
    EnvironmentVariable home("HOME", c.home);
    EXPECT_EQ(results::default_queue_path(), c.wanted)
        << (c.state_home ? c.state_home : "(no XDG_STATE_HOME)");
  }
}

// A shared folder such as /tmp would put every user's queued runs in one file that the first of
// them owns: the others' runs could be read, changed or refused there.
TEST(QueuePath, WithoutHomeInTheEnvironmentIsInTheUsersHomeFolder) {
  const std::string home = home_of_this_user();
  if (home.empty()) GTEST_SKIP() << "this user has no entry in the password database";
  for (const char* missing_home : {static_cast<const char*>(nullptr), ""}) {
    EnvironmentVariable state("XDG_STATE_HOME", nullptr);
    EnvironmentVariable unset_home("HOME", missing_home);
    EXPECT_EQ(results::default_queue_path(),
              home + "/.local/state/benchstation/results-queue.sqlite")
        << (missing_home ? "HOME empty" : "HOME unset");
  }
}

// With no home at all the queue is in a folder of this user's own under /tmp, never one that
// every such user shares.
TEST(QueuePath, WithNoHomeAtAllIsAFolderOfTheUsersOwnUnderTmp) {
  EXPECT_EQ(results::queue_path_from(nullptr, nullptr, nullptr, 1234),
            "/tmp/benchstation-1234/results-queue.sqlite");
  EXPECT_EQ(results::queue_path_from("", "", "", 0), "/tmp/benchstation-0/results-queue.sqlite");
  EXPECT_EQ(results::queue_path_from(nullptr, nullptr, "/home/op", 1234),
            "/home/op/.local/state/benchstation/results-queue.sqlite");
}

// Queued reports name the boards, the operator and the destination: the folder and the file made
// for them are the user's alone.
TEST(QueueFolder, IsMadeForThisUserAlone) {
  testing_support::ScratchFolder scratch;
  const auto folder = scratch.path() / "state" / "benchstation";
  results::RunQueue queue((folder / "results-queue.sqlite").string());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "results-queue.sqlite").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Whoever else could write the queue's folder or file would choose the runs this user sends and
// where: such a queue is refused, in one line that names it and what to do, and never used.
TEST(QueueFolder, NotThisUsersAloneIsRefused) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  const auto give_away = [](const fs::path& path) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
  };
  const auto plant_file = [](const fs::path& path, mode_t mode) {
    std::ofstream(path) << "planted";
    fs::permissions(path, static_cast<fs::perms>(mode));
  };
  const struct {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& file)> plant;
    const char* refusal;
    bool only_as_root = false;
  } cases[] = {
      {"a folder its group shares (2770)",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
       },
       "the queue's folder {folder} can be written by other users (mode 2770): a queue is one"
       " user's alone, and a line shares its runs through its results server (results ="
       " \"postgresql://...\"), not a queue; chmod go-w {folder}, or name a queue in a folder of"
       " this user's own with 'queue =' in the station's settings"},
      {"a folder anyone can write",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
       },
       "the queue's folder {folder} can be written by other users (mode 0777)"},
      {"a file anyone can write in a folder of this user's own",
       [&](const fs::path& folder, const fs::path& file) {
         fs::create_directory(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
         plant_file(file, 0666);
       },
       "the queue {file} can be written by other users (mode 0666)"},
      {"a link in place of the file",
       [](const fs::path& folder, const fs::path& file) {
         fs::create_directory(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
         fs::create_symlink("/dev/null", file);
       },
       "the queue {file} is a link"},
      {"a file in place of the folder",
       [&](const fs::path& folder, const fs::path&) { plant_file(folder, 0600); },
       "the queue's folder {folder} is not a folder"},
      {"another user's folder made first (0755) with a file anyone can write (0666)",
       [&](const fs::path& folder, const fs::path& file) {
         fs::create_directory(folder);
         plant_file(file, 0666);
         give_away(file);
         give_away(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
       },
       "the queue's folder {folder} belongs to another user (uid 65534), who could plant runs in"
       " it or read this user's: a queue is one user's alone; remove it, or name a queue",
       true},
      {"another user's folder that everyone can write (0777)",
       [&](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         give_away(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
       },
       "the queue's folder {folder} belongs to another user (uid 65534)", true},
      {"another user's file in this user's folder",
       [&](const fs::path& folder, const fs::path& file) {
         fs::create_directory(folder);
         ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
         plant_file(file, 0600);
         give_away(file);
       },
       "the queue {file} belongs to another user (uid 65534)", true},
  };
  for (const auto& c : cases) {
    if (c.only_as_root && !root) continue;
    testing_support::ScratchFolder scratch;
    const auto folder = scratch.path() / ("benchstation-" + std::to_string(::getuid()));
    const auto file = folder / "results-queue.sqlite";
    c.plant(folder, file);
    std::string refusal = c.refusal;
    for (const auto& [name, path] : {std::pair{"{folder}", folder}, {"{file}", file}})
      for (std::size_t at; (at = refusal.find(name)) != std::string::npos;)
        refusal.replace(at, std::string(name).size(), path.string());
    std::error_code ignored;
    const auto size_before = fs::file_size(file, ignored);
    try {
      results::RunQueue queue(file.string());
      ADD_FAILURE() << c.name << ": taken for the queue";
    } catch (const results::QueueError& error) {
      EXPECT_NE(std::string(error.what()).find(refusal), std::string::npos)
          << c.name << ": " << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << c.name;
    }
    EXPECT_EQ(fs::file_size(file, ignored), size_before) << c.name << ": the file was written";
    EXPECT_FALSE(fs::exists(file.string() + "-journal")) << c.name;
  }
}

}  // namespace
