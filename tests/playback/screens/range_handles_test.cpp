// The range handles under synthetic fingers: drags, overlapping handles, the head dragged past
// the tail, touches outside, cancelled touches, and hidden or disabled handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/EditTimeLineBKView.h"
#include "tests/playback/widgets/WidgetTestHost.h"

namespace {

using kit::Rect;

// Names a handle by its identity, not its role: A is the view built as head, B the other one.
// After a swap the same view keeps its letter, so "moved tail A" means the former head now acts as
// the tail.
struct Log : EditTimeLineBKViewDelegate {
    std::vector<std::string> calls;
    kit::View* head = nullptr;  // the handle views as first built
    std::string name(kit::View* v) const { return v == head ? "A" : "B"; }
    void beganHeadEditView(EditTimeLineBKView*, kit::View* v) override { calls.push_back("began head " + name(v)); }
    void beganTailEditView(EditTimeLineBKView*, kit::View* v) override { calls.push_back("began tail " + name(v)); }
    void movedHeadEditView(EditTimeLineBKView*, kit::View* v) override { note("moved head " + name(v)); }
    void movedTailEditView(EditTimeLineBKView*, kit::View* v) override { note("moved tail " + name(v)); }
    void endedHeadEditView(EditTimeLineBKView*, kit::View* v) override { calls.push_back("ended head " + name(v)); }
    void endedTailEditView(EditTimeLineBKView*, kit::View* v) override { calls.push_back("ended tail " + name(v)); }
    void swapHeadEditView(EditTimeLineBKView*, kit::View* h, kit::View* t) override {
        calls.push_back("swap " + name(h) + name(t));
    }
    // Repeated moves are logged once.
    void note(const std::string& call) {
        // Only a repeat of the latest entry is dropped. The same move is logged again once another
        // call has come between.
        if (calls.empty() || calls.back() != call) calls.push_back(call);
    }
};

using Calls = std::vector<std::string>;

struct RangeHandles : ::testing::Test {
    widgettest::ScopedHost host;
    kit::TestClock clock;
    Log log;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(Rect{0, 0, 600, 200});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<EditTimeLineBKView> handles = kit::make<EditTimeLineBKView>(Rect{0, 100, 600, 100}, &log);

