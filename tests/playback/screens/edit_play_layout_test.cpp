// The range screen's layout: frames, alphas and shown buttons of its named views on a small
// phone, a notched phone and a tablet, in portrait and landscape, with the landscape chrome in
// place and slid away and the tablet's settings panel open, written as text and compared with
// the reviewed expectations in fixtures/. VM_UPDATE_FIXTURES=1 rewrites the expectations
// (review the difference before committing). And the picker through the view: one page per
// channel, the picture in it, page turns.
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
#include "kit/TestClock.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/widgets/ChannelPages.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/LayoutDump.h"

namespace {

// The notched phone's answers, and the host's channel-layout page.
class Delegate : public layout_dump::NotchDelegate {
public:
    // Each call is kept as one string, so a test can compare both arguments at once, and the
    // answer is always that the page was pushed.
    bool pushExternalCHLayoutWithCHStrVal(Session, const std::string& channels, int from) override {
        pushed.push_back(channels + " from " + std::to_string(from));
        return true;
    }
    std::vector<std::string> pushed;
};

std::string line(const char* name, const kit::View* v) { return layout_dump::line(name, v, 20); }

// Names, order and the leading spaces that mark nested views are all part of the text compared
// with the fixture, so any change here calls for new expectations.
std::string dump(const screens::PBEditPlayView& v) {
    std::string out;
    out += line("view", &v);
    out += line("timeLabel", v.timeLabel());
    out += line("ctrlToolbar", v.ctrlToolbar.get());
    out += line(" closeBtn", v.closeBtn());
    out += line(" settingPanelBtn", v.settingPanelBtn());
    out += line(" channelBtn", v.channelBtn());
    out += line(" gravityBtn", v.gravityBtn());
    out += line(" liveBtn", v.liveBtn.get());
    out += line("serverTimeLabel", v.serverTimeLabel.get());
    out += line("stateImageView", v.stateImageView.get());
    out += line("picker", v.channelPicker());
    out += line("reloadBKView", v.reloadBKView());
    out += line("timelineBKView", v.timelineBKView());
    // The background has no accessor of its own and is reached as the scroll view's parent. The
    // check on the band avoids following a null scroll view before the band is built; line() is
    // then handed null.
    out += line(" timelineBackground", v.timelineBKView() ? v.timelineScrollView()->superview() : nullptr);
    out += line(" timelineScroll", v.timelineScrollView());
    out += line(" rewindBtn", v.rewindBtn.get());
    out += line(" playpauseBtn", v.playpauseBtn.get());
    out += line(" forwardBtn", v.forwardBtn.get());
    out += line(" editBtn", v.editBtn());
    out += line(" cutBtn", v.cutBtn());
    out += line("ctrlBtn", v.ctrlBtn());
    // The fixed text is 65 characters and five ints add at most 11 each, 120 in all, so 160 bytes
    // hold it without truncation. A longer format needs this sum done again.
    char flags[160];
    std::snprintf(flags, sizeof flags, "chrome shown %d, ratio %d, ctrl image %d, gravity image %d, panel image %d\n",
                  v.isForwardAllCtrlViewsLandscape(), v.landscapeArrangeRatio, v.ctrlBtnImage(), v.gravityBtnImage(),
                  v.settingPanelBtnImage());
    return out + flags;
}


// These tests change process-wide state: the main screen, the library's layout size and the main
// run loop. The fixture saves or resets it around each test so that the order of tests does not
// matter.
class RangeLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left on the main loop by an earlier test runs now rather than in the middle of this
        // one.
        kit::RunLoop::main().runUntilIdle();
        UtilityBase::globalInit();
        // This has to come before a test selects a device, since that replaces the screen facts.
        saved = kit::Screen::main().facts();
    }
    void TearDown() override {
        kit::Screen::main().configure(saved);
        pbLibraryValues().layoutWidth = 1024;  // the library's start-up values
        pbLibraryValues().layoutHeight = 768;
        kit::RunLoop::main().runUntilIdle();
    }
    // The view keeps the address of the device, so the caller's device must outlive it. The device
    // and the current channel are set before the picker is rebuilt, because the rebuild reads
    // them, and the layout pass comes last.
    std::shared_ptr<screens::PBEditPlayView> makeView(DeviceInfo& device, const kit::Rect& frame) {
        auto v = kit::make<screens::PBEditPlayView>(frame);
        v->initSubViews();
        v->pbDeviceInfo = &device;
        v->chStrVal = "2";
        v->rebuildChannelPicker();
        v->layoutIfNeeded();
        return v;
    }
    // Taking the pointer by reference lets the reset drop the caller's own handle. preRelease
    // comes first, while the view is still whole, and the loop is then drained of whatever the
    // view had queued.
    static void release(std::shared_ptr<screens::PBEditPlayView>& v) {
        v->preRelease();
        v.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    kit::ScreenFacts saved;
    PBTestHost host;
    Delegate delegate;
};

