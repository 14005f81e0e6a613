// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest8/record_profile.h"

#include "relaytest8/identity.h"
#include "relaytest8/relaytest8.h"

namespace relaytest8 {

using Kind = record::TestRecord::Kind;

// The edition is constant-initialised, so it is whole before this is made.
const record::RecordProfile record_profile{
    .board = record::RecordProfile::Board::tervo,
    .board_name = kBoard,
    .phases = {{Kind::ttl_display, 0, 1},
               {Kind::loopback, 2, 3},
               {Kind::response_time, 4, 6},
               {Kind::interrupt, 7, 8}},
    .channels = relay_test_edition.channels,
    .low_factor = relay_test_edition.low_factor,
    .high_factor = relay_test_edition.high_factor,
};

}  // namespace relaytest8
