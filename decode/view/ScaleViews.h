// The two scroll views of the live video area: the zoom view the single picture is moved into
// (the live view's imgScrollView) and the paged strip the tiles lie on in paged mode.
#pragma once

#include "kit/ScrollView.h"

namespace decode {

class VideoView;

// The zoom scroll view: the area reads and sets its frame, content size, offset and inset,
// zoom scale and minimum zoom scale; pinch and drag zoom and pan the picture in it.
class ScaleImageView : public kit::ScrollView {
public:
    using kit::ScrollView::ScrollView;
};

// The paged strip. Paging is done by the area (page rounding on release), not by the scroll
// view's own paging.
class ScrollBackView : public kit::ScrollView {
public:
    using kit::ScrollView::ScrollView;
    // The area the strip belongs to; it owns the strip and outlives it.
    VideoView* parentView = nullptr;
};

}  // namespace decode
