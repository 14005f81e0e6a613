// SPDX-License-Identifier: GPL-2.0-or-later
// A file a run writes: written beside its name and put there once complete, never through a link,
// one run at a time, and what is not a file named for what it is.
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <seccomp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using output::OutputFile;

// Each test builds its own folder, so names such as r.json cannot collide between tests, and the
// destructor removes whatever is left in it. Removal takes an error_code, so a failure there does
// not throw out of a destructor.
struct Scratch {
  Scratch() {
    // mkdtemp writes the chosen letters over the XXXXXX, so the name has to be a writable array
    // and not a string literal.
    char name[] = "/tmp/output-file-XXXXXX";
    path = mkdtemp(name);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A file that cannot be opened reads as an empty string, just as an empty file does; tests that
// care about the difference also ask exists().
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(const std::string& path, const std::string& text) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
  // the text is in the file before the caller goes on. Text already there is truncated first.
  std::ofstream(path) << text;
}

// lstat looks at the name itself, so a dangling link counts as existing, where stat would report
// it missing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The report file at `path`, or nullptr with the refusal's line in `error`.
std::unique_ptr<OutputFile> open_file(const std::string& path, std::string& error,
                                      const std::vector<output::ProtectedFile>& guarded = {}) {
  // `guarded` lists files the output must not turn out to be; a match is refused with that file's
  // label in the line.
  auto file = OutputFile::open(path, "the report file", guarded);
  // Taken before the file is moved out, and assigned on every call, so one `error` string can
  // serve several opens in a test.
  error = file.why();
  return file ? std::move(*file) : nullptr;
}

// Writes `text` through a file's stream and closes it.
void write_through(OutputFile& file, const std::string& text) {
  // An ASSERT in a helper returns from the helper alone: the calling test goes on and fails at its
  // end.
  const auto stream = file.begin();
  ASSERT_TRUE(stream) << stream.why();
  std::fputs(text.c_str(), *stream);
  // fputs may only fill the stream's buffer; a write that fails can first show when fclose flushes
  // it, so its result is checked too.
  ASSERT_EQ(std::fclose(*stream), 0);
}

TEST(OutputFile, TheNameKeepsTheOldFileUntilTheNewOneIsComplete) {
  Scratch scratch;
  const std::string path = scratch.file("r.json");
  const std::string temporary = path + OutputFile::kTemporarySuffix;
  // The old text is longer than the new one, so writing over it without truncating would leave a
  // tail that the comparison with "new\n" catches.
  write_all(path, "the old report, longer than the new one\n");
  // Set to a mode other than the 0644 that a usual umask of 022 gives a new file, so the check at
  // the end can tell kept permissions from default ones.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  std::string error;
  auto file = open_file(path, error);
  ASSERT_NE(file, nullptr) << error;
  write_through(*file, "new\n");
  // Between closing the stream and commit() both versions exist: the old text at the name, the
  // whole new text under the temporary's name.
  EXPECT_EQ(read_all(path), "the old report, longer than the new one\n");
  EXPECT_EQ(read_all(temporary), "new\n");
  EXPECT_EQ(file->commit().why(), "");
  EXPECT_EQ(read_all(path), "new\n");
  EXPECT_FALSE(exists(temporary));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
}

// A commit in a child process whose calls `failing` fail with `error` (a seccomp filter, so the
// kernel itself refuses them): the child's commit() line, or why the child could not try.
std::string commit_with_failing(const std::string& path, std::initializer_list<int> failing,
                                int error) {
  // The work is done in a child because a loaded seccomp filter cannot be taken off a process
  // again; the parent keeps its system calls and gets the line through this pipe.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string line;
    std::string open_error;
    auto file = open_file(path, open_error);
    if (!file) {
      line = "not opened: " + open_error;
    } else {
      const auto stream = file->begin();
      std::fputs("new\n", *stream);
      std::fclose(*stream);
      // Loaded after the stream is closed, so opening and writing run unhindered and the refused
      // calls are met in commit() alone.
      scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
      // The kernel returns `error` for these calls without running them. An empty list leaves a
      // filter that allows everything.
      for (int call : failing) seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 0);
      if (!filter || seccomp_load(filter) != 0)
        line = "no filter";
      else
        line = file->commit().why();
    }
    // _exit runs no destructors, so `file` is not cleaned up here: a temporary that is gone
    // afterwards was removed by commit() itself. It also keeps the child from flushing stdio
    // buffers copied from the parent.
    const ssize_t written = ::write(pipe_fds[1], line.data(), line.size());
    ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string line;
  char buffer[256];
  // The parent has closed its own write end, so read returns 0 once the child exits. Reading comes
  // before waitpid so that a child blocked on a full pipe could not stall both.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal, or one that wrote its line short, gives this text instead of an
  // empty line that would look like a successful commit.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? line : "the child failed";
}

