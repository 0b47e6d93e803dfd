// Push registration against the simulated device and push server on loopback. What the device
// receives through its relay program is decoded by `base64 -d`, and the push server's session
// is recomputed by `md5sum`, so neither check repeats the client's own code.
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AddrItem.h"
#include "cloud/PushRegistrar.h"
#include "compat/Clock.h"
#include "device/CGICommand.h"
#include "tests/support/ClockSteps.h"
#include "tests/support/DevSim.h"
#include "tests/kit/test_peers.h"

using namespace std::chrono_literals;

namespace {

// Runs a shell command; answers its standard output.
std::string run(const std::string& command) { return testpeers::shellOutput(command); }

// The characters in to are a set, not a word: " &" stops at the first space or ampersand. If none
// follows, the count passed to substr is far too large and is clamped, so the rest of the text is
// returned. A missing from gives an empty string.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return {};
    const size_t begin = start + from.size();
    return text.substr(begin, text.find_first_of(to, begin) - begin);
}

// The target of a captured request ("GET <target> HTTP/1.1").
std::string target(const std::string& request) { return between(request, "GET ", " "); }

// The token 00 01 02 ... 1f and its text as the devices want it.
std::vector<uint8_t> testToken() {
    std::vector<uint8_t> t(32);
    // Gives 0x01, 0x09, 0x11 and so on up to 31 * 8 + 1 = 249, or 0xf9. The values differ from one
    // another, so swapped or repeated bytes would show, and the first two need a leading zero in
    // hex.
    for (int i = 0; i < 32; ++i) t[i] = static_cast<uint8_t>(i * 8 + 1);
    return t;
}
// Two hex digits per byte with commas between them: "01,09,11" up to "f9". That is 32 * 3 - 1 = 95
// characters.
std::string testTokenText() {
    std::string s;
    for (uint8_t b : testToken()) {
        // Room for two digits, the comma and the terminator.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x,", b);
        s += hex;
    }
    // The loop leaves a comma after the last byte, which the devices' form does not have.
    s.pop_back();
    return s;
}

// The relay's inner request, decoded by base64 -d.
std::string relayedInner(const std::string& request) {
    const std::string data = between(request, "data=", " &");
    // The data goes into a single-quoted shell word below, where a quote would end the word early.
    // A character outside the Base64 alphabet is returned as a message instead, so the failing
    // comparison shows what was sent.
    if (data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
        return "not Base64: " + data;
    return run("printf %s '" + data + "' | base64 -d");
}

std::string md5sumSession(const std::string& text) {
    // md5sum prints 32 hex digits and then a file name column; the session is only the first 20
    // digits.
    std::string hex = run("printf %s '" + text + "' | md5sum").substr(0, 20);
    // The session is written in upper case while md5sum prints lower case. The cast to unsigned
    // char is needed because toupper is undefined for negative char values.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// The http listener plays the device and the push listener the push server. The key set here is
// typed again in the tests that recompute a session, so both places have to change together.
const char* kDeviceAndServer = R"({
  "listeners": [{"name": "http", "protocol": "http"}, {"name": "push", "protocol": "push"}],
  "http": {"auth": {"user": "admin", "password": "admin123"}, "push": {},
           "routes": [{"path": "/cgi-bin/user/Config.cgi", "body_lines": ["0", "OK"]}]},
  "push": {"key": "q7k2lm9x"}
})";

class PushRegistrarTest : public ::testing::Test {
protected:
    // The simulator is started by the member initialiser, before this runs. Stopping here gives
    // its own error text instead of a row of failed requests.
    void SetUp() override { ASSERT_TRUE(sim_.ok()) << sim_.error(); }

