// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/destination.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "results/postgres_database.h"
#include "results/sqlite_database.h"

namespace results {
namespace {

// Turns the text of a results destination into a backend and a target, then opens what it names.
// parse_destination comes first and connects to nothing: it looks at the scheme, has libpq parse a
// URI, and makes other text an absolute file path. open_database takes that result and hands the
// target on unchanged. When SQLite's fault is vague, file_fault asks the file system for a more
// exact one before the error reaches the caller.
bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A file SQLite could not open, as the file system sees it, where that names the remedy better
// than SQLite's "unable to open" does.
Fault file_fault(const std::string& path, bool create, Fault fault) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Fault::is_folder;
  const auto folder = std::filesystem::path(path).parent_path();
  if (create && !std::filesystem::exists(folder, error)) return Fault::no_folder;
  // errno is read only once access has failed. A missing file gives ENOENT, so it keeps the fault
  // SQLite reported.
  if (!create && ::access(path.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM))
    return Fault::unreadable;
  return fault;
}

}  // namespace

std::string Destination::shown() const {
  return target;
}

std::string parse_destination(const std::string& text, Destination& destination) {
  if (text.empty())
    return "the results destination is empty: give a database file or a postgresql:// URI";
  if (starts_with(text, "postgresql://") || starts_with(text, "postgres://")) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    if (!options) {
      // libpq can leave the error null when memory ran out. The text is copied before PQfreemem
      // releases it.
      std::string why = error ? error : "out of memory";
      PQfreemem(error);
      while (!why.empty() && why.back() == '\n') why.pop_back();
      return "the results server's URI " + text + " is not one libpq reads: " + why;
    }
    bool password = false;
    // The array ends at a null keyword. An option the URI left unset has a null val, and an empty
    // password counts as none.
    for (PQconninfoOption* option = options; option->keyword; ++option) {
      if (std::string(option->keyword) == "password" && option->val && *option->val)
        password = true;
    }
    PQconninfoFree(options);
    if (password)
      return "the results server's URI holds a password, which the process list and logs would"
             " show: leave it out and put it in ~/.pgpass (or PGPASSWORD)";
    destination = {Database::Backend::postgresql, text};
    return "";
  }
  // libpq's other form, which a file's name rarely is; not echoed, as it may hold a password.
  if (text.find('=') != std::string::npos) {
    // Parsing is the test: "host=db1" parses and is refused, while "a=b.db" has no keyword libpq
    // knows and goes on as a file name.
    char* error = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(text.c_str(), &error)) {
      PQconninfoFree(options);
      return "the results destination is a libpq key=value connection string, which would be"
             " taken for a file's name: give it as a postgresql:// URI"
             " (postgresql://USER@HOST/DATABASE), or a file of that name as ./NAME";
    }
    PQfreemem(error);
  }
  std::error_code error;
  // An absolute path names the same file after a change of working directory, and gives file_fault
  // a folder to check even for a bare "runs.db".
  const auto absolute = std::filesystem::absolute(text, error);
  if (error) return "cannot find the results database " + text + ": " + error.message();
  destination = {Database::Backend::sqlite, absolute.string()};
  return "";
}

std::unique_ptr<Database> open_database(const Destination& destination, bool create,
                                        Patience patience) {
  // A run's statements are answered in milliseconds by a server that works at all.
  constexpr std::chrono::seconds kRunWriteBound{10};
  if (destination.backend == Database::Backend::postgresql)
    return open_postgres(destination.target,
                         patience == Patience::bounded
                             ? std::optional<std::chrono::milliseconds>(kRunWriteBound)
                             : std::nullopt);
  try {
    return open_sqlite(destination.target, create);
  } catch (const DatabaseError& error) {
    // The other faults already name their cause, so they pass through untouched.
    if (error.fault() != Fault::read_only && error.fault() != Fault::other) throw;
    const Fault fault = file_fault(destination.target, create, error.fault());
    if (fault == error.fault()) throw;
    throw DatabaseError(fault, error.what());
  }
}

}  // namespace results
