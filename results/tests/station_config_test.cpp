// SPDX-License-Identifier: GPL-2.0-or-later
// The station's settings: read only from a trusted file (whatever else is put at their name is
// refused in one line, and never hangs or floods the run), the user's keys over the system's,
// and found in the password database's home where the environment gives none.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "results/recording.h"
#include "results/settings_file.h"
#include "results/station_config.h"
#include "results/tests/private_mounts.h"
#include "results/user_folders.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Tests how station settings are read, from single files up to the destination of a run.
// `read_one` and `error_without_file_powers` turn a read into plain values for the table of
// accepted and refused files; later tests merge several files, parse text directly, work out the
// user's path from given values, and finally run the whole search on private mounts. This helper
// writes the text before it sets the mode, so a file of mode 0000 still has its content, and sets
// the mode explicitly, so the umask does not alter it.
void write(const fs::path& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path) << text;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// Either `error` is empty and `config` holds what was read, or `error` says why not and `config`
// stays as constructed, with no results set.
struct Read {
  std::string error;
  results::StationConfig config;
};

Read read_one(const fs::path& path) {
  Read read;
  auto found = results::read_station_config({path.string()});
  if (found)
    read.config = *found;
  else
    read.error = found.why();
  return read;
}

// The same, read by a child without the powers that pass over file modes (which root has), so
// that a file this user may not read is one for root too; the child gives back the error.
std::string error_without_file_powers(const fs::path& path) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Version 3 of the call takes two data structs of 32 capabilities each, hence the array of
    // two; pid 0 means the calling process. All zeros drop the effective, permitted and
    // inheritable sets, so mode 0000 stops root's child as well.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2]{};
    if (::syscall(SYS_capset, &header, none) != 0) ::_exit(3);
    const std::string error = read_one(path).error;
    // The pipe carries the error alone; an empty one writes nothing and still counts as written.
    // The child leaves by `_exit`, so it neither runs the parent's exit handlers nor goes on with
    // the tests.
    const bool written =
        ::write(pipe_ends[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipe_ends[1]);
  std::string error;
  char buffer[512];
  // Ends at end of file, which comes only once no write end is open: the parent has closed its own
  // above, and the child's goes when it exits. Reading before the wait also means a child with a
  // long error cannot block on a full pipe.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 3 is a failed capset and 4 a short write. The text returned holds none of the
  // expected refusals, so the test fails rather than passing without having tried the read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return error;
}

// Each case plants one thing at the settings' name, reads it, and checks for either the value or
// the refusal. A link to /dev/zero would never come to an end and a FIFO without a writer would
// block a plain open, so a reader that does not look at the file type first would hang here.
TEST(StationSettings, AreReadOnlyFromAFileTheyCanTrust) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    // A piece of the error, not the whole of it: the path is checked apart, as it differs in every
    // run.
    const char* refusal;  // nullptr: read, and its results taken
    // Giving a file to another user takes root; for anyone else the case is passed over.
    bool only_as_root = false;
    // Reads in a child stripped of its capabilities, as root would otherwise read a file of mode
    // 0000.
    bool without_file_powers = false;
  } cases[] = {
      {"a file of this user's own", [](const fs::path& p) { write(p, "results = \"r.sqlite\"\n"); },
       nullptr},
      {"readable by everyone, written by its owner",
       [](const fs::path& p) { write(p, "results = \"r.sqlite\"\n", 0644); }, nullptr},
      {"a link to a file of this user's own",
       [](const fs::path& p) {
         // The real file lies beside the link, in the same scratch folder, and carries the mode.
         write(p.string() + ".real", "results = \"r.sqlite\"\n");
         fs::create_symlink(p.string() + ".real", p);
       },
       nullptr},
      {"at the size bound",
       [](const fs::path& p) {
         const std::string line = "results = \"r.sqlite\"\n";
         // Fills the file to the bound exactly with a comment line: 21 bytes of setting, 65514 of
         // '#' and a newline make 65536. The setting comes first and must still be found.
         write(p, line + std::string(results::kSettingsMostBytes - line.size() - 1, '#') + "\n");
       },
       nullptr},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "is a character device, not a file"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a FIFO, not a file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder, not a file"},
      {"a file anyone can write",
       [](const fs::path& p) { write(p, "results = \"r.sqlite\"\n", 0666); },
       "can be written by other users (mode 0666): settings are read only from a file its owner"
       " alone may write; chmod go-w "},
      {"a file its group can write",
       [](const fs::path& p) { write(p, "results = \"r.sqlite\"\n", 0660); },
       "can be written by other users (mode 0660)"},
      {"one byte past the size bound",
       [](const fs::path& p) { write(p, std::string(results::kSettingsMostBytes + 1, '\n')); },
       "is 65537 bytes, more than the 64 KiB that settings can be"},
      {"a file this user may not read",
       [](const fs::path& p) { write(p, "results = \"r.sqlite\"\n", 0000); },
       "cannot read the station's settings", false, true},
      {"a file of another user's",
       [](const fs::path& p) {
         // Mode 0644 lets no one but the owner write, so the refusal can come only from the owner.
         write(p, "results = \"r.sqlite\"\n", 0644);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       "belongs to another user (uid 65534)", true},
  };
  for (const auto& c : cases) {
    if (c.only_as_root && !root) continue;
    // A new folder for each case: links, FIFOs and folders can be made only where the name is
    // still free.
    testing_support::ScratchFolder scratch;
    const auto path = scratch.path() / "station.toml";
    c.plant(path);
    Read read;
    if (c.without_file_powers)
      read.error = error_without_file_powers(path);
    else
      read = read_one(path);
    if (!c.refusal) {
      EXPECT_EQ(read.error, "") << c.name;
      EXPECT_EQ(read.config.results, "r.sqlite") << c.name;
      continue;
    }
    EXPECT_NE(read.error.find("the station's settings " + path.string()), std::string::npos)
        << c.name << ": " << read.error;
    EXPECT_NE(read.error.find(c.refusal), std::string::npos) << c.name << ": " << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << c.name << ": " << read.error;
    // Says nothing for the case read in a child, which hands back only its error and leaves
    // `config` untouched.
    EXPECT_FALSE(read.config.results) << c.name;
  }
}

