// The face and plate screen against the simulated face and plate cameras, through the real
// request dispatcher of a device session: opening (configuration, list), the log's paging and
// time search, the plate search, swipe delete and a failed log load.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/LoadMoreControl.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/FaceListRules.h"
#include "ui/analytics/FaceListViewController.h"

namespace {

namespace fs = std::filesystem;
using analytics::FaceListHost;
using analytics::FaceListViewController;

// The home screen's side of the screen: requests through a real device session, alerts and the
// time page recorded.
class SessionFaceHost final : public FaceListHost {
public:
    SessionFaceHost(DeviceSession& session, std::string folder) : session_(session), folder_(std::move(folder)) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in,
                         void* ret) override {
        return session_.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session_.startTask(std::move(work)); }
    // Only counts, so a test can ask how often the activity view was shown and hidden without one
    // being drawn.
    void showActivityView(int) override { ++activityShown; }
    void hideActivityView() override { ++activityHidden; }
    // Keeps just the latest value. open() and waitLog() poll it beside the screen's own loading
    // flags to learn that a request has finished.
    void setIsNetworkBusy(bool busy) override { networkBusy = busy; }
    // Alerts are stored instead of shown. A test reads the message from the stored alert and
    // answers with chooseAction("Yes") or chooseAction("No"), which runs the path behind that
    // button.
    void presentAlert(kit::ViewController&, std::shared_ptr<kit::AlertController> alert) override {
        alerts.push_back(std::move(alert));
    }
    // All three folders lie under the one folder given to the constructor, so the fixture's
    // teardown removes whatever the screen wrote by deleting a single tree.
    std::string appFacePath() const override { return folder_ + "/face"; }
    std::string appFaceLogPath() const override { return folder_ + "/facelog"; }
    std::string appBackupTempPath() const override { return folder_ + "/temp"; }
    // No page appears; the mode is noted and true returned. The test then plays the page's part:
    // it sets the name or plate and the start on the screen, raises the search flag and calls
    // viewWillAppear().
    bool openLogTimePage(FaceListViewController&, LogTimeMode mode) override {
        timePages.push_back(mode);
        return true;
    }

    int activityShown = 0, activityHidden = 0;
    bool networkBusy = false;
    std::vector<std::shared_ptr<kit::AlertController>> alerts;
    std::vector<LogTimeMode> timePages;

private:
    DeviceSession& session_;
    std::string folder_;
};

// Three levels up from tests/ui/analytics is the root of the source tree, so the path holds only
// while the tests run from that folder.
std::string scenarioFile(const std::string& name) {
    // Tests run in their source folder.
    return testsupport::readFile("../../../tools/devsim/scenarios/" + name);
}

