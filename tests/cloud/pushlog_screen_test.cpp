// The push log screen against the simulated push-log service on loopback: paging, the rows that
// can play and what their play asks of the home screen, the expired session, clearing, and a
// service that is not set. The simulator accepts a page only with the session id made from its
// own key reply, so rows arriving at all proves the session.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "cloud/PushlogViewController.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/LoadMoreControl.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/DevSim.h"

namespace {

// The home screen as the push log sees it: an address book to look MACs up in, and a record of
// the playbacks asked for.
struct RecordingHome final : PushLogHost {
    // An empty server means that no service is set. The token has commas but no spaces, so it
    // appears in the request path unchanged and can be compared directly.
    std::string server, token = "0a,0b,0c";
    std::vector<std::shared_ptr<AddrItem>> book;
    // The six time values are copied out of the caller's arrays, so a record stays valid after the
    // call returns.
    struct Play {
        std::shared_ptr<AddrItem> item;
        uint32_t channel;
        std::vector<int32_t> start, end;
    };
    std::vector<Play> plays;
    // activityHidden doubles as the sign that a request has finished. It only grows, so a test
    // that starts another load sets it back to 0 before waiting again.
    int returns = 0, activityShown = 0, activityHidden = 0;

    std::string pushLogServiceHost() override { return server; }
    std::string tokenIDStr() override { return token; }
    // MACs match without regard to case. With cloudFirst the first match whose deviceKind is not 0
    // wins, and failing that the last match; without it, simply the first match. When nothing
    // matches, the result is null and row is left untouched.
    std::shared_ptr<AddrItem> lookForItemWithMac(const std::string& mac, bool cloudFirst, int* row) override {
        std::shared_ptr<AddrItem> last;
        for (size_t i = 0; i < book.size(); ++i) {
            std::string a = book[i]->macAddress(), b = mac;
            for (auto* s : {&a, &b}) std::transform(s->begin(), s->end(), s->begin(), ::tolower);
            if (a != b) continue;
            // Written for each match before the kind is checked, so that row also names the right
            // entry when the search falls back to the last match.
            if (row) *row = int(i);
            if (!cloudFirst || book[i]->deviceKind != 0) return book[i];
            last = book[i];
        }
        return last;
    }
    bool startPushLogPlayback(const std::shared_ptr<AddrItem>& item, uint32_t channel, const int32_t start[6],
                              const int32_t end[6]) override {
        plays.push_back({item, channel, {start, start + 6}, {end, end + 6}});
        return true;
    }
    void returnFromPushLogPlayback() override { ++returns; }
    void showActivityView(int) override { ++activityShown; }
    void removeActivityView() override { ++activityHidden; }
};

std::shared_ptr<AddrItem> entry(const std::string& mac, int kind = 0, int deleted = 0) {
    auto item = std::make_shared<AddrItem>();
    item->setMacAddress(mac);
    item->deviceKind = uint8_t(kind);
    item->deleteFlag = uint8_t(deleted);
    return item;
}

// The section is pasted in as it stands, so it must be one complete JSON value.
std::string scenario(const std::string& section) {
    return R"({"listeners": [{"name": "pushlog", "protocol": "pushlog"}], "pushlog": )" + section + "}";
}

class PushlogScreenTest : public ::testing::Test {
protected:
    // The simulator starts first because its port goes into the host name, and that name must be
    // set before the screen is pushed, since the push starts the first load. A test may call this
    // again for another case: everything but home is replaced. A failed ASSERT in here leaves only
    // this function, not the calling test.
    void open(const std::string& section, bool withServer = true) {
        sim = std::make_unique<testsupport::DevSim>(scenario(section));
        ASSERT_TRUE(sim->ok()) << sim->error();
        if (withServer) home.server = "127.0.0.1:" + std::to_string(sim->port("pushlog"));
        root = std::make_shared<kit::ViewController>();
        navigation = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        screen = std::make_shared<PushlogViewController>(host);
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(idle());
    }
    // Waits until no request runs (the finish ran).
    bool idle() {
        // bNetworkAction is also false before a request has started, so the count of hidden
        // activity views is needed to show that a finish really happened.
        return apptest::pumpUntil([&] { return !screen->bNetworkAction && home.activityHidden > 0; });
    }
    // The request targets the service received, in order.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const std::string& request : sim->captured("pushlog")) {
            // The target is the text between the first two spaces of the request line, as in "GET
            // /path HTTP/1.1".
            const size_t from = request.find(' ') + 1;
            out.push_back(request.substr(from, request.find(' ', from) - from));
        }
        return out;
    }
    std::vector<std::string> withPrefix(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& t : targets())
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }
    static std::string field(const std::string& target, const std::string& name) {
        const size_t at = target.find(name + "=");
        if (at == std::string::npos) return "<none>";
        const size_t from = at + name.size() + 1;
        return target.substr(from, target.find('&', from) - from);
    }
    // The screen's alert, shown by its navigation (the presentation context).
    kit::AlertController* alert() const {
        // The cast gives null both when nothing is presented and when something other than an
        // alert is, so !alert() can serve as the wait for a closed alert.
        return dynamic_cast<kit::AlertController*>(navigation->presentedViewController());
    }
    // The row is scrolled into view and laid out first so that the table has a cell for it. The
    // result is null when there is no cell or no button under the play tag.
    kit::Button* playButton(int row) {
        screen->table()->scrollToRow(kit::IndexPath{0, row}, kit::TableView::ScrollPosition::Top, false);
        screen->table()->layoutIfNeeded();
        auto* cell = screen->table()->cellForRow(kit::IndexPath{0, row});
        return cell ? dynamic_cast<kit::Button*>(cell->contentView().viewWithTag(PushlogViewController::kPlayTag)) : nullptr;
    }
    // Does by hand what a pull at the bottom leads to: the control goes into its loading state and
    // then its callback runs. The wait looks at bNetworkAction alone, so it relies on the callback
    // setting that flag before it returns.
    void pullUp() {
        home.activityHidden = 0;
        kit::LoadMoreControl& control = *screen->bottomControl();
        control.beginLoading();
        control.onTriggered(control);
        ASSERT_TRUE(apptest::pumpUntil([&] { return !screen->bNetworkAction; }));
    }

    // Takes the screen off the window and lets queued work run while the simulator, the home
    // screen and the other members still exist. window is null if open() never got that far.
    ~PushlogScreenTest() override {
        if (window) window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // Must stay above home, which is bound to *host: members are initialised in the order they are
    // declared.
    std::shared_ptr<RecordingHome> host = std::make_shared<RecordingHome>();
    RecordingHome& home = *host;
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<PushlogViewController> screen;
};

