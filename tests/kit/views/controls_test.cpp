/*
 * Drives the kit's stock controls as a user would and checks state, events and layout. Touches go
 * through SyntheticTouches into a key window, and typed text goes through static Window calls to
 * the field being edited. Results are read back from the control, from lists filled by callbacks,
 * or from pixels of a rendered image. Animations, timers and settling run on a test clock, so a
 * test moves time forward before it reads anything that takes time.
 */
#include <gtest/gtest.h>

#include "kit/CollectionView.h"
#include "kit/Font.h"
#include "kit/Inputs.h"
#include "kit/NotificationCenter.h"
#include "kit/PickerView.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/TextField.h"
#include "kit/Window.h"

namespace {

using namespace std::chrono_literals;

// Member order matters: fingers takes *window and the clock's address, so both must be declared
// before it, and both outlive it.
struct ControlsFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    kit::SyntheticTouches fingers{*window, &clock};
    ControlsFixture() { window->makeKeyAndVisible(); }
    kit::Point centre(const kit::View& v) { return v.convertPointTo({v.bounds().midX(), v.bounds().midY()}, nullptr); }
};

using Controls = ControlsFixture;

TEST_F(Controls, SwitchSliderSegmentsAndPagesChangeByTouchAndSay) {
    auto sw = kit::make<kit::Switch>(kit::Point{20, 20});
    auto slider = kit::make<kit::Slider>(kit::Rect{20, 80, 300, 31});
    auto seg = kit::make<kit::SegmentedControl>(std::vector<std::string>{"Day", "Week", "Month"});
    seg->setFrame({20, 140, 300, 29});
    auto pages = kit::make<kit::PageControl>(kit::Rect{20, 200, 300, 37});
    pages->setNumberOfPages(3);
    for (auto v : std::vector<std::shared_ptr<kit::View>>{sw, slider, seg, pages}) window->addSubview(v);
    std::vector<std::string> events;
    sw->addAction(kit::ValueChanged, [&](kit::Control&) { events.push_back(sw->isOn() ? "on" : "off"); });
    slider->addAction(kit::ValueChanged, [&](kit::Control&) { events.push_back("slid"); });
    seg->addAction(kit::ValueChanged, [&](kit::Control&) { events.push_back("seg" + std::to_string(seg->selectedSegmentIndex())); });
    pages->addAction(kit::ValueChanged, [&](kit::Control&) { events.push_back("page" + std::to_string(pages->currentPage())); });

    fingers.tap(centre(*sw));
    EXPECT_TRUE(sw->isOn());
    clock.advance(500ms);
    EXPECT_EQ(sw->knobPosition(), 1);
    sw->setOn(false);  // by code: no event
    // The slider's middle is x 170, so the finger goes from 34 to 370, past the right edge at 320,
    // and the value stops at 1. The four steps give the four "slid" entries below.
    fingers.drag(centre(*slider) - kit::Point{136, 0}, centre(*slider) + kit::Point{200, 0}, 0.2, 4);
    EXPECT_EQ(slider->value(), 1);
    fingers.tap({20 + 250, 154});
    fingers.tap({20 + 250, 154});  // already selected: no change
    // The touch is near the right end, yet the page only goes from 0 to 1: a tap moves by one page
    // and does not jump to the last.
    fingers.tap({20 + 280, 218});
    // One exact list checks silence as well as order: an "off" from setOn(false) or a second
    // "seg2" would make it differ.
    EXPECT_EQ(events, (std::vector<std::string>{"on", "slid", "slid", "slid", "slid", "seg2", "page1"}));
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
}

