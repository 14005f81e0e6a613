// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/record_profile.h"

#include "cospoll/check_messages.h"

namespace cospoll {

const record::RecordProfile record_profile{
    .board = record::RecordProfile::Board::quarn,
    .board_name = "quarn16",
    .phases = {{record::TestRecord::Kind::cos_poll, 0, 0}},
    .check_messages = kCheckMessages,
    .pass_header = kPassHeader,
};

}  // namespace cospoll