// Each test gets its own session, camera, screen and folder. open() has to come first, because
// sim, host, entry and screen are null until then. Requests pile up in the simulator from opening
// onwards, so a test calls sim->clearCaptured() before a step when it wants to compare only that
// step's requests.
class FaceListSim : public ::testing::Test {
protected:
    ~FaceListSim() override {
        // The session's workers have to finish before the screen and the other objects they may be
        // using are released below.
        testsupport::pumpUntil([&] { return session.runningWorkers() == 0; });
        // The window is still null when open() stopped at its first assertion, or when a test
        // never called it, hence the check.
        if (window) window->setRootViewController(nullptr);
        // Runs what is already queued on the main loop while the screen still exists. The second
        // run, after the resets, drains anything that releasing the objects has queued.
        kit::RunLoop::main().runUntilIdle();
        screen.reset();
        navigation.reset();
        window.reset();
        kit::RunLoop::main().runUntilIdle();
        // With an error code, remove_all reports a failed removal here instead of throwing. An
        // exception leaving a destructor would end the whole test process.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Returns nothing because the ASSERT macros can only be used in a function returning void;
    // what it builds is handed over through the members.
    void open(const std::string& scenario, bool lprMode, bool frEvents = true) {
        sim = std::make_unique<testsupport::DevSim>(scenarioFile(scenario));
        ASSERT_TRUE(sim->ok()) << sim->error();
        // The process id keeps test processes running side by side out of each other's folder.
        // Tests within one process get the same name one after another, which works because each
        // teardown removes the folder.
        folder_ = fs::temp_directory_path() / ("facelist-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        host = std::make_shared<SessionFaceHost>(session, folder_.string());
        entry = testsupport::makeEntry(0, "127.0.0.1", sim->port());
        entry->setPassword("admin123");
        screen = kit::make<FaceListViewController>(host);
        // The entry and both mode flags are set before the push, since showing the screen starts
        // the loading. bLPRMode decides whether the requests go to the face or the plate side of
        // the camera, and bFREvents whether a face screen offers its log.
        screen->curItem = entry;
        screen->bLPRMode = lprMode;
        screen->bFREvents = frEvents;
        auto root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        // Both conditions are needed: the list flag belongs to the screen, the busy mark to the
        // host, and the test should go on only when both are down. On failure the simulator's log
        // is printed.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->bListLoading && !host->networkBusy; }))
            << sim->log();
        // Five rows a page whatever the test window's height.
        screen->pageCount = 5;
    }

    // The request targets the camera received, in order.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const std::string& r : sim->captured()) {
            // The target is the text between the first and second space of the captured request.
            // "GET /a?b HTTP/1.1" gives from = 4 and a length of 4, so "/a?b".
            const size_t from = r.find(' ') + 1;
            out.push_back(r.substr(from, r.find(' ', from) - from));
        }
        return out;
    }
    std::vector<std::string> logQueries() const {
        std::vector<std::string> out;
        // Keeps only the text after the question mark. The path is left out, so the same
        // comparison serves the face log and the plate log.
        for (const std::string& t : targets())
            if (t.find("type=event_log") != std::string::npos) out.push_back(t.substr(t.find('?') + 1));
        return out;
    }
    // Call it after the action that starts the load. With no load running both flags are already
    // down, and the wait ends at once.
    bool waitLog() {
        return testsupport::pumpUntil([&] { return !screen->bLogLoading && !host->networkBusy; });
    }
    void pullUp() {
        kit::LoadMoreControl& control = *screen->loadMoreControl();
        // The control is hidden once the log has reached its end, so a pull at that point is a
        // mistake in the test and stops here.
        ASSERT_FALSE(control.isHidden());
        // These two calls stand in for the user's gesture: the control enters its loading state,
        // then its handler is run by hand.
        control.beginLoading();
        control.onTriggered(control);
        ASSERT_TRUE(waitLog());
    }
    std::string cellText(int row, int tag) {
        screen->table()->scrollToRow(kit::IndexPath{0, row}, kit::TableView::ScrollPosition::Top, false);
        screen->table()->layoutIfNeeded();
        auto* cell = screen->table()->cellForRow(kit::IndexPath{0, row});
        auto* label = cell ? dynamic_cast<kit::Label*>(cell->contentView().viewWithTag(tag)) : nullptr;
        return label ? label->text() : "<none>";
    }
    std::vector<std::string> eventIDs() const {
        std::vector<std::string> out;
        // Relies on EventID being the first pair of a log line: "EventID=12&Name=x" is cut at the
        // first ampersand to "EventID=12".
        for (const std::string& e : screen->items) out.push_back(e.substr(0, e.find('&')));
        return out;
    }

    // Declared ahead of the host, which keeps a reference to it. Members are destroyed in reverse
    // order, so the session outlives the host and the screen.
    DeviceSession session{std::make_shared<testsupport::TestHost>(), nullptr};
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<SessionFaceHost> host;
    std::shared_ptr<AddrItem> entry;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<FaceListViewController> screen;
    fs::path folder_;
};

