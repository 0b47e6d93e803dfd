// A timeline controller under test with the two job threads it runs on: made on a parent view
// with the test's record player, released at the end and waited for until it has freed itself
// on the main loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kit/RunLoop.h"
#include "kit/View.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/screens/PBTimeLineController.h"
#include "tests/playback/screens/MainLoopWait.h"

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
