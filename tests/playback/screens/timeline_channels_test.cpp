// The timeline screen's channels against devsim's recorder, on the test clock: cells added through
// the host's channel page (its "3,5" answer fills the cells, malformed answers change nothing),
// cells removed (the rest plays on, the audio cell's removal mutes the next switch, the last one
// stops the playback or closes an RTSP screen), a cell enlarged and back with its sound, and a turn
// of the channel pages that stops the old page and asks the new page's records.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/View.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/TimeLineView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/MainLoopWait.h"
#include "tests/playback/screens/TimelineRig.h"
#include "tests/support/DevSim.h"

namespace {

using namespace std::chrono_literals;
using screens::PBLeaveSender;
using screens::PBTimeLineController;

// On 3 March 2024 channels 1 and 3 record from 10:00 to 10:30, channel 5 from 11:00 to 11:30.
const char* kScenario = R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {
             "1": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]},
             "3": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]},
             "5": {"ranges": [["2024/03/03 11:00:00", "2024/03/03 11:30:00"]]}}}})";

// The host's channel page: what it was opened with.
class Host : public PBTimelineSearchDelegate {
public:
    // The delegate is a plain pointer in a shared object, so the destructor has to clear it; left
    // set, it would point at a host that is gone when the next test runs.
    Host() { UtilityPB::shared().delegate = this; }
    ~Host() override { UtilityPB::shared().delegate = nullptr; }
    bool pushExternalCHLayoutWithCHStrVal(PBTimelineSearchDelegate::Session, const std::string& channels,
                                          int layoutType) override {
        // Answers true as a host that did open its page. The page's answer comes later, from
        // backFromHostPage().
        pushed.push_back({channels, layoutType});
        return true;
    }
    struct Push {
        std::string channels;
        int layoutType;
        friend bool operator==(const Push&, const Push&) = default;
    };
    std::vector<Push> pushed;
};

using Player = RecordingPlayer;

// The library's data source: the record paths asked for RTSP playback.
class Source : public PBTestHost {
public:
    std::optional<bool> rtspPlaybackCommand(const RTSPPBInfo& info) override {
        // Other actions are accepted without being noted, so paths holds nothing but the record
        // paths, in the order asked.
        if (info.actionID == RTSPPBInfo::kRecordPath) paths.push_back(info.recordPath);
        return true;
    }
    std::vector<int> paths;
};

