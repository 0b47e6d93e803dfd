// The channel preview grid through the real screen on a window: each mode's tiles, what taps
// select and refuse, and what each mode hands back to its opener when the screen is left (to
// the settings form, the event list and the device itself); the layout as a table; and the
// choice list that opens the grid for a recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "app/PreviewHost.h"
#include "cloud/EventListHost.h"
#include "cloud/EventListViewController.h"
#include "form_support.h"
#include "kit/AlertController.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "tests/live/view/pad_root_support.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/PreviewGrid.h"
#include "ui/settings/PreviewViewController.h"

namespace {

// The program around the grid: no network (so no capture starts), the flags it sets.
class GridHost : public PreviewHost {
public:
    // Each call is counted before it fails with -1, so a test can tell that nothing was asked from
    // a request that was made and refused.
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override {
        ++requests;
        return -1;
    }
    // The work handed over is dropped and never run, so no capture task delivers a picture behind
    // a test's back. The snapshot test calls updateCaptureImage itself.
    void startTask(std::function<void()>) override {}
    int isNetworkAvailable() override { return 1; }
    bool bReturnRoot() const override { return returnRoot; }
    void setPreviewInUse(bool on) override { inUse = on; }
    bool bSupport16CHPlayback() const override { return support16; }

    int requests = 0;
    // returnRoot and support16 are inputs that a test sets for the grid to read. inUse goes the
    // other way: the grid writes it through setPreviewInUse and the tile test reads it back.
    bool returnRoot = false, inUse = false, support16 = false;
};

// An event list's opener that is never asked for anything here.
class QuietEventListHost : public EventListHost {
public:
    std::shared_ptr<AddrItem> curProcessItem() override { return nullptr; }
    int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return -1; }
    void runWorker(std::function<void()>) override {}
    void setDownloadParam(uint8_t, bool, const int32_t[6], const int32_t[6]) override {}
    void downloadPlayAction() override {}
    bool playOptionChoice(kit::ViewController&) override { return false; }
    std::shared_ptr<kit::ViewController> makeOptionsPage(int64_t, int64_t, bool) override { return nullptr; }
    std::shared_ptr<kit::ViewController> makeTimePage(DLTimeEventParent&, int) override { return nullptr; }
    std::shared_ptr<kit::ViewController> makeResolutionList() override { return nullptr; }
};

// Holds one grid at a time together with the window and navigation stack it lives in. Time is the
// test clock's, so animations and delays pass only when settle() advances it. The tests share one
// device and one host across several grids, so what one visit leaves in them is still there for
// the next.
class PreviewGrid : public ::testing::Test {
protected:
    PreviewGrid() {
        device->setName("Yard");
        // Mode 3 chooses among the device's own channels, so its cases count on these eight: with
        // 1, 3 and 4 shown, 2, 5, 6, 7 and 8 remain.
        device->videoSupportCH = 8;
        // The screen is one object for the whole process, so each test sets the phone again rather
        // than rely on what an earlier test left.
        kit::Screen::main().configure(kit::phoneScreen());
    }
    // Runs before the members are destroyed, so callbacks still queued in the main loop find the
    // clock, window and screens alive. Tests that reset the grid themselves skip the alert.
    ~PreviewGrid() override {
        if (grid) grid->closeAlertView();
        kit::RunLoop::main().runUntilIdle();
    }

