// Playback on a 1366 x 1024 tablet, headless: the program's home screen in the tablet's root
// container over an address book of one simulated recorder. The play button logs in, the calendar
// opens in the address book's zone and the root turns to play mode; the calendar's play places the
// play view in the right zone; the timeline's settings panel button turns the address book away
// and back; the library's alerts and the home screen's show over the root; the close and the
// return give the live view its zone again.
#include <gtest/gtest.h>

#include <chrono>

#include "HomeScreenFixture.h"
#include "kit/AlertController.h"
#include "kit/Control.h"
#include "kit/NavigationController.h"
#include "app/FileItem.h"
#include "live/view/BKController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadLiveWall.h"
#include "live/view/PadRootRules.h"
#include "live/view/VideoViewController.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/DLOptionTableViewController.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/tablet_root_support.h"
#include "ui/home/PlaybackHost.h"

namespace {

using namespace std::chrono_literals;

// A 4-channel recorder of the account admin / admin123 with its channel titles.
const char* kRecorder = R"({"http": {"auth": {"user": "admin", "password": "admin123", "realm": "KORVEL"}, "routes": [
  {"path": "/Login.cgi", "body_lines": ["0", "OK", "Product-Name=DVR 4CH", "Firmware-Version=2.4.1",
     "Video-NbrOfSources=4", "Audio-NbrOfSources=1", "User-Level=SUPERVISOR", "MAC-Address=00:11:22:33:44:66"]},
  {"path": "/cgi-bin/user/Config.cgi", "query_contains": "DVR.Camera", "body_lines": ["0", "OK",
     "DVR.Camera.CH1.Title=Front door", "DVR.Camera.CH2.Title=Yard", "DVR.Camera.CH3.Title=Garage",
     "DVR.Camera.CH4.Title=Hall"]}],
  "default": {"status": 404, "reason": "Not Found", "body": "no such page\n"}}})";

class RoadScreens final : public hometest::RecordingScreens {
public:
    void downloadPlayThread() override {
        if (home) home->downloadPlayThread();
    }
    AddressbookViewController* home = nullptr;
};

class PadPlayback : public hometest::HomeScreenTest {
protected:
    PadPlayback() { screens = roadScreens; }
    ~PadPlayback() override {
        if (home) pumpUntil([&] { return home->session().runningWorkers() == 0; });
        leaveCalendar();
        roadScreens->home = nullptr;
        shell.reset();
        closeScreen();
    }