class TimelineChannels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok()) << sim.error();
        startOnRecorder(clock, pbHost, device, sim.port());
        device.supportAudioChStrVal = "1,2,3,4,5";
    }
    void TearDown() override {
        // The rig goes first, while the modes its controller was built with are still set. The two
        // flags live in a shared object and would otherwise carry over into the next test.
        rig.tearDown();
        UtilityPB::shared().isRTSPPlayback = false;
        UtilityPB::shared().is16CutMode = false;
    }
    std::shared_ptr<PBTimeLineController> make(const std::string& channels, int videoChCount = 16,
                                               bool withPlayView = false, screens::PBTimeLineParts parts = {}) {
        // The device's channel count and list have to be set before the controller is made, since
        // it takes its first channels from them.
        device.videoChCount = videoChCount;
        device.pbTimelineSearchCHStrVal = channels;
        auto c = rig.make(device, player, parts, withPlayView);
        // The rig may fail and return null, so callers check the pointer before using it.
        if (c) c->active = true;
        return c;
    }
    // The jobs the controller queued have ended.
    void settle(PBTimeLineController& c) {
        // Two kinds of work are awaited: the record requests and the playback control's queue.
        // Checking the player before both have ended could miss a call still to come.
        ASSERT_TRUE(runMainUntil([&] { return !c.cgiTreadRunning() && c.playbackControl().idle(); })) << sim.log();
    }
    // The day's bars with the needle at `when`.
    void barsAt(PBTimeLineController& c, std::time_t when) {
        // Choosing the date starts the record search. The wait needs the bars and the end of the
        // requests, because playback can start only where a record lies under the needle.
        c.setSelectedDate(when);
        ASSERT_TRUE(runMainUntil([&] { return !c.recordViews().mins.empty() && !c.cgiTreadRunning(); })) << sim.log();
    }
    // Animations end (the grid's enlarge and return take 0.25 s).
    void frames(int ms) {
        // Moves the clock in 10 ms steps and turns the loop after each, so an animation gets its
        // intermediate frames instead of one jump to the end. 300 ms is enough for the 0.25 s
        // ones.
        for (int t = 0; t < ms; t += 10) {
            clock->advance(10ms);
            kit::RunLoop::main().runUntilIdle();
        }
    }
    // Calls the cell's handler directly with its own plus view, without going through touch
    // events.
    static void clickAdd(ChannelStateView& cell) { cell.didClickChannelAddView(cell.channelFrontStateView().channelAddView()); }
    static void clickDelete(ChannelStateView& cell) {
        ChannelSubView& overlay = cell.channelFrontStateView().channelSubView();
        overlay.didClickChannelDeleteView(overlay.channelDeleteView());
    }
    // What the container does when the host's page has gone: the answer is added, the page closed.
    static void backFromHostPage(PBTimeLineController& c, const std::optional<std::string>& answer) {
        // The answer is taken over only while the page is open, and the flag is cleared last, so
        // addChannel() still sees the screen in its page state. An absent answer adds nothing.
        if (c.isExternalCHLayout) c.externalCHLayoutChStrVal = answer;
        if (c.externalCHLayoutChStrVal) c.addChannel(*c.externalCHLayoutChStrVal);
        c.externalCHLayoutChStrVal.reset();
        c.isExternalCHLayout = false;
    }

    testsupport::DevSim sim{kScenario};
    std::optional<kit::TestClock> clock;
    Source pbHost;
    Host host;
    DeviceInfo device;
    Player player;
    // Declared last and so destroyed before the player, the device and the hosts its controller
    // works with.
    TimelineRig rig;
};

