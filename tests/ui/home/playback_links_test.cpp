// The home screen's playback objects as the rest of the program reaches them: the decoders made
// once and drawing into the home screen's playback screen host, the running timeline searches,
// and the received clip's play, which waits (bounded) for a playback still winding down.
#include <gtest/gtest.h>

#include "HomeScreenFixture.h"
#include "decode/view/HardwareDecode.h"
#include "decode/view/VideoSeams.h"
#include "kit/AlertController.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/Screen.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "playback/engine/objects/PBScreens.h"
#include "tests/playback/screens/StandInTimeLine.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/home/HomeBars.h"
#include "ui/home/PlaybackHost.h"
#include "ui/settings/CheckListController.h"

namespace {

using namespace std::chrono_literals;

class PlaybackLinks : public hometest::HomeScreenTest {
protected:
    void SetUp() override {
        launch(hometest::convertedBook);
        openScreen();
        PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
    }
    ~PlaybackLinks() override {
        while (PBTimelineSearchRefCnt::timelineSearchRefCnt() > 0) PBTimelineSearchRefCnt::subTimelineSearchRefCnt();
        advanceUntil([&] { return home->session().runningWorkers() == 0; }, 10);
    }
    // Runs the main loop until `done` or the waiting worker started a new wait on the test clock
    // (bounded in real time); true when `done`.
    bool settle(const std::function<bool()>& done, uint64_t waitsBefore) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            kit::RunLoop::main().runUntilIdle();
            if (done()) return true;
            if (clock.clock().waitsStarted() > waitsBefore) return false;
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // Moves the test clock a second at a time, each step once the worker waits again, until
    // `done` (at most `seconds`).
    bool advanceUntil(const std::function<bool()>& done, int seconds) {
        if (clock.clock().waiterCount() == 0 && settle(done, clock.clock().waitsStarted())) return true;
        for (int i = 0; i < seconds; ++i) {
            const uint64_t before = clock.clock().waitsStarted();
            clock.advance(1s);
            if (settle(done, before)) return true;
        }
        return done();
    }
};

TEST_F(PlaybackLinks, DecodersAreMadeOnceAndDrawIntoTheHomeScreensPlaybackHost) {
    decode::PBHWDecode& decoders = home->pbHWDecode();
    EXPECT_EQ(&home->pbHWDecode(), &decoders);
    const auto screenHost = home->playbackScreenHost();
    ASSERT_TRUE(screenHost);
    for (int channel : {1, 64}) EXPECT_EQ(decoders.getDecoder(channel)->playbackHost.lock(), screenHost) << channel;
    EXPECT_EQ(screenHost->getPlaybackController(), nullptr) << "no playback screen is open";
    // The library's host hands the same decoders to the library.
    EXPECT_EQ(home->playbackHost().getMainUIContext(nullptr), std::optional<void*>(&decoders));

    const auto link = home->playbackLink();
    EXPECT_EQ(link->timelineSearchRefCnt(), 0);
    PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
    EXPECT_EQ(link->timelineSearchRefCnt(), 1);
    EXPECT_EQ(link->pbTimelineSearchViewController(), nullptr);
}

TEST_F(PlaybackLinks, ReceivedClipPlaysOnceNoTimelineSearchRuns) {
    PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
    home->playbackLink()->playAction();
    EXPECT_TRUE(home->isActivityShown());
    EXPECT_TRUE(delegate->isNetworkBusy);
    advanceUntil([] { return false; }, 3);
    EXPECT_TRUE(home->isActivityShown()) << "still waiting for the search to end";
    PBTimelineSearchRefCnt::subTimelineSearchRefCnt();
    ASSERT_TRUE(advanceUntil([&] { return !home->isActivityShown(); }, 3));
    EXPECT_FALSE(delegate->isNetworkBusy);
    EXPECT_EQ(home->iViewState(), 22);
    EXPECT_EQ(home->iPlayType, kPlayLocalFile);
    // The range screen of a received recording is on top.
    ASSERT_TRUE(home->navigationController());
    auto* container = dynamic_cast<screens::PBTimelineSearchViewController*>(home->navigationController()->topViewController());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->pbType(), 2);
    EXPECT_EQ(home->presentedAlert(), nullptr);
    // Leaving: the range view stops off the main thread (it needs the main loop), then the
    // screen goes and the library's count of running searches is back to none.
    container->pbTimelineSearch()->exitPBTimelineSearch();
    ASSERT_TRUE(advanceUntil([&] { return log.contains("PBEditPlayView deallocPlayBack"); }, 10));
    home->navigationController()->popViewController(false);
    EXPECT_TRUE(advanceUntil([] { return PBTimelineSearchRefCnt::timelineSearchRefCnt() == 0; }, 10));
}

