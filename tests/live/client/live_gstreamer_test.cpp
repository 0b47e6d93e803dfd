// The live client against GStreamer's RTSP server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "live/client/live_client.h"
#include "live/client/live_internal.h"
#include "live_test_support.h"
#include "rtsp_server_peer.h"

using namespace livetest;
using peers::RtspServerOptions;
using peers::RtspServerPeer;

namespace {

// Each test calls start() before the login helpers, since both read server_ for its port or its
// log. EventRecorder outlives the fixture, so isolation between tests comes from clearing a
// channel and not from a new object.
class GStreamer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }

    // Takes the place of whatever server the fixture held before. Port 0 means that no server came
    // up, and error() then gives the reason in the failure text.
    void start(const RtspServerOptions& options) {
        server_ = std::make_unique<RtspServerPeer>(options);
        ASSERT_NE(server_->port(), 0) << server_->error();
    }

    // Logs in and waits for the handshake; answers the events seen.
    std::vector<int> loginAndWait(int channel, LoginOptions o, std::chrono::milliseconds wait = 2s) {
        // The recorder still holds the events of earlier logins on this channel. Without the
        // clear, an old LOGIN_OK would end the wait at once.
        EventRecorder::instance().clear(channel);
        o.port = server_->port();
        live_login_info info = makeLogin(channel, o);
        live_callbacks cb = EventRecorder::callbacks();
        EXPECT_EQ(Live_Login(&info, &cb), 1);
        EventRecorder& r = EventRecorder::instance();
        // LOGIN_FAIL is not an end code here: a refused login reports LOGIN_FAIL and then LOGOUT,
        // and stopping at the first would lose the second. After a timeout the codes seen so far
        // are returned, and the caller's comparison fails on them.
        eventually([&] {
            auto codes = r.codes(channel);
            return std::find_if(codes.begin(), codes.end(), [](int c) {
                       return c == ZKV_CALLBACK_LOGIN_OK || c == ZKV_CALLBACK_LOGOUT || c == ZKV_CALLBACK_RELOGIN;
                   }) != codes.end();
        }, wait);
        return r.codes(channel);
    }

    void logoutAndWait(int channel) {
        // Taken before the logout, so that the TEARDOWN of an earlier session in the same log is
        // not mistaken for this one.
        size_t from = server_->log().lines().size();
        EXPECT_EQ(Live_Logout(channel, 0), 1);
        EXPECT_GE(server_->log().waitForLine("TEARDOWN ", 2s, from), 0) << "no TEARDOWN on the wire";
        EXPECT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGOUT, 2s));
    }

    std::unique_ptr<RtspServerPeer> server_;
};

TEST_F(GStreamer, EachCodecLogsInWithinTwoSecondsAndLogsOutWithTeardown) {
    start(RtspServerPeer::standardMounts());
    // A socketType of 1 asks for RTP over TCP and 2 for UDP; only the first two mounts are tried
    // both ways.
    struct Case {
        const char* path;
        uint8_t socketType;
    } cases[] = {{"h264", 1}, {"h265", 1}, {"mjpeg", 1}, {"mpeg4", 1}, {"h264", 2}, {"h265", 2}};
    int channel = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.socketType == 1 ? " over TCP" : " over UDP"));
        LoginOptions o;
        o.path = c.path;
        o.socketType = c.socketType;
        auto start = std::chrono::steady_clock::now();
        // The whole list is compared, so an additional event before LOGIN_OK fails the case as
        // surely as a missing one.
        EXPECT_EQ(loginAndWait(channel, o), std::vector<int>{ZKV_CALLBACK_LOGIN_OK});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        logoutAndWait(channel);
        EXPECT_EQ(EventRecorder::instance().codes(channel),
                  (std::vector<int>{ZKV_CALLBACK_LOGIN_OK, ZKV_CALLBACK_LOGOUT}));
        // Each case has a channel of its own, 1 to 6, so a late event of one session cannot show
        // up in the list of the next.
        ++channel;
    }
}

TEST_F(GStreamer, AudioRequestReportsWhatTheServerOffers) {
    start(RtspServerPeer::standardMounts());
    struct Case {
        const char* path;
        av_option_record expected;
    } cases[] = {
        {"h264_ulaw", {3, 1, 8000, "PCMU"}},
        {"h264", {1, 0, 0, ""}},  // one subsession: video only
    };
    int channel = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LoginOptions o;
        o.path = c.path;
        // Both mounts get the same request of 3. The one with audio answers 3 with PCMU, the
        // video-only one answers 1 with an empty codec name.
        o.audioCode = 3;
        EXPECT_EQ(loginAndWait(channel, o), (std::vector<int>{ZKV_CALLBACK_AV_OPTION, ZKV_CALLBACK_LOGIN_OK}));
        Event e;
        // A timeout of zero is enough: AV_OPTION comes before LOGIN_OK, which loginAndWait has
        // already seen, so this only fetches the recorded event.
        ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_AV_OPTION, 0s, &e));
        ASSERT_TRUE(e.hasAv);
        EXPECT_EQ(e.av.audio_code, c.expected.audio_code);
        EXPECT_EQ(e.av.channels, c.expected.channels);
        EXPECT_EQ(e.av.clock_rate, c.expected.clock_rate);
        EXPECT_STREQ(e.av.codec_name, c.expected.codec_name);
        logoutAndWait(channel);
        ++channel;
    }
}

