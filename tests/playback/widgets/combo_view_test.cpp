// The drop-down list: its height from the data source, touches through the empty part below a
// pulled-up list, rows reported on selection, and the modal lock while open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/Screen.h"
#include "kit/Window.h"
#include "playback/widgets/ComboView.h"
#include "playback/widgets/ModalView.h"

namespace {

// Tests change rows and modal before they call combo(), because the list takes its height from the
// answers given when it is built.
struct Source : ComboViewDataSource {
    int rows = 2;
    bool modal = true;
    std::optional<int> numberOfDropDownRowsInComboView(ComboView&) override { return rows; }
    std::optional<bool> canModalDropDownInComboView(ComboView&) override { return modal; }
    std::shared_ptr<kit::View> viewForBaseRow(ComboView&, const kit::Rect& bounds) override {
        auto v = kit::make<kit::View>();
        v->setFrame(bounds);
        return v;
    }
};

// Keeps the callbacks in one list, since their order is part of what is tested.
struct Log : ComboViewDelegate {
    std::vector<std::string> events;
    void didSelectBaseRowInComboView(ComboView&) override { events.push_back("base"); }
    void didSelectDropDownRow(ComboView&, int row) override { events.push_back("row " + std::to_string(row)); }
    void willBeginDropDownComboView(ComboView&) override { events.push_back("down"); }
    void didEndPullUpComboView(ComboView&) override { events.push_back("up"); }
};

// The screen and the modal view are shared by the process. The screen's facts are saved before the
// constructor changes them, and the destructor closes a modal lock that a failed ASSERT may have
// left open.
struct ComboFixture : ::testing::Test {
    kit::ScreenFacts saved = kit::Screen::main().facts();
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    std::shared_ptr<kit::View> below = kit::make<kit::View>();
    Source source;
    Log log;
    ComboFixture() {
        kit::Screen::main().configure(kit::phoneScreen());
        window->setFrame(kit::Screen::main().bounds());
        window->makeKeyAndVisible();
        below->setFrame({0, 0, 300, 400});
        window->addSubview(below);
    }
    ~ComboFixture() override {
        ModalView::stopModal();
        kit::Screen::main().configure(saved);
    }
    std::shared_ptr<ComboView> combo() {
        auto c = ComboView::create({20, 100, 120, 30}, &log, &source, 7);
        window->addSubview(c);
        window->layoutIfNeeded();
        return c;
    }
};

TEST_F(ComboFixture, TouchesBelowAPulledUpListPassThrough) {
    auto c = combo();
    EXPECT_EQ(c->tag(), 7);
    // The frame already has the height of the open list, 30 * (1 + 2) = 90, while the list is
    // pulled up. Touches in the lower 60 points must therefore fall through to the view behind.
    EXPECT_EQ(c->frame().height(), 90) << "one row plus two drop-down rows";
    EXPECT_NE(window->hitTest({30, 110}, nullptr), below.get()) << "the base row takes touches";
    EXPECT_EQ(window->hitTest({30, 150}, nullptr), below.get()) << "the empty part below does not";

    // Row 0 is the base row. On a pulled-up list it opens the list and logs "down" without "base".
    c->selectRow(0);
    EXPECT_EQ(c->comboState(), 1);
    ASSERT_NE(ModalView::current(), nullptr) << "a modal list locks the screen";
    window->layoutIfNeeded();
    EXPECT_EQ(c->comboTableView().visibleCells().size(), 3u);
    EXPECT_NE(window->hitTest({30, 150}, nullptr), below.get()) << "the first drop-down row";
    EXPECT_EQ(window->hitTest({200, 300}, nullptr), ModalView::current()) << "outside is caught";

    // Table rows include the base row, so table row 2 is reported as drop-down row 1. The
    // selection is logged before the list reports that it is up.
    c->selectRow(2);
    EXPECT_EQ(c->comboState(), 0);
    EXPECT_EQ(ModalView::current(), nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "row 1", "up"}));
    c->pullUp();
    EXPECT_EQ(log.events.size(), 3u) << "pulling up a pulled-up list does nothing";
}

TEST_F(ComboFixture, NegativeRowCountsCountAsNone) {
    // A negative count must not shrink the frame: it is taken as 0, which leaves the height of the
    // base row, 30.
    source.rows = -3;
    source.modal = false;
    auto c = combo();
    EXPECT_EQ(c->dropDownCount(), 0);
    EXPECT_EQ(c->frame().height(), 30);
    c->dropDown();
    window->layoutIfNeeded();
    EXPECT_EQ(c->comboTableView().visibleCells().size(), 1u);
    EXPECT_EQ(ModalView::current(), nullptr);
    // On an open list the base row counts as a selection, so "base" is logged and the list closes.
    // With modal off, no lock was put up in between.
    c->selectRow(0);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "base", "up"}));
}

}  // namespace
