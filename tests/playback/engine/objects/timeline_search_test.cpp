// The entry object with a test host and test screens: which answers a session needs by type,
// the host's settings, the session count, the external-alert pair and the retry step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kit/RunLoop.h"
#include "kit/View.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "playback/engine/objects/UtilityPB.h"

namespace {

// Answers every device request unless it is listed in `missing`; records what was asked.
class DeviceHost : public PBTimelineSearchDataSource {
public:
    // Holds the names passed to answer(), such as "audioCh", not method names. The ratio, the
    // style and the retry question bypass answer(), so listing them here has no effect.
    std::set<std::string> missing;
    // Includes refused requests and grows until a test clears it, so clear it before opening a
    // session whose requests are to be compared.
    std::vector<std::string> asked;
    int port = 80;
    std::optional<double> ratio;
    std::optional<int> style;
    // Left empty, the host gives no answer at all to the retry question, which differs from
    // answering false.
    std::function<bool(int)> retry;
    // Read again at each request, so a change made while a session is open reaches it the next
    // time it asks.
    std::string ip = "10.0.0.5", user = "admin", password = "pw";

    // Records the name before looking it up in missing, so a refused request still shows in asked.
    template <class T> std::optional<T> answer(const char* name, T value) {
        asked.push_back(name);
        if (missing.count(name)) return {};
        return value;
    }
    std::optional<int> channelCountForPBTimelineSearch(Session) override { return answer("channelCount", 16); }
    std::optional<std::string> channelStrValForPBTimelineSearch(Session) override {
        return answer<std::string>("channelStrVal", "1,2,3");
    }
    std::optional<int> channelForPBTimelineSearch(Session) override { return answer("channel", 4); }
    std::optional<bool> isIPCAMForPBTimelineSearch(Session) override { return answer("isIPCAM", false); }
    std::optional<bool> isNVRForPBTimelineSearch(Session) override { return answer("isNVR", true); }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return answer("ip", ip); }
    std::optional<int> portForPBTimelineSearch(Session) override { return answer("port", port); }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return answer("username", user); }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return answer("password", password); }
    std::optional<std::string> supportAudioChStrValForPBTimelineSearch(Session) override {
        return answer<std::string>("audioCh", "1");
    }
    // Bypasses answer(), as the style does, so the exact order lists and the "asks nothing" check
    // cover the device requests only.
    std::optional<double> timeBarRatioForPBTimelineSearch(Session) override { return ratio; }
    std::optional<int> OEMStyle(Session) override { return style; }
    std::optional<bool> isRetryForAlertID(int id) override {
        if (!retry) return {};
        return retry(id);
    }
};

// One log shared by the test screens and the fixture. count() compares whole strings, so "start"
// does not match "start with calendar".
struct Calls {
    std::vector<std::string> log;
    int count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
};

// Keeps a reference to the fixture's Calls, so it must not outlive the fixture.
class TestTimeLine : public PBTimeLineController {
public:
    explicit TestTimeLine(Calls& calls) : calls_(calls) {}
    std::shared_ptr<kit::View> view() override { return view_; }
    void didClickedButtonOKForPBCalendarController(void* calendar) override {
        calls_.log.push_back(calendar ? "start with calendar" : "start");
    }
    void exitPBTimeLineController() override { calls_.log.push_back("exit timeline"); }
    void beginExternalAlertView() override { calls_.log.push_back("begin alert"); }
    void endExternalAlertView() override { calls_.log.push_back("end alert"); }
    void hideDoneButton() override { calls_.log.push_back("hide done"); }

private:
    Calls& calls_;
    std::shared_ptr<kit::View> view_ = kit::make<kit::View>();
};

class TestEditPlay : public PBEditPlayController {
public:
    TestEditPlay(Calls& calls, std::string nib) : calls_(calls), nib(std::move(nib)) {}
    std::shared_ptr<kit::View> view() override { return view_; }
    void exitPBEditPlayController() override { calls_.log.push_back("exit range"); }
    // Logs the address found in the model it receives, which shows whether the session refreshed
    // that model before restarting.
    void restartPBEditPlayViewDL(DeviceInfo& d) override { calls_.log.push_back("restart " + d.ipaddress()); }
    void hideDoneButton() override { calls_.log.push_back("hide done"); }

    Calls& calls_;
    std::string nib;
    std::shared_ptr<kit::View> view_ = kit::make<kit::View>();
};

