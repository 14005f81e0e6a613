// SPDX-License-Identifier: GPL-2.0-or-later
// The station's queue: runs that could not reach their results database wait here, in a SQLite
// file of the user's own, each with its destination, until a later run or `sync` sends them.
// A run leaves the queue only after its destination has it, and the destination ignores an id it
// has, so a run is neither lost nor recorded twice.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/database.h"
#include "results/destination.h"

namespace results {

// $XDG_STATE_HOME/benchstation/results-queue.sqlite (~/.local/state/... without it, the home
// folder the password database gives where HOME is not set, /tmp/benchstation-UID/... where the
// user has no home at all).
std::string default_queue_path();

// The same from the values given: XDG_STATE_HOME, HOME, the password database's home (each may
// be null or empty) and the user id.
std::string queue_path_from(const char* state_home, const char* home, const char* account_home,
                            unsigned uid);

class RunQueue {
 public:
  struct Entry {
    std::string run_id;
    Destination destination;
    std::string report;
    std::string reason;  // why it could not be written when it was queued
  };

  // Opens (and makes, with its folder, the user's alone) the queue file. Throws DatabaseError,
  // also for a folder of another user's that every user can write.
  explicit RunQueue(const std::string& path);

  void keep(const Entry& entry);
  // Oldest first; only those bound for `destination` when it is given.
  std::vector<Entry> waiting(const std::optional<Destination>& destination = std::nullopt);
  void sent(const std::string& run_id);

 private:
  std::unique_ptr<Database> database_;
};

struct Sending {
  std::size_t sent = 0;
  // Runs that no database can take (not a run's report), each with its line: they stay queued.
  std::vector<std::string> unsendable;
};

// Sends what waits for `destination` into `database`, oldest first, past any that is no run's
// report; at most `most` of them when it is given. Throws at the first the database cannot take,
// which stays queued with those after it.
Sending send_queued(RunQueue& queue, const Destination& destination, Database& database,
                    std::optional<std::size_t> most = std::nullopt);

}  // namespace results
