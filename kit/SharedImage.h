// Pictures over someone else's memory: a video picture is shown from the buffer it was decoded
// into, not from a copy of it.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/Image.h"

namespace kit {

// Premultiplied BGRA rows of stride `pixelWidth` * 4, as an Image without a copy: `owner` keeps
// them alive for as long as any copy of the picture lives, and nobody may change them
// meanwhile. `opaque` promises that every alpha byte is 255 (such a picture is drawn without
// blending). Null when the size is out of range or `bgra` or `owner` is null.
Image sharedImage(const uint8_t* bgra, int pixelWidth, int pixelHeight, std::shared_ptr<const void> owner, bool opaque,
                  double scale = 1);

}  // namespace kit
