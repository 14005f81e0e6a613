// SPDX-License-Identifier: GPL-2.0-or-later
// The line's page: what a results database holds for a filter, for a supervisor to look at. Yield
// per day and per program (chart and table), the channels that fail most per board type as a heat
// map of channel by failure kind, and the latest runs. One self-contained file, as a run's page.
#pragma once

#include <string>
#include <vector>

#include "results/queries.h"

namespace results_command {

struct LinePage {
  std::string database;   // as the command names it
  std::string filter;     // the filter in words, empty for every run
  std::string generated;  // ISO 8601 UTC
  std::vector<results::YieldRow> by_day;
  std::vector<results::YieldRow> by_program;
  std::vector<results::ChannelRow> channels;
  std::vector<results::RunSummary> latest;  // newest first
};

std::string line_page_html(const LinePage& page);

}  // namespace results_command