    // An empty server means the simulator's push listener. Without the token, requests that need
    // it wait, which the token test relies on.
    std::unique_ptr<cloud::PushRegistrar> registrar(bool withToken = true, std::string server = "") {
        cloud::PushRegistrar::Config config;
        config.pushServer = server.empty() ? "127.0.0.1:" + std::to_string(sim_.port("push")) : server;
        auto r = std::make_unique<cloud::PushRegistrar>(std::move(config));
        if (withToken) r->deliverDeviceToken(testToken());
        return r;
    }

    // pushMethod 0 sends through the device's relay program and 1 to its own notifier. The level
    // picks the directory in the path: 0 supervisor, 1 power, 2 user.
    std::shared_ptr<AddrItem> entry(uint8_t pushMethod, uint8_t level, uint8_t kind = 0) {
        auto e = std::make_shared<AddrItem>();
        e->setName("Front door");
        e->setIpAddress("127.0.0.1");
        // The device port is chosen at run time, so it is read from the simulator and handed over
        // as text.
        e->setPort(std::to_string(sim_.port("http")));
        e->setUserName("admin");
        e->setPassword("admin123");
        e->setMacAddress("00:1A:2B:3C:4D:5E");
        e->pushMethod = pushMethod;
        e->userLevelID = level;
        e->deviceKind = kind;
        return e;
    }

    testsupport::DevSim sim_{kDeviceAndServer};
};

