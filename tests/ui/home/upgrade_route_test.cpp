// The firmware prompts' answers and the device-clock request on their way between the live view
// and the home screen: the live view hands both to its host; the home screen's host starts or
// skips the upgrade of the shown device, and the firmware check's prompt answers the check.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "HomeScreenFixture.h"
#include "app/FirmwareUpgrade.h"
#include "app/SideTasksHost.h"
#include "decode/view/VideoChannels.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

namespace {

using hometest::findByName;
using hometest::HomeScreenTest;

// Two groups of tests share this code. The first puts a VideoViewController over a recording host
// that keeps what the view passes on, so the view's own conditions can be checked without a home
// screen. The second runs the HomeScreenTest fixture: it prepares a device and its upgrade record,
// raises a prompt, answers it, and then reads the result from the flags of the device, the record
// and the home screen. Preparation has to come before the answer, because the outcome depends on
// the current device and its state at that moment.
class RecordingLiveHost final : public LiveViewHost, public liveview::LiveSessionHost {
public:
    void syncServerTimeThread(const std::shared_ptr<AddrItem>& item) override { synced.push_back(item); }
    void handleAutoUpgradeFW(const std::shared_ptr<AddrItem>& item, bool accepted) override {
        answers.emplace_back(item, accepted);
    }
    void popLiveView(bool) override { ++pops; }

    // Keeps the shared pointers themselves, so a test can compare identity and also notice a null
    // that was passed on.
    std::vector<std::shared_ptr<AddrItem>> synced;
    std::vector<std::pair<std::shared_ptr<AddrItem>, bool>> answers;
    int pops = 0;
};

// The view works on a raw pointer into records, so the array has to be initialised before the view
// is made and has to outlive it. That is why the view is created in the constructor's body and not
// in its initialiser.
struct LiveViewOverHost : ::testing::Test {
    LiveViewOverHost() : records(new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]) {
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        view = std::make_shared<VideoViewController>(host, records.get());
    }
    ~LiveViewOverHost() override {
        // The view goes first because it still points at the records whose buffers are freed next.
        // Left to member destruction, it would outlive those buffers, as members are destroyed
        // after this body has run.
        view.reset();
        // The unique_ptr releases just the array, so the raw buffers of each record are freed by
        // hand.
        for (int i = 0; i < decode::kVideoChannelCount; ++i) decode::freeRawBuffers(records[i]);
    }
    std::shared_ptr<RecordingLiveHost> host = std::make_shared<RecordingLiveHost>();
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records;
    std::shared_ptr<VideoViewController> view;
};

TEST_F(LiveViewOverHost, DeviceClockIsAskedOnlyWhileTheViewIsReady) {
    auto item = std::make_shared<AddrItem>();
    view->syncServerTime(item);
    EXPECT_TRUE(host->synced.empty()) << "not ready to show";
    view->setBReadyShow(true);
    // The view is ready by now, so a null device is the sole reason for this call to be dropped.
    // The size of 1 below counts the next call alone.
    view->syncServerTime(nullptr);
    view->syncServerTime(item);
    ASSERT_EQ(host->synced.size(), 1u);
    EXPECT_EQ(host->synced[0], item);
}

TEST_F(LiveViewOverHost, UpgradeAnswerGoesToTheHostAndAnAcceptanceLeavesTheView) {
    struct Case {
        const char* what;
        bool withDevice, accepted;
        int pops;
    };
    // The host hears the answer in all three cases, even with a null device. Leaving the view
    // takes both an acceptance and a device, so the third case expects an answer but 0 pops.
    for (const Case& c : {Case{"accepted", true, true, 1}, Case{"declined", true, false, 0},
                          Case{"accepted without a device", false, true, 0}}) {
        host->answers.clear();
        host->pops = 0;
        auto item = c.withDevice ? std::make_shared<AddrItem>() : nullptr;
        view->setCurAddrItem(item);
        view->handleAutoUpgradeFW(c.accepted);
        ASSERT_EQ(host->answers.size(), 1u) << c.what;
        EXPECT_EQ(host->answers[0].first, item) << c.what;
        EXPECT_EQ(host->answers[0].second, c.accepted) << c.what;
        EXPECT_EQ(host->pops, c.pops) << c.what;
    }
}

