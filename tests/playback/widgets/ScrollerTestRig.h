// The endless scroller's model over a plain scroller: offsets, content size and view frames kept
// as numbers, every offset change reported back as a scroll step, as a real scroller does.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "playback/widgets/InfiniteScrollModel.h"

namespace widgettest {

class TestScroller : public InfiniteScrollPort {
public:
    kit::Size size{1024, 300};
    kit::Point offset;
    kit::Size content;
    std::array<kit::Rect, 3> frames{};
    InfiniteScrollModel* model = nullptr;
    double zoom = 1;
    bool zooming = false;

    kit::Size scrollerSize() const override { return size; }
    kit::Point contentOffset() const override { return offset; }
    void setContentOffset(kit::Point p) override {
        if (p == offset) return;
        offset = p;
        if (model) model->scrollViewDidScroll();
    }
    void setContentSize(kit::Size s) override { content = s; }
    void setContentViewFrame(int id, const kit::Rect& f) override { frames[id] = f; }
    double zoomScale() const override { return zoom; }
    bool isZooming() const override { return zooming; }
};

class ListenerLog : public InfiniteScrollListener {
public:
    int swaps = 0;
    std::vector<std::string> messages;  // every message but the swaps, in order
    void contentViewsSwapped() override { ++swaps; }
    void didScroll() override { messages.push_back("didScroll"); }
    void willBeginDragging() override { messages.push_back("willBeginDragging"); }
    void willEndDragging(kit::Point, kit::Point*) override { messages.push_back("willEndDragging"); }
    void didEndDragging(bool decelerate) override {
        messages.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void willBeginDecelerating() override { messages.push_back("willBeginDecelerating"); }
    void didEndDecelerating() override { messages.push_back("didEndDecelerating"); }
    void didEndScrollingAnimation() override { messages.push_back("didEndScrollingAnimation"); }
};

struct ScrollerRig {
    TestScroller scroller;
    InfiniteScrollModel model;
    ListenerLog log;

    explicit ScrollerRig(int pageStyle = 0, int scrollStyle = 1) : model(scrollStyle, scroller) {
        model.setPageStyle(pageStyle);
        model.setListener(&log);
        model.layoutContentViews();
        scroller.model = &model;
    }
    // A drag by `delta` along x in `steps` moves, released with no speed (no deceleration).
    void dragBy(double delta, int steps = 6, bool release = true) {
        model.scrollViewWillBeginDragging();
        const kit::Point start = scroller.offset;
        for (int i = 1; i <= steps; ++i) scroller.setContentOffset({start.x + delta * i / steps, start.y});
        if (!release) return;
        kit::Point target = scroller.offset;
        model.scrollViewWillEndDragging({}, &target);
        model.scrollViewDidEndDragging(false);
    }
    // The content view under the scroller's left edge and how far into it the edge lies.
    std::pair<int, double> underLeftEdge() const {
        for (int id = 0; id < 3; ++id) {
            const kit::Rect& f = scroller.frames[id];
            if (scroller.offset.x >= f.minX() && scroller.offset.x < f.maxX()) return {id, scroller.offset.x - f.minX()};
        }
        return {-1, 0};
    }
};

}  // namespace widgettest