    // The book holds the recorder at `port` with the account's `password`; the home screen shows
    // in the tablet's root.
    void start(int port, const std::string& password = "admin123", int serverID = 61) {
        // An alert of an earlier visit is not this one's.
        UtilityCommon::globalReleaseAlertViews();
        launch(hometest::convertedBook);
        ASSERT_EQ(hometest::sqlite(database(), std::string(hometest::kDeviceTableSql) +
                                                   "INSERT INTO ADDRESSBOOK2 (FIELD_UUID, FIELD_DELETE, FIELD_KIND, "
                                                   "FIELD_NAME, FIELD_IP, FIELD_PORT, FIELD_USERNAME, FIELD_PASSWORD, "
                                                   "FIELD_QUALITY, FIELD_SERVERID, FIELD_SORTINDEX) VALUES "
                                                   "('c0000000-0000-4000-8000-000000000042', 0, 0, 'Recorder', "
                                                   "'127.0.0.1', " +
                                                   std::to_string(port) + ", 'admin', '" + password + "', " +
                                                   std::to_string(32 | (4 << 16)) + ", " + std::to_string(serverID) + ", 1);"),
                  "");
        openScreen();
        roadScreens->home = home.get();
        shell = std::make_unique<hometest::TabletRoot>(*home, navigation, *window, *delegate);
        root = shell->root;
        ASSERT_TRUE(home->isPad());
        ASSERT_EQ(home->list().size(), 1u);
        entry = home->list().front();
        ASSERT_TRUE(root->videoViewCtrl());
    }

    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = testsupport::pumpUntil(done, 20s);
        kit::RunLoop::main().runUntilIdle();
        return ok;
    }
    screens::PBCalendarViewController* calendar() const {
        return navigation ? dynamic_cast<screens::PBCalendarViewController*>(navigation->topViewController()) : nullptr;
    }
    screens::PBTimelineSearchViewController* container() const {
        return calendar() ? calendar()->pbTimelineSearchViewController() : nullptr;
    }
    screens::PBTimeLineController* timeline() const { return container() ? container()->timeLineController() : nullptr; }
    // The play button of the entry: the calendar is up in the address book's navigation.
    bool openCalendar() {
        home->PlayButtonClicked(entry);
        return pumpUntil([&] {
            return timeline() != nullptr && !home->isActivityShown() && !navigation->isTransitioning() &&
                   home->session().runningWorkers() == 0;
        });
    }
    void leaveCalendar() {
        auto* screen = calendar();
        if (!screen) return;
        std::weak_ptr<kit::ViewController> gone = screen->shared_from_this();
        navigation->popViewController(false);
        EXPECT_TRUE(pumpUntil([&] { return gone.expired(); })) << "the calendar was not released";
    }
    // The calendar of the recorder at `port`, and its play: the play view is in the right zone.
    void playFromCalendar(const testsupport::DevSim& sim) {
        ASSERT_NO_FATAL_FAILURE(start(sim.port()));
        ASSERT_TRUE(openCalendar()) << sim.log();
        calendar()->btnPlay();
        ASSERT_EQ(container()->view()->superview(), root->view().get());
    }
    kit::View& liveView() const { return *root->videoViewCtrl()->view(); }
    bool animationsEnded() const { return (root->padAnimation() & liveview::padroot::kAddressSlide) == 0; }

    static hometest::RealTime& realClock() {
        static auto* clock = new hometest::RealTime;
        return *clock;
    }
    compat::ScopedClock realTime{realClock()};
    hometest::TabletScreen tablet{{1024, 1366}};
    std::shared_ptr<RoadScreens> roadScreens = std::make_shared<RoadScreens>();
    std::unique_ptr<hometest::TabletRoot> shell;
    std::shared_ptr<BKController> root;
    std::shared_ptr<AddrItem> entry;
};

TEST_F(PadPlayback, ThePlayViewSitsInTheRightZoneAndTheSidePanelTurnsTheAddressBookAway) {
    testsupport::DevSim sim(kRecorder);
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port());
    ASSERT_TRUE(openCalendar()) << sim.log();
    const kit::Rect leftZone = root->getLeftZoneRect();
    ASSERT_EQ(root->leftZoneView()->frame(), leftZone);
    EXPECT_EQ(home->iViewState(), 24);
    EXPECT_EQ(home->iPlayType, kPlayTimeline);
    EXPECT_TRUE(root->playMode()) << "a playback puts the root in play mode";
    EXPECT_TRUE(pumpUntil([&] { return liveView().isHidden(); })) << "the live view fades out for the playback";
    EXPECT_TRUE(navigation->view()->isDescendantOf(root->leftZoneView().get())) << "the calendar stays in the left zone";

    // The calendar's play: the play view goes into the root's view, at its right zone.
    calendar()->btnPlay();
    kit::View* play = container()->view().get();
    ASSERT_EQ(play->superview(), root->view().get());
    EXPECT_EQ(play->frame(), root->getRightZoneRect());
    EXPECT_EQ(container()->appearance(), kit::ViewController::Appearance::Appeared)
        << "placed, the container appears as a pushed one would and starts its playback";

    // The settings panel button, twice: the address book turns away and the play view takes the
    // screen; then both come back.
    struct Step {
        bool addrHide;
        double leftX;
        kit::Rect playFrame;
        bool statusShown;
        bool panelOpen;
    };
    const Step steps[] = {
        {true, leftZone.x() - leftZone.width(), root->getScreenRect(), false, true},
        {false, leftZone.x(), root->getRightZoneRect(), true, false},
    };
    kit::Button* panelButton = timeline()->buttons.settingPanelBtn.get();
    ASSERT_TRUE(panelButton);
    EXPECT_FALSE(panelButton->isHidden()) << "a tablet's timeline shows its settings panel button";
    ASSERT_TRUE(timeline()->buttons.closeBtn);
    EXPECT_FALSE(timeline()->buttons.closeBtn->isHidden());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.addrHide ? "turned away" : "back");
        panelButton->sendActions(kit::TouchUpInside);
        EXPECT_EQ(root->padAnimation() & liveview::padroot::kAddressSlide, liveview::padroot::kAddressSlide)
            << "the turn is under way";
        EXPECT_FALSE(root->leftZoneView()->isUserInteractionEnabled()) << "no touches while it turns";
        ASSERT_TRUE(pumpUntil([&] { return animationsEnded() && play->frame() == s.playFrame; }))
            << "play view at x " << play->frame().x() << " width " << play->frame().width() << ", bits "
            << root->padAnimation();
        EXPECT_EQ(root->addrHide(), s.addrHide);
        EXPECT_DOUBLE_EQ(root->leftZoneView()->frame().x(), s.leftX);
        EXPECT_EQ(root->leftZoneView()->frame().size, leftZone.size);
        EXPECT_EQ(!root->statusBarBKView()->isHidden(), s.statusShown);
        EXPECT_EQ(timeline()->settingPanelBtnState, s.panelOpen);
        EXPECT_TRUE(root->leftZoneView()->isUserInteractionEnabled());
    }

    // Closed with the panel open: the address book is back, the play view has left.
    panelButton->sendActions(kit::TouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return animationsEnded() && root->addrHide(); }));
    timeline()->buttons.closeBtn->sendActions(kit::TouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return animationsEnded(); }));
    EXPECT_FALSE(root->addrHide()) << "the close brings the address book back";
    EXPECT_EQ(root->leftZoneView()->frame(), leftZone);
    EXPECT_EQ(play->superview(), nullptr);
    EXPECT_EQ(container()->appearance(), kit::ViewController::Appearance::Disappeared);
    EXPECT_FALSE(timeline()->settingPanelBtnState);

    // Back from the calendar: the live view takes its zone again.
    leaveCalendar();
    EXPECT_FALSE(root->playMode());
    EXPECT_FALSE(liveView().isHidden());
    EXPECT_EQ(liveView().alpha(), 1.0);
}

