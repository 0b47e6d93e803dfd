// Drawing view trees: into a canvas, a picture or a PNG file. Works with no display at all.
#pragma once

#include <string>

#include "kit/Image.h"

namespace kit {

class Canvas;
class View;

// Lays out what is marked, then draws `view` and its subviews with the view's frame origin at
// the canvas's current origin, as it is on screen now (mid-animation values included).
void renderView(Canvas& canvas, View& view);

// `view` (its bounds' size) at `scale` pixels per point; 0 takes the screen's scale.
Image renderToImage(View& view, double scale = 0);
bool renderToPNG(View& view, const std::string& path, double scale = 0, std::string* error = nullptr);

// Every visible window, bottom to top, over black: what the screen shows.
Image renderScreen(double scale = 0);
bool renderScreenToPNG(const std::string& path, double scale = 0, std::string* error = nullptr);

}  // namespace kit
