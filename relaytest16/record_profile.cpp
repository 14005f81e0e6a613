// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest16/record_profile.h"

#include "relaytest16/identity.h"
#include "relaytest16/relaytest16.h"

namespace relaytest16 {

using Kind = record::TestRecord::Kind;

// The edition is constant-initialised, so it is whole before this is made.
const record::RecordProfile record_profile{
    .board = record::RecordProfile::Board::tervo,
    .board_name = kBoard,
    .phases = {{Kind::loopback, 1, 2},
               {Kind::response_time, 3, 5},
               {Kind::interrupt, 6, 7},
               {Kind::ttl_display, 7, 8}},
    .channels = relay_test_edition.channels,
    .low_factor = relay_test_edition.low_factor,
    .high_factor = relay_test_edition.high_factor,
};

}  // namespace relaytest16
