// SPDX-License-Identifier: GPL-2.0-or-later
// A run's database write in a process of its own. A run on the real board is confined to the
// calls its screens and files need (no network, no new folders), so its write goes to a process
// started before the board's ports are opened: it holds no port, runs as the user and is not
// confined, and does what record_run does there (the write, else the queue, then what waited).
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "results/recording.h"
#include "station/descriptor.h"

namespace results {

class WriterProcess {
 public:
  // Where the writer writes, found by the writer itself.
  using FindRecording = std::function<station::Result<std::optional<Recording>>()>;

  // Forks. The child first calls `become_user`, which gives up every privilege and returns
  // false when it cannot (the child then ends), then `find`, as the user; then it waits for one
  // run, or for this end to go. Where there can be no process, the run is kept in the queue,
  // saying why.
  static std::shared_ptr<WriterProcess> start(bool (*become_user)(), FindRecording find);
  // A writer given no run ends.
  ~WriterProcess();
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // As record_run, done by the writer: done, or the line for standard error when the run was
  // not written. Once only. The writer sends the run where it found, never where this end says: a
  // confined run (a replay of a file from anywhere) could say anything. `recording` is where
  // the run waits when there is no writer.
  station::Result<station::Done> record(const Recording& recording, const std::string& report,
                                        const std::string& run_id = "");

 private:
  WriterProcess(pid_t pid, station::Descriptor channel, std::string failure)
      : pid_(pid), channel_(std::move(channel)), failure_(std::move(failure)) {}

  pid_t pid_;
  station::Descriptor channel_;
  std::string failure_;  // why there is no writer
};

}  // namespace results
