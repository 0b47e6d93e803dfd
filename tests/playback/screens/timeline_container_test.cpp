// The playback container of the timeline type: no top controller of its own (its alerts go
// through the calendar screen), and going to the background leaves the screen once however often
// the application reports it.
#include <gtest/gtest.h>

#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "tests/playback/engine/objects/PBTestHost.h"

namespace {

// The library's timeline controller as the session sees it: a view and nothing more.
class StandInTimeLine : public PBTimeLineController {
public:
    std::shared_ptr<kit::View> view() override { return view_; }
    void didClickedButtonOKForPBCalendarController(void*) override {}
    void exitPBTimeLineController() override {}

private:
    std::shared_ptr<kit::View> view_ = kit::make<kit::View>();
};

// A four-channel recorder the session reads its device from (no connection is made here).
class RecorderHost : public PBTestHost {
public:
    std::optional<int> channelCountForPBTimelineSearch(Session) override { return 4; }
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override { return "1"; }
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override { return false; }
    std::optional<bool> isNVRForPBTimelineSearch(Session) override { return true; }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return "127.0.0.1"; }
    std::optional<int> portForPBTimelineSearch(Session) override { return 9; }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return "admin"; }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return "admin123"; }
};

class TimelineContainer : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
        pbScreens().makeTimeLineController = [](DeviceInfo&, kit::View& parent, const kit::Rect&, void*) {
            auto c = std::make_shared<StandInTimeLine>();
            parent.addSubview(c->view());
            return c;
        };
    }
    void TearDown() override {
        pbScreens() = PBScreenFactory{};
        kit::RunLoop::main().runUntilIdle();
    }

    RecorderHost host;
    std::shared_ptr<kit::ViewController> home = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::NavigationController> nav = std::make_shared<kit::NavigationController>(home);
};

TEST_F(TimelineContainer, BackgroundLeavesOnceAndTheTimelineHasNoTopController) {
    auto container = screens::PBTimelineSearchViewController::create(&host, nullptr, 0, nullptr, false,
                                                                    kit::Rect{0, 0, 390, 753});
    ASSERT_TRUE(container);
    nav->pushViewController(container, false);
    ASSERT_EQ(nav->topViewController(), container.get());
    EXPECT_EQ(container->topViewController(), nullptr);

    container->handleAppInBackGround();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->topViewController(), home.get()) << "the first report leaves the screen";

    // Shown again, a second report of the same stay in the background changes nothing.
    nav->pushViewController(container, false);
    container->handleAppInBackGround();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(nav->topViewController(), container.get());
    nav->popViewController(false);
}

}  // namespace