// Runs the on and off requests through both routes and checks how many requests leave, in which
// order, and what the last one carries.
TEST_F(PushRegistrarTest, VideoAndStatusPushReachTheDeviceThroughItsRelayOrDirectly) {
    struct Case {
        const char* name;
        int kind;
        uint8_t pushMethod, level;
        // For video push, 0 means the guard still has to be switched on, which costs one request
        // beforehand; with 1 that request is skipped. The status row starts at -1 and sends the
        // push log setting first instead.
        int32_t isGuard;
        bool on;
        const char* firstPath;  // the configuration request sent first, or ""
        const char* path;
        std::vector<std::string> innerHas;
    } cases[] = {
        {"relay, user level, guard set first", cloud::kPushVideo, 0, 2, 0, true,
         "/cgi-bin/user/Config.cgi?action=set&Notification.Guard=ON", "/cgi-bin/user/SMSServer.cgi?action=redirect&data=",
         {"/cgi-bin/Notify.cgi?action=ON&TokenID=", "&MachineName=", "&MultiLanguage=ON&AppID="}},
        {"relay, power level, guard already known", cloud::kPushVideo, 0, 1, 1, true, "",
         "/cgi-bin/power/SMSServer.cgi?action=redirect&data=", {"/cgi-bin/Notify.cgi?action=ON&TokenID="}},
        {"status push asks for the push log first", cloud::kPushStatus, 0, 0, -1, true,
         "/cgi-bin/user/Config.cgi?action=set&Notification.Log.Push.Action=ON",
         "/cgi-bin/supervisor/SMSServer.cgi?action=redirect&data=", {"&SystemAlert=1"}},
        {"off sends no configuration", cloud::kPushVideo, 0, 2, 0, false, "",
         "/cgi-bin/user/SMSServer.cgi?action=redirect&data=", {"/cgi-bin/Notify.cgi?action=OFF&TokenID="}},
        {"device notifier", cloud::kPushVideo, 1, 2, 0, true, "", "/cgi-bin/user/Notify.cgi?action=ON&TokenID=",
         {"&MachineName=Front%20door"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator is shared by the rows, so requests left from the row before would break
        // the counts below.
        sim_.clearCaptured();
        auto r = registrar();
        auto e = entry(c.pushMethod, c.level);
        e->isGuard = c.isGuard;
        cloud::PushParam param;
        param.on = c.on;
        EXPECT_EQ(r->pushNotifyRelateCGI(c.kind, e.get(), param), 1) << sim_.log();
        const auto requests = sim_.captured("http");
        // The first character of firstPath is tested: an empty string means a single request,
        // otherwise the configuration request precedes the push request.
        ASSERT_EQ(requests.size(), *c.firstPath ? 2u : 1u);
        if (*c.firstPath) {
            EXPECT_EQ(target(requests[0]), c.firstPath);
        }
        const std::string last = target(requests.back());
        // rfind with position 0 matches only at the start, so this is a prefix test. The encoded
        // data after the path is checked separately.
        EXPECT_EQ(last.rfind(c.path, 0), 0u) << last;
        // Through the relay the real request is hidden in data and has to be decoded. The notifier
        // gets it in clear, so the target can be searched as it is.
        const std::string inner = c.pushMethod == 0 ? relayedInner(last) : last;
        const std::string token = between(inner, "TokenID=", "&");
        EXPECT_EQ(token.size(), 95u);
        EXPECT_EQ(token, testTokenText());
        for (const std::string& part : c.innerHas) EXPECT_NE(inner.find(part), std::string::npos) << inner;
        // Only the presence of the parameter is checked, not its value.
        EXPECT_NE(inner.find("&LockTime="), std::string::npos) << inner;
    }
}

// The entry remembers whether its first report went out. START is sent once, later calls send ON,
// and setting resetBadgeNum to 0 makes the next one START again.
TEST_F(PushRegistrarTest, WatchReportsStartOnceAfterALoginThenOn) {
    auto r = registrar();
    auto e = entry(0, 2);
    // Bit 0 stands for channel 1, so 0b101 becomes "Channel=1,3". A mask of 0, used after the new
    // login, leaves the Channel parameter out.
    EXPECT_EQ(r->iphoneConnect(*e, 0b101), 1);
    EXPECT_EQ(r->iphoneConnect(*e, 0b101), 1);
    e->resetBadgeNum = 0;  // a new login
    EXPECT_EQ(r->iphoneConnect(*e, 0), 1);
    const auto requests = sim_.captured("http");
    ASSERT_EQ(requests.size(), 3u);
    const std::string prefix = "/cgi-bin/IphoneConnect.cgi?TokenID=" + testTokenText();
    EXPECT_EQ(relayedInner(target(requests[0])), prefix + "&Channel=1,3&Status=START");
    EXPECT_EQ(relayedInner(target(requests[1])), prefix + "&Channel=1,3&Status=ON");
    EXPECT_EQ(relayedInner(target(requests[2])), prefix + "&Status=START");
    EXPECT_EQ(target(requests[0]).rfind("/cgi-bin/user/SMSServer.cgi?action=redirect&data=", 0), 0u);

    // The live view's watch timer asks through the registration's interface, in the background.
    PushRegistration& seam = *r;
    // This form takes the shared pointer and returns before the request is done, so the test waits
    // for the fourth captured request before it reads index 3.
    seam.iphoneConnect(e, 0b100);
    ASSERT_TRUE(sim_.waitForCaptured(4, 10s));
    EXPECT_EQ(relayedInner(target(sim_.captured("http")[3])), prefix + "&Channel=3&Status=ON");
}

TEST_F(PushRegistrarTest, WithoutATokenNothingIsSentAndTenSecondsGiveMinus22) {
    // The manual clock is installed before the registrar exists, so the ten-second wait runs on
    // steps made here and not on real time.
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    auto r = registrar(false);
    auto e = entry(0, 2);
    // The call blocks until a token comes or the time is up, so it needs its own thread while this
    // one moves the clock.
    auto result = std::async(std::launch::async, [&] { return r->iphoneConnect(*e, 1); });
    for (int s = 0; s < 9; ++s) testsupport::stepClock(clock, 1s);
    // After nine steps the call must still be waiting; the single second added below makes ten and
    // ends it.
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout) << "gave up before 10 s";
    clock.advance(1s);
    // std::future waits in real time, so these 10 s only keep a hanging call from blocking the
    // test for good. They are not part of the time being measured.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), -22);
    EXPECT_TRUE(sim_.captured("http").empty());

    // A token that arrives while the request waits lets it go out.
    auto late = std::async(std::launch::async, [&] { return r->iphoneConnect(*e, 1); });
    testsupport::stepClock(clock, 1s);
    r->deliverDeviceToken(testToken());
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(late.get(), 1);
    // The captures were not cleared after the first half, so a count of 1 also confirms that the
    // call that timed out sent nothing.
    EXPECT_EQ(sim_.captured("http").size(), 1u);
}

TEST_F(PushRegistrarTest, RemovalCarriesTheSessionThatMd5sumGives) {
    const std::string mac = "00:1A:2B:3C:4D:5E";
    // The digest covers the mac followed directly by the server's key, with no separator.
    const std::string session = md5sumSession(mac + "q7k2lm9x");
    const std::string expected =
        "/cgi-bin/PushNotifyDBRemove.cgi?SessionID=" + session + "&MAC=" + mac + "&TokenID=" + testTokenText();
    // A cloud entry with push on goes straight to the push server; so does a plain entry whose
    // device cannot switch push off.
    for (uint8_t kind : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(kind);
        sim_.clearCaptured();
        // A second simulated device that answers push requests with 503. It has its own captures,
        // so requests to the device can be told apart from those to the push server.
        testsupport::DevSim refusing{R"({"http": {"push": {"status": 503}}})"};
        ASSERT_TRUE(refusing.ok());
        auto r = registrar();
        auto e = entry(0, 2, kind);
        e->setPort(std::to_string(refusing.port()));
        e->pushNotify = 1;
        r->unRegServerPush(e);
        // The removal runs on the registrar's worker. Two requests are expected: one for the key
        // and one that removes the registration with it.
        ASSERT_TRUE(sim_.waitForCaptured(2, 10s, "push")) << sim_.log();
        r.reset();  // joins the worker
        const auto requests = sim_.captured("push");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(target(requests[0]), "/cgi-bin/GetKey.cgi?MAC=" + mac);
        const std::string removal = target(requests[1]);
        // Only the start is compared, up to the end of the token, so parameters that follow do not
        // matter here.
        EXPECT_EQ(removal.substr(0, expected.size()), expected) << removal;
        EXPECT_EQ(between(removal, "SessionID=", "&"), session);
        // The plain entry, kind 0, tries its device once before it turns to the push server. The
        // cloud entry, kind 1, never contacts it.
        EXPECT_EQ(refusing.captured().size(), kind == 0 ? 1u : 0u);
    }
}

TEST_F(PushRegistrarTest, APlainEntrySwitchedOffOnItsDeviceStaysAtThePushServer) {
    auto r = registrar();
    auto e = entry(0, 2);
    e->pushNotify = 1;
    e->systemNotify = 1;
    // Called directly on this thread, so the requests are finished on return and no waiting is
    // needed. The copy is a temporary that lives until the end of the statement.
    r->unRegServerPushThread(*cloud::PushRegistrar::copyForUnregister(*e));
    const auto requests = sim_.captured("http");
    // Video and status push were both on, so two requests go out, the video one first. The device
    // accepts them, which is why the push server is left alone.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(relayedInner(target(requests[0])).find("action=OFF"), std::string::npos);
    EXPECT_NE(relayedInner(target(requests[1])).find("&SystemAlert=1"), std::string::npos);
    EXPECT_TRUE(sim_.captured("push").empty());
}

// The server's key decides whether anything is removed: a key is held in 32 bytes.
TEST_F(PushRegistrarTest, PushServerKeysOutsideOneTo32BytesRemoveNothing) {
    auto keyed = [](const std::string& key) { return R"("key": ")" + key + R"(")"; };
    // Replaces the whole answer to the key request, because an empty key or a missing key line
    // cannot be had from the key setting alone.
    auto replying = [](const std::string& line) {
        return R"("overrides": {"/cgi-bin/GetKey.cgi": {"body_lines": ["0", "OK", ")" + line + R"("]}})";
    };
    struct Case {
        const char* name;
        std::string section;
        int result;
    } cases[] = {
        {"32 bytes", keyed(std::string(32, 'k')), 1},
        {"33 bytes", keyed(std::string(33, 'k')), -23},
        {"300 bytes", keyed(std::string(300, 'k')), -23},
        {"empty", replying("key="), -23},
        {"no key line", replying("other=1"), -23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts its own server, as the key is part of the configuration it is started
        // with.
        testsupport::DevSim server{R"({"listeners": [{"name": "push", "protocol": "push"}], "push": {)" + c.section +
                                   "}}"};
        ASSERT_TRUE(server.ok()) << server.error();
        auto r = registrar(true, "127.0.0.1:" + std::to_string(server.port("push")));
        cloud::PushParam removal;
        removal.mac = "00:1A:2B:3C:4D:5E";
        // No entry is passed: for this kind the mac comes from the parameters, which is enough to
        // ask for the key and build the removal.
        EXPECT_EQ(r->pushNotifyRelateCGI(cloud::kPushRemoveDevice, nullptr, removal), c.result) << server.log();
        // A refused key ends it after the key request.
        EXPECT_EQ(server.captured("push").size(), c.result == 1 ? 2u : 1u);
    }
}

TEST_F(PushRegistrarTest, TheNotificationsServerOrTheConfiguredOneOrNone) {
    const std::string here = "127.0.0.1:" + std::to_string(sim_.port("push"));
    cloud::PushParam removal;
    removal.mac = "00:1A:2B:3C:4D:5E";
    {
        // The server passed with the call wins over the configured one. It also changes the
        // program asked for: RemoveNotifyDevice here, PushNotifyDBRemove with the configured
        // server.
        auto r = registrar(true, "127.0.0.1:1");  // the configured server is not asked
        EXPECT_EQ(r->pushNotifyRelateCGI(cloud::kPushRemoveDevice, nullptr, removal, here.c_str()), 1) << sim_.log();
        const auto requests = sim_.captured("push");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(target(requests[1]).rfind("/cgi-bin/RemoveNotifyDevice.cgi?SessionID=", 0), 0u);
    }
    sim_.clearCaptured();
    // No address at all, no host, an empty port, and a port above 65535. A token has been
    // delivered, so -23 can only come from the address and not from the wait for a token.
    for (const char* unset : {"", ":80", "host:", "host:99999"}) {
        SCOPED_TRACE(unset);
        cloud::PushRegistrar::Config config;
        config.pushServer = unset;
        cloud::PushRegistrar r(config);
        r.deliverDeviceToken(testToken());
        EXPECT_EQ(r.pushNotifyRelateCGI(cloud::kPushRemoveDevice, nullptr, removal), -23);
        EXPECT_EQ(r.updatePushAudio(), -23);
    }
    // The tone registration with the configured server, carrying the tone setting.
    class ToneServices : public CGIServices {
        std::string pushAudioFile() override { return "pva3_1.wav"; }
    };
    // The services are global to the program. They are reset to null at the end of the test so
    // that later tests do not get this tone name.
    setCGIServices(std::make_shared<ToneServices>());
    auto r = registrar();
    EXPECT_EQ(r->updatePushAudio(), 1) << sim_.log();
    const auto requests = sim_.captured("push");
    ASSERT_EQ(requests.size(), 2u);
    // Here the key is asked for with a number instead of a mac, and the same number goes into the
    // session digest. It is read back from the first request because the test cannot know it
    // beforehand.
    const std::string number = between(target(requests[0]), "KEY=", " ");
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(between(target(requests[1]), "SessionID=", "&"), md5sumSession(number + "q7k2lm9x"));
    EXPECT_NE(target(requests[1]).find("&DeviceType=Iphone&TokenID=" + testTokenText() + "&SoundName=pva3_1.wav"),
              std::string::npos);
    setCGIServices(nullptr);
}

}  // namespace
