// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <stdexcept>

#include "station/kept_trace.h"
#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

using station_test::StationFixture;

// Runs small programs on a station and checks what is left when they end. hook_then_end() changes
// two vectors and both masks and then ends by returning or throwing; run() must turn each way into
// a status and a message and put the vectors and masks back. The last test calls boundary()
// directly to have interrupts taken that still have their default handler.
void program_handler() {}

// Hooks vector 0x0D and unmasks line 5 and slave line 10, as a program's interrupt test does,
// then ends the way `ending` says.
void hook_then_end(void (*ending)()) {
  station::setvect(0x0D, &program_handler);
  station::setvect(0x72, &program_handler);
  station::outportb(0x21, 0x00);
  station::outportb(0xA1, 0x00);
  ending();
}

// run() is given a function without arguments, so the ending to use is passed to hooking_main()
// through this pointer, which must be set before each run.
void (*current_ending)() = nullptr;
void hooking_main() {
  hook_then_end(current_ending);
}

TEST(StationRun, EveryEndIsAStatusAndTheHooksGoBack) {
  StationFixture f({}, [] {
    station::StationConfig config;
    config.program = "prog";
    return config;
  }());
  // A StationExit carries its own status and message. Another exception, as in the last row,
  // becomes status 70 with the program's name in front of its text.
  const struct {
    const char* name;
    void (*ending)();
    int status;
    const char* message;
  } cases[] = {
      {"returns", [] {}, 0, ""},
      {"station ends it",
       [] {
         throw station::StationExit{130, ""};
       },
       130, ""},
      {"keyboard closes",
       [] {
         throw station::StationExit{3, "prog: closed"};
       },
       3, "prog: closed"},
      {"a fault of ours", [] { throw std::runtime_error("bad state"); }, 70,
       "prog: internal error: bad state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current_ending = c.ending;
    const station::RunEnd end = f.pc.run(&hooking_main);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(f.pc.vectors().get(0x0D), station::VectorTable::default_handler());
    EXPECT_EQ(f.pc.vectors().get(0x72), station::VectorTable::default_handler());
    EXPECT_EQ(f.pc.pic().master().mask(), station::VirtualPic::kMasterBootMask);
    EXPECT_EQ(f.pc.pic().slave().mask(), station::VirtualPic::kSlaveBootMask);
  }
}

TEST(StationRun, PutsBackWithoutTouchingThePorts) {
  StationFixture f;
  const station::KeptTrace kept(f.pc.ports());
  current_ending = [] {};
  f.pc.run(&hooking_main);
  // Putting the masks back through the ports would add accesses to this trace, so the restoring
  // has to go round the bus.
  EXPECT_EQ(kept.accesses().size(), 2u) << "only the program's own two mask writes";
}

TEST(StationRun, AnInterruptNobodyHookedIsEndedByTheStation) {
  // Line 3 on the master, line 10 through the cascade: both stay on their default vectors.
  for (int line : {3, 10}) {
    SCOPED_TRACE(line);
    StationFixture f;
    station::outportb(0x21, 0x00);
    station::outportb(0xA1, 0x00);
    f.pc.pic().set_irq(line, true);
    f.pc.boundary();
    EXPECT_EQ(f.pc.pic().master().in_service(), 0);
    EXPECT_EQ(f.pc.pic().slave().in_service(), 0);
    // Ended, so the line's next edge is taken again.
    f.pc.pic().set_irq(line, false);
    f.pc.pic().set_irq(line, true);
    EXPECT_TRUE(f.pc.pic().pending());
  }
}

}  // namespace
