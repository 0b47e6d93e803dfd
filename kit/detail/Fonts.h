// Inside kit only: the drawing library's fonts behind kit::Font.
#pragma once

#include <cairo.h>

#include "kit/Font.h"

namespace kit::detail {

// Any thread. The scaled font for `font`, made on first use and kept for the program's life.
cairo_scaled_font_t* scaledFont(const Font& font);
cairo_scaled_font_t* scaledFont(Font::Face face, double size);

}  // namespace kit::detail

#include <string>
#include <string_view>

namespace kit::detail {

// `text` with every malformed UTF-8 sequence replaced by U+FFFD: the drawing library puts a
// font into a lasting error state when handed one.
std::string validUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);

}  // namespace kit::detail
