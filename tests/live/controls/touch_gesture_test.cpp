// Touches on the live video turned into commands: drags, auto-move steps, pinches, taps,
// double taps, focus zones and page swipes, each as the records the view would run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "live/controls/TouchGesture.h"

using namespace livecontrols;

namespace livecontrols {
// gtest finds this printer by argument-dependent lookup, so it has to stay in the namespace of
// GestureCall; anywhere else a failed comparison would print the record in gtest's default way.
void PrintTo(const GestureCall& c, std::ostream* os) {
    // Indexed by c.kind, so the names have to follow the values of the enumerators.
    static const char* kKinds[] = {"Send", "Queue", "Lite"};
    *os << kKinds[c.kind] << "(" << c.action << "," << c.params << ",from=" << c.from << ",vib=" << c.vibration;
    if (c.kind == GestureCall::Queue) *os << ",speed=" << c.xSpeed << "/" << c.ySpeed << ",index=" << c.autoMoveIndex;
    if (!c.word.empty()) *os << "," << c.word;
    *os << ")";
}
}  // namespace livecontrols

namespace {

using Calls = std::vector<GestureCall>;

// The last two arguments are adjacent bools, so swapping them compiles and only shows up as a
// failed case.
GestureCall sendCall(int action, int params, bool from, bool vibration) {
    return GestureCall::sent(action, params, from, vibration);
}
GestureCall queued(int dir, int xSpeed, int ySpeed, int index) { return GestureCall::queued(dir, xSpeed, ySpeed, index); }

// The speeds and focus zones expected further down are computed from this 300 x 200 picture;
// changing the size means recomputing them. Tests take a copy and alter just the fields they are
// about.
GestureContext camera() {
    GestureContext c;
    c.pictureWidth = 300;
    c.pictureHeight = 200;
    c.bPTZFunctionPermit = true;
    c.ptzSwipe = true;
    c.capValid = true;
    c.pan = c.tilt = true;
    return c;
}

// One finger from `from` through `path`, lifted at the last point.
Calls drag(TouchGesture& g, TouchPoint from, const std::vector<TouchPoint>& path) {
    // With an empty path the finger lifts where it came down, which makes the call a tap.
    g.touchesBegan({from}, 1);
    for (const TouchPoint& p : path) g.touchesMoved({p});
    g.touchesEnded({path.empty() ? from : path.back()});
    return g.calls();
}

// Distances come without sign, and the two flags give the side. The rows bracket the change from
// straight to diagonal: 14 over 40 is about 19.3 degrees and still gives the plain left code 58,
// while 15 over 40 is about 20.6 degrees and gives the diagonal 67. At the steep end 40 over 10,
// about 76 degrees, is vertical again, and a dx of 0 must also come out as vertical.
TEST(TouchGesture, DirectionByAngle) {
    struct Row {
        double dx, dy;
        bool right, down;
        int dir;
    } rows[] = {{40, 0, true, false, 54},   {40, 14, false, true, 58},  {40, 15, true, true, 67},
                {40, 40, true, false, 69},  {40, 40, false, true, 68},  {40, 40, false, false, 70},
                {10, 40, true, true, 55},   {10, 40, true, false, 57},  {0, 40, false, true, 55}};
    for (const Row& r : rows) EXPECT_EQ(TouchGesture::direction(r.dx, r.dy, r.right, r.down), r.dir) << r.dx << "," << r.dy;
}

TEST(TouchGesture, DragsAndSwipes) {
    GestureContext recorderPages = camera();
    // With ptzSwipe off, the same drag turns pages instead of moving the camera. Rule 2 pages both
    // ways; the copy with rule 1 has no way back, so a rightward drag gives nothing there.
    recorderPages.ptzSwipe = false;
    recorderPages.dvrLayout = true;
    recorderPages.swipeRule = 2;
    // An unchanged copy for the two cases at the limit of the paging angle: 31 by 31 points is 45
    // degrees and pages, 31 by 32.1 is about 46 and does not.
    GestureContext swipe46 = recorderPages;
    GestureContext nextOnly = recorderPages;
    nextOnly.swipeRule = 1;
    GestureContext onvif = camera();
    onvif.onvifPtz = true;
    GestureContext noCapRecorder = camera();
    // Such a recorder still gets straight moves, 55 for a drag down, but a 40 by 40 diagonal is
    // dropped. The reduced context is copied after these two lines and depends on both.
    noCapRecorder.capValid = false;
    noCapRecorder.recorder = true;
    GestureContext reduced = noCapRecorder;
    reduced.reducedPtz = true;
    GestureContext selecting = camera();
    selecting.recSelectMode = true;
    GestureContext networkCamera = camera();
    networkCamera.networkCameraChannel = true;
    // The whole record list is compared, so a surplus call fails a case as much as a missing one.
    // In the onvif case the second move, from 135 to 140, keeps the direction and must add nothing
    // between the start 54 and the stop 47.
    struct Case {
        const char* name;
        GestureContext ctx;
        TouchPoint from;
        std::vector<TouchPoint> path;
        Calls want;
    } cases[] = {
        {"35 points right, sent at release", camera(), {100, 100}, {{135, 100}}, {sendCall(7, 54, false, true)}},
        {"from a network-camera channel", networkCamera, {100, 100}, {{135, 100}}, {sendCall(7, 54, true, true)}},
        {"29 points is no drag", camera(), {100, 100}, {{129, 100}}, {}},
        {"down-left diagonal", camera(), {200, 50}, {{160, 90}}, {sendCall(7, 68, true, true)}},
        {"onvif sends at once and stops at release", onvif, {100, 100}, {{135, 100}, {140, 100}},
         {sendCall(7, 54, true, false), sendCall(7, 47, true, false)}},
        {"swipe off on a paged recorder: previous page", recorderPages, {100, 100}, {{135, 100}},
         {sendCall(2, 202, true, true)}},
        {"leftwards: next page", recorderPages, {200, 100}, {{165, 110}}, {sendCall(2, 201, true, true)}},
        {"a 45 degree swipe pages", swipe46, {100, 100}, {{131, 131}}, {sendCall(2, 202, true, true)}},
        {"a 46 degree swipe ignored", swipe46, {100, 100}, {{131, 132.1}}, {}},
        {"split view pages only forwards", nextOnly, {100, 100}, {{135, 100}}, {}},
        {"recorder without capability: straight", noCapRecorder, {100, 100}, {{100, 140}}, {sendCall(7, 55, true, true)}},
        {"recorder without capability: no diagonal", noCapRecorder, {100, 100}, {{140, 140}}, {}},
        {"reduced-PTZ camera sends nothing", reduced, {100, 100}, {{135, 100}}, {}},
        {"nothing while selecting record channels", selecting, {100, 100}, {{135, 100}}, {}},
        {"outside the picture", camera(), {310, 100}, {{350, 100}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own gesture, because the context is handed over at construction and
        // the calls are read back from the object.
        TouchGesture g(c.ctx);
        EXPECT_EQ(drag(g, c.from, c.path), c.want);
        // Lifting the finger has to clear the touch state for ignored drags as well as for those
        // that sent something.
        EXPECT_EQ(g.iPTZTouchStatus(), 0);
    }
}

TEST(TouchGesture, AutoMoveQueuesOneCommandPerStep) {
    GestureContext ctx = camera();
    ctx.autoMoveSupport = true;
    TouchGesture g(ctx);
    g.touchesBegan({{0, 100}}, 1);
    // The finger runs on to twice the picture's width. Only the starting point has to lie inside,
    // so steps keep coming beyond x = 300.
    for (double x = 10; x <= 600; x += 10) g.touchesMoved({{x, 100}});
    g.touchesEnded({{600, 100}});
    EXPECT_TRUE(g.context().autoMoveOn);
    const Calls& calls = g.calls();
    // An assertion that ends the test, because the loop and calls[14] index into the list.
    ASSERT_EQ(calls.size(), 16u);  // 15 steps of 40 points, then the stop
    for (int k = 1; k <= 15; ++k) {
        SCOPED_TRACE(k);
        // The speed grows with the distance from the start, not with the last step: step 1 gives
        // 40 / 300 * 255 = 34 and step 5 gives 170, while step 6 would give 204 and is held at
        // 192.
        const int speed = std::min(192, static_cast<int>(40.0 * k / 300 * 255));
        EXPECT_EQ(calls[k - 1], queued(54, speed, 0, k));
    }
    EXPECT_EQ(calls[14].xSpeed, 192);  // 600 points on a 300-point picture: capped, not 510
    // The stop is queued like the steps, with code 47, no speed and index 0, and the gesture's own
    // index is back at 0 for the next drag.
    EXPECT_EQ(calls.back(), queued(47, 0, 0, 0));
    EXPECT_EQ(g.iAutoMoveIndex(), 0);
}

// A cancelled touch must end a running move just as a lifted finger does, or the camera would go
// on moving. Here one move of 45 points makes a single step whose speed uses the real distance: 45
// / 300 * 255 = 38.25, cut to 38.
TEST(TouchGesture, CancelStopsTheMoveADragStarted) {
    GestureContext autoMove = camera();
    autoMove.autoMoveSupport = true;
    TouchGesture g(autoMove);
    g.touchesBegan({{0, 100}}, 1);
    g.touchesMoved({{45, 100}});
    g.touchesCancelled();
    EXPECT_EQ(g.calls(), (Calls{queued(54, 38, 0, 1), queued(47, 0, 0, 0)}));
    EXPECT_EQ(g.iPTZTouchStatus(), 0);

    GestureContext hold = camera();
    hold.holdChannel = true;
    TouchGesture h(hold);
    h.touchesBegan({{0, 100}}, 1);
    h.touchesMoved({{45, 100}});
    // The direction is taken from where the touch began: 45 across and 60 down is about 53
    // degrees, the diagonal 67. Measured from the previous point it would be straight down, 55.
    h.touchesMoved({{45, 160}});  // a new direction stops the running move first
    h.touchesCancelled();
    EXPECT_EQ(h.calls(), (Calls{sendCall(7, 54, true, false), sendCall(7, 47, true, false), sendCall(7, 67, true, false),
                                sendCall(7, 47, true, false)}));
    EXPECT_FALSE(h.bJoystickCmd());

    // Lite cameras get words instead of codes. This drag ends by lifting, and the stop is a word
    // too.
    GestureContext lite = camera();
    lite.capValid = false;
    lite.liteCamera = true;
    lite.ptzCGIValid = true;
    TouchGesture k(lite);
    k.touchesBegan({{0, 100}}, 1);
    k.touchesMoved({{50, 100}});
    k.touchesEnded({{50, 100}});
    EXPECT_EQ(k.calls(), (Calls{GestureCall::lite("left"), GestureCall::lite("stop")}));
}

// Growth is the change in distance between two fingers that start 150 points apart. Both limits
// are exclusive and they differ: spreading needs more than 80 points, closing more than 100.
TEST(TouchGesture, PinchZoomsPastItsThresholds) {
    struct Case {
        double grow;
        Calls want;
    } cases[] = {{81, {sendCall(7, 30, true, true)}}, {80, {}}, {-100, {}}, {-101, {sendCall(7, 31, true, true)}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grow);
        GestureContext ctx = camera();
        ctx.opticalZoom = true;
        TouchGesture g(ctx);
        g.touchesBegan({{100, 100}, {250, 100}}, 1);
        g.touchesMoved({{100, 100}, {250 + c.grow, 100}});
        g.touchesEnded({{100, 100}, {250 + c.grow, 100}});
        EXPECT_EQ(g.calls(), c.want);
    }
}

// Zoom is already on, so spreading by 90 points passes the threshold and still sends nothing.
// Closing by 110 points on the same gesture then sends 31, which also shows that the refused pinch
// left nothing behind.
TEST(TouchGesture, ElectronicZoomOnlyTowardsTheOtherState) {
    GestureContext ctx = camera();
    ctx.eptz = true;
    ctx.eptzZoomOn = true;
    TouchGesture g(ctx);
    g.touchesBegan({{100, 100}, {250, 100}}, 1);
    g.touchesMoved({{100, 100}, {340, 100}});
    g.touchesEnded({{100, 100}, {340, 100}});
    EXPECT_TRUE(g.calls().empty());
    g.touchesBegan({{100, 100}, {250, 100}}, 1);
    g.touchesMoved({{100, 100}, {140, 100}});
    g.touchesEnded({{100, 100}, {140, 100}});
    EXPECT_EQ(g.calls(), (Calls{sendCall(7, 31, true, true)}));
}

TEST(TouchGesture, DoubleTap) {
    GestureContext ctx = camera();
    ctx.opticalZoom = true;
    TouchGesture g(ctx);
    g.touchesBegan({{100, 100}}, 2);
    // Lifting 3 points across and 2 up from the start still counts as a tap.
    g.touchesEnded({{103, 98}});
    EXPECT_EQ(g.calls(), (Calls{sendCall(7, 62, true, true)}));
    // The changed context needs a new gesture. Optical zoom stays on, so the lite flag alone
    // silences the double tap.
    ctx.liteCamera = true;
    TouchGesture lite(ctx);
    lite.touchesBegan({{100, 100}}, 2);
    lite.touchesEnded({{100, 100}});
    EXPECT_TRUE(lite.calls().empty());
}

// Cells are 300 / 4 = 75 wide and 200 / 3 = 66 high, numbered by row * 4 + column. Point (262,
// 165) lies in column 3, row 2, which fold to 2 and 1, so the zone is 1 * 4 + 2 = 6. Point (80,
// 70) is column 1, row 1, zone 5. At y = 199 the row would be 3, outside the grid.
TEST(TouchGesture, FocusZoneFoldsTheLastRowAndColumn) {
    GestureContext ctx = camera();
    ctx.focusZoneOn = true;
    ctx.focusColumns = 4;
    ctx.focusRows = 3;
    struct Case {
        TouchPoint at;
        int current;
        Calls want;
    } cases[] = {
        {{262, 165}, -1, {sendCall(29, 6, true, true)}},  // last cell of 4 x 3
        {{262, 165}, 6, {sendCall(29, 255, true, true)}},  // the current zone again
        {{299, 199}, -1, {}},  // the strip left by whole-point cells (200 / 3) is no zone
        {{10, 10}, -1, {sendCall(29, 0, true, true)}},
        {{80, 70}, -1, {sendCall(29, 5, true, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " current " << c.current);
        ctx.currentFocusZone = c.current;
        TouchGesture g(ctx);
        g.touchesBegan({c.at}, 1);
        g.touchesEnded({c.at});
        // Lifting the finger only arms the click; the command appears once handleSingleClick runs,
        // which leaves time for a second tap.
        EXPECT_TRUE(g.singleClickArmed());
        EXPECT_TRUE(g.calls().empty());
        g.handleSingleClick();
        EXPECT_EQ(g.calls(), c.want);
        EXPECT_EQ(g.iPTZTouchStatus(), 0);
    }
}

TEST(TouchGesture, SecondTapCancelsThePendingClick) {
    GestureContext ctx = camera();
    ctx.capValid = false;
    TouchGesture g(ctx);
    g.touchesBegan({{100, 100}}, 1);
    g.touchesEnded({{100, 100}});
    g.touchesBegan({{100, 100}}, 2);
    g.touchesEnded({{100, 100}});
    // The click armed by the first tap fires late here and must add nothing to the double tap's
    // one record.
    g.handleSingleClick();
    EXPECT_EQ(g.calls(), (Calls{sendCall(7, 62, true, true)}));
    TouchGesture once(ctx);
    once.touchesBegan({{100, 100}}, 1);
    once.touchesEnded({{100, 100}});
    once.handleSingleClick();
    EXPECT_EQ(once.calls(), (Calls{sendCall(5, 0, true, true)}));
}

TEST(TouchGesture, TapOpensATileThatCanShow) {
    // Twelve tiles of 100 points show channels 5 to 16 from y = 20 down. The point (250, 170) is
    // column 2, row (170 - 20) / 100 = 1, so tile 1 * 3 + 2 = 5 and channel 10, sent zero-based as
    // 9.
    auto paged = [] {
        GestureContext c;
        c.pictureY = 20;
        c.pictureWidth = 300;
        c.pictureHeight = 400;
        c.dvrLayout = true;
        c.displayMode = 12;  // 3 x 4 in portrait
        c.tileWidth = 100;
        c.tileHeight = 100;
        c.videoSupportCH = 16;
        for (int ch = 5; ch <= 16; ++ch) c.tileChannels.push_back(ch);
        c.tileOsdStatus.assign(12, 0);
        return c;
    };
    GestureContext lost = paged();
    lost.vlossMask = 1u << 9;  // channel 10
    GestureContext blockedList = paged();
    blockedList.listMode = 2;
    blockedList.blockedList = {10};
    blockedList.vlossMask = 0xFFFF;  // masks are not read with lists
    GestureContext covert = paged();
    covert.tileOsdStatus[5] = 0x4;
    GestureContext fewChannels = paged();
    fewChannels.videoSupportCH = 9;
    GestureContext landscape = paged();
    // Four columns turn the same point into 1 * 4 + 2 = 6.
    landscape.portrait = false;  // 4 x 3: (250, 170) is tile 6, channel 11
    GestureContext animating = paged();
    animating.curAnimationView = 15;
    GestureContext view = paged();
    // Here the tile number itself is sent, 5, and the sub item's login decides instead of the
    // channel checks. The list needs six entries to reach tile 5.
    view.multiView = true;
    view.dvrLayout = false;
    view.subItems.resize(6);
    view.subItems[5].bLogined = true;
    GestureContext viewOut = view;
    viewOut.subItems[5].bLogined = false;
    struct Case {
        const char* name;
        GestureContext ctx;
        TouchPoint at;
        Calls want;
    } cases[] = {
        {"tile 5 opens channel 10", paged(), {250, 170}, {sendCall(2, 9, true, true)}},
        {"video loss", lost, {250, 170}, {}},
        {"blocked by the list", blockedList, {250, 170}, {}},
        {"osd status", covert, {250, 170}, {}},
        {"beyond the device's channels", fewChannels, {250, 170}, {}},
        {"landscape grid", landscape, {250, 170}, {sendCall(2, 10, true, true)}},
        {"last tile", paged(), {250, 419}, {sendCall(2, 15, true, true)}},
        {"under the picture", paged(), {250, 421}, {}},
        {"while a panel animates", animating, {250, 170}, {}},
        {"multi view opens its sub item", view, {250, 170}, {sendCall(2, 5, true, true)}},
        {"not logged in", viewOut, {250, 170}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchGesture g(c.ctx);
        g.touchesBegan({c.at}, 1);
        // Lifting 8 points off in both axes is still a tap. The starting point decides the target:
        // the touch at y = 421 lifts at 413, inside the picture, and is refused all the same.
        g.touchesEnded({{c.at.x + 8, c.at.y - 8}});
        EXPECT_EQ(g.calls(), c.want);
    }
    // A tap that moved 11 points is no tap.
    TouchGesture moved(paged());
    // Both points lie in the same tile, so the distance alone rejects this one.
    moved.touchesBegan({{250, 170}}, 1);
    moved.touchesEnded({{261, 170}});
    EXPECT_TRUE(moved.calls().empty());
}

TEST(TouchGesture, ThreeFingersSendThePageLayout) {
    GestureContext ctx = camera();
    ctx.dvrLayout = true;
    ctx.pageLayoutCode = 1019;
    TouchGesture g(ctx);
    g.touchesBegan({{10, 10}, {20, 20}, {30, 30}}, 1);
    g.touchesEnded({{10, 10}, {20, 20}, {30, 30}});
    EXPECT_EQ(g.calls(), (Calls{sendCall(2, 1019, true, true)}));
    // The layout code is still set, so the missing recorder layout is what keeps the three fingers
    // silent.
    ctx.dvrLayout = false;
    TouchGesture single(ctx);
    single.touchesBegan({{10, 10}, {20, 20}, {30, 30}}, 1);
    single.touchesEnded({{10, 10}, {20, 20}, {30, 30}});
    EXPECT_TRUE(single.calls().empty());
}

// The drag is the one that sends a move in the first case of DragsAndSwipes, so the panel flag
// alone accounts for the empty result.
TEST(TouchGesture, NothingOverAPanel) {
    GestureContext ctx = camera();
    ctx.touchOverPanel = true;
    TouchGesture g(ctx);
    EXPECT_TRUE(drag(g, {100, 100}, {{135, 100}}).empty());
}

TEST(TouchGesture, NothingWhileRotating) {
    GestureContext ctx = camera();
    ctx.bRotating = true;
    TouchGesture g(ctx);
    EXPECT_TRUE(drag(g, {100, 100}, {{135, 100}}).empty());
}

// Which page swipes a device allows: 0 none, 1 next only, 2 both.
TEST(TouchGesture, SwipeRuleByDevice) {
    struct Case {
        const char* what;
        SwipeFacts f;
        int rule;
    };
    // A device with a channel list and 16 channels. Five ints follow each other in the parameters,
    // so check their order when adding a row.
    auto single = [](int id, int shortName, int special, int loginMode, int viewFlag, bool multiLogin) {
        SwipeFacts f;
        f.listMode = 1;
        f.videoSupportCH = 16;
        f.webServerID = id;
        f.wProductShortName = shortName;
        f.serverSpecialType = special;
        f.isLoginMode = loginMode;
        f.viewFlag = viewFlag;
        f.multiLogin = multiLogin;
        return f;
    };
    // Groups compare devices with tiles: 6 devices on 4 tiles leave something to page to, 4 on 4
    // do not.
    SwipeFacts group;
    group.multiView = true;
    group.displayMode = 4;
    group.groupCount = 6;
    SwipeFacts fullGroup = group;
    fullGroup.groupCount = 4;
    SwipeFacts tiles;
    tiles.isLoginMode = 2;
    tiles.displayMode = 4;
    tiles.videoSupportCH = 8;
    SwipeFacts allTiles = tiles;
    allTiles.displayMode = 8;
    // The same id gives rule 1 with 4 of its 16 channels shown and 0 once all 16 are.
    SwipeFacts split = single(40, 0, 0, 0, 0, false);
    split.displayMode = 4;
    SwipeFacts lastSplit = split;
    lastSplit.displayMode = 16;
    // Id 98 pages both ways when it has a list, so this row shows that the missing list wins over
    // the id.
    SwipeFacts noList = single(98, 0, 0, 0, 0, false);
    noList.listMode = 0;
    const Case cases[] = {
        {"group with more devices than tiles", group, 2},
        {"group all shown", fullGroup, 0},
        {"tiles of a part of the channels", tiles, 2},
        {"tiles of every channel", allTiles, 0},
        {"split before the last page: next", split, 1},
        {"split of every channel", lastSplit, 0},
        {"no channel list", noList, 0},
        {"multi-login recorder", single(55, 0, 0, 0, 0, true), 2},
        {"id 98", single(98, 0, 0, 0, 0, false), 2},
        {"id 98, view flag 1", single(98, 0, 0, 0, 1, false), 0},
        {"older recorder: next", single(40, 0, 0, 0, 0, false), 1},
        {"newer, short name 4 alone: next", single(90, 4, 0, 0, 0, false), 1},
        {"newer, short name 4 and 1", single(90, 5, 0, 0, 0, false), 2},
        {"newer, short name 0", single(90, 0, 0, 0, 0, false), 2},
        {"special type 1, login mode 0: next", single(90, 0, 1, 0, 0, false), 1},
        {"special type 1, login mode 1", single(90, 0, 1, 1, 0, false), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(swipeRule(c.f), c.rule) << c.what;
}

}  // namespace
