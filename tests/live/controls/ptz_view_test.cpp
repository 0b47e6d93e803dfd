// The feature bar drawn: buttons per page, each button's pictures, pages with their arrows and
// separators, touches reaching the bar, and the bar at 390 x 844 in both orientations against
// its reviewed pictures (VM_UPDATE_FIXTURES=1 rewrites them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildPaths.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/controls/PTZPanelView.h"
#include "tests/support/ReviewedPicture.h"

using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

// A PTZ camera channel with most of what the bar offers, shown alone by a supervisor.
PTZBarFacts richCamera() {
    PTZBarFacts f;
    f.hasEntry = f.hasRecord = f.capValid = f.ptzFunctionPermit = f.ptzCGIValid = true;
    f.channelIndex = 0;
    f.webServerID = 60;
    f.relayList = f.doors = f.securitySupported = true;
    f.row[kRowFunctionList] = 1;
    f.row[kRowIROff] = 1;
    f.functionList = "z+,z-,focusnear,focusfar,preset,autopan,ircontrol,led,record,dptz,facedetect,autotracking,"
                     "shutterlevel,focuszone";
    return f;
}

class Host : public PTZPanelHost {
public:
    PTZBarFacts ptzBarFacts() const override { return facts; }
    void sendDeviceCommand(int action, int param) override {
        log.push_back(std::to_string(action) + "/" + std::to_string(param));
    }
    void sendKorvelLitePtzCmd(const std::string& text) override { log.push_back(text); }
    void toggleThirdPanel(int id, int mode) override {
        log.push_back("panel " + std::to_string(id) + "/" + std::to_string(mode));
    }
    void setPTZSwipeOn(bool on) override { facts.swipeOn = on; }
    PTZBarFacts facts = richCamera();
    std::vector<std::string> log;
};

const PTZBarMetrics kPhone390{false, 70, 390};

struct Bar {
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<PTZPanel> panel = std::make_shared<PTZPanel>(host);
    std::shared_ptr<PTZPanelView> view;
    explicit Bar(bool portrait = true, PTZBarMetrics metrics = kPhone390) {
        panel->UpdateButtonPosition();
        view = PTZPanelView::makePanel(panel, portrait, metrics);
    }
    std::vector<std::string> log() { return std::exchange(host->log, {}); }
};

}  // namespace

