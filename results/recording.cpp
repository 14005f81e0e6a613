// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/recording.h"

#include <filesystem>
#include <stdexcept>

#include "results/run_id.h"
#include "results/run_queue.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/station_config.h"

namespace results {

// Gets a finished run into its results database or, failing that, into the station's queue.
// find_recording settles the destination and the queue's path, and record_run takes them from
// there: it opens the database, sees to the schema, writes the run, then sends a few that waited.
// An exception before the run is written becomes text, through fault_advice when it is a
// DatabaseError, and queued() stores the run with that text. keep_in_queue goes straight to that
// last step.
station::Result<std::optional<Recording>> find_recording(const std::optional<std::string>& option) {
  // Read even when --results is given, because the queue's path comes from the settings;
  // unreadable settings are therefore a failure in both cases.
  const auto config = read_station_config({system_config_path(), user_config_path()});
  if (!config) return config.failure();
  const std::optional<std::string> wanted = option ? option : config->results;
  if (!wanted) return std::optional<Recording>();
  const auto destination = parse_destination(*wanted);
  if (!destination) return destination.failure();
  return std::optional(
      Recording{*destination, config->queue ? *config->queue : default_queue_path()});
}

namespace {

// Gives a Failure even when the queue takes the run, since the database does not have it; the end
// of the line tells the two cases apart. QueueError is a DatabaseError, so a queue refused for its
// owner or mode gives the second line, not an exception.
station::Failure queued(const Recording& recording, const std::string& run_id,
                        const std::string& report, const std::string& failure) {
  std::string line = "the run could not be recorded in the results database " +
                     recording.destination.shown() + ": " + failure;
  try {
    RunQueue queue(recording.queue_path);
    queue.keep({run_id, recording.destination, report, failure});
    return {line + "; it waits in the queue " + recording.queue_path +
            " and is sent with the next run or by 'benchstation-results sync'"};
  } catch (const DatabaseError& error) {
    return {line + "; nor could it be kept in the queue " + recording.queue_path + " (" +
            error.what() + "), so the database will not have this run"};
  }
}

}  // namespace

// The answer goes after the destination's name and a colon, so it begins in lower case and has no
// full stop. It keeps `why` in every case, so the advice does not hide the underlying message.
std::string fault_advice(Fault fault, const std::string& why) {
  switch (fault) {
    case Fault::locked:
      return "another program holds it locked (" + why +
             "): end that program or its open transaction";
    case Fault::read_only:
      return "it cannot be written (" + why +
             "): give this user write access to the file and its folder";
    case Fault::unreadable:
      return "it cannot be read (" + why + "): give this user read access to the file";
    case Fault::no_folder:
      return "its folder does not exist (" + why +
             "): make the folder, or name a file in one that exists";
    case Fault::is_folder:
      return "it is a folder, not a file (" + why +
             "): name a database file, in that folder or elsewhere";
    case Fault::full:
      return "there is no space left for it (" + why + "): free space on its disk";
    case Fault::corrupt:
      return "it is not a results database or it is damaged (" + why +
             "): move it aside and record into a new file";
    case Fault::unreachable:
      return "no server answered (" + why +
             "): check that the server runs and accepts connections there";
    case Fault::not_sent:
      return "this machine refused to make the connection, so no server was asked (" + why +
             "): a confinement of this program or a firewall rule here keeps it from the network";
    case Fault::bad_options:
      return "the URI's options are not ones libpq takes (" + why +
             "): correct them in the results destination";
    case Fault::no_host:
      return "the server's host is not known (" + why + "): check the host name in the URI";
    case Fault::refused:
      return "the server refused the login (" + why +
             "): check the user in the URI and the password in ~/.pgpass or PGPASSWORD";
    case Fault::no_database:
      return "the server has no such database (" + why +
             "): make it on the server (createdb), or name one it has in the URI";
    case Fault::lost:
      return "the connection to the server was lost during the write (" + why +
             "): check the server";
    case Fault::schema:
    case Fault::no_client:
      return why;
    case Fault::other:
      break;
  }
  // With no default case above, a compiler that checks switches over enums can point out a Fault
  // added without advice.
  return why;
}

station::Result<station::Done> record_run(const Recording& recording, const std::string& report,
                                          const std::string& given_id) {
  // Settled before the first attempt, so the queue gets the same id. If the write was committed
  // and only its answer was lost, the later send finds the id there and adds nothing.
  const std::string run_id = given_id.empty() ? new_run_id() : given_id;
  const Destination& destination = recording.destination;
  std::string failure;
  try {
    auto database = open_database(destination, true, Patience::bounded);
    ensure_schema(*database);
    // The result is not needed: false means the database already has a run of this id.
    write_run(*database, run_id, report);
    // Earlier runs that waited for this database follow the one just written, a few at a time
    // so that a backlog does not hold up the run's end; a station whose runs never waited has
    // no queue file.
    try {
      // Looked for first because opening a RunQueue would make the file and its folder.
      if (std::filesystem::exists(recording.queue_path)) {
        RunQueue queue(recording.queue_path);
        // Another run or a sync sending now has them in hand.
        if (queue.take_sending(false))
          send_queued(queue, destination, *database, kQueuedSentPerRun);
      }
    } catch (const std::exception&) {
      // They wait for the next run, or sync, which names the fault; this run is written.
    }
    return station::Done{};
  } catch (const DatabaseError& error) {
    failure = fault_advice(error.fault(), error.what());
  } catch (const std::exception& error) {
    // A report that does not parse as a run's comes here as std::invalid_argument and is queued
    // too; send_queued then lists it as unsendable and leaves it in the queue.
    failure = error.what();
  }
  return queued(recording, run_id, report, failure);
}

station::Failure keep_in_queue(const Recording& recording, const std::string& report,
                               const std::string& failure, const std::string& run_id) {
  return queued(recording, run_id.empty() ? new_run_id() : run_id, report, failure);
}

}  // namespace results