// Fixed segment widths size the control and fill it; a title too wide for its segment is drawn
// smaller and leaves the segment's inset free.
TEST_F(Controls, SegmentsShareTheControlWidthAndTitlesKeepTheirInset) {
    auto seg = kit::make<kit::SegmentedControl>(std::vector<std::string>{"All", "Group", "Multiple"});
    for (size_t i = 0; i < 3; ++i) seg->setWidth(50, i);
    seg->sizeToFit();
    EXPECT_EQ(seg->bounds().width(), 150);
    EXPECT_EQ(seg->segmentRect(2).maxX(), 150);
    seg->setFrame({0, 0, 180, 29});  // a frame set by hand: the segments still fill it
    // Three fixed widths of 50 make 150, so filling 180 stretches each by 1.2 to 60.
    EXPECT_EQ(seg->segmentRect(0).width(), 60);
    EXPECT_EQ(seg->segmentRect(2).maxX(), 180);
    seg->setWidth(0, 1);  // a flexible one takes what the fixed ones leave
    // Width 0 marks a segment as flexible: the fixed ones are back at 50 each, and it gets 180 -
    // 50 - 50 = 80.
    EXPECT_EQ(seg->segmentRect(1).width(), 80);

    seg->setWidth(50, 1);
    seg->setFrame({0, 0, 150, 29});
    // White drawing on a black backing lets one colour channel tell ink from background: a title
    // that strays into an inset lifts the byte to 64 or more.
    seg->setTintColor(kit::Color::white());
    seg->setSelectedSegmentIndex(0);
    auto back = kit::make<kit::View>(kit::Rect{0, 0, 150, 29});
    back->setBackgroundColor(kit::Color::black());
    back->addSubview(seg);
    const kit::Image img = kit::renderToImage(*back, 1);
    const uint8_t* px = img.bytes();
    // Columns inside the title insets of the unselected segments (past the 1-point dividers).
    for (int segment : {1, 2}) {
        const kit::Rect r = seg->segmentRect(size_t(segment));
        // Rows 3 to 25 of the 29 keep clear of the top and bottom edges. Rows are stepped by
        // stride because they may be padded beyond width * 4.
        for (int x = int(r.minX()) + 2; x < int(r.minX() + kit::SegmentedControl::kTitleInset); ++x)
            for (int y = 3; y < 26; ++y) EXPECT_LT(px[y * img.stride() + x * 4], 64) << "segment " << segment << " x " << x;
        for (int x = int(r.maxX() - kit::SegmentedControl::kTitleInset); x < int(r.maxX()) - 2; ++x)
            for (int y = 3; y < 26; ++y) EXPECT_LT(px[y * img.stride() + x * 4], 64) << "segment " << segment << " x " << x;
    }
}

struct LimitedField : kit::TextFieldDelegate {
    size_t limit = 4;
    int returns = 0;
    bool shouldChangeCharacters(kit::TextField& f, kit::TextRange r, const std::string& with) override {
        // Weighs the size the text would have after the edit, in bytes and not characters. With
        // "12é" (4 bytes) and nothing selected, adding "345" gives 4 - 0 + 3 = 7, over the limit
        // of 4.
        return f.text().size() - r.length + with.size() <= limit;
    }
    bool textFieldShouldReturn(kit::TextField& f) override {
        ++returns;
        f.resignFirstResponder();
        return true;
    }
};

TEST_F(Controls, TextFieldTakesTheKeyboardObeysItsDelegateAndPostsKeyboardNotices) {
    auto field = kit::make<kit::TextField>(kit::Rect{20, 300, 300, 34});
    auto rules = std::make_shared<LimitedField>();
    field->setDelegate(rules);
    window->addSubview(field);
    std::vector<std::string> notices;
    auto o1 = kit::NotificationCenter::defaultCenter().addObserver(kit::kKeyboardWillShow, [&](const kit::Notification& n) {
        auto info = std::any_cast<kit::KeyboardInfo>(n.userInfo);
        notices.push_back("show " + std::to_string(int(info.endFrame.height())));
    });
    auto o2 = kit::NotificationCenter::defaultCenter().addObserver(kit::kKeyboardWillHide, [&](const kit::Notification&) { notices.push_back("hide"); });
    int changes = 0;
    field->addAction(kit::EditingChanged, [&](kit::Control&) { ++changes; });

    // "lost" is four bytes, which the delegate would accept, so its absence later shows that it
    // was never delivered, not that the limit refused it.
    kit::Window::sendText("lost");  // nobody has the keyboard yet
    fingers.tap(centre(*field));
    ASSERT_TRUE(field->isEditing());
    kit::Window::sendText("12");
    kit::Window::sendText("\xC3\xA9");  // é: two bytes, one character
    kit::Window::sendText("345");       // over the limit: refused whole
    EXPECT_EQ(field->text(), "12\xC3\xA9");
    // One Backspace has to take both bytes of é; taking a single byte would leave broken UTF-8
    // after "12".
    kit::Window::sendKey(kit::Key::Backspace);
    EXPECT_EQ(field->text(), "12");
    kit::Window::sendKey(kit::Key::Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(rules->returns, 1);
    // The three changes are "12", é and the Backspace; the refused "345" raises none.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(notices, (std::vector<std::string>{"show 291", "hide"}));
}

// Ctrl+A selects the whole text, shown highlighted; typing replaces the selection; an arrow
// collapses it to its side; Backspace deletes it whole.
TEST_F(Controls, TextFieldSelectAllThenTypingReplacesTheText) {
    auto field = kit::make<kit::TextField>(kit::Rect{20, 300, 300, 34});
    field->setText("New Item");
    window->addSubview(field);
    fingers.tap(centre(*field));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->selectedRange(), (kit::TextRange{8, 0})) << "the caret after the text";
    const kit::Image caret = kit::renderToImage(*field, 1);

    kit::Window::sendKey(kit::Key::SelectAll);
    EXPECT_EQ(field->selectedRange(), (kit::TextRange{0, 8}));
    const kit::Image selected = kit::renderToImage(*field, 1);
    // The highlight lies behind the text: pixels left of where the caret stood changed.
    const std::vector<uint8_t> a = caret.toRGBA(), b = selected.toRGBA();
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    // A 300 by 34 field at scale 1 gives 40800 bytes, so more than 2040 must differ. That takes a
    // broad highlight, not just a caret that came or went.
    EXPECT_GT(changed, a.size() / 20) << "no highlight";

    kit::Window::sendText("Office NVR");
    EXPECT_EQ(field->text(), "Office NVR");

    kit::Window::sendKey(kit::Key::SelectAll);
    kit::Window::sendKey(kit::Key::Left);
    EXPECT_EQ(field->selectedRange(), (kit::TextRange{0, 0}));
    kit::Window::sendKey(kit::Key::SelectAll);
    kit::Window::sendKey(kit::Key::Right);
    EXPECT_EQ(field->selectedRange(), (kit::TextRange{10, 0}));
    field->setSelectedRange({0, 7});
    kit::Window::sendKey(kit::Key::Backspace);
    EXPECT_EQ(field->text(), "NVR");
}