TEST_F(TimelineChannels, TheHostsChannelPageFillsThePressedCellAndRefusesWhatIsNoChannel) {
    // The answer's channels start at the pressed cell and go on to the next free ones: "3,5" at
    // cell 0 gives 3, 5. Zeros in chNums are empty cells, while chStrVal lists just the shown
    // channels, so 1, 0, 3, 0 reads "1,3".
    struct Case {
        const char* name;
        const char* before;
        int cell;  // the empty cell whose plus is pressed
        const char* answer;
        std::optional<std::string> chStrVal;
        std::vector<int> chNums;
    } const cases[] = {
        {"two channels into an empty grid", "", 0, "3,5", "3,5", {3, 5, 0, 0}},
        {"the pressed cell, not the first free one", "1", 2, "3", "1,3", {1, 0, 3, 0}},
        {"a channel already shown is not shown twice", "1,2", 2, "2,4", "1,2,4", {1, 2, 4, 0}},
        {"not a number", "1", 1, "x", "1", {1, 0, 0, 0}},
        {"one bad item refuses the whole answer", "1", 1, "3,65", "1", {1, 0, 0, 0}},
        {"an empty item", "1", 1, "3,,5", "1", {1, 0, 0, 0}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        host.pushed.clear();
        auto c = make(t.before);
        ASSERT_TRUE(c);
        ChannelDynamicalView* grid = c->channelDynamicalView();
        ASSERT_TRUE(grid);
        ChannelStateView* cell = grid->cellAt(t.cell);
        ASSERT_TRUE(cell);
        // The case table must name an empty cell, as only that one offers the plus.
        ASSERT_EQ(cell->chNum(), 0);

        clickAdd(*cell);
        EXPECT_TRUE(c->isExternalCHLayout);
        // The host gets the channels shown before the press, an empty text for an empty grid.
        EXPECT_EQ(host.pushed, (std::vector<Host::Push>{{t.before, 2}}));
        clickAdd(*cell);  // the page is open: a second press opens nothing
        EXPECT_EQ(host.pushed.size(), 1u);

        backFromHostPage(*c, std::string(t.answer));
        EXPECT_FALSE(c->isExternalCHLayout);
        EXPECT_EQ(c->chStrVal(), t.chStrVal);
        EXPECT_EQ(c->chNums(), t.chNums);
        // The grid keeps its own copy of the list; it has to agree with the controller's after
        // accepted and refused answers alike.
        EXPECT_EQ(grid->attachCHStrVal(), t.chStrVal);
        settle(*c);
        // The test gives up its own pointer before the rig releases the controller, and the queued
        // jobs have ended by then, so the next case starts with a new one.
        c.reset();
        ASSERT_TRUE(rig.release());
    }
}

TEST_F(TimelineChannels, ThePlusPausesAndTheSameListBackOnlyResumes) {
    // The play view as the transport sees it: a session playing.
    struct Transport : screens::PBTransportPlayer {
        bool hasPlayingSession() const override { return true; }
        bool isPlaying() const override { return playing; }
        int playMode() const override { return 1; }
        void togglePlayPause(bool imagesOnly) override {
            // A toggle for the images alone leaves the playing state as it is; the test looks at
            // full pauses and resumes.
            if (!imagesOnly) playing = !playing;
        }
        void rewind() override {}
        void forward() override {}
        void handleEdit() override {}
        void setControlToolbarEnabled(bool) override {}
        bool playing = true;
    } transport;
    screens::PBTimeLineParts parts;
    // A plain pointer to a local object: the controller has to be gone before transport is, which
    // the reset at the end of the test sees to.
    parts.transport = &transport;
    auto c = make("1,3", 16, false, parts);
    ASSERT_TRUE(c);
    clickAdd(*c->channelDynamicalView()->cellAt(2));
    EXPECT_FALSE(transport.playing) << "the page opens over a paused view";
    // The answer equals the list already shown, so the controller has nothing to add and merely
    // takes the pause back.
    backFromHostPage(*c, std::string("1,3"));
    EXPECT_TRUE(transport.playing);
    EXPECT_EQ(c->chStrVal(), std::optional<std::string>("1,3"));
    EXPECT_EQ(c->chNums(), (std::vector<int>{1, 3, 0, 0}));
    settle(*c);
    // A restart would have opened a session on the recording player. Settling first makes sure no
    // queued opening is still under way.
    EXPECT_TRUE(player.read([](Player& p) { return p.opened.empty(); })) << "nothing restarts";
    c.reset();
    ASSERT_TRUE(rig.release());
}

TEST_F(TimelineChannels, RemovingCellsPlaysTheRestOrStops) {
    struct Case {
        const char* name;
        const char* channels;
        int audioCh;     // the audio channel before the removal
        int removeCell;  // position of the removed cell
        bool rtsp;
        std::optional<std::string> chStrVal;
        std::vector<int> chNums;
        // Each entry is the channel list and the audio value passed with it: -1 when the removed
        // cell had the sound, 0 otherwise. An empty list means no switch is queued at all.
        std::vector<Player::Switch> switched;  // the switch the removal queues
        int audioAfter;
        bool stops, leaves;
    } const cases[] = {
        {"the audio cell: the next switch is muted", "1,3", 3, 1, false, "1", {1, 0, 0, 0}, {{"1", -1}}, 0, false, false},
        {"another cell: the audio stays", "1,3", 1, 1, false, "1", {1, 0, 0, 0}, {{"1", 0}}, 1, false, false},
        {"RTSP: the grid's other channels play", "1,3,4", 0, 0, true, "3,4", {0, 3, 4, 0}, {{"3,4", 0}}, 0, false, false},
        {"the last cell stops CGI playback", "1", 1, 0, false, std::nullopt, {0, 0, 0, 0}, {}, 0, true, false},
        {"the last cell closes an RTSP screen", "1", 0, 0, true, std::nullopt, {0, 0, 0, 0}, {}, 0, false, true},
        {"an empty cell changes nothing", "1,3", 3, 2, false, "1,3", {1, 3, 0, 0}, {}, 3, false, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Set before the controller is made, and again for every case, because the shared flag
        // keeps the value of the case before.
        UtilityPB::shared().isRTSPPlayback = t.rtsp;
        auto c = make(t.channels);
        ASSERT_TRUE(c);
        int left = 0;
        c->finishLeaving = [&left](PBLeaveSender) { ++left; };
        // 10:15 lies inside the recordings of channels 1 and 3, so there is a record under the
        // needle and the start returns 1.
        barsAt(*c, pbMoment({2024, 3, 3, 10, 15, 0}));
        ASSERT_EQ(c->startPBMultiCHResult(), 1);
        settle(*c);
        c->playbackControl().setAudioChIndex(t.audioCh);
        // The argument does not turn the mode on or off: after this call delete mode is on, as the
        // check below confirms for the cases that do not stop.
        c->enableDeleteMode(false);
        // Forgets the calls made by starting, so what is read below comes from the removal alone.
        player.reset();

        ChannelDynamicalView* grid = c->channelDynamicalView();
        clickDelete(*grid->cellAt(t.removeCell));
        settle(*c);
        EXPECT_EQ(c->chStrVal(), t.chStrVal);
        // A removed cell stays empty and the others keep their places: taking cell 0 from 1, 3, 4
        // leaves 0, 3, 4, 0.
        EXPECT_EQ(c->chNums(), t.chNums);
        EXPECT_EQ(grid->attachCHStrVal(), t.chStrVal);
        EXPECT_EQ(player.read([](Player& p) { return p.switched; }), t.switched);
        EXPECT_EQ(c->playbackControl().audioChIndex(), t.audioAfter);
        // Only the last cell under CGI ends the session here. The last cell under RTSP asks to
        // leave the screen instead, so stops is false there and the bars and delete mode are still
        // as they were.
        EXPECT_EQ(player.read([](Player& p) { return p.deallocs; }), t.stops ? 1 : 0);
        EXPECT_EQ(c->recordUnderCursor(), !t.stops) << "the bars go with the last channel";
        EXPECT_EQ(c->isDeleteMode(), !t.stops) << "delete mode ends with the last channel";
        // Counts the calls of finishLeaving, so leaving twice would fail as well.
        EXPECT_EQ(left, t.leaves ? 1 : 0);
        c.reset();
        ASSERT_TRUE(rig.release());
    }
}

TEST_F(TimelineChannels, AnEnlargedCellPlaysAloneWithItsSoundAndComesBack) {
    auto c = make("1,3");
    ASSERT_TRUE(c);
    barsAt(*c, pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_EQ(c->startPBMultiCHResult(), 1);
    settle(*c);
    ChannelDynamicalView* grid = c->channelDynamicalView();
    ChannelStateView* three = grid->channelStateViewFromChNum(3);
    ASSERT_TRUE(three);

    three->tapChannelStateView();
    // The enlarging has to end on the clock before the queued switch is awaited.
    frames(300);
    settle(*c);
    // State 1 is the single enlarged cell and 0 the grid; the audio type changes with it in the
    // checks below.
    EXPECT_EQ(grid->channelSwitchState(), 1);
    EXPECT_EQ(player.read([](Player& p) { return p.switched; }), (std::vector<Player::Switch>{{"3", 0}}));
    EXPECT_EQ(player.read([](Player& p) { return p.audio; }), (std::vector<int>{3})) << "the sound follows the cell";
    EXPECT_EQ(c->playbackControl().audioChIndex(), 3);
    EXPECT_EQ(c->audioType(), 1);

    // Cleared so that the way back is judged by its own switch and its own audio call.
    player.reset();
    three->doubleTapView();
    frames(300);
    settle(*c);
    EXPECT_EQ(grid->channelSwitchState(), 0);
    EXPECT_EQ(c->audioType(), 0);
    // The whole grid's list is played again, and channel 3 is sent as the audio channel once more,
    // since the switch covers both channels.
    EXPECT_EQ(player.read([](Player& p) { return p.switched; }), (std::vector<Player::Switch>{{"1,3", 0}}));
    EXPECT_EQ(player.read([](Player& p) { return p.audio; }), (std::vector<int>{3})) << "the grid keeps the sound";

    // The audio button opens the choice; another cell's speaker takes the sound and ends it.
    player.reset();
    // The speaker overlays take part only while this mode is on; choosing one of them ends it.
    c->btnAudio();
    EXPECT_TRUE(c->isAudioMode());
    ChannelAudioSelectView& speaker =
        grid->channelStateViewFromChNum(1)->channelFrontStateView().channelAudioView().channelAudioSelectView();
    // The speaker is marked as selected first and then passes its value on; the second call is
    // what reaches the controller.
    speaker.setSelected(true);
    speaker.setValueFrontToBack(true);
    settle(*c);
    EXPECT_FALSE(c->isAudioMode());
    EXPECT_EQ(c->playbackControl().audioChIndex(), 1);
    EXPECT_EQ(player.read([](Player& p) { return p.audio; }), (std::vector<int>{1}));
}

TEST_F(TimelineChannels, APageTurnStopsTheOldPageAndAsksTheNewPagesRecords) {
    struct Case {
        const char* name;
        bool toolbarShown;
        bool restarts;
    } const cases[] = {
        {"a turn", false, true},
        {"while the channel toolbar shows the list is only kept", true, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Eight channels on the device and two on the first page give the controller channel pages
        // to turn.
        auto c = make("1,3", 8);
        ASSERT_TRUE(c);
        ChannelInfiniteScrollView* pages = c->channelInfiniteScrollView();
        ASSERT_TRUE(pages);
        EXPECT_TRUE(pages->isHidden());
        EXPECT_EQ(c->chStrVal(), std::optional<std::string>("1,3")) << "setting up the pages is no turn";
        barsAt(*c, pbMoment({2024, 3, 3, 10, 15, 0}));
        ASSERT_EQ(c->startPBMultiCHResult(), 1);
        settle(*c);
        // Drops the record of the first start, so the deallocs counted below belong to the page
        // turn.
        player.reset();
        c->isShowCHScrollToolbar = t.toolbarShown;

        pages->switchToChannelStrValue("5,6,7,8", false);
        EXPECT_EQ(c->chStrVal(), std::optional<std::string>("5,6,7,8"));
        // After a real turn the backup still holds the old page, "1,3". With the toolbar shown it
        // equals the new list, so the turn leaves no difference between the two.
        EXPECT_EQ(c->bkChStrVal(), t.restarts ? std::optional<std::string>("1,3") : c->chStrVal());
        EXPECT_EQ(c->recordUnderCursor(), !t.restarts) << "the old page's bars go";
        settle(*c);
        EXPECT_EQ(player.read([](Player& p) { return p.deallocs; }), t.restarts ? 1 : 0);
        if (t.restarts) {
            // Channel 5 records at 11:15: the new page's bars, and playing there opens the new page.
            barsAt(*c, pbMoment({2024, 3, 3, 11, 15, 0}));
            // Channel 5 records from 11:00 to 11:30, so 11:15 has a bar, and it could only come
            // from the new page's records.
            EXPECT_TRUE(c->recordUnderCursor());
            ASSERT_EQ(c->startPBMultiCHResult(), 1);
            settle(*c);
            EXPECT_EQ(player.read([](Player& p) { return p.opened; }), (std::vector<std::string>{"5,6,7,8"}));
        }
        c.reset();
        ASSERT_TRUE(rig.release());
    }
}

TEST_F(TimelineChannels, TheToolbarsButtonsDriveTheGrid) {
    // Has to be set before the controller is made: the number of cells is decided then, and the
    // mode gives 16 instead of the 4 seen in the other tests.
    UtilityPB::shared().is16CutMode = true;
    auto c = make("1,2,3,4,5", 16, true);
    ASSERT_TRUE(c);
    ChannelDynamicalView* grid = c->channelDynamicalView();
    ASSERT_TRUE(grid);
    EXPECT_EQ(c->chNums().size(), 16u) << "16-cut mode: a cell per channel";
    auto& b = c->buttons;
    // All six buttons are checked first, because the presses below use them without asking.
    for (auto* button : {&b.deleteBtn, &b.gravityBtn, &b.split2x2Btn, &b.split3x3Btn, &b.split4x4Btn, &b.resolutionBtnYEQ})
        ASSERT_TRUE(*button);
    // Sends the touch through the button's own actions, so the test also covers the wiring between
    // button and controller.
    auto press = [](const std::shared_ptr<kit::Button>& button) { button->sendActions(kit::TouchUpInside); };

    press(b.deleteBtn);
    EXPECT_TRUE(c->isDeleteMode());
    press(b.deleteBtn);
    EXPECT_FALSE(c->isDeleteMode());

    // The starting ratio is kept and not assumed: the first press must change it to the
    // controller's landscape ratio, the second must bring back exactly this value.
    const int ratio = grid->arrangeRatio();
    press(b.gravityBtn);
    EXPECT_NE(grid->arrangeRatio(), ratio);
    EXPECT_EQ(grid->arrangeRatio(), c->landscapeArrangeRatio);
    press(b.gravityBtn);
    EXPECT_EQ(grid->arrangeRatio(), ratio);

    struct Split {
        std::shared_ptr<kit::Button> button;
        int switchType;
    } const splits[] = {{b.split3x3Btn, 5}, {b.split4x4Btn, 7}, {b.split2x2Btn, 3}};
    for (const Split& s : splits) {
        // Shown again before every split, so finding it hidden afterwards proves that this press
        // hid it and not an earlier one.
        b.resolutionBtnYEQ->setHidden(false);
        press(s.button);
        // Lets the grid's animation run out, so the switch type and state are read at rest.
        frames(300);
        EXPECT_EQ(grid->getCurrentSwitchType(), s.switchType);
        EXPECT_TRUE(b.resolutionBtnYEQ->isHidden()) << "the split hides the resolution";
        EXPECT_EQ(grid->channelSwitchState(), 0);
    }
}

TEST_F(TimelineChannels, TheResolutionToggleComesBackAndAsksTheHostForItsStream) {
    // The values are read after each press, both starting from 6. In 16-cut mode they go to 0 and
    // back to 6; without that mode both presses leave 6 and the host is asked for nothing.
    struct Case {
        const char* name;
        bool cut16, rtsp;
        std::vector<int> values;  // after each of two presses
        std::vector<int> paths;   // record paths the host was asked for
    } const cases[] = {
        {"RTSP: the high stream, then the low one", true, true, {0, 6}, {1, 0}},
        {"CGI: the play view decodes at the size", true, false, {0, 6}, {}},
        {"only in 16-cut mode", false, true, {6, 6}, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        UtilityPB::shared().is16CutMode = t.cut16;
        UtilityPB::shared().isRTSPPlayback = t.rtsp;
        // The data source lives for the whole test, so the paths of the case before have to be
        // cleared.
        pbHost.paths.clear();
        auto c = make("1", 16, true);
        ASSERT_TRUE(c);
        // Stops the case at once if the starting value differs, since the expected values make
        // sense only from 6.
        ASSERT_EQ(c->pbRecordResolutionVal(), 6);
        std::vector<int> values;
        for (int i = 0; i < 2; ++i) {
            c->switchResolution();
            values.push_back(c->pbRecordResolutionVal());
        }
        EXPECT_EQ(values, t.values);
        // RTSP asks the host once per press, 1 and then 0. Under CGI the value changes in the same
        // way, but no path is asked for.
        EXPECT_EQ(pbHost.paths, t.paths);
        c.reset();
        ASSERT_TRUE(rig.release());
    }
}

}  // namespace
