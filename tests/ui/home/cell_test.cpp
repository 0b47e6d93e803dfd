// The device list's row cell: what a row shows by item kind, view state and editing, its
// frames by device, the marks a reused cell drops, and the row its controls report.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/FirmwareUpgrade.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "list_test_support.h"

namespace {

using listtest::entry;
using listtest::upgradingEntry;

// A compact account of the right-hand side: "push0+" (push switch, mode 0, on), "arm-" (arming
// switch, off), "[addr_select_off*]" (right button, selected), "[addr_playback!]" (disabled).
std::string rightSide(const CellLook& look) {
    // The parts are joined by single spaces in a fixed order, arming switch, push switch, right
    // button, whatever their places on screen, so an armed row with push on reads "arm+ push0+". A
    // row with none of them gives the word "nothing", so a blank row is spelled out in the tables.
    std::string out;
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
    if (!look.armSwitch.hidden) add(std::string("arm") + (look.armSwitch.value ? "+" : "-"));
    if (!look.pushSwitch.hidden)
        add("push" + std::to_string(look.pushSwitch.mode) + (look.pushSwitch.value ? "+" : "-"));
    if (!look.rightButton.hidden)
        add("[" + look.rightButton.picture + (look.rightButton.selected ? "*" : "") +
            (look.rightButton.enabled ? "" : "!") + "]");
    return out.empty() ? "nothing" : out;
}

// The upgrade tracking rewrites the disk text under the record's lock while the list fills the
// row; the row reads it under the same lock (the thread sanitizer reports a read outside it).
TEST(CellLook, UpgradeTextIsReadUnderTheRecordsLock) {
    auto e = upgradingEntry("Cleaning disk 1");
    const auto record = e->pUpGradeFW();
    std::atomic<bool> stop{false};
    // The thread captures by reference, so record and stop have to stay alive until the join
    // below. The expression i % 2 + 1 makes the text alternate between disk 1 and disk 2, which
    // leaves the reader exactly two whole strings to accept.
    std::thread tracker([&] {
        for (int i = 0; !stop; ++i) {
            std::lock_guard guard(app::upGradeFWLock(record.get()));
            std::snprintf(record->pHDDInfo->chDiskText, sizeof record->pHDDInfo->chDiskText, "Cleaning disk %d",
                          i % 2 + 1);
        }
    });
    CellFacts facts;
    facts.item = e;
    bool whole = true;
    for (int i = 0; i < 200; ++i) {
        // A mixed or absent text fails both comparisons, and whole then stays false for the
        // remaining rounds, so one bad read among the 200 is enough to fail the test.
        const auto text = customCellLook(facts).upgradeText;
        whole = whole && (text == "Cleaning disk 1" || text == "Cleaning disk 2");
    }
    // The tracker's loop has no other end, so stop must be set before the join or the join would
    // wait forever. The verdict is checked after the join, when the thread no longer runs.
    stop = true;
    tracker.join();
    EXPECT_TRUE(whole);
}

// The look is worked out from the facts alone, with no cell or window, so each case is a pure
// input and its expected text.
TEST(CellLook, RightSideByKindStateAndEditing) {
    auto plain = entry("plain");
    auto pushing = entry("pushing");
    pushing->pushNotify = 2;
    auto status = entry("status");
    status->systemNotify = 1;
    auto armed = entry("armed");
    armed->supportArm = 1, armed->armValue = 1, armed->pushNotify = 1;
    auto checked = entry("checked");
    checked->chkExport = 1, checked->supportArm = 1;
    auto lite = entry("lite");
    // With webServerID 0xFFFD the row shows no push switch although pushNotify is 1, and the play
    // pick gives it no button either. Its armValue is left alone, so the arming switch reads
    // "arm-".
    lite->webServerID = 0xFFFD, lite->supportArm = 1, lite->pushNotify = 1;
    auto folder = std::make_shared<GroupItem>();
    folder->name = "site", folder->chkExport = 1;
    auto view = std::make_shared<MultiItem>();
    view->name = "wall";

    // Here mode is the list's address mode, not the push switch's mode, which is the digit inside
    // the expected text.
    struct Case {
        const char* what;
        ListItem item;
        int32_t state;
        bool editing;
        int32_t mode;
        std::string shows;
        std::string picture;
    };
    // State 26 replaces both switches with a check mark. State 37 keeps the arming switch and
    // shows a play button instead of the push switch. State 28 puts the push switch in mode 1,
    // where systemNotify turns it on: the status entry reads "push1+" there and "push0-" in state
    // 0. A folder carries a mark in state 26 but none in state 36, even with chkExport set.
    const Case cases[] = {
        {"plain", plain, 0, false, 0, "push0-", "type_unknown"},
        {"push video on", pushing, 0, false, 0, "push0+", "type_unknown"},
        {"push status in its pick", status, 28, false, 0, "push1+", "type_unknown"},
        {"push status outside its pick", status, 0, false, 1, "push0-", "type_unknown"},
        {"arming", armed, 0, false, 0, "arm+ push0+", "type_unknown"},
        {"export pick, checked", checked, 26, false, 0, "[addr_select_off*]", "type_unknown"},
        {"folder pick, unchecked", plain, 36, false, 1, "[addr_select_off]", "type_unknown"},
        {"play pick", armed, 37, false, 0, "arm+ [addr_playback!]", "type_unknown"},
        {"lite device", lite, 0, false, 0, "arm-", "type_unknown"},
        {"lite device, play pick", lite, 37, false, 0, "arm-", "type_unknown"},
        {"lite device, export pick", lite, 26, false, 0, "[addr_select_off]", "type_unknown"},
        {"editing", armed, 3, true, 0, "nothing", "type_unknown"},
        {"multi-device mode", armed, 0, false, 2, "nothing", "type_unknown"},
        {"folder", folder, 0, false, 1, "nothing", "type_group"},
        {"folder, export pick", folder, 26, false, 1, "[addr_select_off*]", "type_group"},
        {"folder, folder pick", folder, 36, false, 1, "nothing", "type_group"},
        {"view, export pick", view, 26, false, 2, "nothing", "type_group_multi"},
    };
    for (const Case& c : cases) {
        CellFacts facts;
        facts.item = c.item, facts.row = 4, facts.viewState = c.state, facts.editing = c.editing, facts.addrMode = c.mode;
        CellLook look = customCellLook(facts);
        EXPECT_EQ(rightSide(look), c.shows) << c.what;
        EXPECT_EQ(look.typePicture, c.picture) << c.what;
        EXPECT_EQ(look.title, listtest::nameOf(c.item)) << c.what;
    }

    // Facts without an item stand for the hint row, whose title carries the row number.
    CellFacts hint;
    hint.row = 7;
    CellLook look = customCellLook(hint);
    EXPECT_TRUE(look.onlyTitle);
    EXPECT_EQ(look.title, "Press for new controller, swipe for details. #7");
}

TEST(CellLook, FramesByDeviceAndTheMarksOfFirmware) {
    ListMetrics small;  // 320 x 480
    ListMetrics larger;
    // The increase of 94 is 414 - 320, the width gained over the small phone. It widens the title
    // from 170 to 264.
    larger.wWindow = 414, larger.hWindow = 736, larger.plusWidthIncrease = 94;
    ListMetrics pad = larger;
    pad.isPadModel = true;
    ListMetrics notched;
    notched.wWindow = 390, notched.hWindow = 844, notched.fStatusHeight = 47, notched.isIphoneX = true;
    struct Case {
        const char* what;
        ListMetrics m;
        double height;
        kit::Rect title, push, arm, pickMark, playMark;
    };
    // The push switch ends at the right edge on the phones of 320 (255 + 65) and 414 (334 + 80),
    // while the tablet's ends at 240 + 80 = 320. The notched phone keeps the small phone's
    // horizontal places, since it gets no width increase. A title's y is (height - 25) / 2 without
    // its fraction: 56.8 gives 15.9, so 15. The play mark is half the height in size and starts a
    // quarter of it down: 28.4 and 14.2 for 56.8.
    const Case cases[] = {
        {"small phone", small, 56.8, {70, 15, 170, 25}, {255, 0, 65, 56.8}, {190, 0, 65, 56.8}, {250, 0, 56.8, 56.8},
         {245 + 28.4, 14.2, 28.4, 28.4}},
        {"larger phone", larger, 54.2, {70, 14, 264, 25}, {334, 0, 80, 54.2}, {254, 0, 80, 54.2},
         {336, 0, 54.2, 54.2}, {331 + 27.1, 13.55, 27.1, 27.1}},
        {"tablet", pad, 52.3, {70, 13, 264, 25}, {240, 0, 80, 52.3}, {160, 0, 80, 52.3}, {336, 0, 52.3, 52.3},
         {331 + 26.15, 13.075, 26.15, 26.15}},
        {"notched phone", notched, 57.5, {70, 16, 170, 25}, {255, 0, 65, 57.5}, {190, 0, 65, 57.5},
         {250, 0, 57.5, 57.5}, {245 + 28.75, 14.375, 28.75, 28.75}},
    };
    auto e = entry("cam");
    e->supportArm = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(swipeCellHeight(c.m), c.height);
        CellFacts facts;
        facts.item = e, facts.metrics = c.m;
        CellLook look = customCellLook(facts);
        EXPECT_EQ(look.titleFrame, c.title);
        EXPECT_EQ(look.pushSwitch.frame, c.push);
        EXPECT_EQ(look.armSwitch.frame, c.arm);
        EXPECT_EQ(look.typeFrame, (kit::Rect{18, (c.height - 34) / 2, 34, 34}));
        // The same facts are used again with just the view state changed, because the pick mark
        // and the play mark are both drawn by the right button.
        facts.viewState = 26;
        EXPECT_EQ(customCellLook(facts).rightButton.frame, c.pickMark);
        facts.viewState = 37;
        const kit::Rect play = customCellLook(facts).rightButton.frame;
        // The play mark's numbers come from halves and quarters of the height, so they are
        // compared with a small tolerance instead of exactly.
        EXPECT_NEAR(play.x(), c.playMark.x(), 1e-9);
        EXPECT_NEAR(play.y(), c.playMark.y(), 1e-9);
        EXPECT_NEAR(play.width(), c.playMark.width(), 1e-9);
    }