    // The grid in `mode` pushed over a plain root of a window's navigation stack.
    PreviewViewController& open(int mode, int count, std::vector<int> shot,
                                const std::function<void(PreviewViewController&)>& configure = nullptr) {
        // Replaces the grid, root, stack and window of an earlier call, so a test can open several
        // grids in turn. The former one should have been left first, because leaving is what hands
        // its choice back.
        grid = kit::make<PreviewViewController>(host);
        grid->mode = mode;
        grid->curItem = device;
        grid->multiCHCount = count;
        grid->shotCHArr = std::move(shot);
        // Runs after the common fields and before the push, so an opener set here is already in
        // place when the screen appears.
        if (configure) configure(*grid);
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(grid, false);
        settle();
        return *grid;
    }
    void settle() {
        // Three steps of 400 ms rather than one jump of 1.2 s, so that something started in one
        // step, such as an animation's follow-up, gets time in the next. Layout and the main loop
        // come last, to leave final frames and no queued work.
        for (int i = 0; i < 3; ++i) clock.advance(std::chrono::milliseconds(400));
        window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
    }
    // A finger's tap on tile `index`, through the window.
    void tap(size_t index) {
        // The index is the tile's position from 0, not its channel: with tiles 2, 5, 6, 7, 8,
        // index 1 is channel 5. A position past the end throws from at() and fails the test.
        auto& tile = *grid->tiles().at(index);
        kit::SyntheticTouches touches(*window, &clock);
        // The centre is converted to window coordinates because the touch enters at the window and
        // has to find the tile by itself. On a 168 by 124 tile it lands 84 across and 62 down from
        // the corner.
        touches.tap(tile.convertPointTo({tile.bounds().width() / 2, tile.bounds().height() / 2}, window.get()));
        settle();
    }
    void setSegment(int index) {
        // A failed ASSERT here returns from this helper only; the calling test records the failure
        // and carries on.
        ASSERT_TRUE(grid->segView());
        grid->segView()->setSelectedSegmentIndex(index);
        // Sent after the index is set, because the screen's handler has to find the new index when
        // it runs.
        grid->segView()->sendActions(kit::ValueChanged);
    }
    std::vector<int> tileChannels() const {
        std::vector<int> channels;
        for (const auto& tile : grid->tiles()) channels.push_back(tile->channel);
        return channels;
    }
    // An empty string stands for no alert, which is how the table of taps writes the cases that
    // refuse nothing.
    std::string alertText() const { return grid->msgAlert ? grid->msgAlert->message() : std::string(); }
    void leave() {
        // The pop itself triggers the hand-back. The fixture still owns the grid afterwards, so it
        // stays alive until the next open() or a reset.
        navigation->popViewController(false);
        settle();
    }

    kit::TestClock clock;
    std::shared_ptr<GridHost> host = std::make_shared<GridHost>();
    std::shared_ptr<AddrItem> device = std::make_shared<AddrItem>();
    std::shared_ptr<PreviewViewController> grid;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

// Opens a fresh grid per case and leaves it again, so the in-use flag is seen both set and cleared
// each time round.
TEST_F(PreviewGrid, TilesOfEachModeWithTheirPreselectionAndLabels) {
    struct Case {
        const char* what;
        int mode, count;
        std::vector<int> shot;
        std::vector<int> tiles, selected;
        int segment;  // -1: no control
    };
    // The shot list is read in three ways. In mode 1 it is the tiles themselves, with nothing
    // selected. In mode 3 it is the channels to skip: five tiles without 1, 3 and 4 give 2, 5, 6,
    // 7, 8. In the other modes it is the preselection among channels 1 to count. Where there is a
    // segmented control, two preselected channels start it at 1 and a single one at 0.
    const std::vector<Case> cases = {
        {"mode 1: the listed channels in order", 1, 3, {3, 5, 7}, {3, 5, 7}, {}, -1},
        {"mode 2: every channel, two preselected: multiple", 2, 4, {1, 3}, {1, 2, 3, 4}, {1, 3}, 1},
        {"mode 6: one preselected stays single", 6, 4, {2}, {1, 2, 3, 4}, {2}, 0},
        {"mode 3: 8 channels with 1, 3, 4 shown", 3, 5, {1, 3, 4}, {2, 5, 6, 7, 8}, {}, -1},
        {"mode 3: beyond channel 64 tiles keep 0", 3, 3, {1, 63}, {2, 3, 4}, {}, -1},
        {"mode 4: the current channel", 4, 2, {2}, {1, 2}, {2}, -1},
        {"mode 5: the current channels", 5, 3, {1, 3}, {1, 2, 3}, {1, 3}, -1},
        {"mode 7: the counted channel", 7, 4, {4}, {1, 2, 3, 4}, {4}, -1},
    };
    auto titles = app::newDVRCameraTable();
    // The table counts from 0, so entry 1 names channel 2. Labels follow the channel and not the
    // position: in mode 3 the first tile is channel 2 and reads "Gate", the next reads "CH5".
    std::strcpy((*titles)[1].title, "Gate");
    device->setPDVRCamera(titles);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& screen = open(c.mode, c.count, c.shot);
        EXPECT_EQ(tileChannels(), c.tiles);
        EXPECT_EQ(screen.selectedChannels(), c.selected);
        EXPECT_EQ(screen.title(), "Yard");
        if (c.segment < 0) {
            EXPECT_FALSE(screen.segView());
        } else {
            ASSERT_TRUE(screen.segView());
            EXPECT_EQ(screen.segView()->selectedSegmentIndex(), c.segment);
        }
        for (size_t i = 0; i < screen.tiles().size(); ++i) {
            const auto& tile = *screen.tiles()[i];
            // Tile tags start at 1 and label tags at 200, both by position. The two ranges stay
            // apart as long as there are fewer than 200 tiles.
            EXPECT_EQ(tile.tag(), int(i) + 1);
            EXPECT_EQ(tile.mask().isHidden(), !tile.bSelected);
            EXPECT_EQ(tile.checkMark().isHidden(), !tile.bSelected);
            auto* label = screen.gridView()->viewWithTagAs<kit::Label>(int(i) + 200);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), tile.channel == 2 ? "Gate" : "CH" + std::to_string(tile.channel));
        }
        EXPECT_TRUE(host->inUse);
        leave();
        EXPECT_FALSE(host->inUse);
    }
    // The host is shared by all the cases, so this one count covers every grid opened above.
    EXPECT_EQ(host->requests, 0) << "no network, no capture";
}

