// The timeline screen's layout: frames and alphas of its named views on a small phone, a notched
// phone and a tablet, in portrait and landscape, with the landscape controls in place and slid
// away, written as text and compared with the reviewed expectations in fixtures/.
// VM_UPDATE_FIXTURES=1 rewrites the expectations (review the difference before committing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BuildPaths.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/Customized.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/TimelineRig.h"

namespace {

// Edge-to-edge phones answer a bottom reserve and the inset mode.
class Delegate : public PBTimelineSearchDelegate {
public:
    Delegate() { UtilityPB::shared().delegate = this; }
    ~Delegate() override { UtilityPB::shared().delegate = nullptr; }
    std::optional<bool> iPhoneXLayout(kit::View*) override { return notched; }
    std::optional<float> iPhoneXBottomReserve(kit::View*) override { return reserve; }
    bool notched = false;
    float reserve = 0;
};

class Player : public PBMultiCHPlayer {
public:
    bool initPlayBackMultiCH(const std::string&, std::time_t, std::time_t, int) override { return true; }
    void deallocPlayBack() override {}
    int switchChannel(const std::string&, int) override { return 0; }
    void switchAudioChannel(int) override {}
};

std::string line(const char* name, const kit::View* v) {
    if (!v) return std::string(name) + " none\n";
    const kit::Rect f = v->frame();
    char text[160];
    std::snprintf(text, sizeof text, "%-24s %8.1f %8.1f %8.1f %8.1f  alpha %.2f%s\n", name, f.origin.x, f.origin.y,
                  f.size.width, f.size.height, v->alpha(), v->isHidden() ? " hidden" : "");
    return text;
}

std::string dump(const screens::PBTimeLineController& c) {
    const PBTimeLinePlayView* play = c.pbTimeLinePlayView();
    std::string out;
    out += line("bkView", c.bkView());
    out += line("playView", play);
    out += line("timeLabel", c.timeLabel());
    out += line("ctrlToolbar", play ? play->ctrlToolbar.get() : nullptr);
    out += line("serverTimeLabel", play ? play->serverTimeLabel.get() : nullptr);
    out += line("stateImageView", play ? play->stateImageView.get() : nullptr);
    out += line("channelDynamicalView", c.channelDynamicalView());
    out += line("timelineBKView", c.timelineBKView());
    out += line("timelineBackgroundView", c.timelineBackgroundView());
    out += line("timelineScroller", c.timelineInfiniteScrollView());
    out += line("pbIndicator", c.pbIndicator());
    out += line("calibrationBtn", c.buttons.calibrationBtn.get());
    out += line("ctrlBtn", c.buttons.ctrlBtn.get());
    char flags[96];
    std::snprintf(flags, sizeof flags, "forward all %d, bottom %d\n", c.isForwardAllCtrlViewsLandscape(),
                  c.isForwardBottomCtrlViewsLandscape());
    return out + flags;
}

struct Device {
    const char* name;
    kit::ScreenFacts facts;
    bool notched;
    float reserve;
};

TEST(TimelineLayout, FramesAndAlphasOnPhonesAndTabletsInBothOrientations) {
    const kit::ScreenFacts saved = kit::Screen::main().facts();
    PBTestHost host;
    Delegate delegate;
    Player player;
    DeviceInfo device;
    pointAtFourChannelRecorder(device, 0);
    device.pbTimelineSearchCHStrVal = "1,2";
    kit::ScreenFacts small = kit::phoneScreen();
    ASSERT_TRUE(kit::parseScreenOption("phone:375x667@2", small));
    small.portraitSafeArea = {20, 0, 0, 0};
    small.statusBarHeight = 20;
    kit::ScreenFacts tablet = kit::tabletScreen();
    tablet.statusBarHeight = 24;

    std::string out;
    for (const Device& d : {Device{"phone 375x667", small, false, 0}, Device{"phone 390x844", kit::phoneScreen(), true, 34},
                            Device{"tablet 820x1180", tablet, false, 20}}) {
        kit::Screen::main().configure(d.facts);
        delegate.notched = d.notched;
        delegate.reserve = d.reserve;
        TimelineRig rig;
        auto c = rig.make(device, player, {}, true);
        ASSERT_TRUE(c);
        c->buttons.calibrationBtn = std::make_shared<kit::Button>(kit::Rect{0, 0, 36, 30});
        c->bkView()->addSubview(c->buttons.calibrationBtn);
        for (kit::Orientation o : {kit::Orientation::Portrait, kit::Orientation::LandscapeLeft}) {
            const bool land = o != kit::Orientation::Portrait;
            kit::Screen::main().setOrientation(o);
            // The container's area: the screen less the status and navigation bars, except on a
            // phone in landscape.
            kit::Rect area = kit::Screen::main().bounds();
            if (d.facts.idiom == kit::Idiom::Tablet || !land) area.size.height -= d.facts.statusBarHeight + 44;
            rig.parent->setFrame(area);
            c->updateLayoutSubviews();
            out += std::string("== ") + d.name + (land ? " landscape" : " portrait") + "\n" + dump(*c);
            if (!land) continue;
            // A tablet keeps the landscape controls away until the timeline has first been shown.
            if (d.facts.idiom == kit::Idiom::Tablet) {
                c->hadLaunchedTimeLineView = true;
                c->updateLayoutSubviews();
                out += std::string("== ") + d.name + " landscape, launched\n" + dump(*c);
            }
            // The control handle slides the controls away, then brings them back.
            c->btnCtrl();
            out += std::string("== ") + d.name + " landscape, slid away\n" + dump(*c);
            c->btnCtrl();
            out += std::string("== ") + d.name + " landscape, back\n" + dump(*c);
        }
        c.reset();
        rig.tearDown();
    }
    kit::Screen::main().configure(saved);
    pbLibraryValues().layoutWidth = 1024;  // the library's start-up values
    pbLibraryValues().layoutHeight = 768;

    const std::filesystem::path expected =
        std::filesystem::path(VM_SOURCE_DIR) / "tests/playback/screens/fixtures/timeline_layout.txt";
    if (const char* update = std::getenv("VM_UPDATE_FIXTURES"); update && *update) {
        std::ofstream(expected) << out;
        GTEST_SKIP() << "rewrote " << expected;
    }
    std::ifstream in(expected);
    ASSERT_TRUE(in) << expected;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(out, want.str());
}

}  // namespace
