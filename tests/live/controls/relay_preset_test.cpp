// The relay panel (which items show on, what a tap sends, its pages and arrows) and the preset
// panel (its number filter, the commands its buttons hand to the feature bar, the XML those
// commands become as xmllint reads it, and the move above the keyboard on phones).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "kit/NotificationCenter.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/controls/LiveRelayView.h"
#include "live/controls/PTZPanelRules.h"
#include "live/controls/PresetPanelRules.h"
#include "live/controls/RelayPanelRules.h"
#include "live/controls/YEQLivePresetView.h"
#include "tests/support/ReviewedPicture.h"

using namespace livecontrols;
using namespace std::chrono_literals;

namespace {

// Leaves the list mode at its default, so the items are read from the masks. Channel n is bit n -
// 1: channel 3 is 0b100.
RelayStatus bits(uint32_t local, uint32_t camera) {
    RelayStatus s;
    s.alarmOutMask = local;
    s.cameraAlarmOutMask = camera;
    return s;
}

RelayStatus lists(std::string local, std::string camera) {
    RelayStatus s;
    // Mode 2 makes the comma-separated channel lists count in place of the masks, which is how
    // channels above 16 can be on.
    s.listMode = 2;
    s.alarmOutList = std::move(local);
    s.cameraAlarmOutList = std::move(camera);
    return s;
}

}  // namespace

