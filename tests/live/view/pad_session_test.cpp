// A tablet tile's session: the event table, the live view handing its events to the tile, the
// logout and relogin roads, the timers on the test clock, the lightweight camera's path swap,
// and a relogin through the live client against GStreamer's RTSP server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "compat/Clock.h"
#include "compat/helpers.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/view/PadSessionRules.h"
#include "live/view/ReloginObj.h"
#include "live/view/ReloginSeam.h"
#include "tests/live/view/pad_test_support.h"

namespace liveviewtest {
namespace {

using namespace std::chrono_literals;
using namespace liveview::pad;

// ---------------------------------------------------------------------------------- rules

struct EventRow {
    // Goes into the trace, so a failing row can be told from the others in the shared loop.
    const char* name;
    // Changes a default EventInput; a row states just the fields that matter to it.
    std::function<void(EventInput&)> set;
    // Empty means the event leaves the tile's status as it was, which is different from setting it
    // to free.
    std::optional<int> status;
    EventStep step;
    // Looks at outcome fields beyond status and step. It may be null, so the loop tests it before
    // the call.
    std::function<void(const EventOutcome&)> check;
};

TEST(PadSessionRules, EventsAsATable) {
    // Base for rows about a session that is up. Both handshake flags are 1, so a drop isn't taken
    // for one that came before the handshake finished. Rows call it first and then set their own
    // code.
    auto live = [](EventInput& in) {
        in.status = kLive;
        in.rtspHandShakeRet = 1;
        in.postTunnelRet = 1;
    };
    const EventRow rows[] = {
        {"login done, visible", [](EventInput& in) { in.status = kLoggingIn; }, kLive, EventStep::LoginOK,
         [](const EventOutcome& o) {
             // The status has to be set under the lock here, and the handshake result is offered
             // for an entry whose flag is still zero.
             EXPECT_TRUE(o.statusUnderLock);
             EXPECT_EQ(o.handShakeIfZero, 1);
             EXPECT_EQ(o.loginState, 5);
         }},
        {"login done, hidden", [](EventInput& in) { in.status = kLoggingIn; in.hidden = true; }, kLiveHidden,
         EventStep::LoginOK, nullptr},
        {"login refused 401", [](EventInput& in) { in.code = -1; in.data = 401; in.hasData = true; in.postTunnelRet = 1; },
         std::nullopt, EventStep::None,
         [](const EventOutcome& o) {
             // The refusal's status is translated for the entry: 401 becomes -2, while a status
             // without a mapping, such as 999 in the next row, becomes -20. The tile's own status
             // isn't touched by the event.
             EXPECT_EQ(o.networkRet, -2);
             EXPECT_EQ(o.handShakeIfZero, -1);
             EXPECT_EQ(o.postTunnelIfZero, 1);
         }},
        {"login refused, unknown status", [](EventInput& in) { in.code = -1; in.data = 999; in.hasData = true; in.postTunnelRet = 1; },
         std::nullopt, EventStep::None, [](const EventOutcome& o) { EXPECT_EQ(o.networkRet, -20); }},
        {"login refused, the tunnel's POST never answered",
         [](EventInput& in) {
             // Unlike the refusals above, postTunnelRet is left unset. With connect method 1 that
             // outweighs the 503: the result is -15 and the POST is marked failed with -1.
             in.code = -1;
             in.data = 503;
             in.hasData = true;
             in.connectMethod = 1;
         },
         std::nullopt, EventStep::None,
         [](const EventOutcome& o) {
             EXPECT_EQ(o.networkRet, -15);
             EXPECT_EQ(o.postTunnel, -1);
             EXPECT_FALSE(o.handShakeIfZero) << "the handshake flag is left alone";
         }},
        {"drop, live", [&](EventInput& in) { live(in); in.code = -2; }, kLost, EventStep::ReloginMessage, nullptr},
        {"drop before the handshake finished", [](EventInput& in) { in.code = -2; in.status = kLoggingIn; },
         std::nullopt, EventStep::None,
         [](const EventOutcome& o) {
             // A drop while still logging in counts as a failed handshake, so no relogin is asked
             // for; the login under way has to report the failure.
             EXPECT_EQ(o.handShakeIfZero, -1);
             EXPECT_EQ(o.postTunnelIfZero, 1);
         }},
        {"drop of a JPEG stream", [&](EventInput& in) { live(in); in.code = -2; in.jpegStream = true; }, kReloginPending,
         EventStep::ReloginMessage, [](const EventOutcome& o) { EXPECT_TRUE(o.statusUnderLock); }},
        {"drop with the relay nearly used up",
         [&](EventInput& in) {
             // The limit is tested from both sides: 15 seconds left ends the session and frees the
             // tile, while 16 in the next row still leads to a relogin.
             live(in);
             in.code = -2;
             in.deviceKind = 1;
             in.connectMethod = 3;
             in.nattUsingMethod = 1;
             in.remainingTime = 15;
         },
         kFree, EventStep::LogoutEnd, nullptr},
        {"drop with 16 relay seconds left",
         [&](EventInput& in) {
             // Everything but the remaining time equals the row above, so the different outcome
             // can come from that one value.
             live(in);
             in.code = -2;
             in.deviceKind = 1;
             in.connectMethod = 3;
             in.nattUsingMethod = 1;
             in.remainingTime = 16;
         },
         kLost, EventStep::ReloginMessage, nullptr},
        {"drop after the tunnel's result 2", [&](EventInput& in) { live(in); in.code = -2; in.deviceKind = 1; in.nattRetCode = 2; },
         kFree, EventStep::LogoutEnd, nullptr},
        {"drop of an address entry with a tunnel result", [&](EventInput& in) { live(in); in.code = -2; in.nattRetCode = 2; },
         kLost, EventStep::ReloginMessage, nullptr},
        {"audio option 1", [&](EventInput& in) { live(in); in.code = -3; in.data = 1; in.hasData = true; in.avOption = 3; },
         std::nullopt, EventStep::None,
         [](const EventOutcome& o) {
             // The session's option replaces the entry's earlier 3, and 1 also turns the audio
             // off. The next row shows that 3 leaves it on.
             EXPECT_EQ(o.avOption, 1);
             EXPECT_TRUE(o.audioOff);
         }},
        {"audio option 3", [&](EventInput& in) { live(in); in.code = -3; in.data = 3; in.hasData = true; }, std::nullopt,
         EventStep::None,
         [](const EventOutcome& o) {
             EXPECT_EQ(o.avOption, 3);
             EXPECT_FALSE(o.audioOff);
         }},
        {"audio option of a muting device",
         [&](EventInput& in) {
             // With audio mute supported, the entry's own option 1 wins over the session's 3: no
             // new option is stored and the audio stays off.
             live(in);
             in.code = -3;
             in.data = 3;
             in.hasData = true;
             in.supportAudioMute = true;
             in.avOption = 1;
         },
         std::nullopt, EventStep::None,
         [](const EventOutcome& o) {
             EXPECT_FALSE(o.avOption);
             EXPECT_TRUE(o.audioOff);
         }},
        {"logout end", [](EventInput& in) { in.code = -6; in.status = kLoggingOut; }, kFree, EventStep::LogoutEnd, nullptr},
        {"logout end while logging in again", [](EventInput& in) { in.code = -6; in.status = kLoggingIn; }, std::nullopt,
         EventStep::None, nullptr},
        {"logout end of a test relogin", [&](EventInput& in) { live(in); in.code = -6; in.testRelogin = true; }, kLost,
         EventStep::ReloginMessage, [](const EventOutcome& o) { EXPECT_TRUE(o.clearTestRelogin); }},
        {"logout end of a JPEG stream's test relogin",
         [&](EventInput& in) {
             // The same end as in the row above, but a JPEG stream waits in kReloginPending where
             // other devices go to kLost.
             live(in);
             in.code = -6;
             in.testRelogin = true;
             in.jpegStream = true;
         },
         kReloginPending, EventStep::ReloginMessage, nullptr},
        {"logout end of a lightweight camera switching path",
         [](EventInput& in) {
             // In kReloginPending the logout end means two things: a lightweight camera logs in
             // again on its new path, and another device, in the next row, is simply freed.
             in.code = -6;
             in.status = kReloginPending;
             in.lite = true;
         },
         std::nullopt, EventStep::ReloginForLite, nullptr},
        {"logout end of another device in 7", [](EventInput& in) { in.code = -6; in.status = kReloginPending; }, kFree,
         EventStep::LogoutEnd, nullptr},
        {"tunnel GET answered", [](EventInput& in) { in.code = -8; }, std::nullopt, EventStep::None,
         [](const EventOutcome& o) { EXPECT_EQ(o.getTunnel, 1); }},
        {"tunnel POST answered", [](EventInput& in) { in.code = -9; }, std::nullopt, EventStep::None,
         [](const EventOutcome& o) { EXPECT_EQ(o.postTunnel, 1); }},
    };
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh input for each row keeps fields set by one row out of the next.
        EventInput in;
        row.set(in);
        const EventOutcome out = eventOutcome(in);
        EXPECT_TRUE(out.handled);
        EXPECT_EQ(out.status, row.status);
        EXPECT_EQ(out.step, row.step);
        if (row.check) row.check(out);
    }
    // Codes outside the table must come back unhandled. The list includes -4, -5 and -7, which lie
    // between handled codes, and -10 just past the last one.
    for (int code : {1, -4, -5, -7, -10}) {
        EventInput in;
        in.code = code;
        EXPECT_FALSE(eventOutcome(in).handled) << code;
    }
}

TEST(PadSessionRules, LayoutsAndLogoutStatuses) {
    struct SplitRow {
        int channels, cells;
        uint32_t mask;
    };
    // The mask has one bit per cell, not per channel: 8 channels give 9 cells and 0x1FF. The split
    // isn't always the smallest that fits, since 5 channels go to 16 cells although 6 exists, and
    // 32 channels are held to 16 cells.
    for (const SplitRow& r : {SplitRow{2, 4, 0xF}, {4, 4, 0xF}, {5, 16, 0xFFFF}, {6, 6, 0x3F}, {7, 16, 0xFFFF},
                              {8, 9, 0x1FF}, {9, 9, 0x1FF}, {10, 16, 0xFFFF}, {12, 12, 0xFFF}, {32, 16, 0xFFFF}}) {
        const Split s = splitForChannels(r.channels);
        EXPECT_EQ(s.cells, r.cells) << r.channels;
        EXPECT_EQ(s.mask, r.mask) << r.channels;
    }

    struct ModeRow {
        SkipCGIEntry e;
        int mode;
    };
    // The bit rows vary one condition at a time around 0x21, which is bits 5 and 0. Adding bit 2
    // gives 0x25 and needs indepLogin. Server 98 gets mode 2 with one channel and no bits set, so
    // those tests apply to 0xFFFE and not to it.
    const ModeRow modes[] = {
        {{false, 98, 8, 0, false}, 0},      // not a recorder
        {{true, 98, 1, 0, false}, 2},       // NVR
        {{true, 0xFFFE, 4, 0x21, false}, 2},
        {{true, 0xFFFE, 1, 0x21, false}, 0},  // one channel
        {{true, 0xFFFE, 4, 0x01, false}, 0},  // no bit 5
        {{true, 0xFFFE, 4, 0x25, false}, 0},  // bit 2 without indepLogin
        {{true, 0xFFFE, 4, 0x29, true}, 2},   // bit 3 with indepLogin
        {{true, 0xFFFE, 4, 0x24, true}, 0},   // neither bit 0 nor 1
        {{true, 40, 16, 0x21, false}, 0},
    };
    for (const ModeRow& r : modes)
        EXPECT_EQ(skipCGIDisplayMode(r.e), r.mode) << r.e.webServerID << " " << r.e.productShortName;

    // Status 7 is the one value whose answer depends on the second argument; 2, 3 and 6 allow a
    // logout either way, and the others refuse it.
    for (int status = 0; status <= 7; ++status) {
        const bool normal = status == 2 || status == 3 || status == 6;
        EXPECT_EQ(logoutValid(status, false), normal) << status;
        EXPECT_EQ(logoutValid(status, true), normal || status == 7) << status;
    }
}

// The swap stays inside the record's 128 bytes and keeps its end where it was.
TEST(PadSessionRules, LiteStreamPathSwapStaysInItsBuffer) {
    // Copied into a 128-byte buffer before the call, since the swap works in place.
    struct Row {
        const char* path;
        int streamPath;
        LiteSwap kind;
        const char* after;
        int newPath;
    };
    // A swap needs path text and stream path to agree: "/stream0" goes with 2 or 3 and "/stream1"
    // with 0. After a swap to "/stream0" the number is 2, so an original 3 isn't restored. The
    // second row shows that each occurrence in the path is replaced.
    for (const Row& r : {Row{"/stream0", 2, LiteSwap::Swapped, "/stream1", 0},
                         {"/stream0/x/stream0", 3, LiteSwap::Swapped, "/stream1/x/stream1", 0},
                         {"/stream1", 0, LiteSwap::Swapped, "/stream0", 2},
                         {"/stream0", 0, LiteSwap::NoMatch, "/stream0", 0},
                         {"/stream1", 2, LiteSwap::NoMatch, "/stream1", 2},
                         {"/live", 3, LiteSwap::NoMatch, "/live", 3},
                         {"", 3, LiteSwap::Empty, "", 3}}) {
        char buffer[128];
        // The filler makes a stray write visible: strcpy puts down the path and its zero, and what
        // follows must still be 'z'.
        std::memset(buffer, 'z', sizeof buffer);
        std::strcpy(buffer, r.path);
        const LiteSwapResult result = swapLiteStreamPath(buffer, sizeof buffer, r.streamPath);
        EXPECT_EQ(result.kind, r.kind) << r.path;
        EXPECT_STREQ(buffer, r.after);
        EXPECT_EQ(result.streamPath, r.newPath) << r.path;
        // This is the first byte after the terminator. Both stream names have the same length, so
        // the end of the string must not move.
        EXPECT_EQ(buffer[std::strlen(r.after) + 1], 'z') << "wrote past the end";
    }
    // A full buffer without its end: read no further than the buffer and change nothing.
    char full[128];
    // With no zero in the 128 bytes, a string function run on this buffer would read past it. The
    // swap has to find that out from the size it is given.
    std::memset(full, 'a', sizeof full);
    // The name fills bytes 120 to 126, so a complete match sits right before the last byte and
    // must still be left alone.
    std::memcpy(full + 120, "stream0", 7);
    full[127] = 'b';
    EXPECT_EQ(swapLiteStreamPath(full, sizeof full, 2).kind, LiteSwap::Unterminated);
    // Compares bytes 120 to 127, the name and the 'b' after it, to show the refusal came before a
    // write.
    EXPECT_EQ(std::memcmp(full + 120, "stream0b", 8), 0);
}

// The relogin queue takes tablet tiles beside multi-view tiles, in the order queued.
TEST(PadSessionRelogin, TheQueueTakesTilesInOrder) {
    // Stands in for the host that does the relogins and writes down the order in which targets
    // reach it. No login is made.
    class Worker : public liveview::ReloginWorkerHost {
    public:
        // An empty target would be noted as "sub 0", so a wrong hand-over shows in the list
        // instead of crashing the test.
        void reloginOne(const std::shared_ptr<MultiSubItem>& target, const std::atomic<bool>&) override {
            std::lock_guard guard(lock);
            order.push_back("sub " + std::to_string(target ? target->subCH.load() : 0));
        }
        // The tile arrives as a weak pointer and may have gone by now; -1 would stand for that.
        void reloginPadOne(const std::weak_ptr<MyPadVideoView>& tile, const std::atomic<bool>&) override {
            auto t = tile.lock();
            std::lock_guard guard(lock);
            order.push_back("tile " + std::to_string(t ? t->splitIndex : -1));
        }
        // Shared by both callbacks, which append to one list so that the order between the two
        // kinds of target is kept.
        std::mutex lock;
        std::vector<std::string> order;
    } worker;
    auto device = makeDevice("NVR");
    auto tile = MyPadVideoView::create({0, 0, 256, 192}, tabletEnvironment(), {}, {});
    tile->splitIndex = 5;
    {
        // The inner scope ends the relogin object before the list is read, and the host it points
        // to outlives it.
        ReloginObj relogin(&worker);
        relogin.bSingleLoginMode = false;
        relogin.startRelogin(makeSub(device, 1, 1));
        relogin.startRelogin(tile);
        relogin.startRelogin(makeSub(device, 1, 2));
        // Waits for the worker, so the three targets are done before the empty tile is tried.
        relogin.joinWorker();
        // The typed empty pointer picks the tile overload. If it were queued, the list would gain
        // a "tile -1".
        relogin.startRelogin(std::shared_ptr<MyPadVideoView>());  // nothing queued
        relogin.joinWorker();
    }
    EXPECT_EQ(worker.order, (std::vector<std::string>{"sub 1", "tile 5", "sub 2"}));
}

// ---------------------------------------------------------------------------------- tiles

std::atomic<int> g_logouts{0};
// Guards the channel list. The counter is atomic, so the tests read it without the lock.
std::mutex g_callsLock;
std::vector<int> g_logoutChannels;
// Takes the place of the client's logout and reports success without ending anything. No end event
// follows by itself, so a test that wants the tile freed has to send -6.
int countedLogout(int channel, int) {
    std::lock_guard guard(g_callsLock);
    g_logoutChannels.push_back(channel);
    ++g_logouts;
    return 1;
}

// The home screen as the live view reaches it: alerts, tile logins and entry writes noted.
class AlertHost : public RecordingHost, public liveview::LiveSessionHost {
public:
    // The alert is written down, not shown, as "alert title: message"; the tests compare that
    // exact text.
    void presentAlert(const std::shared_ptr<kit::AlertController>& alert) override {
        note("alert " + alert->alertTitle() + ": " + alert->message());
    }
    // No thread is started, so a tile that asks for a login stays in kLoggingIn until the test
    // sends an event.
    void startPadLoginThread(const std::shared_ptr<LoginTileLink>&) override { note("startPadLoginThread"); }
    // The mode is part of the note, so a test can tell one reason for a write from another.
    void writeAddrItremDB(const std::shared_ptr<AddrItem>& item, int mode) override {
        note("write " + item->name() + " " + std::to_string(mode));
    }
    void removeDeletedEntry(const std::shared_ptr<AddrItem>& item) override { note("remove " + item->name()); }
};

// Counts its stops, which shows that a logout went to the JPEG stream and not to the live client.
class StreamStub : public PadJpegStream {
public:
    void Stop() override { ++stops; }
    int stops = 0;
};

// Runs what is queued for the main thread. An event does its first half inside the callback and
// queues the rest, so a check before pump() sees the first half and one after it sees both.
void pump() { kit::RunLoop::main().runUntilIdle(); }

// Looks for one exact step anywhere in the list; neither its position nor the number of times it
// appears is checked.
bool noted(RecordingHost& host, const std::string& step) {
    auto steps = host.taken();
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}
bool noted(PadWallHarness& wall, const std::string& step) {
    auto steps = wall.taken();
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// The real live view, a wall of four tiles, and Live_Logout counted.
class PadSession : public ::testing::Test {
protected:
    // The loop is drained before the calls are replaced, so that work queued while the rig was
    // built doesn't run in the middle of a test.
    PadSession() : rig(std::make_shared<AlertHost>(), 4) {
        pump();
        LiveClientCalls calls;
        // From here on logouts reach the counter instead of the client.
        calls.logout = &countedLogout;
        calls.setParameter = &captureSetParameter;
        rig.view->setLiveClientCalls(calls);
        takeLines();
        // The counter and the channel list are globals and would otherwise carry over from the
        // test before.
        g_logouts = 0;
        std::lock_guard guard(g_callsLock);
        g_logoutChannels.clear();
    }
    ~PadSession() override {
        // Timer 1 frees a tile after a failed login and timer 2 ends its lifetime. Both are closed
        // on the four tiles, and the loop is drained, before the rig goes away.
        for (int i = 0; i < 4; ++i) rig.tile(i)->closeTimer(1), rig.tile(i)->closeTimer(2);
        pump();
    }
    // Tile `index` logging in `name` on `loginCH`.
    std::shared_ptr<AddrItem> login(int index, const std::string& name, int loginCH) {
        auto item = makeDevice(name);
        item->loginCH = static_cast<uint8_t>(loginCH);
        // An ordinary device. Tests that need another kind overwrite this after login(), when
        // initLogin has already run with 40.
        item->webServerID = 40;
        rig.tile(index)->initLogin(item);
        return item;
    }
    // The live client's event, through the callbacks it was given.
    void event(int channel, int code, void* data = nullptr) {
        // Goes through the live view's own callbacks and user data, so the search for the tile by
        // channel is tested too. It runs on the caller's thread: on return the tile's status is
        // set, but queued work still needs pump().
        live_callbacks callbacks = rig.view->liveCallbacks(false);
        callbacks.on_event(channel, code, data, callbacks.user_data);
    }

    PadRig rig;
};

// The live client's events reach the tile of their login channel, which sets its status on the
// event thread and finishes on the main thread; a channel without a tile drops its events.
TEST_F(PadSession, EventsReachTheTileOfTheirChannel) {
    auto tile = rig.tile(1);
    auto item = login(1, "Gate", 3);
    EXPECT_EQ(tile->iViewStatus(), kLoggingIn);
    // The label doesn't exist until initLabel, and the login must cope without it.
    EXPECT_EQ(tile->titleLabel(), nullptr);
    tile->initLabel(1);
    tile->updateTitle();
    EXPECT_EQ(tile->titleLabel()->text(), "Gate");

    event(4, 0);  // nobody's channel
    EXPECT_EQ(tile->iViewStatus(), kLoggingIn);
    event(3, 0);
    EXPECT_EQ(tile->iViewStatus(), kLive) << "set before the frames that follow";
    EXPECT_EQ(item->rtspHandShakeRet, 1);
    EXPECT_EQ(item->loginState, 5);
    // Still false because this flag belongs to the main thread's half, which hasn't run yet.
    EXPECT_FALSE(tile->bInitStatus);
    pump();
    EXPECT_TRUE(tile->bInitStatus);
    EXPECT_TRUE(noted(rig.wall, "updateUIForLoginStatusChanged"));

    // A hidden tile's login comes up hidden.
    auto hidden = rig.tile(2);
    login(2, "Yard", 5);
    hidden->setHidden(true);
    // No pump() here: the choice between visible and hidden is made in the event itself.
    event(5, 0);
    EXPECT_EQ(hidden->iViewStatus(), kLiveHidden);

    // The tunnel's answers and the audio option go to the entry.
    event(3, -8);
    event(3, -9);
    EXPECT_EQ(item->getTunnelRet, 1);
    EXPECT_EQ(item->postTunnelRet, 1);
    av_option_record option{};
    // Option 1 means no audio for the tile, and the entry remembers it; 3 below replaces it again.
    option.audio_code = 1;
    event(3, -3, &option);
    EXPECT_FALSE(tile->isAudioOn);
    EXPECT_EQ(item->avOption, 1);
    // An AMR session's codec is kept for its audio packets, as on the phone.
    option.audio_code = 3;
    std::strcpy(option.codec_name, "AMR");
    event(3, -3, &option);
    EXPECT_EQ(item->avOption, 3);
    EXPECT_TRUE(app::g_live_audio_info.codecIs("AMR"));
    // The audio info is global, so the codec is cleared to keep it out of later tests.
    app::g_live_audio_info.clear();
}

// A failed login shows the failure icon and frees the tile 5 s later on the program clock; a
// tile given a new login meanwhile never sees that timer.
TEST_F(PadSession, AFailedLoginFreesItsTileAfterFiveSeconds) {
    // Time moves just when the test advances this clock, and a timer that has come due acts on the
    // next pump().
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    auto tile = rig.tile(0);
    auto item = login(0, "Gate", 3);
    // The refusal's status travels behind the event's data pointer, and 401 is stored as -2, as in
    // the rules' table.
    int32_t status = 401;
    event(3, -1, &status);
    EXPECT_EQ(item->iNetworkRet, -2);
    EXPECT_EQ(item->rtspHandShakeRet, -1);
    // The event just records the results on the entry. The failed status, the icon and the 5
    // second timer come from this call, made here by hand.
    tile->handleLoginFail();
    EXPECT_EQ(tile->iViewStatus(), kLoginFailed);
    EXPECT_EQ(tile->iconStatus, kIconFail);
    // The channel is given back at the failure itself, not when the timer frees the tile.
    EXPECT_TRUE(noted(rig.wall, "reBackChannelNo 3"));
    // 4.9 s is just short of the limit; the 0.2 s further down brings it to 5.1 s and past it.
    clock.advance(4900ms);
    pump();
    EXPECT_EQ(tile->iViewStatus(), kLoginFailed);
    clock.advance(200ms);
    pump();
    EXPECT_EQ(tile->iViewStatus(), kFree);
    EXPECT_EQ(tile->pCurItem(), nullptr);
    EXPECT_EQ(tile->iconStatus, kIconNone);
    EXPECT_FALSE(tile->timerRunning(1));

    // Failed again, and reused for another entry before its timer is due.
    login(0, "Gate", 3);
    tile->handleLoginFail();
    // The old timer has 2 s left when the tile gets its new entry. The 10 s that follow pass that
    // moment by far, so a timer left running would free the new login.
    clock.advance(3s);
    pump();
    auto next = login(0, "Yard", 4);
    EXPECT_EQ(tile->iViewStatus(), kLoggingIn);
    EXPECT_EQ(tile->iconStatus, kIconNone) << "reset before the new login";
    clock.advance(10s);
    pump();
    EXPECT_EQ(tile->iViewStatus(), kLoggingIn);
    EXPECT_EQ(tile->pCurItem(), next);
}

// The session lifetime ends the session: "Time is up!" and a logout, on the program clock.
TEST_F(PadSession, TimeIsUpLogsOut) {
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    auto tile = rig.tile(0);
    login(0, "Gate", 3);
    event(3, 0);
    pump();
    // The lifetime is read from the channel's live record, so it has to be there before
    // createTimer(2); with 0 no timer starts, as shown below.
    rig.view->liveRecord(3)->lifeTime = 10;
    tile->createTimer(2);
    ASSERT_TRUE(tile->timerRunning(2));
    // A lifetime of 10 hasn't ended the session at 11 s, but it has by 12.5 s, so the test leaves
    // slack around the end and doesn't expect it at exactly 10 s.
    clock.advance(11s);
    pump();
    EXPECT_EQ(g_logouts, 0);
    clock.advance(1500ms);
    pump();
    EXPECT_TRUE(noted(*rig.host, "alert Gate: " + kit::localized("Time is up!")));
    EXPECT_EQ(g_logouts, 1);
    EXPECT_EQ(tile->iViewStatus(), kLoggingOut);
    // The timer must stop with the session, or it would raise the alert again during the logout.
    EXPECT_FALSE(tile->timerRunning(2));

    // No lifetime, no timer.
    rig.view->liveRecord(4)->lifeTime = 0;
    login(1, "Yard", 4);
    rig.tile(1)->createTimer(2);
    EXPECT_FALSE(rig.tile(1)->timerRunning(2));

    // A tile shown alone first closes the screen over it, then logs out when it has gone.
    struct Screen {
        int flag;  // setSubScreenFlag's order: 0 advance, 1 analytics, 5 system log
        // Time between closing the covering screen and the logout: 500 ms for analytics, 400 ms
        // for the other two.
        std::chrono::milliseconds delay;
    };
    for (const Screen& screen : {Screen{1, 500ms}, Screen{0, 400ms}, Screen{5, 400ms}}) {
        SCOPED_TRACE(screen.flag);
        auto alone = rig.tile(2);
        login(2, "Hall", 5);
        event(5, 0);
        pump();
        // Level 1 together with singleView tells the tile that it is the one shown alone, which
        // selects the delayed road.
        rig.wall.level = 1;
        rig.wall.singleView = alone;
        rig.view->setSubScreenFlag(screen.flag, true);
        rig.view->liveRecord(5)->lifeTime = 1;
        g_logouts = 0;
        alone->createTimer(2);
        // Well past the lifetime of 1, so this pump() closes the screen and starts the delay. The
        // logout must not have happened yet.
        clock.advance(3s);
        pump();
        EXPECT_EQ(g_logouts, 0);
        // Brackets the delay by 50 ms on either side. For 500 ms the first check falls at 450 ms
        // and the second at 550 ms.
        clock.advance(screen.delay - 50ms);
        pump();
        EXPECT_EQ(g_logouts, 0);
        clock.advance(100ms);
        pump();
        EXPECT_EQ(g_logouts, 1);
        // Undoes the round: the flag is cleared and the end event frees the tile, so the next
        // screen starts with a new login on the same tile and channel.
        rig.view->setSubScreenFlag(screen.flag, false);
        event(5, -6);
        pump();
    }
}

// The status icon: its size and the tile's dimming by code, and the panel's modes that show it.
TEST_F(PadSession, IconOverlayAndModes) {
    auto tile = rig.tile(0);
    // Lives on the stack, so the tile placed in it is taken out again before the test ends.
    kit::View wallView({0, 0, 1024, 768});
    struct Row {
        uint8_t code;
        double size;
        bool dimmed;
    };
    // The failure icon alone leaves the tile undimmed. The audio and reload icons are 60 wide and
    // the others 32.
    for (const Row& r : {Row{kIconFail, 32, false}, {kIconAudio, 60, true}, {kIconDelete, 32, true},
                         {kIconReload, 60, true}, {kIconAddCamera, 32, true}}) {
        // The icons follow one another without a reset, so setting one has to replace the one
        // before.
        tile->setIconView(r.code);
        ASSERT_NE(tile->iconView(), nullptr) << int(r.code);
        EXPECT_EQ(tile->iconView()->frame().size.width, r.size) << int(r.code);
        EXPECT_EQ(tile->getLayerTransparent(), r.dimmed) << int(r.code);
        EXPECT_EQ(tile->iconStatus, r.code);
    }
    // The dimming doesn't depend on an icon being found, so an unknown code still darkens the tile
    // and removes the old icon.
    tile->setIconView(3);  // not a known code: dimmed, no icon
    EXPECT_EQ(tile->iconView(), nullptr);
    EXPECT_TRUE(tile->getLayerTransparent());
    // The argument keeps the dimming while the icon goes; the plain call after it clears both.
    tile->resetIconView(true);
    EXPECT_TRUE(tile->getLayerTransparent()) << "kept when asked";
    tile->resetIconView();
    EXPECT_FALSE(tile->getLayerTransparent());
    EXPECT_EQ(tile->alpha(), 1);

    // Over the tile, in the wall's view, centred on the tile; hidden with a hidden tile.
    auto placed = rig.tile(1);
    wallView.addSubview(placed);
    placed->setIconView(kIconReload);
    ASSERT_NE(placed->iconView(), nullptr);
    // The icon is a sibling of the tile, not its child, which is why hiding or resetting the tile
    // has to deal with it explicitly.
    EXPECT_EQ(placed->iconView()->superview(), &wallView);
    // 128 is half the width of a 256-wide tile.
    EXPECT_EQ(placed->iconView()->center().x, placed->frame().origin.x + 128);
    placed->handleHideStatus();
    EXPECT_TRUE(placed->iconView()->isHidden());
    placed->resetIconView();
    placed->removeFromSuperview();

    login(0, "Gate", 3);
    event(3, 0);
    pump();
    tile->switchLogoutMode(true);
    EXPECT_EQ(tile->iconStatus, kIconDelete);
    tile->switchLogoutMode(false);
    EXPECT_EQ(tile->iconStatus, kIconNone);
    // The result tells whether the audio icon was put up: false without audio, true on entering
    // the mode, and false again on leaving it.
    EXPECT_FALSE(tile->switchAudioMode(true)) << "no audio";
    EXPECT_EQ(tile->iconStatus, kIconNone);
    // Set by hand because no stream runs here to turn it on.
    tile->isAudioEnable = true;
    EXPECT_TRUE(tile->switchAudioMode(true));
    EXPECT_EQ(tile->iconStatus, kIconAudio);
    EXPECT_FALSE(tile->switchAudioMode(false));
    EXPECT_EQ(tile->iconStatus, kIconNone);
    // After the drop, leaving the logout mode must bring back the reload icon where a live tile
    // gets none; otherwise nothing would show that the session is lost.
    event(3, -2);
    pump();
    tile->switchLogoutMode(true);
    tile->switchLogoutMode(false);
    EXPECT_EQ(tile->iconStatus, kIconReload) << "a lost tile keeps its reload icon";
}

// Unsupported stream formats end the session after the alert.
TEST_F(PadSession, AnUnsupportedFormatLogsOut) {
    auto tile = rig.tile(0);
    login(0, "Gate", 3);
    event(3, 0);
    pump();
    // The alert and the logout both happen inside this call, so the checks need no pump().
    tile->handleStreamFormatError();
    EXPECT_TRUE(noted(*rig.host, "alert Gate: " + kit::localized("The video format isn't supported!")));
    EXPECT_EQ(g_logouts, 1);
    EXPECT_EQ(tile->iViewStatus(), kLoggingOut);
}

// A logout ends the live session once; its end event frees the tile and gives its channel back.
TEST_F(PadSession, LogoutEndsTheSessionAndFreesTheTile) {
    auto tile = rig.tile(0);
    auto item = login(0, "Gate", 3);
    // kLoggingIn isn't among the statuses that allow a logout, so the request is dropped and not
    // kept for later.
    tile->doLogoutAction();
    EXPECT_EQ(g_logouts, 0) << "no logout while logging in";
    event(3, 0);
    pump();
    tile->doLogoutAction();
    EXPECT_EQ(tile->iViewStatus(), kLoggingOut);
    // The first request has moved the tile to kLoggingOut, which refuses a second one and keeps
    // the client from being asked twice.
    tile->doLogoutAction();
    EXPECT_EQ(g_logouts, 1) << "a second request while logging out does nothing";
    // Channel 3 is entry 2. The mark must stay 0 until the end event, since asking for a logout
    // doesn't yet end the session.
    EXPECT_EQ(rig.table[2].logoutEnd, 0);
    // The status and the table's mark change in the event itself; the entry, the channel and the
    // tunnel are dealt with in pump() below.
    event(3, -6);
    EXPECT_EQ(tile->iViewStatus(), kFree);
    EXPECT_EQ(rig.table[2].logoutEnd, 1) << "a waiting login learns the session is gone";
    pump();
    EXPECT_EQ(tile->pCurItem(), nullptr);
    EXPECT_EQ(item->loginState, 0);
    EXPECT_TRUE(noted(rig.wall, "reBackChannelNo 3"));
    EXPECT_TRUE(noted(*rig.host, "closeNATT Gate"));

    // The end of a session arriving after the tile took another entry leaves the new one be.
    login(0, "Gate", 3);
    event(3, 0);
    pump();
    tile->doLogoutAction();
    // There is no pump() between this end and the next login, so the old session's cleanup is
    // still queued when the tile takes "Yard". Run late, it must notice the new entry and not free
    // it, even though both use channel 3.
    event(3, -6);
    auto next = login(0, "Yard", 3);
    pump();
    EXPECT_EQ(tile->iViewStatus(), kLoggingIn);
    EXPECT_EQ(tile->pCurItem(), next);
}

// How a session ends decides what comes next: a JPEG stream stops at once, an entry that needs
// a full login logs in again, a deleted one leaves the address book, a changed one is written.
TEST_F(PadSession, SessionEndsByEntry) {
    {
        SCOPED_TRACE("JPEG stream");
        auto tile = rig.tile(0);
        auto item = login(0, "Jpeg", 3);
        item->webServerID = 4;
        // Checks the test's own premise: if id 4 weren't a JPEG stream, the checks below would
        // test the wrong road.
        ASSERT_NE(server_is_jpeg_stream(item->webServerID), 0);
        auto stream = std::make_shared<StreamStub>();
        tile->jpegStreamController = stream;
        // A JPEG stream can be logged out from this status, the one a drop leaves it in.
        tile->setIViewStatus(kReloginPending);
        // Marks the entry as changed by its login, which makes the end of the session write it.
        item->bLoginUpdateDB = 1;
        tile->doLogoutAction();
        EXPECT_EQ(stream->stops, 1);
        EXPECT_EQ(tile->jpegStreamController, nullptr);
        // The live client holds no session for this tile, so it isn't asked and no end event is
        // needed: the tile is free on return.
        EXPECT_EQ(g_logouts, 0);
        EXPECT_EQ(tile->iViewStatus(), kFree);
        EXPECT_TRUE(noted(*rig.host, "write Jpeg 4"));
    }
    {
        SCOPED_TRACE("full relogin");
        auto tile = rig.tile(1);
        auto item = login(1, "Full", 4);
        item->bSkipCGILogin = 1;
        event(4, 0);
        pump();
        item->bNeedFullRelogin = true;  // learned after the session came up
        event(4, -6);
        pump();
        // The same entry goes straight back to logging in instead of being freed. Its skip-CGI
        // flag is cleared, so the new login doesn't take the short road again.
        EXPECT_EQ(tile->iViewStatus(), kLoggingIn);
        EXPECT_EQ(item->loginState, 1);
        EXPECT_EQ(item->bSkipCGILogin, 0);
        EXPECT_EQ(tile->pCurItem(), item);
        EXPECT_TRUE(noted(*rig.host, "startPadLoginThread"));
    }
    {
        SCOPED_TRACE("deleted entry");
        auto tile = rig.tile(2);
        auto item = login(2, "Gone", 5);
        event(5, 0);
        pump();
        // Set while the session is up. The entry stays until the end event has been handled,
        // because the tile still uses it.
        item->deleteFlag = 1;
        tile->doLogoutAction();
        event(5, -6);
        pump();
        EXPECT_EQ(tile->iViewStatus(), kFree);
        EXPECT_TRUE(noted(*rig.host, "remove Gone"));
    }
    {
        SCOPED_TRACE("lightweight camera's first login");
        auto item = login(3, "Lite", 6);
        item->webServerID = liveview::kLiteServerId;
        // The first login turns 3 into 2 and writes the entry. Both values go with "/stream0" in
        // the swap rules, so the path itself needn't change.
        item->streamPath = 3;
        event(6, 0);
        pump();
        EXPECT_EQ(item->streamPath, 2);
        EXPECT_TRUE(noted(*rig.host, "write Lite 6"));
    }
}

// A skip-CGI login lays the tile out at once: one picture, or a split of its channels.
TEST_F(PadSession, SkipCGILoginLaysTheTileOut) {
    auto tile = rig.tile(0);
    auto item = makeDevice("NVR", 1);
    // Server 98 is a recorder in the display mode rules, so its 8 channels get a split: 9 cells,
    // display mode 9 and mask 0x1FF.
    item->webServerID = 98;
    item->videoSupportCH = 8;
    item->bSkipCGILogin = 1;
    item->loginCH = 2;
    // Called directly and not through login(), because the flags must be on the entry before
    // initLogin reads them.
    tile->initLogin(item);
    EXPECT_TRUE(tile->bLayoutReady());
    EXPECT_EQ(tile->displayMode, 9);
    EXPECT_EQ(tile->getDisplayCHMask(), 0x1FFu);
    // Looks one record past the split: 0 to 8 are in use, including the ninth cell that has no
    // channel, and 9 is not.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(tile->channelRecords()[i].status, i < 9 ? 1 : 0) << i;
    // The layout is already set, so a second call must leave it alone; otherwise a late answer
    // could rearrange a running tile.
    tile->initDisplayMode(0);
    EXPECT_EQ(tile->displayMode, 9) << "once per session";
    // Shown large: the split and its title follow the new size.
    tile->initLabel(0);
    tile->setFrame({0, 0, 1024, 768});
    tile->reLayoutSubViews();
    // The title keeps 10 points less than the tile's new width: 1024 gives 1014.
    EXPECT_EQ(tile->titleLabel()->frame().size.width, 1014);
    EXPECT_FALSE(tile->titleLabel()->isHidden());
    tile->hideSubViewsForAnimation(true);
    EXPECT_TRUE(tile->titleLabel()->isHidden());
    // Clears the ready flag and the records, which is what lets the next session choose its own
    // layout.
    tile->resetLayout();
    EXPECT_FALSE(tile->bLayoutReady());
    EXPECT_EQ(tile->channelRecords()[0].status, 0);

    auto camera = rig.tile(1);
    auto cam = makeDevice("Cam");
    cam->bSkipCGILogin = 1;
    cam->loginCH = 3;
    camera->initLogin(cam);
    // A device that isn't a recorder gets one picture, with just its first record checked as in
    // use.
    EXPECT_EQ(camera->displayMode, 1);
    EXPECT_EQ(camera->channelRecords()[0].status, 1);
}

// A drop puts the tile in 6 with the reload icon; a test relogin's logout end does the same
// instead of freeing it; the relogin's failure leaves it there.
TEST_F(PadSession, DropsWaitForARelogin) {
    auto tile = rig.tile(0);
    login(0, "Gate", 3);
    event(3, 0);
    pump();
    event(3, -2);
    // Set in the event, before pump(); the reload icon and the dimming below are added on the main
    // thread.
    EXPECT_EQ(tile->iViewStatus(), kLost);
    pump();
    EXPECT_EQ(tile->iconStatus, kIconReload);
    EXPECT_TRUE(tile->getLayerTransparent());
    EXPECT_TRUE(tile->logoutValid());

    // A login event on a lost tile brings it back to life with its old entry, without another
    // initLogin.
    event(3, 0);
    pump();
    // Cleared by hand, so the reload icon checked at the end must have been put up anew.
    tile->resetIconView();
    // Logs out for real and marks the tile, so the end event that follows leads to kLost instead
    // of free. The mark is good for one end event.
    tile->testForRelogin();
    EXPECT_EQ(g_logouts, 1);
    event(3, -6);
    EXPECT_EQ(tile->iViewStatus(), kLost);
    EXPECT_FALSE(tile->bTestRelogin) << "the next logout end frees the tile";
    pump();
    // The entry has to survive the logout, since the relogin needs it.
    EXPECT_NE(tile->pCurItem(), nullptr);
    tile->handleReloginFail();
    EXPECT_EQ(tile->iViewStatus(), kLost);
    EXPECT_EQ(tile->iconStatus, kIconReload);
}

// The resolution switch of a lightweight camera swaps its path, logs out in 7 and logs in again
// when the logout ends; while channel 0 records it does nothing.
TEST_F(PadSession, LiteResolutionSwitchRelogsOnTheOtherPath) {
    auto tile = rig.tile(0);
    auto item = login(0, "Lite", 3);
    // Replaces the ordinary id that login() gave the entry; the switch is meant for this kind of
    // device.
    item->webServerID = liveview::kLiteServerId;
    item->streamPath = 2;
    // The test and the entry share this record, so the path changed by the switch can be read
    // here.
    auto record = std::make_shared<live_login_info>();
    std::strcpy(record->login_path, "/stream0");
    item->setPLoginStruct(record);
    EXPECT_FALSE(tile->handleKorvelLiteResolution()) << "not live yet";
    event(3, 0);
    pump();

    // The refusal must come before the swap: a changed path with no logout would leave the record
    // out of step with the running session.
    tile->channelRecords()[0].record = 1;
    EXPECT_FALSE(tile->handleKorvelLiteResolution());
    EXPECT_STREQ(record->login_path, "/stream0");
    tile->channelRecords()[0].record = 0;

    ASSERT_TRUE(tile->handleKorvelLiteResolution());
    // Path and number change together: "/stream0" with 2 becomes "/stream1" with 0.
    EXPECT_STREQ(record->login_path, "/stream1");
    EXPECT_EQ(item->streamPath, 0);
    // Not kLoggingOut, because this status tells the logout's end to log the camera in again and
    // not to free the tile.
    EXPECT_EQ(tile->iViewStatus(), kReloginPending);
    EXPECT_EQ(g_logouts, 1);
}

}  // namespace
}  // namespace liveviewtest
