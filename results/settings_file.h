// SPDX-License-Identifier: GPL-2.0-or-later
// A settings file read as a trusted one: a regular file (never a device, a FIFO or a folder, so
// that nothing can hang or flood the run), this user's or root's, that no one else may write,
// and small. A link is followed: what it leads to is held to the same rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "station/result.h"

namespace results {

// Settings are a few lines; anything larger is not a settings file.
constexpr std::size_t kSettingsMostBytes = 64 * 1024;

// The file's text; nothing where nothing is there (the file, or a folder on its way); or the one
// line naming what the file is and the remedy. `what` names the file in it ("the station's
// settings").
station::Result<std::optional<std::string>> read_settings_file(const std::string& path,
                                                               const std::string& what);

}  // namespace results
