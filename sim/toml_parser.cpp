// SPDX-License-Identifier: GPL-2.0-or-later
// toml++'s parser, compiled here once from its header: the programs do not load it as a shared
// library at every start (its relocations cost more than all a short run does).
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
