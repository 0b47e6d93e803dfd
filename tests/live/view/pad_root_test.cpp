// The tablet's root container: its zone and panel frames, which zones take touches while
// animations run and panels are open, the panel protocol, and one live view however often the
// container appears.
#include <gtest/gtest.h>

#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "live/view/PadRootRules.h"
#include "live_view_support.h"
#include "pad_root_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;
namespace padroot = liveview::padroot;

namespace {

TEST(PadRootRules, ZoneAndPanelFrames) {
    // 1366 x 1024 landscape, a 24-point status bar, no bottom padding (bar 44).
    const padroot::PadZones z = padroot::padZones({1366, 1024}, 24, 0);
    EXPECT_EQ(z.statusStrip, (kit::Rect{0, 0, 1366, 24}));
    EXPECT_EQ(z.statusLine, (kit::Rect{0, 24, 1366, 1}));
    EXPECT_EQ(z.full, (kit::Rect{0, 25, 1366, 1000}));
    EXPECT_EQ(z.left, (kit::Rect{0, 25, 320, 999}));
    EXPECT_EQ(z.right, (kit::Rect{320, 25, 1046, 1000}));

    // A status height below 20 is raised to 20; a bottom padding makes the bar 64.
    const padroot::PadZones low = padroot::padZones({1024, 768}, 0, 20);
    EXPECT_EQ(low.statusHeight, 20);
    EXPECT_EQ(low.bottomBar, 64);
    EXPECT_EQ(low.full, (kit::Rect{0, 21, 1024, 748}));

    struct Row {
        padroot::PanelRect which;
        kit::Rect frame;
    };
    const Row rows[] = {
        {padroot::PanelRect::Screen, {0, 0, 1366, 1024}},
        {padroot::PanelRect::Full, {0, 25, 1366, 1000}},
        {padroot::PanelRect::Setting, {320, 25, 414, 998.8}},
        {padroot::PanelRect::Web, {320, 25, 512, 998.8}},
        {padroot::PanelRect::Wizard, {320, 225, 414, 600}},
        {padroot::PanelRect::Account, {320, 25, 320, 956}},
        {padroot::PanelRect::WebAdvance, {476, 25, 414, 956}},
        {padroot::PanelRect::IVS, {476, 25, 414, 956}},
        {padroot::PanelRect::IVSChart, {315, 296, 736, 414}},
        {padroot::PanelRect::Preview, {476, 25, 414, 998.8}},
        {padroot::PanelRect::OemCommon, {495.5, 25, 375, 956}},
    };
    for (const Row& r : rows) {
        const kit::Rect got = padroot::panelRect(r.which, z);
        EXPECT_DOUBLE_EQ(got.x(), r.frame.x()) << int(r.which);
        EXPECT_DOUBLE_EQ(got.y(), r.frame.y()) << int(r.which);
        EXPECT_DOUBLE_EQ(got.width(), r.frame.width()) << int(r.which);
        EXPECT_DOUBLE_EQ(got.height(), r.frame.height()) << int(r.which);
    }
}

TEST(PadRootRules, PanelsThatDimTheZones) {
    for (int status = -1; status <= padroot::kPanelCount; ++status) {
        const bool dims = status >= 2 && status <= 13 && status != padroot::kPanelGallery;
        EXPECT_EQ(padroot::panelDimsZones(status), dims) << status;
    }
}

// Touches follow the bits still set, so overlapping animations keep them off until all ended.
TEST(PadRootRules, TouchesFollowTheBitsStillSet) {
    struct Step {
        const char* name;
        int bit;
        bool on;
        int fingers;
        int bits;  // after the step
        bool left, bar, live;
    };
    const Step steps[] = {
        {"slide starts", 2, true, 0, 2, false, false, true},
        {"wall layout overlaps", 4, true, 0, 6, false, false, true},
        {"slide ends, layout runs", 2, false, 0, 4, false, false, true},
        {"layout ends", 4, false, 0, 0, true, true, true},
        {"a clear of an unset bit", 16, false, 0, 0, true, true, true},
        {"panel open touches nothing", 8, true, 0, 8, true, true, true},
        {"live panel moves", 64, true, 0, 72, true, true, false},
        {"tile drag", 1, true, 2, 73, false, false, false},
        {"drag clear with fingers left", 1, false, 1, 73, false, false, false},
        {"last finger lifts", 1, false, 0, 72, true, true, false},
        {"live panel stops", 64, false, 0, 8, true, true, true},
        {"panel closes", 8, false, 0, 0, true, true, true},
    };
    int bits = 0;
    for (const Step& s : steps) {
        bits = padroot::nextAnimationBits(bits, s.bit, s.on, s.fingers);
        const padroot::ZoneTouches t = padroot::zoneTouches(bits, false, false);
        EXPECT_EQ(bits, s.bits) << s.name;
        EXPECT_EQ(t.leftZone, s.left) << s.name;
        EXPECT_EQ(t.bottomBar, s.bar) << s.name;
        EXPECT_EQ(t.liveView, s.live) << s.name;
    }
    // A dimming panel takes both zones; a choice mode only the address book.
    EXPECT_FALSE(padroot::zoneTouches(0, true, false).leftZone);
    EXPECT_FALSE(padroot::zoneTouches(0, true, false).liveView);
    EXPECT_TRUE(padroot::zoneTouches(0, false, true).liveView);
    EXPECT_FALSE(padroot::zoneTouches(0, false, true).leftZone);
}

class TabletHost : public RecordingHost {
public:
    bool tabletShell() const override { return true; }
    bool bMediaPlay() const override { return mediaPlay; }
    std::atomic<bool> mediaPlay{false};
};

// The home screen's side: a navigation controller with a blank first screen, and the live view
// made once (counted).
class RootHost : public PadRootHost {
public:
    RootHost(std::shared_ptr<TabletHost> live, decode::_tagVIDEOCHANNELS* records) : live_(std::move(live)), records_(records) {}
    double statusHeight() const override { return 24; }
    void setStatusHeights(double status, double reduce) override {
        statusWritten = status;
        padRightHeightReduce = reduce;
    }
    std::shared_ptr<kit::ViewController> addressBook() override { return book; }
    std::shared_ptr<VideoViewController> liveView() override {
        ++liveViewsMade;
        if (!video) video = std::make_shared<VideoViewController>(live_, records_);
        return video;
    }
    void initialTimeController() override { ++timeControllerStarts; }
    void resetHomeViewState() override { ++homeResets; }
    void rotateQRScanner() override { ++scannerTurns; }