TEST_F(FaceListSim, FaceModeReadsTheConfigurationThenTheList) {
    open("face-camera.json", false);
    const auto t = targets();
    // At least two, not exactly two, because requests for the persons' photos can follow the
    // configuration and the list. Their order among the first two is what matters.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "/cgi-bin/user/Config.cgi?action=get&category=VideoAnalytics.FR.*,Media.Profiles.VideoResolution.*,"
                    "Misc.LEDScroller.*");
    EXPECT_EQ(t[1], "/cgi-bin/supervisor/Face.cgi?action=list");
    EXPECT_EQ(screen->frConfig.bEnable, 1);
    EXPECT_EQ(screen->strDisplay, "NAME");
    ASSERT_EQ(screen->rowCount(), 4);
    EXPECT_EQ(cellText(0, 2), "Ann Lee");
    EXPECT_EQ(cellText(3, 2), "Dan Pike");
    ASSERT_TRUE(screen->segment());
    EXPECT_EQ(screen->segment()->titleForSegment(0), "Config");
    EXPECT_EQ(screen->segment()->titleForSegment(1), "Log");
    EXPECT_TRUE(screen->addButton()->isEnabled());
    EXPECT_TRUE(screen->deleteButton()->isEnabled());
    EXPECT_TRUE(screen->reloadButton()->isHidden());
    // One activity view has to cover the whole opening, while hiding it more than once is
    // accepted.
    EXPECT_EQ(host->activityShown, 1);
    EXPECT_GE(host->activityHidden, 1);
    // The right button (the activity indicator while loading) goes in list view.
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(screen->navigationItem().hidesBackButton());
}

TEST_F(FaceListSim, WithoutFaceEventsOnlyTheListUnderItsTitle) {
    // The third argument clears bFREvents. Without a log there is nothing to switch between, so
    // the screen has a title where the segment control would be.
    open("face-camera.json", false, false);
    EXPECT_FALSE(screen->segment());
    EXPECT_EQ(screen->title(), "Face Recognition");
    EXPECT_EQ(screen->rowCount(), 4);
}

TEST_F(FaceListSim, LogPagesFromTheNewestUntilAShortPage) {
    open("face-camera.json", false);
    // Drops the requests made while opening, so that the count below covers the switch to the log
    // alone.
    sim->clearCaptured();
    screen->segment()->setSelectedSegmentIndex(1);
    screen->segmentAction(1);
    ASSERT_TRUE(waitLog());
    auto t = targets();
    // The page's snapshots follow it.
    std::erase_if(t, [](const std::string& target) { return target.rfind("/face_photo/", 0) == 0; });
    // The clock is read before the first log page. Exactly two requests also shows that one switch
    // starts one load.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "/cgi-bin/guest/Time.cgi?action=get");
    EXPECT_EQ(logQueries(), (std::vector<std::string>{"action=query&type=event_log&log_num=5&command=latest"}));
    EXPECT_EQ(eventIDs(), (std::vector<std::string>{"EventID=12", "EventID=11", "EventID=10", "EventID=9", "EventID=8"}));
    // The device's clock became the search start.
    const SYSTEMTIMERec q = screen->getTimeInfo();
    EXPECT_EQ(q.wYear, 2026);
    EXPECT_EQ(q.wMonth, 12);
    EXPECT_EQ(q.wDay, 15);
    EXPECT_EQ(q.wHour, 10);
    ASSERT_TRUE(screen->startTime());
    EXPECT_EQ(analytics::faceSearchTimeText(*screen->startTime()), "2026/12/15 10:00:00");
    EXPECT_FALSE(screen->loadMoreControl()->isHidden());
    // Read with the next line: not both buttons are hidden, yet the add button is, so the reload
    // button has taken its place in log view.
    EXPECT_FALSE(screen->addButton()->isHidden() && screen->reloadButton()->isHidden());
    EXPECT_TRUE(screen->addButton()->isHidden());
    EXPECT_TRUE(screen->deleteButton()->isEnabled());
    // Log rows: name coloured by list, time in UTC.
    EXPECT_EQ(screen->rowCount(), 5);
    // This event is later than the 10:00 search start taken from the device's clock. That is no
    // conflict, because the first query uses command=latest and sends no time.
    EXPECT_EQ(cellText(0, 3), "2026-12-15 11:50:00");

    // The cursor is the ID of the last row held: 8 after the first page, 3 after the second. The
    // pages bring 5, 5 and 2 rows, 12 in all, and the third, being shorter than the 5 asked for,
    // marks the end of the log.
    pullUp();
    pullUp();
    EXPECT_EQ(logQueries(), (std::vector<std::string>{"action=query&type=event_log&log_num=5&command=latest",
                                                      "action=query&type=event_log&log_num=5&command=forward&eventID=8",
                                                      "action=query&type=event_log&log_num=5&command=forward&eventID=3"}));
    EXPECT_EQ(screen->items.size(), 12u);
    EXPECT_TRUE(screen->bLogLoadEnd);
    EXPECT_TRUE(screen->loadMoreControl()->isHidden());
    // Back in list view the list shows again, without the pull control.
    screen->segmentAction(0);
    EXPECT_EQ(screen->rowCount(), 4);
    EXPECT_TRUE(screen->loadMoreControl()->isHidden());
}