TEST_F(RangeLayout, FramesAndAlphasOnPhonesAndTabletsInBothOrientations) {
    DeviceInfo device;
    device.videoChCount = 4;
    std::string out;
    for (const layout_dump::Device& d : layout_dump::devices()) {
        layout_dump::use(d, delegate);
        const bool pad = d.facts.idiom == kit::Idiom::Tablet;
        for (kit::Orientation o : {kit::Orientation::Portrait, kit::Orientation::LandscapeLeft}) {
            const bool land = o != kit::Orientation::Portrait;
            kit::Screen::main().setOrientation(o);
            // The container's area: the screen less the status bar, except on a phone in
            // landscape.
            kit::Rect area = kit::Screen::main().bounds();
            if (pad || !land) area.size.height -= d.facts.statusBarHeight;
            // A new view for each orientation keeps the toggles made below from leaking into the
            // next pass.
            auto v = makeView(device, {{0, 0}, area.size});
            const std::string title = std::string("== ") + d.name + (land ? " landscape" : " portrait");
            out += title + "\n" + dump(*v);
            if (land) {
                // The control handle slides the chrome away, then brings it back.
                v->btnCtrl();
                // The dump waits until the loop is idle so that it shows the end of the slide and
                // not a point on the way.
                kit::RunLoop::main().runUntilIdle();
                out += title + ", slid away\n" + dump(*v);
                v->btnCtrl();
                kit::RunLoop::main().runUntilIdle();
                out += title + ", back\n" + dump(*v);
                // The fill toggle.
                v->btnGravity();
                // The toggle is followed by a forced layout pass, so the dump holds the new frames
                // rather than the old ones.
                v->setNeedsLayout();
                v->layoutIfNeeded();
                out += title + ", gravity toggled\n" + dump(*v);
            } else {
                // In portrait the handle does nothing.
                const std::string before = dump(*v);
                // Comparing the whole dump as text covers every frame, alpha and flag in it, not
                // just those of the chrome.
                v->btnCtrl();
                kit::RunLoop::main().runUntilIdle();
                EXPECT_EQ(dump(*v), before) << title;
            }
            // The panel opens on the view as the steps above left it: in landscape the fill is
            // already toggled, in portrait it is not. Moving this block would change the expected
            // text.
            if (pad) {
                v->btnSettingPanel();
                v->setNeedsLayout();
                v->layoutIfNeeded();
                out += title + ", settings panel open\n" + dump(*v);
            }
            release(v);
        }
    }

    // All devices and orientations go into one text that is compared once at the end, so a
    // difference on the first device does not hide those on later ones.
    layout_dump::expectFixture(out, "edit_play_layout.txt");
}

TEST_F(RangeLayout, PickerHoldsThePictureAndAPageTurnClearsItAndLocksTheBand) {
    // The delayed channel switch waits for this clock, which moves only when advanced, so the
    // checks made while it is pending do not depend on the machine's speed.
    kit::TestClock clock;
    struct Case {
        const char* name;
        int channels;
        int pickerPages;  // channels the picker holds
        bool channelBtn;
        std::vector<std::string> titles;
    };
    const std::vector<std::string> titles = {"Door", "Yard", "Hall", "Gate"};
    // In the second case four titles go in but only "Yard" stays: the current channel is "2", the
    // second title, and a device with one channel keeps just that one.
    for (const Case& c : {Case{"four channels", 4, 4, true, titles}, Case{"one channel", 1, 1, false, {"Yard"}}}) {
        SCOPED_TRACE(c.name);
        DeviceInfo device;
        device.videoChCount = c.channels;
        auto v = kit::make<screens::PBEditPlayView>(kit::Rect{0, 0, 375, 603});
        v->initSubViews();
        v->pbDeviceInfo = &device;
        // The titles must be set before the picker is rebuilt, which is why the view is put
        // together here and not by makeView.
        v->chTitles = titles;
        v->chStrVal = "2";
        v->rebuildChannelPicker();
        v->layoutIfNeeded();
        ASSERT_TRUE(v->channelPicker());
        EXPECT_EQ(v->channelPicker()->channelTotalCnt(), c.pickerPages);
        EXPECT_EQ(v->channelPicker()->channelMaxSwitchType(), 1) << "one channel a page";
        EXPECT_EQ(v->channelBtn()->isHidden(), !c.channelBtn);
        EXPECT_EQ(v->chTitles, c.titles);

        const kit::Image red = kit::Image::blank(8, 8, 1, kit::Color::rgb255(255, 0, 0));
        v->setPicture(red);
        EXPECT_TRUE(v->shownPicture()) << "the picture is in the picker";
        EXPECT_FALSE(v->contents()) << "not on the view behind it";

        // A turn clears the picture (one channel too) and locks the band until the switch runs.
        kit::View* band = v->timelineScrollView()->superview();
        // The turn names the channel that is already current, and it still clears the picture and
        // schedules a switch.
        v->channelPageTurned("2");
        EXPECT_FALSE(v->shownPicture());
        EXPECT_FALSE(band->isUserInteractionEnabled());
        EXPECT_TRUE(v->channelSwitch().pending());
        v->setPicture(red);
        EXPECT_FALSE(v->shownPicture()) << "the old channel's late picture stays off the new page";
        // By 800 ms the switch has run; it unlocks the band, and pictures are accepted again.
        clock.advance(std::chrono::milliseconds(800));
        EXPECT_FALSE(v->channelSwitch().pending());
        EXPECT_TRUE(band->isUserInteractionEnabled());
        v->setPicture(red);
        EXPECT_TRUE(v->shownPicture());

        // After preRelease a turn changes nothing.
        v->preRelease();
        // A turn arriving during tear-down must neither schedule a switch on a view about to go
        // nor move the current channel from "2" to "3".
        v->channelPageTurned("3");
        EXPECT_FALSE(v->channelSwitch().pending());
        EXPECT_EQ(v->chStrVal, "2");
        // The device is local to this pass of the loop, so the view is dropped before it goes out
        // of scope.
        v.reset();
        kit::RunLoop::main().runUntilIdle();
    }
}

TEST_F(RangeLayout, ChannelButtonPushesTheHostsLayoutPage) {
    DeviceInfo device;
    device.videoChCount = 4;
    auto v = makeView(device, {0, 0, 375, 603});
    v->btnCH();
    // The "2" is the current channel set by makeView, and the 3 is the origin value the view
    // passes along.
    EXPECT_EQ(delegate.pushed, std::vector<std::string>{"2 from 3"});
    EXPECT_TRUE(v->isExternalCHLayout);
    release(v);
}

}  // namespace
