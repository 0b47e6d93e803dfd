// The inner scroller as the scroll models see it.
#pragma once

#include "kit/Geometry.h"

class ScrollerPort {
public:
    virtual ~ScrollerPort() = default;
    virtual kit::Size scrollerSize() const = 0;
    virtual kit::Point contentOffset() const = 0;
    // Not animated. Like a scroller, reports the step back (scrollViewDidScroll) before returning.
    virtual void setContentOffset(kit::Point p) = 0;
    // Ends with scrollViewDidEndScrollingAnimation.
    virtual void setContentOffsetAnimated(kit::Point p) { setContentOffset(p); }
    virtual void setContentSize(kit::Size s) = 0;
};
