// SPDX-License-Identifier: GPL-2.0-or-later
// The board's UIO driver takes only a line the board's IRQ jumper can select.
#include <gtest/gtest.h>

#include "contrib/uio_tervo/uio_tervo_lines.h"

namespace {

TEST(UioTervoLines, OnlyTheIsaBusLinesAJumperCanSelect) {
  for (int irq = -1; irq <= 16; ++irq) {
    const bool on_the_bus =
        (irq >= 3 && irq <= 7) || (irq >= 9 && irq <= 12) || irq == 14 || irq == 15;
    EXPECT_EQ(uio_tervo_jumper_line(irq) != 0, on_the_bus) << "irq=" << irq;
  }
}

}  // namespace
