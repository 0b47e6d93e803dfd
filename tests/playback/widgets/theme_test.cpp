// The theme object's bundle and picture lookups, the themed views' colours and offscreen drawing,
// and the themed table's reload gate on the test clock.
#include <gtest/gtest.h>

#include <chrono>

#include "WidgetTestHost.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "playback/widgets/Customized.h"

namespace {

using widgettest::ScopedHost;

// The theme is one shared object, so it is reset both before and after each test. Otherwise a
// bundle chosen in one test would decide the lookups of the next.
struct Theme : ::testing::Test {
    Theme() { CustomizedObject::currentCustomizedObject().internalInit(); }
    ~Theme() override { CustomizedObject::currentCustomizedObject().internalInit(); }
    CustomizedObject& theme = CustomizedObject::currentCustomizedObject();
};

TEST_F(Theme, BundleLookups) {
    EXPECT_EQ(utilityPBResourceBundle(), std::nullopt) << "no bundle before set-up";
    theme.setBundlePath("/res/VistamoorPlaybackResource.bundle", 1);
    // Setting a path does not select its bundle. Lookups follow the current bundle, which is 0
    // after a reset and has no path yet.
    EXPECT_EQ(utilityPBResourceBundle(), std::nullopt) << "still bundle 0";
    theme.switchBundle(1);
    EXPECT_EQ(utilityPBResourceBundle(), "/res/VistamoorPlaybackResource.bundle");
    // The bundle ids are 0 and 1. A switch to another id is ignored and leaves bundle 1 current.
    for (int ignored : {2, -1}) {
        theme.switchBundle(ignored);
        EXPECT_EQ(theme.bundle(), 1);
    }
    // A path for an id out of range is dropped, so asking for it afterwards gives nothing.
    theme.setBundlePath("/elsewhere", 2);
    EXPECT_EQ(theme.bundlePathWithBundleID(2), std::nullopt);
    EXPECT_EQ(theme.bundlePathWithBundleID(0), std::nullopt);
    theme.setBundlePath(std::nullopt, 0);
    EXPECT_EQ(theme.bundlePathWithBundleID(0), std::nullopt);
    EXPECT_EQ(CustomizedObject::bundle_Path(), "VistamoorPlaybackResource.bundle/");
    EXPECT_EQ(theme.getImagePath(1), std::nullopt) << "no picture names are stored";
}

TEST_F(Theme, PicturesAndColours) {
    // Has to come before the host is created, since pictures are fetched through it. The same
    // request succeeds two lines further down.
    EXPECT_TRUE(theme.getImage(1).isNull()) << "no host";
    ScopedHost host;
    EXPECT_EQ(widgettest::hostImageId(theme.getImage(1)), hostimage::kTimeLabelBackground);
    EXPECT_TRUE(theme.getImage(2).isNull());
    EXPECT_EQ(theme.getLineColor(1), std::nullopt);
    EXPECT_EQ(theme.getBarTintColor(2), std::nullopt);
    auto view = kit::make<CustomizedView>(kit::Rect{0, 0, 40, 20}, 1);
    // The theme has no line colour for style 1, so asking for the themed colour leaves the view
    // clear.
    view->setCustomizedColor();
    EXPECT_EQ(view->backgroundColor(), kit::Color::clear()) << "no line colour: stays clear";
}

TEST_F(Theme, ThemedColoursReplaceAnyColour) {
    auto plainToolbar = kit::make<CustomizedToolbar>(kit::Rect{0, 0, 320, 44}, 0);
    // The argument matters just for being present or absent. Red is replaced by the colour of the
    // toolbar's style, while nullopt below makes the background clear.
    plainToolbar->setBackgroundColor(kit::Color::red());
    EXPECT_EQ(plainToolbar->backgroundColor(), kit::Color::rgb255(49, 46, 41));
    plainToolbar->setBackgroundColor(std::nullopt);
    EXPECT_EQ(plainToolbar->backgroundColor(), kit::Color::clear());
    auto table = kit::make<CustomizedTableView>(kit::Rect{0, 0, 320, 200}, kit::TableView::Style::Plain, 1);
    EXPECT_EQ(table->separatorColor, kit::Color::clear());
    table->setBackgroundColor(kit::Color::green());
    EXPECT_EQ(table->backgroundColor(), kit::Color::rgb255(162, 162, 162));
    auto cell = kit::make<CustomizedTableViewCell>(kit::TableViewCell::Style::Subtitle, "row", 1);
    EXPECT_EQ(cell->textLabel().textColor(), kit::Color::rgb255(44, 40, 34));
    // The detail text uses the same colour as the main text at an opacity of 0.6.
    EXPECT_EQ(cell->detailTextLabel().textColor(), kit::Color::rgb255(44, 40, 34, 0.6));
    cell->setBackgroundColor(kit::Color::red());
    EXPECT_EQ(cell->backgroundColor(), kit::Color::white());
    EXPECT_EQ(CustomizedButton::buttonWithType(kit::Button::Type::DetailDisclosure)->tintColor(), kit::Color::rgb255(0, 122, 255));
}

TEST_F(Theme, NavigationBarBackgroundIsThePatternOfItsPicture) {
    ScopedHost host;
    auto bar = kit::make<CustomizedNavigationBar>(kit::Rect{0, 0, 320, 44}, 1);
    // With a picture for its style, the bar takes the picture as its pattern and keeps its plain
    // colour clear. Passing nullopt later removes the pattern again.
    bar->setBackgroundColor(kit::Color::red());
    EXPECT_EQ(widgettest::hostImageId(bar->backgroundPattern()), hostimage::kTimeLabelBackground);
    EXPECT_EQ(bar->backgroundColor(), kit::Color::clear());
    bar->setBackgroundColor(std::nullopt);
    EXPECT_TRUE(bar->backgroundPattern().isNull());
    auto plain = kit::make<CustomizedNavigationBar>(kit::Rect{0, 0, 320, 44}, 2);
    plain->setBackgroundColor(kit::Color::red());
    EXPECT_TRUE(plain->backgroundPattern().isNull()) << "style 2 has no picture";
}

TEST_F(Theme, AThemedViewDrawsItsPictureOnALaterTurn) {
    ScopedHost host;
    kit::TestClock clock;
    auto view = kit::make<CustomizedView>(kit::Rect{0, 0, 40, 20}, 1);
    // Layout just queues the drawing. The contents must still be empty here and appear once the
    // main loop has run.
    view->layoutIfNeeded();
    EXPECT_TRUE(view->contents().isNull()) << "drawn on the next turn of the main loop";
    kit::RunLoop::main().runUntilIdle();
    ASSERT_FALSE(view->contents().isNull());
    EXPECT_EQ(view->contents().size(), (kit::Size{40, 20}));
    // The host's test pictures carry their id in the red channel, so one pixel is enough to show
    // which picture was drawn.
    EXPECT_EQ(view->contents().pixel(5, 5).r, hostimage::kTimeLabelBackground);

    auto plain = kit::make<CustomizedView>(kit::Rect{0, 0, 40, 20}, 0);
    plain->layoutIfNeeded();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(plain->contents().isNull()) << "style 0 draws as kit does";

    auto gone = kit::make<CustomizedView>(kit::Rect{0, 0, 40, 20}, 1);
    // The drawing is queued and the view released before it runs. No expectation follows, because
    // a mistake here would show as a crash when the loop runs.
    gone->layoutIfNeeded();
    gone.reset();
    kit::RunLoop::main().runUntilIdle();  // the queued drawing finds no view
}

// The table's delegate: a controller that may report the user scrolling.
struct Controller : kit::TableViewDelegate, CustomizedReloadGate, kit::TableViewDataSource {
    bool scrolling = false;
    std::vector<compat::Nanos> reloads;  // when the table asked for its sections
    // The table asks this before it reloads, and true makes it refuse.
    bool checkTableViewScrolling() override { return scrolling; }
    // The table asks for its sections when it reloads, so the time of each call is recorded as the
    // time of a reload.
    int numberOfSections(kit::TableView&) override {
        reloads.push_back(compat::now());
        return 1;
    }
    int numberOfRows(kit::TableView&, int) override { return 3; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath) override {
        return kit::make<kit::TableViewCell>();
    }
};

struct ReloadGate : Theme {
    kit::TestClock clock;
    std::shared_ptr<Controller> controller = std::make_shared<Controller>();
    std::shared_ptr<CustomizedTableView> table =
        kit::make<CustomizedTableView>(kit::Rect{0, 0, 320, 200}, kit::TableView::Style::Plain, 1);
    ReloadGate() {
        table->setDataSource(controller);
        table->setTableDelegate(controller);
        // The first layout makes the table read its data source. Clearing the list afterwards
        // leaves just the reloads that a test asks for.
        table->layoutIfNeeded();
        controller->reloads.clear();
    }
    // Advances the clock first and then drains the main loop, so work that fell due in that time
    // has run before the caller checks its effects.
    void wait(double seconds) {
        clock.advance(std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(seconds)));
        kit::RunLoop::main().runUntilIdle();
    }
};

