// SPDX-License-Identifier: GPL-2.0-or-later
// The set-up's old names for station/result.h's Result and Failure, while callers move over.
#pragma once

#include "station/result.h"

namespace station {

using SetupFailure = Failure;
template <typename T>
using SetupResult = Result<T>;

}  // namespace station