TEST_F(PlaybackLinks, ReceivedClipWaitEndsInTheAlertWhenASearchNeverEnds) {
    PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
    const int32_t state = home->iViewState();
    home->playWaitLimits.playbackEnd = {1s, 3};
    home->playAction();
    advanceUntil([] { return false; }, 2);
    EXPECT_TRUE(home->isActivityShown()) << "within the bound";
    ASSERT_TRUE(advanceUntil([&] { return !home->isActivityShown(); }, 10));
    EXPECT_FALSE(delegate->isNetworkBusy);
    ASSERT_NE(home->presentedAlert(), nullptr);
    EXPECT_EQ(home->presentedAlert()->message(), kit::localized("Download failed!"));
    EXPECT_EQ(home->iViewState(), state);
    ASSERT_TRUE(home->navigationController());
    EXPECT_FALSE(dynamic_cast<screens::PBTimelineSearchViewController*>(home->navigationController()->topViewController()))
        << "no range screen";
}

// A received clip of several channels: the channel list (kind 9) offers the clip's channels under
// its "Play Channel" header; a tap leaves the chosen channel's bit alone in the mask, the list
// goes and the return to the home screen plays the clip (here: waits for a search that never
// ends, into its alert, once).
TEST_F(PlaybackLinks, ChannelChoiceOfAReceivedClip) {
    delegate->emailFileCHMask = (1u << 1) | (1u << 4) | (1u << 15) | (1u << 20);
    home->playbackLink()->playChannelChoose();
    kit::RunLoop::main().runUntilIdle();
    clock.advance(1s);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(home->iViewState(), 23);
    // Presented by the home screen's full-screen container, its navigation.
    auto* list = dynamic_cast<CheckListController*>(navigation->presentedViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->dataKind, 9);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"CH2", "CH5", "CH16"})) << "bits above 15 are no channels";
    ASSERT_TRUE(list->table());
    kit::TableView& table = *list->table();
    EXPECT_EQ(list->heightForHeader(table, 0), 46);
    const auto headerView = list->viewForHeader(table, 0);
    auto* header = dynamic_cast<kit::Label*>(headerView.get());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), kit::localized("Play Channel"));
    EXPECT_FALSE(header->isUserInteractionEnabled());
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(list->isMarked(row));

    PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
    home->playWaitLimits.playbackEnd = {1s, 1};
    list->didSelectRow(table, {0, 1});
    EXPECT_EQ(delegate->emailFileCHMask, 1u << 4);
    kit::RunLoop::main().runUntilIdle();
    clock.advance(1s);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_NE(dynamic_cast<CheckListController*>(navigation->presentedViewController()), list) << "the list is gone";
    EXPECT_TRUE(home->isActivityShown()) << "the clip's play started";
    ASSERT_TRUE(advanceUntil([&] { return !home->isActivityShown(); }, 10));
    ASSERT_NE(home->presentedAlert(), nullptr);
    EXPECT_EQ(home->presentedAlert()->message(), kit::localized("Download failed!"));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("playAction: the previous playback did not end in time") != std::string::npos;
                            }),
              1);
}