TEST_F(PushlogScreenTest, PagesOfAHundredFollowTheLastSerialUntilAShortPage) {
    // Serials count down from 5000, so the pages hold 5000 to 4901, 4900 to 4801 and 4800 to 4751.
    open(R"({"generate": {"count": 250, "serid": 5000}})");
    const auto keys = withPrefix("/cgi-bin/GetKey.cgi");
    ASSERT_EQ(keys.size(), 1u);
    const std::string key = field(keys[0], "KEY");
    EXPECT_EQ(key.size(), 9u);
    EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
    ASSERT_EQ(screen->items.size(), 100u);
    EXPECT_EQ(screen->items[0]->machineName, "Entry 1");
    // A full page of 100 may have more behind it, so the control for loading more stays visible.
    EXPECT_FALSE(screen->bottomControl()->isHidden());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem() == screen->trashButton);

    pullUp();
    ASSERT_EQ(screen->items.size(), 200u);
    EXPECT_FALSE(screen->bottomControl()->isHidden());
    pullUp();
    ASSERT_EQ(screen->items.size(), 250u);
    EXPECT_TRUE(screen->bottomControl()->isHidden()) << "a page of 50 is the last";
    EXPECT_EQ(screen->items.back()->serID, 5000u - 249);

    const auto pages = withPrefix("/cgi-bin/smslog.cgi");
    ASSERT_EQ(pages.size(), 3u);
    // The first request asks from serial 0, and each later one carries the last serial already
    // shown: 5000 - 99 = 4901, then 5000 - 199 = 4801.
    const char* serials[] = {"0", "4901", "4801"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(field(pages[i], "serid"), serials[i]);
        EXPECT_EQ(field(pages[i], "page_size"), "100");
        EXPECT_EQ(field(pages[i], "token_id"), home.token);
        EXPECT_EQ(field(pages[i], "app_id"), "com_korvel_vistamoor_plus");
        EXPECT_EQ(field(pages[i], "SESSIONID").size(), 44u);
    }
    EXPECT_EQ(withPrefix("/cgi-bin/GetKey.cgi").size(), 1u) << "next pages keep the session";
}