// The kind is matched as a prefix in any letter case, and then selects the local or the camera
// status. In the bit form only channels 1 to 16 can be on: channel 16 is 1 << 15 = 0x8000, and
// channel 17 stays off even with all 32 bits set. A channel text that doesn't parse counts as 0,
// which has no bit.
TEST(RelayRules, ItemStateByKindChannelAndStatus) {
    struct Case {
        const char* name;
        const char* kind;
        const char* channel;
        RelayStatus status;
        bool on;
    } cases[] = {
        {"local channel 3 reads bit 2", "Local", "CH3", bits(0b100, 0), true},
        {"kind in any letter case", "lOCAL", "CH3", bits(0b100, 0), true},
        {"longer kind text starting with the word", "LocalBox", "CH3", bits(0b100, 0), true},
        {"local reads the local bits only", "Local", "CH3", bits(0, 0b100), false},
        {"camera reads the camera bits", "CAMERA", "CH1", bits(0, 1), true},
        {"channel 16 is the top bit", "Local", "CH16", bits(0x8000, 0), true},
        {"channel 17 is off in the bit form", "Local", "CH17", bits(0xFFFFFFFF, 0), false},
        {"channel 17 by the list", "Local", "CH17", lists("1,17", ""), true},
        {"list form ignores the bits", "Local", "CH3", [] { auto s = lists("1", ""); s.alarmOutMask = 4; return s; }(), false},
        {"camera list", "Camera", "CH5", lists("5", "2,5"), true},
        {"another box is always off", "IOBox", "CH1", bits(0xFFFF, 0xFFFF), false},
        {"a short kind is no match", "Loc", "CH1", bits(1, 1), false},
        {"unreadable channel is 0: off in bits", "Local", "C3", bits(0xFFFF, 0), false},
        {"lower-case prefix does not read", "Local", "ch3", bits(0xFFFF, 0), false},
        {"blanks after the prefix read", "Local", "CH 2", bits(2, 0), true},
        {"negative channel is off", "Local", "CH-1", bits(0xFFFF, 0), false},
        {"channel 0 is off in bits", "Local", "CH0", bits(0xFFFF, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(relayItemOn(c.kind, c.channel, c.status), c.on) << c.name;
}

TEST(RelayRules, ChannelTextsPagesAndTapParameters) {
    // Reading stops at the first character that is no digit, so "CH12x" is 12. A missing number
    // and one too large for an int both give 0 instead of a wrapped value.
    const std::pair<const char*, int> channels[] = {{"CH3", 3}, {"CH12x", 12}, {"CH", 0}, {"", 0}, {"CH99999999999", 0}};
    for (const auto& [text, n] : channels) EXPECT_EQ(relayChannel(text), n) << text;
    // Four items fill a page and a started page counts whole: 5 items need 2 pages and 9 need 3.
    // No items still make one page, so the level count is at least 1.
    const std::pair<int, int> pages[] = {{0, 1}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}};
    for (const auto& [items, levels] : pages) EXPECT_EQ(relayTotalLevel(items), levels) << items;
    // The second argument is the present state, and the parameter asks for the opposite one. Item
    // 4 when off gives 4 + 256 = 260 to switch on; when on it gives plain 4 to switch off.
    EXPECT_EQ(relaySwitchParameter(0, 0), 256);
    EXPECT_EQ(relaySwitchParameter(4, 0), 260);
    EXPECT_EQ(relaySwitchParameter(4, 1), 4);
}

namespace {

struct RelayHost : LiveRelayHost {
    // An empty optional plays the part of having no live record, which is the state a new host
    // starts in.
    std::optional<RelayRecord> record;
    std::vector<std::pair<int, int>> sent;
    bool pad = false;
    std::optional<RelayRecord> relayRecord() const override { return record; }
    void storeRelayStates(const std::vector<uint8_t>& states) override {
        // Writes the states back into the same record the panel reads, stopping at the shorter of
        // the two lists. It needs a record to be set, because it dereferences the optional
        // directly.
        for (size_t i = 0; i < states.size() && i < record->items.size(); ++i) record->items[i].state = states[i];
    }
    void sendDeviceCommand(int action, int param) override { sent.emplace_back(action, param); }
    bool isPad() const override { return pad; }
};

// The members are built in the order they are declared: the touches need the window and the clock,
// and the panel needs the host. Keep that order when adding members.
struct RelayPanel : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<RelayHost> host = std::make_shared<RelayHost>();
    std::shared_ptr<LiveRelayView> panel = kit::make<LiveRelayView>(kit::Rect{0, 300, 320, 66}, host);

    RelayPanel() {
        window->addSubview(panel);
        window->makeKeyAndVisible();
    }
    void items(const std::vector<std::pair<const char*, const char*>>& kindAndChannel, RelayStatus status = {}) {
        RelayRecord r;
        // Numbers the names from 1, so the fifth item is "Out 5", and starts every item with state
        // 0. A state of 1 found later must therefore have been written by the panel.
        int n = 0;
        for (const auto& [kind, channel] : kindAndChannel)
            r.items.push_back({kind, channel, "Out " + std::to_string(++n), 0});
        r.status = std::move(status);
        host->record = std::move(r);
    }
    void tap(kit::View& v) {
        // The centre is converted to window coordinates because the touches are aimed at the
        // window, not at the view. This also takes the scroll offset of the panel into account.
        fingers.tap(v.convertPointTo(v.bounds().center(), nullptr));
        // A second of test time passes before the caller looks at the result, and keeps two taps
        // in a row apart.
        clock.advance(1s);
    }
    bool visible(kit::View& v) {
        // The frame of a button is in content coordinates, so it is compared with the scrolled
        // range: at offset 320 the visible part runs from 320 to 640. The button must fit in
        // whole, and only the horizontal direction is checked.
        const kit::Rect inPanel = v.frame();
        return !v.isHidden() && inPanel.minX() >= panel->contentOffset().x &&
               inPanel.maxX() <= panel->contentOffset().x + panel->bounds().width();
    }
};

}  // namespace

// Five items at four a page give two pages, and two pages of 320 points give the content width of
// 640. Level counts from 0, so the second page is level 1 at offset 320.
TEST_F(RelayPanel, FiveItemsMakeTwoPagesWalkedByTheArrows) {
    items({{"Local", "CH1"}, {"Local", "CH2"}, {"Local", "CH3"}, {"Camera", "CH1"}, {"Camera", "CH2"}});
    panel->initView();
    ASSERT_TRUE(panel->bInitView);
    EXPECT_EQ(panel->btnCount, 5);
    EXPECT_EQ(panel->totalLevel, 2);
    EXPECT_EQ(panel->contentSize().width, 640);
    ASSERT_EQ(panel->arrLabel().size(), 5u);
    EXPECT_EQ(panel->arrLabel()[4]->text(), "Out 5");
    // Page 1: four buttons, the right arrow; the left one waits outside the visible page.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(visible(*panel->arrButton()[size_t(i)])) << i;
    EXPECT_FALSE(visible(*panel->arrButton()[4]));
    EXPECT_TRUE(visible(panel->btnRight()));
    EXPECT_FALSE(visible(panel->btnLeft()));

    tap(panel->btnRight());
    EXPECT_EQ(panel->level, 1);
    EXPECT_EQ(panel->contentOffset().x, 320);
    EXPECT_TRUE(visible(*panel->arrButton()[4]));
    EXPECT_TRUE(visible(panel->btnLeft()));
    EXPECT_TRUE(panel->btnRight().isHidden()) << "no arrow on to a page that does not exist";
    // The hidden arrow can't be touched, so its handler is called directly. This checks that the
    // handler itself stops at the last page and doesn't rely on the arrow being hidden.
    panel->ButtonClicked(LiveRelayView::kTagRight);
    EXPECT_EQ(panel->level, 1);

    tap(panel->btnLeft());
    EXPECT_EQ(panel->level, 0);
    EXPECT_FALSE(panel->btnRight().isHidden());
    EXPECT_TRUE(host->sent.empty());

    // A swipe that ends on page 2 makes it the current one.
    panel->setContentOffset({320, 0});
    // Moving the offset from code is no swipe, so the end of the scroll is reported by hand. The
    // level then follows from the offset: 320 / 320 = 1.
    panel->delegate()->scrollViewDidEndDecelerating(*panel);
    EXPECT_EQ(panel->level, 1);
    EXPECT_TRUE(panel->btnRight().isHidden());
    // Resetting must bring back both the level and the offset, since a later arrow tap starts from
    // the level.
    panel->resetViewPos();
    EXPECT_EQ(panel->level, 0);
    EXPECT_EQ(panel->contentOffset().x, 0);
}

TEST_F(RelayPanel, UpToFourItemsShowNoArrows) {
    // Four is the largest number of items that still fits on one page, so this is the boundary
    // next to the five items above.
    items({{"Local", "CH1"}, {"Local", "CH2"}, {"Local", "CH3"}, {"Local", "CH4"}});
    panel->initView();
    EXPECT_EQ(panel->totalLevel, 1);
    EXPECT_TRUE(panel->btnLeft().isHidden());
    EXPECT_TRUE(panel->btnRight().isHidden());
}

TEST_F(RelayPanel, ButtonsShowTheReportedStateAndTapsAskForTheOther) {
    RelayStatus status = bits(0b100, 0);
    // Item order differs from channel order on purpose: the first button shows channel 3 and the
    // second channel 1. The third has the channel whose bit is set, but a kind that never reads as
    // on.
    items({{"local", "CH3"}, {"Local", "CH1"}, {"Siren", "CH3"}}, status);
    panel->initView();
    auto& buttons = panel->arrButton();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_FALSE(buttons[1]->isSelected());
    EXPECT_FALSE(buttons[2]->isSelected());
    EXPECT_EQ(host->record->items[0].state, 1) << "the state is written back into the item";

    for (size_t i = 0; i < 3; ++i) tap(*buttons[i]);
    // The parameter is built from the item's index and not from its channel. Item 0 is on, so it
    // is asked to go off with 0; items 1 and 2 are off and get 256 added, which makes 257 and 258.
    EXPECT_EQ(host->sent, (std::vector<std::pair<int, int>>{{24, 0}, {24, 1 + 256}, {24, 2 + 256}}));
    EXPECT_TRUE(buttons[1]->isSelected() == false) << "a tap alone changes no look";

    // The device reports output 1 on and output 3 off.
    host->record->status = bits(0b001, 0);
    panel->updateButtonStatus();
    EXPECT_FALSE(buttons[0]->isSelected());
    EXPECT_TRUE(buttons[1]->isSelected());
    host->sent.clear();
    tap(*buttons[1]);
    // The same button that sent 257 before now sends 1, because the tap goes by the state
    // refreshed from the status.
    EXPECT_EQ(host->sent, (std::vector<std::pair<int, int>>{{24, 1}}));
}

TEST_F(RelayPanel, WithoutALiveRecordNothingIsBuiltOrSent) {
    panel->initView();
    EXPECT_FALSE(panel->bInitView);
    // The click is made directly as there is no button to touch yet; without a record it must
    // neither send nor fail.
    panel->ButtonClicked(1);
    EXPECT_TRUE(host->sent.empty());

    // A record whose list shrank since the panel was built: a tap past its end sends nothing.
    items({{"Local", "CH1"}, {"Local", "CH2"}});
    panel->initView();
    // The panel still has two buttons while the record holds one item. The limit has to be that of
    // the record at the time of the tap, not the button count from when the panel was built.
    host->record->items.pop_back();
    panel->ButtonClicked(2);
    EXPECT_TRUE(host->sent.empty());
}

TEST_F(RelayPanel, ClosingOnATabletRemovesTheButtonsOnAPhoneKeepsThem) {
    items({{"Local", "CH1"}, {"Local", "CH2"}});
    panel->initView();
    // Holding the button keeps it alive after the panel drops its list, so the last check can tell
    // that it was also taken out of its superview.
    auto first = panel->arrButton()[0];
    panel->closeView();
    EXPECT_TRUE(panel->bInitView);
    host->pad = true;
    panel->closeView();
    EXPECT_FALSE(panel->bInitView);
    EXPECT_TRUE(panel->arrButton().empty());
    EXPECT_FALSE(first->superview());
}

// ------------------------------------------------------------------------------------ presets

TEST(PresetRules, FilterTakesDigitsFromOneTo255) {
    // The first text is the whole field as it would be after the edit, the second only what was
    // inserted. The value counts, not the length: "007" is 7 and passes, "1000" is too large.
    // Empty text must pass or the field could not be cleared, and a line break passes so that
    // Return can reach the field.
    struct Case {
        const char* result;
        const char* inserted;
        bool accepted;
    } cases[] = {
        {"1", "1", true},      {"255", "5", true},    {"007", "7", true},   {"", "", true},
        {"12\n", "\n", true},  {"0", "0", false},     {"00", "0", false},   {"256", "6", false},
        {"1a", "a", false},    {"\"", "\"", false},   {"1'", "'", false},   {"+5", "+", false},
        {" 5", " ", false},    {"-1", "-", false},    {"5&", "&", false},   {"1000", "0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(presetInputAccepted(c.result, c.inserted), c.accepted) << '"' << c.result << '"';
}

namespace {

// xmllint's verdict on `xml`: empty when well formed, else its message.
std::string xmllintErrors(const std::string& xml) {
    // The process id in the name keeps test programs that run at the same time from overwriting
    // each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("vm-preset-" + std::to_string(::getpid()) + ".xml");
    // The stream is a temporary and is closed at the end of this statement, so the text is on disk
    // before xmllint opens the file.
    std::ofstream(path) << xml;
    std::string out;
    // Messages are joined to the normal output and the exit status is added as a last line. Only a
    // silent run with status 0 equals "status=0\n"; a message, a failing status or a missing
    // xmllint makes the text differ and ends up in the test output.
    if (FILE* p = popen(("xmllint --noout " + path.string() + " 2>&1; echo status=$?").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    std::filesystem::remove(path);
    return out == "status=0\n" ? std::string() : out;
}

// The text content of `element` as xmllint's XPath reads it from `xml`.
std::string xpath(const std::string& xml, const std::string& expr) {
    const auto path = std::filesystem::temp_directory_path() / ("vm-preset-x-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path) << xml;
    std::string out;
    // The expression is put between single quotes for the shell, so it must not contain one
    // itself. Error messages are dropped, so an expression that fails on the XML reads as an empty
    // string.
    if (FILE* p = popen(("xmllint --xpath '" + expr + "' " + path.string() + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    std::filesystem::remove(path);
    // xmllint ends its result with a line break; one is removed so that the value can be compared
    // exactly.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(PresetRules, GoAddDelBecomeWellFormedCameraCommands) {
    struct Case {
        PresetAction action;
        const char* typed;
        const char* command;
        const char* flag;  // the flag element's text, "" when absent
    } cases[] = {
        {PresetAction::Go, "007", "callpreset", ""},
        {PresetAction::Add, "12", "setpreset", "1"},
        {PresetAction::Del, "255", "clearpreset", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto command = presetCommand(c.action, c.typed);
        ASSERT_TRUE(command);
        // The command passed to the feature bar is the name, "&" and the digits as typed, for
        // example "callpreset&007". litePresetText then has to split it again into the XML
        // elements.
        EXPECT_EQ(*command, std::string(c.command) + "&" + c.typed);
        const std::string xml = litePresetText(*command);
        EXPECT_EQ(xmllintErrors(xml), "");
        EXPECT_EQ(xpath(xml, "string(/xml/cmd)"), c.command);
        EXPECT_EQ(xpath(xml, "string(/xml/preset)"), c.typed) << "sent as typed";
        EXPECT_EQ(xpath(xml, "string(/xml/flag)"), c.flag);
        // The first character of the flag text decides: an empty text starts with the terminator,
        // which is false, so only cmd and preset are expected. The count would catch an empty flag
        // element, which string() alone reads the same as an absent one.
        EXPECT_EQ(xpath(xml, "count(/xml/*)"), *c.flag ? "3" : "2");
    }
    // The command builder checks the number again by itself, and so gives nothing even for text
    // that did not pass through the field's filter.
    for (const char* bad : {"", "0", "256", "1a", "\"1\""})
        EXPECT_FALSE(presetCommand(PresetAction::Go, bad)) << bad;
}

namespace {

struct PresetHost : LivePresetHost {
    std::vector<std::string> commands;
    std::vector<std::pair<int, int>> toggles;
    bool pad = false;
    void presetCmd(const std::string& text) override { commands.push_back(text); }
    void toggleThirdPanel(int id, int mode) override { toggles.emplace_back(id, mode); }
    bool isPad() const override { return pad; }
};

struct PresetPanel : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 375, 667});
    kit::SyntheticTouches fingers{*window, &clock};
    std::shared_ptr<PresetHost> host = std::make_shared<PresetHost>();
    // Built in open() and not with the other members, because the host must already say whether it
    // is a tablet when the panel is created and initialised.
    std::shared_ptr<YEQLivePresetView> panel;

    void open(bool pad = false) {
        host->pad = pad;
        panel = kit::make<YEQLivePresetView>(kit::Rect{0, 487, 375, 60}, host);
        window->addSubview(panel);
        window->makeKeyAndVisible();
        panel->initView();
        // Lays the window out at once, so that the buttons have their final frames before a test
        // taps them.
        window->layoutIfNeeded();
    }
    void tap(kit::View& v) {
        fingers.tap(v.convertPointTo(v.bounds().center(), nullptr));
        clock.advance(1s);
    }
    // Types into the field as the keyboard would, one character at a time.
    void type(const std::string& text) {
        // Each character is its own edit and is judged alone by the filter. Inserting the text in
        // one call would have it judged as a whole, as a paste is.
        for (char c : text) panel->txtNo().insertText(std::string(1, c));
    }
};

}  // namespace

TEST_F(PresetPanel, TypedNumberIsFilteredAndSentAsTyped) {
    open();
    EXPECT_EQ(panel->button(YEQLivePresetView::kTagGo).title(), "Go");
    EXPECT_EQ(panel->button(YEQLivePresetView::kTagQuit).title(), "Quit");
    tap(panel->txtNo());
    ASSERT_TRUE(panel->txtNo().isEditing());
    // A lone 0 is outside the range, so a number with leading zeros can't be typed digit by digit;
    // it only gets in when inserted at once.
    type("0");
    EXPECT_EQ(panel->txtNo().text(), "") << "0 refused";
    type("x\"'<");
    EXPECT_EQ(panel->txtNo().text(), "") << "letters and quotes refused";
    // Typed at once (a paste): leading zeros pass as long as the value is in range.
    panel->txtNo().insertText("007");
    EXPECT_EQ(panel->txtNo().text(), "007");
    tap(panel->button(YEQLivePresetView::kTagGo));
    panel->txtNo().setText("25");
    // Puts the caret behind the "25" with nothing selected, so the next digit would make 256. With
    // the caret elsewhere the result would be another number.
    panel->txtNo().setSelectedRange({2, 0});
    ASSERT_TRUE(panel->txtNo().isEditing());
    type("6");
    EXPECT_EQ(panel->txtNo().text(), "25") << "256 refused";
    type("\n");
    EXPECT_EQ(panel->txtNo().text(), "25") << "Return ends editing, adds nothing";
    EXPECT_FALSE(panel->txtNo().isEditing());
    tap(panel->button(YEQLivePresetView::kTagAdd));
    tap(panel->button(YEQLivePresetView::kTagDel));
    // The order of the taps shows in the list. Go kept the leading zeros, and Add and Del both
    // used the 25 that the refused 6 and the line break had left unchanged.
    EXPECT_EQ(host->commands, (std::vector<std::string>{"callpreset&007", "setpreset&25", "clearpreset&25"}));

    // Deleting everything is accepted; an empty field sends nothing.
    tap(panel->txtNo());
    // Replacing the selection with nothing is one edit with an empty result, which the filter has
    // to accept.
    panel->txtNo().selectAll();
    panel->txtNo().deleteBackward();
    EXPECT_EQ(panel->txtNo().text(), "");
    tap(panel->button(YEQLivePresetView::kTagGo));
    // The count stays at three, so the Go tap on the empty field added no command.
    EXPECT_EQ(host->commands.size(), 3u);

    tap(panel->button(YEQLivePresetView::kTagQuit));
    EXPECT_EQ(host->toggles, (std::vector<std::pair<int, int>>{{3000, 0}}));
    EXPECT_EQ(host->commands.size(), 3u) << "Quit sends nothing";
}

TEST_F(PresetPanel, PhonePanelRisesAboveTheKeyboardAndComesBack) {
    open();
    const kit::Rect normal = panel->frame();
    auto& center = kit::NotificationCenter::defaultCenter();
    // The top edge of the keyboard is at 667 - 216 = 451, while the panel reaches down to 487 + 60
    // = 547. It would be covered by 96 points if it did not move.
    const kit::KeyboardInfo keyboard{{0, 667 - 216, 375, 216}, 0.25};
    center.post(kit::kKeyboardWillShow, nullptr, keyboard);
    // One second is well past the 0.25 seconds of the keyboard movement, so the frame is compared
    // at rest.
    clock.advance(1s);
    EXPECT_EQ(panel->frame().maxY(), 667 - 216) << "the bottom touches the keyboard";
    center.post(kit::kKeyboardWillHide, nullptr, keyboard);
    clock.advance(1s);
    EXPECT_EQ(panel->frame(), normal);

    // Closed: the panel no longer follows the keyboard.
    panel->closeView();
    EXPECT_FALSE(panel->bKeyboardNotify);
    center.post(kit::kKeyboardWillShow, nullptr, keyboard);
    clock.advance(1s);
    EXPECT_EQ(panel->frame(), normal);
}

TEST_F(PresetPanel, TabletPanelStaysWhereItIs) {
    open(true);
    // The frame given to the constructor starts at 487 and is 375 wide; on a tablet the panel
    // takes its own position and a width of 414 instead.
    EXPECT_EQ(panel->frame(), (kit::Rect{0, 0, 414, 60}));
    EXPECT_FALSE(panel->bKeyboardNotify);
    // This keyboard frame lies over the panel, so a panel that followed the keyboard would visibly
    // move.
    kit::NotificationCenter::defaultCenter().post(kit::kKeyboardWillShow, nullptr,
                                                  kit::KeyboardInfo{{0, 0, 414, 300}, 0.25});
    clock.advance(1s);
    EXPECT_EQ(panel->frame(), (kit::Rect{0, 0, 414, 60}));
}

// Both panels as a phone shows them: the relay panel's first page with one output on and its
// arrow to the next page, and the preset panel with a number typed.
TEST_F(PresetPanel, LooksMatchTheReviewedPicture) {
    auto sheet = kit::make<kit::View>(kit::Rect{0, 0, 375, 126});
    sheet->setBackgroundColor(kit::Color::gray(0.9));
    auto relayHost = std::make_shared<RelayHost>();
    RelayRecord record;
    // Five names make a second page, which brings the right arrow into the picture, and the long
    // one shows how a label copes with too little room. The channels run from CH1, since the size
    // is read before the item is added.
    for (const char* name : {"Gate", "Porch light", "A very long output name", "Siren", "Spare"})
        record.items.push_back({"Local", "CH" + std::to_string(record.items.size() + 1), name, 0});
    // Bit 1 is channel 2, so "Porch light" is the one output drawn as on.
    record.status = bits(0b10, 0);
    relayHost->record = record;
    auto relay = kit::make<LiveRelayView>(kit::Rect{0, 0, 375, 66}, relayHost);
    sheet->addSubview(relay);
    relay->initView();
    host->pad = false;
    // Starts at 66, right below the relay panel, and the two heights 66 + 60 fill the 126 points
    // of the sheet. open() is not used, so the fixture's own panel stays unbuilt.
    auto preset = kit::make<YEQLivePresetView>(kit::Rect{0, 66, 375, 60}, host);
    sheet->addSubview(preset);
    preset->initView();
    preset->txtNo().setText("12");
    sheet->layoutIfNeeded();
    const auto check = testsupport::checkReviewedPicture(
        kit::renderToImage(*sheet, 1), std::filesystem::path(VM_SOURCE_DIR) / "tests/live/controls/fixtures/relay_preset_panels.png");
    // A run that has just written the picture would only compare it with itself, so it is reported
    // as skipped and not as passed.
    if (check.rewritten) GTEST_SKIP() << "fixtures rewritten: review them before committing";
    EXPECT_EQ(check.mismatch, "");
}
