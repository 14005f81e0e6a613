// SPDX-License-Identifier: GPL-2.0-or-later
// A first look at the station's settings before the TOML parser reads them. The settings are a
// few lines of KEY = "TEXT" (or 'TEXT'), with comments; the parser trips its own assertions (or,
// built without them, goes astray) on inputs far from that, so only text of that shape reaches
// it, and anything else is refused here with its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace results {

struct SettingsShapeFault {
  std::uint32_t line;
  std::string what;  // plain text, a few words
};

std::optional<SettingsShapeFault> check_settings_shape(std::string_view text);

}  // namespace results