// The recorder answers no record query: the library's connection alert shows over the root.
TEST_F(PadPlayback, TheLibrarysConnectionAlertShowsOverTheRoot) {
    testsupport::DevSim sim(kRecorder);
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port());
    ASSERT_TRUE(openCalendar()) << sim.log();
    EXPECT_EQ(home->playbackHost().padRootViewController(), std::optional<kit::ViewController*>(root.get()));
    ASSERT_TRUE(pumpUntil([&] { return UtilityCommon::connectionAlert() != nullptr; })) << sim.log();
    const auto alert = UtilityCommon::connectionAlert();
    EXPECT_EQ(alert->message(), "Command sending error!!");
    EXPECT_EQ(root->presentedViewController(), alert.get());
    EXPECT_EQ(navigation->presentedViewController(), nullptr) << "not inside the address book's zone";
    UtilityCommon::globalReleaseAlertViews();
    kit::RunLoop::main().runUntilIdle();
}

// A refused account ends the play button's road in the home screen's alert, shown over the root
// (not inside the address book's zone); the root leaves play mode.
TEST_F(PadPlayback, TheHomeScreensAlertShowsOverTheRoot) {
    testsupport::DevSim sim(kRecorder);
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), "wrong");
    home->PlayButtonClicked(entry);
    ASSERT_TRUE(pumpUntil([&] { return home->presentedAlert() != nullptr && home->session().runningWorkers() == 0; }))
        << sim.log();
    EXPECT_EQ(root->presentedViewController(), home->presentedAlert());
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(calendar(), nullptr);
    EXPECT_FALSE(root->playMode());
    EXPECT_FALSE(liveView().isHidden());
    home->answerAlert(home->strOK());
}