// The new file is on the disk before it takes the name (a sync that fails stops the rename), and
// a sync or a rename that fails leaves the old file at the name and no temporary beside it.
TEST(OutputFile, ACommitThatCannotSyncOrRenameLeavesTheOldFileAndNoTemporary) {
  // Each row names several calls that do the same job, so the test does not depend on which of
  // them commit() or the C library uses.
  const struct {
    const char* failing;
    std::initializer_list<int> calls;
    int error;
    const char* line;
  } cases[] = {
      {"fsync", {SCMP_SYS(fsync), SCMP_SYS(fdatasync)}, EIO, "Input/output error"},
      {"rename",
       {SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2)},
       EACCES,
       "Permission denied"},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string path = scratch.file("r.json");
    write_all(path, "old\n");
    // The line is compared whole: with EACCES for the renames it must be exactly "Permission
    // denied".
    EXPECT_EQ(commit_with_failing(path, c.calls, c.error), c.line) << c.failing;
    EXPECT_EQ(read_all(path), "old\n") << c.failing;
    EXPECT_FALSE(exists(path + OutputFile::kTemporarySuffix)) << c.failing;
  }
  Scratch scratch;  // the same child with nothing failing commits
  const std::string path = scratch.file("r.json");
  write_all(path, "old\n");
  // Shows that the failures above come from the refused calls and not from the fork or the filter;
  // EIO is unused here, as no call is listed.
  EXPECT_EQ(commit_with_failing(path, {}, EIO), "");
  EXPECT_EQ(read_all(path), "new\n");
}

TEST(OutputFile, AFileNeverCommittedLeavesTheNameAsItWasAndNoTemporary) {
  Scratch scratch;
  const std::string old_path = scratch.file("old.json");
  const std::string new_path = scratch.file("new.json");
  write_all(old_path, "old\n");
  // Four rounds: an existing and a new name, each dropped before begin() and after a finished
  // write. Every round must leave the state the next one starts from.
  for (const bool begun : {false, true}) {
    for (const std::string& path : {old_path, new_path}) {
      std::string error;
      auto file = open_file(path, error);
      ASSERT_NE(file, nullptr) << error;
      if (begun) write_through(*file, "half a report");
      // Destroying the object without commit() is what abandons the output.
      file.reset();
      EXPECT_FALSE(exists(path + OutputFile::kTemporarySuffix)) << path;
    }
    EXPECT_EQ(read_all(old_path), "old\n");
    EXPECT_FALSE(exists(new_path));
  }
}

TEST(OutputFile, ASecondWriterIsRefusedUntilTheFirstHasFinished) {
  Scratch scratch;
  const std::string path = scratch.file("r.json");
  std::string error;
  auto first = open_file(path, error);
  ASSERT_NE(first, nullptr) << error;
  // The refused attempt must also leave the first writer's temporary alone, which the first commit
  // below then proves.
  EXPECT_EQ(open_file(path, error), nullptr);
  EXPECT_NE(error.find("r.json: another run is writing it"), std::string::npos) << error;
  write_through(*first, "first\n");
  ASSERT_EQ(first->commit().why(), "");
  // `first` is still alive here, so it is commit() and not the destructor that lets the next
  // writer in.
  auto second = open_file(path, error);
  ASSERT_NE(second, nullptr) << error;
  write_through(*second, "second\n");
  ASSERT_EQ(second->commit().why(), "");
  EXPECT_EQ(read_all(path), "second\n");
}

TEST(OutputFile, ATemporaryAKilledRunLeftMakesWayForTheRunsOwn) {
  Scratch scratch;
  const std::string path = scratch.file("r.json");
  // Nobody holds this leftover, so it must not be taken for a running writer. Its 10000 bytes
  // would show behind the three of "{}\n" if it were reused without being emptied.
  write_all(path + OutputFile::kTemporarySuffix, std::string(10000, 'x'));
  std::string error;
  auto file = open_file(path, error);
  ASSERT_NE(file, nullptr) << error;
  write_through(*file, "{}\n");
  ASSERT_EQ(file->commit().why(), "");
  EXPECT_EQ(read_all(path), "{}\n");
}

