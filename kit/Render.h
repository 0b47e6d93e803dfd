// Drawing view trees: into a canvas, a picture or a PNG file. Works with no display at all.
#pragma once

#include <string>

#include "kit/Geometry.h"
#include "kit/Image.h"

namespace kit {

class Canvas;
class View;

// Lays out what is marked, then draws `view` and its subviews with the view's frame origin at
// the canvas's current origin, as it is on screen now (mid-animation values included).
void renderView(Canvas& canvas, View& view);

// For a redraw of `area` only (canvas coordinates as renderView draws `view`, the canvas
// clipped to it): the view drawn last of those that paint all of `area` opaquely (a plain
// background colour, no fade, transform or rounded corner), or null. Nothing drawn before it
// shows there.
View* opaqueCover(View& view, const Rect& area);
// renderView that paints nothing of what is drawn before `cover` (from opaqueCover, with the
// canvas clipped to its area); a null `cover` draws everything.
void renderView(Canvas& canvas, View& view, View* cover);

// `view` (its bounds' size) at `scale` pixels per point; 0 takes the screen's scale.
Image renderToImage(View& view, double scale = 0);
bool renderToPNG(View& view, const std::string& path, double scale = 0, std::string* error = nullptr);

// Every visible window, bottom to top, over black: what the screen shows.
Image renderScreen(double scale = 0);
bool renderScreenToPNG(const std::string& path, double scale = 0, std::string* error = nullptr);

}  // namespace kit
