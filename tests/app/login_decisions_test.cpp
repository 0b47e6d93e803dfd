// The login's decisions over plain data, and the hand-off from the tap to the login threads
// with a home screen and live view of the test's.
#include <gtest/gtest.h>

#include <tuple>

#include "app/DeviceLogin.h"
#include "login_support.h"

using namespace app::login;
using namespace std::chrono_literals;
using testsupport::makeEntry;

// A pass skips the CGI reading only if the entry's skip flag is set, and two things overrule that
// flag: the lightweight camera ID, and a hybrid recorder whose RTSP path is 0.
TEST(LoginDecisions, PathOfAPass) {
    struct Case {
        uint16_t id;
        uint8_t skip, hybrid, rtspPath;
        LoginPath path;
    } cases[] = {
        {98, 0, 0, 0, LoginPath::Normal},
        {98, 1, 0, 0, LoginPath::SkipCGI},
        {98, 1, 1, 0, LoginPath::Normal},   // hybrid recorder on its plain path reads afresh
        {98, 1, 1, 2, LoginPath::SkipCGI},  // unless it streams like an NVR
        {0xFFFD, 1, 0, 0, LoginPath::Normal},  // lightweight cameras always read
    };
    for (const Case& c : cases) {
        // Packs the inputs into one readable number: ID 98 with skip 1, hybrid 1 and path 2 is
        // shown as 98112.
        SCOPED_TRACE(c.id * 1000 + c.skip * 100 + c.hybrid * 10 + c.rtspPath);
        EXPECT_EQ(choosePath(c.id, c.skip, c.hybrid, c.rtspPath), c.path);
    }
}

