// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/run_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "results/run_writer.h"
#include "results/sqlite_database.h"
#include "results/user_folders.h"
#include "station/utc_text.h"

namespace results {
namespace {

// Holds runs in a SQLite table until their destination has them. Opening a RunQueue checks the
// folder, then the file, and only then lets SQLite open it; the table's rowid is the order of
// arrival that the reads follow. A sender first takes the lock with take_sending, then send_queued
// lists a batch with next, loads one report at a time, commits the batch at the destination and
// only afterwards deletes it here with sent. A stop between those two commits leaves runs in both
// places, which is harmless because the destination ignores an id it has.
const char* backend_name(Database::Backend backend) {
  return backend == Database::Backend::sqlite ? "sqlite" : "postgresql";
}

// The inverse of backend_name: whatever is not "sqlite" is taken as PostgreSQL, so a third backend
// needs a change in both. Both columns are NOT NULL, which is why the values are dereferenced
// unchecked.
Destination destination_of(const Value& backend, const Value& target) {
  return {*backend == "sqlite" ? Database::Backend::sqlite : Database::Backend::postgresql,
          *target};
}

// The mask drops the file type bits, so four digits at most remain and fit the buffer: 0100664
// gives "0664".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

constexpr const char* kOwnQueue =
    "name a queue in a folder of this user's own with 'queue =' in the station's settings";

// The queue's folder and file are this user's, and no one else may write them: anyone who could
// would choose the runs this user sends, and where to.
void require_own(const std::string& what, const std::string& path, const struct stat& info) {
  if (info.st_uid != ::geteuid())
    throw QueueError(what + " " + path + " belongs to another user (uid " +
                     std::to_string(info.st_uid) +
                     "), who could plant runs in it or read this user's: a queue is one user's"
                     " alone; remove it, or " +
                     kOwnQueue);
  // Only the write bits of group and others count: 0755 passes, 0775 is refused.
  if (info.st_mode & (S_IWGRP | S_IWOTH))
    throw QueueError(what + " " + path + " can be written by other users (mode " +
                     octal(info.st_mode) +
                     "): a queue is one user's alone, and a line shares its runs through its"
                     " results server (results = \"postgresql://...\"), not a queue; chmod go-w " +
                     path + ", or " + kOwnQueue);
}

void check_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  // An error here is left to the mkdir below, which then fails and names the cause. Only the last
  // folder is made with mode 0700; its parents get the default permissions.
  std::filesystem::create_directories(folder.parent_path(), ignored);
  // Tried without looking first, so two programs starting at once do not trip over each other. A
  // folder already there (EEXIST) goes on to the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw QueueError("cannot make the queue's folder " + folder.string() + ": " +
                     std::strerror(errno));
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0)
    throw QueueError("cannot look at the queue's folder " + folder.string() + ": " +
                     std::strerror(errno));
  if (!S_ISDIR(info.st_mode))
    throw QueueError("the queue's folder " + folder.string() + " is not a folder: " + kOwnQueue);
  require_own("the queue's folder", folder.string(), info);
}

// Made here, the user's alone (0600), before SQLite opens it; one that is there is held to the
// same rules.
void check_file(const std::string& path) {
  // O_NOFOLLOW makes a link as the last part of the path fail with ELOOP, and O_NONBLOCK keeps the
  // open from waiting on something that is no regular file, which the S_ISREG test then refuses.
  station::Descriptor fd(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == ELOOP)
      throw QueueError("the queue " + path + " is a link: a queue is a file of its own; " +
                       kOwnQueue);
    throw QueueError("cannot open the queue " + path + ": " + std::strerror(errno));
  }
  struct stat info {};
  // Asked of the open descriptor, so the answer is about the very file that was opened. errno is
  // saved because closing the descriptor may change it.
  const int looked = ::fstat(fd.get(), &info);
  const int error = errno;
  // Closed before SQLite opens the file: closing any descriptor of a file drops the POSIX locks
  // the process holds on it, SQLite's among them.
  fd.reset();
  if (looked != 0)
    throw QueueError("cannot look at the queue " + path + ": " + std::strerror(error));
  if (!S_ISREG(info.st_mode))
    throw QueueError("the queue " + path + " is not a file: " + kOwnQueue);
  require_own("the queue", path, info);
}

// For a queue that sits beside its sending lock: the lock's name.
std::string lock_path(const std::string& path) {
  return path + ".sending";
}

}  // namespace

