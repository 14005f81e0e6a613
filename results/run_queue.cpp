// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/run_queue.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "results/run_writer.h"
#include "results/sqlite_database.h"
#include "results/user_folders.h"
#include "station/utc_text.h"

namespace results {
namespace {

const char* backend_name(Database::Backend backend) {
  return backend == Database::Backend::sqlite ? "sqlite" : "postgresql";
}

}  // namespace

std::string queue_path_from(const char* state_home, const char* home, const char* account_home,
                            unsigned uid) {
  std::filesystem::path folder;
  if (state_home && *state_home == '/') {
    folder = std::filesystem::path(state_home) / "benchstation";
  } else if (home && *home) {
    folder = std::filesystem::path(home) / ".local" / "state" / "benchstation";
  } else if (account_home && *account_home) {
    // The user's home before a shared folder such as /tmp, where the first user to make the file
    // would hold every other user's queued runs.
    folder = std::filesystem::path(account_home) / ".local" / "state" / "benchstation";
  } else {
    folder = "/tmp/benchstation-" + std::to_string(uid);
  }
  return (folder / "results-queue.sqlite").string();
}

std::string default_queue_path() {
  const char* home = trusted_variable("HOME");
  const std::string account = home && *home ? std::string() : account_home();
  return queue_path_from(trusted_variable("XDG_STATE_HOME"), home, account.c_str(), ::getuid());
}

RunQueue::RunQueue(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid != ::geteuid() && (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX))
      throw DatabaseError(Fault::other,
                          "its folder " + folder.string() +
                              " belongs to another user and every user can write it: name a"
                              " queue of this user's own with 'queue =' in the station's"
                              " settings, or set HOME");
  }
  database_ = open_sqlite(path, true);
  database_->execute(
      "CREATE TABLE IF NOT EXISTS queued_runs (run_id TEXT PRIMARY KEY, backend TEXT NOT NULL,"
      " target TEXT NOT NULL, report TEXT NOT NULL, reason TEXT NOT NULL, queued TEXT NOT NULL)");
}

void RunQueue::keep(const Entry& entry) {
  database_->execute(
      "INSERT INTO queued_runs (run_id, backend, target, report, reason, queued)"
      " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (run_id) DO NOTHING",
      {entry.run_id, backend_name(entry.destination.backend), entry.destination.target,
       entry.report, entry.reason, station::utc_now_text()});
}

std::vector<RunQueue::Entry> RunQueue::waiting(const std::optional<Destination>& destination) {
  std::vector<Row> rows;
  if (destination) {
    rows = database_->query(
        "SELECT run_id, backend, target, report, reason FROM queued_runs"
        " WHERE backend = $1 AND target = $2 ORDER BY queued, run_id",
        {backend_name(destination->backend), destination->target});
  } else {
    rows = database_->query(
        "SELECT run_id, backend, target, report, reason FROM queued_runs ORDER BY queued, run_id");
  }
  std::vector<Entry> entries;
  for (auto& row : rows) {
    const auto backend =
        *row[1] == "sqlite" ? Database::Backend::sqlite : Database::Backend::postgresql;
    entries.push_back({*row[0], {backend, *row[2]}, *row[3], *row[4]});
  }
  return entries;
}

void RunQueue::sent(const std::string& run_id) {
  database_->execute("DELETE FROM queued_runs WHERE run_id = $1", {run_id});
}

Sending send_queued(RunQueue& queue, const Destination& destination, Database& database,
                    std::optional<std::size_t> most) {
  Sending sending;
  for (const auto& entry : queue.waiting(destination)) {
    if (most && sending.sent == *most) break;
    try {
      write_run(database, entry.run_id, entry.report);
    } catch (const std::invalid_argument& error) {
      sending.unsendable.push_back("the queued run " + entry.run_id +
                                   " cannot be sent to any database (" + error.what() +
                                   "): it stays in the queue for a look");
      continue;
    }
    queue.sent(entry.run_id);
    ++sending.sent;
  }
  return sending;
}

}  // namespace results
