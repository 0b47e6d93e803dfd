// The live view's panels: opening and closing through the panel state makes and destroys the
// panels by id (registered or stand-in), moves the video area and marks the bar's buttons; the
// login's updates reach the bottom bar and the channel panel.
#include <gtest/gtest.h>

#include "kit/Control.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "live/controls/PTZPanelView.h"
#include "live_view_support.h"

using namespace liveviewtest;
using namespace livecontrols;

namespace {

struct Toolbar : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    double videoTop = 0;

    void SetUp() override {
        view = std::make_shared<VideoViewController>(host, table.records.get());
        view->setCurAddrItem(makeDevice("Yard", 1));
        view->externInit();
        view->view();  // loads the screen: video area, PTZ bar, bottom bar
        ASSERT_TRUE(view->livePanel);
        ASSERT_TRUE(view->backView);
        videoTop = view->backView->frame().y();
    }
    void TearDown() override {
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
    }
    double moved() const { return videoTop - view->backView->frame().y(); }
    void finishAnimation() { kit::RunLoop::main().runUntilIdle(); }
};

TEST_F(Toolbar, SplitOverThePTZBarKeepsTheVideoUp) {
    view->toggleSecondPanel(kPanelPTZ, true);
    EXPECT_TRUE(view->bAnimation());
    EXPECT_EQ(view->ptzPanel->alpha(), 1);
    EXPECT_EQ(moved(), 30);
    EXPECT_TRUE(view->livePanel->isButtonSelected(kBarPTZ));
    view->toggleSecondPanel(kPanelSplit, true);  // during the animation: ignored
    EXPECT_EQ(view->getSecondPanel(), kPanelPTZ);
    finishAnimation();
    EXPECT_FALSE(view->bAnimation());

    view->toggleSecondPanel(kPanelSplit, true);
    auto split = view->toolbar(kPanelSplit);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->tag(), kPanelSplit);
    EXPECT_EQ(split->alpha(), 1);
    EXPECT_TRUE(split->superview() == view->view().get());
    EXPECT_EQ(view->ptzPanel->alpha(), 0);
    EXPECT_EQ(moved(), 30);
    EXPECT_FALSE(view->livePanel->isButtonSelected(kBarPTZ));
    EXPECT_TRUE(view->livePanel->isButtonSelected(kBarSplit));
    finishAnimation();

    // Closing: the panel fades, is destroyed when the animation ends, and the video comes back.
    view->toggleSecondPanel(kPanelNone, true);
    EXPECT_EQ(split->alpha(), 0);
    EXPECT_TRUE(view->toolbar(kPanelSplit));
    finishAnimation();
    EXPECT_FALSE(view->toolbar(kPanelSplit));
    EXPECT_FALSE(split->superview());
    EXPECT_EQ(moved(), 0);
    EXPECT_FALSE(view->livePanel->isButtonSelected(kBarSplit));
}

TEST_F(Toolbar, DoorPanelFromItsMakerMovesTheVideoEightyMore) {
    struct DoorPanel : kit::View {
        using kit::View::View;
    };
    int made = 0;
    view->livePanels().registerPanel(kPanelDoor, [&made](const PanelRequest& r) {
        ++made;
        return kit::make<DoorPanel>(r.frame);
    });
    view->toggleSecondPanel(kPanelPTZ, false);
    view->toggleThirdPanel(kPanelDoor, 0);
    auto door = view->toolbar(kPanelDoor);
    ASSERT_TRUE(door);
    EXPECT_TRUE(dynamic_cast<DoorPanel*>(door.get()));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(door->frame().height(), 160);
    EXPECT_EQ(moved(), 110);
    finishAnimation();

    // Closing the PTZ bar closes the door panel at once, then the video comes all the way back.
    view->toggleSecondPanel(kPanelNone, true);
    EXPECT_FALSE(view->toolbar(kPanelDoor));
    EXPECT_EQ(view->getThirdPanel(), kPanelNone);
    EXPECT_EQ(moved(), 0);
    finishAnimation();
    EXPECT_EQ(view->ptzPanel->alpha(), 0);
}

