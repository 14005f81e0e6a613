// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/page_figures.h"

#include "output/html_page.h"

namespace kinds {

namespace html = output::html;

// Supplies what SVG figures share: px turns a coordinate into text with one decimal, and svg_open
// returns the opening of a figure, to which the caller adds its shapes and the closing svg tag.
std::string px(double value) {
  return html::fixed(value, 1);
}

std::string svg_open(int width, int height, const std::string& id, const std::string& title,
                     const std::string& description) {
  // The id prefixes the title and desc ids, so two figures on one page need different ids. Title
  // and description go in unchanged, so they must already be escaped.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\" role=\"img\" aria-labelledby=\"" + id + "-title " + id +
         "-desc\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"11\">\n<title id=\"" + id +
         "-title\">" + title + "</title>\n<desc id=\"" + id + "-desc\">" + description +
         "</desc>\n";
}

}  // namespace kinds