TEST(OutputFile, ALinkAtTheNameIsReplacedAndNeverWrittenThrough) {
  Scratch scratch;
  const std::string victim = scratch.file("victim");
  write_all(victim, "keep\n");
  const struct {
    const char* name;
    // The dangling target lies in a folder that does not exist, so following the link could not
    // succeed; the last check makes sure the folder was not made either.
    std::string target;
  } links[] = {{"to-a-file", victim}, {"dangling", scratch.file("nowhere/at-all")}};
  for (const auto& link : links) {
    const std::string path = scratch.file(link.name);
    ASSERT_EQ(::symlink(link.target.c_str(), path.c_str()), 0);
    std::string error;
    auto file = open_file(path, error);
    ASSERT_NE(file, nullptr) << link.name << ": " << error;
    write_through(*file, "report\n");
    ASSERT_EQ(file->commit().why(), "") << link.name;
    struct stat info {};
    // stat would follow a link and report a regular file for "to-a-file" even if nothing had been
    // replaced.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << link.name;
    EXPECT_EQ(read_all(path), "report\n") << link.name;
  }
  EXPECT_EQ(read_all(victim), "keep\n");
  EXPECT_FALSE(exists(scratch.file("nowhere")));
}

TEST(OutputFile, WhatIsNotAFileIsNamedForWhatItIs) {
  Scratch scratch;
  const std::string socket_path = scratch.file("sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // bind makes the socket's name in the folder; no listen is needed, as the name's kind is all
  // that is tested.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A blocking open of a FIFO for writing waits until someone reads it, so this case would hang
  // the test if the refusal depended on such an open.
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string taken = scratch.file("taken");
  // Here the name itself is free and the temporary's name is occupied. The expected line spells
  // out ".incomplete", so it changes together with kTemporarySuffix.
  ASSERT_EQ(::symlink("anywhere", (taken + OutputFile::kTemporarySuffix).c_str()), 0);
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {socket_path, "sock: it is a socket, not a file"},
      {fifo, "fifo: it is a FIFO that no one reads"},
      {scratch.path, ": it is a folder"},
      {taken, "a symbolic link has the name of its temporary file " + taken + ".incomplete"},
      {scratch.file("no/such/folder/r.json"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(open_file(c.path, error), nullptr) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The refusal must fit on one line, whatever its cause.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  ::close(listener);
}

TEST(OutputFile, ADeviceIsWrittenInPlaceAlsoThroughALinkOfOnesOwn) {
  Scratch scratch;
  const std::string link = scratch.file("discard");
  ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
  // Putting a new file in place by rename would, for root, replace /dev/null for the whole
  // machine; so no temporary may appear and the link must still be a link afterwards.
  for (const std::string& path : {std::string("/dev/null"), link}) {
    std::string error;
    auto file = open_file(path, error);
    ASSERT_NE(file, nullptr) << error;
    write_through(*file, "gone\n");
    EXPECT_EQ(file->commit().why(), "");
    EXPECT_FALSE(exists(path + OutputFile::kTemporarySuffix));
  }
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(OutputFile, TwoOutputsOfOneRunNamingOneNewFileAreRefused) {
  Scratch scratch;
  const std::string path = scratch.file("same");
  // Opened but not committed, so the name does not exist yet and the second open has to go by
  // identities(). The line must name the trace file, not claim that another run is writing.
  auto trace = OutputFile::open(path, "the trace file", {});
  ASSERT_TRUE(trace) << trace.why();
  std::string error;
  EXPECT_EQ(open_file(path, error, (*trace)->identities()), nullptr);
  EXPECT_NE(error.find("same: it is also the trace file"), std::string::npos) << error;
  // Nor through a link to one of them (/dev/stdout with standard output redirected to a file).
  const std::string read = scratch.file("bench.toml");
  write_all(read, "board = \"Tervo-16\"\n");
  const std::string link = scratch.file("to-bench");
  ASSERT_EQ(::symlink(read.c_str(), link.c_str()), 0);
  // A link at the name is otherwise replaced, yet one that leads to a guarded file is refused, so
  // the comparison has to look at the link's target too.
  EXPECT_EQ(open_file(link, error, output::protected_files({{"the bench file", read}})), nullptr);
  EXPECT_NE(error.find("to-bench: it is also the bench file"), std::string::npos) << error;
  EXPECT_FALSE(exists(link + OutputFile::kTemporarySuffix));
}

// In a folder with the sticky bit another user's name cannot be replaced (the kernel refuses the
// rename without the capability the run gives up); it is refused at once, saying what it is.
TEST(OutputFile, AnotherUsersLinkInAStickyFolderIsRefusedNamingTheLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  Scratch scratch;
  const std::string shared = scratch.file("shared");
  constexpr uid_t kOther = 65534;
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  // mkdir's mode is cut by the umask (022 turns 01777 into 01755), so chmod sets it again in full.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // With the folder given away as well, root owns neither the folder nor the names in it, the one
  // combination the sticky bit refuses.
  ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);
  const std::string victim = scratch.file("victim");
  write_all(victim, "keep\n");
  const struct {
    std::string name;
    std::string target;
    std::string says;
  } cases[] = {
      {"link", victim, "it is a symbolic link (to " + victim + ") that another user owns"},
      {"dangling", scratch.file("nowhere"),
       "it is a symbolic link (to " + scratch.file("nowhere") +
           ", which does not exist) that another user owns"},
  };
  for (const auto& c : cases) {
    const std::string path = shared + "/" + c.name;
    ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
    // lchown changes the link itself; chown would follow it, giving away the victim or failing on
    // the dangling one.
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
    std::string error;
    EXPECT_EQ(open_file(path, error), nullptr) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_FALSE(exists(path + OutputFile::kTemporarySuffix)) << c.name;
  }
  const std::string file = shared + "/theirs.json";
  write_all(file, "theirs\n");
  // Writable by all, so the refusal below rests on who owns the file and not on its permissions.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
  std::string error;
  EXPECT_EQ(open_file(file, error), nullptr);
  EXPECT_NE(error.find("it belongs to another user, in a folder with the sticky bit"),
            std::string::npos)
      << error;
  EXPECT_EQ(read_all(victim), "keep\n");
  EXPECT_EQ(read_all(file), "theirs\n");
}

// The sticky bit keeps a name for its owner and the folder's: a file of either is replaced, as is
// any name in a folder without the bit, however open to all.
TEST(OutputFile, AStickyFolderKeepsANameOnlyFromThoseWhoOwnNeitherItNorTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user take root";
  constexpr uid_t kOther = 65534;
  // Root runs this, so owner 0 is "mine". The last two rows have the same owners and differ in the
  // bit alone: 01777 refuses, 0777 lets the file be replaced.
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t file_owner;
    bool replaced;
  } cases[] = {
      {"sticky, the folder mine, the file theirs", 01777, 0, kOther, true},
      {"sticky, the folder theirs, the file mine", 01777, kOther, 0, true},
      {"sticky, both theirs", 01777, kOther, kOther, false},
      {"open to all without the bit, both theirs", 0777, kOther, kOther, true},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string folder = scratch.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    const std::string path = folder + "/r.json";
    write_all(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), c.file_owner, c.file_owner), 0);
    std::string error;
    auto file = open_file(path, error);
    EXPECT_EQ(file != nullptr, c.replaced) << c.name << ": " << error;
    // The refused row ends here; the others must also get through commit(), since a rename could
    // still fail after a successful open.
    if (!file) continue;
    write_through(*file, "new\n");
    EXPECT_EQ(file->commit().why(), "") << c.name;
    EXPECT_EQ(read_all(path), "new\n") << c.name;
  }
}

// Only a link of the user's own or the system's is written through to a FIFO: another user's
// link leads where that user chose, so it is replaced like any other link.
TEST(OutputFile, AnotherUsersLinkToAFifoIsReplacedNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's link takes root";
  constexpr uid_t kOther = 65534;
  // This folder is root's own and has no sticky bit, so the link's owner does not get the open
  // refused, as it does in a shared sticky folder.
  Scratch scratch;
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string path = scratch.file("r.json");
  ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
  // Only the link is given away; the FIFO stays root's, so the link's owner is what decides.
  ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
  std::string error;
  auto file = open_file(path, error);
  ASSERT_NE(file, nullptr) << error;
  write_through(*file, "new\n");
  EXPECT_EQ(file->commit().why(), "");
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read_all(path), "new\n");
  // The FIFO must still be there as a FIFO: the link was replaced, not what it led to.
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
