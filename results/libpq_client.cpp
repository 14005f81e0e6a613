// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/libpq_client.h"

#include <string>

#include "results/database.h"
#include "results/shared_library.h"

namespace results {
namespace {

// Looks up libpq's functions at run time and hands them out as one table of pointers. load() fills
// the table and records the loader's error, loaded() keeps that outcome for the life of the
// process, and the two public calls read it: libpq() throws when an error is recorded, while
// libpq_available() only reports whether there is one.
constexpr const char* kSoname = "libpq.so.5";
constexpr const char* kPackage = "libpq5";

struct Loaded {
  LibpqClient client{};
  std::string error;  // empty once every call was found
};

Loaded load() {
  SharedLibrary library(kSoname);
  Loaded loaded;
  LibpqClient& c = loaded.client;
  library.find("PQconnectdbParams", c.connectdbParams);
  library.find("PQconnectionNeedsPassword", c.connectionNeedsPassword);
  library.find("PQconninfoFree", c.conninfoFree);
  library.find("PQconninfoParse", c.conninfoParse);
  library.find("PQconsumeInput", c.consumeInput);
  library.find("PQerrorMessage", c.errorMessage);
  library.find("PQexec", c.exec);
  library.find("PQfinish", c.finish);
  library.find("PQfreemem", c.freemem);
  library.find("PQgetResult", c.getResult);
  library.find("PQgetisnull", c.getisnull);
  library.find("PQgetlength", c.getlength);
  library.find("PQgetvalue", c.getvalue);
  library.find("PQisBusy", c.isBusy);
  library.find("PQnfields", c.nfields);
  library.find("PQntuples", c.ntuples);
  library.find("PQclear", c.clear);
  library.find("PQresultErrorField", c.resultErrorField);
  library.find("PQresultErrorMessage", c.resultErrorMessage);
  library.find("PQresultStatus", c.resultStatus);
  library.find("PQsendQueryParams", c.sendQueryParams);
  library.find("PQsetNoticeProcessor", c.setNoticeProcessor);
  library.find("PQsocket", c.socket);
  library.find("PQstatus", c.status);
  library.find("PQtransactionStatus", c.transactionStatus);
  // Read after the last lookup, so that a missing call counts as well as a missing library.
  loaded.error = library.error();
  return loaded;
}

const Loaded& loaded() {
  static const Loaded once = load();
  // Initialised on the first call, and once even when threads race for it. A failed load is kept
  // too, so a package installed while the process runs is not noticed until a restart.
  return once;
}

}  // namespace

const LibpqClient& libpq() {
  const Loaded& library = loaded();
  // Tested on each call, so every caller after a failed load gets the same error, not just the
  // first.
  if (!library.error.empty())
    throw DatabaseError(Fault::no_client, "PostgreSQL's client library cannot be loaded (" +
                                              library.error + "): install the Debian package " +
                                              kPackage + " (apt-get install " + kPackage + ")");
  return library.client;
}

bool libpq_available() {
  return loaded().error.empty();
}

}  // namespace results
