// Fingers on the live screen: synthetic touches sent to the window reach the live view's touch
// handling, which reads the device and channel shown and sends what the gesture means through
// the dispatcher (drags, swipes, pinches, taps and double taps, tiles, three fingers).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/DeviceLogin.h"
#include "app/MultiItem.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live_view_support.h"

using namespace liveviewtest;
using livecontrols::GestureCall;

namespace {

}  // namespace

namespace livecontrols {
void PrintTo(const GestureCall& c, std::ostream* os) {
    *os << "{kind " << c.kind << ", " << c.action << ", " << c.params << ", from " << c.from << ", vib " << c.vibration
        << "}";
}
}  // namespace livecontrols

namespace {

// Records the dispatcher's calls instead of sending them.
class TouchView : public VideoViewController {
public:
    using VideoViewController::VideoViewController;
    void sendDeviceCommand(int action, int params, int from, bool vibration, bool, bool) override {
        sent.push_back(GestureCall::sent(action, params, from != 0, vibration));
    }
    std::vector<GestureCall> sent;
};

// Capability row flags by number.
enum : int { kPan = 5, kTilt = 6, kHotPoint = 11, kZoom = 12, kEPTZ = 29, kEZoomOn = 37, kAutoMove = 42, kAutoMoveOn = 43 };

// The settings' "ptzgesture" as the host answers it.
struct GestureHost : RecordingHost {
    decode::VideoEnvironment videoEnvironment() const override {
        decode::VideoEnvironment env;
        env.ptzGesture = gestures;
        return env;
    }
    std::atomic<bool> gestures{true};
};

struct Touches : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<GestureHost> host = std::make_shared<GestureHost>();
    DecodeTable table;
    std::shared_ptr<TouchView> view;
    std::shared_ptr<AddrItem> item = makeDevice("Cam", 0);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    std::unique_ptr<kit::SyntheticTouches> fingers;
    kit::Rect picture;  // the picture in window points

    void SetUp() override {
        view = std::make_shared<TouchView>(host, table.records.get());
        view->setCurAddrItem(item);
        view->externInit();
        window->setRootViewController(view);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(view->myView);
        item->loginState = app::login::KORVEL_STATE_PLAYING;
        view->myView->rectImage = kit::Rect{0, 0, view->myView->bounds().width(), 180};
        picture = view->myView->convertRectTo(view->myView->rectImage, window.get());
        fingers = std::make_unique<kit::SyntheticTouches>(*window, &clock);
    }
    void TearDown() override {
        fingers.reset();
        window->setRootViewController(nullptr);
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
    }
    kit::Point at(double x, double y) const { return {picture.x() + x, picture.y() + y}; }
    std::vector<GestureCall> take() { return std::exchange(view->sent, {}); }
    // The channel shown has a valid capability row with `flags` set.
    void capability(std::initializer_list<int> flags) {
        auto record = view->liveInfoRecord(1);
        record->capability.bValid = 1;
        auto* row = reinterpret_cast<uint8_t*>(&record->capability.ch[0]);
        for (int f : flags) row[f] = 1;
    }
};

// A recorder showing channel 1 alone, whose record pages by swipes.
void pagingRecorder(VideoViewController& view, AddrItem& item, int webServerID) {
    showRecorderChannel(view, item, 1);
    item.webServerID = uint16_t(webServerID);
    item.videoSupportCH = 4;
    auto record = view.liveInfoRecord(1);
    record->bDVRLayout = true;
    record->listMode = 1;
}

