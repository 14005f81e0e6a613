// SPDX-License-Identifier: GPL-2.0-or-later
// What the figures of the sections share: coordinates as the SVG writes them, and its frame.
#pragma once

#include <string>

namespace kinds {

std::string px(double value);
std::string svg_open(int width, int height, const std::string& id, const std::string& title,
                     const std::string& description);

}  // namespace kinds