TEST_F(Toolbar, RemoveSecondPanelDestroysAtOnce) {
    view->toggleSecondPanel(kPanelChannel, false);
    ASSERT_TRUE(view->toolbar(kPanelChannel));
    view->removeSecondPanel(false);
    EXPECT_FALSE(view->toolbar(kPanelChannel));
    EXPECT_EQ(view->getSecondPanel(), kPanelNone);
    EXPECT_FALSE(view->bViewOffset);
}

TEST_F(Toolbar, LoginUpdatesReachTheBarAndChannelPanel) {
    view->updateLivePanelButtonEnable(kBarPTZ, true);
    EXPECT_TRUE(view->livePanel->isPTZEnable());
    EXPECT_TRUE(view->liveBar.ptz);
    view->updateLivePanelButtonEnable(kBarPTZ, false);
    EXPECT_FALSE(view->livePanel->isPTZEnable());

    view->updateCHPanelButtonEnable(3, true);
    EXPECT_TRUE(view->chPanelButtonEnabled(3));
    view->updateCHPanelButtonEnable(3, false);
    EXPECT_FALSE(view->chPanelButtonEnabled(3));
    view->updateCHPanelButtonEnable(65, true);  // beyond the panel: ignored
    EXPECT_FALSE(view->chPanelButtonEnabled(65));

    EXPECT_FALSE(view->isPTZScrolling());
    view->featureBar()->isScrollingView = true;
    EXPECT_TRUE(view->isPTZScrolling());
}

TEST_F(Toolbar, BarTapsOpenPanels) {
    view->livePanel->updateButtonEnable(kBarSplit, true);
    view->livePanel->ButtonClicked(kBarSplit);
    EXPECT_EQ(view->getSecondPanel(), kPanelSplit);
    view->livePanel->ButtonClicked(kBarChannel);  // during the animation: ignored
    EXPECT_EQ(view->getSecondPanel(), kPanelSplit);
    finishAnimation();
    view->livePanel->ButtonClicked(kBarSplit);  // again: closes it
    finishAnimation();
    EXPECT_EQ(view->getSecondPanel(), kPanelNone);
    EXPECT_FALSE(view->toolbar(kPanelSplit));
}

// The drawn feature bar takes the place of the empty stand-in the screen was laid out with:
// one view tagged 4, directly above the bottom bar, once and for all.
TEST_F(Toolbar, PTZButtonShowsTheDrawnFeatureBarAboveTheBottomBar) {
    auto countTag4 = [&] {
        int n = 0;
        for (const auto& v : view->view()->subviews()) n += v->tag() == kPTZBarViewTag;
        return n;
    };
    EXPECT_FALSE(std::dynamic_pointer_cast<PTZPanelView>(view->ptzPanel));
    view->toggleSecondPanel(kPanelPTZ, false);
    auto bar = std::dynamic_pointer_cast<PTZPanelView>(view->ptzPanel);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->superview() == view->view().get());
    EXPECT_EQ(countTag4(), 1);
    EXPECT_EQ(bar->alpha(), 1);
    EXPECT_EQ(bar->frame().maxY(), view->livePanel->frame().y());
    EXPECT_EQ(bar->frame().width(), view->view()->bounds().width());
    EXPECT_EQ(&bar->panel(), view->featureBar().get());

    view->toggleSecondPanel(kPanelPTZ, false);  // closed: parked, not made again
    EXPECT_EQ(bar->alpha(), 0);
    view->toggleSecondPanel(kPanelPTZ, false);
    EXPECT_EQ(view->ptzPanel, bar);
    EXPECT_EQ(countTag4(), 1);
}

