/*
 * Defines two mutable 16-bit globals that start at 0 and 5.
 */
#include "station/settings.h"

namespace station {

std::uint16_t base = 0;
std::uint16_t IRQ = 5;

}  // namespace station
