// The download option page and the time page, headless in a window: the option page's Play
// (refused for an empty range, handed back or starting a time search), the time page's return
// to it (the locked end follows the start by three minutes), and the range mode's Apply with
// its size query and free-space decision.
#include <gtest/gtest.h>

#include "kit/AlertController.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "live/view/BKController.h"
#include "tests/live/view/pad_root_support.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/DLTimeTableViewController.h"

namespace {

// Host of the option page that carries nothing out. Time searches go to `searches`, while the
// calls made on leaving go to `steps` in the order they arrive, so a test can compare the whole
// sequence at once. A started search leaves no trace in `steps`.
struct RecordingHost : DLOptionHost {
    // The state decides what Play does: with 27 the page starts a time search itself, while with 9
    // it does so only for an event list search and otherwise hands the choice back.
    int32_t state = 27;
    std::vector<std::pair<DLParam, int>> searches;
    int32_t iViewState() const override { return state; }
    void startTimeSearch(const DLParam& window, int playType) override { searches.emplace_back(window, playType); }
    void returnFromTimeSearch(bool eventListSearch) override {
        // The flag is folded into the text, so comparing `steps` also checks which kind of search
        // was ended.
        steps.push_back(eventListSearch ? "return 9" : "return 27");
    }
    bool returningToRoot() const override { return returning; }
    void setReturningToRoot(bool on) override {
        // The value is stored as well as recorded, because the page can ask returningToRoot()
        // again later in the same sequence.
        returning = on;
        steps.push_back("returningToRoot");
    }
    void removePlayView(const std::shared_ptr<kit::ViewController>&) override { steps.push_back("removePlayView"); }
    void showAddressBook() override { steps.push_back("showAddressBook"); }
    void popToAddressBook() override { steps.push_back("popToAddressBook"); }
    bool returning = false;
    std::vector<std::string> steps;
};

// Keeps what the time page hands to the timeline screen. An absent range is recorded as
// "(cancelled)", which keeps a cancel apart from a page that reported nothing at all.
struct RecordingPlayView : DLTimePlayView {
    std::vector<std::string> ranges;
    std::vector<int64_t> sizes;
    void popExternalTimeLayoutWithTimeStrVal(const std::optional<std::string>& r) override {
        ranges.push_back(r.value_or("(cancelled)"));
    }
    void popExternalTimeLayoutWithFileSize(int64_t s) override { sizes.push_back(s); }
};

// Fields run from year to second, so this is 2024-03-07 09:00:00; the expected texts and minutes
// in the tests below are worked out from it.
const DLTime kStart{2024, 3, 7, 9, 0, 0};

// Puts a page on a real navigation stack in a window and drives it with the main run loop and a
// test clock. A test calls show() first, then acts on the page, then settle() where a slide is
// involved, and alertText() to read and clear an alert.
class DownloadPagesTest : public testing::Test {
protected:
    // Shows `page` on a navigation stack whose root is a plain screen.
    void show(std::shared_ptr<kit::ViewController> page) {
        // The plain root lets a test tell that the page has closed: the top of the stack is then
        // `root` again.
        root = std::make_shared<kit::ViewController>();
        window = kit::make<kit::Window>(kit::Rect{0, 0, 320, 480});
        navigation = std::make_shared<kit::NavigationController>(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Pushed without animation, so one run of the loop and a layout pass are enough and the
        // clock need not move.
        navigation->pushViewController(page, false);
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Lets the navigation's slide end on the test clock.
    void settle() {
        // The order matters: the first run lets posted work begin the slide, the clock then moves
        // past its end, and the second run carries out what the end of the slide has posted.
        kit::RunLoop::main().runUntilIdle();
        clock.advance(std::chrono::seconds(1));
        kit::RunLoop::main().runUntilIdle();
    }
    // Returns the message of the alert on show, or an empty text when there is none, so a test can
    // compare with "" to demand that no alert came up. The alert is dismissed on the way, which
    // means a second call does not see it again.
    std::string alertText(kit::ViewController& page) {
        // Alerts are presented by the page's full-screen container, the navigation controller.
        kit::ViewController* shown = page.presentedViewController();
        if (!shown && navigation) shown = navigation->presentedViewController();
        auto* alert = dynamic_cast<kit::AlertController*>(shown);
        const std::string text = alert ? alert->message() : std::string();
        if (alert) alert->dismiss(false);
        kit::RunLoop::main().runUntilIdle();
        return text;
    }
    // Taking the root away makes a shown page leave now, while the host and the clock still exist,
    // and the loop then runs whatever that leaving posted. The window is null in a test that has
    // not shown anything.
    ~DownloadPagesTest() override {
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // Declared first and therefore destroyed last, after the window and the navigation that run on
    // it.
    kit::TestClock clock;
    // The option pages' host outlives the window, whose end makes a shown page leave.
    RecordingHost host;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
};

// The channel count is stored in eight bits, so pass 0 to 255. The tests use 4 for a device with a
// channel row and 1 for one without.
std::shared_ptr<AddrItem> device(int channels) {
    auto item = std::make_shared<AddrItem>();
    item->videoSupportCH = uint8_t(channels);
    return item;
}

TEST_F(DownloadPagesTest, OptionPageRefusesAnEmptyRangeAndStartsTimeSearches) {
    auto page = std::make_shared<DLOptionTableViewController>(host);
    page->curItem = device(4);
    const int64_t start = dlrules::localSecondsOf(kStart);
    page->setStDate(start);
    // Start and end are the same second, which is the empty range that Play must refuse.
    page->setEtDate(start);
    show(page);
    EXPECT_EQ(page->rowText(0), "CH1");
    EXPECT_EQ(page->rowText(1), "2024-03-07 09:00:00");

    page->DownloadAction();
    EXPECT_EQ(alertText(*page), "Time range error!");
    EXPECT_TRUE(host.searches.empty());

    // Three minutes on, the range ends at 09:03:00. The end is an array from year to second, so
    // element 4 is the minute and must be 3 below.
    page->setEtDate(start + 180);
    page->channel = 3;
    page->DownloadAction();
    ASSERT_EQ(host.searches.size(), 1u);
    EXPECT_EQ(host.searches[0].second, 7);
    EXPECT_EQ(host.searches[0].first.channel, 3);
    EXPECT_EQ(host.searches[0].first.end[4], 3);
    // An event list search is started with play type 8 instead of 7, and the host's state goes
    // with it from 27 to 9.
    page->isEventListSearchPlay = true;
    host.state = 9;
    page->DownloadAction();
    ASSERT_EQ(host.searches.size(), 2u);
    EXPECT_EQ(host.searches[1].second, 8);

    // Opened by another screen: the choice goes back and the page closes.
    page->isEventListSearchPlay = false;
    // The host's state is still 9 but the event list flag is now off, so the same Play neither
    // searches nor refuses: it marks the page as returned and pops it, and the count of searches
    // stays at two.
    page->DownloadAction();
    settle();
    EXPECT_TRUE(page->isDownloadRet);
    EXPECT_EQ(host.searches.size(), 2u);
    EXPECT_EQ(navigation->topViewController(), root.get());
}

TEST_F(DownloadPagesTest, SingleChannelDevicesHaveTwoSectionsAndNoChannel) {
    auto page = std::make_shared<DLOptionTableViewController>(host);
    page->curItem = device(1);
    const int64_t start = dlrules::localSecondsOf(kStart);
    page->setStDate(start);
    page->setEtDate(start + 60);
    show(page);
    // A table of its own, needed only as the argument; the section count comes from the page.
    // Without the channel section, row 0 is already the start time, whereas a device with four
    // channels has it in row 1.
    kit::TableView table(kit::Rect{0, 0, 320, 480});
    EXPECT_EQ(page->numberOfSections(table), 2);
    EXPECT_EQ(page->rowText(0), "2024-03-07 09:00:00");
    // A channel left over from elsewhere must not reach the search: for a single-channel device
    // the page sends channel 0.
    page->channel = 5;
    page->DownloadAction();
    ASSERT_EQ(host.searches.size(), 1u);
    EXPECT_EQ(host.searches[0].first.channel, 0);
}

TEST_F(DownloadPagesTest, TimePageHandsTheStartBackAndTheLockedEndFollows) {
    auto page = std::make_shared<DLOptionTableViewController>(host);
    page->curItem = device(4);
    // Locks the end time, so it is no longer set by hand but follows the start.
    page->isEndTimeConfigEnable = false;
    page->setStDate(dlrules::localSecondsOf(kStart));
    page->setEtDate(dlrules::localSecondsOf(kStart) + 180);
    show(page);
    page->dlTimeSetting(DLOptionTableViewController::kStartButton);
    settle();
    auto time = page->timePage();
    ASSERT_TRUE(time);
    EXPECT_EQ(navigation->topViewController(), time.get());
    EXPECT_EQ(time->pickedTime(0), kStart);
    time->second = 30;
    // The seconds are kept apart from the picker's time: the picker is given 22:15:00, yet the
    // time handed back is 22:15:30 because `second` was set to 30.
    time->showTime(0, {2024, 3, 8, 22, 15, 0});
    // There is no confirming button on this path; going back is itself what hands the picked time
    // to the option page.
    navigation->popViewController(true);
    settle();
    EXPECT_EQ(dlrules::localTimeOf(page->stDate()), (DLTime{2024, 3, 8, 22, 15, 30}));
    // The locked end moves with the start and lands at 22:18:30, although the end itself was not
    // touched.
    EXPECT_EQ(page->etDate(), page->stDate() + 180);
    EXPECT_EQ(page->iViewState, 0);
}

// Scripted services for the time page: the size query gives the set result and reply and records
// the request. The functions hold a pointer to this object, so it has to outlive every call made
// through them.
class FakeQuery {
public:
    int result = 1;
    std::string reply;
    std::vector<std::string> requests;
    DLTimeServices services(uint64_t freeBytes) {
        DLTimeServices s;
        s.sizeQuery = [this](const std::shared_ptr<AddrItem>&, const std::string& request, std::string& out) {
            requests.push_back(request);
            out = reply;
            return result;
        };
        s.freeBytes = [freeBytes] { return freeBytes; };
        // Running the body on the calling thread makes the query finish within applyAction(), so
        // `requests` needs no lock and the test no waiting for a thread.
        s.runWorker = [](std::function<void()> fn) { fn(); };  // the worker's body, at once
        return s;
    }
};

TEST_F(DownloadPagesTest, RangeApplyWeighsTheSizeAgainstFreeSpace) {
    constexpr uint64_t MiB = 1 << 20;
    struct Case {
        const char* name;
        int64_t span;
        bool sizeValid;
        int result;
        const char* reply;
        uint64_t free;
        const char* alert;  // empty: the range goes to the timeline screen
        int64_t size;
    } cases[] = {
        {"30 minutes, no estimate", 1800, false, 1, "", 0, "", 0},
        {"one second more", 1801, false, 1, "", 0, "Download time cannot exceed 30 minutes!", 0},
        {"equal times", 0, false, 1, "", 0, "End Time must be greater than Start Time!", 0},
        {"100 MiB with 500 MiB free", 600, true, 1, "104857600", 500 * MiB, "Your device has insufficient storage space!", 0},
        {"100 MiB with more free", 600, true, 1, "104857600", 500 * MiB + 1, "", 104857600},
        {"query failed", 600, true, -3, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQuery query;
        query.result = c.result;
        query.reply = c.reply;
        RecordingPlayView play;
        auto page = std::make_shared<DLTimeTableViewController>(query.services(c.free));
        page->isPBDownloadTime = true;
        page->playViewCtrl = &play;
        page->curItem = device(4);
        // This flag alone decides whether the page asks the device for a size; the rows that turn
        // it off expect size 0.
        page->curItem->downloadSizeValid = c.sizeValid ? 1 : 0;
        page->initTimeString(dlrules::rangeText(kStart, dlrules::timeOf(dlrules::secondsOf(kStart) + c.span)));
        // The part before the colon comes back as "ch=1,2" in the size request checked below.
        page->initDownloadString("1,2:1");
        show(page);
        page->applyAction();
        settle();
        EXPECT_EQ(alertText(*page), c.alert);
        if (std::string(c.alert).empty()) {
            ASSERT_EQ(play.sizes.size(), 1u);
            EXPECT_EQ(play.sizes[0], c.size);
            EXPECT_EQ(play.ranges[0], dlrules::rangeText(kStart, dlrules::timeOf(dlrules::secondsOf(kStart) + c.span)));
            EXPECT_EQ(navigation->topViewController(), root.get());
        } else {
            // After a refusal the timeline gets no size and the page stays open, so the range can
            // still be corrected.
            EXPECT_TRUE(play.sizes.empty());
            EXPECT_EQ(navigation->topViewController(), page.get());
        }
        if (c.sizeValid) {
            ASSERT_EQ(query.requests.size(), 1u);
            // One text serves all the rows that query, because each of them spans 600 seconds: 9 0
            // 0 to 9 10 0, with no leading zeros. A new row with a valid size and another span
            // needs its own expected text.
            EXPECT_EQ(query.requests[0],
                      "action=calculate_size&start_time=2024 3 7 9 0 0&end_time=2024 3 7 9 10 0&num=255&ch=1,2"
                      "&MaxResolution-X=800&MaxResolution-Y=600");
        }
        // Takes the page off the window while this round's query and play view, which it points
        // to, still exist.
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
}

// On a tablet the range page lays itself over the root container and dims the timeline screen
// until it closes: Cancel tells the timeline that no range came, Apply hands the range over.
TEST_F(DownloadPagesTest, OnATabletTheRangePageIsAPanelOfTheRootContainer) {
    // Puts the tablet's root container in the fixture's window instead of the navigation stack
    // that show() builds.
    auto padRoot = liveviewtest::showBookOnlyPadRoot(window);
    settle();
    auto timeline = kit::make<kit::View>(padRoot->getRightZoneRect());
    padRoot->view()->addSubview(timeline);
    const std::string range = dlrules::rangeText(kStart, dlrules::timeOf(dlrules::secondsOf(kStart) + 600));
    RecordingPlayView play;
    // Cancel runs first and both rounds share the container and the timeline, so the second also
    // proves that the first gave back the panel slot and undid the dimming.
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "apply" : "cancel");
        auto page = std::make_shared<DLTimeTableViewController>();
        page->isPBDownloadTime = true;
        page->playViewCtrl = &play;
        page->curItem = device(4);
        page->initTimeString(range);
        ASSERT_TRUE(page->initForPad(padRoot, timeline));
        EXPECT_EQ(padRoot->padDisplayStatus(), liveview::padroot::kPanelDownloadTime);
        EXPECT_EQ(padRoot->panelSlot(liveview::padroot::kPanelDownloadTime), page);
        ASSERT_NE(page->navigationController(), nullptr);
        EXPECT_EQ(page->navigationController()->view()->frame(), padRoot->getPreviewRect());
        EXPECT_DOUBLE_EQ(timeline->alpha(), 0.3);
        EXPECT_FALSE(timeline->isUserInteractionEnabled());
        EXPECT_DOUBLE_EQ(padRoot->leftZoneView()->alpha(), 0.3);
        // The panel slot holds one page at a time: while the first page is in it, another page's
        // initForPad returns false.
        EXPECT_FALSE(std::make_shared<DLTimeTableViewController>()->initForPad(padRoot, nullptr))
            << "a second page waits";
        settle();

        if (apply) page->applyAction();
        else page->cancelAction();
        // Checked before settle(): the timeline gets its answer and becomes usable at once, within
        // the button's action. The panel slot and the left zone are checked only after the closing
        // slide.
        EXPECT_EQ(play.ranges.back(), apply ? range : "(cancelled)");
        EXPECT_DOUBLE_EQ(timeline->alpha(), 1.0);
        EXPECT_TRUE(timeline->isUserInteractionEnabled());
        settle();
        EXPECT_EQ(padRoot->padDisplayStatus(), liveview::padroot::kPanelNone);
        EXPECT_EQ(padRoot->panelSlot(liveview::padroot::kPanelDownloadTime), nullptr);
        EXPECT_DOUBLE_EQ(padRoot->leftZoneView()->alpha(), 1.0);
    }
    // One report for each round; the refused pages told the timeline nothing.
    EXPECT_EQ(play.ranges.size(), 2u);
}

// Leaving the page, or a notification, while the playback shown from it is up (view state 3):
// a tablet ends that playback itself, a phone pops it.
TEST_F(DownloadPagesTest, LeavingThePageEndsThePlaybackShownFromIt) {
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        bool pad, returning, eventList;
        int state;
        bool notification;
        std::vector<std::string> steps;
    };
    // The playback is ended only on a tablet, in state 3, and when the host is not already
    // returning. An event list search skips the returningToRoot step and returns with 9. A
    // notification always finishes with popToAddressBook, and showAddressBook comes before it only
    // when a playback was ended.
    const Case cases[] = {
        {"tablet, leaving", true, false, false, 3, false, {"returningToRoot", "removePlayView", "return 27"}},
        {"tablet, leaving the event list's search", true, false, true, 3, false, {"removePlayView", "return 9"}},
        {"tablet, already returning", true, true, false, 3, false, none},
        {"tablet, no playback up", true, false, false, 2, false, none},
        {"phone, leaving", false, false, false, 3, false, none},
        {"tablet, notification",
         true, false, false, 3, true,
         {"returningToRoot", "removePlayView", "return 27", "showAddressBook", "popToAddressBook"}},
        {"tablet, notification, no playback up", true, false, false, 0, true, {"returningToRoot", "popToAddressBook"}},
        {"phone, notification", false, false, false, 3, true, {"returningToRoot", "popToAddressBook"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen's facts are shared by the whole process, so they are saved here and put back
        // at the end of each round; otherwise a tablet case would leak into the next test.
        const kit::ScreenFacts saved = kit::Screen::main().facts();
        kit::Screen::main().configure(c.pad ? kit::tabletScreen() : kit::phoneScreen());
        // A host for each case, so `steps` starts out empty and `returning` can be preset without
        // touching the fixture's host.
        RecordingHost option;
        option.returning = c.returning;
        auto page = std::make_shared<DLOptionTableViewController>(option);
        page->curItem = device(4);
        page->isEventListSearchPlay = c.eventList;
        // The range's playback as the play area shows it.
        auto playback = std::make_shared<kit::ViewController>();
        page->playViewController = playback;
        show(page);
        // Set after show(), so the case's value is the one in force when the page leaves or the
        // notification arrives.
        page->iViewState = c.state;
        if (c.notification) page->handlePushNotification();
        else navigation->popViewController(false);
        settle();
        // Compares the order as well as the calls themselves, and an empty list demands that the
        // host was not asked to do anything.
        EXPECT_EQ(option.steps, c.steps);
        // A phone's notification pops what was shown from the page.
        if (c.notification && !c.pad) {
            EXPECT_EQ(navigation->topViewController(), root.get());
        }
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
        kit::Screen::main().configure(saved);
    }
}

}  // namespace
