// The device status of live frames on the feature bar: a recorder's frames switch IR, LED,
// alarm output, EPTZ and frame-rate control, and the bar's buttons follow each switch, and
// back; a frame that repeats the status changes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "compat/Log.h"
#include "frame_test_host.h"
#include "live/client/frame_record.h"
#include "live/controls/PTZPanel.h"
#include "live/view/StatusRules.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

using frame_test::LiveScreen;
using frame_test::testFolder;
using namespace livecontrols;

namespace {

char* heapText(const char* text) {
    char* out = new char[std::strlen(text) + 1];
    std::strcpy(out, text);
    return out;
}

// What one phase of frames says of channel 1.
struct Phase {
    const char* name;
    bool irAuto, ledAuto, alarmOut, eptz, frameCtrlOn;
};

// The looks the bar shows for the phase.
struct Looks {
    bool ir, led, alarmOut, eptz, frameCtrlOff;
    bool operator==(const Looks&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Looks& l) {
    return os << "IR " << l.ir << " LED " << l.led << " alarm out " << l.alarmOut << " EPTZ " << l.eptz
              << " frame control off " << l.frameCtrlOff;
}

}  // namespace

TEST(StatusButtons, RecorderSwitchesFlipTheFeatureBarButtons) {
    compat::LogCapture quiet;
    LiveScreen screen(testFolder("status-buttons"));
    auto item = std::make_shared<AddrItem>();
    item->setUuid("nvr-1");
    item->webServerID = liveview::kNvrServerFamily;
    item->isDVRServer = 1;
    item->videoSupportCH = 4;
    item->loginState = 2;
    item->bFrameCtrlFlag = 1;
    item->bFrameCtrlOff = 1;
    screen.view->setCurAddrItem(item);
    screen.view->setBReadyShow(true);
    {
        auto record = screen.view->liveInfoRecord(1);
        record->capability.bValid = 1;
        ZKV::_tagZKV_CapabilityCH& row = record->capability.ch[0];
        row.bSpare0 = 1;  // its camera was asked for already
        row.bMobileIcon = 1;
        row.pMobileIcon = heapText("ircontrol,led,alarmout,eptz");
    }
    auto bar = screen.view->featureBar();
    ASSERT_TRUE(bar);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    uint32_t stamp = 0;
    size_t unit = 0;
    auto feed = [&](const Phase& p, int frames) {
        for (int i = 0; i < frames; ++i) {
            auto f = frame_test::clipFrame(clip.units[unit++ % clip.units.size()], stamp += 40, 176, 144);
            f.bMultiSubChannel = 1;
            f.bStreamAttr = 1;  // the device's current channel: 1
            f.wControlChanged = 0x2 | 0x100 | 0x40;
            f.wControlState = uint16_t((p.irAuto ? 0x2 : 0) | (p.ledAuto ? 0x100 : 0) | (p.alarmOut ? 0x40 : 0));
            f.bItem16Value = uint8_t(0x80 | (p.eptz ? 1 : 0));
            f.bFrameRateCtrl = 1;
            f.bFrameRateCtrlOn = p.frameCtrlOn ? 1 : 0;
            GetBitstream(1, &f, screen.view->callbackToken());
        }
        kit::RunLoop::main().runUntilIdle();
    };
    auto looks = [&] {
        const PTZBarLayout& l = bar->layout();
        auto status = [&](int tag) { return l.find(tag) && l.find(tag)->status; };
        auto selected = [&](int tag) { return l.find(tag) && l.find(tag)->selected; };
        return Looks{status(kTagIR), status(kTagLED), status(kTagAlarmOut), selected(kTagEPTZ), selected(kTagFrameCtrl)};
    };

    // The first frames grant PTZ; the bar is built for the channel with its buttons.
    const Phase quiet_{"quiet", true, false, false, false, false};
    feed(quiet_, 4);
    ASSERT_TRUE(screen.view->bPTZFunctionPermit);
    for (int tag : {kTagIR, kTagLED, kTagAlarmOut, kTagEPTZ, kTagFrameCtrl})
        ASSERT_TRUE(bar->layout().find(tag)) << "button " << tag << " of " << testing::PrintToString(bar->tags());
    EXPECT_EQ(looks(), (Looks{true, false, false, false, true}));

    // Each phase is fed after the bar was built: only the refreshers can change its looks.
    struct Case {
        Phase phase;
        Looks expected;
    } cases[] = {
        {{"all switched", false, true, true, true, true}, {false, true, true, true, false}},
        {{"the same again", false, true, true, true, true}, {false, true, true, true, false}},
        {{"IR alone back", true, true, true, true, true}, {true, true, true, true, false}},
        {{"all back", true, false, false, false, false}, {true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        feed(c.phase, 3);
        EXPECT_EQ(looks(), c.expected) << c.phase.name;
    }
    // Frame control was switched on, then off: two row writes with their entry saves.
    std::lock_guard guard(screen.host->savedLock);
    EXPECT_EQ(screen.host->dbWrites, (std::vector<int>{11, 9, 11, 9})) << testing::PrintToString(screen.host->dbWrites);
}
