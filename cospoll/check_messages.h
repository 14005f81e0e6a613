// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of cospoll's poll loop that its record recognises: the message of each of its four
// checks (the values that differ follow it) and the line that heads every pass's values. The
// program prints them and its record profile hands them to the recorder, so each is written once;
// they are macros so that the program's printf formats stay the literals they are.
#pragma once

#include <array>
#include <string_view>

#define COSPOLL_CHECK_PORT_A "calculated change doesn't match status register on port a"
#define COSPOLL_CHECK_PORT_B "calculated change doesn't match status register on port b"
#define COSPOLL_CHECK_COS_A "base+7 doesn't indicate COS on port A"
#define COSPOLL_CHECK_COS_B "base+7 doesn't indicate COS on port B"
#define COSPOLL_PASS_HEADER "base1   base3   base5   base6   base7"

namespace cospoll {

inline constexpr std::array<std::string_view, 4> kCheckMessages = {
    COSPOLL_CHECK_PORT_A, COSPOLL_CHECK_PORT_B, COSPOLL_CHECK_COS_A, COSPOLL_CHECK_COS_B};
inline constexpr std::string_view kPassHeader = COSPOLL_PASS_HEADER;

}  // namespace cospoll