    // Firmware: an upgrade moves the title up and shows the spinner and status text; an
    // announced firmware puts a mark by the icon, which then takes touches.
    auto upgrading = upgradingEntry("Cleaning disk 2");
    auto announced = entry("announced");
    announced->fwMark = 1;
    // Both of these have fwMark set yet must show no mark, one because of its deviceKind and the
    // other because of its userLevelID.
    auto shared = entry("shared");
    shared->fwMark = 1, shared->deviceKind = 2;
    auto guest = entry("guest");
    guest->fwMark = 1, guest->userLevelID = 3;
    struct Firmware {
        std::shared_ptr<AddrItem> item;
        bool editing;
        bool spinner;
        std::optional<std::string> text;
        bool mark;
        kit::Rect title;
    };
    const kit::Rect normal{70, 15, 170, 25};
    // Editing takes the spinner and text away from an upgrading row and puts its title back in the
    // normal frame, but an announced firmware keeps its mark while editing.
    const Firmware marks[] = {
        {upgrading, false, true, "Cleaning disk 2", false, {70, 7, 170, 23}},
        {upgrading, true, false, std::nullopt, false, normal},
        {announced, false, false, std::nullopt, true, normal},
        {announced, true, false, std::nullopt, true, normal},
        {shared, false, false, std::nullopt, false, normal},
        {guest, false, false, std::nullopt, false, normal},
    };
    for (const Firmware& f : marks) {
        CellFacts facts;
        facts.item = f.item, facts.editing = f.editing;
        CellLook look = customCellLook(facts);
        const std::string what = f.item->name() + (f.editing ? ", editing" : "");
        EXPECT_EQ(look.spinner.has_value(), f.spinner) << what;
        EXPECT_EQ(look.upgradeText, f.text) << what;
        EXPECT_EQ(look.newFirmwareMark.has_value(), f.mark) << what;
        EXPECT_EQ(look.typeTakesTouches, f.mark) << what;
        EXPECT_EQ(look.titleFrame, f.title) << what;
        if (f.mark) {
            EXPECT_EQ(look.newFirmwareMark->x(), 45) << what;
            // The icon is 34 high in a row of 56.8, so its top is at 11.4, and the mark sits 5
            // above that. Across, the mark runs from 45 to 53 and passes the icon's right edge at
            // 52 by one point.
            EXPECT_NEAR(look.newFirmwareMark->y(), 6.4, 1e-9) << what;
            EXPECT_EQ(look.newFirmwareMark->size, (kit::Size{8, 8})) << what;
        }
    }

