// SPDX-License-Identifier: GPL-2.0-or-later
// Where the station's queue lives when the settings name none: a file of the user's own, whatever
// of the environment is missing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// Queued reports name the boards, the operator and the destination: the folder made for them is
// the user's alone.
TEST(QueueFolder, IsMadeForThisUserAlone) {
  testing_support::ScratchFolder scratch;
  const auto folder = scratch.path() / "state" / "benchstation";
  results::RunQueue queue((folder / "results-queue.sqlite").string());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A folder anyone can write that another user made (such as one planted under /tmp) could have
// its queue file swapped under this user: it is refused, naming the remedy.
TEST(QueueFolder, OfAnotherUserThatEveryoneCanWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  testing_support::ScratchFolder scratch;
  const auto folder = scratch.path() / "planted";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  try {
    results::RunQueue queue((folder / "results-queue.sqlite").string());
    ADD_FAILURE() << "the planted folder was taken for the queue";
  } catch (const results::DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("belongs to another user"), std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find("queue ="), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "results-queue.sqlite"));
}

}  // namespace