// Three ways of not being there: no such name, a link whose target is missing, and a path that
// runs through a plain file as if it were a folder. None is an error, and the settings come out
// empty.
TEST(StationSettings, WhatIsNotThereIsSkipped) {
  testing_support::ScratchFolder scratch;
  fs::create_symlink(scratch.path() / "nowhere", scratch.path() / "dangling.toml");
  write(scratch.path() / "a-file", "");
  const auto config = results::read_station_config(
      {(scratch.path() / "absent.toml").string(), (scratch.path() / "dangling.toml").string(),
       (scratch.path() / "a-file" / "station.toml").string()});
  ASSERT_TRUE(config) << config.why();
  EXPECT_FALSE(config->results);
  EXPECT_FALSE(config->queue);
}

// The system's keys hold where the user's file leaves them out; the user's win where it has them,
// whichever key it is.
TEST(StationSettings, TheUsersKeysWinOverTheSystems) {
  testing_support::ScratchFolder scratch;
  const auto system = scratch.path() / "system.toml";
  const auto user = scratch.path() / "user.toml";
  const auto absent = scratch.path() / "absent.toml";
  write(system, "results = \"line.sqlite\"\nqueue = \"system-queue.sqlite\"\n", 0644);
  write(user, "results = \"mine.sqlite\"\n");
  // The files are given system first, user second, and the later one wins key by key: in the first
  // case `results` comes from the user and `queue` from the system.
  const struct {
    std::vector<std::string> files;
    const char* results;
    const char* queue;
  } cases[] = {
      {{system, user}, "mine.sqlite", "system-queue.sqlite"},
      {{system, absent}, "line.sqlite", "system-queue.sqlite"},
      {{absent, user}, "mine.sqlite", nullptr},
  };
  for (const auto& c : cases) {
    const auto config = results::read_station_config(c.files);
    ASSERT_TRUE(config) << config.why();
    EXPECT_EQ(config->results, c.results) << c.files[0] << " then " << c.files[1];
    // A null pointer must become nullopt first, since comparing the optional string with a null
    // `const char*` would read through it.
    EXPECT_EQ(config->queue, c.queue ? std::optional<std::string>(c.queue) : std::nullopt)
        << c.files[0] << " then " << c.files[1];
  }
}

// Only text of the settings' shape (KEY = "TEXT" lines and comments) reaches the TOML parser, whose
// own faults lie far from it; what is refused names its line.
TEST(StationSettings, AreLinesOfKeysAndStrings) {
  const struct {
    const char* text;
    // The start of the error, with the line number in it: the list in `queue` stands on the second
    // line, so its error starts with s.toml:2.
    const char* error;  // "" when read
  } cases[] = {
      {"results = \"r.sqlite\"\r\n# a comment, with \xc3\xa9\n\n  queue='q.sqlite'  # queue\n", ""},
      {"results = \"\\u00e9\\t\\\"x\\\"\"\n", ""},
      {"results = \"r.sqlite\"", ""},
      {"[results]\n", "s.toml:1: something other than KEY = \"TEXT\" or a comment"},
      {"results = \"r\"\nqueue = [\"q\"]\n", "s.toml:2: a value that is not a string in quotes"},
      {"results = \"\"\"r\"\"\"\n", "s.toml:1: a string of three quotes"},
      {"results = \"r\n\"\n", "s.toml:1: a string left open at the end of its line"},
      {"results.x = \"r\"\n", "s.toml:1: a key not followed by '='"},
      {"results = \"\\q\"\n", "s.toml:1: a backslash that starts no escape TOML has"},
      {"results = \"\\u00\"\n", "s.toml:1: a \\u or \\U escape without its hexadecimal digits"},
      {"results = \"r\" queue = \"q\"\n", "s.toml:1: something other than KEY = \"TEXT\""},
      {"results = \"a\x01\"\n", "s.toml:1: a control character in a string"},
      {"results = \"r\"\nresults = \"s\"\n", "s.toml:2: "},  // the parser's own line
  };
  for (const auto& c : cases) {
    const auto config = results::parse_station_config(c.text, "s.toml");
    if (!*c.error) {
      EXPECT_EQ(config.why(), "") << c.text;
      // Every text that is read sets `results`, so one accepted but ignored would fail here.
      EXPECT_TRUE(config && config->results) << c.text;
    } else {
      EXPECT_FALSE(config) << c.text;
      // With position 0, rfind matches only at the start, so this is a starts-with check; what
      // follows the prefix is free to differ.
      EXPECT_EQ(config.why().rfind(c.error, 0), 0u) << c.text << ": " << config.why();
    }
  }
}

