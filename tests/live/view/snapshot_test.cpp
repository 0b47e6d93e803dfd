// Snapshots of live pictures: a device whose channels come one by one gives one picture per
// shown channel that has a picture and no video loss; a camera its one picture; none at all
// when the album is denied or nothing is shown. Pictures arrive through the frame callback and decode.
#include <gtest/gtest.h>

#include "compat/Log.h"
#include "decode/view/VideoDisplayView.h"
#include "frame_test_host.h"
#include "kit/Image.h"
#include "live/client/frame_record.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using frame_test::LiveScreen;
using frame_test::runMainUntil;
using frame_test::testFolder;

namespace {

// A device entry shown by `screen`: a 4-channel recorder whose channels log in one by one, or a
// camera.
std::shared_ptr<AddrItem> show(LiveScreen& screen, bool recorder) {
    auto item = std::make_shared<AddrItem>();
    item->setUuid(recorder ? "nvr-4" : "cam-1");
    item->webServerID = recorder ? 98 : 40;
    item->loginState = 2;
    if (recorder) {
        item->isDVRServer = 1;
        item->videoSupportCH = 4;
        item->isLoginMode = 2;
    }
    screen.view->setCurAddrItem(item);
    screen.view->setBReadyShow(true);
    return item;
}

// Frames of channel `sub` (0: a composed stream) whose status reports video loss on `lost`.
void feed(LiveScreen& screen, size_t frames, uint8_t sub, int lost) {
    const auto& clip = view_test::deviceClip(false, 176, 144);
    static uint32_t stamp = 0;
    for (size_t i = 0; i < frames; ++i) {
        auto f = frame_test::clipFrame(clip.units[i % clip.units.size()], stamp += 40, 176, 144);
        f.bMultiSubChannel = sub;
        f.wVLossBits = lost > 0 ? uint16_t(1u << (lost - 1)) : 0;
        GetBitstream(1, &f, screen.view->callbackToken());
    }
}

// Runs a snapshot and answers the pictures the album got, each decoded.
std::vector<kit::Image> snapshot(LiveScreen& screen) {
    screen.view->snapshotAction();
    EXPECT_TRUE(runMainUntil([&] { return !screen.view->bSnapshotRun && screen.view->workersRunning() == 0; }, 10));
    std::lock_guard guard(screen.host->savedLock);
    std::vector<kit::Image> out;
    for (const auto& jpeg : screen.host->pictures) out.push_back(kit::Image::decode(jpeg));
    return out;
}

bool tileHasPicture(LiveScreen& screen, int tile) {
    auto* view = screen.view->myView->getDVRIndepView(tile);
    return view && !view->contents().isNull();
}

}  // namespace

TEST(Snapshot, FourTilesTheThirdWithVideoLossGiveThreePictures) {
    compat::LogCapture quiet;
    LiveScreen screen(testFolder("snapshot-split"));
    show(screen, true);
    screen.view->viewLiveInitDisplay2(nullptr);
    ASSERT_EQ(screen.view->currentDisplayMode(), 4);
    ASSERT_EQ(screen.view->displayCHMask(), 0xFu);
    for (uint8_t ch = 1; ch <= 4; ++ch) feed(screen, 8, ch, 3);
    ASSERT_TRUE(runMainUntil([&] {
        for (int t = 0; t < 4; ++t)
            if (!tileHasPicture(screen, t)) return false;
        return true;
    }, 10));
    EXPECT_EQ(screen.records[2].osdStatus & decode::kOsdVideoLoss, decode::kOsdVideoLoss);

    const auto pictures = snapshot(screen);
    ASSERT_EQ(pictures.size(), 3u);
    for (const auto& picture : pictures) {
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.pixelWidth(), screen.view->myView->getDVRIndepView(0)->contents().pixelWidth());
    }
    EXPECT_EQ(screen.view->iSnapShotleftCount, 0);
}

TEST(Snapshot, SingleViewAndRefusals) {
    struct Case {
        const char* name;
        bool device;  // a camera is shown
        bool denied;  // the album is denied
        size_t pictures;
        size_t alerts;
    };
    const Case cases[] = {
        {"one picture of a camera", true, false, 1, 0},
        {"album denied", true, true, 0, 1},
        {"nothing shown", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compat::LogCapture quiet;
        LiveScreen screen(testFolder("snapshot-single"));
        screen.host->photoDenied = c.denied;
        if (c.device) {
            show(screen, false);
            feed(screen, 8, 0, 0);
            ASSERT_TRUE(runMainUntil([&] { return !screen.view->myView->contents().isNull(); }, 10));
        }
        const auto pictures = snapshot(screen);
        EXPECT_EQ(pictures.size(), c.pictures);
        for (const auto& picture : pictures) EXPECT_FALSE(picture.isNull());
        EXPECT_EQ(screen.host->deniedAlerts, std::vector<int>(c.alerts, 0));
        EXPECT_FALSE(screen.view->bSnapshotRun);
    }
}
