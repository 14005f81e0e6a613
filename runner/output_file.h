// SPDX-License-Identifier: GPL-2.0-or-later
// A file a run writes (the port trace): checked and opened before anything else is touched, and
// emptied only when the run starts, so a refusal at start-up leaves it as it was.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace runner {

// A file the run reads, which no output may overwrite.
struct ProtectedFile {
  std::string what;  // "the bench file", "standard input"
  dev_t device;
  ino_t inode;
};

// The run's own files and descriptors: the named files (as given) and standard input, output and
// error where they are regular files.
std::vector<ProtectedFile> protected_files(
    const std::vector<std::pair<std::string, std::string>>& named_files);

class OutputFile {
 public:
  // Opens `path` for writing without emptying it. Refused, with `error` naming cause and remedy:
  // a folder, a terminal, a FIFO no one reads (opening it would wait for ever), one of the
  // `protected_files`, a path that cannot be opened.
  static std::unique_ptr<OutputFile> open(const std::string& path, const std::string& what,
                                          const std::vector<ProtectedFile>& protected_files,
                                          std::string& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The run starts: empties a regular file and hands over the stream (the caller closes it).
  // nullptr with `error` set when that fails.
  std::FILE* begin(std::string& error);

 private:
  OutputFile(std::string path, std::string what, int fd, bool created, bool regular)
      : path_(std::move(path)),
        what_(std::move(what)),
        fd_(fd),
        created_(created),
        regular_(regular) {}

  std::string path_;
  std::string what_;
  int fd_;
  bool created_;  // made by this run: removed again when the run never starts
  bool regular_;
};

}  // namespace runner