    // While editing, a tablet dims logged-in entries; a phone does not.
    auto live = entry("live");
    live->loginState = 2;
    CellFacts facts;
    facts.item = live, facts.editing = true;
    EXPECT_EQ(customCellLook(facts).titleAlpha, 1);
    // The facts still say editing, so the tablet metrics are the one change that brings the alpha
    // from 1 to 0.5.
    facts.metrics = pad;
    EXPECT_EQ(customCellLook(facts).titleAlpha, 0.5);
    facts.editing = false;
    EXPECT_EQ(customCellLook(facts).titleAlpha, 1);
}

// Members are built in the order they are declared: the clock and the window come before the
// fingers that refer to them, and the host comes before the cell that is given it.
struct CellFixture : ::testing::Test {
    kit::TestClock clock;
    listtest::ListHost host;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<CustomCell> cell;
    CellFixture() {
        cell = std::make_shared<CustomCell>(kit::TableViewCell::Style::Default, DeviceList::kCellIdentifier, host);
        cell->setFrame({0, 0, 320, cell->fCellHeight});
        window->addSubview(cell);
        window->makeKeyAndVisible();
        cell->layoutIfNeeded();
    }
    kit::Point centre(kit::View& v) { return v.convertPointTo({v.bounds().midX(), v.bounds().midY()}, nullptr); }
    // Counts the tagged marks among the content view's direct subviews. Each comparison adds 0 or
    // 1, so an upgrading row gives 2, for its spinner and its text.
    int marks() {
        int n = 0;
        for (const auto& v : cell->contentView().subviews()) n += v->tag() == CustomCell::UpgradeMark || v->tag() == CustomCell::UpgradeText;
        return n;
    }
};