TEST_F(PushlogScreenTest, OnlyRecordingsOfAKnownRecorderPlayAndTheirWindowGoesToTheHomeScreen) {
    // The first two share a MAC, one of kind 0 and one of kind 1, to show which is preferred; the
    // third is marked as deleted.
    home.book = {entry("00:11:22:33:44:55"), entry("00:11:22:33:44:55", 1), entry("66:66:66:66:66:66", 0, 1)};
    open(R"({"entries": [
        {"serid": 9, "mac": "00:11:22:33:44:55", "name": "Gate", "message": "Motion", "time": 1709802000,
         "method": "DownloadPlayBack", "channel": 0},
        {"serid": 8, "mac": "00:11:22:33:44:55", "time": 1709802000, "method": "dOWNLOADplayback", "channel": 3},
        {"serid": 7, "mac": "00:11:22:33:44:55", "time": 1709802000, "method": "Live", "channel": 1},
        {"serid": 6, "mac": "99:99:99:99:99:99", "time": 1709802000, "method": "DownloadPlayBack", "channel": 1},
        {"serid": 5, "mac": "66:66:66:66:66:66", "time": 1709802000, "method": "DownloadPlayBack", "channel": 1}]})");
    ASSERT_EQ(screen->items.size(), 5u);
    EXPECT_TRUE(screen->bottomControl()->isHidden()) << "fewer rows than fill the screen";
    // Rows 0 and 1 play because the method is matched without regard to case. Row 2 has another
    // method, row 3 a MAC that is not in the book, and row 4 a deleted entry.
    const bool plays[] = {true, true, false, false, false};
    for (int row = 0; row < 5; ++row) {
        kit::Button* button = playButton(row);
        ASSERT_NE(button, nullptr) << row;
        EXPECT_EQ(!button->isHidden(), plays[row]) << row;
        // addrItem is set only for a row that can play. Row 2 has a known MAC and still gets none.
        EXPECT_EQ(screen->items[size_t(row)]->addrItem != nullptr, plays[row]) << row;
    }
    EXPECT_EQ(screen->items[0]->addrItem, home.book[1]) << "the cloud entry comes first";
    EXPECT_EQ(screen->items[0]->itemRow, 1);
    EXPECT_EQ(screen->items[4]->itemRow, 2) << "a deleted entry is found but does not play";

    playButton(0)->sendActions(kit::TouchUpInside);
    ASSERT_EQ(home.plays.size(), 1u);
    EXPECT_EQ(home.plays[0].item, home.book[1]);
    EXPECT_EQ(home.plays[0].channel, 1u) << "channel 0 plays channel 1";
    EXPECT_EQ(home.plays[0].start, (std::vector<int32_t>{2024, 3, 7, 8, 59, 57}));
    EXPECT_EQ(home.plays[0].end, (std::vector<int32_t>{2024, 3, 7, 9, 2, 57}));
    EXPECT_EQ(screen->playItem, screen->items[0]);
    EXPECT_EQ(screen->items[0]->playing, 1u);

    // A tap on a row that cannot play only deselects it.
    screen->didSelectRow(*screen->table(), kit::IndexPath{0, 2});
    EXPECT_EQ(home.plays.size(), 1u);

    // The playback opened and closed again.
    screen->iViewState = 1;
    screen->viewWillAppearManual();
    EXPECT_EQ(home.returns, 1);
    EXPECT_EQ(screen->iViewState, 0);
    EXPECT_EQ(screen->playItem, nullptr);
    EXPECT_EQ(screen->items[0]->playing, 0u);
}