    std::shared_ptr<kit::NavigationController> book =
        std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    std::shared_ptr<VideoViewController> video;
    int liveViewsMade = 0, timeControllerStarts = 0, homeResets = 0, scannerTurns = 0;
    double statusWritten = 0, padRightHeightReduce = 0;

private:
    std::shared_ptr<TabletHost> live_;
    decode::_tagVIDEOCHANNELS* records_;
};

struct PadRoot : ::testing::Test {
    kit::TestClock clock;
    kit::ScreenFacts saved = kit::Screen::main().facts();
    DecodeTable table;
    std::shared_ptr<TabletHost> liveHost = std::make_shared<TabletHost>();
    std::shared_ptr<RootHost> host = std::make_shared<RootHost>(liveHost, table.records.get());
    std::shared_ptr<BKController> root = std::make_shared<BKController>(host);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();

    PadRoot() {
        showTabletRoot(*window, root);
        settle();
    }
    ~PadRoot() override {
        closeTabletRoot(*window, host->video.get(), saved);
    }
    void settle() { clock.advance(1s); }
    kit::View& live() { return *host->video->view(); }
    kit::View& left() { return *root->leftZoneView(); }
};

TEST_F(PadRoot, ShowsTheAddressBookLeftAndTheLiveViewRight) {
    EXPECT_EQ(left().frame(), (kit::Rect{0, 25, 320, 999}));
    EXPECT_EQ(host->book->view()->superview(), &left());
    EXPECT_EQ(host->book->view()->frame(), (kit::Rect{0, 0, 319, 999}));
    ASSERT_TRUE(host->video);
    EXPECT_EQ(live().superview(), root->view().get());
    EXPECT_EQ(live().frame(), (kit::Rect{320, 25, 1046, 1000}));
    EXPECT_EQ(host->statusWritten, 24);
    EXPECT_EQ(host->padRightHeightReduce, 24 + 44);
    EXPECT_EQ(host->timeControllerStarts, 1);
    EXPECT_TRUE(kit::isLandscape(kit::Screen::main().orientation()));
    EXPECT_EQ(host->scannerTurns, 1) << "after the turn";
}

// The bottom bar's switch slides the address book out by its width and the live view takes the
// full zone; back, both return to their zones.
TEST_F(PadRoot, TheAddressBookSlidesOutAndBack) {
    const kit::Rect leftZone = left().frame(), rightZone = live().frame();
    root->slideAddressBook(true);
    EXPECT_TRUE(root->addrHide());
    EXPECT_EQ(left().frame(), (kit::Rect{-320, 25, 320, 999}));
    EXPECT_EQ(live().frame(), root->getFullZoneRect());
    root->slideAddressBook(false);
    EXPECT_FALSE(root->addrHide());
    EXPECT_EQ(left().frame(), leftZone);
    EXPECT_EQ(live().frame(), rightZone);
}

// A timeline playback fades the live view out; leaving play mode brings it back, dimmed when a
// panel that dims the zones is open meanwhile. Play mode alone (a range playback) leaves it be.
TEST_F(PadRoot, PlayModeGivesTheFadedLiveViewBack) {
    root->setPlayMode(true);
    root->fadeOutLiveView();
    settle();
    EXPECT_TRUE(live().isHidden());
    root->openPanel(std::make_shared<kit::ViewController>(), padroot::kPanelAppSettings);
    settle();
    root->setPlayMode(false);
    EXPECT_FALSE(root->playMode());
    EXPECT_FALSE(live().isHidden());
    EXPECT_DOUBLE_EQ(live().alpha(), 0.3) << "under the open panel";

    live().setAlpha(0.5);
    root->setPlayMode(true);
    root->setPlayMode(false);
    EXPECT_DOUBLE_EQ(live().alpha(), 0.5) << "not faded by a playback: untouched";
}

// The playback's side panel: the address book turns out by its width (the playback takes the
// screen) and back (the playback keeps the right zone), touches off while it turns.
TEST_F(PadRoot, ThePlaybacksSidePanelTurnsTheAddressBook) {
    struct Step {
        bool hidden;
        kit::Rect answer, left;
        bool statusShown;
    };
    const Step steps[] = {
        {true, root->getScreenRect(), {-320, 25, 320, 999}, false},
        {false, root->getRightZoneRect(), {0, 25, 320, 999}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.hidden ? "out" : "back");
        EXPECT_EQ(root->flipAddressBookForPlayback(), s.answer);
        EXPECT_EQ(root->addrHide(), s.hidden);
        EXPECT_EQ(root->padAnimation(), padroot::kAddressSlide);
        EXPECT_FALSE(left().isUserInteractionEnabled());
        settle();
        EXPECT_EQ(root->padAnimation(), 0);
        EXPECT_TRUE(left().isUserInteractionEnabled());
        EXPECT_EQ(left().frame(), s.left);
        EXPECT_EQ(!root->statusBarBKView()->isHidden(), s.statusShown);
    }
}

TEST_F(PadRoot, TwentyAppearancesShowOneLiveView) {
    const size_t subviews = root->view()->subviews().size();
    for (int i = 0; i < 20; ++i) {
        window->setRootViewController(nullptr);
        window->setRootViewController(root);
    }
    EXPECT_EQ(host->liveViewsMade, 1);
    EXPECT_EQ(root->videoViewCtrl(), host->video);
    EXPECT_EQ(root->view()->subviews().size(), subviews);
    EXPECT_EQ(live().superview(), root->view().get());
    EXPECT_EQ(host->timeControllerStarts, 21);

    // Back from a full-screen gallery video: no new layout, no time controller, the flag cleared.
    left().setFrame({0, 0, 10, 10});
    root->setBMediaPlay(true);
    window->setRootViewController(nullptr);
    window->setRootViewController(root);
    EXPECT_EQ(left().frame(), (kit::Rect{0, 0, 10, 10}));
    EXPECT_EQ(host->timeControllerStarts, 21);
    EXPECT_FALSE(root->bMediaPlay());
}

// A gallery video covering the root leaves the live view's sessions up; leaving otherwise ends
// them.
TEST_F(PadRoot, AGalleryVideoOverTheRootLeavesTheLiveViewOpen) {
    liveHost->mediaPlay = true;
    window->setRootViewController(nullptr);
    EXPECT_FALSE(host->video->bCloseView());
    liveHost->mediaPlay = false;
    window->setRootViewController(root);
    window->setRootViewController(nullptr);
    EXPECT_TRUE(host->video->bCloseView());
}

TEST_F(PadRoot, AppSettingsDimsBothZonesAndTheGalleryDoesNot) {
    auto settings = std::make_shared<kit::ViewController>();
    root->openPanel(settings, padroot::kPanelAppSettings);
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelAppSettings);
    EXPECT_EQ(root->panelSlot(padroot::kPanelAppSettings), settings);
    EXPECT_EQ(root->padAnimation(), padroot::kPanelOpen);
    EXPECT_DOUBLE_EQ(left().alpha(), 0.3);
    EXPECT_DOUBLE_EQ(live().alpha(), 0.3);
    EXPECT_FALSE(left().isUserInteractionEnabled());
    EXPECT_FALSE(live().isUserInteractionEnabled());
    // Wrapped in its own navigation controller, at the settings frame, over the zones.
    ASSERT_NE(settings->navigationController(), nullptr);
    // Held: the closed panel's wrapper goes with its fade.
    std::shared_ptr<kit::View> panel = settings->navigationController()->view();
    EXPECT_EQ(panel->frame(), root->getSettingRect());
    EXPECT_EQ(root->view()->subviews().back(), panel);
    // A second panel waits for the first to close.
    root->openPanel(std::make_shared<kit::ViewController>(), padroot::kPanelPreview);
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelAppSettings);
    settle();

    root->closePanel(settings);
    EXPECT_DOUBLE_EQ(left().alpha(), 1.0);
    EXPECT_DOUBLE_EQ(live().alpha(), 1.0);
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelAppSettings);  // until the fade ends
    settle();
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelNone);
    EXPECT_EQ(root->padAnimation(), 0);
    EXPECT_EQ(root->panelSlot(padroot::kPanelAppSettings), nullptr);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(host->homeResets, 1);
    EXPECT_TRUE(left().isUserInteractionEnabled());
    EXPECT_TRUE(live().isUserInteractionEnabled());

    auto gallery = std::make_shared<kit::ViewController>();
    root->openPanel(gallery, padroot::kPanelGallery, std::nullopt, false);
    EXPECT_EQ(gallery->view()->frame(), root->getScreenRect());
    EXPECT_DOUBLE_EQ(left().alpha(), 1.0);
    EXPECT_DOUBLE_EQ(live().alpha(), 1.0);
    EXPECT_TRUE(left().isUserInteractionEnabled());
    EXPECT_TRUE(live().isUserInteractionEnabled());
}

