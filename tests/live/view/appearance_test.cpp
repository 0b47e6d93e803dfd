// The live view's appearance: the first showing lays a device out by its family, a return from
// a covering screen restarts the stream once (or not, as the screen and the relay allow), a
// closing view does nothing, and a view that closes on its own waits 0.5 s first.
#include <gtest/gtest.h>

#include <functional>

#include "app/DeviceLogin.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "kit/Timer.h"
#include "live/view/ReloginSeam.h"
#include "live_view_support.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

namespace {

// Also the session side, where a relogin shows itself (its activity view).
class AppearanceHost : public RecordingHost, public liveview::LiveSessionHost {
public:
    // The relogin is noted as a step on the host's list, so a test can count how many times the
    // view asked for one.
    void showActivityView() override { note("relogin"); }
    void clearCurProcessItem() override { note("clearCurProcessItem"); }
};

// Sub-screen flags in the order the view tests them.
enum Screen { kAdvance = 0, kIVS = 1, kSystemInfo = 4, kWiFiNVRAdd = 7, kMoreInfo = 8 };

// One host, clock and decode table serve a whole test, while fresh() replaces the view and its
// device between cases. The table is declared before the view because the view is given a raw
// pointer to its records, and members are destroyed in reverse order.
struct Appearance : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<AppearanceHost> host = std::make_shared<AppearanceHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item = makeDevice("Front door", 0);

    void SetUp() override { fresh(); }
    // Posted work is run off here while the view, the table and the test clock still exist, so
    // none is left on the main run loop for the next test.
    void TearDown() override {
        view->stopRelogin();
        kit::RunLoop::main().runUntilIdle();
    }
    // Starts a case over with a new view and device. SetUp calls it first, when there is no view
    // to stop yet.
    void fresh() {
        if (view) view->stopRelogin();
        view = std::make_shared<VideoViewController>(host, table.records.get());
        item = makeDevice("Front door", 0);
        view->setCurAddrItem(item);
        view->externInit();
        // The host outlives the view, so steps noted during the set-up above are dropped and the
        // relay status a previous case left at 1 or 2 goes back to 0.
        host->clear();
        host->relayStatus = 0;
    }
    // Counts the matching steps since the last host->clear(). Reading does not empty the list, so
    // a total of 1 stays 1 when a later appearance adds nothing.
    int count(const std::string& step) {
        int n = 0;
        for (const auto& s : host->taken()) n += s == step;
        return n;
    }
};