// One cell is filled again and again without being rebuilt, so whatever an earlier item added has
// to be removed by the next initCellWithTag.
TEST_F(CellFixture, AReusedCellDropsThePreviousMarksAndShowsTheNewItem) {
    auto upgrading = upgradingEntry("Step 2");
    cell->initCellWithTag(0, upgrading);
    EXPECT_EQ(marks(), 2);
    auto* text = cell->contentView().viewWithTagAs<kit::Label>(CustomCell::UpgradeText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Step 2");

    auto announced = entry("announced");
    announced->fwMark = 1;
    cell->initCellWithTag(1, announced);
    EXPECT_EQ(marks(), 1);
    // The upgrade had moved the title up to y 7 with height 23, so the normal frame has to be set
    // again and not merely left as it was.
    EXPECT_EQ(cell->titleLabel().frame(), (kit::Rect{70, 15, 170, 25}));

    auto folder = std::make_shared<GroupItem>();
    folder->name = "site";
    cell->initCellWithTag(2, folder);
    EXPECT_EQ(marks(), 0);
    EXPECT_EQ(cell->titleLabel().text(), "site");
    EXPECT_EQ(cell->typeImgView().image().name(), "type_group");
    EXPECT_TRUE(cell->pushSwitch().isHidden() && cell->armSwitch().isHidden() && cell->rightButton().isHidden());
    EXPECT_EQ(cell->getMyRow(), 2);

    cell->initCellWithTag(3, entry("plain"));
    EXPECT_EQ(cell->typeImgView().image().name(), "type_unknown") << "not the folder icon of the last use";
    cell->initCellWithTag(9, ListItem{});
    EXPECT_EQ(cell->titleLabel().text(), "Press for new controller, swipe for details. #9");
    EXPECT_EQ(cell->getMyRow(), 3) << "the hint row changes only the title";
}

// The row in each report is the tag given when the cell was last filled, so reports made before
// the refill keep 5 and the later one says 6.
TEST_F(CellFixture, ControlsReportTheirRow) {
    auto e = entry("cam");
    e->supportArm = 1, e->fwMark = 1, e->pushNotify = 1;
    cell->initCellWithTag(5, e);
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->pushSwitch().isOn());
    EXPECT_TRUE(cell->pushSwitch().isPushOn);
    EXPECT_EQ(cell->pushSwitch().thumbImageView().image().name(), "pushvideo_on");
    // The tap flips the switch before it reports: push was on and reports "push off", arming was
    // off and reports "arm on".
    fingers.tap(centre(cell->pushSwitch()));
    fingers.tap(centre(cell->armSwitch()));
    fingers.tap(centre(cell->typeImgView()));

    auto plain = entry("plain");
    // The state is set before the cell is filled, since the fill decides which controls the row
    // shows.
    host.state = 26;
    cell->initCellWithTag(6, plain);
    fingers.tap(centre(cell->rightButton()));
    fingers.tap(centre(cell->typeImgView()));  // no announced firmware: the icon takes no touch
    using Report = std::pair<std::string, int64_t>;
    // The whole list is compared, so an extra report from the last tap on the icon would fail here
    // as well as a missing or misordered one.
    EXPECT_EQ(host.controls, (std::vector<Report>{{"push off", 5}, {"arm on", 5}, {"firmware", 5}, {"right", 6}}));

    host.state = 28;
    plain->systemNotify = 1;
    cell->initCellWithTag(7, plain);
    EXPECT_EQ(cell->pushSwitch().mode, 1);
    EXPECT_TRUE(cell->pushSwitch().isOn());
    EXPECT_EQ(cell->pushSwitch().thumbImageView().image().name(), "pushstatus_on");
}

}  // namespace
