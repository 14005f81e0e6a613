// SPDX-License-Identifier: GPL-2.0-or-later
// The process that writes a confined run: the run goes to the database as record_run writes it,
// and a writer that never got going loses nothing: the run waits in the queue, and the line
// names the station's own process, not the database.
#include "results/writer_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "results/run_queue.h"
#include "results/sqlite_database.h"
#include "results/tests/sample_runs.h"
#include "testing/scratch_folder.h"

namespace {

using results_testing::report_of;

bool becomes_user() {
  return true;
}
bool cannot_become_user() {
  return false;
}

// A writer that finds `recording` in the settings.
results::WriterProcess::FindRecording finding(const results::Recording& recording) {
  return [recording] {
    return station::Result<std::optional<results::Recording>>(std::optional(recording));
  };
}

TEST(WriterProcess, WritesTheRunAsRecordRunDoes) {
  testing_support::ScratchFolder scratch;
  const results::Recording recording{
      {results::Database::Backend::sqlite, (scratch.path() / "results.sqlite").string()},
      (scratch.path() / "state" / "queue.sqlite").string()};
  results_testing::SampleRun run;
  run.dut = "SN-written-elsewhere";
  EXPECT_EQ(results::WriterProcess::start(&becomes_user, finding(recording))
                ->record(recording, report_of(run))
                .why(),
            "");
  auto database = results::open_sqlite(recording.destination.target, false);
  const auto duts = database->query("SELECT dut FROM runs");
  ASSERT_EQ(duts.size(), 1u);
  EXPECT_EQ(duts[0][0], "SN-written-elsewhere");
}

TEST(WriterProcess, AWriterThatEndedLeavesTheRunInTheQueue) {
  testing_support::ScratchFolder scratch;
  const results::Recording recording{
      {results::Database::Backend::sqlite, (scratch.path() / "results.sqlite").string()},
      (scratch.path() / "state" / "queue.sqlite").string()};
  const std::string line = results::WriterProcess::start(&cannot_become_user, finding(recording))
                               ->record(recording, report_of({}))
                               .why();
  EXPECT_NE(line.find("the run could not be recorded in the results database " +
                      recording.destination.target + ": the station's process that writes it ("),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(") ended before it did; it waits in the queue " + recording.queue_path),
            std::string::npos)
      << line;
  EXPECT_EQ(results::RunQueue(recording.queue_path).waiting().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(recording.destination.target));
}

// The run's end says only what the run is: where it goes is what the writer found itself, as the
// user, whatever a confined run (one that may be reading a hostile file) says it should be.
TEST(WriterProcess, WritesWhereItFoundNotWhereTheRunSays) {
  testing_support::ScratchFolder scratch;
  const results::Recording found{
      {results::Database::Backend::sqlite, (scratch.path() / "found.sqlite").string()},
      (scratch.path() / "state" / "queue.sqlite").string()};
  const results::Recording said{
      {results::Database::Backend::sqlite, (scratch.path() / "said.sqlite").string()},
      (scratch.path() / "elsewhere" / "queue.sqlite").string()};
  results_testing::SampleRun run;
  run.dut = "SN-where-found";
  EXPECT_EQ(results::WriterProcess::start(&becomes_user, finding(found))
                ->record(said, report_of(run))
                .why(),
            "");
  EXPECT_FALSE(std::filesystem::exists(said.destination.target));
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "elsewhere"));
  const auto duts =
      results::open_sqlite(found.destination.target, false)->query("SELECT dut FROM runs");
  ASSERT_EQ(duts.size(), 1u);
  EXPECT_EQ(duts[0][0], "SN-where-found");

  // Settings that named no database as the run began: nothing is written, and the line says so.
  const auto none = [] { return station::Result<std::optional<results::Recording>>(std::nullopt); };
  const std::string line =
      results::WriterProcess::start(&becomes_user, none)->record(said, report_of(run)).why();
  EXPECT_NE(line.find("the run was not recorded: the station's settings named no results database"),
            std::string::npos)
      << line;
  EXPECT_FALSE(std::filesystem::exists(said.destination.target));
}

// The writer tells the test who it is, through this pipe.
int writer_pid_pipe = -1;
bool becomes_user_telling_its_pid() {
  const pid_t pid = ::getpid();
  return ::write(writer_pid_pipe, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);
}

// A writer is reaped when it goes, whether it wrote a run or was given none: no zombie is left
// for the rest of the run.
TEST(WriterProcess, IsReapedWhenItGoes) {
  testing_support::ScratchFolder scratch;
  const results::Recording recording{
      {results::Database::Backend::sqlite, (scratch.path() / "results.sqlite").string()},
      (scratch.path() / "state" / "queue.sqlite").string()};
  for (const bool given_a_run : {false, true}) {
    SCOPED_TRACE(given_a_run ? "given a run" : "given none");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    writer_pid_pipe = ends[1];
    pid_t pid = -1;
    {
      const auto writer =
          results::WriterProcess::start(&becomes_user_telling_its_pid, finding(recording));
      ASSERT_EQ(::read(ends[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
      if (given_a_run) {
        EXPECT_EQ(writer->record(recording, report_of({})).why(), "");
      }
    }
    ::close(ends[0]);
    ::close(ends[1]);
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "writer " << pid << " not reaped";
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