// Sessions are locals of the test bodies, so they end before TearDown and before the device, log
// and host view they were given.
class TimelineSearch : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();  // the test thread is the main thread
        // Needed before a session opens, because adding to the count does nothing until then.
        // Repeating it for each test leaves the count as it is.
        PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
        host = kit::make<kit::View>();
        host->setFrame(kit::Rect(0, 0, 390, 844));
        // This factory adds the view to the parent itself, while the one below returns a
        // controller whose view has no parent. A range view found under the host was therefore put
        // there by the session.
        pbScreens().makeTimeLineController = [this](DeviceInfo&, kit::View& parent, const kit::Rect&, void*) {
            auto c = std::make_shared<TestTimeLine>(calls);
            parent.addSubview(c->view());
            return c;
        };
        pbScreens().makeEditPlayController = [this](const std::string& nib, const std::string&, DeviceInfo&, int type,
                                                    void*) {
            calls.log.push_back("range type " + std::to_string(type));
            lastEdit = std::make_shared<TestEditPlay>(calls, nib);
            return lastEdit;
        };
    }
    void TearDown() override {
        // Both factories capture this, so they must go before the fixture does; otherwise a later
        // session would call into a destroyed object.
        pbScreens() = PBScreenFactory{};
        // The test's host goes with the test: later tests must not reach it.
        UtilityPB::shared().datasource = nullptr;
        UtilityPB::shared().delegate = nullptr;
    }

    // A null ds means the fixture's device, so a session without a datasource has to be tried
    // through initWithFrame directly.
    std::unique_ptr<PBTimelineSearch> open(int type, PBTimelineSearchDataSource* ds = nullptr) {
        return PBTimelineSearch::initWithFrame(kit::Rect(), ds ? ds : &device, nullptr, host.get(), type, &context,
                                               nullptr);
    }

    DeviceHost device;
    Calls calls;
    // Only its address matters: a test checks that the session publishes this very pointer.
    int context = 0;
    std::shared_ptr<kit::View> host;
    std::shared_ptr<TestEditPlay> lastEdit;
};

// The count is -1 only until the process first initialises it: checked in a process of its own.
TEST(TimelineSearchCount, MinusOneBeforeInitialisationThenCountsSessions) {
    // Failed expectations in the child process do not reach the parent, so the block turns them
    // into exit code 1. The streams are flushed by hand because _Exit skips that. Where the child
    // is forked it inherits this process's state, so -1 holds only while no earlier test has
    // initialised the count.
    EXPECT_EXIT(
        {
            EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), -1);
            PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
            EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), -1) << "nothing counts before initialisation";
            PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
            EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), 0);
            EXPECT_TRUE(UtilityPB::exists());
            PBTimelineSearchRefCnt::initTimelineSearchRefCnt();
            PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
            PBTimelineSearchRefCnt::addTimelineSearchRefCnt();
            PBTimelineSearchRefCnt::subTimelineSearchRefCnt();
            EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), 1) << "a second initialisation changes nothing";
            PBTimelineSearchRefCnt::subTimelineSearchRefCnt();
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Types 0, 1 and 3 need their device answers and a port other than 0. Types 2 and 7 ask the device
// nothing, so neither a missing answer nor port 0 stops them.
TEST_F(TimelineSearch, CreationByTypeAndMissingAnswers) {
    struct Case {
        const char* what;
        int type;
        std::set<std::string> missing;
        int port;
        bool created;
    } const cases[] = {
        {"timeline", 0, {}, 80, true},
        {"timeline without the NVR answer", 0, {"isNVR"}, 80, false},
        {"received clip without the NVR answer", 2, {"isNVR"}, 80, true},
        {"timeline without a channel text", 0, {"channelStrVal"}, 80, false},
        {"timeline without the sound channels (optional)", 0, {"audioCh"}, 80, true},
        {"range without its channel", 1, {"channel"}, 80, false},
        {"range without the channel text (not asked)", 3, {"channelStrVal"}, 80, true},
        {"range without a password", 3, {"password"}, 80, false},
        {"timeline on port 0", 0, {}, 0, false},
        {"range on port 0", 1, {}, 0, false},
        {"pushed clip on port 0", 3, {}, 0, false},
        {"received clip on port 0", 2, {}, 0, true},
        {"unknown type", 7, {}, 80, true},
    };
    for (const Case& c : cases) {
        device.missing = c.missing;
        device.port = c.port;
        device.asked.clear();
        // Compared relative to this value, so the check does not depend on the count starting at
        // 0.
        const int before = PBTimelineSearchRefCnt::timelineSearchRefCnt();
        {
            // The inner scope destroys the session before the count is read again. A refused one
            // must leave the count unchanged as well.
            auto session = open(c.type);
            EXPECT_EQ(session != nullptr, c.created) << c.what;
            if (session) {
                EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), before + 1) << c.what;
            }
        }
        EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), before) << c.what;
        if (c.type == 2 || c.type == 7) {
            EXPECT_TRUE(device.asked.empty()) << c.what << ": asks nothing";
        }
    }
}

