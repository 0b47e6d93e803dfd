// The channel grid as the home screen opens it for the event list's channel button (mode 6), and
// as its playback host opens it: the timeline's "+" (layout 2),
// its channel choice (layout 3) and the calendar's channel button (layout 1) push the grid in
// the matching mode over the logged-in device, aimed at the open playback screen; the added
// channel joins the device's play list.
#include <gtest/gtest.h>

#include <chrono>

#include "cloud/EventListViewController.h"
#include "kit/SyntheticTouches.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "tests/playback/screens/StandInTimeLine.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "ui/home/PlaybackHost.h"
#include "ui/settings/PreviewViewController.h"

namespace {

class GridFromPlayback : public hometest::HomeScreenTest {
protected:
    void SetUp() override {
        launch(hometest::convertedBook);
        openScreen();
        PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
        // The device refuses at once should a capture try it.
        device->setName("Yard");
        device->setIpAddress("127.0.0.1");
        device->setPort("1");
        device->videoSupportCH = 8;
        device->setCgiPlayCHStr("1,3,4");
        home->setCurLoginItem(device);
    }
    ~GridFromPlayback() override {
        while (PBTimelineSearchRefCnt::timelineSearchRefCnt() > 0) PBTimelineSearchRefCnt::subTimelineSearchRefCnt();
        pbScreens() = PBScreenFactory{};
        kit::RunLoop::main().runUntilIdle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) clock.advance(std::chrono::milliseconds(400));
        window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
    }
    // Settles until the home screen's workers are done (bounded in real time).
    void settleWorkers() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            settle();
        } while (home->session().runningWorkers() > 0 && std::chrono::steady_clock::now() < end);
        settle();
    }
    std::shared_ptr<PreviewViewController> topGrid() const {
        return std::dynamic_pointer_cast<PreviewViewController>(navigation->viewControllers().back());
    }

    std::shared_ptr<AddrItem> device = std::make_shared<AddrItem>();
};

TEST_F(GridFromPlayback, LayoutTypesOpenTheirModesOverThePlaybackScreen) {
    EXPECT_FALSE(home->playbackHost().pushExternalCHLayoutWithCHStrVal(nullptr, "1", 4)) << "no such layout";

    std::shared_ptr<StandInTimeLine> timeline;
    pbScreens().makeTimeLineController = [&timeline](DeviceInfo&, kit::View& parent, const kit::Rect&, void*) {
        timeline = std::make_shared<StandInTimeLine>();
        parent.addSubview(timeline->view());
        return timeline;
    };
    auto container = screens::PBTimelineSearchViewController::create(&home->playbackHost(), &home->playbackHost(), 0,
                                                                    nullptr, false, kit::Rect{0, 0, 390, 753});
    ASSERT_TRUE(container);
    navigation->pushViewController(container, false);
    settle();
    ASSERT_TRUE(timeline);

    // The timeline's "+": the channels not shown.
    ASSERT_TRUE(home->playbackHost().pushExternalCHLayoutWithCHStrVal(nullptr, "1,3,4", 2));
    settle();
    auto grid = topGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mode, 3);
    EXPECT_EQ(grid->curItem, device);
    EXPECT_EQ(grid->playViewCtrl.lock(), container);
    std::vector<int> channels;
    for (const auto& tile : grid->tiles()) channels.push_back(tile->channel);
    EXPECT_EQ(channels, (std::vector<int>{2, 5, 6, 7, 8}));

    const auto& tile = *grid->tiles()[1];
    kit::SyntheticTouches touches(*window, &clock);
    touches.tap(tile.convertPointTo({tile.bounds().width() / 2, tile.bounds().height() / 2}, window.get()));
    settle();
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(device->cgiPlayCHStr(), "1,3,4,5");

    // The channel choice: every channel, the current ones selected, one handed back.
    ASSERT_TRUE(home->playbackHost().pushExternalCHLayoutWithCHStrVal(nullptr, "2", 3));
    settle();
    grid = topGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mode, 5);
    EXPECT_EQ(grid->tiles().size(), 8u);
    EXPECT_EQ(grid->selectedChannels(), (std::vector<int>{2}));
    EXPECT_EQ(grid->playViewCtrl.lock(), container);
    navigation->popViewController(false);
    settle();

    // The calendar's button: mode 2 for a device that downloads, else 4.
    for (const auto& [download, mode] : {std::pair{0, 4}, std::pair{1, 2}}) {
        device->bDownloadMethod = uint8_t(download);
        ASSERT_TRUE(home->playbackHost().pushExternalCHLayoutWithCHStrVal(nullptr, "1,2", 1));
        settle();
        grid = topGrid();
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->mode, mode);
        EXPECT_EQ(grid->selectedChannels(), (std::vector<int>{1, 2}));
        navigation->popViewController(false);
        settle();
    }
    grid.reset();
    navigation->popViewController(false);
    container.reset();
    settle();
}

// The event list's channel button: the grid over the list's device with the filter's channels
// selected; the choice comes back as the list's new filter.
TEST_F(GridFromPlayback, EventListChannelButtonOpensTheGridOnItsFilter) {
    home->curProcessItem = device;
    auto list = home->makeEventList(0xFF);
    list->channelArray = "2 4";
    navigation->pushViewController(list, false);
    // The list's first query fails at once (nothing listens); its activity view goes with it.
    settleWorkers();
    list->closeAlertView();
    list->chChooseAction();
    settle();
    auto grid = topGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mode, 6);
    EXPECT_EQ(grid->curItem, device);
    EXPECT_EQ(grid->eventParentView.lock(), list);
    EXPECT_EQ(grid->tiles().size(), 8u);
    EXPECT_EQ(grid->selectedChannels(), (std::vector<int>{2, 4}));
    ASSERT_TRUE(grid->segView());
    EXPECT_EQ(grid->segView()->selectedSegmentIndex(), 1);
    const auto& tile = *grid->tiles()[4];
    kit::SyntheticTouches touches(*window, &clock);
    touches.tap(tile.convertPointTo({tile.bounds().width() / 2, tile.bounds().height() / 2}, window.get()));
    settle();
    EXPECT_EQ(grid->selectedChannels(), (std::vector<int>{2, 4, 5}));
    grid.reset();
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(list->channelArray, "2 4 5");
    navigation->popViewController(false);
    settleWorkers();
}

}  // namespace
