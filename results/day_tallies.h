// SPDX-License-Identifier: GPL-2.0-or-later
// The runs and channel failures of each UTC day, program, board, bench and station, summed as
// each run is written, so the yield and the failing channels are read from a few rows a day
// whatever the length of the history. A replay of a recorded run is never in them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "results/database.h"

namespace results {

// Where a run falls among the tallies: its start's UTC day and what it ran on.
struct DayKey {
  Value started;
  Value program;
  Value board;
  Value bench;  // none: the real board
  Value station;
};

// The failures of one channel (or cospoll check) in one run, by kind.
struct ChannelFailures {
  int channel = 0;
  std::array<std::uint64_t, 5> kinds{};  // low, high, loopback, interrupt, check
};

// The tallies of each day, and the all-time totals beside them: the same sums under the same
// keys without the day, which answer a question over the whole history from a few rows.
enum class Tallies { by_day, all_time };

// The order in which a transaction takes the tallies' rows of two keys. A run's transaction
// takes its rows of the days' tallies before those of the totals.
bool tally_order(const DayKey& a, const DayKey& b, Tallies tallies);

// The index into ChannelFailures::kinds of a kind's name; -1 for none of them.
int failure_kind_index(const std::string& kind);

// Adds a run to its day's tallies or to the totals; the caller holds the run's transaction.
void tally_run(Database& database, Tallies tallies, const DayKey& key, const Value& outcome,
               bool first_attempt, const std::vector<ChannelFailures>& channels);

// A run that was its DUT's first has lost that mark to an earlier one that arrived later.
void untally_first_attempt(Database& database, Tallies tallies, const DayKey& key,
                           const Value& outcome);

// The statements that make the tallies and fill them from the runs already stored.
const std::vector<const char*>& day_tally_tables();

// The statements that make the totals and fill them from the days' tallies.
const std::vector<const char*>& total_tally_tables();

}  // namespace results