// The road of a clip handed over by another application: an archive whose recording holds three
// channels opens the channel list over the home screen.
TEST_F(PlaybackLinks, ReceivedArchiveOfSeveralChannelsOpensTheChannelList) {
    const std::string archive = dir.path() + "/inbox/yard.avz";
    // The recording's main header: marker, the flags of the channel bits (0x06) at 76, then
    // after the wrap point the channel bits 0x13 (channels 1, 2 and 5).
    const std::string script = "import os, zipfile\n"
                               "os.makedirs(os.path.dirname('" + archive + "'), exist_ok=True)\n"
                               "head = bytearray(80); head[0:2] = b'KZ'; head[76] = 6\n"
                               "head += bytes(8) + (0x13).to_bytes(4, 'little') + b'\\xff\\xff'\n"
                               "with zipfile.ZipFile('" + archive + "', 'w') as z:\n"
                               "    z.writestr('yard.zkv', bytes(head) + b'frames')\n"
                               "    z.writestr('yard.idx', b'index')\n";
    ASSERT_EQ(std::system(("python3 -c \"" + script + "\"").c_str()), 0);
    EXPECT_TRUE(delegate->openURL("file://" + archive));
    kit::RunLoop::main().runUntilIdle();
    clock.advance(1s);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(home->iViewState(), 23);
    auto* list = dynamic_cast<CheckListController*>(navigation->presentedViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->dataKind, 9);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"CH1", "CH2", "CH5"}));
}

// The playback screens' bar: the home's navigation bar takes the application's top-bar colour
// with a white title, standing and scrolled, and the screen's item the device's name.
TEST_F(PlaybackLinks, PlaybackTitleIsTheDeviceOnTheApplicationsBar) {
    auto device = std::make_shared<AddrItem>();
    device->setName("Yard recorder");
    home->setCurLoginItem(device);
    navigation->navigationBar().setStandardAppearance({});
    navigation->navigationBar().setScrollEdgeAppearance(std::nullopt);
    kit::NavigationItem item("Playback");
    EXPECT_TRUE(home->playbackHost().setPBNavTitle(&item));
    EXPECT_EQ(item.title(), "Yard recorder");
    ASSERT_TRUE(delegate->appCustom);
    const kit::NavigationBar& bar = navigation->navigationBar();
    EXPECT_EQ(bar.standardAppearance().backgroundColor, homebars::colorOf(delegate->appCustom->mainTopBarColor));
    EXPECT_EQ(bar.standardAppearance().titleColor, kit::Color::white());
    ASSERT_TRUE(bar.scrollEdgeAppearance());
    EXPECT_EQ(bar.scrollEdgeAppearance()->backgroundColor, homebars::colorOf(delegate->appCustom->mainTopBarColor));
}

