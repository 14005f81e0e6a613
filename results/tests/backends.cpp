// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/tests/backends.h"

#include "results/sqlite_database.h"

namespace results_testing {

std::vector<Backend> backends_under_test() {
  return {Backend::sqlite};
}

std::string backend_name(const testing::TestParamInfo<Backend>& info) {
  switch (info.param) {
    case Backend::sqlite:
      return "SQLite";
  }
  return "unknown";
}

std::unique_ptr<results::Database> empty_database(Backend, const Scratch& scratch) {
  return results::open_sqlite((scratch.path() / "results.sqlite").string(), true);
}

}  // namespace results_testing
