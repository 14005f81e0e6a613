// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bare_value_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kLookAhead(115, 'b');
const std::string kPlusAndZoneBeyondTheLook = "1979-05-27T:" + kLookAhead + "+z";
const std::string kColonBeyondTheLook = "1979-05-27T+z" + kLookAhead + ":";

TEST(BareValueReading, EndsWhereTheParserStopsReadingAndFindsItsDateFaults) {
  const struct {
    const char* text;   // the value from its first character
    const char* read;   // what the parser reads of it
    const char* fault;  // its fault, or nullptr
    std::size_t fault_at = sim::kNowhere;
  } cases[] = {
      {"12 x", "12", nullptr},
      {"1[\"a\"]", "1[\"a\"", nullptr},
      {"-7{'b' = 1}", "-7{'b'", nullptr},
      {"1\tx", "1", nullptr},
      {"1,2", "1", nullptr},
      {"1#c", "1", nullptr},
      {"1\r\n", "1", nullptr},
      {"1979-05-27 07:32:00 x", "1979-05-27 07:32:00", nullptr},
      {"1_979-05-27 0[x", "1_979-05-27 0[x", nullptr},
      {"1979-05-27 x", "1979-05-27", nullptr},
      {"1979-05-27  07", "1979-05-27", nullptr},
      {"1979-05-27 7\n", "1979-05-27 7", "a date and a time of one digit", 11},
      {"1979-05-27 7", "1979-05-27 7", nullptr},  // the text ends: the parser says so
      {"1979:05-27 7\n", "1979:05-27", nullptr},  // no date to the parser
      {"1979-05-27T:", "1979-05-27T:", "a date and a time that does not start with a digit", 11},
      {"1979-05-27Tx", "1979-05-27Tx", nullptr},
      {"1979-05-32T:", "1979-05-32T:", nullptr},
      {"1979-05-27T07:32", "1979-05-27T07:32", nullptr},
      // The parser tells a value's kind by its first 127 characters: a '+' and a zone after
      // them do not make it something other than a date and time, a ':' after them does not
      // make it one.
      {kPlusAndZoneBeyondTheLook.c_str(), kPlusAndZoneBeyondTheLook.c_str(),
       "a date and a time that does not start with a digit", 11},
      {kColonBeyondTheLook.c_str(), kColonBeyondTheLook.c_str(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string("k = ") + c.text;
    const auto reading = sim::read_bare_value(text, 4);
    EXPECT_EQ(text.substr(4, reading.end - 4), c.read);
    EXPECT_EQ(reading.fault_at, c.fault ? c.fault_at + 4 : sim::kNowhere);
    EXPECT_STREQ(reading.fault, c.fault);
  }
}

}  // namespace
