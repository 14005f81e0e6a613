// SPDX-License-Identifier: GPL-2.0-or-later
// The station's queue: runs that could not reach their results database wait here, in a SQLite
// file of the user's own, each with its destination, until a later run or `sync` sends them.
// A run leaves the queue only after its destination has it, and the destination ignores an id it
// has, so a run is neither lost nor recorded twice. The queue is one user's alone: its folder and
// file are the user's, and no one else may write them (a line shares its runs through its
// results server, not through a queue).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/database.h"
#include "results/destination.h"
#include "station/descriptor.h"

namespace results {

// $XDG_STATE_HOME/benchstation/results-queue.sqlite (~/.local/state/... without it, the home
// folder the password database gives where HOME is not set or cannot be trusted,
// /tmp/benchstation-UID/... where the user has no home at all).
std::string default_queue_path();

// The same from the values given: XDG_STATE_HOME, HOME, the password database's home (each may
// be null or empty) and the user id.
std::string queue_path_from(const char* state_home, const char* home, const char* account_home,
                            unsigned uid);

// A fault of the queue itself (its folder, its file), never of a run's destination.
class QueueError : public DatabaseError {
 public:
  explicit QueueError(const std::string& what) : DatabaseError(Fault::other, what) {}
};

class RunQueue {
 public:
  struct Entry {
    std::string run_id;
    Destination destination;
    std::string report;
    std::string reason;  // why it could not be written when it was queued
  };
  // A run that waits, without its report: what a sender needs to choose what to send.
  struct Waiting {
    std::int64_t position = 0;  // the order in which runs were queued
    std::string run_id;
    std::size_t bytes = 0;  // of its report
  };

  // Opens (and makes, with its folder, the user's alone) the queue file. Throws QueueError for a
  // folder or file that is not this user's alone, DatabaseError for what SQLite refuses.
  explicit RunQueue(const std::string& path);
  ~RunQueue();
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  const std::string& path() const { return path_; }

  void keep(const Entry& entry);
  // Every run that waits, oldest first, with its report; only those bound for `destination` when
  // it is given. For a look at a small queue: senders take `next` and `report`.
  std::vector<Entry> waiting(const std::optional<Destination>& destination = std::nullopt);
  // At most `most` runs for `destination` queued after `after`, oldest first.
  std::vector<Waiting> next(const Destination& destination, std::int64_t after, std::size_t most);
  // The report of a run that waits; nullopt when it has gone.
  std::optional<std::string> report(const std::string& run_id);
  std::size_t count(const Destination& destination);
  // Each destination that runs wait for, in the order its oldest run was queued.
  std::vector<Destination> destinations();
  void sent(const std::vector<std::string>& run_ids);

  // One sender at a time, so that no two send (and count) the same runs: true when this one now
  // sends; with `wait` false, false at once when another is sending.
  bool take_sending(bool wait);

 private:
  std::string path_;
  std::unique_ptr<Database> database_;
  station::Descriptor sending_lock_;
};

struct Sending {
  std::size_t sent = 0;  // taken out of the queue, their destination having them
  // Runs that no database can take (not a run's report), each with its line: they stay queued.
  std::vector<std::string> unsendable;
  // Why the sending stopped early, when it did: the destination's fault (the runs not sent stay
  // queued) or the queue's own.
  std::optional<DatabaseError> destination_failure;
  std::optional<std::string> queue_failure;
};

// Sends what waits for `destination` into `database`, oldest first, a batch per transaction,
// past any that is no run's report, one report in memory at a time; at most `most` of them when
// it is given. Stops at the first fault, which it names; what was sent before it is counted.
// The caller holds the sending (take_sending).
Sending send_queued(RunQueue& queue, const Destination& destination, Database& database,
                    std::optional<std::size_t> most = std::nullopt);

}  // namespace results