// Two steps are tested together: announcedVersion turns the reply and the notice setting into a
// text, and applyFirmwareNotice merges that text into the entry's state. In these cases
// bLoginUpdateDB becomes true exactly when fwMark changes. Clearing fwSkip or taking a newer text
// doesn't ask for a write by itself.
TEST(LoginDecisions, FirmwareNotice) {
    struct Case {
        const char* name;
        std::string reply;
        bool notify;
        FirmwareNotice before, after;
    } cases[] = {
        {"new version marks the entry", "2.0.1-B", true, {0, 1, false, false, ""}, {1, 0, false, true, "2.0.1-B"}},
        {"notices off hide a plain release", "2.0.1-B", false, {0, 0, false, false, ""}, {0, 0, false, false, ""}},
        {"a P release is announced anyway", "2.0.1-p3", false, {0, 0, false, false, ""}, {1, 0, false, true, "2.0.1-p3"}},
        {"upgrading never becomes the version", "upgrading", true, {0, 1, false, false, ""}, {0, 0, true, false, ""}},
        {"marked and upgrading clears the mark", "upgrading", true, {1, 1, false, false, "1.9"}, {0, 0, true, true, ""}},
        {"marked and nothing new clears", "", true, {1, 1, false, false, "1.9"}, {0, 0, false, true, ""}},
        {"marked keeps a newer text", "2.1", true, {1, 1, false, false, "1.9"}, {1, 1, false, false, "2.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked on as a copy because the function changes the notice in place.
        FirmwareNotice n = c.before;
        applyFirmwareNotice(n, announcedVersion(c.reply, c.notify));
        EXPECT_EQ(n.fwMark, c.after.fwMark);
        EXPECT_EQ(n.fwSkip, c.after.fwSkip);
        EXPECT_EQ(n.fwUpgrding, c.after.fwUpgrding);
        EXPECT_EQ(n.bLoginUpdateDB, c.after.bLoginUpdateDB);
        EXPECT_EQ(n.chNewVersion, c.after.chNewVersion);
    }
}

// Status 8, beyond the known steps, lets the login go on rather than stopping it. Status 3 and 7
// both mean busy, while 5 is a busy state of its own in which the list is still read.
TEST(LoginDecisions, DiskStatus) {
    struct Case {
        uint8_t status, level;
        uint16_t id;
        DiskStep step;
    } cases[] = {
        {0, 0, 98, DiskStep::GoOn},        {1, 0, 98, DiskStep::GoOn},        {2, 0, 55, DiskStep::NeedsClean},
        {3, 0, 55, DiskStep::Busy},        {7, 2, 98, DiskStep::Busy},        {5, 0, 98, DiskStep::BusyReadList},
        {8, 0, 98, DiskStep::GoOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status) * 100 + c.level);
        EXPECT_EQ(diskStep(c.status, c.level, c.id), c.step);
    }
}

TEST(LoginDecisions, DamagedDiskMessage) {
    const std::string format = "HDD(%@) is damaged and it is recommended to be replaced.";
    // The disk list is split at '&', put in capitals and joined with commas. The closing '&' must
    // not add an empty name, so "hdd1&hdd3&" gives "HDD1,HDD3". The device's name goes on a line
    // of its own above.
    EXPECT_EQ(brokenDiskMessage("Shop", "hdd1&hdd3&", format),
              "Shop\nHDD(HDD1,HDD3) is damaged and it is recommended to be replaced.");
    EXPECT_EQ(brokenDiskMessage("Shop", "sata2", format), "Shop\nHDD(SATA2) is damaged and it is recommended to be replaced.");
    // A device text is put in as text, never read as a format.
    EXPECT_EQ(brokenDiskMessage("Shop", "%s%@", format), "Shop\nHDD(%S%@) is damaged and it is recommended to be replaced.");
}

// Some codes need more than their number: -32 starts an upgrade only when record is set, -21 gets
// its own alert only when the login didn't come from elsewhere, and a cancelled login stays silent
// even for a code that would otherwise alert.
TEST(LoginDecisions, FailureReactions) {
    struct Case {
        int code;
        bool cancelled, fromOther, record;
        FailureReaction reaction;
        bool resetsMethod;
    } cases[] = {
        {-32, false, false, true, FailureReaction::StartUpgrade, false},
        {-32, false, false, false, FailureReaction::Alert, false},
        {-10, false, false, false, FailureReaction::MemoryWarning, false},
        {-11, false, false, false, FailureReaction::Silent, false},
        {-2, true, false, false, FailureReaction::Silent, false},
        {-21, false, false, false, FailureReaction::UnsupportedAlert, false},
        {-21, false, true, false, FailureReaction::Alert, false},
        {-1, false, false, false, FailureReaction::Alert, true},
        {-2, false, false, false, FailureReaction::Alert, false},  // a wrong user keeps the method
        {0, false, false, false, FailureReaction::Silent, true},  // quiet abort
        {-20, false, false, false, FailureReaction::Alert, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(failureReaction(c.code, c.cancelled, c.fromOther, c.record), c.reaction);
        // Checked apart from the reaction because neither follows from the other: code 0 shows
        // nothing yet resets the method, while -2 shows an alert and keeps it.
        EXPECT_EQ(resetsConnectMethod(c.code), c.resetsMethod);
    }
    // Mode 0 is a real answer, so "no tracking" has to be an empty optional and not 0. For -61 the
    // second argument decides between the two.
    EXPECT_EQ(trackingModeForFailure(-28, false), 0);
    EXPECT_EQ(trackingModeForFailure(-36, false), 31);
    EXPECT_EQ(trackingModeForFailure(-61, true), 42);
    EXPECT_EQ(trackingModeForFailure(-61, false), std::nullopt);
    EXPECT_EQ(trackingModeForFailure(-2, true), std::nullopt);
}

TEST(LoginDecisions, MultiViewItemText) {
    auto a = makeEntry(0, "127.0.0.1", 80);
    auto b = makeEntry(0, "127.0.0.1", 81);
    b->setUuid("b-uuid");
    MultiItem view;
    EXPECT_EQ(multiItemIDText(view), "");
    // Covers the three audio marks: 2 for the current audio that is on, 1 for audio that is on but
    // not current, and 0 when it is off, even if marked as current. The first tuple fixes the type
    // for the shorter braces after it.
    for (auto [entry, ch, on, current] : {std::tuple{a, 1, true, true}, {a, 3, true, false}, {b, 2, false, true}}) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = entry;
        sub->subCH = static_cast<uint8_t>(ch);
        sub->bAudioOn = on;
        sub->bCurrentAudio = current;
        view.subItems.push_back(sub);
    }
    // Sub-items keep their order, and ';' stands only between them, with none at the end.
    EXPECT_EQ(multiItemIDText(view), a->uuid() + ":1:2;" + a->uuid() + ":3:1;b-uuid:2:0");
}

class LoginHandOff : public ::testing::Test {
protected:
    LoginHandOff() {
        // The main run loop is shared by the tests in this process, so tasks left by an earlier
        // one are run off before this login starts.
        kit::RunLoop::main().runUntilIdle();
        login.setLimits(testsupport::shortLimits());
    }
    ~LoginHandOff() override {
        // Workers and queued tasks can still use the session, the login and the hosts. The members
        // are destroyed only after this body, so waiting for the workers and then emptying the
        // loop lets both finish while those objects exist.
        testsupport::pumpUntil([&] { return session.runningWorkers() == 0; });
        kit::RunLoop::main().runUntilIdle();
    }

    // The order of these members matters: the login refers to the session, and each is built from
    // a host declared above it. Destruction runs the other way round, so the login goes first.
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    DeviceSession session{sessionHost, nullptr};
    std::shared_ptr<testsupport::TestLoginHost> host = std::make_shared<testsupport::TestLoginHost>();
    DeviceLogin login{session, host};
};

TEST_F(LoginHandOff, NoNetworkShowsItsTextAndStartsNothing) {
    auto entry = makeEntry(0, "127.0.0.1", 80);
    login.setCurLoginItem(entry);
    for (auto [state, text] : {std::pair{1, "The network isn't available!"}, {2, "Connecting to ISP Server. Try later!"}}) {
        host->network = state;
        login.doLoginAction(true, true);
        // An assertion, because back() on an empty list is undefined and the next line relies on
        // it.
        ASSERT_FALSE(host->alertsSeen().empty());
        EXPECT_EQ(host->alertsSeen().back(), text);
    }
    EXPECT_FALSE(login.bLoginThreadRun);
    EXPECT_EQ(host->pushes, 0);
    EXPECT_EQ(session.runningWorkers(), 0u);
    // Without the check the same tap goes on (plain activity view: the entry has no logo).
    host->network = 1;
    entry->loginState = 1;  // an earlier session that never ends
    host->entries = {entry};
    login.doLoginAction(false, false);
    // The worker is still waiting for the earlier session at this point, so the flag can be read
    // without racing against the end of the login. The fixture's destructor waits until that
    // worker has given up.
    EXPECT_TRUE(login.bLoginThreadRun);
    EXPECT_EQ(host->plainActivity, 1);
}

// A session that never winds down holds the next tap back only for the wait's bound: then the
// tap is undone instead of hanging its worker.
TEST_F(LoginHandOff, StuckEarlierSessionGivesUp) {
    auto entry = makeEntry(0, "127.0.0.1", 80);
    login.setCurLoginItem(entry);
    host->view->relogin = true;
    login.doLoginAction(false, false);
    // The main loop has to keep running during the wait. A plain sleep would block tasks that the
    // worker hands back to this thread.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !login.bLoginThreadRun; }));
    EXPECT_EQ(host->activityHidden, 1);
    EXPECT_FALSE(host->networkBusy);
    EXPECT_EQ(host->pushes, 0);
    EXPECT_EQ(entry->loginState, 0);
}

TEST_F(LoginHandOff, MultiViewOfTwoDevicesStartsOneThreadEachAndSavesOnce) {
    // Both devices refuse connections: the logins fail fast, which is all this test needs.
    const int port = testsupport::closedPort();
    // Both entries use the same address and port, so only the second uuid below sets them apart as
    // two devices.
    auto a = makeEntry(0, "127.0.0.1", port);
    auto b = makeEntry(0, "127.0.0.1", port);
    b->setUuid("second-device");
    for (auto& e : {a, b}) {
        e->webServerID = 98;  // identified: no camera probe
        e->connectMethod = 1;
    }
    auto multi = std::make_shared<MultiItem>();
    multi->uuid = "view-1";
    // Three sub-views over two entries: the first device appears twice but should get only one
    // login thread.
    for (auto [entry, ch] : {std::pair{a, 1}, {a, 2}, {b, 1}}) {
        auto sub = std::make_shared<MultiSubItem>();
        sub->childItem = entry;
        sub->subCH = static_cast<uint8_t>(ch);
        multi->subItems.push_back(sub);
    }
    // The view is changed while its logins run: marked as the first login thread is counted,
    // after the login has cleared the mark and before any thread can end.
    std::atomic<bool> changed{false};
    host->view->onThreadCount = [&](int count) {
        // The count can pass 1 twice, going up when the first thread starts and coming down when
        // one of the two ends. The exchange lets only the first pass mark the view, so a write
        // caused by a late mark can't be mistaken for the expected one.
        if (count == 1 && !changed.exchange(true)) multi->bUpdateDB = true;
    };
    login.doMultiLogin(multi);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host->pushes == 1; }));
    EXPECT_FALSE(multi->bAllSameDevice);
    EXPECT_EQ(host->view->curMultiItem(), multi);
    // Also keeps the local flag used by the thread-count callback alive until no thread can call
    // it. The loop is then emptied so that the final write has been made before the results are
    // read.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host->view->threads == 0 && session.runningWorkers() == 0; }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(multi->subItems[0]->loginCH, 1);
    // loginCH follows the place in the view, counted from 1, not the device's channel: the third
    // sub-view shows channel 1 of its device but gets 3.
    EXPECT_EQ(multi->subItems[2]->loginCH, 3);
    EXPECT_EQ(a->loginState, 0);
    EXPECT_EQ(b->loginState, 0);
    // One write, after the last of the two threads.
    std::lock_guard guard(host->lock);
    // Comparing the whole list also proves that no second statement was sent, neither one per
    // thread nor one per sub-view.
    EXPECT_EQ(host->statements, std::vector<std::string>{"UPDATE ADDRESSMULTI SET FIELD_ITEMID=? WHERE FIELD_UUID=?"});
}