    void SetUp() override {
        // Taken before any drag, because after a swap `headEditView()` returns the other view and
        // the letters would be reversed.
        log.head = handles->headEditView();
        window->addSubview(handles);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // The handles are built with alpha 0 and ignore touches while hidden, so they must be
        // shown before the fingers can grab them.
        handles->showEditViews();
        handles->setHeadEditViewX(100);
        handles->setTailEditViewX(300);
    }
    // A point on the handles' row, in window coordinates.
    static kit::Point at(double x) { return {x, 100 + 80}; }
};

TEST_F(RangeHandles, BuiltHiddenAtTheBottom) {
    auto fresh = kit::make<EditTimeLineBKView>(Rect{0, 0, 600, 100}, nullptr);
    EXPECT_EQ(fresh->headEditView()->frame(), (Rect{0, 60, 30, 40}));
    EXPECT_EQ(fresh->tailEditView()->frame(), (Rect{570, 60, 30, 40}));
    // The border runs between the handle centres: 0 + 15 = 15 on the left and 570 + 15 = 585 on
    // the right, so it is 570 wide. It starts one point above the handles.
    EXPECT_EQ(fresh->borderEditViewFrame(), (Rect{15, 59, 570, 41}));
    EXPECT_EQ(fresh->headEditView()->alpha(), 0);
    // First among the subviews means behind the handles. With interaction off as well, the border
    // cannot take a touch meant for a handle.
    EXPECT_EQ(fresh->subviews()[0].get(), fresh->borderEditView());
    EXPECT_FALSE(fresh->borderEditView()->isUserInteractionEnabled());
}

struct Reserve : PBTimelineSearchDelegate {
    std::optional<float> iPhoneXBottomReserve(kit::View*) override { return 34.0f; }
};

TEST_F(RangeHandles, HostBottomReserveLiftsTheHandles) {
    UtilityPB::globalInit();
    Reserve reserve;
    // The reserve has to be in place when the view is built. The delegate is cleared again before
    // `reserve` goes out of scope, as `UtilityPB` is shared.
    UtilityPB::shared().delegate = &reserve;
    auto lifted = kit::make<EditTimeLineBKView>(Rect{0, 0, 600, 200}, nullptr);
    UtilityPB::shared().delegate = nullptr;
    UtilityPB::globalRelease();
    // 74 is the handle height of 40 plus the host's reserve of 34, which puts the top edge at 126
    // instead of 160.
    EXPECT_EQ(lifted->headEditView()->frame().minY(), 200 - 74);
    EXPECT_EQ(lifted->tailEditView()->frame().minY(), 200 - 74);
}

TEST_F(RangeHandles, DragTheTail) {
    // The finger lands 5 to the right of the tail's centre at 300. That distance is kept, so
    // ending at 405 leaves the centre at 400 and the border 400 - 100 = 300 wide. The two moves
    // appear as one log entry.
    fingers.down(1, at(305));
    fingers.move(1, at(355));
    fingers.move(1, at(405));
    fingers.up(1);
    EXPECT_EQ(log.calls, (Calls{"began tail B", "moved tail B", "ended tail B"}));
    EXPECT_DOUBLE_EQ(handles->tailEditViewCenter().x, 400);  // the grab offset is kept
    EXPECT_EQ(handles->borderEditViewFrame().minX(), 100);
    EXPECT_EQ(handles->borderEditViewFrame().width(), 300);
}

TEST_F(RangeHandles, HeadDraggedPastTheTailSwapsOnce) {
    fingers.down(1, at(100));
    for (double x = 150; x <= 450; x += 50) fingers.move(1, at(x));
    fingers.up(1);
    // The drag begins on the head and ends on the tail, though the finger holds view A throughout.
    // "swap BA" names the new head first, then the new tail.
    EXPECT_EQ(log.calls, (Calls{"began head A", "moved head A", "swap BA", "moved tail A", "ended tail A"}));
    EXPECT_EQ(handles->tailEditView(), log.head);
    // B was never dragged and stays at 300 as the new head, while A follows the finger to 450. The
    // border therefore spans 150.
    EXPECT_DOUBLE_EQ(handles->headEditViewCenter().x, 300);
    EXPECT_DOUBLE_EQ(handles->tailEditViewCenter().x, 450);
    EXPECT_EQ(handles->borderEditViewFrame().minX(), 300);
    EXPECT_EQ(handles->borderEditViewFrame().width(), 150);
}

TEST_F(RangeHandles, OverlapTakesTheFrontHandle) {
    // The handles are 30 wide, so they now cover 85 to 115 and 95 to 125. A touch at 105 lies in
    // both, and the one in front decides.
    handles->setTailEditViewX(110);
    handles->setTailEditViewBKOutside();  // brings the tail to the front
    fingers.down(1, at(105));
    fingers.up(1);
    handles->setHeadEditViewBKOutside();
    fingers.down(2, at(105));
    fingers.up(2);
    EXPECT_EQ(log.calls, (Calls{"began tail B", "ended tail B", "began head A", "ended head A"}));
}

TEST_F(RangeHandles, OutsideMovesNothing) {
    // 200 lies between the head, which ends at 115, and the tail, which starts at 285. A touch
    // that began on no handle grabs none later in its move.
    fingers.down(1, at(200));
    fingers.move(1, at(250));
    fingers.up(1);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_DOUBLE_EQ(handles->headEditViewCenter().x, 100);
    EXPECT_DOUBLE_EQ(handles->tailEditViewCenter().x, 300);
}

TEST_F(RangeHandles, CancelEndsTheDrag) {
    fingers.down(1, at(100));
    fingers.move(1, at(140));
    fingers.cancel(1);
    // A cancel is reported like a lifted finger, so the delegate sees every begun drag end. The
    // head stays at 140, where the last move left it, and does not return to 100.
    EXPECT_EQ(log.calls, (Calls{"began head A", "moved head A", "ended head A"}));
    // The next finger is not taken for the cancelled one.
    log.calls.clear();
    fingers.down(2, at(300));
    fingers.move(2, at(320));
    fingers.up(2);
    EXPECT_EQ(log.calls, (Calls{"began tail B", "moved tail B", "ended tail B"}));
    EXPECT_DOUBLE_EQ(handles->headEditViewCenter().x, 140);
}

TEST_F(RangeHandles, HiddenOrDisabledHandlesMoveNothing) {
    handles->hideEditViews();
    fingers.down(1, at(100));
    fingers.move(1, at(200));
    fingers.up(1);
    // Shown again first, so that being disabled is the only thing that can stop the second finger.
    handles->showEditViews();
    handles->disableEditViews();
    fingers.down(2, at(300));
    fingers.move(2, at(400));
    fingers.up(2);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_DOUBLE_EQ(handles->headEditViewCenter().x, 100);
    EXPECT_DOUBLE_EQ(handles->tailEditViewCenter().x, 300);
    handles->enableEditViews();
    fingers.down(3, at(300));
    fingers.up(3);
    // A touch without a move still reports a beginning and an end, and shows that enabling undoes
    // the earlier disabling.
    EXPECT_EQ(log.calls, (Calls{"began tail B", "ended tail B"}));
}

TEST_F(RangeHandles, PicturesAreSetOncePerState) {
    handles->setHeadEditViewBKNormal();
    handles->setHeadEditViewBKNormal();
    // The second call finds the state already set and does not ask the host for the picture again.
    EXPECT_EQ(host->imagesAsked[EditTimeLineBKView::kNormalImage], 1);
    EXPECT_EQ(widgettest::hostImageId(handles->headEditView()->contents()), 32);
    EXPECT_EQ(handles->headEditViewBKState(), 1);
    handles->setTailEditViewBKOutside();
    EXPECT_EQ(widgettest::hostImageId(handles->tailEditView()->contents()), 31);
    // The last subview is drawn in front, so setting the outside picture also raises that handle.
    EXPECT_EQ(handles->subviews().back().get(), handles->tailEditView());
    handles->setHeadEditViewBKOutside();
    EXPECT_EQ(widgettest::hostImageId(handles->headEditView()->contents()), 30);
    // The states are kept per handle: changing the head's picture leaves the tail at 2, the
    // outside state, while 1 above was the normal one.
    EXPECT_EQ(handles->tailEditViewBKState(), 2);
}

}  // namespace