TEST_F(PushlogScreenTest, AnExpiredSessionRenewsTheKeyAndRepeatsTheSamePageButNotForEver) {
    const struct {
        const char* name;
        const char* expire;
        size_t rows;
        // Each of these is followed by one repeat of the page request, so the page requests number
        // one more: "twice" makes 2 exchanges and 3 page requests.
        size_t keys;  // key exchanges after the first
    } cases[] = {
        {"twice", "2", 150, 2},
        {"always", R"("always")", 100, PushlogViewController::kMaxSessionRenewals},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // home outlives each round, and a count left from the previous one would end the wait in
        // open() before the new screen has loaded.
        home.activityHidden = 0;
        open(std::string(R"({"generate": {"count": 150, "serid": 1000}, "expire": )") + c.expire + "}");
        ASSERT_EQ(screen->items.size(), 100u);
        // Drops the requests of the first page, so the counts below cover only the pull and the
        // renewals it causes.
        sim->clearCaptured();
        pullUp();
        // Two expired replies still lead to all 150 rows. When the session always expires, the
        // renewals run out and the first 100 rows stay as they were.
        EXPECT_EQ(screen->items.size(), c.rows);
        EXPECT_FALSE(screen->bNetworkAction);
        EXPECT_EQ(withPrefix("/cgi-bin/GetKey.cgi").size(), c.keys);
        const auto pages = withPrefix("/cgi-bin/smslog.cgi");
        EXPECT_EQ(pages.size(), c.keys + 1);
        // The first page ends at 1000 - 99 = 901. A renewed session must not move this position,
        // or rows would be skipped or repeated.
        for (const std::string& page : pages) EXPECT_EQ(field(page, "serid"), "901") << "the same next page";
        // Takes the old screen down and empties the run loop before the next open() replaces the
        // simulator that it talks to.
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
}

TEST_F(PushlogScreenTest, ClearingAsksThenSaysWhetherTheLogWasRemoved) {
    const struct {
        const char* name;
        // Pasted in after the "generate" object, which is why each text that is not empty starts
        // with a comma.
        std::string extra;
        const char* message;
        size_t rowsAfter;
        // Clearing needs a session of its own, so a failed key exchange ends it before any clear
        // request goes out.
        size_t clearRequests;
    } cases[] = {
        {"removed", "", "Remove logs success!", 0, 1},
        {"key exchange fails", R"(, "key_reply": {"status": 200, "body": ""})", "Failed to remove logs!", 0, 0},
        {"service refuses", R"(, "clear_status": 500)", "Failed to remove logs!", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.activityHidden = 0;
        const bool keyFails = c.extra.find("key_reply") != std::string::npos;
        // With a failing key exchange nothing loads either.
        open(R"({"generate": {"count": 3})" + c.extra + "}");
        const size_t rowsBefore = keyFails ? 0 : 3;
        ASSERT_EQ(screen->items.size(), rowsBefore);
        sim->clearCaptured();

        screen->removeAllLogAction();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), "Are you sure you want to remove all logs?");
        ASSERT_TRUE(alert()->chooseAction("Cancel"));
        // Waits for the flag as well as the alert, so that the next removeAllLogAction() starts
        // with no alert open.
        EXPECT_TRUE(apptest::pumpUntil([&] { return !screen->bAlertShow && !alert(); }));
        // Cancelling sends nothing, not even a key request.
        EXPECT_TRUE(targets().empty());

        home.activityHidden = 0;
        screen->removeAllLogAction();
        ASSERT_TRUE(alert()->chooseAction("Yes"));
        // alert() cannot tell the result from the question that is just closing, so the wait also
        // needs the finish count, which was reset above.
        ASSERT_TRUE(apptest::pumpUntil([&] { return home.activityHidden > 0 && alert(); }));
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_EQ(screen->items.size(), keyFails ? 0 : c.rowsAfter);
        EXPECT_EQ(withPrefix("/cgi-bin/smslog.cgi?action=clear_log").size(), c.clearRequests);
        EXPECT_EQ(home.activityHidden, 1) << "one finish, one alert";
        ASSERT_TRUE(alert()->chooseAction("OK"));
        EXPECT_TRUE(apptest::pumpUntil([&] { return !screen->bAlertShow && !alert(); }));
        // The right bar button is present exactly when there are rows: it goes after a successful
        // clear and stays when the service refuses.
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem() == nullptr, screen->items.empty());
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
}

TEST_F(PushlogScreenTest, AServiceThatIsNotSetEndsTheLoadWithAReason) {
    // Created before open(), because the reason is logged during the first load.
    compat::LogCapture log;
    // The simulator runs here too, only its address is withheld, so the empty list of targets
    // shows that nothing was sent.
    open(R"({"generate": {"count": 3}})", false);
    EXPECT_TRUE(screen->items.empty());
    EXPECT_TRUE(targets().empty());
    EXPECT_TRUE(log.contains("no push-log service is set"));
    EXPECT_FALSE(screen->navigationItem().hidesBackButton());
}

}  // namespace
