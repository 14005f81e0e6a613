// SPDX-License-Identifier: GPL-2.0-or-later
// relaytest16 treats a Tervo-8 like a Tervo-16: it still drives base+4 and reads base+5, where
// the Tervo-8 has nothing (the bus reads 0xFF), and shows and judges what it reads there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "relaytest16/relaytest16.h"
#include "relaytest8/tests/key_scripts.h"
#include "testing/program_run.h"

namespace {

using relaytest8_tests::kMs;
using relaytest8_tests::plain_keys;
using station::PortAccess;
using testing_support::accesses_in;
using testing_support::ProgramRun;

// Key waits of relaytest16: loopback 0-1, filter test 2-4, interrupt test 5, TTL display 6.
constexpr std::size_t kLoopbackTable = 1;
constexpr std::size_t kFilterClosing = 4;
constexpr std::size_t kIRQInstructions = 5;

class RelayTest16OnTervo8 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto keys = plain_keys(kIRQInstructions + 1);
    keys.press_after(4650 * kMs, 'z');  // during the last step of the first pass
    keys.press('y');                    // ends the TTL display
    run_ = new ProgramRun(sim::healthy_tervo8_bench(), std::move(keys));
    status_ = run_->run(&relaytest16::main);
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static ProgramRun* run_;
  static int status_;
};

ProgramRun* RelayTest16OnTervo8::run_ = nullptr;
int RelayTest16OnTervo8::status_ = -1;

TEST_F(RelayTest16OnTervo8, LoopbackShowsOpenBusForChannelsEightToFifteen) {
  ASSERT_EQ(status_, 0);
  const auto& table = run_->key_waits().at(kLoopbackTable);
  const struct {
    int row;
    const char* bits;
  } rows[] = {{10, "00000000"}, {12, "01010101"}, {14, "10101010"}, {16, "11111111"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(table.trimmed(r.row),
              std::string(" ") + r.bits + r.bits + "      " + "11111111" + r.bits);
  }
  // Every pattern still goes to base+4, and base+5 is read before base+1.
  const auto board = accesses_in(run_->trace(), 0x300, 0x307);
  ASSERT_GE(board.size(), 17u);
  EXPECT_EQ(board[0].port, 0x302);
  const std::uint8_t patterns[] = {0x00, 0x55, 0xAA, 0xFF};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto* access = &board[1 + 4 * i];
    EXPECT_EQ(access[0].port, 0x300);
    EXPECT_EQ(access[1].port, 0x304);
    EXPECT_EQ(access[1].kind, PortAccess::Kind::write);
    EXPECT_EQ(access[1].value, patterns[i]);
    EXPECT_EQ(access[2].port, 0x305);
    EXPECT_EQ(access[2].value, 0xFF);
    EXPECT_EQ(access[3].port, 0x301);
    EXPECT_EQ(access[3].value, patterns[i]);
  }
}

TEST_F(RelayTest16OnTervo8, FilterTestJudgesWhatBasePlusFiveReturns) {
  ASSERT_EQ(status_, 0);
  const auto& view = run_->key_waits().at(kFilterClosing);
  // Scrolled three rows: channels on rows 4 to 19.
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel);
    char expected[80];
    if (channel < 8)  // the Tervo-8's own channels pass the 4..8 band
      std::snprintf(expected, sizeof expected, "%3d      %8d    %8d", channel, 300, 1500);
    else  // 0xFF never equals the one-channel byte: every wait runs until the count wraps
      std::snprintf(expected, sizeof expected, "%3d      %8d    %8d  HIGH", channel, -6552, -6552);
    EXPECT_EQ(view.trimmed(4 + channel).substr(2), expected);
  }
  EXPECT_EQ(view.trimmed(21), " Test FAILED");

  // Channels 8 to 15 drive base+4 and poll base+5: 32768 reads in the first wait, then one a wait.
  const std::uint64_t from = run_->key_waits().at(kLoopbackTable).now_ns;
  const std::uint64_t to = view.now_ns;
  std::size_t polls = 0, writes = 0;
  for (const auto& access : run_->trace()) {
    if (access.time_ns < from || access.time_ns > to) continue;
    if (access.port == 0x305) ++polls;
    if (access.port == 0x304) ++writes;
  }
  EXPECT_EQ(polls, 2u * 8u * (32768u + 4u));
  EXPECT_EQ(writes, 2u * 8u * 5u);
}

TEST_F(RelayTest16OnTervo8, InterruptTestStillDrivesBasePlusFour) {
  ASSERT_EQ(status_, 0);
  const std::uint64_t from = run_->key_waits().at(kIRQInstructions - 1).now_ns;
  std::vector<std::uint8_t> written;
  for (const auto& access : accesses_in(run_->trace(), 0x304, 0x304))
    if (access.time_ns > from) written.push_back(access.value);
  EXPECT_EQ(written,
            (std::vector<std::uint8_t>{0xFF, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF}));
  // The eight channels the Tervo-8 has interrupt as on a Tervo-16 (it takes the base+1 write as
  // its acknowledge too); nothing answers a change of base+4.
  const auto& shot = run_->key_waits().at(kIRQInstructions + 1);
  const char* const values[] = {"01", "03", "07", "0f", "1f", "3f", "7f", "ff"};
  for (int step = 0; step < 8; ++step)
    EXPECT_EQ(shot.trimmed(8 + step).substr(9),
              "Bit " + std::to_string(step) + " Interrupt Passed. value=" + values[step]);
  for (int step = 8; step < 16; ++step)
    EXPECT_EQ(shot.trimmed(9 + step).substr(9),
              "Bit " + std::to_string(step) + " Interrupt Failed. value=" + values[step - 8]);
}

}  // namespace
