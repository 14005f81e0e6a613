// SPDX-License-Identifier: GPL-2.0-or-later
// A SQLite results database that cannot take a run: locked, read-only, full or not a database.
// Each gives one line naming the cause and the remedy, keeps the run in the queue, leaves the
// file as it was, and once the fault is gone the next run brings the queued one along.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "results/database.h"
#include "results/recording.h"
#include "results/run_queue.h"
#include "results/run_writer.h"
#include "results/sqlite_database.h"
#include "results/tests/private_mounts.h"
#include "results/tests/sample_runs.h"
#include "testing/scratch_folder.h"

namespace {

using results_testing::in_private_mounts;
using results_testing::report_of;

std::int64_t runs_in(const std::filesystem::path& file) {
  auto database = results::open_sqlite(file.string(), false);
  return results::as_integer(database->query("SELECT count(*) FROM runs").at(0).at(0));
}

std::size_t queued(const std::string& queue) {
  return results::RunQueue(queue).waiting().size();
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SqliteFault : public testing::Test {
 protected:
  results::Recording recording(const std::filesystem::path& file) {
    return {{results::Database::Backend::sqlite, file.string()}, queue_};
  }
  std::string record(const std::filesystem::path& file) {
    results_testing::SampleRun run;
    run.dut = "SN-" + std::to_string(++runs_made_);
    return results::record_run(recording(file), report_of(run)).why();
  }

  testing_support::ScratchFolder scratch_;
  const std::string queue_ = (scratch_.path() / "state" / "queue.sqlite").string();
  int runs_made_ = 0;
};

TEST_F(SqliteFault, LockedByAnotherWriter) {
  const auto file = scratch_.path() / "results.sqlite";
  ASSERT_EQ(record(file), "");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string line = record(file);
  EXPECT_NE(line.find("another program holds it locked"), std::string::npos) << line;
  EXPECT_NE(line.find("waits in the queue " + queue_), std::string::npos) << line;
  EXPECT_EQ(queued(queue_), 1u);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(record(file), "");
  EXPECT_EQ(runs_in(file), 3);
  EXPECT_EQ(queued(queue_), 0u);
}

// Each run is on the disk when its write returns: a rollback journal synced in full at every
// commit (the only setting that says so). A write waits two seconds for a command that reads: a
// reader that holds its lock all the while fails it no sooner.
TEST_F(SqliteFault, EachCommitIsSyncedAndAWriteWaitsTwoSecondsForAReader) {
  const auto file = scratch_.path() / "results.sqlite";
  ASSERT_EQ(record(file), "");
  auto database = results::open_sqlite(file.string(), false);
  EXPECT_EQ(results::as_integer(database->query("PRAGMA synchronous").at(0).at(0)), 2);  // FULL
  EXPECT_EQ(*database->query("PRAGMA journal_mode").at(0).at(0), "truncate");
  EXPECT_EQ(results::as_integer(database->query("PRAGMA busy_timeout").at(0).at(0)), 2000);

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM runs", nullptr, nullptr, nullptr),
            SQLITE_OK);
  results_testing::SampleRun run;
  run.dut = "SN-busy";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(results::write_run(*database, "busy", report_of(run)), results::DatabaseError);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_TRUE(results::write_run(*database, "busy", report_of(run)));
}

TEST_F(SqliteFault, NotADatabase) {
  const auto file = scratch_.write("results.sqlite", std::string(4096, 'x'));
  const std::string line = record(file);
  EXPECT_NE(line.find("it is not a results database or it is damaged"), std::string::npos) << line;
  EXPECT_NE(line.find("move it aside"), std::string::npos) << line;
  EXPECT_EQ(contents(file), std::string(4096, 'x'));
  EXPECT_EQ(queued(queue_), 1u);

  std::filesystem::rename(file, scratch_.path() / "damaged.sqlite");
  EXPECT_EQ(record(file), "");
  EXPECT_EQ(runs_in(file), 2);
  EXPECT_EQ(queued(queue_), 0u);
}

TEST_F(SqliteFault, ReadOnlyFolder) {
  if (!results_testing::private_mounts_possible())
    GTEST_SKIP() << "needs root or user namespaces for a mount of its own (none in a chroot)";
  const auto folder = scratch_.path() / "line";
  std::filesystem::create_directory(folder);
  const auto file = folder / "results.sqlite";
  ASSERT_EQ(record(file), "");
  // Root too is stopped by a read-only mount; the queue is elsewhere and can be written.
  const std::string line = in_private_mounts([&] {
    results_testing::remount_read_only(folder.string());
    return record(file);
  });
  EXPECT_NE(line.find("it cannot be written"), std::string::npos) << line;
  EXPECT_NE(line.find("give this user write access"), std::string::npos) << line;
  EXPECT_EQ(queued(queue_), 1u);
  EXPECT_EQ(runs_in(file), 1);

  EXPECT_EQ(record(file), "");
  EXPECT_EQ(runs_in(file), 3);
}

TEST_F(SqliteFault, DiskFull) {
  if (!results_testing::private_mounts_possible())
    GTEST_SKIP() << "needs root or user namespaces for a mount of its own (none in a chroot)";
  const auto folder = scratch_.path() / "small";
  std::filesystem::create_directory(folder);
  const std::string line = in_private_mounts([&] {
    results_testing::mount_small_file_system(folder.string(), 256 * 1024);
    const auto file = folder / "results.sqlite";
    if (std::string first = record(file); !first.empty()) return "first run: " + first;
    // What is left of the file system goes to a file of another program.
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(), block.size())) {
    }
    return record(file);
  });
  EXPECT_NE(line.find("there is no space left for it"), std::string::npos) << line;
  EXPECT_NE(line.find("free space on its disk"), std::string::npos) << line;
  EXPECT_EQ(queued(queue_), 1u);
}

// A path that cannot be a database file: the line says what is wrong with it, not that the
// user lacks write access, and the run waits for the path to be put right.
TEST_F(SqliteFault, APathThatCannotBeADatabaseFile) {
  struct Case {
    std::filesystem::path file;
    const char* cause;
    const char* remedy;
  };
  std::filesystem::create_directory(scratch_.path() / "a-folder");
  const std::vector<Case> cases = {
      {scratch_.path() / "no-such-folder" / "results.sqlite", "its folder does not exist",
       "make the folder"},
      {scratch_.path() / "a-folder", "it is a folder", "name a database file"},
  };
  for (const auto& c : cases) {
    const std::string line = record(c.file);
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
    EXPECT_NE(line.find(c.remedy), std::string::npos) << line;
    EXPECT_EQ(line.find("write access"), std::string::npos) << line;
    EXPECT_NE(line.find("waits in the queue"), std::string::npos) << line;
  }
  EXPECT_EQ(queued(queue_), cases.size());
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "no-such-folder"));
}

TEST_F(SqliteFault, NoQueueEither) {
  const auto file = scratch_.write("results.sqlite", "not a database at all, and long enough");
  const auto blocked = scratch_.write("blocked", "a file where the queue's folder would be");
  const results::Recording nowhere{{results::Database::Backend::sqlite, file.string()},
                                   (blocked / "queue.sqlite").string()};
  const std::string line = results::record_run(nowhere, report_of({})).why();
  EXPECT_NE(line.find("nor could it be kept in the queue"), std::string::npos) << line;
  EXPECT_NE(line.find("the database will not have this run"), std::string::npos) << line;
}

}  // namespace
