// The playback library's side of the widget kit for tests: a host with a container screen whose
// root view takes touches, host pictures made on the spot, and switches for the host's answers.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/View.h"
#include "playback/widgets/WidgetHost.h"

namespace widgettest {

class TestContainer : public PBTimelineSearchViewController {
public:
    std::shared_ptr<kit::View> root = kit::make<kit::View>(kit::Rect{0, 0, 320, 480});
    bool hasView = true;
    bool rotating = false;
    kit::View* view() const override { return hasView ? root.get() : nullptr; }
    bool isDeviceRotating() const override { return rotating; }
};

class TestHost : public PlaybackWidgetHost {
public:
    TestContainer container;
    bool hasContainer = true;
    std::optional<bool> notchLayout;
    bool cut16 = false, rtsp = false;
    std::map<int, int> imagesAsked;  // id -> times

    PBTimelineSearchViewController* pbTimelineSearchViewController() override {
        return hasContainer ? &container : nullptr;
    }
    // A 4 x 4 picture whose red channel is the id, so tests can tell which one a layer shows.
    kit::Image imageForPBTimelineSearch(int imageID) override {
        ++imagesAsked[imageID];
        return kit::Image::blank(4, 4, 1, kit::Color::rgb255(imageID, 40, 80));
    }
    std::optional<bool> iPhoneXLayout() override { return notchLayout; }
    bool is16CutMode() const override { return cut16; }
    bool isRTSPPlayback() const override { return rtsp; }
};

// Installs a fresh host for the life of a test and removes it after.
struct ScopedHost {
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    ScopedHost() { setPlaybackWidgetHost(host); }
    ~ScopedHost() { setPlaybackWidgetHost(nullptr); }
    TestHost* operator->() const { return host.get(); }
};

// Which host picture a layer shows (the red channel of TestHost's pictures), or -1.
inline int hostImageId(const kit::Image& image) {
    if (image.isNull()) return -1;
    return image.pixel(0, 0).r;
}

// Moves the test clock `ms` forward a frame (10 ms) at a time, running the main loop after each,
// as a display steps animations.
inline void stepFrames(kit::TestClock& clock, int ms) {
    for (int t = 0; t < ms; t += 10) {
        clock.advance(std::chrono::milliseconds(10));
        kit::RunLoop::main().runUntilIdle();
    }
}

}  // namespace widgettest
