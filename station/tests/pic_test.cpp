// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "station/pic.h"

namespace {

using station::VirtualPic;

// Exercises a pair of cascaded interrupt controllers through their ports, their input lines and
// acknowledge(), which gives the vector to take or nothing. Each test starts from a new VirtualPic
// with its boot masks, so one that needs other lines open writes 0x21 or 0xA1 first. A rising line
// leaves a request, acknowledge() puts it in service, and writing 0x20 to port 0x20 or 0xA0 ends
// it there. The last test also follows the output that the pair drives into the processor's
// inputs.
TEST(VirtualPic, BootMaskLeavesLineFiveMasked) {
  VirtualPic pic;
  EXPECT_TRUE(pic.read(0x21) & 0x20);
  pic.set_irq(5, true);
  EXPECT_FALSE(pic.acknowledge());
}

TEST(VirtualPic, EdgeWhileMaskedIsTakenOnceUnmasked) {
  VirtualPic pic;
  pic.set_irq(5, true);
  pic.write(0x21, pic.read(0x21) & ~0x20);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
  EXPECT_FALSE(pic.acknowledge()) << "in service until EOI";
}

TEST(VirtualPic, LevelHeldHighGivesOneInterruptNotMany) {
  VirtualPic pic;
  pic.write(0x21, 0x00);
  pic.set_irq(5, true);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
  pic.write(0x20, 0x20);
  pic.set_irq(5, true);
  EXPECT_FALSE(pic.acknowledge());
  pic.set_irq(5, false);
  pic.set_irq(5, true);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST(VirtualPic, InServiceLineBlocksItselfAndLowerPrioritiesUntilEoi) {
  VirtualPic pic;
  pic.write(0x21, 0x00);
  pic.set_irq(5, true);
  ASSERT_EQ(pic.acknowledge(), 0x0D);
  pic.set_irq(7, true);
  EXPECT_FALSE(pic.acknowledge());
  pic.set_irq(3, true);
  EXPECT_EQ(pic.acknowledge(), 0x0B) << "a higher priority still gets through";
  pic.write(0x20, 0x20);  // ends line 3
  EXPECT_FALSE(pic.acknowledge());
  pic.write(0x20, 0x20);  // ends line 5
  EXPECT_EQ(pic.acknowledge(), 0x0F);
}

TEST(VirtualPic, SlaveLinesArriveThroughTheCascadeAtVectors0x70On) {
  VirtualPic pic;
  pic.write(0xA1, 0xFE);  // line 8 unmasked; master line 2 is unmasked at boot
  pic.set_irq(8, true);
  EXPECT_EQ(pic.acknowledge(), 0x70);
  EXPECT_EQ(pic.master().in_service(), 0x04);
  EXPECT_EQ(pic.slave().in_service(), 0x01);
  pic.write(0x20, 0x20);
  pic.write(0xA0, 0x20);
  EXPECT_EQ(pic.master().in_service(), 0);
  EXPECT_EQ(pic.slave().in_service(), 0);
}

TEST(VirtualPic, MaskedCascadeHoldsBackSlaveLines) {
  VirtualPic pic;
  pic.write(0xA1, 0x00);
  pic.write(0x21, 0xFF);
  pic.set_irq(9, true);
  EXPECT_FALSE(pic.acknowledge());
}

TEST(VirtualPic, OnlyNonSpecificEoiIsHonoured) {
  VirtualPic pic;
  pic.write(0x21, 0x00);
  pic.set_irq(5, true);
  ASSERT_TRUE(pic.acknowledge());
  pic.write(0x20, 0x11);  // an initialisation word: the PC's controllers are not the program's
  EXPECT_EQ(pic.master().in_service(), 0x20);
  EXPECT_EQ(pic.read(0x21), 0x00);
}

// The processor's INTR input follows the master's INT output at every change, wired or not yet.
TEST(VirtualPic, IntOutputDrivesTheProcessorsInterruptRequestAtEveryChange) {
  VirtualPic pic;
  station::ProcessorInputs processor;
  pic.set_irq(5, true);  // masked at boot
  pic.write(0x21, 0x00);
  pic.wire_int_output(processor);
  EXPECT_TRUE(processor.intr()) << "the request waiting when it was wired";
  ASSERT_EQ(pic.acknowledge(), 0x0D);
  EXPECT_FALSE(processor.intr()) << "in service";
  pic.set_irq(3, true);
  EXPECT_TRUE(processor.intr()) << "a higher priority gets through";
  ASSERT_EQ(pic.acknowledge(), 0x0B);
  EXPECT_FALSE(processor.intr());
  pic.write(0xA1, 0xFE);
  pic.set_irq(8, true);
  EXPECT_TRUE(processor.intr()) << "the cascade's line 2 is above line 3 in service";
  pic.write(0x21, 0xFF);
  EXPECT_FALSE(processor.intr()) << "masked";
  pic.restore_masks(0x00, 0xFE);
  EXPECT_TRUE(processor.intr());
  ASSERT_EQ(pic.acknowledge(), 0x70);
  EXPECT_FALSE(processor.intr());
  pic.end_of_interrupt_all();  // ends line 8, and line 2 on the master
  pic.write(0x20, 0x20);       // ends line 3
  pic.set_irq(7, true);
  EXPECT_FALSE(processor.intr()) << "below line 5 in service";
  pic.write(0x20, 0x20);  // ends line 5
  EXPECT_TRUE(processor.intr());
  EXPECT_FALSE(processor.outside()) << "the controllers drive INTR only";
}

}  // namespace