// The prompt raised for the device the live view shows, answered on the home screen (alert 108),
// through the real live view and its host back to the home screen.
TEST_F(HomeScreenTest, LiveViewUpgradePromptAnswers) {
    struct Case {
        const char* what;
        bool accepted, deviceUpgrading;
        int upgrades;         // upgrade threads started
        int mode;             // the record's iUpgradeMode, -1: no record left
        uint8_t isUpgradeFW, fwSkip;
    };
    // An acceptance marks the device and keeps the record, with mode 30 or, if fwUpgrding was
    // already set, 31. Declining sets fwSkip and drops the record, which the table writes as mode
    // -1.
    const Case cases[] = {
        {"accepted", true, false, 1, 30, 1, 0},
        {"accepted while the device upgrades", true, true, 1, 31, 1, 0},
        {"declined", false, false, 0, -1, 0, 1},
    };
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    screens->offerLiveView = false;  // the real live view
    openScreen();
    for (const Case& c : cases) {
        auto yard = findByName(home->list(), "Yard");
        ASSERT_TRUE(yard);
        // The device's flags and record are set anew for each case, since the previous answer
        // changed them.
        yard->isUpgradeFW = 0;
        yard->fwSkip = 0;
        yard->fwUpgrding = c.deviceUpgrading;
        yard->setPUpGradeFW(app::newUpGradeFWRecord());
        screens->upgrades = 0;
        home->setCurLoginItem(yard);
        auto live = home->createLiveView();
        ASSERT_TRUE(live);
        live->setCurAddrItem(yard);
        home->bVideoUpgradeFWAlert = true;

        // The second argument is the opposite of the acceptance: false accepts the upgrade and
        // true declines it.
        home->handleAlertClick(108, !c.accepted);
        ASSERT_TRUE(apptest::pumpUntil([&] { return screens->upgrades.load() == c.upgrades; })) << c.what;
        EXPECT_FALSE(home->bVideoUpgradeFWAlert) << c.what;
        EXPECT_EQ(yard->isUpgradeFW.load(), c.isUpgradeFW) << c.what;
        EXPECT_EQ(yard->fwSkip.load(), c.fwSkip) << c.what;
        const auto record = yard->pUpGradeFW();
        EXPECT_EQ(record ? record->iUpgradeMode : -1, c.mode) << c.what;
        EXPECT_EQ(home->bNeedReloadTable, c.accepted) << c.what;
        EXPECT_FALSE(home->bAutoUpgradeFW) << c.what << ": not the login's answer";
        // Cleared by the test so that the next case sees its own answer; the declined case expects
        // it to be false.
        home->bNeedReloadTable = false;
    }
}

// The firmware check's offer is answered to the check, not taken for the login's prompt.
TEST_F(HomeScreenTest, FirmwareCheckPromptIsAnsweredToTheCheck) {
    loadFixture("new_schema.sql");
    launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
    openScreen();
    auto yard = findByName(home->list(), "Yard");
    ASSERT_TRUE(yard);
    auto record = app::newUpGradeFWRecord();
    record->bLastFirmware = 1;
    yard->setPUpGradeFW(record);
    home->setCurLoginItem(yard);

    home->makeSideTasksHost()->DisplayUpgradeAlert(yard);
    // The prompt and its flags are looked at once the main loop has run dry, so work queued there
    // by DisplayUpgradeAlert is finished.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(home->bCheckUpgradeFWAlert);
    EXPECT_FALSE(home->bLoginUpgradeFWAlert);
    ASSERT_TRUE(home->presentedAlert());
    home->answerAlert("Skip");

    EXPECT_FALSE(home->bCheckUpgradeFWAlert);
    EXPECT_FALSE(home->bAutoUpgradeFW);
    EXPECT_FALSE(yard->pUpGradeFW()) << "a declined offer drops the record";
    // Declining also lets go of the current login item that was set before the prompt.
    EXPECT_FALSE(home->curLoginItem());
}

}  // namespace