TEST_F(FaceListSim, TimeSearchSendsTheStartAndTheNameThenContinuesByCursor) {
    open("face-camera.json", false);
    screen->segmentAction(1);
    ASSERT_TRUE(waitLog());
    // The search button opens the time page as a face log search; the page hands back a name
    // and a start, then asks for the search.
    screen->searchAction();
    ASSERT_EQ(host->timePages.size(), 1u);
    EXPECT_EQ(host->timePages[0], FaceListHost::LogTimeMode::FaceLogSearch);
    EXPECT_EQ(screen->viewState, 1);
    screen->setLogName(std::string(22, 'x'));  // longer than the query holds: ignored
    EXPECT_EQ(screen->getLogName(), "");
    screen->setLogName("ann");
    auto t = analytics::parseDeviceClock("2026/12/15 Tue 11:00:00");
    ASSERT_TRUE(t);
    screen->setStartTime(analytics::secondsOfTime(*t));
    // viewWillAppear() is also what runs on a plain return to the screen. The flag is what turns
    // the return into a search, so it has to be raised before that call.
    screen->setIsSearchAction(true);
    sim->clearCaptured();
    screen->viewWillAppear(false);
    ASSERT_TRUE(waitLog());
    // Rebuilds the start_time value as it is sent: six numbers without leading zeros, joined by
    // encoded spaces. A time of 9:05:00 would end in "9%205%200".
    const auto fields = [](const SYSTEMTIMERec& s) {
        return std::to_string(s.wYear) + "%20" + std::to_string(s.wMonth) + "%20" + std::to_string(s.wDay) + "%20" +
               std::to_string(s.wHour) + "%20" + std::to_string(s.wMinute) + "%20" + std::to_string(s.wSecond);
    };
    const std::string start = fields(analytics::timeOfSeconds(*screen->startTime()));
    // With a start time the first query is command=forward, not latest, and the name is added as
    // username. There is no eventID yet, since no page has been loaded for this search.
    EXPECT_EQ(logQueries(), (std::vector<std::string>{"action=query&type=event_log&log_num=5&command=forward&start_time=" +
                                                      start + "&username=ann"}));
    EXPECT_EQ(eventIDs(), (std::vector<std::string>{"EventID=6", "EventID=4", "EventID=1"}));
    EXPECT_EQ(screen->displayLabel()->text(), analytics::faceSearchTimeText(*screen->startTime()));
    EXPECT_TRUE(screen->loadMoreControl()->isHidden());  // three of five: the end
    // The header's detail button in log view opens the log settings.
    screen->detailClick();
    ASSERT_EQ(host->timePages.size(), 2u);
    EXPECT_EQ(host->timePages[1], FaceListHost::LogTimeMode::FaceLogSettings);
    // The screen remembers which page it opened: viewState is 1 for the time search and 3 for the
    // log settings. Coming back resets it to 0.
    EXPECT_EQ(screen->viewState, 3);
    screen->viewWillAppear(false);
    EXPECT_EQ(screen->viewState, 0);
    // Reload clears the filter and starts from the newest again.
    sim->clearCaptured();
    screen->refreshAction();
    ASSERT_TRUE(waitLog());
    EXPECT_EQ(screen->getLogName(), "");
    EXPECT_EQ(logQueries(), (std::vector<std::string>{"action=query&type=event_log&log_num=5&command=latest"}));
}