std::string queue_path_from(const char* state_home, const char* home, const char* account_home,
                            unsigned uid) {
  std::filesystem::path folder;
  // Only an absolute XDG_STATE_HOME counts. With "state" there and HOME=/home/u, the queue is
  // /home/u/.local/state/benchstation/results-queue.sqlite.
  if (state_home && *state_home == '/') {
    folder = std::filesystem::path(state_home) / "benchstation";
  } else if (home && *home) {
    folder = std::filesystem::path(home) / ".local" / "state" / "benchstation";
  } else if (account_home && *account_home) {
    // The user's home before a shared folder such as /tmp, where the first user to make the file
    // would hold every other user's queued runs.
    folder = std::filesystem::path(account_home) / ".local" / "state" / "benchstation";
  } else {
    // Refused when another user made it first (the folder's rules above).
    folder = "/tmp/benchstation-" + std::to_string(uid);
  }
  return (folder / "results-queue.sqlite").string();
}

std::string default_queue_path() {
  const char* home = trusted_variable("HOME");
  // The password database is asked only when HOME gives nothing. An empty answer leads on to the
  // folder in /tmp.
  const std::string account = home && *home ? std::string() : account_home();
  return queue_path_from(trusted_variable("XDG_STATE_HOME"), home, account.c_str(), ::getuid());
}

RunQueue::RunQueue(const std::string& path) : path_(path) {
  // A bare file name has no parent path, so no folder is made or checked for it.
  if (const auto folder = std::filesystem::path(path).parent_path(); !folder.empty())
    check_folder(folder);
  check_file(path);
  database_ = open_sqlite(path, true);
  // The TEXT primary key leaves the table its separate rowid, on which the order of the runs and
  // the positions in `next` rest; making it WITHOUT ROWID would break both.
  database_->execute(
      "CREATE TABLE IF NOT EXISTS queued_runs (run_id TEXT PRIMARY KEY, backend TEXT NOT NULL,"
      " target TEXT NOT NULL, report TEXT NOT NULL, reason TEXT NOT NULL, queued TEXT NOT NULL)");
  // A destination's runs in the order they came, read without their reports.
  database_->execute(
      "CREATE INDEX IF NOT EXISTS queued_runs_by_destination ON queued_runs (backend, target)");
}

RunQueue::~RunQueue() = default;

// An id already queued keeps its first report, reason and place in the order; the second entry is
// dropped without an error.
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
        " WHERE backend = $1 AND target = $2 ORDER BY rowid",
        {backend_name(destination->backend), destination->target});
  } else {
    rows = database_->query(
        "SELECT run_id, backend, target, report, reason FROM queued_runs ORDER BY rowid");
  }
  std::vector<Entry> entries;
  for (auto& row : rows)
    entries.push_back({*row[0], destination_of(row[1], row[2]), *row[3], *row[4]});
  return entries;
}

// `after` is exclusive, and 0 starts at the oldest run because rowids here begin at 1. A sender
// passes the last position it dealt with to go on from there.
std::vector<RunQueue::Waiting> RunQueue::next(const Destination& destination, std::int64_t after,
                                              std::size_t most) {
  // The cast makes length count bytes; on text it counts characters, so "µ" in UTF-8 would count
  // as 1 instead of 2.
  const auto rows = database_->query(
      "SELECT rowid, run_id, length(CAST(report AS BLOB)) FROM queued_runs"
      " WHERE backend = $1 AND target = $2 AND rowid > $3 ORDER BY rowid LIMIT $4",
      {backend_name(destination.backend), destination.target, value(after),
       value(static_cast<std::uint64_t>(most))});
  std::vector<Waiting> waiting;
  for (const auto& row : rows)
    waiting.push_back({std::stoll(*row[0]), *row[1], std::stoull(*row[2])});
  return waiting;
}

std::optional<std::string> RunQueue::report(const std::string& run_id) {
  auto rows = database_->query("SELECT report FROM queued_runs WHERE run_id = $1", {run_id});
  if (rows.empty()) return std::nullopt;
  return std::move(*rows[0][0]);
}

std::size_t RunQueue::count(const Destination& destination) {
  return std::stoull(*database_
                          ->query("SELECT count(*) FROM queued_runs WHERE backend = $1 AND"
                                  " target = $2",
                                  {backend_name(destination.backend), destination.target})
                          .at(0)
                          .at(0));
}

// A destination's place is that of its oldest run still queued: with runs for A, B, A the order is
// A, B, and once the first has been sent it is B, A.
std::vector<Destination> RunQueue::destinations() {
  std::vector<Destination> destinations;
  for (const auto& row : database_->query("SELECT backend, target FROM queued_runs"
                                          " GROUP BY backend, target ORDER BY min(rowid)"))
    destinations.push_back(destination_of(row[0], row[1]));
  return destinations;
}

