// The time page opened by the log screens, headless in a window under small stand-ins of its
// parents: the event list's search time (resolution row, the All/Group title and its event-type
// list), the face and plate logs' searches with their filters, the face log settings; and the
// download option page's channel list.
#include <gtest/gtest.h>

#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/settings/CheckListController.h"

namespace {

using dlrules::LogFilter;

// Stands in for the event list. The page writes into `chosen` directly through the reference that
// dicEventType returns, while `start`, `search` and `resolutionSaves` record what the page hands
// back.
struct EventListDouble : DLTimeEventParent {
    std::optional<int64_t> start;
    bool search = false;
    int resolutionSaves = 0;
    std::vector<std::string> types;
    std::map<std::string, std::string> chosen;
    std::optional<int64_t> startTime() const override { return start; }
    void setStartTime(int64_t s) override { start = s; }
    bool isSearchAction() const override { return search; }
    void setIsSearchAction(bool on) override { search = on; }
    void saveResolutionChanged() override { ++resolutionSaves; }
    std::vector<std::string> eventTypeArr() const override { return types; }
    std::map<std::string, std::string>& dicEventType() override { return chosen; }
};

// Serves both the face and the plate log. The zeroed `time` doubles as a marker: a year of 0 means
// that no time record was given, and after the page has gone, that none was handed back.
struct FaceListDouble : DLTimeFaceParent {
    std::optional<int64_t> start;
    SYSTEMTIMERec time{};
    std::string name, plate;
    bool search = false;
    std::vector<ZKV::_tagZKV_FR> applied;
    std::optional<int64_t> startTime() const override { return start; }
    void setStartTime(int64_t s) override { start = s; }
    SYSTEMTIMERec getTimeInfo() const override { return time; }
    void setTimeInfo(const SYSTEMTIMERec& t) override { time = t; }
    std::string getLogName() const override { return name; }
    void setLogName(const std::string& n) override { name = n; }
    std::string getLogPlate() const override { return plate; }
    void setLogPlate(const std::string& p) override { plate = p; }
    void setIsSearchAction(bool on) override { search = on; }
    void applyWithCommand(const ZKV::_tagZKV_FR& config) override { applied.push_back(config); }
};

// The 9 seconds matter: pages with a seconds wheel must show them, the event search must drop
// them, and they differ from the 30 that eventPage sets.
const DLTime kShown{2025, 6, 14, 17, 42, 9};

// Shows one page at a time over an empty root screen, with the doubles as its parents. A test
// builds a page, calls show, works its controls, then leaves by tapRight or back and reads the
// doubles.
class TimePageLogs : public testing::Test {
protected:
    // Builds a fresh window and navigation on every call, so a test can show several pages in
    // turn. The page is pushed over `root`, which gives a pop somewhere to land. The layout comes
    // last, when the page's views exist.
    void show(std::shared_ptr<kit::ViewController> page) {
        root = std::make_shared<kit::ViewController>();
        window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 568});
        navigation = std::make_shared<kit::NavigationController>(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(page, false);
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // The first run lets queued work start, the clock step brings whatever waits on time due, and
    // the second run carries that out. Without the step an animated pop could still be under way
    // when a test looks at the top screen.
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        clock.advance(std::chrono::seconds(1));
        kit::RunLoop::main().runUntilIdle();
    }
    // Returns the message of the alert on screen and closes it, so the test can go on with the
    // page beneath; "" when no alert is shown.
    std::string alertText() {
        auto* alert = dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
        const std::string text = alert ? alert->message() : std::string();
        if (alert) alert->dismiss(false);
        kit::RunLoop::main().runUntilIdle();
        return text;
    }
    void back() {
        navigation->popViewController(true);
        settle();
    }
    // Gives "" when the page has no right button, so a missing button shows up as a plain text
    // mismatch.
    static std::string rightButton(kit::ViewController& page) {
        const auto& item = page.navigationItem().rightBarButtonItem();
        return item ? item->title() : std::string();
    }
    // The assertion ends only this helper, as it does in any void function: the test is marked
    // failed but goes on after the call.
    static void tapRight(kit::ViewController& page) {
        auto item = page.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        item->press();
    }
    // Types `text` into the page's field as the keyboard would, one character at a time.
    static void type(kit::TextField& field, const std::string& text) {
        // Focus is taken only when the field is not being edited yet. The characters then go in
        // singly, so the typing rule judges each by itself and a refused one does not hold back
        // those after it.
        if (!field.isEditing()) field.becomeFirstResponder();
        for (char c : text) field.insertText(std::string(1, c));
    }
    // An event search page over `events`. Its 30 seconds have no wheel of their own; they are
    // added when the picked time is handed back.
    std::shared_ptr<DLTimeTableViewController> eventPage(const std::shared_ptr<AddrItem>& item) {
        auto page = std::make_shared<DLTimeTableViewController>();
        page->isTimeSearch = page->isEventLog = true;
        page->eventParentView = &events;
        page->curItem = item;
        page->second = 30;
        return page;
    }
    // The face or the plate page over `faces`; `plate` decides which of the two log flags is set.
    // A test for the settings page also sets isFaceLogConfig before showing it.
    std::shared_ptr<DLTimeTableViewController> facePage(bool plate) {
        auto page = std::make_shared<DLTimeTableViewController>();
        page->isTimeSearch = true;
        (plate ? page->isLprLog : page->isFaceLog) = true;
        page->faceListView = &faces;
        return page;
    }
    // The window lets go of its root while the doubles and the clock still exist, and the loop
    // then runs what that leaves queued.
    ~TimePageLogs() override {
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // Members are destroyed in reverse order, so the clock and the doubles outlive the screens
    // below them. The pages keep plain pointers to the doubles.
    kit::TestClock clock;
    EventListDouble events;
    FaceListDouble faces;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
};

// An eight-channel device. The event search shows its resolution row when the record stream is
// supported and high quality is not forbidden, and its All/Group title for an AI device.
std::shared_ptr<AddrItem> recorder(bool recordStream, bool forbidden, bool ai) {
    auto item = std::make_shared<AddrItem>();
    item->videoSupportCH = 8;
    item->bRecordStreamSupport = recordStream ? 1 : 0;
    if (forbidden) item->setForbidden8MHQ(true);
    item->supportAIFunc = ai ? 1 : 0;
    return item;
}

// Two rules are checked apart: what may be typed, and what may be searched for. They differ on
// purpose in the cases below: a name may grow to 31 characters while typing, but only up to 21
// pass the search.
TEST(TimePageFilters, TypingAndSearchRulesOfNameAndPlate) {
    // Lengths on both sides of the limits: 21 and 22 for the name search, 31 for typing. Dropping
    // one character of `n31` gives 30, so one more just fits.
    const std::string n21(21, 'a'), n22(22, 'a'), n31(31, 'b');
    struct Case {
        const char* name;
        LogFilter filter;
        std::string text;
        // `length` characters from `at` on are replaced by `replacement`. The limit applies to the
        // result: pasting "XYZ" over all 7 characters of a full plate leaves 7 - 7 + 3 = 3 and is
        // allowed, while a digit added at its end would make 8.
        size_t at, length;
        std::string replacement;
        bool allowed;
    } typing[] = {
        {"name characters", LogFilter::Name, "ab", 2, 0, "9:/-.", true},
        {"a space", LogFilter::Name, "ab", 2, 0, " ", false},
        {"an underscore", LogFilter::Name, "ab", 1, 0, "_", false},
        {"name up to 31", LogFilter::Name, n31.substr(1), 30, 0, "b", true},
        {"name past 31", LogFilter::Name, n31, 31, 0, "b", false},
        {"return always", LogFilter::Name, n31, 31, 0, "\n", true},
        {"at the start, replacing nothing", LogFilter::Name, "ab", 0, 0, " ", true},
        {"deleting the last character", LogFilter::Name, "a", 0, 1, "", true},
        {"plate letters and digits", LogFilter::Plate, "AB1", 3, 0, "2", true},
        {"plate hyphen", LogFilter::Plate, "AB1", 3, 0, "-", false},
        {"plate past 7", LogFilter::Plate, "ABC1234", 7, 0, "5", false},
        {"plate paste over a selection", LogFilter::Plate, "ABC1234", 0, 7, "XYZ", true},
    };
    for (const auto& c : typing)
        EXPECT_EQ(dlrules::logFilterChangeAllowed(c.filter, c.text, c.at, c.length, c.replacement), c.allowed) << c.name;

    // Here the whole value is judged at once. Empty is valid for both filters and means no filter;
    // otherwise a plate needs 4 to 7 letters or digits.
    struct Search {
        const char* name;
        LogFilter filter;
        std::string value;
        bool valid;
    } search[] = {
        {"empty name", LogFilter::Name, "", true},
        {"name of the pattern", LogFilter::Name, "Gate:2/b-1.x", true},
        {"name with a space", LogFilter::Name, "Jo Ann", false},
        {"name of 21", LogFilter::Name, n21, true},
        {"name of 22 does not fit the query", LogFilter::Name, n22, false},
        {"empty plate", LogFilter::Plate, "", true},
        {"plate of 3", LogFilter::Plate, "AB1", false},
        {"plate of 4", LogFilter::Plate, "AB12", true},
        {"plate of 7", LogFilter::Plate, "AB12345", true},
        {"plate of 8", LogFilter::Plate, "AB123456", false},
        {"plate with a hyphen", LogFilter::Plate, "AB-123", false},
    };
    for (const auto& c : search) EXPECT_EQ(dlrules::logFilterValid(c.filter, c.value), c.valid) << c.name;
}

// Sections, headers, title and buttons of each log mode.
TEST_F(TimePageLogs, EachModeHasItsRowsTitleAndButton) {
    // The types stay the same for all modes, so the All/Group title depends on the device alone.
    events.types = {"motion-1", "line-2"};
    struct Case {
        const char* name;
        // A function rather than a page, so that each page is made in its own pass, after the one
        // before has been taken off the window.
        std::function<std::shared_ptr<DLTimeTableViewController>()> make;
        // Two sections are the plain event search. The resolution row or the text field adds a
        // third, and the settings page has just one.
        int sections;
        std::string header;
        std::string title, button;
        bool resolution, filterTitle, field, audio;
    } cases[] = {
        {"event search", [&] { return eventPage(recorder(false, false, false)); }, 2, "", "", "Search", false, false, false, false},
        {"event search, record stream", [&] { return eventPage(recorder(true, false, false)); }, 3, "", "", "Search", true, false, false, false},
        {"event search, high quality forbidden", [&] { return eventPage(recorder(true, true, false)); }, 2, "", "", "Search", false, false, false, false},
        {"event search, AI device", [&] { return eventPage(recorder(false, false, true)); }, 2, "", "", "Search", false, true, false, false},
        {"face log search", [&] { return facePage(false); }, 3, " ", "", "Search", false, false, true, false},
        {"plate log search", [&] { return facePage(true); }, 3, "", "", "Search", false, false, true, false},
        {"face log settings", [&] {
             // The settings page is the face page with one more flag, which replaces the time and
             // name rows by the audio switch.
             auto page = facePage(false);
             page->isFaceLogConfig = true;
             return page;
         }, 1, " ", "Face Recognition Log", "Apply", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = c.make();
        show(page);
        // The table is the first subview of the page's view; a view laid beneath it would break
        // this lookup.
        kit::TableView& table = *dynamic_cast<kit::TableView*>(page->view()->subviews().front().get());
        EXPECT_EQ(page->numberOfSections(table), c.sections);
        for (int s = 0; s < c.sections; ++s) EXPECT_EQ(page->titleForHeader(table, s), c.header) << s;
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(rightButton(*page), c.button);
        EXPECT_EQ(page->resolutionSegment() != nullptr, c.resolution);
        EXPECT_EQ(page->eventFilterSegment() != nullptr, c.filterTitle);
        EXPECT_EQ(page->logField() != nullptr, c.field);
        EXPECT_EQ(page->audioSwitch() != nullptr, c.audio);
        // The segments take the place of the title text, which is why the expected title of this
        // case is empty.
        if (c.filterTitle) {
            EXPECT_EQ(page->navigationItem().titleView().get(), page->eventFilterSegment());
            EXPECT_EQ(page->eventFilterSegment()->titleForSegment(0), "All");
            EXPECT_EQ(page->eventFilterSegment()->titleForSegment(1), "Group");
        }
        if (c.field) {
            // Compared as std::string: two char pointers would be compared by address, not by
            // text.
            const bool plate = c.name == std::string("plate log search");
            EXPECT_EQ(page->logField()->placeholder(), plate ? "Plate Number" : "Name");
            EXPECT_EQ(page->cellForRow(table, {2, 0})->textLabel().text(), plate ? "License Plate" : "Name");
            EXPECT_EQ(page->timePicker(1)->numberOfComponents(), 3) << "hours, minutes, seconds";
        } else if (c.sections > 1) {
            // The settings page is left out by its single section, as it has no time picker in
            // section 1.
            EXPECT_EQ(page->timePicker(1)->numberOfComponents(), 2) << "no seconds";
        }
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
}

// Search sets the list's flag and pops; leaving hands the time back with the page's seconds and
// has the resolution stored. Without Search, the time stays.
TEST_F(TimePageLogs, EventSearchHandsBackTheTimeAndTheResolution) {
    // Record stream support without the high quality ban, since the resolution row is shown only
    // then.
    auto item = recorder(true, false, false);
    item->dlResolution = 0;
    events.start = dlrules::localSecondsOf(kShown);
    auto page = eventPage(item);
    show(page);
    // The start time has 9 seconds, but with no seconds wheel the page reads back 0.
    EXPECT_EQ(page->pickedTime(0), (DLTime{2025, 6, 14, 17, 42, 0}));
    EXPECT_EQ(page->resolutionSegment()->selectedSegmentIndex(), 0);
    // The index is set and then the action sent by hand, as a tap would do both. The item takes
    // the new resolution straight away, not on leaving.
    page->resolutionSegment()->setSelectedSegmentIndex(1);
    page->resolutionSegment()->sendActions(kit::ValueChanged);
    EXPECT_EQ(item->dlResolution, 1) << "at once";

    // The wheels are moved and the page left by going back: the new time is dropped, yet the
    // resolution is still saved, because that save does not depend on Search.
    page->showTime(0, {2025, 7, 1, 6, 5, 0});
    back();
    EXPECT_EQ(events.start, dlrules::localSecondsOf(kShown)) << "no search, no new time";
    EXPECT_EQ(events.resolutionSaves, 1);

    page = eventPage(item);
    show(page);
    page->showTime(0, {2025, 7, 1, 6, 5, 0});
    tapRight(*page);
    settle();
    EXPECT_TRUE(events.search);
    EXPECT_EQ(navigation->topViewController(), root.get());
    // The wheels give 6:05:00 and the page's own 30 seconds are added: 6:05:30.
    EXPECT_EQ(events.start, dlrules::localSecondsOf({2025, 7, 1, 6, 5, 30}));
    // One save for each time a page was left, even though the second page's resolution was not
    // touched.
    EXPECT_EQ(events.resolutionSaves, 2);
}

// The "Group" segment lays the event-type list over the page; it edits the event list's choices
// (the last type on stays on), which the list gets when the overlay goes or the page leaves.
TEST_F(TimePageLogs, GroupSegmentEditsTheEventListsTypes) {
    events.types = {"motion-1", "line-2", "face-3"};
    // "1" is on and "0" is off, so the list opens with motion and line marked.
    events.chosen = {{"motion-1", "1"}, {"line-2", "1"}, {"face-3", "0"}};
    auto page = eventPage(recorder(false, false, true));
    show(page);
    kit::SegmentedControl& filter = *page->eventFilterSegment();
    filter.setSelectedSegmentIndex(1);
    filter.sendActions(kit::ValueChanged);
    // The list is an overlay inside the page's view, not a pushed screen, so the page remains on
    // top and its Search button can still be tapped.
    CheckListController* list = page->eventTypeList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->dataKind, 32);
    EXPECT_EQ(list->view()->superview(), page->view().get());
    EXPECT_EQ(list->entries(), events.types);
    ASSERT_TRUE(list->table());
    EXPECT_EQ(list->cellForRow(*list->table(), {0, 0})->textLabel().text(), "MOTION");
    // Marks for motion, line and face, step by step: 1,1,0 at first, 1,1,1 after the first tap,
    // then 0,1,1 and 0,0,1. The fourth tap would leave nothing marked, so it is refused.
    list->selectRow(2);  // face on
    list->selectRow(0);  // motion off
    list->selectRow(1);  // line off: face is the last on
    list->selectRow(2);  // and stays on
    EXPECT_TRUE(list->isMarked(2));
    // Until the overlay goes, the marks live in the list alone and the event list's map keeps its
    // old values.
    EXPECT_EQ(events.chosen["face-3"], "0") << "the list's map changes when the overlay goes";

    // Going back to "All" removes the overlay, and only then are the marks written to the map.
    filter.setSelectedSegmentIndex(0);
    filter.sendActions(kit::ValueChanged);
    EXPECT_EQ(page->eventTypeList(), nullptr);
    EXPECT_EQ(events.chosen, (std::map<std::string, std::string>{{"motion-1", "0"}, {"line-2", "0"}, {"face-3", "1"}}));

    // Shown again and the page leaves: the overlay goes with what it changed.
    filter.setSelectedSegmentIndex(1);
    filter.sendActions(kit::ValueChanged);
    ASSERT_TRUE(page->eventTypeList());
    // The reopened list starts from the map just written, where motion is "0", so this tap turns
    // it on. Search then leaves the page with the overlay still open, and the change must not be
    // lost.
    page->eventTypeList()->selectRow(0);
    tapRight(*page);
    settle();
    EXPECT_EQ(page->eventTypeList(), nullptr);
    EXPECT_EQ(events.chosen["motion-1"], "1");
    EXPECT_TRUE(events.search);
}

TEST_F(TimePageLogs, FaceLogSearchChecksTheNameAndHandsBackTimeAndRecord) {
    faces.name = "gate";
    // The order is year, month, day of week, day, hour, minute, second, millisecond, so this is
    // the same moment as `kShown`. `faces.start` stays empty: the page can have the time from
    // nowhere else.
    faces.time = {2025, 6, 0, 14, 17, 42, 9, 0};
    auto page = facePage(false);
    show(page);
    EXPECT_EQ(page->pickedTime(0), kShown) << "the list's time record";
    kit::TextField& field = *page->logField();
    EXPECT_EQ(field.text(), "gate");
    // Three characters are typed after "gate". The first two are refused and the third is taken,
    // giving "gatex".
    type(field, " _x");
    EXPECT_EQ(field.text(), "gatex") << "a space and an underscore are refused while typing";

    // 22 characters would pass while typing, where 31 is the limit, but not the search, where it
    // is 21. The alert must keep the page open and leave the list's search flag alone.
    field.setText(std::string(22, 'n'));
    tapRight(*page);
    EXPECT_EQ(alertText(), "The <Name> is invalid!");
    EXPECT_FALSE(faces.search);
    EXPECT_EQ(navigation->topViewController(), page.get());

    field.setText("Gate:2/b-1.x");
    page->showTime(0, {2025, 8, 2, 3, 4, 5});
    tapRight(*page);
    settle();
    EXPECT_EQ(faces.name, "Gate:2/b-1.x");
    EXPECT_TRUE(faces.search);
    EXPECT_EQ(navigation->topViewController(), root.get());
    // The time goes back twice, as a start time and as a record. The 5 seconds come from the third
    // wheel, unlike the event search, which adds the page's own.
    EXPECT_EQ(faces.start, dlrules::localSecondsOf({2025, 8, 2, 3, 4, 5}));
    EXPECT_EQ(faces.time.wYear, 2025);
    EXPECT_EQ(faces.time.wMonth, 8);
    // The day of week is handed back as 0 whatever the date is: 2 August 2025 is a Saturday, which
    // a filled-in field would give as 6.
    EXPECT_EQ(faces.time.wDayOfWeek, 0);
    EXPECT_EQ(faces.time.wDay, 2);
    EXPECT_EQ(faces.time.wHour, 3);
    EXPECT_EQ(faces.time.wMinute, 4);
    EXPECT_EQ(faces.time.wSecond, 5);
    EXPECT_EQ(faces.time.wMilliseconds, 0);
}

TEST_F(TimePageLogs, PlateLogSearchAndGoingBackWithoutSearch) {
    faces.plate = "AB12";
    // The time record stays zeroed, so the page has to fall back on the start time.
    faces.start = dlrules::localSecondsOf(kShown);
    auto page = facePage(true);
    show(page);
    EXPECT_EQ(page->pickedTime(0), kShown) << "no time record: the start time";
    // Three characters, one short of the smallest plate that the search accepts.
    page->logField()->setText("AB1");
    tapRight(*page);
    EXPECT_EQ(alertText(), "The <License Plate> is invalid!");
    // The refused text is still in the field when the page is left. Without a search neither it
    // nor the time reaches the list.
    back();
    EXPECT_EQ(faces.plate, "AB12");
    EXPECT_EQ(faces.time.wYear, 0) << "no search, nothing handed back";

    page = facePage(true);
    show(page);
    page->logField()->setText("");
    // An empty field passes the check and replaces the stored "AB12", so the next search runs over
    // all plates.
    tapRight(*page);
    settle();
    EXPECT_EQ(faces.plate, "") << "an empty plate clears the filter";
    EXPECT_TRUE(faces.search);
    EXPECT_EQ(faces.time.wYear, 2025);
}

TEST_F(TimePageLogs, FaceLogSettingsApplyTheAudioSwitchAndStay) {
    ZKV::_tagZKV_FR config{};
    config.audioEnable = 0;
    // A value the page has no row for: it must come back unchanged with the applied settings.
    config.interval = 150;
    auto page = facePage(false);
    page->isFaceLogConfig = true;
    // Given before the page is shown, so the audio switch comes up with the stored setting, here
    // off.
    page->initFRInfo(config);
    show(page);
    kit::TableView& table = *dynamic_cast<kit::TableView*>(page->view()->subviews().front().get());
    EXPECT_EQ(page->cellForRow(table, {0, 0})->textLabel().text(), "Audio");
    ASSERT_TRUE(page->audioSwitch());
    EXPECT_FALSE(page->audioSwitch()->isOn());
    // Changing the switch applies nothing yet; the settings go to the list once, with the Apply
    // button.
    page->audioSwitch()->setOn(true);
    page->audioSwitch()->sendActions(kit::ValueChanged);
    tapRight(*page);
    settle();
    ASSERT_EQ(faces.applied.size(), 1u);
    EXPECT_EQ(faces.applied[0].audioEnable, 1);
    EXPECT_EQ(faces.applied[0].interval, 150);
    EXPECT_EQ(navigation->topViewController(), page.get()) << "the page stays";
    back();
    // Applying settings is not a search, so the flag that makes the list search again must stay
    // off.
    EXPECT_FALSE(faces.search);
}

// The option page's channel row: the logged-in device's channels (16 when it reports none),
// the page's channel marked, a tap setting it at once.
TEST_F(TimePageLogs, DownloadChannelListOffersTheLoggedInDevicesChannels) {
    // The page asks this host for the logged-in device, whose channel count decides the length of
    // the list.
    struct Host : DLOptionHost {
        std::shared_ptr<AddrItem> login;
        int32_t iViewState() const override { return 27; }
        void startTimeSearch(const DLParam&, int) override {}
        std::shared_ptr<AddrItem> loggedInItem() const override { return login; }
    };
    // 0 stands for a device that reports no channels and gets 16 rows; 1 and 8 give as many rows
    // as reported.
    for (int reported : {0, 1, 8}) {
        SCOPED_TRACE(reported);
        Host host;
        host.login = recorder(false, false, false);
        host.login->videoSupportCH = uint8_t(reported);
        auto page = std::make_shared<DLOptionTableViewController>(host);
        page->curItem = recorder(false, false, false);  // 8 channels: the logged-in device counts
        // Channels count from 1 and rows from 0, so channel 3 is marked in row 2. With 8 channels
        // the mark is thus not on the first row, where a wrong default would go unnoticed.
        page->channel = reported == 8 ? 3 : 1;
        show(page);
        page->dlCHSetting();
        settle();
        auto* list = dynamic_cast<CheckListController*>(navigation->topViewController());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->dataKind, 3);
        const size_t count = reported == 0 ? 16 : size_t(reported);
        ASSERT_EQ(list->entries().size(), count);
        EXPECT_EQ(list->entries().front(), "CH1");
        EXPECT_EQ(list->entries().back(), "CH" + std::to_string(count));
        EXPECT_TRUE(list->isMarked(page->channel - 1));
        // The last row is count - 1 and sets channel count: row 15 gives channel 16 when nothing
        // is reported.
        list->selectRow(int(count) - 1);
        EXPECT_EQ(page->channel, int(count)) << "at once";
        back();
        // The option page's own row must show the new channel after the return, not just hold it.
        EXPECT_EQ(page->rowText(0), "CH" + std::to_string(count));
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
}

}  // namespace
