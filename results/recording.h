// SPDX-License-Identifier: GPL-2.0-or-later
// What a program run does with the results database: find where its runs go (--results, else
// the station's settings), and at its end write the run there, or keep it in the queue when that
// fails, with one line saying why and what to do. The run itself is never held up or changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "results/destination.h"
#include "station/result.h"

namespace results {

struct Recording {
  Destination destination;
  std::string queue_path;
};

// `option` is --results as given. nullopt when runs go nowhere; the one line (a bad
// destination, unreadable settings) when it cannot be known.
station::Result<std::optional<Recording>> find_recording(const std::optional<std::string>& option);

// How many of the runs that wait for its destination a program run sends after its own; the rest
// go with the next runs, or all at once with sync.
constexpr std::size_t kQueuedSentPerRun = 20;

// Writes the run under `run_id` (made when the run started, and named by its recording; empty:
// a new one), then sends what waits in the queue for the same destination. When the run could
// not be written (it then waits in the queue, when the queue can take it), the line for standard
// error.
station::Result<station::Done> record_run(const Recording& recording, const std::string& report,
                                          const std::string& run_id = "");

// A run that could not be written, for `failure`, into the queue under `run_id` (empty: a new
// id): the line for standard error, which says where it waits.
station::Failure keep_in_queue(const Recording& recording, const std::string& report,
                               const std::string& failure, const std::string& run_id = "");

// Why a write failed and what to do, in a few words for a line after the destination's name.
std::string fault_advice(Fault fault, const std::string& why);

}  // namespace results