TEST_F(PadRoot, OverlappingAnimationsKeepTouchesOffUntilBothBitsClear) {
    root->setAppAnimationStatus(padroot::kAddressSlide, true);
    root->setAppAnimationStatus(padroot::kTileGrow, true);
    root->setAppAnimationStatus(padroot::kAddressSlide, false);
    EXPECT_FALSE(left().isUserInteractionEnabled());
    root->setAppAnimationStatus(padroot::kTileGrow, false);
    EXPECT_TRUE(left().isUserInteractionEnabled());

    root->setAppAnimationStatus(padroot::kLivePanel, true);
    EXPECT_FALSE(live().isUserInteractionEnabled());
    EXPECT_TRUE(left().isUserInteractionEnabled());
    root->setAppAnimationStatus(padroot::kLivePanel, false);
    EXPECT_TRUE(live().isUserInteractionEnabled());

    // A choice mode of the live view dims the address book until it ends.
    root->setAddressbookAlphaForLiveMode(true);
    EXPECT_DOUBLE_EQ(left().alpha(), 0.3);
    EXPECT_FALSE(left().isUserInteractionEnabled());
    root->setAddressbookAlphaForLiveMode(false);
    EXPECT_TRUE(left().isUserInteractionEnabled());
}

TEST_F(PadRoot, APanelWithoutAScreenChangesNothing) {
    root->openPanel(nullptr, padroot::kPanelScenario);
    root->openPanel(std::make_shared<kit::ViewController>(), 42);
    EXPECT_EQ(root->padDisplayStatus(), padroot::kPanelNone);
    EXPECT_EQ(root->padAnimation(), 0);
    EXPECT_TRUE(left().isUserInteractionEnabled());
}

}  // namespace