TEST_F(Touches, DragsSteerTheCameraAtRelease) {
    view->bPTZFunctionPermit = true;
    view->setBPTZSwipeOn(true);
    // No capability: a 35-point drag right chooses 54 (the picture follows the finger) and
    // sends it only when the finger lifts.
    fingers->drag(at(100, 90), at(135, 90), 0.3, 10, false);
    EXPECT_EQ(view->iPTZTouchStatus, 2);
    EXPECT_TRUE(take().empty());
    fingers->up(0);
    EXPECT_EQ(take(), std::vector{GestureCall::sent(7, 54, true, true)});
    EXPECT_EQ(view->iPTZTouchStatus, 0);

    // With a pan and tilt camera's capability, each direction by the angle of the drag.
    capability({kPan, kTilt});
    struct Case {
        double dx, dy;
        GestureCall call;
    };
    const Case cases[] = {
        {-40, 0, GestureCall::sent(7, 58, false, true)},  {0, 40, GestureCall::sent(7, 55, false, true)},
        {0, -40, GestureCall::sent(7, 57, false, true)},  {40, 40, GestureCall::sent(7, 67, true, true)},
        {-40, 40, GestureCall::sent(7, 68, true, true)},  {40, -40, GestureCall::sent(7, 69, true, true)},
        {-40, -40, GestureCall::sent(7, 70, true, true)}, {40, 14, GestureCall::sent(7, 54, false, true)},
    };
    for (const Case& c : cases) {
        fingers->wait(0.5);  // not a second tap
        fingers->drag(at(160, 90), at(160 + c.dx, 90 + c.dy));
        EXPECT_EQ(take(), std::vector{c.call}) << c.dx << "," << c.dy;
    }
    // A drag shorter than 30 points is no move.
    fingers->drag(at(160, 90), at(185, 90));
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(take().empty());
}

TEST_F(Touches, SwipesPageARecorderWithinFortyFiveDegrees) {
    view->bPTZFunctionPermit = true;  // swipe mode off: drags page
    pagingRecorder(*view, *item, 98);  // both ways
    fingers->drag(at(100, 90), at(135, 90));
    EXPECT_EQ(take(), std::vector{GestureCall::sent(2, 202, true, true)});
    fingers->drag(at(200, 90), at(165, 90));
    EXPECT_EQ(take(), std::vector{GestureCall::sent(2, 201, true, true)});
    fingers->drag(at(100, 60), at(135, 95));  // 45 degrees
    EXPECT_EQ(take(), std::vector{GestureCall::sent(2, 202, true, true)});
    fingers->drag(at(100, 60), at(130, 60 + 30 * std::tan(46 * std::numbers::pi / 180)));
    EXPECT_TRUE(take().empty());
    // The record's view flag 1 holds both.
    view->liveInfoRecord(1)->viewFlag = 1;
    fingers->drag(at(200, 90), at(165, 90));
    EXPECT_TRUE(take().empty());

    // Another recorder pages forward only.
    view->liveInfoRecord(1)->viewFlag = 0;
    item->webServerID = 40;
    fingers->drag(at(100, 90), at(135, 90));
    EXPECT_TRUE(take().empty());
    fingers->drag(at(200, 90), at(165, 90));
    EXPECT_EQ(take(), std::vector{GestureCall::sent(2, 201, true, true)});

    // Without the record's layout a drag is nothing.
    view->liveInfoRecord(1)->listMode = 0;
    fingers->drag(at(200, 90), at(165, 90));
    EXPECT_TRUE(take().empty());
}

TEST_F(Touches, PinchZoomsPastItsThresholds) {
    view->bPTZFunctionPermit = true;
    struct Case {
        double from, to;
        int zoom;  // 0 none
    };
    const Case cases[] = {{100, 181, 30}, {100, 180, 0}, {150, 50, 0}, {150, 49, 31}};
    for (const Case& c : cases) {
        fingers->pinch(at(160, 90), c.from, c.to);
        fingers->wait(1.5);
        std::vector<GestureCall> want;
        if (c.zoom) want.push_back(GestureCall::sent(7, c.zoom, true, true));
        EXPECT_EQ(take(), want) << c.from << " -> " << c.to;
    }
    // A channel with electronic PTZ zooms in only while its electronic zoom is off.
    capability({kEPTZ, kEZoomOn});
    fingers->pinch(at(160, 90), 100, 190);
    EXPECT_TRUE(take().empty());
    fingers->pinch(at(160, 90), 160, 50);
    EXPECT_EQ(take(), std::vector{GestureCall::sent(7, 31, true, true)});
}