TEST_F(Appearance, FirstAppearanceLaysOutByTheDevicesFamily) {
    struct Case {
        const char* name;
        std::function<void(AddrItem&)> arrange;
        bool laidOut;  // viewLiveInitCutMode ran: the layout is ready and frames may show
    };
    // A recorder that skips the CGI login: family, channels, product bits, independent login.
    auto recorder = [](int server, int channels, int product, int indep) {
        // Captures by copy, because the returned function is called from the case table after this
        // call's parameters are gone.
        return [=](AddrItem& a) {
            a.bSkipCGILogin = 1;
            a.isDVRServer = 1;
            a.webServerID = uint16_t(server);
            a.videoSupportCH = uint8_t(channels);
            a.wProductShortName = uint16_t(product);
            a.indepLogin = uint8_t(indep);
        };
    };
    // Every recorder row sets bSkipCGILogin, yet several expect no layout, so that flag settles
    // the matter for the cameras alone. For 0xFFFE, product 0x21 with 4 channels is laid out and
    // with 1 channel is not, while 0x25 also needs indepLogin to be 1.
    const Case cases[] = {
        {"a camera that skips the CGI login", [](AddrItem& a) { a.bSkipCGILogin = 1; }, true},
        {"a device that logs in through CGI", [](AddrItem& a) { a.bSkipCGILogin = 0; }, false},
        {"recorder family 98", recorder(98, 4, 0, 0), true},
        {"recorder 0xFFFE of a shared-session family", recorder(0xFFFE, 4, 0x21, 0), true},
        {"recorder 0xFFFE of one channel", recorder(0xFFFE, 1, 0x21, 0), false},
        {"recorder 0xFFFE with separate logins", recorder(0xFFFE, 4, 0x25, 0), false},
        {"recorder 0xFFFE with separate logins, logged in independently", recorder(0xFFFE, 4, 0x25, 1), true},
        {"recorder 0xFFFE of another family", recorder(0xFFFE, 4, 0x01, 0), false},
        {"another recorder", recorder(40, 4, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is made once per view, so a reused view would carry the previous row's result
        // into this one.
        fresh();
        // The device is changed after the view was given it, so this must come before the
        // appearance that reads these fields.
        c.arrange(*item);
        view->viewWillAppear(true);
        EXPECT_EQ(view->bLayoutReady(), c.laidOut);
        EXPECT_EQ(view->bReadyShow(), c.laidOut);
        EXPECT_TRUE(view->bFirstAppear);
        EXPECT_EQ(view->navigationItem().title(), "Front door");
        EXPECT_EQ(count("relogin"), 0);
        // The layout is made once: a later appearance without a covering screen leaves it.
        view->setBReadyShow(false);
        view->viewWillAppear(true);
        EXPECT_FALSE(view->bReadyShow());
    }
}

TEST_F(Appearance, ReturnFromACoveringScreen) {
    struct Case {
        const char* name;
        // Takes the view, the host and the device because the conditions are spread over all
        // three: screen flags, relay status and connection method.
        std::function<void(VideoViewController&, AppearanceHost&, AddrItem&)> arrange;
        int relogins;
        bool nattFromAdvance;
    };
    auto covered = [](int screen) {
        return [=](VideoViewController& v, AppearanceHost&, AddrItem&) { v.setSubScreenFlag(screen, true); };
    };
    // Advanced settings and analytics cause a relogin by themselves; system information needs
    // bNeedRelogin as well. The relay and closing rows set the advanced settings flag too, which
    // alone would give 1, so their 0 comes from the extra condition.
    const Case cases[] = {
        {"advanced settings", covered(kAdvance), 1, false},
        {"analytics", covered(kIVS), 1, false},
        {"system information", covered(kSystemInfo), 0, false},
        {"system information that asked for a relogin", [](VideoViewController& v, AppearanceHost&, AddrItem&) {
             v.setSubScreenFlag(kSystemInfo, true);
             v.bNeedRelogin = true;
         }, 1, false},
        {"Wi-Fi recorder add", covered(kWiFiNVRAdd), 0, false},
        {"advanced settings of a tunnelled device", [](VideoViewController& v, AppearanceHost&, AddrItem& a) {
             v.setSubScreenFlag(kAdvance, true);
             // The one row that expects nattFromAdvance: the same return from advanced settings
             // with connectMethod left alone expects it to stay unset.
             a.connectMethod = 3;
         }, 1, true},
        {"relay time used up", [](VideoViewController& v, AppearanceHost& h, AddrItem&) {
             v.setSubScreenFlag(kAdvance, true);
             h.relayStatus = 1;
         }, 0, false},
        {"relay data used up", [](VideoViewController& v, AppearanceHost& h, AddrItem&) {
             v.setSubScreenFlag(kAdvance, true);
             h.relayStatus = 2;
         }, 0, false},
        {"closing on its own", [](VideoViewController& v, AppearanceHost&, AddrItem&) {
             v.setSubScreenFlag(kAdvance, true);
             v.bAutoClose = true;
         }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Uses up the first-showing path, so the next call is a true return. The steps it noted
        // are cleared before the case is arranged.
        view->viewWillAppear(true);  // the first appearance
        host->clear();
        c.arrange(*view, *host, *item);
        view->viewWillAppear(true);
        EXPECT_EQ(count("relogin"), c.relogins);
        // A relogin also marks the device itself. Where none is due, the login state must stay 0.
        EXPECT_EQ(item->loginState.load(), c.relogins ? app::login::KORVEL_STATE_RELOGIN : 0);
        EXPECT_EQ(view->nattFromAdvance != 0, c.nattFromAdvance);
        // The flags are cleared even in rows without a relogin. If one stayed set, the next
        // appearance would again count as a return from that screen.
        EXPECT_FALSE(view->anySubScreenOpen());
        EXPECT_FALSE(view->bNeedRelogin);
        // Back again without a covering screen: no second relogin.
        view->viewWillAppear(true);
        EXPECT_EQ(count("relogin"), c.relogins);
    }

    // The analytics screen's request is forgotten on the way back.
    fresh();
    view->setSubScreenFlag(kIVS, true);
    view->viewWillAppear(true);
    EXPECT_EQ(count("clearCurProcessItem"), 1);

    // After the more-info screen the device's life time counts again.
    fresh();
    // The life time is set before the return, which starts the count: with 30 here, advancing the
    // test clock by 30 s ends it, and frames may no longer show.
    view->liveInfoRecord(1)->lifeTime = 30;
    view->setSubScreenFlag(kMoreInfo, true);
    view->viewWillAppear(true);
    EXPECT_TRUE(view->bLifeTimeRun);
    clock.advance(30s);
    EXPECT_FALSE(view->bLifeTimeRun);
    EXPECT_FALSE(view->bReadyShow());
}

TEST_F(Appearance, AClosingViewOnlyTakesTheBarsLook) {
    // This device would get its layout at a first showing, and the flag set next would cause a
    // relogin on a return. With both in place, the checks below show that closing stops either
    // path.
    item->bSkipCGILogin = 1;
    view->setSubScreenFlag(kAdvance, true);
    view->setBCloseView(true);
    view->viewWillAppear(true);
    EXPECT_FALSE(view->bFirstAppear);
    EXPECT_FALSE(view->bLayoutReady());
    EXPECT_TRUE(view->bOpenAdvance()) << "the covering screen's flag is left for the teardown";
    EXPECT_EQ(count("relogin"), 0);
}

TEST_F(Appearance, BarItemsAreWhiteOnlyWhileTheViewIsShown) {
    auto below = std::make_shared<kit::ViewController>();
    auto navigation = std::make_shared<kit::NavigationController>(below);
    // The colour is read before the push, so the last check compares with the bar as it was
    // without this view.
    const kit::Color before = navigation->navigationBar().tintColor();
    navigation->pushViewController(view, false);
    view->setBCloseView(true);  // only the bar's look, no stream
    view->viewWillAppear(false);
    EXPECT_EQ(navigation->navigationBar().tintColor(), kit::Color::white());
    view->viewWillDisappear(false);
    EXPECT_EQ(navigation->navigationBar().tintColor(), before);
}

TEST_F(Appearance, AViewThatClosesOnItsOwnWaitsHalfASecond) {
    view->setBAutoClose(true);
    view->viewDidAppear(true);
    EXPECT_TRUE(view->bViewAppear());
    // Runs the work posted by viewDidAppear before time moves, so the two steps below add up to
    // exactly 500 ms: nothing at 499, the pop at 500.
    kit::RunLoop::main().runUntilIdle();
    clock.advance(499ms);
    EXPECT_EQ(count("popLiveView"), 0);
    clock.advance(1ms);
    EXPECT_EQ(count("popLiveView"), 1);

    // Without the mark the view stays.
    fresh();
    view->viewDidAppear(true);
    // Four times the wait above, so a pop that was merely late would still be caught. The count
    // starts from 0 because fresh() cleared the host's steps.
    clock.advance(2s);
    EXPECT_EQ(count("popLiveView"), 0);
}

}  // namespace

// The one live view serves every login: what a visit set is cleared before the next one.
TEST_F(Appearance, ANewLoginStartsFromNothingTheLastVisitSet) {
    // Pairs a way to dirty the view with a check that the value is back at its start. State added
    // to the view that must not survive a login belongs in this table.
    struct Flag {
        const char* name;
        std::function<void(VideoViewController&)> set;
        std::function<bool(VideoViewController&)> cleared;
    };
    const Flag flags[] = {
        {"record mask", [](VideoViewController& v) { v.recordCHMask_ = 0x5; },
         [](VideoViewController& v) { return v.recordCHMask_ == 0; }},
        {"PTZ swipe", [](VideoViewController& v) { v.setBPTZSwipeOn(true); },
         [](VideoViewController& v) { return !v.bPTZSwipeOn(); }},
        {"PTZ permitted", [](VideoViewController& v) { v.bPTZFunctionPermit = true; },
         [](VideoViewController& v) { return !v.bPTZFunctionPermit; }},
        {"playback in the live session", [](VideoViewController& v) { v.setBRTSPPlaybackMode(true); },
         [](VideoViewController& v) { return !v.bRTSPPlaybackMode(); }},
        {"preset being set", [](VideoViewController& v) { v.bPresetSet = true; },
         [](VideoViewController& v) { return !v.bPresetSet; }},
        {"EPTZ status held", [](VideoViewController& v) { v.bSkipEPTZStatus = true; },
         [](VideoViewController& v) { return !v.bSkipEPTZStatus; }},
        {"rotating", [](VideoViewController& v) { v.bRotating = true; }, [](VideoViewController& v) { return !v.bRotating; }},
        {"second layout init", [](VideoViewController& v) { v.bViewLiveCutInit2 = true; },
         [](VideoViewController& v) { return !v.bViewLiveCutInit2; }},
        {"relogin for a resolution", [](VideoViewController& v) { v.bReloginForResolution = true; },
         [](VideoViewController& v) { return !v.bReloginForResolution; }},
        {"recordings counted", [](VideoViewController& v) { v.startRecord(3); },
         [](VideoViewController& v) { return v.recordCount() == 0; }},
        {"first picture seen", [](VideoViewController& v) { v.bGetFirstImage_ = true; },
         [](VideoViewController& v) { return !v.bGetFirstImage_; }},
    };
    for (const Flag& f : flags) {
        fresh();
        f.set(*view);
        // The second externInit on the same view, after the one in fresh(), stands for the next
        // login. A new view would prove nothing, as its fields start out clear.
        view->externInit();
        EXPECT_TRUE(f.cleared(*view)) << f.name;
        // The table is shared by all rows and fresh() does not renew it, so the record field of
        // entry 3, the index the recording row uses, is reset by hand.
        table[3].record = 0;
    }
}
