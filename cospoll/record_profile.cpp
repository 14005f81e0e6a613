// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/record_profile.h"

#include "cospoll/check_messages.h"
#include "cospoll/identity.h"

namespace cospoll {

// Describes a run to the recorder as a single cos_poll phase, its check messages in the order the
// loop tests them.
const record::RecordProfile record_profile{
    .board = record::RecordProfile::Board::quarn,
    .board_name = kBoard,
    .phases = {{record::TestRecord::Kind::cos_poll, 0, 0}},
    .check_messages = kCheckMessages,
    .pass_header = kPassHeader,
};

}  // namespace cospoll
