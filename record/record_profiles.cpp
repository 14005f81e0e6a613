// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/record_profiles.h"

namespace record {

using Kind = TestRecord::Kind;
using Board = RecordProfile::Board;

// The limit factors are the programs' own (their response-time editions); a test holds them equal.
const RecordProfile kRelaytest16Profile{Board::tervo,
                                        "tervo16",
                                        {{Kind::loopback, 1, 2},
                                         {Kind::response_time, 3, 5},
                                         {Kind::interrupt, 6, 7},
                                         {Kind::ttl_display, 7, 8}},
                                        16,
                                        4.0f,
                                        8.0f};

// Each pair gives the key waits between which a test runs: response time lies between the fourth
// and the sixth. A getch call added to or removed from the program shifts every later pair. The
// order is the program's own, with the TTL display first, unlike relaytest16.
const RecordProfile kRelaytest8Profile{Board::tervo,
                                       "tervo8",
                                       {{Kind::ttl_display, 0, 1},
                                        {Kind::loopback, 2, 3},
                                        {Kind::response_time, 4, 6},
                                        {Kind::interrupt, 7, 8}},
                                       8,
                                       3.0f,
                                       6.0f};

// The poll loop is the whole run, so no key wait divides it, and the zeros at the end stand where
// the other profiles have their response-time values.
const RecordProfile kCospollProfile{Board::quarn, "quarn16", {{Kind::cos_poll, 0, 0}}, 0, 0, 0};

}  // namespace record
