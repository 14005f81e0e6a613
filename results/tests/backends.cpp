// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/tests/backends.h"

#include "results/postgres_database.h"
#include "results/sqlite_database.h"
#include "results/tests/postgres_server.h"

namespace results_testing {

// Supplies the backends a parameterized test runs on, their names for the test's title, and a
// fresh database on either.
std::vector<Backend> backends_under_test() {
  return {Backend::sqlite, Backend::postgresql};
}

std::string backend_name(const testing::TestParamInfo<Backend>& info) {
  switch (info.param) {
    case Backend::sqlite:
      return "SQLite";
    case Backend::postgresql:
      return "PostgreSQL";
  }
  return "unknown";
}

std::unique_ptr<results::Database> empty_database(Backend backend, const Scratch& scratch,
                                                  const std::string& name) {
  if (backend == Backend::sqlite)
    return results::open_sqlite((scratch.path() / (name + ".sqlite")).string(), true);
  // SQLite's files are kept apart by the test's own folder, but the PostgreSQL server is shared by
  // the whole process, so the count makes test_1, test_2 and so on, and `name` plays no part.
  static int made = 0;
  const std::string database = "test_" + std::to_string(++made);
  auto& server = shared_postgres_server();
  server.create_database(database);
  return results::open_postgres(server.uri(database));
}

}  // namespace results_testing
