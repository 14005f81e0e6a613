// SPDX-License-Identifier: GPL-2.0-or-later
// PostgreSQL's client library, loaded when a postgresql:// destination is first used: a station
// that records into a file, and every run's start, never pays for libpq and all it links.
#pragma once

#include <libpq-fe.h>

namespace results {

// The libpq calls results/ makes, each looked up once.
struct LibpqClient {
  decltype(&::PQconnectdbParams) connectdbParams;
  decltype(&::PQconnectionNeedsPassword) connectionNeedsPassword;
  decltype(&::PQconninfoFree) conninfoFree;
  decltype(&::PQconninfoParse) conninfoParse;
  decltype(&::PQconsumeInput) consumeInput;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQexec) exec;
  decltype(&::PQfinish) finish;
  decltype(&::PQfreemem) freemem;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQisBusy) isBusy;
  decltype(&::PQnfields) nfields;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQclear) clear;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQresultErrorMessage) resultErrorMessage;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQsendQueryParams) sendQueryParams;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQsocket) socket;
  decltype(&::PQstatus) status;
  decltype(&::PQtransactionStatus) transactionStatus;
};

// The library, loaded on the first call. Throws DatabaseError (Fault::no_client), with a line
// that names the package to install, when it is not there or lacks a call.
const LibpqClient& libpq();

// Whether libpq can be loaded here (loading it if so).
bool libpq_available();

}  // namespace results
