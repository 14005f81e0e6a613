// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "results/file_kind.h"
#include "results/libpq_client.h"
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

// Whether a postgresql:// URI gives a password (user:password@, or ?password=), read without
// libpq where it is not installed.
bool uri_gives_password(const std::string& uri) {
  const std::size_t start = uri.find("://") + 3;
  const std::size_t end = std::min(uri.find_first_of("/?#", start), uri.size());
  const std::string authority = uri.substr(start, end - start);
  if (const auto at = authority.rfind('@');
      at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
    return true;
  for (std::size_t key = uri.find('?'); key != std::string::npos; key = uri.find('&', key)) {
    ++key;
    if (uri.compare(key, 9, "password=") == 0 && key + 9 < uri.size() && uri[key + 9] != '&')
      return true;
  }
  return false;
}

// Whether the text opens as libpq's key=value form does, read without libpq.
bool looks_like_keywords(const std::string& text) {
  static const char* const keywords[] = {"host",    "hostaddr", "port",           "dbname",
                                         "user",    "password", "service",        "sslmode",
                                         "options", "passfile", "connect_timeout"};
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  const std::size_t equals = text.find('=', start);
  std::string key = text.substr(start, equals - start);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
  for (const char* keyword : keywords)
    if (key == keyword) return true;
  return false;
}

std::string password_refused() {
  return "the results server's URI holds a password, which the process list and logs would"
         " show: leave it out and put it in ~/.pgpass (or PGPASSWORD)";
}

std::string keywords_refused() {
  return "the results destination is a libpq key=value connection string, which would be"
         " taken for a file's name: give it as a postgresql:// URI"
         " (postgresql://USER@HOST/DATABASE), or a file of that name as ./NAME";
}

// A database file is a regular file, or a new one in a folder: never a device, a FIFO or a socket,
// beside which SQLite would make its journal (as root, /dev/null-journal). A folder is named by
// the write's own fault. Empty when the path may be opened.
std::string not_a_database_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return "";
  return std::string("it is ") + file_kind(info.st_mode) +
         ", not a file: name a database file, or a new one in a folder";
}

}  // namespace

std::string Destination::shown() const {
  return target;
}

station::Result<Destination> parse_destination(const std::string& text) {
  using station::Failure;
  if (text.empty())
    return Failure{"the results destination is empty: give a database file or a postgresql:// URI"};
  if (starts_with(text, "postgresql://") || starts_with(text, "postgres://")) {
    // Without libpq the run is still made, and waits in the queue for a station that has it.
    if (!libpq_available()) {
      if (uri_gives_password(text)) return Failure{password_refused()};
      return Destination{Database::Backend::postgresql, text};
    }
    const LibpqClient& pq = libpq();
    char* error = nullptr;
    PQconninfoOption* options = pq.conninfoParse(text.c_str(), &error);
    if (!options) {
      std::string why = error ? error : "out of memory";
      pq.freemem(error);
      while (!why.empty() && why.back() == '\n') why.pop_back();
      return Failure{"the results server's URI " + text + " is not one libpq reads: " + why};
    }
    bool password = false;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
      if (std::string(option->keyword) == "password" && option->val && *option->val)
        password = true;
    }
    pq.conninfoFree(options);
    if (password) return Failure{password_refused()};
    return Destination{Database::Backend::postgresql, text};
  }
  // libpq's other form, which a file's name rarely is; not echoed, as it may hold a password.
  if (text.find('=') != std::string::npos) {
    if (!libpq_available()) {
      if (looks_like_keywords(text)) return Failure{keywords_refused()};
    } else {
      const LibpqClient& pq = libpq();
      char* error = nullptr;
      if (PQconninfoOption* options = pq.conninfoParse(text.c_str(), &error)) {
        pq.conninfoFree(options);
        return Failure{keywords_refused()};
      }
      pq.freemem(error);
    }
  }
  std::error_code error;
  const auto absolute = std::filesystem::absolute(text, error);
  if (error) return Failure{"cannot find the results database " + text + ": " + error.message()};
  if (const std::string why = not_a_database_file(absolute.string()); !why.empty())
    return Failure{"the results database " + absolute.string() + " is refused: " + why};
  return Destination{Database::Backend::sqlite, absolute.string()};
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
  if (const std::string why = not_a_database_file(destination.target); !why.empty())
    throw DatabaseError(Fault::other, why);
  try {
    return open_sqlite(destination.target, create);
  } catch (const DatabaseError& error) {
    if (error.fault() != Fault::read_only && error.fault() != Fault::other) throw;
    const Fault fault = file_fault(destination.target, create, error.fault());
    if (fault == error.fault()) throw;
    throw DatabaseError(fault, error.what());
  }
}

}  // namespace results