TEST_F(GStreamer, PasswordsAreCheckedWithBasicAndDigest) {
    for (bool digest : {false, true}) {
        SCOPED_TRACE(digest ? "Digest" : "Basic");
        RtspServerOptions options = RtspServerPeer::standardMounts();
        options.user = "admin";
        options.password = "s3cret";
        options.digest = digest;
        start(options);
        const int channel = digest ? 21 : 20;
        LoginOptions wrong;
        wrong.password = "guess";
        // The client closes a refused session by itself, which is why LOGOUT follows without a
        // Live_Logout and no logoutAndWait is needed here.
        EXPECT_EQ(loginAndWait(channel, wrong), (std::vector<int>{ZKV_CALLBACK_LOGIN_FAIL, ZKV_CALLBACK_LOGOUT}));
        Event fail;
        ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_LOGIN_FAIL, 0s, &fail));
        // The event carries the RTSP status of the refusal, 401 Unauthorized.
        EXPECT_EQ(fail.value, 401);

        LoginOptions right;
        right.password = "s3cret";
        // Logging in on the same channel also shows that the failed attempt has released it.
        EXPECT_EQ(loginAndWait(channel, right), std::vector<int>{ZKV_CALLBACK_LOGIN_OK});
        logoutAndWait(channel);
        // Destroys the server before the next pass builds its own. Assigning in start() alone
        // would construct the new one while the old one still ran.
        server_.reset();
    }
}

TEST_F(GStreamer, ServerStoppedMidSessionAsksForRelogin) {
    start(RtspServerPeer::standardMounts());
    const int channel = 30;
    ASSERT_EQ(loginAndWait(channel, LoginOptions{}), std::vector<int>{ZKV_CALLBACK_LOGIN_OK});
    server_->stop();
    Event e;
    ASSERT_TRUE(EventRecorder::instance().waitFor(channel, ZKV_CALLBACK_RELOGIN, 3s, &e));
    EXPECT_EQ(e.value, 0);
    // Leaves time for a late event, so that the comparison below also shows that no LOGOUT follows
    // RELOGIN.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(EventRecorder::instance().codes(channel), (std::vector<int>{ZKV_CALLBACK_LOGIN_OK, ZKV_CALLBACK_RELOGIN}));
    // The channel is free again: a logout finds nothing and reports nothing.
    EXPECT_EQ(Live_Logout(channel, 0), 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(EventRecorder::instance().codes(channel).size(), 2u);
}

TEST_F(GStreamer, EightSessionsLogInAndOutFiftyTimesInParallel) {
    start(RtspServerPeer::standardMounts());
    constexpr int kSessions = 8, kRounds = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s) {
        // The channel, 1 to 8, is copied into the closure. Reading s through the reference would
        // see the loop variable change while the thread runs.
        threads.emplace_back([&, channel = s + 1] {
            EventRecorder& r = EventRecorder::instance();
            // The shared counter stops the other threads at their next round after one failure, so
            // they don't all run on into their own timeouts.
            for (int round = 0; round < kRounds && failures == 0; ++round) {
                r.clear(channel);
                LoginOptions o;
                o.port = server_->port();
                o.path = channel % 2 ? "h264" : "h265";
                live_login_info info = makeLogin(channel, o);
                live_callbacks cb = EventRecorder::callbacks();
                if (Live_Login(&info, &cb) != 1 || !r.waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 10s)) {
                    ADD_FAILURE() << "channel " << channel << " round " << round << " no login";
                    ++failures;
                    break;
                }
                Live_Logout(channel, 0);
                // The next round waits for this LOGOUT. If it started earlier, the event could
                // arrive after clear() and count for the wrong login.
                if (!r.waitFor(channel, ZKV_CALLBACK_LOGOUT, 10s)) {
                    ADD_FAILURE() << "channel " << channel << " round " << round << " no logout";
                    ++failures;
                }
            }
        });
    }
    // The threads use failures and server_ by reference, so they must end before the count is read
    // and the test returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Every session is gone.
    EXPECT_TRUE(eventually([] {
        // The list head is read under the client's own lock, and polled until it is empty instead
        // of being checked once.
        std::lock_guard lock(live::state().conn_list_lock);
        return live::state().conn_list == nullptr;
    }));
}

}  // namespace
