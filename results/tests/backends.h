// SPDX-License-Identifier: GPL-2.0-or-later
// The backends the results tests run on, each giving a test an empty database of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "results/database.h"
#include "testing/scratch_folder.h"

namespace results_testing {

enum class Backend { sqlite, postgresql };

using Scratch = testing_support::ScratchFolder;

std::vector<Backend> backends_under_test();
std::string backend_name(const testing::TestParamInfo<Backend>& info);

// A database with nothing in it, for one test (on PostgreSQL, a new database on the test
// process's own server).
std::unique_ptr<results::Database> empty_database(Backend backend, const Scratch& scratch,
                                                  const std::string& name = "results");

}  // namespace results_testing