// One transaction for the whole list, so a batch leaves the queue together. An id no longer there
// deletes nothing and is no error.
void RunQueue::sent(const std::vector<std::string>& run_ids) {
  Transaction transaction(*database_);
  for (const auto& run_id : run_ids)
    database_->execute("DELETE FROM queued_runs WHERE run_id = $1", {run_id});
  transaction.commit();
}

bool RunQueue::take_sending(bool wait) {
  // The descriptor is kept in the object, so the lock lasts as long as the RunQueue, and taking it
  // again through the same object succeeds at once. The kernel also drops it when the process
  // ends, so a lock file left behind blocks no one.
  if (!sending_lock_) {
    const std::string lock = lock_path(path_);
    sending_lock_.reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!sending_lock_)
      throw QueueError("cannot open the queue's sending lock " + lock + ": " +
                       std::strerror(errno));
  }
  while (::flock(sending_lock_.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    // A signal interrupted the wait; the lock is asked for again.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw QueueError("cannot lock the queue's sending lock " + lock_path(path_) + ": " +
                     std::strerror(errno));
  }
  return true;
}

// Database faults come back in the Sending instead of being thrown, so the caller still learns how
// many runs went before them.
Sending send_queued(RunQueue& queue, const Destination& destination, Database& database,
                    std::optional<std::size_t> most) {
  // A batch is one transaction at the destination and one in the queue: few syncs to the disk
  // for a backlog, and a bounded size for each.
  constexpr std::size_t kBatchRuns = 200;
  constexpr std::size_t kBatchBytes = 8 * 1024 * 1024;
  Sending sending;
  // Moves past each run dealt with, including the unsendable ones that stay queued; without it the
  // next listing would start with those again and the loop might not end.
  std::int64_t after = 0;
  std::size_t taken = 0;
  while (!most || taken < *most) {
    // With `most` 250 the first listing asks for 200 and the next for 50. Unsendable runs do not
    // use up `most`: of 20 listed with 3 unsendable, 17 are taken and up to 3 more are listed.
    const std::size_t room = most ? std::min(kBatchRuns, *most - taken) : kBatchRuns;
    std::vector<RunQueue::Waiting> batch;
    try {
      batch = queue.next(destination, after, room);
    } catch (const DatabaseError& error) {
      sending.queue_failure = error.what();
      return sending;
    }
    if (batch.empty()) break;
    std::vector<std::string> written;
    std::size_t added = 0;
    try {
      Transaction transaction(database);
      std::size_t bytes = 0;
      for (const auto& waiting : batch) {
        // Stops before `after` moves, so this run heads the next batch: after 5 MiB, one of 4 MiB
        // waits. The first run written has no limit, or a report above 8 MiB could never leave.
        if (!written.empty() && bytes + waiting.bytes > kBatchBytes) break;
        after = waiting.position;
        std::optional<std::string> report;
        try {
          report = queue.report(waiting.run_id);
        } catch (const DatabaseError& error) {
          // Leaves the loop but not the function: what was already written in this batch is still
          // committed and taken out of the queue, and the check after that ends the sending.
          sending.queue_failure = error.what();
          break;
        }
        if (!report) continue;  // gone since it was listed
        try {
          // One the destination has already (its write's answer lost) leaves the queue too,
          // but was not sent now.
          if (add_run(database, waiting.run_id, *report)) ++added;
        } catch (const std::invalid_argument& error) {
          // add_run parses the whole report before its first statement, so a refused one leaves
          // nothing in the transaction and the rest of the batch can go on.
          sending.unsendable.push_back("the queued run " + waiting.run_id +
                                       " cannot be sent to any database (" + error.what() +
                                       "): it stays in the queue for a look");
          continue;
        }
        bytes += waiting.bytes;
        written.push_back(waiting.run_id);
      }
      transaction.commit();
    } catch (const DatabaseError& error) {
      // Nothing of this batch is counted or deleted, so its runs stay queued; earlier batches
      // remain in `sent`.
      sending.destination_failure = error;
      return sending;
    }
    taken += written.size();
    try {
      queue.sent(written);
    } catch (const DatabaseError& error) {
      // The destination has them: they count, and a later send of them adds nothing there.
      sending.sent += added;
      sending.queue_failure = std::string("the runs sent cannot be taken out of it (") +
                              error.what() + "); they are sent again later, which adds nothing";
      return sending;
    }
    sending.sent += added;
    if (sending.queue_failure) return sending;
  }
  return sending;
}

}  // namespace results