TEST(PTZBarView, ButtonsPerPage) {
    struct Case {
        PTZBarMetrics metrics;
        size_t buttons;
        int perPage;
    } const cases[] = {
        {{false, 0, 320}, 10, 6},   {{false, 55, 375}, 10, 7}, {{false, 70, 390}, 10, 8},
        {{false, 110, 430}, 3, 8},  {{true, 0, 820}, 16, 16},  {{true, 0, 820}, 17, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ptzButtonsPerPage(c.metrics, c.buttons), c.perPage) << c.metrics.windowWidth << " " << c.buttons;
}

TEST(PTZBarView, PicturesByOrientationAndStatus) {
    struct Case {
        int tag;
        bool portrait, status;
        PTZButtonImages images;
    } const cases[] = {
        {kTagZoomIn, true, false, {"zoomIn", "", "zoomIn_g"}},
        {kTagZoomIn, false, false, {"zoomIn_w", "", "zoomIn_g"}},
        {kTagFace, true, false, {"face_n", "face_r", "face_g"}},
        {kTagFace, false, false, {"face_w", "face_r", "face_g"}},
        {kTagEPTZ, true, false, {"dptz", "dptz_r", "dptz_g"}},
        {kTagIR, true, true, {"ircontrol_r", "ircontrol_r", "ircontrol_g"}},
        {kTagIR, false, false, {"ircontrol_w", "ircontrol_b", "ircontrol_g"}},
        {kTagAlarmOut, false, true, {"alarmout_r", "alarmout_r", "alarmout_g"}},
        {kTagLED, true, true, {"ledauto", "ledauto_b", "led_g"}},
        {kTagLED, false, true, {"ledauto_w", "ledauto_b", "led_g"}},
        {kTagSecurity, false, false, {"security_off_w", "security_on_w", ""}},
        {kTagFrameCtrl, true, false, {"framerate", "framerate_r", ""}},
        {kTagStop, true, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ptzButtonImages(c.tag, c.portrait, c.status), c.images) << c.tag << " " << c.portrait;

    // Every picture any button can show is drawn.
    for (int tag = 0; tag < 3000; ++tag)
        for (bool portrait : {true, false})
            for (bool status : {true, false}) {
                const PTZButtonImages images = ptzButtonImages(tag, portrait, status);
                for (const std::string& name : {images.normal, images.selected, images.disabled})
                    if (!name.empty()) {
                        EXPECT_FALSE(kit::Image::named(name).isNull()) << name;
                    }
            }
    for (const char* name : {"arrow_left", "arrow_right", "arrow_up", "arrow_down", "secondbar_line", "secondbar_line2"})
        EXPECT_FALSE(kit::Image::named(name).isNull()) << name;
}

TEST(PTZBarView, PagesArrowsAndSeparators) {
    Bar bar;
    bar.view->setFrame({0, 0, 390, kPTZBarDepth});
    bar.view->layoutIfNeeded();
    const auto& buttons = bar.view->btnArray();
    const size_t n = bar.panel->buttons().size();
    ASSERT_EQ(buttons.size(), n);
    ASSERT_GT(n, 16u);
    EXPECT_EQ(bar.view->perPage(), 8);
    EXPECT_EQ(bar.view->totalLevel(), int((n + 7) / 8));
    for (size_t i = 0; i < n; ++i) {
        const kit::Rect r = buttons[i]->frame();
        EXPECT_EQ(buttons[i]->tag(), bar.panel->buttons()[i].tag);
        EXPECT_EQ(r.size, (kit::Size{44, 44}));
        const double page = double(i / 8) * 390;
        EXPECT_GE(r.minX(), page) << i;
        EXPECT_LE(r.maxX(), page + 390) << i;
        if (i % 8) {
            EXPECT_GE(r.minX(), buttons[i - 1]->frame().maxX()) << "buttons overlap at " << i;
        }
    }
    EXPECT_EQ(bar.view->contentSize().width, 390.0 * bar.view->totalLevel());
    EXPECT_TRUE(bar.view->scrollEnabled);
    // Separators between buttons, hidden after a page's last one.
    for (size_t i = 0; i + 1 < n; ++i) {
        kit::View* line = bar.view->viewWithTag(kPTZSeparatorTag + int(i));
        ASSERT_NE(line, nullptr) << i;
        EXPECT_EQ(line->isHidden(), i % 8 == 7) << i;
    }
    EXPECT_EQ(bar.view->viewWithTag(kPTZSeparatorTag + int(n) - 1), nullptr);
    EXPECT_TRUE(bar.view->imgLast().isHidden());
    EXPECT_FALSE(bar.view->imgNext().isHidden());

    // Settling on the last page moves the arrows with it.
    bar.view->setContentOffset({390.0 * (bar.view->totalLevel() - 1), 0});
    bar.view->delegate()->scrollViewDidEndDecelerating(*bar.view);
    EXPECT_EQ(bar.view->level(), bar.view->totalLevel() - 1);
    EXPECT_FALSE(bar.view->imgLast().isHidden());
    EXPECT_TRUE(bar.view->imgNext().isHidden());
    EXPECT_GE(bar.view->imgLast().frame().minX(), 390.0 * bar.view->level());

    // Dragging marks the bar as scrolling (clicks are ignored) until it settles.
    bar.view->delegate()->scrollViewWillBeginDragging(*bar.view);
    EXPECT_TRUE(bar.panel->isScrollingView);
    bar.view->delegate()->scrollViewDidEndDragging(*bar.view, false);
    EXPECT_FALSE(bar.panel->isScrollingView);

    // A bar that fits one page neither scrolls nor shows arrows; a rebuild redraws the bar.
    bar.host->facts.functionList = "z+,z-,preset";
    bar.panel->UpdateButtonPosition();
    EXPECT_EQ(bar.view->btnArray().size(), bar.panel->buttons().size());
    EXPECT_EQ(bar.view->totalLevel(), 1);
    EXPECT_FALSE(bar.view->scrollEnabled);
    EXPECT_TRUE(bar.view->imgLast().isHidden());
    EXPECT_TRUE(bar.view->imgNext().isHidden());

    // In landscape the pages run down a column.
    bar.view->OnOrientationChange(false);
    bar.view->setFrame({0, 0, kPTZBarDepth, 390});
    bar.view->layoutIfNeeded();
    const kit::Rect first = bar.view->btnArray()[0]->frame(), second = bar.view->btnArray()[1]->frame();
    EXPECT_EQ(first.minX(), second.minX());
    EXPECT_GE(second.minY(), first.maxY());
}

TEST(PTZBarView, TouchesReachTheBar) {
    kit::TestClock clock;
    Bar bar;
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    bar.view->setFrame({0, 300, 390, kPTZBarDepth});
    window->addSubview(bar.view);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    kit::SyntheticTouches fingers(*window, &clock);
    auto centre = [&](int tag) {
        kit::Button* b = bar.view->button(tag);
        EXPECT_NE(b, nullptr) << tag;
        return b ? b->convertPointTo(b->bounds().center(), window.get()) : kit::Point{};
    };

    // Zoom is held: start on the press, two stops a tenth of a second apart after the release.
    fingers.down(0, centre(kTagZoomIn));
    EXPECT_EQ(bar.log(), std::vector<std::string>{"7/30"});
    fingers.up(0);
    clock.advance(100ms);
    EXPECT_EQ(bar.log(), std::vector<std::string>{"7/47"});
    clock.advance(100ms);
    EXPECT_EQ(bar.log(), std::vector<std::string>{"7/47"});

    // A click on release; the swipe button shows its new state at once.
    fingers.tap(centre(kTagRelay));
    EXPECT_EQ(bar.log(), std::vector<std::string>{"panel 2600/0"});
    ASSERT_NE(bar.view->button(kTagSwipe), nullptr);
    EXPECT_FALSE(bar.view->button(kTagSwipe)->isSelected());
    fingers.tap(centre(kTagSwipe));
    EXPECT_TRUE(bar.host->facts.swipeOn);
    EXPECT_TRUE(bar.view->button(kTagSwipe)->isSelected());

    // A button of the second page once the bar shows it.
    bar.view->setContentOffset({390, 0});
    fingers.tap(centre(kTagPreset));
    EXPECT_EQ(bar.log(), std::vector<std::string>{"panel 900/4"});

    // While the bar is dragged a tap does nothing.
    bar.panel->isScrollingView = true;
    fingers.tap(centre(kTagPreset));
    EXPECT_TRUE(bar.log().empty());
}

class PTZBarDrawn : public ::testing::TestWithParam<bool> {};

TEST_P(PTZBarDrawn, MatchesItsReviewedPicture) {
    const bool portrait = GetParam();
    const kit::Rect screen = portrait ? kit::Rect{0, 0, 390, 844} : kit::Rect{0, 0, 844, 390};
    auto window = kit::make<kit::View>(screen);
    window->setBackgroundColor(kit::Color::black());
    // The video area the bar sits under (portrait) or beside (landscape).
    const kit::Rect area = portrait ? kit::Rect{0, 91, 390, 220 + kPTZBarDepth} : kit::Rect{47, 0, 750, 390};
    auto video = kit::make<kit::View>(portrait ? kit::Rect{0, 91, 390, 220} : kit::Rect{47, 0, 690, 390});
    video->setBackgroundColor(kit::Color::gray(0.25));
    window->addSubview(video);
    Bar bar(portrait);
    bar.view->setFrame(PTZPanelView::frameIn(area, portrait, false));
    window->addSubview(bar.view);
    // A selected panel button and a disabled one, as the status updates leave them.
    bar.view->button(kTagDoor)->setSelected(true);
    bar.view->button(kTagZoomOut)->setEnabled(false);
    window->layoutIfNeeded();

    const kit::Image drawn = kit::renderToImage(*window, 2);
    const auto check = testsupport::checkReviewedPicture(
        drawn, std::string(VM_SOURCE_DIR) + "/tests/live/controls/fixtures/ptz_bar_" +
                   (portrait ? "portrait" : "landscape") + ".png");
    EXPECT_TRUE(check.mismatch.empty()) << check.mismatch;
}

INSTANTIATE_TEST_SUITE_P(BothOrientations, PTZBarDrawn, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Portrait" : "Landscape"; });

// The down marker sits under the open panel's button, in the view that holds the bar.
TEST(PTZBarView, DownMarkerUnderTheOpenPanelsButton) {
    Bar bar;
    auto screen = kit::make<kit::View>(kit::Rect{0, 0, 390, 844});
    bar.view->setFrame({0, 700, 390, kPTZBarDepth});
    screen->addSubview(bar.view);
    bar.view->layoutIfNeeded();
    const auto& marker = bar.view->imgDownBlack();
    auto centreOf = [&](int tag) { return bar.view->button(tag)->center(); };
    ASSERT_NE(bar.view->button(kTagLED), nullptr);
    ASSERT_NE(bar.view->button(kTagRecord), nullptr);
    EXPECT_FALSE(marker->superview());

    // Not a panel button: no marker.
    bar.view->selectButton(kTagRecord, true);
    EXPECT_FALSE(bar.view->bShowArrow());
    EXPECT_FALSE(marker->superview());

    bar.view->selectButton(kTagLED, true);
    ASSERT_TRUE(bar.view->bShowArrow());
    EXPECT_EQ(marker->superview(), screen.get());
    EXPECT_EQ(marker->center(), (kit::Point{centreOf(kTagLED).x, 708}));
    // The first open one in the marker's order wins (preset before LED).
    bar.view->selectPanelButtons({kTagLED, kTagPreset});
    EXPECT_EQ(marker->center().x, centreOf(kTagPreset).x - bar.view->contentOffset().x);
    EXPECT_TRUE(bar.view->button(kTagLED)->isSelected());
    // A disabled button does not count.
    bar.view->button(kTagPreset)->setEnabled(false);
    bar.view->updateDownImageStatus();
    EXPECT_EQ(marker->center().x, centreOf(kTagLED).x);
    bar.view->button(kTagPreset)->setEnabled(true);

    // On the next page the marker follows, less the page offset.
    bar.view->setContentOffset({390, 0});
    bar.view->delegate()->scrollViewDidEndDecelerating(*bar.view);
    EXPECT_EQ(marker->center().x, centreOf(kTagPreset).x - 390);

    // Looks taken after a click keep the open panel's selection.
    bar.view->refreshLooks();
    EXPECT_TRUE(bar.view->button(kTagPreset)->isSelected());

    // All closed: the marker goes.
    bar.view->selectPanelButtons({});
    EXPECT_FALSE(bar.view->bShowArrow());
    EXPECT_FALSE(marker->superview());
    EXPECT_FALSE(bar.view->button(kTagLED)->isSelected());

    // Landscape: moved only, beside the column's left edge.
    bar.view->OnOrientationChange(false);
    bar.view->setFrame({330, 0, kPTZBarDepth, 390});
    bar.view->layoutIfNeeded();
    bar.view->selectButton(kTagLED, true);
    EXPECT_FALSE(marker->superview());
    EXPECT_EQ(marker->center(), (kit::Point{338, centreOf(kTagLED).y - bar.view->contentOffset().y}));
}

// The image-settings row appears on the bar after the switch's click and goes with the next.
TEST(PTZBarView, ImageSettingsRowDrawnAfterTheSwitch) {
    kit::TestClock clock;
    Bar bar;
    bar.host->facts.imageSettingsNamed = true;
    bar.host->facts.imageSettingsItems = {"Color", "Optical"};
    bar.panel->UpdateButtonPosition();
    bar.view->setFrame({0, 0, 390, kPTZBarDepth});
    bar.view->layoutIfNeeded();
    const size_t before = bar.view->btnArray().size();
    ASSERT_NE(bar.view->button(kTagZirk), nullptr);
    bar.view->button(kTagZirk)->sendActions(kit::TouchUpInside);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(bar.view->btnArray().size(), before + 3);
    EXPECT_EQ(bar.view->btnArray()[before]->tag(), kTagZirkReset);
    EXPECT_FALSE(bar.view->btnArray()[before]->isEnabled());
    EXPECT_EQ(bar.view->btnArray()[before + 1]->tag(), kTagColor);
    EXPECT_EQ(bar.view->btnArray()[before + 2]->tag(), kTagOptical);
    EXPECT_TRUE(bar.view->button(kTagZirk)->isSelected());
    EXPECT_EQ(bar.view->totalLevel(), int((before + 3 + 7) / 8));
    bar.view->button(kTagZirk)->sendActions(kit::TouchUpInside);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(bar.view->btnArray().size(), before);
    EXPECT_FALSE(bar.view->button(kTagZirk)->isSelected());
}
