// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/settings.h"

namespace relay {

std::uint16_t base = 0;
std::uint16_t IRQ = 5;

}  // namespace relay
