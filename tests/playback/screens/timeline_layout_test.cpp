// The timeline screen's layout: frames and alphas of its named views and buttons on a small
// phone, a notched phone (landscape on both sides: its insets differ) and a tablet, in portrait
// and landscape, with the landscape controls in place and slid away, written as text and compared
// with the reviewed expectations in fixtures/.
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
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/widgets/Customized.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/LayoutDump.h"
#include "tests/playback/screens/TimelineRig.h"

namespace {

using Delegate = layout_dump::NotchDelegate;

class Player : public PBMultiCHPlayer {
public:
    bool initPlayBackMultiCH(const std::string&, std::time_t, std::time_t, int) override { return true; }
    void deallocPlayBack() override {}
    int errCode() const override { return 1; }
    int switchChannel(const std::string&, int) override { return 0; }
    void switchAudioChannel(int) override {}
};

using layout_dump::line;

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
    const auto& b = c.buttons;
    for (const auto& [name, button] : {std::pair{"rewindBtn", b.rewindBtn.get()}, {"playpauseBtn", b.playpauseBtn.get()},
                                       {"forwardBtn", b.forwardBtn.get()}, {"editBtn", b.editBtn.get()},
                                       {"cutBtn", b.cutBtn.get()}, {"deleteBtn", b.deleteBtn.get()},
                                       {"gravityBtn", b.gravityBtn.get()}})
        out += line(name, button);
    char flags[96];
    std::snprintf(flags, sizeof flags, "forward all %d, bottom %d\n", c.isForwardAllCtrlViewsLandscape(),
                  c.isForwardBottomCtrlViewsLandscape());
    return out + flags;
}


// The devices' screens and the host's answers for the length of a test; the start-up screen
// and the library's layout values after it.
class TimelineLayout : public ::testing::Test {
protected:
    void SetUp() override { pointAtFourChannelRecorder(device, 0); }
    void TearDown() override {
        kit::Screen::main().configure(saved);
        pbLibraryValues().layoutWidth = 1024;  // the library's start-up values
        pbLibraryValues().layoutHeight = 768;
    }

    const kit::ScreenFacts saved = kit::Screen::main().facts();
    PBTestHost host;
    Delegate delegate;
    Player player;
    DeviceInfo device;
};

// The clip handles and their frame lie on the timeline, under the transport and edit buttons,
// whatever the bottom reserve, in both orientations.
TEST_F(TimelineLayout, EditHandlesLieOnTheTimelineUnderTheButtons) {
    for (const layout_dump::Device& d : layout_dump::devices()) {
        layout_dump::use(d, delegate);
        TimelineRig rig;
        auto c = rig.make(device, player, {}, true);
        ASSERT_TRUE(c);
        for (kit::Orientation o : {kit::Orientation::Portrait, kit::Orientation::LandscapeLeft}) {
            kit::Screen::main().setOrientation(o);
            rig.parent->setFrame(kit::Screen::main().bounds());
            c->updateLayoutSubviews();
            const std::string name = std::string(d.name) + (o == kit::Orientation::Portrait ? " portrait" : " landscape");
            EditTimeLineBKView& strip = *c->timelineBKView();
            const kit::Rect timeline = c->timelineBackgroundView()->frame();
            for (const kit::View* handle : {(const kit::View*)strip.headEditView(), (const kit::View*)strip.tailEditView(),
                                            (const kit::View*)strip.borderEditView()}) {
                EXPECT_NEAR(handle->frame().maxY(), timeline.maxY(), 1.5) << name;
                EXPECT_NEAR(handle->frame().minY(), timeline.minY(), 1.5) << name;
            }
            const auto& b = c->buttons;
            for (const kit::Button* button : {b.rewindBtn.get(), b.playpauseBtn.get(), b.forwardBtn.get(),
                                              b.editBtn.get(), b.cutBtn.get()})
                EXPECT_LT(button->frame().midY(), timeline.minY()) << name;
        }
        c.reset();
        rig.tearDown();
    }
}

TEST_F(TimelineLayout, FramesAndAlphasOnPhonesAndTabletsInBothOrientations) {
    device.pbTimelineSearchCHStrVal = "1,2";
    std::string out;
    for (const layout_dump::Device& d : layout_dump::devices()) {
        layout_dump::use(d, delegate);
        TimelineRig rig;
        auto c = rig.make(device, player, {}, true);
        ASSERT_TRUE(c);
        c->buttons.calibrationBtn = std::make_shared<kit::Button>(kit::Rect{0, 0, 36, 30});
        c->bkView()->addSubview(c->buttons.calibrationBtn);
        // The notched phone's insets differ between its two landscape sides.
        std::vector<kit::Orientation> turns{kit::Orientation::Portrait, kit::Orientation::LandscapeLeft};
        if (d.notched) turns.push_back(kit::Orientation::LandscapeRight);
        for (kit::Orientation o : turns) {
            const bool land = o != kit::Orientation::Portrait;
            const char* side = o == kit::Orientation::LandscapeRight ? " landscape right" : " landscape";
            kit::Screen::main().setOrientation(o);
            // The container's area: the screen less the status and navigation bars, except on a
            // phone in landscape.
            kit::Rect area = kit::Screen::main().bounds();
            if (d.facts.idiom == kit::Idiom::Tablet || !land) area.size.height -= d.facts.statusBarHeight + 44;
            rig.parent->setFrame(area);
            c->updateLayoutSubviews();
            out += std::string("== ") + d.name + (land ? side : " portrait") + "\n" + dump(*c);
            if (!land) continue;
            // A tablet keeps the landscape controls away until the timeline has first been shown.
            if (d.facts.idiom == kit::Idiom::Tablet) {
                c->hadLaunchedTimeLineView = true;
                c->updateLayoutSubviews();
                out += std::string("== ") + d.name + side + ", launched\n" + dump(*c);
            }
            // The control handle slides the controls away, then brings them back; the flags
            // change as each slide ends (at once outside a window, on the loop's next turn).
            c->btnCtrl();
            kit::RunLoop::main().runUntilIdle();
            out += std::string("== ") + d.name + side + ", slid away\n" + dump(*c);
            c->btnCtrl();
            kit::RunLoop::main().runUntilIdle();
            out += std::string("== ") + d.name + side + ", back\n" + dump(*c);
        }
        c.reset();
        rig.tearDown();
    }
    layout_dump::expectFixture(out, "timeline_layout.txt");
}

}  // namespace