// The result says whether another attempt with a new address is worthwhile. The steps build on one
// another, because the entry remembers what the previous search found.
TEST_F(LoginHandOff, ConnectionFailAsksTheLanSearch) {
    auto entry = makeEntry(0, "10.0.0.9", 80);
    EXPECT_FALSE(login.handleConnectionFail(entry)) << "no MAC address";
    entry->setMacAddress("00:11:22:33:44:55");
    EXPECT_FALSE(login.handleConnectionFail(entry)) << "the search found nothing";
    // Records that a search was made, even though it found nothing; isGetIPValid is what tells
    // whether its address can be used.
    EXPECT_TRUE(entry->isGetIP);
    host->found = true;
    host->foundMac = "00:11:22:33:44:55";
    host->foundAddress = "192.168.1.20";
    host->foundPort = 8080;
    EXPECT_TRUE(login.handleConnectionFail(entry));
    // The found address goes into the login's own address and port, which the next attempt uses.
    EXPECT_EQ(entry->loginIpAddress(), "192.168.1.20");
    EXPECT_EQ(entry->loginPort, 8080);
    EXPECT_TRUE(entry->isGetIPValid);
    // The same answer as before: the attempt with this address has just failed, so returning true
    // again would repeat it without end. The address is marked as no longer valid instead.
    host->foundAddress = "192.168.1.20";
    EXPECT_FALSE(login.handleConnectionFail(entry)) << "the stored address was found again";
    EXPECT_FALSE(entry->isGetIPValid);
}