// Opens a timeline and then a range on the same host view, since the two types ask different
// questions in a different order.
TEST_F(TimelineSearch, AskingOrderAndTheModelBuilt) {
    auto timeline = open(0);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(device.asked, (std::vector<std::string>{"channelCount", "channelStrVal", "isIPCAM", "isNVR", "ip", "port",
                                                      "username", "password", "audioCh"}));
    DeviceInfo* d = timeline->getDeviceInfo();
    EXPECT_EQ(d->videoChCount, 16);
    EXPECT_EQ(d->pbTimelineSearchCHStrVal, "1,2,3");
    // Follows from the host answering false for isIPCAM and true for isNVR.
    EXPECT_TRUE(d->isDvr);
    EXPECT_EQ(d->webServerID, 98);
    EXPECT_EQ(d->port(), "80");
    EXPECT_EQ(d->supportAudioChStrVal, "1");
    EXPECT_EQ(UtilityPB::shared().pbTimelineSearch, timeline.get());
    EXPECT_EQ(UtilityPB::shared().pbTimelineSearchCGI, timeline.get());
    EXPECT_EQ(UtilityPB::shared().pbTimelineSearchContext, &context);
    EXPECT_EQ(calls.count("start"), 1) << "without a calendar the timeline starts at once";
    EXPECT_EQ(host->subviews().size(), 1u);
    timeline.reset();
    EXPECT_EQ(UtilityPB::shared().pbTimelineSearch, nullptr) << "no pointer to a session that is gone";

    device.asked.clear();
    auto range = open(1);
    ASSERT_TRUE(range);
    // Compared with the timeline, the range asks for one channel instead of the channel text,
    // takes the channel count last and does not ask for the sound channels.
    EXPECT_EQ(device.asked, (std::vector<std::string>{"channel", "isIPCAM", "isNVR", "ip", "port", "username",
                                                      "password", "channelCount"}));
    EXPECT_EQ(range->getDeviceInfo()->pbTimelineSearchCHNum, 4);
    ASSERT_TRUE(lastEdit);
    EXPECT_EQ(lastEdit->nib, "PBEditPlayController_iPhone");
    // The frame passed in was empty and the factory sets none, so the width of 390 shows that the
    // session sized the view from the host.
    EXPECT_EQ(lastEdit->view()->frame().size.width, 390);
    // The timeline's view is still under the host after its session ended, so the range view is
    // the second.
    EXPECT_EQ(host->subviews().size(), 2u);
    range->exitPBTimelineSearch();
    EXPECT_EQ(calls.count("exit range"), 1);
    EXPECT_EQ(host->subviews().size(), 1u) << "the range view leaves the host view";
    // Changed while the session is open: the restart must ask the host again instead of reusing
    // 10.0.0.5.
    device.ip = "10.0.0.9";
    range->restartPlayback();
    EXPECT_EQ(calls.count("restart 10.0.0.9"), 1);
}

// Uses type 2 because it opens without device answers, yet still applies the host's ratio and
// style.
TEST_F(TimelineSearch, HostSettings) {
    struct Case {
        std::optional<double> ratio;
        // No answer and a negative ratio both give 1.0, while 0.0 is a valid answer and is kept.
        double expected;
    } const ratios[] = {{std::nullopt, 1.0}, {1.0, 1.0}, {-0.5, 1.0}, {0.0, 0.0}, {0.25, 0.25}};
    for (const auto& r : ratios) {
        device.ratio = r.ratio;
        auto s = open(2);
        ASSERT_TRUE(s);
        EXPECT_EQ(UtilityPB::shared().pbTimelineBarRatio, r.expected);
    }
    struct Style {
        std::optional<int> style;
        kit::Color colour;
    } const styles[] = {{std::nullopt, kit::Color::rgb255(131, 171, 214)},
                        {6, kit::Color::rgb255(128, 156, 110)},
                        {2, kit::Color::rgb255(255, 60, 0)}};
    for (const auto& s : styles) {
        device.style = s.style;
        auto session = open(2);
        ASSERT_TRUE(session);
        EXPECT_EQ(UtilityPB::shared().pbTimelineBarColor, s.colour);
    }
    // The layout values are landscape: the longer side, 844, is the width, although the host view
    // is 390 wide and 844 high.
    EXPECT_EQ(pbLibraryValues().layoutWidth.load(), 844);
    EXPECT_EQ(pbLibraryValues().layoutHeight.load(), 390);
}