TEST_F(Touches, TapsClickAfterASecondDoubleTapsZoomToThePoint) {
    view->bPTZFunctionPermit = true;
    fingers->tap(at(100, 90));
    clock.advance(std::chrono::milliseconds(900));
    EXPECT_TRUE(take().empty());
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(take(), std::vector{GestureCall::sent(5, 0, true, true)});

    // The second tap makes it a double tap, and the pending click does nothing.
    fingers->doubleTap(at(100, 90));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(take(), std::vector{GestureCall::sent(7, 62, true, true)});
    EXPECT_EQ(view->myView->iPtzCmdIndex, 62);

    // Not on the lightweight camera, which has no click either.
    item->webServerID = 0xFFFD;
    fingers->doubleTap(at(100, 90));
    fingers->tap(at(100, 90));
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(take().empty());
}

TEST_F(Touches, FocusZonesFoldTheLastRowAndColumn) {
    view->bPTZFunctionPermit = true;
    capability({});
    {
        auto record = view->liveInfoRecord(1);
        auto& zone = record->capability.ch[0].focusZone;
        zone.spare[1] = 1;
        zone.width = 4;
        zone.height = 3;
        zone.location = 0;
    }
    // Cells of 80 x 60 points: the last cell of 4 x 3 is zone 6, the first is 0 (the current one: 255).
    fingers->tap(at(300, 170));
    clock.advance(std::chrono::milliseconds(1100));
    fingers->tap(at(10, 10));
    clock.advance(std::chrono::milliseconds(1100));
    fingers->tap(at(170, 70));
    clock.advance(std::chrono::milliseconds(1100));
    EXPECT_EQ(take(), (std::vector{GestureCall::sent(29, 6, true, true), GestureCall::sent(29, 255, true, true),
                                   GestureCall::sent(29, 6, true, true)}));
}

TEST_F(Touches, TileTapsOpenChannelsThatCanShow) {
    // A recorder composing its own 4-tile split; no PTZ: a tap opens the tile's channel.
    pagingRecorder(*view, *item, 40);
    {
        auto record = view->liveInfoRecord(1);
        record->cmdChannel = 0;
        const uint8_t split[] = {1, 2, 3, 4};
        std::copy(std::begin(split), std::end(split), record->splitChannels);
        record->vlossMask = 1u << 2;  // channel 3
    }
    view->myView->displayMode = 4;
    view->myView->size4Cut = kit::Size{160, 90};
    fingers->tap(at(200, 120));  // tile 3: channel 4
    fingers->tap(at(20, 120));   // tile 2: channel 3, lost
    fingers->tap(at(20, 20));    // tile 0: channel 1
    EXPECT_EQ(take(), (std::vector{GestureCall::sent(2, 3, true, true), GestureCall::sent(2, 0, true, true)}));
    // A tap that slides more than 10 points opens nothing.
    fingers->drag(at(20, 20), at(20, 32), 0.1, 2);
    EXPECT_TRUE(take().empty());
    // Three fingers go back to the device's own split (4 channels: 1018).
    fingers->down(0, at(50, 50));
    fingers->down(1, at(100, 50));
    fingers->down(2, at(150, 50));
    fingers->up(0);
    fingers->up(1);
    fingers->up(2);
    EXPECT_EQ(take(), std::vector{GestureCall::sent(2, 1018, true, true)});
}

TEST_F(Touches, NothingWhileRotatingOrOutsideThePicture) {
    view->bPTZFunctionPermit = true;
    view->setBPTZSwipeOn(true);
    view->bRotating = true;
    fingers->drag(at(100, 90), at(160, 90));
    EXPECT_EQ(view->iPTZTouchStatus, 0);
    view->bRotating = false;
    fingers->drag(at(100, 200), at(160, 200));  // below the picture
    fingers->tap(at(100, 200));
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(take().empty());
    // Gestures switched off in the settings.
    host->gestures = false;
    fingers->drag(at(100, 90), at(160, 90));
    EXPECT_TRUE(take().empty());
}

}  // namespace
