// SPDX-License-Identifier: GPL-2.0-or-later
// The recording of each kind, in the order of the kinds, for the run recorder to hold the one of
// the test that runs.
#pragma once

#include <variant>

#include "kinds/test.h"

namespace kinds {

using AnyRecording = std::variant<std::monostate, LoopbackRecording, ResponseTimeRecording,
                                  InterruptRecording, TtlDisplayRecording, CosPollRecording>;

// The recording of a test of `kind`.
AnyRecording recording_of(Kind kind, const RecordingFacts& facts);

// What the recording of a test of `kind` watches: the board's ports, the interrupts taken;
// whether its test is a poll loop.
bool reads_ports(Kind kind);
bool reads_interrupts(Kind kind);
bool polls(Kind kind);

}  // namespace kinds
