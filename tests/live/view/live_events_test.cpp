// The session-event and audio callbacks, called as the live client calls them (through the
// callback record and the view's token): login failures map to the session's codes, a drop
// while the login thread still waits fails that login instead of starting a relogin, relay
// limits stop relogins, and audio packets reach the output as PCM.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/ReloginObj.h"
#include "live_view_support.h"

using namespace liveviewtest;

namespace {

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        view = std::make_shared<VideoViewController>(host, table.records.get());
        cb = view->liveCallbacks(false);
        item = makeDevice("Front door");
        view->setCurAddrItem(item);
        app::g_live_audio_info.clear();
    }
    void TearDown() override { app::g_live_audio_info.clear(); }

    int event(int channel, int code, void* data = nullptr) { return cb.on_event(channel, code, data, cb.user_data); }
    // Work the callback posted to the main thread.
    size_t posted() { return kit::RunLoop::main().runUntilIdle(); }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    live_callbacks cb{};
    std::shared_ptr<AddrItem> item;
};

TEST_F(Events, RtspStatusesOfAFailedLoginBecomeTheSessionsCodes) {
    const struct {
        int32_t status;
        int code;
    } cases[] = {{401, -2}, {403, -26}, {404, -16}, {454, -14}, {461, -13}, {501, -17}, {503, -15}, {500, -20}, {0, -20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        item->rtspHandShakeRet = 0;
        item->postTunnelRet = 0;
        item->connectMethod = 3;
        table[0].logoutEnd = 0;
        int32_t status = c.status;
        EXPECT_EQ(event(1, ZKV_CALLBACK_LOGIN_FAIL, &status), 0);
        EXPECT_EQ(item->iNetworkRet, c.code);
        EXPECT_EQ(item->rtspHandShakeRet, -1);  // the waiting login thread fails
        EXPECT_EQ(item->postTunnelRet, 1);
        EXPECT_EQ(table[0].logoutEnd, 1);  // the old session is gone
        EXPECT_EQ(posted(), 0u);
    }
}

TEST_F(Events, ADirectPlainRtspDeviceWhosePostHalfNeverAnsweredIsRetriedOverHttp) {
    item->connectMethod = 1;
    int32_t status = 454;
    event(1, ZKV_CALLBACK_LOGIN_FAIL, &status);
    EXPECT_EQ(item->postTunnelRet, -1);
    EXPECT_EQ(item->rtspHandShakeRet, 0);  // the login thread retries, it does not fail
    EXPECT_EQ(item->iNetworkRet, -14);
}

TEST_F(Events, DropsRelogOnlyWhenNothingElseDecides) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int handShakeAfter;
        uint8_t logoutEndAfter;
        // Work the main thread ran: the relogin message (or the closing); a relogin also runs
        // the worker's result and the release of the worker's hold on the view (3 in all).
        size_t posts;
        std::vector<std::string> hostSteps;
    };
    const Case cases[] = {
        {"the login thread still waits: its login fails, no relogin", [&] { item->rtspHandShakeRet = 0; }, -1, 0, 0, {}},
        {"a running session relogs in", [] {}, 1, 0, 3, {}},
        {"a closing view only marks the logout done", [&] { view->setBCloseView(true); }, 1, 1, 0, {}},
        {"relay time used up", [&] {
             item->deviceKind = 1;
             host->relayStatus = 1;
         }, 1, 1, 0, {}},
        {"ten seconds of relay time left", [&] {
             item->deviceKind = 1;
             item->connectMethod = 3;
             item->nattUsingMethod = 1;
             host->remaining = 10;
         }, 1, 1, 0, {}},
        {"sixteen seconds of relay time left relog in", [&] {
             item->deviceKind = 1;
             item->connectMethod = 3;
             item->nattUsingMethod = 1;
             host->remaining = 16;
         }, 1, 0, 3, {}},
        {"the application went inactive: the view closes", [&] { host->active = false; }, 1, 0, 1,
         {"hideActivityView", "popLiveView"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setBCloseView(false);
        host->relayStatus = 0;
        host->remaining = 0;
        host->active = true;
        host->clear();
        item->deviceKind = 0;
        item->connectMethod = 3;
        item->nattUsingMethod = 3;
        item->rtspHandShakeRet = 1;
        item->postTunnelRet = 1;
        table[0].logoutEnd = 0;
        c.arrange();
        event(1, ZKV_CALLBACK_RELOGIN);
        EXPECT_EQ(item->rtspHandShakeRet, c.handShakeAfter);
        EXPECT_EQ(table[0].logoutEnd, c.logoutEndAfter);
        // The worker runs beside the main thread: wait for its end before counting, so a loaded
        // machine counts the same work as an idle one.
        size_t posts = posted();
        view->reloginWorker().joinWorker();
        posts += posted();
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(host->taken(), c.hostSteps);
    }
}

TEST_F(Events, HandshakeTunnelHalvesAndTheLogoutEnd) {
    item->rtspHandShakeRet = 0;
    event(1, ZKV_CALLBACK_LOGIN_OK);
    EXPECT_EQ(item->rtspHandShakeRet, 1);
    EXPECT_EQ(posted(), 1u);  // the success message
    event(1, ZKV_CALLBACK_TUNNEL_GET_OK);
    event(1, ZKV_CALLBACK_TUNNEL_POST_OK);
    EXPECT_EQ(item->getTunnelRet, 1);
    EXPECT_EQ(item->postTunnelRet, 1);
    table[4].logoutEnd = 0;
    event(5, ZKV_CALLBACK_LOGOUT);
    EXPECT_EQ(table[4].logoutEnd, 1);
    event(70, ZKV_CALLBACK_LOGOUT);  // a channel without a decode slot is ignored
    event(1, ZKV_CALLBACK_NO_MEMORY);
    posted();
    // The success message hid the activity view; the pacer's shortage warned the home screen.
    EXPECT_EQ(host->taken(), (std::vector<std::string>{"hideActivityView", "memoryWarning"}));
}

TEST_F(Events, AFirstHandshakeOfASharedLoginGivesEveryTileOfTheDeviceItsChannel) {
    auto multi = std::make_shared<MultiItem>();
    auto shared = makeDevice("nvr", 1);
    shared->isLoginMode = 2;
    auto other = makeDevice("cam");
    multi->subItems = {makeSub(shared, 0, 1, 3), makeSub(shared, 0, 2), makeSub(other, 0, 1, 4)};
    multi->subItems[0]->singleStreamPath = 2;
    view->setCurAddrItem(nullptr);
    view->setCurMultiItem(multi);
    event(3, ZKV_CALLBACK_LOGIN_OK);
    for (int i : {0, 1}) {
        EXPECT_EQ(multi->subItems[i]->loginCH, 3);
        EXPECT_EQ(multi->subItems[i]->refCH, 3);
        EXPECT_EQ(multi->subItems[i]->singleStreamPath, 2);
        EXPECT_TRUE(multi->subItems[i]->bLogined);
    }
    EXPECT_FALSE(multi->subItems[2]->bLogined);
    EXPECT_EQ(shared->rtspHandShakeRet, 1);
    event(9, ZKV_CALLBACK_LOGIN_OK);  // no tile on that channel
    EXPECT_EQ(posted(), 1u);
}

TEST_F(Events, AudioOptionsSetTheCodecAndTheEntrysChoice) {
    av_option_record option{};
    option.audio_code = 3;
    std::strcpy(option.codec_name, "AMR");
    event(1, ZKV_CALLBACK_AV_OPTION, &option);
    EXPECT_TRUE(app::g_live_audio_info.codecIs("AMR"));
    EXPECT_EQ(item->avOption, 3);
    // A muted entry that supports muting stays muted; PCMU does not change the codec.
    item->avOption = 1;
    item->supportAudioMute = 1;
    std::strcpy(option.codec_name, "PCMU");
    event(1, ZKV_CALLBACK_AV_OPTION, &option);
    EXPECT_EQ(item->avOption, 1);
    EXPECT_TRUE(app::g_live_audio_info.codecIs("AMR"));
    EXPECT_EQ(posted(), 2u);
}

class Audio : public Events {
protected:
    void SetUp() override {
        Events::SetUp();
        sink = std::make_shared<NullAudioOutput>();
        view->setAudioOutput(sink);
        view->setBReadyShow(true);
        view->bAudioOn = true;
    }
    int packet(uint8_t subChannel, size_t length) {
        std::vector<uint8_t> bytes(length, 0xFF);
        live_audio_frame frame{bytes.data(), static_cast<uint32_t>(length), 1000, subChannel};
        return cb.audio(1, &frame, cb.user_data);
    }
    std::shared_ptr<NullAudioOutput> sink;
};

TEST_F(Audio, MuLawPacketsBecomePcmOfTwiceTheirLength) {
    EXPECT_EQ(packet(1, 160), 0);
    EXPECT_EQ(sink->packets, 1u);
    EXPECT_EQ(sink->bytesQueued, 320u);
    EXPECT_EQ(view->audioPacketSize, 320);
    EXPECT_TRUE(view->bAudioOpen);
    // Another size rebuilds the output for it.
    packet(1, 80);
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(sink->opens, 2);
    EXPECT_EQ(view->audioPacketSize, 160);
}

TEST_F(Audio, PacketsThatAreNotHeard) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"AAC is not played", [] {
             app::LiveAudioInfo info{};
             std::strcpy(info.codec, "MPEG4-GENERIC");
             app::g_live_audio_info.set(info);
         }},
        {"AMR without a decoder is not read as mu-law", [] {
             app::LiveAudioInfo info{};
             std::strcpy(info.codec, "AMR");
             app::g_live_audio_info.set(info);
         }},
        {"sound off", [&] { view->bAudioOn = false; }},
        {"not ready to show", [&] { view->setBReadyShow(false); }},
        {"closing", [&] { view->setBCloseView(true); }},
        {"a recorder channel with video loss", [&] {
             item->webServerID = 98;
             view->liveInfoRecord(1)->vlossMask = 0x4;
         }},
        {"a covert channel of a recorder", [&] {
             item->webServerID = 98;
             view->liveInfoRecord(1)->covertMask = 0x4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        packet(3, 160);
        EXPECT_EQ(sink->packets, 0u);
    }
}

}  // namespace