// The open third-level panel's button is selected on the drawn bar with the down marker over
// it; the marker goes with the panel.
TEST_F(Toolbar, OpenPanelsButtonCarriesTheDownMarker) {
    view->liveInfoRecord(1)->bAlarmOutCtrl = 1;  // relays: the relay button
    view->liveInfoRecord(1)->cmdChannel = 1;
    view->toggleSecondPanel(kPanelPTZ, false);
    auto bar = std::dynamic_pointer_cast<PTZPanelView>(view->ptzPanel);
    ASSERT_TRUE(bar);
    kit::Button* relay = bar->button(kTagRelay);
    ASSERT_NE(relay, nullptr);
    EXPECT_FALSE(relay->isSelected());
    view->featureBar()->ButtonClicked(kTagRelay);
    finishAnimation();
    EXPECT_TRUE(relay->isSelected());
    ASSERT_TRUE(bar->bShowArrow());
    EXPECT_TRUE(bar->imgDownBlack()->superview() == view->view().get());
    EXPECT_EQ(bar->imgDownBlack()->center(), (kit::Point{relay->center().x, bar->frame().y() + 8}));
    view->removeThirdPanel(false);
    EXPECT_FALSE(relay->isSelected());
    EXPECT_FALSE(bar->imgDownBlack()->superview());
}

TEST_F(Toolbar, PTZBarButtonsOpenThirdLevelPanels) {
    view->toggleSecondPanel(kPanelPTZ, false);
    view->featureBar()->ButtonClicked(1027);  // relays
    EXPECT_EQ(view->getThirdPanel(), kPanelRelay);
    ASSERT_TRUE(view->toolbar(kPanelRelay));
    finishAnimation();
    view->featureBar()->ButtonClicked(1028);  // doors: the relay panel goes
    finishAnimation();
    EXPECT_EQ(view->getThirdPanel(), kPanelDoor);
    EXPECT_FALSE(view->toolbar(kPanelRelay));
    EXPECT_TRUE(view->toolbar(kPanelDoor));
}

}  // namespace

namespace {

// The confirm bar shows exactly while the record selection is on; its buttons leave it.
TEST_F(Toolbar, ConfirmBarShowsWhileTheRecordSelectionIsOn) {
    view->liveBar.recordMode = 2;
    view->displayMode = 4;
    view->myView.reset();  // the tile count comes from displayMode
    view->livePanel->ButtonClicked(kBarRecord);
    ASSERT_TRUE(view->livePanel->recSelectMode());
    ASSERT_TRUE(view->recordPanel);
    EXPECT_EQ(view->recordPanel->frame().maxY(), view->livePanel->frame().y());
    auto confirm = view->recordPanel;
    confirm->ButtonClicked(1);  // drop
    EXPECT_FALSE(view->livePanel->recSelectMode());
    EXPECT_FALSE(view->recordPanel);
    EXPECT_FALSE(confirm->superview());

    view->livePanel->ButtonClicked(kBarRecord);
    ASSERT_TRUE(view->recordPanel);
    view->livePanel->ButtonClicked(kBarSplit);  // any other button leaves it too
    EXPECT_FALSE(view->recordPanel);
    finishAnimation();
}

// A recorder that composes its split itself switches layouts by remote key, which has none for 6
// or 12 tiles: its split panel leaves them out; one told its channels on the session keeps them.
TEST_F(Toolbar, TheSplitPanelOffersOnlyLayoutsTheRecorderCanBeAskedFor) {
    struct Case {
        const char* name;
        int webServerID, loginMode;
        std::vector<int> want;
    } cases[] = {
        {"composed split, remote keys", 40, 0, {1018, 1019}},
        {"composed split told by the session", 98, 0, {1018, 1019, 203}},
        {"channels logged in one by one", 40, 1, {1018, 1019, 203, 66}},
    };
    auto item = view->liveCurAddrItem();
    item->videoSupportCH = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item->webServerID = c.webServerID;
        item->isLoginMode = uint8_t(c.loginMode);
        view->toggleSecondPanel(kPanelSplit, false);
        auto split = std::dynamic_pointer_cast<CutPanelView>(view->toolbar(kPanelSplit));
        ASSERT_TRUE(split);
        EXPECT_EQ(split->tags(), c.want);
        view->toggleSecondPanel(kPanelNone, false);
        EXPECT_FALSE(view->toolbar(kPanelSplit));
    }
}

}  // namespace
