// A timeline controller under test with the two job threads it runs on: made on a parent view
// with the test's record player, released at the end and waited for until it has freed itself
// on the main loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/View.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/MainLoopWait.h"

// What the controller asked of the play view: sessions opened, channel and audio switches,
// sessions ended. Any thread.
class RecordingPlayer : public PBMultiCHPlayer {
public:
    struct Switch {
        std::string channels;
        int audio;
        friend bool operator==(const Switch&, const Switch&) = default;
    };
    bool initPlayBackMultiCH(const std::string& channels, std::time_t start, std::time_t, int) override {
        std::lock_guard lock(m);
        opened.push_back(channels);
        starts.push_back(start);
        return true;
    }
    void deallocPlayBack() override {
        std::lock_guard lock(m);
        ++deallocs;
    }
    int errCode() const override { return 1; }
    int switchChannel(const std::string& channels, int audio) override {
        std::lock_guard lock(m);
        switched.push_back({channels, audio});
        return 0;
    }
    void switchAudioChannel(int ch) override {
        std::lock_guard lock(m);
        audio.push_back(ch);
    }
    template <class F> auto read(F f) {
        std::lock_guard lock(m);
        return f(*this);
    }
    void reset() {
        std::lock_guard lock(m);
        opened.clear();
        starts.clear();
        switched.clear();
        audio.clear();
        deallocs = 0;
    }
    std::mutex m;
    std::vector<std::string> opened;
    std::vector<std::time_t> starts;
    std::vector<Switch> switched;
    std::vector<int> audio;
    int deallocs = 0;
};

struct TimelineRig {
    TimelineRig() {
        for (auto* thread : {&searchThread, &sessionThread}) {
            *thread = QueueThread::initWithPriority(0.5);
            (*thread)->start();
        }
    }
    // Without a play controller unless asked; `parts` may add a transport.
    std::shared_ptr<screens::PBTimeLineController> make(DeviceInfo& device, PBMultiCHPlayer& player,
                                                        screens::PBTimeLineParts parts = {},
                                                        bool withPlayController = false) {
        parts.recordSearchThread = searchThread.get();
        parts.sessionThread = sessionThread.get();
        parts.player = &player;
        parts.withPlayController = withPlayController;
        strong = screens::PBTimeLineController::create(&device, parent.get(), parent->bounds(), nullptr, parts);
        controller = strong;
        return strong;
    }
    // Releases the controller and waits until it is gone.
    bool release() {
        if (auto c = controller.lock()) c->preRelease();
        strong.reset();
        return runMainUntil([&] { return controller.expired(); });
    }
    void tearDown() {
        EXPECT_TRUE(release());
        searchThread.reset();
        sessionThread.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<kit::View> parent = kit::make<kit::View>(kit::Rect{0, 0, 640, 480});
    std::unique_ptr<QueueThread> searchThread, sessionThread;
    std::shared_ptr<screens::PBTimeLineController> strong;
    std::weak_ptr<screens::PBTimeLineController> controller;
};

// Whether a minute view's picture is that of a fresh strip of its own minute with the day's
// `masks`: its labels, ticks and bar.
inline bool showsItsOwnMinute(const TimeLinePlusView& view, const std::vector<uint32_t>& masks) {
    auto own = kit::make<TimeLinePlusView>(view.frame());
    own->setCurrTimeLineInfos(view.getCurrTimeLineInfos());
    own->changeLayoutStyle(2);
    own->setBarRectsWithTimes(masks);
    return view.internalImage().toRGBA() == own->internalImage().toRGBA();
}

// The test clock stopped at noon on 4 March 2024, the day after the scenarios' recordings (the
// simulator starts on the real clock, before this); the library's host and the device point at
// the simulated recorder.
inline void startOnRecorder(std::optional<kit::TestClock>& clock, PBTestHost& host, DeviceInfo& device, int port) {
    clock.emplace();
    clock->clock().setWall(std::chrono::system_clock::from_time_t(pbMoment({2024, 3, 4, 12, 0, 0})));
    host.port = port;
    pointAtFourChannelRecorder(device, port);
}