// Started privileged, a program cannot trust what the environment names (the set-up clears HOME
// then): the user's settings are where the password database puts the user's home.
TEST(StationSettings, TheUsersFileIsInTheAccountsHomeWhereTheEnvironmentCannotBeTrusted) {
  // The order tried is `config_home` if it is absolute, then `home` if it is not empty, then the
  // account's home. When `trusted` is false the first two are passed over even if set.
  const struct {
    const char* config_home;
    const char* home;
    bool trusted;
    const char* wanted;
  } cases[] = {
      {"/srv/config", "/home/op", true, "/srv/config/benchstation/station.toml"},
      {nullptr, "/home/op", true, "/home/op/.config/benchstation/station.toml"},
      {"relative", "/home/op", true, "/home/op/.config/benchstation/station.toml"},
      {nullptr, nullptr, true, "/home/account/.config/benchstation/station.toml"},
      {nullptr, "", true, "/home/account/.config/benchstation/station.toml"},
      {"/srv/config", "/home/op", false, "/home/account/.config/benchstation/station.toml"},
  };
  for (const auto& c : cases) {
    // The values are passed in, so no case has to change the environment of the test process.
    EXPECT_EQ(results::user_config_path_from(c.config_home, c.home, "/home/account", c.trusted),
              c.wanted)
        << (c.config_home ? c.config_home : "-") << " " << (c.home ? c.home : "-") << " "
        << c.trusted;
  }
  // With no home known at all the path is empty, not one that begins at the root folder.
  EXPECT_EQ(results::user_config_path_from(nullptr, nullptr, "", false), "");
}

// What a run does with HOME cleared, end to end: the settings in the account's home name where
// the run goes, over the system's, whose queue holds where the user's leave it out.
TEST(StationSettings, WithoutHomeARunFindsTheSettingsInTheAccountsHomeOverTheSystems) {
  if (!results_testing::private_mounts_possible())
    GTEST_SKIP() << "needs root or user namespaces for a mount of its own (none in a chroot)";
  const fs::path system = results::system_config_path();
  // Two levels up, so that the mount covers the settings' own folder as well, which need not exist
  // on this machine.
  const fs::path system_folder = system.parent_path().parent_path();
  if (!fs::is_directory(system_folder)) GTEST_SKIP() << system_folder << " is not there";
  // Whatever goes wrong inside comes back as text in place of the destination, so the comparison
  // at the end fails and shows the reason.
  const std::string found = results_testing::in_private_mounts([&] {
    const std::string home = results::account_home();
    if (home.empty() || !fs::is_directory(home)) return std::string("no home to mount over");
    // Both mounts must come before the writes below: they hide the real home and system folder,
    // which would otherwise receive the test's files, and whose own settings would otherwise be
    // read.
    results_testing::mount_small_file_system(home, 1024 * 1024);
    results_testing::mount_small_file_system(system_folder, 1024 * 1024);
    fs::create_directories(system.parent_path());
    write(system, "results = \"/srv/line/system.sqlite\"\nqueue = \"/srv/queue.sqlite\"\n", 0644);
    fs::create_directories(fs::path(home) / ".config" / "benchstation");
    write(fs::path(home) / ".config" / "benchstation" / "station.toml",
          "results = \"/srv/line/results.sqlite\"\n");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    const auto recording = results::find_recording(std::nullopt);
    // Two levels to check: the search itself can be refused, or it can succeed and find no
    // destination.
    if (!recording) return "refused: " + recording.why();
    if (!*recording) return std::string("no destination");
    return (*recording)->destination.target + " " + (*recording)->queue_path;
  });
  // The first half is the user's `results`, which beats system.sqlite; the second is the system's
  // `queue`, as the user's file has none.
  EXPECT_EQ(found, "/srv/line/results.sqlite /srv/queue.sqlite");
}

}  // namespace