TEST_F(FaceListSim, PlateModeSearchesPlatesAndPagesItsLog) {
    open("plate-camera.json", true);
    const auto t = targets();
    ASSERT_GE(t.size(), 2u);
    // Compares only the beginning of the target, so categories requested after the LPR one are
    // left open.
    EXPECT_EQ(t[0].rfind("/cgi-bin/user/Config.cgi?action=get&category=VideoAnalytics.LPR.*", 0), 0u);
    EXPECT_EQ(t[1], "/cgi-bin/supervisor/LPR.cgi?action=list");
    EXPECT_EQ(screen->lprConfig.bEnable, 1);
    ASSERT_EQ(screen->rowCount(), 4);
    EXPECT_EQ(cellText(0, 11), "Bob Hale");
    EXPECT_EQ(cellText(0, 12), "AB123");
    // The search button shows the bar; "AB" keeps AB123 and CAB55.
    screen->searchAction();
    ASSERT_TRUE(screen->bSearchBarShow);
    ASSERT_TRUE(screen->searchBar()->superview());
    // The match is made anywhere in the plate, not just at its start, which is why CAB55 stays.
    screen->searchTextChanged("AB");
    ASSERT_EQ(screen->rowCount(), 2);
    EXPECT_EQ(cellText(1, 12), "CAB55");
    screen->searchCancel();
    EXPECT_EQ(screen->rowCount(), 4);
    // Filters again after the cancel, so that the switch to the log below finds an open filter to
    // end.
    screen->searchTextChanged("AB");
    // The log view closes the bar and ends the filter.
    screen->segmentAction(1);
    EXPECT_FALSE(screen->bSearchBarShow);
    EXPECT_FALSE(screen->isFiltered);
    ASSERT_TRUE(waitLog());
    EXPECT_EQ(screen->rowCount(), 5);
    EXPECT_EQ(cellText(0, 13), "AB123");  // the newest, event 9
    // The plate search: "&plate=".
    screen->searchAction();
    ASSERT_EQ(host->timePages.size(), 1u);
    EXPECT_EQ(host->timePages[0], FaceListHost::LogTimeMode::PlateLogSearch);
    screen->setLogPlate("AB");
    // The middle word just fills the weekday's place in the clock text: "x" does here what "Tue"
    // does in the face search.
    screen->setStartTime(analytics::secondsOfTime(*analytics::parseDeviceClock("2026/12/15 x 11:00:00")));
    screen->setIsSearchAction(true);
    sim->clearCaptured();
    screen->viewWillAppear(false);
    ASSERT_TRUE(waitLog());
    // A fatal check, because the next line reads element 0.
    ASSERT_EQ(logQueries().size(), 1u);
    EXPECT_NE(logQueries()[0].find("&plate=AB"), std::string::npos);
    // AB123 at 11:00 and 10:00, CAB55 at 10:45: newest first.
    EXPECT_EQ(eventIDs(), (std::vector<std::string>{"EventID=5", "EventID=4", "EventID=1"}));
}

TEST_F(FaceListSim, SwipeDeleteAsksWithTheNameAndNoForgetsIt) {
    open("face-camera.json", false);
    // Row 1 is the second person, Ben Ode with user ID 2. The swipe deletes nothing yet: it stores
    // the ID and the row in strDelUserID and iDelSelected and leaves the decision to the alert.
    screen->commitEditingStyle(*screen->table(), kit::TableViewCell::EditingStyle::Delete, {0, 1});
    ASSERT_EQ(host->alerts.size(), 1u);
    EXPECT_EQ(host->alerts[0]->message(), "Delete this item(Ben Ode)?");
    EXPECT_EQ(screen->strDelUserID, "2");
    EXPECT_EQ(screen->iDelSelected, 1);
    // chooseAction() is asserted as well, so a missing "No" button fails here and not in the
    // checks that follow.
    ASSERT_TRUE(host->alerts[0]->chooseAction("No"));
    EXPECT_EQ(screen->strDelUserID, "");
    EXPECT_FALSE(screen->isAlertShow);
}

// Yes reaches the device through the command channel.
TEST_F(FaceListSim, SwipeDeleteYesSendsTheDelete) {
    open("face-camera.json", false);
    sim->clearCaptured();
    screen->commitEditingStyle(*screen->table(), kit::TableViewCell::EditingStyle::Delete, {0, 1});
    ASSERT_EQ(host->alerts.size(), 1u);
    ASSERT_TRUE(host->alerts[0]->chooseAction("Yes"));
    // The delete goes out in the background, so the test waits for a first captured request before
    // reading the targets.
    ASSERT_TRUE(sim->waitForCaptured(1));
    bool sent = false;
    // Looks through all targets, not just the first, since other requests may be captured next to
    // the delete.
    for (const std::string& t : targets()) sent = sent || t.find("action=del&userID=2") != std::string::npos;
    EXPECT_TRUE(sent);
}

