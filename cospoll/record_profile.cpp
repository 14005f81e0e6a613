// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/record_profile.h"

namespace cospoll {

const record::RecordProfile record_profile{record::RecordProfile::Board::quarn,
                                           "quarn16",
                                           {{record::TestRecord::Kind::cos_poll, 0, 0}},
                                           0,
                                           0,
                                           0};

}  // namespace cospoll