TEST_F(ReloadGate, TwoReloadsATenthApartReloadOnce) {
    table->reloadData();
    // An accepted reload blocks scrolling and touches until it has settled. Both must be back
    // after the wait.
    EXPECT_FALSE(table->scrollEnabled);
    EXPECT_FALSE(table->isUserInteractionEnabled());
    wait(0.1);
    // Comes 0.1 seconds after the first, while the table is still locked, and adds no reload of
    // its own: a full second later the count is 1.
    table->reloadData();
    wait(1);
    EXPECT_EQ(controller->reloads.size(), 1u);
    EXPECT_TRUE(table->scrollEnabled);
    EXPECT_TRUE(table->isUserInteractionEnabled());
    EXPECT_FALSE(table->isReloadData());
}

TEST_F(ReloadGate, TwoValidReloadsReloadTwiceFourTenthsApart) {
    // Unlike reloadData, a valid reload that comes too soon is kept. Two calls in a row leave one
    // owed, so reloadDataCnt is 1 until it runs 400 milliseconds after the first.
    table->validReloadData();
    table->validReloadData();
    EXPECT_EQ(table->reloadDataCnt(), 1);
    wait(1);
    ASSERT_EQ(controller->reloads.size(), 2u);
    EXPECT_EQ(controller->reloads[1] - controller->reloads[0], std::chrono::milliseconds(400));
    EXPECT_EQ(table->reloadDataCnt(), 0);
}

TEST_F(ReloadGate, NothingReloadsWhileTheUserScrollsOrReloadsAreRefused) {
    controller->scrolling = true;
    table->reloadData();
    table->validReloadData();
    wait(1);
    EXPECT_TRUE(controller->reloads.empty());
    // A refused reload must not leave the table locked, or the user's scroll would be cut off with
    // nothing to release it.
    EXPECT_TRUE(table->scrollEnabled);
    controller->scrolling = false;
    // Scrolling has ended, so the refusal that follows is due to this switch alone.
    table->setDisableReloadData(true);
    table->reloadData();
    wait(1);
    EXPECT_TRUE(controller->reloads.empty());
    table->setDisableReloadData(false);
    table->reloadData();
    // Checked without a wait, so an accepted reload reads its data at once. A count of 1 also
    // shows that the requests refused earlier were dropped and not saved up.
    EXPECT_EQ(controller->reloads.size(), 1u);
}

}  // namespace