// The first photo of every person is on disk and in its row.
TEST_F(FaceListSim, FirstPhotosAreFetchedIntoTheDevicesFolder) {
    open("face-camera.json", false);
    // The local files keep the device's own photo names and lie in a folder named after the
    // entry's uuid, which keeps the photos of different devices apart.
    for (const char* name : {"1_0.jpg", "2_0.jpg", "3_0.jpg"})
        EXPECT_TRUE(fs::exists(folder_ / "face" / entry->uuid() / name)) << name;
    screen->table()->layoutIfNeeded();
    auto* cell = screen->table()->cellForRow(kit::IndexPath{0, 0});
    ASSERT_TRUE(cell);
    auto* photo = dynamic_cast<kit::ImageView*>(cell->contentView().viewWithTag(1));
    ASSERT_TRUE(photo);
    EXPECT_FALSE(photo->image().isNull());
}

TEST_F(FaceListSim, FailedLoadsLeaveTheScreenUsable) {
    open("face-camera.json", false);
    // The camera goes away.
    entry->setPort(std::to_string(testsupport::closedPort()));
    // The screen's curItem is this same entry, so its requests now go to the closed port. The
    // first to fail is the clock read that comes before the first log page.
    screen->segmentAction(1);
    ASSERT_TRUE(waitLog());
    // An unreadable clock ends the first page quietly.
    EXPECT_TRUE(host->alerts.empty());
    EXPECT_TRUE(screen->items.empty());
    // A failed search says so; the pull stays as it was.
    screen->setIsSearchAction(true);
    // Puts the screen into the state that opening the time page would have left, so the next call
    // is treated as a return from that page with a search to run.
    screen->viewState = 1;
    screen->viewWillAppear(false);
    ASSERT_TRUE(waitLog());
    // Exactly one alert also confirms that the earlier clock failure added none.
    ASSERT_EQ(host->alerts.size(), 1u);
    EXPECT_EQ(host->alerts[0]->message(), "Failed to load event log(s)!");
    EXPECT_TRUE(screen->table()->isUserInteractionEnabled());
    EXPECT_FALSE(host->networkBusy);
}

// The forms' reads of the screen's face record.
TEST(FaceListScreen, HttpValueFromTheFirstLineThatHasTheKeyAndMaxPhoto) {
    // Overrides just the two methods the interface leaves without a body. Requests and tasks do
    // nothing, so the screen's record holds only what the test puts in.
    struct NoHost : FaceListHost {
        int normalCGIRequest(int, int, const std::shared_ptr<AddrItem>&, void*, void*) override { return 0; }
        void startTask(std::function<void()>) override {}
    };
    auto screen = kit::make<FaceListViewController>(std::make_shared<NoHost>());
    // Takes the rest of the chain as an argument, so a chain is written as nested calls, with the
    // innermost node last in the list.
    const auto node = [](const char* text, ZKV::_tagZKV_StringLinkList* next) {
        auto* n = new ZKV::_tagZKV_StringLinkList{};
        n->pText = new char[std::strlen(text) + 1];
        std::strcpy(n->pText, text);
        n->pNext = next;
        return n;
    };
    screen->frConfig.pHttpData =
        node("Name=first", node("HTTP.Server=10.0.0.9&Port=80", node("http.server=10.0.0.10", nullptr)));
    // The key is matched whatever its case, and the value is everything after the first equals
    // sign of that line, including "&Port=80". The third line has the same key but is not reached.
    EXPECT_EQ(screen->getHttpValue("Http.Server"), "10.0.0.9&Port=80");
    EXPECT_EQ(screen->getHttpValue("name"), "first");
    // A key that no line has gives an empty optional, which differs from a key with an empty
    // value.
    EXPECT_FALSE(screen->getHttpValue("User"));
    EXPECT_EQ(screen->maxPhoto(), 3);  // none read: three
    screen->frConfig.maxPhoto = 5;
    EXPECT_EQ(screen->maxPhoto(), 5);
}

}  // namespace