// The playback screens' close button exists on tablets only: a phone's close changes nothing; a
// tablet's ends a timeline opened without its calendar, and a clip's close with no screen to
// take away keeps its play type.
TEST_F(PlaybackLinks, CloseHookActsOnTabletsOnly) {
    const kit::ScreenFacts saved = kit::Screen::main().facts();
    struct Case {
        const char* name;
        bool tablet;
        int state, type;
        int stateAfter, typeAfter;
    } const cases[] = {
        {"phone", false, home::kStatePlaybackFromLive, kPlayTimeline, home::kStatePlaybackFromLive, kPlayTimeline},
        {"tablet, timeline without calendar", true, home::kStatePlaybackFromLive, kPlayTimeline, home::kStateList,
         kPlayNone},
        {"tablet, clip without a screen", true, home::kStateClipPlayback, kPlayPush, home::kStateClipPlayback,
         kPlayPush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Screen::main().configure(c.tablet ? kit::tabletScreen() : kit::phoneScreen());
        home->setIViewState(c.state);
        home->iPlayType = c.type;
        home->bDLPlayback = true;
        EXPECT_TRUE(home->playbackHost().clickedCloseButtonForPBTimelineSearch(nullptr));
        EXPECT_EQ(home->iViewState(), c.stateAfter);
        EXPECT_EQ(home->iPlayType, c.typeAfter);
        EXPECT_EQ(home->bDLPlayback, !c.tablet);
    }
    kit::Screen::main().configure(saved);
}

// The timeline screen's time page: only over an open playback screen, pushed in the playback
// download mode with the dialog's range, and gone again after Apply.
TEST_F(PlaybackLinks, DownloadTimePageOpensOverThePlaybackScreen) {
    const std::string range = "2024/03/03 10:14:30\n|\n2024/03/03 10:15:30";
    EXPECT_FALSE(home->playbackHost().pushExternalTimeLayoutWithTimeStrVal(nullptr, range, "1:6"));
    EXPECT_EQ(navigation->topViewController(), home.get()) << "no playback screen: no page";

    // A playback screen whose timeline stands in.
    StandInTimeLine::registerAsTheTimeline();
    auto device = std::make_shared<AddrItem>();
    device->setIpAddress("192.0.2.10");
    device->setPort("80");
    device->setUserName("admin");
    device->setPassword("admin123");
    home->setCurLoginItem(device);
    auto container = screens::PBTimelineSearchViewController::create(&home->playbackHost(), &home->playbackHost(), 0,
                                                                    nullptr, false, kit::Rect{0, 0, 390, 753});
    ASSERT_TRUE(container);
    navigation->pushViewController(container, false);
    ASSERT_TRUE(home->playbackHost().pushExternalTimeLayoutWithTimeStrVal(nullptr, range, "1:6"));
    kit::RunLoop::main().runUntilIdle();
    auto* page = dynamic_cast<DLTimeTableViewController*>(navigation->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isPBDownloadTime);
    EXPECT_EQ(page->curItem, device);
    EXPECT_EQ(page->pickedTime(0), (DLTime{2024, 3, 3, 10, 14, 30}));
    EXPECT_EQ(page->pickedTime(2), (DLTime{2024, 3, 3, 10, 15, 30}));
    page->applyAction();
    EXPECT_EQ(page->strApplyTime(), range);
    clock.advance(1s);  // the pop's animation
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), container.get());
    navigation->popViewController(false);
    container.reset();
    pbScreens() = PBScreenFactory{};
    kit::RunLoop::main().runUntilIdle();
}

// A pushed clip found valid and kept is written to the clip table once, its texts as they are
// (a quote in them neither breaks nor changes the statement), under the next clip id.
TEST_F(PlaybackLinks, KeptPushClipBecomesOneClipTableRow) {
    home->iPlayType = kPlayPush;
    home->dbFileID = 7;
    auto clip = std::make_shared<FileItem>();
    clip->setAddrUUID("c0000000-0000-4000-8000-00000000'042");
    clip->setFilename("20240307090000_x'; DROP TABLE BACKUP2; --_7.zkv");
    clip->setTmEvent("2024/03/07 09:00:00");
    clip->channel = 2;
    clip->reserve = true;
    home->playbackHost().availablePBFileForPBTimelineSearch(nullptr);  // no clip yet: nothing
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(hometest::sqlite(database(), "SELECT COUNT(*) FROM BACKUP2;"), "0");

    home->store().playFileItem = clip;
    home->playbackHost().availablePBFileForPBTimelineSearch(nullptr);
    home->playbackHost().availablePBFileForPBTimelineSearch(nullptr);  // written already
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(clip->fileValid);
    EXPECT_TRUE(clip->writeDB);
    EXPECT_EQ(hometest::sqlite(database(), "SELECT FIELD_ID, FIELD_ADDRID, FIELD_CH, FIELD_TIME, FIELD_FILE FROM BACKUP2;"),
              "7|c0000000-0000-4000-8000-00000000'042|2|2024/03/07 09:00:00|20240307090000_x'; DROP TABLE BACKUP2; --_7.zkv");
    EXPECT_EQ(home->dbFileID, 8);
}

}  // namespace
