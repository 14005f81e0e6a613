// SPDX-License-Identifier: GPL-2.0-or-later
// A file a run writes (the trace, the report, the waveform). A file at the name is written as a
// temporary beside it, NAME.incomplete, which takes the name only once it is complete: until then
// (a refused start, SIGKILL, a full disk) whatever had the name keeps it as it was. A link at the
// name is replaced, never followed, unless it is the user's or the system's and leads to a FIFO or
// a character device (/dev/stdout). The temporary is also the lock that keeps a second run from
// writing the same file. A FIFO or a device is written in place.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "station/descriptor.h"
#include "station/result.h"

namespace output {

// A file the run reads or writes, which no other output may overwrite.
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
  static constexpr const char* kTemporarySuffix = ".incomplete";

  // Checks `path` and makes its temporary, touching nothing at the name. Refused, the line naming
  // cause and remedy: a folder, a socket, a terminal, a FIFO no one reads (opening it would
  // wait for ever), one of `protected_files`, a file another run is writing, a file or link that
  // cannot be replaced (another user's in a folder with the sticky bit), a path that cannot be
  // written.
  static station::Result<std::unique_ptr<OutputFile>> open(
      const std::string& path, const std::string& what,
      const std::vector<ProtectedFile>& protected_files);
  // Not committed: the temporary goes, the name keeps what it had.
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The run starts: a stream to write the file with, which the caller closes before commit().
  station::Result<std::FILE*> begin();
  // Everything is written and the stream closed: the file takes its name; else the reason (and
  // the name keeps what it had).
  station::Result<station::Done> commit();
  // The file is given up (it could not be written): the temporary goes now.
  void discard();

  // The files it writes, so that no later output overwrites them.
  std::vector<ProtectedFile> identities() const { return identities_; }

 private:
  OutputFile(std::string path, std::string what, station::Descriptor folder, std::string temporary,
             station::Descriptor fd, std::vector<ProtectedFile> identities)
      : path_(std::move(path)),
        what_(std::move(what)),
        folder_(std::move(folder)),
        temporary_(std::move(temporary)),
        fd_(std::move(fd)),
        identities_(std::move(identities)) {}

  std::string path_;
  std::string what_;
  station::Descriptor folder_;  // where the temporary is; none: written in place
  std::string temporary_;       // its name in the folder
  station::Descriptor fd_;      // holds the lock on the temporary until it has the name
  std::vector<ProtectedFile> identities_;
};

}  // namespace output
