// SPDX-License-Identifier: GPL-2.0-or-later
// A SQLite destination is a database file or a new one in a folder: a device, a FIFO or a socket
// named as one is refused in one line, before SQLite opens it or makes a journal beside it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "results/destination.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(Destination, ThatIsNoFileIsRefused) {
  testing_support::ScratchFolder scratch;
  const auto fifo = scratch.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socket_path = scratch.path() / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/zero", scratch.path() / "zero-link");
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {
      {"/dev/null", "a character device"},
      {(scratch.path() / "zero-link").string(), "a character device"},
      {fifo.string(), "a FIFO"},
      {socket_path.string(), "a socket"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(results::parse_destination(c.path).why(),
              "the results database " + c.path + " is refused: it is " + c.kind +
                  ", not a file: name a database file, or a new one in a folder");
    // A destination a queued run names is held to the same, when it is sent.
    try {
      results::open_database({results::Database::Backend::sqlite, c.path}, true);
      ADD_FAILURE() << c.path << " opened";
    } catch (const results::DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("it is ") + c.kind), std::string::npos)
          << error.what();
    }
    EXPECT_FALSE(fs::exists(c.path + "-journal")) << c.path;
  }
  ::close(listener);
  // What may be a database: a file, a new file in a folder, a folder (refused by its own line).
  for (const auto& path : {scratch.path() / "new.sqlite", scratch.path()}) {
    const auto destination = results::parse_destination(path.string());
    EXPECT_TRUE(destination) << path << ": " << destination.why();
  }
}

}  // namespace