// One limit is on logins: channels already in the multi view plus those selected here. The other
// is on channels played at once: four, or as many as the device has when the host plays 16.
TEST_F(PreviewGrid, TapsSelectByModeWithinTheTwoLimits) {
    struct Case {
        const char* what;
        int mode, count;
        std::vector<int> shot;
        int present;      // channels already in the multi view (mode 1)
        bool support16;   // the host plays 16 channels
        int segment;      // set before tapping; -1 leaves it
        std::vector<size_t> taps;
        std::vector<int> selected;
        std::string alert;
    };
    const std::string login = "It exceeds maximum of login number!", play = "It exceeds maximum of play channel number!";
    // Taps are tile positions, selections are channels. In mode 3 the tiles are 2, 5, 6, 7, 8, so
    // taps 1 and 4 pick channel 5 and then move to 8. In mode 2 with 2 and 3 selected, tap 1
    // clears channel 2 and tap 2 is ignored, since 3 is the last one left. In mode 1 with 13
    // present, three taps make 16 and the fourth, on channel 6, raises the login alert.
    const std::vector<Case> cases = {
        {"mode 4: a tap moves the one selection", 4, 4, {2}, 0, false, -1, {0}, {1}, ""},
        {"mode 5: tapping the selected tile keeps it", 5, 4, {3}, 0, false, -1, {2}, {3}, ""},
        {"mode 7: a tap moves the counted channel", 7, 4, {1}, 0, false, -1, {3}, {4}, ""},
        {"mode 3: none or one", 3, 5, {1, 3, 4}, 0, false, -1, {1}, {5}, ""},
        {"mode 3: tapping the selected tile clears it", 3, 5, {1, 3, 4}, 0, false, -1, {1, 1}, {}, ""},
        {"mode 3: another tile moves the selection", 3, 5, {1, 3, 4}, 0, false, -1, {1, 4}, {8}, ""},
        {"mode 2 multiple: a fifth is refused", 2, 8, {1, 2, 3, 4}, 0, false, -1, {4}, {1, 2, 3, 4}, play},
        {"mode 2 multiple, 16-channel playback: up to the device's channels", 2, 8, {1, 2, 3, 4}, 0, true, -1, {4},
         {1, 2, 3, 4, 5}, ""},
        {"mode 2 multiple: the last selected tile stays", 2, 4, {2, 3}, 0, false, -1, {1, 2}, {3}, ""},
        {"mode 6 multiple: the last selected tile stays", 6, 4, {2}, 0, false, 1, {1, 0}, {1, 2}, ""},
        {"mode 6 single: a tap moves the selection", 6, 4, {2}, 0, false, -1, {0}, {1}, ""},
        {"mode 2 switched to single keeps the first", 2, 4, {2, 3, 4}, 0, false, 0, {}, {2}, ""},
        {"mode 1: 13 present allow three more", 1, 5, {2, 4, 5, 6, 7}, 13, false, -1, {0, 1, 2, 3}, {2, 4, 5}, login},
        {"mode 1: every tile can be cleared", 1, 3, {2, 4, 5}, 0, false, -1, {0, 0}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The host outlives the case, so the flag is written each time; otherwise the 16-channel
        // case would lift the limit for those after it.
        host->support16 = c.support16;
        auto form = formtest::openForm(std::make_shared<formtest::RecordingHost>(), false);
        form->curMultiItem = std::make_shared<MultiItem>();
        // The added entries are blank because only their number counts towards the login limit.
        for (int i = 0; i < c.present; ++i) form->curMultiItem->subItems.push_back(std::make_shared<MultiSubItem>());
        auto& screen = open(c.mode, c.count, c.shot, [&](PreviewViewController& g) { g.parentViewCtrl = form; });
        // Comes before the taps, because the segment decides whether a tap adds a tile or moves
        // the selection.
        if (c.segment >= 0) setSegment(c.segment);
        for (size_t t : c.taps) tap(t);
        EXPECT_EQ(screen.selectedChannels(), c.selected);
        EXPECT_EQ(alertText(), c.alert);
        // The alert belongs to this grid, and the fixture's destructor closes only that of the
        // grid it holds last.
        grid->closeAlertView();
        // Leaving hands the selection back; the form's multi view grows only in mode 1.
        leave();
    }
}

TEST_F(PreviewGrid, LeavingHandsTheSelectionBackByMode) {
    // Mode 1: one multi-view channel per selected tile, to the form, which reloads.
    auto form = formtest::openForm(std::make_shared<formtest::RecordingHost>(), false);
    form->curMultiItem = std::make_shared<MultiItem>();
    // Set by hand as the opener would set it; the grid is expected to clear it when it hands its
    // channels back.
    form->isEditMultiItemCH = true;
    open(1, 3, {2, 5, 7}, [&](PreviewViewController& g) { g.parentViewCtrl = form; });
    tap(0);
    // Positions 0 and 2 of the tiles 2, 5, 7 select channels 2 and 7, so an entry for 5 would show
    // that unselected tiles leak into the form.
    tap(2);
    leave();
    EXPECT_FALSE(form->isEditMultiItemCH);
    // An ASSERT, because the lines below index the entries and would read past the end if one were
    // absent.
    ASSERT_EQ(form->curMultiItem->subItems.size(), 2u);
    EXPECT_EQ(form->curMultiItem->subItems[0]->childItem.lock(), device);
    EXPECT_EQ(form->curMultiItem->subItems[0]->subCH, 2);
    EXPECT_EQ(form->curMultiItem->subItems[1]->subCH, 7);
    EXPECT_TRUE(form->isNeedReloadTable);

    // Modes 2 and 4: the joined selection becomes the play list; an RTSP device's shown list goes.
    device->supportRTSPPB = 1;
    device->setCgiPlayCHStr("1");
    device->setCgiPlayShowCHStr("1");
    open(2, 4, {1});
    // One preselected channel opens the grid as single choice. Without the switch the tap would
    // move the selection to 3, and the list would become "3" instead of "1,3".
    setSegment(1);
    tap(2);
    leave();
    EXPECT_EQ(device->cgiPlayCHStr(), "1,3");
    EXPECT_EQ(device->cgiPlayShowCHStr(), "");
    // The visit before emptied the shown list. It is filled again so that the next one can prove
    // that an unchanged selection leaves it alone.
    device->setCgiPlayShowCHStr("1,3");
    open(4, 4, {1, 3});
    leave();
    EXPECT_EQ(device->cgiPlayCHStr(), "1,3");
    EXPECT_EQ(device->cgiPlayShowCHStr(), "1,3") << "the same list changes nothing";

    // Mode 3: the shown list plus the added channel; none added changes nothing.
    device->setCgiPlayCHStr("1,3,4");
    open(3, 5, {1, 3, 4});
    leave();
    EXPECT_EQ(device->cgiPlayCHStr(), "1,3,4");
    open(3, 5, {1, 3, 4});
    // The first tile is channel 2, the lowest one not shown. It is appended to the list and not
    // sorted in, hence "1,3,4,2" below.
    tap(0);
    leave();
    EXPECT_EQ(device->cgiPlayCHStr(), "1,3,4,2");

    // Mode 6: the event list gets the channels joined by single spaces and reloads.
    auto list = std::make_shared<EventListViewController>(std::make_shared<QuietEventListHost>());
    list->channelArray = "2";
    // The event list goes in through eventParentView, not through parentViewCtrl as the form does.
    open(6, 4, {2}, [&](PreviewViewController& g) { g.eventParentView = list; });
    setSegment(1);
    tap(3);
    leave();
    EXPECT_EQ(list->channelArray, "2 4");
    EXPECT_TRUE(list->isNeedReload);

    // Mode 7: the counted channel changes only when another was chosen.
    device->ivsCH = 2;
    open(7, 4, {2});
    // Position 1 is channel 2, which is counted already, so this tap chooses nothing new. The
    // second visit taps position 2, channel 3.
    tap(1);
    leave();
    EXPECT_EQ(device->ivsCH, 2u);
    open(7, 4, {2});
    tap(2);
    leave();
    EXPECT_EQ(device->ivsCH, 3u);
}

// Repeats the hand-backs of modes 1, 2 and 7 with a changed selection each time, so that any write
// to the form or the device would show. The edit flag of the form stays set as well.
TEST_F(PreviewGrid, NothingIsHandedBackWhileTheHomeScreenReturnsToItsRoot) {
    host->returnRoot = true;
    auto form = formtest::openForm(std::make_shared<formtest::RecordingHost>(), false);
    form->curMultiItem = std::make_shared<MultiItem>();
    form->isEditMultiItemCH = true;
    open(1, 2, {1, 2}, [&](PreviewViewController& g) { g.parentViewCtrl = form; });
    tap(0);
    leave();
    EXPECT_TRUE(form->curMultiItem->subItems.empty());
    EXPECT_TRUE(form->isEditMultiItemCH);

    device->setCgiPlayCHStr("1");
    open(2, 4, {1});
    tap(1);
    leave();
    EXPECT_EQ(device->cgiPlayCHStr(), "1");

    device->ivsCH = 1;
    open(7, 4, {1});
    tap(3);
    leave();
    EXPECT_EQ(device->ivsCH, 1u);
}

TEST_F(PreviewGrid, DeliveredSnapshotShowsOnItsChannelsTile) {
    auto& screen = open(2, 3, {1});
    const std::string folder = ::testing::TempDir() + "grid-delivery";
    std::filesystem::create_directories(folder);
    // The number at the end of the name is the channel and picks the tile: 2 goes to the tile at
    // position 1, as the tiles here are 1, 2, 3.
    const std::string file = folder + "/" + device->uuid() + "_1700000000_2.jpg";
    // A real JPEG of 64 by 36 is needed, since the width of the tile's image is what proves that
    // the file was loaded.
    ASSERT_TRUE(kit::Image::blank(64, 36, 1, kit::Color::systemRed()).saveJPEG(file, 0.9));
    const kit::Image before = screen.tiles()[1]->image();
    screen.updateCaptureImage(file);
    EXPECT_EQ(screen.tiles()[1]->image().pixelWidth(), 64);
    EXPECT_EQ(screen.tiles()[0]->image().pixelWidth(), before.pixelWidth()) << "other tiles keep the placeholder";
    screen.updateCaptureImage(folder + "/not-a-preview.jpg");
    // Set last, because from here on deliveries are dropped. The next picture is 32 wide, so it
    // could not be mistaken for the earlier one if it did reach channel 3's tile.
    screen.isCloseView = true;
    ASSERT_TRUE(kit::Image::blank(32, 18, 1, kit::Color::systemBlue()).saveJPEG(folder + "/x_1_3.jpg", 0.9));
    screen.updateCaptureImage(folder + "/x_1_3.jpg");
    EXPECT_NE(screen.tiles()[2]->image().pixelWidth(), 32) << "closing: dropped";
    std::filesystem::remove_all(folder);
}

// On a tablet the timeline's grid is the root container's preview panel over the dimmed
// playback screen; its close button fades it out and hands the choice back on the way.
TEST_F(PreviewGrid, OnATabletTheTimelinesGridIsAPanelOfTheRootContainer) {
    // Switched before the root container is built, so that its zones and the grid are laid out for
    // the tablet.
    kit::Screen::main().configure(kit::tabletScreen());
    auto padRoot = liveviewtest::showBookOnlyPadRoot(window);
    settle();
    auto playback = kit::make<kit::View>(padRoot->getRightZoneRect());
    padRoot->view()->addSubview(playback);
    device->setCgiPlayCHStr("1");
    // open() does not fit here, because the grid becomes a panel and is not pushed. Its fields are
    // therefore set by hand, and before initForPad, which builds the panel from them.
    grid = kit::make<PreviewViewController>(host);
    grid->mode = 3;
    grid->curItem = device;
    // Seven is the device's eight channels less channel 1, which is shown already.
    grid->multiCHCount = 7;
    grid->shotCHArr = {1};
    ASSERT_TRUE(grid->initForPad(padRoot, playback));
    settle();
    EXPECT_EQ(padRoot->padDisplayStatus(), liveview::padroot::kPanelPreview);
    EXPECT_EQ(padRoot->panelSlot(liveview::padroot::kPanelPreview), grid);
    ASSERT_NE(grid->navigationController(), nullptr);
    EXPECT_EQ(grid->navigationController()->view()->frame(), padRoot->getPreviewRect());
    EXPECT_DOUBLE_EQ(playback->alpha(), 0.3);
    EXPECT_FALSE(playback->isUserInteractionEnabled());
    EXPECT_DOUBLE_EQ(grid->view()->borderWidth(), 1.2);
    EXPECT_EQ(grid->tiles().size(), 7u);
    EXPECT_EQ(grid->tiles()[0]->frame().size, (kit::Size{168, 124})) << "modes 3 and 5 keep the large tiles";
    EXPECT_FALSE(kit::make<PreviewViewController>(host)->initForPad(padRoot, nullptr)) << "one panel at a time";

    tap(2);
    // The panel is closed through its own action: the fixture's navigation stack was never made in
    // this test, so leave() would have nothing to pop. Position 2 of the tiles 2 to 8 is channel
    // 4, hence "1,4".
    grid->closeAction();
    settle();
    EXPECT_EQ(device->cgiPlayCHStr(), "1,4");
    EXPECT_DOUBLE_EQ(playback->alpha(), 1.0);
    EXPECT_TRUE(playback->isUserInteractionEnabled());
    EXPECT_EQ(padRoot->padDisplayStatus(), liveview::padroot::kPanelNone);
    EXPECT_EQ(padRoot->panelSlot(liveview::padroot::kPanelPreview), nullptr);
    // The screens are released and the main loop drained while the tablet is still configured. The
    // phone comes back last, because the setting outlives this test.
    window->setRootViewController(nullptr);
    grid.reset();
    kit::RunLoop::main().runUntilIdle();
    kit::Screen::main().configure(kit::phoneScreen());
}

// Calls the layout function directly with plain facts, so no window or screen is involved and each
// kind of device can be checked in one run.
TEST(PreviewGridLayout, TileAndLabelFramesByScreen) {
    struct Case {
        const char* what;
        settings::GridScreenFacts facts;
        int count;
        size_t index;
        kit::Rect tile, label;
        double contentHeight;
        int columns;
    };
    // The window's size is given upright even for a phone on its side: the 812 wide view goes with
    // a window of 375 by 812.
    const auto facts = [](int mode, double view, double width, double height, bool tablet, bool landscape, bool tall) {
        settings::GridScreenFacts f;
        f.mode = mode;
        f.viewWidth = view;
        f.windowWidth = width;
        f.windowHeight = height;
        f.tablet = tablet;
        f.landscapePhone = landscape;
        f.tallPhone = tall;
        return f;
    };
    // Upright rows of large tiles are 156 apart: the second starts at 10 + 156 = 166, and two rows
    // need 322. Landscape phones share the leftover width evenly between the tiles and at both
    // edges: (480 - 4 * 110) / 5 = 8. Index 4 of four columns, or 5 of five, is thus the first
    // tile of the second row. The mode 5 tablet case also sets the landscape flag and still gets
    // two columns.
    const std::vector<Case> cases = {
        {"320 wide: second row, right column", facts(2, 320, 320, 568, false, false, false), 4, 3,
         {170, 140, 140, 104}, {170, 245, 140, 22}, 270, 2},
        {"375 wide phone", facts(2, 375, 375, 667, false, false, false), 3, 1, {198, 10, 168, 124},
         {198, 136, 168, 24}, 322, 2},
        {"390 wide phone", facts(1, 390, 390, 844, false, false, true), 2, 0, {20, 10, 168, 124}, {20, 136, 168, 24},
         166, 2},
        {"414 wide phone", facts(6, 414, 414, 896, false, false, true), 3, 2, {25, 166, 168, 124}, {25, 292, 168, 24},
         322, 2},
        {"tablet outside modes 3 and 5: small tiles", facts(2, 820, 820, 1180, true, false, false), 2, 1,
         {220, 10, 140, 104}, {220, 136, 140, 24}, 166, 2},
        {"tablet mode 5: large tiles", facts(5, 820, 820, 1180, true, true, false), 2, 1, {220, 10, 168, 124},
         {220, 136, 168, 24}, 166, 2},
        {"landscape 480 phone: four small tiles a row", facts(2, 480, 320, 480, false, true, false), 5, 4,
         {8, 113, 110, 82}, {8, 196, 110, 22}, 218, 4},
        {"landscape 375 notched phone: four tiles, rows 137 apart", facts(2, 812, 375, 812, false, true, true), 5, 4,
         {(812 - 4 * 146) / 5.0, 141, 146, 110}, {(812 - 4 * 146) / 5.0, 252, 146, 22}, 284, 4},
        {"landscape 390 notched phone: five tiles a row", facts(2, 844, 390, 844, false, true, true), 6, 5,
         {(844 - 5 * 132) / 6.0, 131, 132, 100}, {(844 - 5 * 132) / 6.0, 232, 132, 22}, 264, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = settings::gridLayout(c.facts, c.count);
        ASSERT_EQ(layout.tiles.size(), size_t(c.count));
        EXPECT_EQ(layout.tiles[c.index].tile, c.tile);
        EXPECT_EQ(layout.tiles[c.index].label, c.label);
        EXPECT_DOUBLE_EQ(layout.contentHeight, c.contentHeight);
        EXPECT_EQ(layout.columns, c.columns);
    }
}

TEST(PreviewGridLayout, ScrollingATileIntoView) {
    struct Case {
        const char* what;
        kit::Rect tile;
        bool firstRow;
        double offset;
        // Empty means leave the scroll position as it is, which differs from 0, a real move to the
        // top.
        std::optional<double> target;
    };
    // The visible height is 600. A tile from 322 to 446 at offset 430 is cut off at the top, so
    // the target is 322 - 2 = 320. One ending at 790 + 124 = 914 lies below the edge, so the
    // target is 314.
    const std::vector<Case> cases = {
        {"in view: nothing moves", {10, 166, 168, 124}, false, 0, std::nullopt},
        {"hidden at the top, first row: to the top", {10, 10, 168, 124}, true, 120, 0.0},
        {"hidden at the top: two points above it", {10, 322, 168, 124}, false, 430, 320.0},
        {"below: its bottom on the bottom edge", {10, 790, 168, 124}, false, 0, 914.0 - 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings::gridScrollOffset(c.tile, c.firstRow, c.offset, 600), c.target);
    }
}

// The choice list of a multi view's devices: a recorder opens the grid on its channels not yet
// in the multi view, and the list leaves the stack once the grid is up.
TEST_F(PreviewGrid, RecorderInTheMultiViewListOpensTheGridOrSaysNoChannelIsLeft) {
    // Gives the form the fixture's own GridHost, so a grid opened from the choice list works
    // against the same host as the other tests.
    class FormHost : public formtest::RecordingHost {
    public:
        std::shared_ptr<PreviewHost> previewHost() override { return preview; }
        std::shared_ptr<PreviewHost> preview;
    };
    auto formHost = std::make_shared<FormHost>();
    formHost->preview = host;
    device->isDVRServer = 1;
    device->videoSupportCH = 4;
    device->permissionStatus = 1;
    device->bSupportMultiLogin = 2;
    formHost->list = {device};
    formHost->multi = std::make_shared<MultiItem>();
    auto form = formtest::openForm(formHost, false);
    // With 1 and 3 of the four channels taken, 2 and 4 remain, and these are the tiles the grid
    // must offer.
    for (int channel : {1, 3}) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = device;
        sub->subCH = uint8_t(channel);
        form->curMultiItem->subItems.push_back(sub);
    }
    // Built by hand because the form itself has to be the root. Filling the fixture's window and
    // stack lets settle(), tap() and leave() work as usual.
    navigation = std::make_shared<kit::NavigationController>(form);
    window = kit::make<kit::Window>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    auto list = kit::make<CheckListController>();
    list->dataKind = 16;
    list->detailParentView = form;
    navigation->pushViewController(list, false);
    settle();

    list->selectRow(0);
    settle();
    // The list made this grid, so it is fetched from the top of the stack into the fixture, where
    // tap() and leave() expect it. The cast gives null if another screen is on top.
    grid = std::dynamic_pointer_cast<PreviewViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mode, 1);
    EXPECT_EQ(grid->shotCHArr, (std::vector<int>{2, 4}));
    EXPECT_EQ(grid->multiCHCount, 2);
    EXPECT_TRUE(form->isEditMultiItemCH);
    ASSERT_EQ(navigation->viewControllers().size(), 2u) << "the choice list left the stack";
    EXPECT_EQ(navigation->viewControllers().front(), form);

    // Position 1 of the tiles 2 and 4 is channel 4, which ends up as the third entry, behind 1 and
    // 3.
    tap(1);
    leave();
    EXPECT_EQ(navigation->topViewController(), form.get());
    ASSERT_EQ(form->curMultiItem->subItems.size(), 3u);
    EXPECT_EQ(form->curMultiItem->subItems[2]->subCH, 4);

    // Every channel shown: nothing to choose.
    for (int channel : {2}) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = device;
        sub->subCH = uint8_t(channel);
        form->curMultiItem->subItems.push_back(sub);
    }
    auto again = kit::make<CheckListController>();
    again->dataKind = 16;
    again->detailParentView = form;
    navigation->pushViewController(again, false);
    settle();
    again->selectRow(0);
    settle();
    // With no channel left the list stays on top and shows its own alert instead of opening a
    // grid.
    EXPECT_EQ(navigation->topViewController(), again.get());
    ASSERT_TRUE(again->msgAlert);
    EXPECT_EQ(again->msgAlert->message(), "No valid channel to choose!");
    // This alert belongs to the choice list, and the fixture's destructor closes only a grid's.
    again->closeAlertView();
    grid.reset();
}

}  // namespace
