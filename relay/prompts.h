// SPDX-License-Identifier: GPL-2.0-or-later
// What the relay programs ask the operator to do at the bench, word for word. The editions print
// these; the simulated operator recognises them and does what they ask.
#pragma once

#include <string_view>

namespace relay::prompts {

inline constexpr const char* kTervo16FiltersOff =
    "Verify FLT jumpers are OFF, then hit any key to continue.\n";
inline constexpr const char* kTervo16FiltersIn = "Install FLT jumpers and press any key.\n\n";
inline constexpr const char* kTervo16IrqJumper = "Install IRQ jumper on 5.\n";

inline constexpr const char* kTervo8FiltersOff =
    "First, put filters in programmable mode, then hit any key to continue.\n";
inline constexpr const char* kTervo8FiltersIn =
    "Now enable all manual filters and press any key.\n\n";
inline constexpr const char* kTervo8IrqJumper = "IRQ needs to be set to 5.\n";

enum class BenchAction { filters_out, filters_in, irq_jumper_on_5 };

struct OperatorPrompt {
  std::string_view text;
  BenchAction action;
};

inline constexpr OperatorPrompt kOperatorPrompts[] = {
    {kTervo16FiltersOff, BenchAction::filters_out},
    {kTervo16FiltersIn, BenchAction::filters_in},
    {kTervo8FiltersOff, BenchAction::filters_out},
    {kTervo8FiltersIn, BenchAction::filters_in},
    {kTervo16IrqJumper, BenchAction::irq_jumper_on_5},
    {kTervo8IrqJumper, BenchAction::irq_jumper_on_5},
};

}  // namespace relay::prompts