// Each refusal has one cause, and the count at the end proves that none of them left a session
// counted.
TEST_F(TimelineSearch, RefusedWithoutDatasourceViewScreenOrBundle) {
    const int before = PBTimelineSearchRefCnt::timelineSearchRefCnt();
    EXPECT_FALSE(PBTimelineSearch::initWithFrame(kit::Rect(), nullptr, nullptr, host.get(), 0, nullptr, nullptr));
    EXPECT_FALSE(PBTimelineSearch::initWithFrame(kit::Rect(), &device, nullptr, nullptr, 0, nullptr, nullptr));
    pbScreens().makeTimeLineController = nullptr;
    EXPECT_FALSE(open(0)) << "no timeline screen registered";
    const std::string empty = std::filesystem::temp_directory_path() / "vm-no-bundle";
    std::filesystem::create_directories(empty);
    ::setenv("VISTAMOOR_RESOURCES", empty.c_str(), 1);
    // Type 2 needs no timeline screen, so the factory cleared above plays no part. Only the empty
    // resource folder refuses it, as the same call succeeds once the variable is unset.
    EXPECT_FALSE(open(2)) << "no resource bundle";
    ::unsetenv("VISTAMOOR_RESOURCES");
    EXPECT_TRUE(open(2));
    EXPECT_EQ(PBTimelineSearchRefCnt::timelineSearchRefCnt(), before) << "half-built sessions count down again";
}

// The alert state is a flag and not a counter: two begins are undone by one end, and the screen
// hears of each change once.
TEST_F(TimelineSearch, ExternalAlertBegunTwiceEndedOnce) {
    auto s = open(0);
    ASSERT_TRUE(s);
    s->beginExternalAlertView();
    s->beginExternalAlertView();
    EXPECT_TRUE(s->getExternalAlertStatus());
    EXPECT_TRUE(pbLibraryValues().externalAlert);
    s->endExternalAlertView();
    EXPECT_FALSE(s->getExternalAlertStatus());
    EXPECT_FALSE(pbLibraryValues().externalAlert);
    // Ending when no alert is active must not reach the screen, so "end alert" stays at 1.
    s->endExternalAlertView();
    EXPECT_EQ(calls.count("begin alert"), 1);
    EXPECT_EQ(calls.count("end alert"), 1);
    s->hideDoneButton();
    EXPECT_EQ(calls.count("hide done"), 1);
    EXPECT_TRUE(s->dismissAlertViews());
}

// Setting an error code on the model runs the retry step at once. Code -1 asks with id 2 and takes
// the address and port; code -2 asks with id 1 and takes the user name and password.
TEST_F(TimelineSearch, RetryStepTakesTheHostsNewValues) {
    auto s = open(0);
    ASSERT_TRUE(s);
    DeviceInfo& d = *s->getDeviceInfo();
    std::vector<int> askedIds;
    bool agree = false;
    // Reads agree at each call, so flipping the variable changes the next answer without
    // installing a new function.
    device.retry = [&](int id) {
        askedIds.push_back(id);
        return agree;
    };
    device.ip = "10.0.0.7";
    device.port = 8080;
    d.setCgiErrorCode(-1);
    EXPECT_FALSE(d.isCGIRetry) << "the user said no";
    EXPECT_EQ(d.ipaddress(), "10.0.0.5");
    agree = true;
    // The same code as before must run the step again, even though the stored value does not
    // change.
    d.setCgiErrorCode(-1);
    EXPECT_TRUE(d.isCGIRetry);
    EXPECT_EQ(d.ipaddress(), "10.0.0.7");
    EXPECT_EQ(d.port(), "8080");
    // Cleared by hand so that a true value after the next code can only come from that code.
    d.isCGIRetry = false;
    device.user = "operator";
    device.password = "new";
    d.setCgiErrorCode(-2);
    EXPECT_TRUE(d.isCGIRetry);
    EXPECT_EQ(d.username(), "operator");
    EXPECT_EQ(d.passwd(), "new");
    d.isCGIRetry = false;
    d.setCgiErrorCode(-5);
    EXPECT_FALSE(d.isCGIRetry);
    // Two entries for the two -1 codes and one for -2; code -5 adds none, so the user is not asked
    // about it.
    EXPECT_EQ(askedIds, (std::vector<int>{2, 2, 1}));
}

}  // namespace