// What a change would leave, as a field's delegate weighs it; ranges past the text are clamped.
TEST(TextReplacing, ReplacesTheRangeClampedToTheText) {
    // The third case asks for 10 characters from 1 where 4 remain, so only "ight" goes. The fourth
    // starts at 9, past the end, and is pulled back to 5 with nothing to remove, so ";" is
    // appended.
    struct Case {
        const char* text;
        kit::TextRange range;
        const char* with;
        const char* expected;
    } cases[] = {
        {"Night", {5, 0}, "s", "Nights"}, {"Night", {0, 1}, "L", "Light"}, {"Night", {1, 10}, "", "N"},
        {"Night", {9, 2}, ";", "Night;"}, {"", {0, 0}, "\n", "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::textReplacing(c.text, c.range, c.with), c.expected) << c.text;
}

// A tool-bar button: the picture centred above the title, the gaps between them as asked.
TEST_F(Controls, ButtonCentresItsImageAboveItsTitle) {
    auto button = kit::make<kit::Button>(kit::Rect{0, 0, 195, 55});
    button->setImage(kit::Image::named("addr_add"));
    button->setTitle("Add");
    button->titleLabel().setFont(kit::Font::system(10));
    // The image's middle rises by half of (title height + 2) and the title's drops by half of
    // (image height + 4). For an image 24 high and a title 12 high, that gives 20.5 and 41.5, so
    // their edges are 3 points apart, the mean of the two gaps.
    button->centreImageAboveTitle(2, 4);
    button->layoutIfNeeded();
    const kit::Rect image = button->imageRect(), title = button->titleRect();
    EXPECT_NEAR(image.midX(), 97.5, 0.01);
    EXPECT_NEAR(title.midX(), 97.5, 0.01);
    EXPECT_LT(image.maxY(), title.minY()) << "the title sits below the picture";
    const double imageHeight = image.height(), titleHeight = title.height();
    EXPECT_NEAR(image.midY(), 27.5 - (titleHeight + 2) / 2, 0.01);
    EXPECT_NEAR(title.midY(), 27.5 + (imageHeight + 4) / 2, 0.01);
}

// One object is both data source and delegate. Rows count from 0 and titles from 1, so row 12
// reads "13".
struct Days : kit::PickerViewDataSource, kit::PickerViewDelegate {
    std::vector<int> picked;
    int numberOfRows(kit::PickerView&, int) override { return 31; }
    std::string titleForRow(kit::PickerView&, int row, int) override { return std::to_string(row + 1); }
    void didSelectRow(kit::PickerView&, int row, int) override { picked.push_back(row); }
};

TEST_F(Controls, PickerSettlesOnAWholeRow) {
    auto picker = kit::make<kit::PickerView>(kit::Rect{0, 400, 390, 216});
    auto days = std::make_shared<Days>();
    picker->setDataSource(days);
    picker->setDelegate(days);
    window->addSubview(picker);
    picker->layoutIfNeeded();
    picker->selectRow(9, 0, false);
    EXPECT_EQ(picker->selectedRow(0), 9);
    EXPECT_TRUE(days->picked.empty());
    // Drag up by a little over three rows, slowly, and let go.
    fingers.drag({195, 560}, {195, 560 - 3.4 * 32}, 1.0, 20, false);
    fingers.wait(0.3);
    fingers.up(0);
    clock.advance(2s);
    ASSERT_FALSE(days->picked.empty());
    EXPECT_EQ(days->picked.back(), 12);
    EXPECT_EQ(picker->selectedRow(0), 12);
    auto* label = dynamic_cast<kit::Label*>(picker->viewForRow(12, 0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "13");
}

struct Tiles : kit::CollectionViewDataSource, kit::CollectionViewDelegate {
    int items = 40;
    std::vector<kit::IndexPath> chosen;
    int numberOfItems(kit::CollectionView&, int) override { return items; }
    std::shared_ptr<kit::CollectionViewCell> cellForItem(kit::CollectionView& cv, kit::IndexPath ip) override {
        // The cell comes from the factory registered under "tile", so that name must be registered
        // before the view lays out its cells.
        return cv.dequeueReusableCell("tile", ip);
    }
    void didSelectItem(kit::CollectionView&, kit::IndexPath ip) override { chosen.push_back(ip); }
};

TEST_F(Controls, CollectionFlowLayoutWrapsRowsReusesCellsAndSelects) {
    kit::FlowLayout layout;
    layout.itemSize = {100, 100};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 10;
    layout.sectionInset = {10, 10, 10, 10};
    auto cv = kit::make<kit::CollectionView>(kit::Rect{0, 0, 390, 844}, layout);
    int made = 0;
    cv->registerCell("tile", [&] {
        ++made;
        return kit::make<kit::CollectionViewCell>();
    });
    auto tiles = std::make_shared<Tiles>();
    cv->setCollectionDelegate(tiles);
    cv->setDataSource(tiles);
    window->addSubview(cv);
    cv->layoutIfNeeded();
    // Three 100-point items in 370 points: the spare 70 is shared, 35 between items.
    EXPECT_EQ(cv->frameForItem({0, 0}), (kit::Rect{10, 10, 100, 100}));
    EXPECT_EQ(cv->frameForItem({0, 1}), (kit::Rect{145, 10, 100, 100}));
    EXPECT_EQ(cv->frameForItem({0, 3}), (kit::Rect{10, 120, 100, 100}));
    // 40 items: 13 full rows and a last row of one, left-aligned.
    EXPECT_EQ(cv->frameForItem({0, 39}), (kit::Rect{10, 10 + 13 * 110, 100, 100}));
    // Top inset, 14 rows of 100 plus 10 of spacing, less the spacing after the last row, plus the
    // bottom inset: 1550.
    EXPECT_EQ(cv->contentSize().height, 10 + 14 * 110 - 10 + 10);
    size_t firstScreen = cv->visibleCells().size();
    // Row 7 begins at 10 + 7 * 110 = 780, inside the 844 points, and row 8 at 890, outside, so 8
    // rows of 3 show.
    EXPECT_EQ(firstScreen, 24u);  // rows 0-7 show
    for (double y = 0; y <= cv->maxContentOffset().y; y += 50) cv->setContentOffset({0, y});
    // At most 30 cells for 40 items: two spare rows are allowed, and beyond that cells must be
    // reused.
    EXPECT_LE(made, int(firstScreen) + 6);
    // The scroll loop stopped at offset 700, so y 804 on screen is 1504 in the content, inside
    // item 39, which spans 1440 to 1540.
    fingers.tap({60, 844 - 40});  // the last row: item 39 alone
    ASSERT_EQ(tiles->chosen.size(), 1u);
    EXPECT_EQ(tiles->chosen[0], (kit::IndexPath{0, 39}));
    EXPECT_TRUE(cv->cellForItem(tiles->chosen[0])->isSelected());
}

TEST_F(Controls, SpinnerTurnsOnlyInAWindowAndHidesWhenStopped) {
    auto spin = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::White);
    EXPECT_TRUE(spin->isHidden());
    spin->startAnimating();
    clock.advance(1s);
    EXPECT_EQ(spin->phase(), 0);  // not on screen: no timer runs
    window->addSubview(spin);
    clock.advance(500ms);
    // Animation was asked for before the view had a window; entering one starts the timer without
    // a second startAnimating.
    EXPECT_GT(spin->phase(), 3);
    spin->stopAnimating();
    EXPECT_TRUE(spin->isHidden());
    // Being hidden does not prove that the timer stopped, so the phase is held against another
    // second of clock.
    int phase = spin->phase();
    clock.advance(1s);
    EXPECT_EQ(spin->phase(), phase);
}

}  // namespace