// The live button of a pushed event's clip on channel 0: the play view leaves, the address book's
// navigation is back at the home screen, the root leaves play mode, and 0.2 s later the device
// logs into a tile of the live view's wall on channel 1.
TEST_F(PadPlayback, TheLiveButtonLogsTheDeviceIntoATile) {
    testsupport::DevSim sim(kRecorder);
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_NO_FATAL_FAILURE(playFromCalendar(sim));
    std::weak_ptr<kit::View> play = container()->view();
    // As a pushed event's clip of channel 0 would be.
    home->iPlayType = kPlayPush;
    auto clip = std::make_shared<FileItem>();
    clip->channel = 0;
    home->store().playFileItem = clip;

    EXPECT_TRUE(home->playbackHost().clickedDownButtonLiveForPBTimelineSearch(container()->pbTimelineSearch()));
    EXPECT_TRUE(play.expired() || play.lock()->superview() == nullptr) << "the play view left";
    EXPECT_EQ(home->iPlayType, kPlayNone);
    EXPECT_FALSE(root->playMode());
    EXPECT_FALSE(liveView().isHidden());
    ASSERT_TRUE(pumpUntil([&] { return navigation->topViewController() == home.get(); }))
        << "the calendar of the ended playback does not stay in the address book's zone";
    PadLiveWall* wall = root->videoViewCtrl()->padLiveWall();
    ASSERT_TRUE(wall);
    ASSERT_TRUE(pumpUntil([&] { return wall->getViewByIndex(0)->pCurItem() == entry; })) << sim.log();
    EXPECT_EQ(wall->getViewByIndex(0)->pushCH(), 1);
    EXPECT_EQ(home->livePushChannel, 0);
}


// An old recorder's time search: its option page opens in the address book's zone, its range
// plays in the right zone, and a notification about to show takes the page and its playback away
// and brings the address book back.
TEST_F(PadPlayback, ARangeOfTheOptionPagePlaysInTheRightZoneUntilANotification) {
    testsupport::DevSim sim(kRecorder);
    ASSERT_TRUE(sim.ok()) << sim.error();
    start(sim.port(), "admin123", 57);
    home->PlayButtonClicked(entry);
    DLOptionTableViewController* page = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        page = dynamic_cast<DLOptionTableViewController*>(navigation->topViewController());
        return page && !home->isActivityShown() && home->session().runningWorkers() == 0 && !navigation->isTransitioning();
    })) << sim.log();

    page->DownloadAction();
    std::shared_ptr<kit::ViewController> playback;
    ASSERT_TRUE(pumpUntil([&] {
        playback = page->playViewController.lock();
        return playback && !home->isActivityShown() && home->session().runningWorkers() == 0;
    })) << sim.log();
    EXPECT_EQ(home->iPlayType, 7);
    EXPECT_TRUE(root->playMode());
    EXPECT_EQ(playback->view()->superview(), root->view().get());
    EXPECT_EQ(playback->view()->frame(), root->getRightZoneRect());
    EXPECT_EQ(navigation->topViewController(), page) << "the page stays beside its playback";
    EXPECT_EQ(page->iViewState, 3);

    // The address book turned away meanwhile.
    root->flipAddressBookForPlayback();
    ASSERT_TRUE(pumpUntil([&] { return animationsEnded(); }));
    ASSERT_TRUE(root->addrHide());

    page->handlePushNotification();
    ASSERT_TRUE(pumpUntil([&] { return animationsEnded() && navigation->topViewController() == home.get(); }));
    EXPECT_EQ(playback->view()->superview(), nullptr);
    EXPECT_TRUE(page->playViewController.expired());
    EXPECT_FALSE(root->addrHide()) << "the address book is back";
    EXPECT_FALSE(root->playMode());
    EXPECT_FALSE(liveView().isHidden());
}


// Back from the calendar while its playback shows with the address book turned away: the playback
// goes with the calendar, the address book comes back and the live view takes its zone again.
TEST_F(PadPlayback, LeavingTheCalendarTakesItsPlaybackAlong) {
    testsupport::DevSim sim(kRecorder);
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_NO_FATAL_FAILURE(playFromCalendar(sim));
    std::weak_ptr<kit::View> play = container()->view();
    timeline()->btnSettingPanel();
    ASSERT_TRUE(pumpUntil([&] { return animationsEnded() && root->addrHide(); }));

    leaveCalendar();
    ASSERT_TRUE(pumpUntil([&] { return animationsEnded(); }));
    EXPECT_TRUE(play.expired() || play.lock()->superview() == nullptr) << "the playback left with the calendar";
    EXPECT_FALSE(root->addrHide());
    EXPECT_FALSE(root->playMode());
    EXPECT_FALSE(liveView().isHidden());
}

}  // namespace
