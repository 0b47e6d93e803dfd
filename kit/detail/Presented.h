// Inside kit only: what a view shows while it animates, and the hooks its setters call.
#pragma once

#include "kit/Color.h"
#include "kit/Geometry.h"

namespace kit {
class View;
}

namespace kit::detail {

enum class Prop { Center, Bounds, Alpha, Transform, Background };
inline constexpr int kPropCount = 5;

struct Presented {
    Point center;
    Rect bounds;
    double alpha = 1;
    AffineTransform transform;
    Color background;
    int active[kPropCount] = {};
    int total() const { return active[0] + active[1] + active[2] + active[3] + active[4]; }
};

// Called by a view's setters around a change: inside animate() the old value is noted; outside,
// a property that is not animating is shown as set.
void willChange(View& view, Prop prop);
void didChange(View& view, Prop prop);

// markDrawingDirty for only `part` of the view (bounds coordinates): where its picture lies.
void markDrawingDirty(const View& changed, bool staysInside, const Rect& part);

}  // namespace kit::detail
