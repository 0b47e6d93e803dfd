// The home screen's answers to the playback library, as tables of play type and device facts;
// the socket it hands over connects to a real loopback listener, directly and at the port a
// tunnel reports.
#include "ui/home/PlaybackHost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "app/TunnelSeam.h"
#include "compat/Clock.h"
#include "decode/view/HardwareDecode.h"
#include "kit/Audio.h"
#include "kit/View.h"
#include "kit/ViewController.h"
#include "live/view/RTSPPlayback.h"

namespace {

using namespace std::chrono_literals;

// Getters hand back whatever the test put in the public fields, and actions only count or record
// their calls. A case fills the fields, calls the host and then reads the counters. The host asks
// again at each call, so tests change fields after building it and expect new answers.
class TestEnv : public PlaybackHostEnv {
public:
    int type = kPlayTimeline;
    AddrItemPtr item = std::make_shared<AddrItem>();
    std::shared_ptr<FileItem> clip;
    uint32_t chMask = 0;
    TunnelLibrary* tunnelLib = nullptr;
    // Atomic because the retry test clears it on the main thread while a second thread is inside
    // the host's wait reading it.
    std::atomic<bool> cloudBusy{false};
    int cloudResult = 0;
    int cloudAsked = 0, backupWrites = 0;
    // An empty optional stands for no live view. Otherwise the pair holds two comma-separated
    // channel lists, and a channel found in either one counts as listed.
    std::optional<std::pair<std::string, std::string>> lists;

    int playType() const override { return type; }
    AddrItemPtr curLoginItem() const override { return item; }
    std::shared_ptr<FileItem> playFileItem() const override { return clip; }
    void setPlayFileItem(std::shared_ptr<FileItem> c) override { clip = std::move(c); }
    void addBackupDB(FileItem&) override { ++backupWrites; }
    uint32_t emailFileCHMask() const override { return chMask; }
    std::string appBackupTempPath() const override { return "/tmp/backup"; }
    // A fixed id, so that a download's file name can be foretold: it comes back as the "_7" before
    // ".zkv".
    int32_t dbFileID() const override { return 7; }
    TunnelLibrary* tunnel() const override { return tunnelLib; }
    void askCloudAboutEntry(const AddrItemPtr&) override { ++cloudAsked; }
    bool cloudSyncProcess() const override { return cloudBusy; }
    int32_t cloudCgiRetValue() const override { return cloudResult; }
    std::optional<std::pair<std::string, std::string>> liveEventChannelLists() const override { return lists; }
    decode::PBHWDecode* hardwareDecoder() override { return decoders; }
    // Null until a test points it at its own object. The environment does not own it.
    decode::PBHWDecode* decoders = nullptr;

    bool startResult = true;
    int starts = 0, stops = 0, playsAfterSeek = 0;
    std::vector<int> sent;  // actions handed to the live view
    // Counts the attempt even when startResult makes it fail, so a test can tell a refused start
    // from one that was not tried.
    bool startRTSPPlayback(const std::shared_ptr<RTSPPBInfo>&) override {
        ++starts;
        return startResult;
    }
    void finishRTSPPlayback() override { ++stops; }
    // Keeps only the action number, in order of arrival. Starts and stops have their own counters
    // and do not appear here.
    void sendRTSPPlaybackCommand(const RTSPPBInfo& info) override { sent.push_back(info.actionID); }
    void playAfterSeek() override { ++playsAfterSeek; }
    int tunnelCloses = 0;
    void closeNATTConnection(const AddrItem&) override { ++tunnelCloses; }
};

// Reports the same port for whatever identifier it is asked about and remembers the last one. A
// test can then check both that the port was used and which of the device's identifiers was the
// key.
class FixedPortTunnel : public TunnelLibrary {
public:
    explicit FixedPortTunnel(int port) : port_(port) {}
    int initLib(int, void*) override { return 1; }
    int setResolverMode(int) override { return 1; }
    int closeAll() override { return 0; }
    int getLocalPort(const std::string& id) override {
        asked = id;
        return port_;
    }
    std::string asked;

private:
    int port_;
};

// A listening loopback socket on a free port.
class Listener {
public:
    // The address is zeroed first, so bind gets port 0 and the system picks a free one. Nothing
    // here calls accept: the kernel completes a client's connect once the socket listens, which is
    // all the socket test needs.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        // getsockname reads this as the buffer size and writes back the size used, so it must be
        // set before the call. The call is the only way to learn which port was picked.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // The port arrives in network byte order and is turned round here, so port() can be
        // printed into a device's port text.
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(PlaybackHostAnswers, AddressAndPortByConnectMethodAndPlayType) {
    FixedPortTunnel tunnel(41234);
    struct Case {
        const char* name;
        int type;
        uint8_t method;
        uint8_t kind;
        bool ipValid;
        const char* loginIp;
        int loginPort;
        // An empty optional, not an empty text, is the expected answer when a local file plays.
        std::optional<std::string> ip;
        int port;
        const char* tunnelKey;  // the identifier the tunnel was asked for
    } cases[] = {
        {"direct", kPlayTimeline, 1, 0, false, "", 0, "192.0.2.10", 8000, ""},
        {"LAN found in the race", kPlayTimeline, 2, 0, true, "10.0.0.5", 5000, "10.0.0.5", 5000, ""},
        {"LAN without a login port", kPlayTimeline, 2, 0, true, "10.0.0.5", 0, "192.0.2.10", 8000, ""},
        {"LAN address not valid", kPlayTimeline, 2, 0, false, "10.0.0.5", 5000, "192.0.2.10", 8000, ""},
        {"tunnel, address kind", kPlayPush, 3, 0, false, "", 0, "127.0.0.1", 41234, "192.0.2.10"},
        {"tunnel, cloud kind", kPlayEventList, 3, 1, false, "", 0, "127.0.0.1", 41234, "uuid-1"},
        {"local file", kPlayLocalFile, 1, 0, false, "", 0, std::nullopt, 0, ""},
        {"local file 4", kPlayLocalFile2, 3, 1, false, "", 0, std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv env;
        env.tunnelLib = &tunnel;
        // One tunnel serves all the cases, so the key of an earlier case must go or it could pass
        // for this one's.
        tunnel.asked.clear();
        env.type = c.type;
        env.item->connectMethod = c.method;
        env.item->deviceKind = c.kind;
        env.item->isGetIPValid = c.ipValid;
        env.item->setLoginIpAddress(c.loginIp);
        env.item->loginPort = c.loginPort;
        env.item->setIpAddress("192.0.2.10");
        env.item->setPort("8000");
        env.item->setUuid("uuid-1");
        PlaybackHost host(env);
        EXPECT_EQ(host.ipForPBTimelineSearch(nullptr), c.ip);
        EXPECT_EQ(host.portForPBTimelineSearch(nullptr), c.port);
        // Checked after both questions. The "local file 4" row has method 3 and still expects no
        // key, so the play type has to be looked at before the tunnel is asked.
        EXPECT_EQ(tunnel.asked, c.tunnelKey);
    }
}

// The device is fully filled in and only the play type changes between rounds. The timeline round
// is the control: it shows that the facts are there, so an empty answer in the other two can come
// only from the play type.
TEST(PlaybackHostAnswers, LocalFilesWithholdEveryDeviceFact) {
    TestEnv env;
    env.item->setUserName("admin");
    env.item->setPassword("secret");
    env.item->setPLoginCGIData("reply");
    // With these two values a timeline is expected to answer yes to both the NVR and the IPCAM
    // question, which makes the no of a local file meaningful.
    env.item->webServerID = 98;
    env.item->isDVRServer = 0;
    env.item->audioSupportCH = 2;
    for (int type : {kPlayTimeline, kPlayLocalFile, kPlayLocalFile2}) {
        SCOPED_TRACE(type);
        env.type = type;
        PlaybackHost host(env);
        const bool local = type != kPlayTimeline;
        EXPECT_EQ(host.usernameForPBTimelineSearch(nullptr), local ? std::nullopt : std::optional<std::string>("admin"));
        EXPECT_EQ(host.passwordForPBTimelineSearch(nullptr), local ? std::nullopt : std::optional<std::string>("secret"));
        // Two optionals are nested: the outer one says the question was answered, the inner one
        // whether there is data. A local file gives a filled outer holding an empty inner, which
        // does not compare equal to a plain nullopt.
        EXPECT_EQ(host.loginCGIData(nullptr), std::optional<std::optional<std::string>>(
                                                  local ? std::nullopt : std::optional<std::string>("reply")));
        EXPECT_EQ(host.isNVRForPBTimelineSearch(nullptr), !local);
        EXPECT_EQ(host.isIPCAMForPBTimelineSearch(nullptr), !local);
        EXPECT_EQ(host.supportAudioChStrValForPBTimelineSearch(nullptr),
                  local ? std::nullopt : std::optional<std::string>("1,2"));
        EXPECT_EQ(host.resolutionForPBTimelineSearch(nullptr), local ? 0 : 3);
        // The expected answer is an optional that holds -1. An empty optional would fail this
        // comparison.
        EXPECT_EQ(host.socketForConnect(), local ? -1 : -1);  // no port: never connects
    }
}

// The tunnel row gives the device port 1 while the tunnel reports the listener's port, so its
// connection can succeed only if the host takes the port from the tunnel. The two failing rows
// cover a port of zero and a port text that is no number.
TEST(PlaybackHostAnswers, SocketConnectsDirectlyAndThroughTheTunnelPort) {
    Listener server;
    FixedPortTunnel tunnel(server.port());
    struct Case {
        const char* name;
        uint8_t method;
        std::string port;
        bool connects;
    } cases[] = {
        {"direct", 1, std::to_string(server.port()), true},
        {"tunnel", 3, "1", true},
        {"no port", 1, "0", false},
        {"unparsable port", 1, "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv env;
        env.tunnelLib = &tunnel;
        env.item->connectMethod = c.method;
        env.item->setIpAddress("127.0.0.1");
        env.item->setPort(c.port);
        PlaybackHost host(env);
        // Folds an empty answer and a held -1 into one failure value, since this test only asks
        // whether there is a connection.
        const int fd = host.socketForConnect().value_or(-1);
        EXPECT_EQ(fd >= 0, c.connects);
        // The connected socket belongs to the caller, so each case closes its own.
        if (fd >= 0) ::close(fd);
    }
}

// Mask 0x6 has bits 1 and 2 set, and a kPlayLocalFile play answers 2, its lowest set bit counted
// from one. Mask 0x10000 has only bit 16 and answers 0, like an empty mask. Other rows take the
// clip's channel, with 1 in place of a zero or a missing clip, except kPlayLocalFile2 and
// kPlayNone, which answer 0. Only the timeline passes on the device's own channel list.
TEST(PlaybackHostAnswers, ChannelsByPlayType) {
    struct Case {
        int type;
        uint32_t mask;
        int clipChannel;  // -1: no clip record
        int count, channel;
        std::optional<std::string> list;
    } cases[] = {
        {kPlayPush, 0, 0, 0, 1, "1"},          {kPlayPush, 0, 5, 0, 5, "1"},
        {kPlayEventList, 0, 3, 16, 3, "1"},     {kPlayEventList, 0, -1, 16, 1, "1"},
        {kPlayLocalFile, 0x6, -1, 0, 2, "1"},   {kPlayLocalFile, 0, -1, 0, 0, "1"},
        {kPlayLocalFile, 0x10000, -1, 0, 0, "1"}, {kPlayLocalFile2, 0x6, -1, 0, 0, "1"},
        {kPlayTimeline, 0, -1, 16, 1, "1,2,3"}, {kPlayPushLog, 0, 0, 0, 1, "1"},
        {kPlayTimeSearch, 0, 2, 16, 2, "1"},    {kPlayEventSearch, 0, 0, 16, 1, "1"},
        {kPlayNone, 0, -1, 16, 0, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mask " << c.mask << " clip " << c.clipChannel);
        TestEnv env;
        env.type = c.type;
        env.chMask = c.mask;
        env.item->videoSupportCH = 16;
        env.item->setCgiPlayCHStr("1,2,3");
        // A clip whose channel is 0 and no clip at all are different inputs, so the record is made
        // only from 0 upwards.
        if (c.clipChannel >= 0) {
            env.clip = std::make_shared<FileItem>();
            env.clip->channel = c.clipChannel;
        }
        PlaybackHost host(env);
        EXPECT_EQ(host.channelCountForPBTimelineSearch(nullptr), c.count);
        EXPECT_EQ(host.channelForPBTimelineSearch(nullptr), c.channel);
        EXPECT_EQ(host.channelStrValForPBTimelineSearch(nullptr), c.list);
    }
}

// The audio list counts up from 1 and never becomes empty: 0 supported channels still gives "1",
// and 3 gives "1,2,3".
TEST(PlaybackHostAnswers, AudioListsTitlesAndSingleSourceClips) {
    TestEnv env;
    PlaybackHost host(env);
    for (auto [n, list] : {std::pair{0, "1"}, {1, "1"}, {3, "1,2,3"}}) {
        env.item->audioSupportCH = uint8_t(n);
        EXPECT_EQ(host.supportAudioChStrValForPBTimelineSearch(nullptr), list);
    }

    EXPECT_EQ(host.chTitlesForPBTimelineSearch(nullptr), std::nullopt);
    // Entry 2 is left without a title on purpose. With four video channels the answer must have
    // four names, and the gap is filled from the entry's position plus one, giving "CH3".
    auto table = app::newDVRCameraTable();
    std::strcpy((*table)[0].title, "Gate");
    std::strcpy((*table)[1].title, "Yard");
    std::strcpy((*table)[3].title, "Back");
    env.item->setPDVRCamera(table);
    env.item->videoSupportCH = 4;
    EXPECT_EQ(host.chTitlesForPBTimelineSearch(nullptr), (std::vector<std::string>{"Gate", "Yard", "CH3", "Back"}));

    // One source: the clip's channel is dropped, unless launched from another app.
    env.clip = std::make_shared<FileItem>();
    env.clip->channel = 4;
    // With two sources the channel still selects one of them, so the record is left as it is.
    host.videoNbrOfSources(nullptr, 2);
    EXPECT_EQ(env.clip->channel, 4);
    host.videoNbrOfSources(nullptr, 1);
    EXPECT_EQ(env.clip->channel, 0);
}

// A timeline or a push answers 3 whatever the device says. An event list looks at the device: with
// record stream support, dlResolution 0 gives 3 and 1 gives 0; without it, the forbidden flag
// gives 3 and its absence 0. A local file answers 0.
TEST(PlaybackHostAnswers, DownloadResolutionByRecordStreamSupport) {
    struct Case {
        int type;
        uint8_t recordStream, dlResolution;
        bool forbidden;
        int answer;
    } cases[] = {
        {kPlayTimeline, 1, 1, false, 3}, {kPlayPush, 0, 0, true, 3},       {kPlayEventList, 1, 0, false, 3},
        {kPlayEventList, 1, 1, false, 0}, {kPlayEventList, 0, 0, true, 3}, {kPlayEventList, 0, 0, false, 0},
        {kPlayLocalFile, 1, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << int(c.recordStream) << "/" << int(c.dlResolution));
        TestEnv env;
        env.type = c.type;
        env.item->bRecordStreamSupport = c.recordStream;
        env.item->setForbidden8MHQ(c.forbidden);
        env.item->dlResolution = c.dlResolution;
        PlaybackHost host(env);
        EXPECT_EQ(host.resolutionForPBTimelineSearch(nullptr), c.answer);
    }
}

TEST(PlaybackHostAnswers, ClipRecordOfADownloadAndOfEventPlays) {
    TestEnv env;
    env.type = kPlayTimeline;
    env.item->setUuid("ABC");
    PlaybackHost host(env);
    // 2024-03-07 09:05:06 GMT.
    const auto start = std::chrono::system_clock::from_time_t(1709802306);
    // Asking for the path also creates the clip record as a side effect, which the next checks
    // read. The name joins the start time's digits, the device's uuid and the next clip id; the
    // end time has no part in it.
    EXPECT_EQ(host.downloadFilePathForPBTimelineSearch(nullptr, start, start + 60s, 3),
              "/tmp/backup/20240307090506_ABC_7.zkv");
    ASSERT_TRUE(env.clip);
    EXPECT_EQ(env.clip->tmEvent(), "2024/03/07 09:05:06");
    EXPECT_EQ(env.clip->channel, 3);
    EXPECT_EQ(env.clip->addrUUID(), "ABC");
    // Timeline road: no event window is described by the record.
    EXPECT_EQ(host.pbDLStartTimeForPBTimelineSearch(nullptr), std::nullopt);
    EXPECT_EQ(host.pbDLFilePathForPBTimelineSearch(nullptr), std::nullopt);
    EXPECT_EQ(host.pbDLEndTimeForPBTimelineSearch(nullptr), std::nullopt);
    // On the timeline the record exists only for this download, so cancelling drops it. The same
    // call further down, for a pushed clip, must leave the record in place.
    host.cancelDownloadFileForPBTimelineSearch(nullptr);
    EXPECT_EQ(env.clip, nullptr);

    // Pushed clip: valid when available; kept in the clip table once, when reserved.
    env.type = kPlayPush;
    env.clip = std::make_shared<FileItem>();
    env.clip->setFilename("x.zkv");
    env.clip->setTmEvent("2024/03/07 09:05:06");
    env.clip->setTmEventEnd("2024/03/07 09:08:06");
    env.clip->endTimeValid = true;
    EXPECT_EQ(host.pbDLStartTimeForPBTimelineSearch(nullptr), "2024/03/07 09:05:06");
    EXPECT_EQ(host.pbDLEndTimeForPBTimelineSearch(nullptr), "2024/03/07 09:08:06");
    EXPECT_EQ(host.pbDLFilePathForPBTimelineSearch(nullptr), "/tmp/backup/x.zkv");
    host.cancelDownloadFileForPBTimelineSearch(nullptr);
    ASSERT_TRUE(env.clip);
    // The clip is marked valid, but it is not reserved yet, so nothing goes to the clip table.
    host.availablePBFileForPBTimelineSearch(nullptr);
    EXPECT_TRUE(env.clip->fileValid);
    EXPECT_EQ(env.backupWrites, 0);
    env.clip->reserve = true;
    host.availablePBFileForPBTimelineSearch(nullptr);
    EXPECT_EQ(env.backupWrites, 1);
    // The test environment's addBackupDB only counts and sets no flag, so the test marks the clip
    // as written itself. A marked clip is not handed over again and the count stays at 1.
    env.clip->writeDB = true;
    host.availablePBFileForPBTimelineSearch(nullptr);
    EXPECT_EQ(env.backupWrites, 1);
}

// A flag request packs two numbers: the code in the low byte and, for code 3, a channel above it.
// Channel 2 is asked as 3 | (2 << 8), which is 515.
TEST(PlaybackHostAnswers, FlagsAndStringsByCode) {
    TestEnv env;
    env.item->supportRTSPPB = 1;
    env.item->bRecordStreamSupport = 1;
    PlaybackHost host(env);
    EXPECT_EQ(host.getSpecifiedFlagForPB(1), true);
    EXPECT_EQ(host.getSpecifiedFlagForPB(6), true);
    // Record stream support stays on, so the change of flag 6 from yes to no comes from this
    // setting alone.
    env.item->setForbidden8MHQ(true);
    EXPECT_EQ(host.getSpecifiedFlagForPB(6), false);
    EXPECT_EQ(host.getSpecifiedFlagForPB(3 | (2 << 8)), false);  // no live view
    // Chosen to catch a plain text search: channel 2 must not be found inside "12", while 1 and 12
    // must. Channel 4 stands only in the second list, so both lists have to be searched.
    env.lists = std::pair<std::string, std::string>{"1,12", "4"};
    struct Case {
        int channel;
        bool listed;
    } cases[] = {{0, false}, {1, true}, {2, false}, {4, true}, {12, true}, {13, false}};
    for (const auto& c : cases) EXPECT_EQ(host.getSpecifiedFlagForPB(3 | (c.channel << 8)), c.listed) << c.channel;
    // These codes answer a definite no, not an empty optional.
    EXPECT_EQ(host.getSpecifiedFlagForPB(4), false);
    EXPECT_EQ(host.getSpecifiedFlagForPB(5), false);
    EXPECT_EQ(host.getSpecifiedFlagForPB(7), false);
    EXPECT_EQ(host.getSpecifiedStringForPB(1), std::optional<std::optional<std::string>>("MOTION,ALARM"));
    EXPECT_EQ(host.getSpecifiedStringForPB(0), std::optional<std::optional<std::string>>("4"));
    env.lists = std::pair<std::string, std::string>{"1", ""};
    EXPECT_EQ(host.getSpecifiedStringForPB(0), std::optional<std::optional<std::string>>(std::optional<std::string>()));
    // Code 2 is still answered: the outer optional is filled and the inner one holds nothing.
    EXPECT_EQ(host.getSpecifiedStringForPB(2), std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

// The end of a playback: its device's tunnel goes, unless the device was reached directly or
// a page opened from the playback keeps it.
TEST(PlaybackHostAnswers, PlaybackEndClosesTheTunnelUnlessKept) {
    struct Case {
        uint8_t method, keep;
        int closes;
    } cases[] = {{3, 0, 1}, {0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}};
    for (const Case& c : cases) {
        // Puts both inputs into one number for the failure message: method 3 with keep 1 prints
        // 31.
        SCOPED_TRACE(int(c.method) * 10 + c.keep);
        TestEnv env;
        PlaybackHost host(env);
        env.item->connectMethod = c.method;
        env.item->noCloseNATTofPBT = c.keep;
        // Raised before the call so that its reset can be seen. It is expected to drop to 0 in
        // each row, including those where the tunnel stays open.
        env.item->cloudPBTConnecting = 1;
        EXPECT_TRUE(host.willTerminatePBTimelineSearch(nullptr, env.item.get()));
        EXPECT_EQ(env.item->cloudPBTConnecting, 0);
        EXPECT_EQ(env.tunnelCloses, c.closes);
        EXPECT_TRUE(host.willTerminatePBTimelineSearch(nullptr, nullptr)) << "no device, nothing to close";
        // Compared with the same count again: the call without a device must not have added a
        // close.
        EXPECT_EQ(env.tunnelCloses, c.closes);
    }
}

// The navigation hooks as a phone and as a tablet: a phone keeps its answers (the zero play
// area, its live button's return, no side panel, no root); a tablet's go to its root container.
TEST(PlaybackHostAnswers, NavigationHooksOnAPhoneAndOnATablet) {
    // Writes each call that gets through to the environment into one list, so a case checks which
    // hooks were passed on and also their order.
    class PadEnv : public TestEnv {
    public:
        bool pad = false;
        std::vector<std::string> calls;
        kit::ViewController* rootController = nullptr;
        kit::View* rootView = nullptr;
        bool isPad() const override { return pad; }
        kit::ViewController* padRoot() const override { return rootController; }
        // Gives two results: the rectangle as the return value and the view it lies in through the
        // parent pointer.
        std::optional<kit::Rect> padPlayArea(kit::View** parent) override {
            calls.push_back("padPlayArea");
            *parent = rootView;
            return kit::Rect{320, 25, 1046, 1000};
        }
        std::optional<kit::Rect> flipPadAddressBook() override {
            calls.push_back("flipPadAddressBook");
            return kit::Rect{0, 0, 1366, 1024};
        }
        void leavePadPlaybackForLive(kit::View*) override { calls.push_back("leavePadPlaybackForLive"); }
        void leavePlaybackForLive(bool openLive) override {
            calls.push_back(std::string("leavePlaybackForLive ") + (openLive ? "open" : "stay"));
        }
        void padPlaybackFinished() override { calls.push_back("padPlaybackFinished"); }
    };
    // The environment keeps plain pointers to these, so they are made outside the loop and outlive
    // each case's host.
    auto root = kit::make<kit::ViewController>();
    auto parentMark = kit::make<kit::View>(), rootView = kit::make<kit::View>();
    struct Case {
        bool pad;
        std::optional<kit::Rect> playArea, panel;
        kit::View* parent;
        std::vector<std::string> calls;
    };
    // On the phone only the live button reaches the environment, with openLive false, which is
    // logged as "stay". On the tablet all four hooks do, in the order they are called below.
    const Case cases[] = {
        {false, kit::Rect{}, std::nullopt, parentMark.get(), {"leavePlaybackForLive stay"}},
        {true, kit::Rect{320, 25, 1046, 1000}, kit::Rect{0, 0, 1366, 1024}, rootView.get(),
         {"padPlayArea", "flipPadAddressBook", "leavePadPlaybackForLive", "padPlaybackFinished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad ? "tablet" : "phone");
        PadEnv env;
        env.pad = c.pad;
        env.rootController = c.pad ? root.get() : nullptr;
        env.rootView = rootView.get();
        PlaybackHost host(env);
        // Starts at a marker view instead of null, so the phone case can prove that the host left
        // the caller's pointer alone.
        kit::View* parent = parentMark.get();
        // The phone's answer is a filled optional with a zero rectangle, unlike the side panel's,
        // which is empty.
        EXPECT_EQ(host.clickedCGIPlaybackPlayButtonForPBTimelineSearch(nullptr, &parent), c.playArea);
        EXPECT_EQ(parent, c.parent);
        EXPECT_EQ(host.clickedSettingPanelButtonForPBTimelineSearch(nullptr), c.panel);
        EXPECT_TRUE(host.clickedDownButtonLiveForPBTimelineSearch(nullptr));
        EXPECT_TRUE(host.finishedCGIPlayback(nullptr));
        EXPECT_EQ(env.calls, c.calls);
        // On a phone this is a filled optional holding a null pointer: the question is answered,
        // and the answer is that there is no root.
        EXPECT_EQ(host.padRootViewController(), std::optional<kit::ViewController*>(env.rootController));
    }
}

// Sound of a playback plays, also after talk left the audio session recording.
TEST(PlaybackHostAnswers, AudioInitPutsTheSessionInPlayback) {
    TestEnv env;
    PlaybackHost host(env);
    auto& session = kit::AudioSession::shared();
    // The session is shared by the whole process, so the test first puts it in the opposite state.
    // Category and activity are both wrong here, and handleAudioInit has to change both.
    session.setCategory(kit::AudioSession::Category::Record);
    session.setActive(false);
    EXPECT_TRUE(host.handleAudioInit());
    EXPECT_EQ(session.category(), kit::AudioSession::Category::Playback);
    EXPECT_TRUE(session.isActive());
}

TEST(PlaybackHostAnswers, TextAndImageTablesEndWithNothing) {
    EXPECT_EQ(PlaybackHost::alertKey(1), "The user is wrong or the authority is insufficient!");
    // The key still carries its %d: the table gives the text to look up, with the number not yet
    // filled in.
    EXPECT_EQ(PlaybackHost::alertKey(28), "Your mail size is %dMB, may exceed the recipient server's limits");
    EXPECT_EQ(PlaybackHost::alertKey(34), "The video format isn't supported!");
    // Covers the ids around the table's edges and gaps, a negative one included: each must give an
    // empty optional.
    for (int id : {0, 18, 19, 35, -1}) EXPECT_EQ(PlaybackHost::alertKey(id), std::nullopt) << id;
    TestEnv env;
    PlaybackHost host(env);
    EXPECT_EQ(host.localizedAlertStringForPBTimelineSearch(nullptr, 35), std::nullopt);
    // Id 18 has no entry in alertKey, as checked above, yet this call has a text for it. The two
    // functions therefore differ for 18, and a caller of alertKey alone gets nothing.
    EXPECT_EQ(host.localizedAlertStringForPBTimelineSearch(nullptr, 18), "Resolution Low");

    const std::pair<int, const char*> names[] = {{1, "4ch"},        {5, "16ch"},          {7, "ptz_full"},
                                                 {18, "pb_audio_off"}, {23, "pb_live"},    {25, "pb_hour"},
                                                 {41, "pb_timebar_indicator"}, {56, "pb_status_stop"},
                                                 {66, "pb_timelabel_bk"}, {68, "pb_audio_select"}};
    for (auto [id, name] : names) EXPECT_EQ(PlaybackHost::imageName(id), name) << id;
    for (int id : {0, 8, 17, 24, 69}) EXPECT_EQ(PlaybackHost::imageName(id), std::nullopt) << id;
    EXPECT_EQ(host.imageForPBTimelineSearch(nullptr, 24), std::nullopt);
    EXPECT_EQ(host.showLiveButtonForPBTimelineSearch(nullptr), false);
    // Changed on the environment after the host was built; the live button's answer must follow
    // the new play type.
    env.type = kPlayPush;
    EXPECT_EQ(host.showLiveButtonForPBTimelineSearch(nullptr), true);
}

// The cloud refresh of a wrong-user alert: YES only for cloud kinds when the cloud answers 0;
// a cloud that never finishes ends in NO after the bound, on the test clock.
// The library's hardware decoding goes to the host's decoders: the frame router with the
// decoder object as its context, and their reset; without decoders, nothing is answered.
TEST(PlaybackHostAnswers, HardwareDecodersAndTheirRouter) {
    TestEnv env;
    PlaybackHost host(env);
    // No decoders are set yet, so the context is an empty optional, not a filled one holding null.
    EXPECT_EQ(host.getMainUIContext(nullptr), std::nullopt);
    EXPECT_FALSE(host.resetHardwareDecoder());
    decode::PBHWDecode decoders;
    // The host picks the decoders up at its next call, since it asks the environment each time.
    env.decoders = &decoders;
    EXPECT_EQ(host.getMainUIContext(nullptr), std::optional<void*>(&decoders));
    // The library takes the callback as a plain void pointer, so the test compares the function's
    // address in that form.
    EXPECT_EQ(host.getHardwareDecodeInfoCallback(nullptr),
              std::optional<void*>(reinterpret_cast<void*>(&decode::hardwareDecodeInfoCallback)));
    EXPECT_TRUE(host.resetHardwareDecoder());
    EXPECT_FALSE(decoders.getDecoder(1)->hasSession());
}

// The answer is yes only for alert 1, kind 1 or 2, a play that is not a local file, and a cloud
// result of 0. A result of -3 still costs one request, while the rows ruled out earlier must not
// ask at all. The cloud is never busy in the table, so the wait itself is tested after it.
TEST(PlaybackHostAnswers, RetryWaitsForTheCloudWithABound) {
    struct Case {
        const char* name;
        int alert;
        uint8_t kind;
        int type;
        int cloudResult;
        bool answer;
        int asked;
    } cases[] = {
        {"cloud kind, result 0", 1, 1, kPlayTimeline, 0, true, 1},
        {"cloud kind, failure", 1, 2, kPlayTimeline, -3, false, 1},
        {"address kind", 1, 0, kPlayTimeline, 0, false, 0},
        {"identifier kind", 1, 3, kPlayTimeline, 0, false, 0},
        {"other alert", 2, 1, kPlayTimeline, 0, false, 0},
        {"local file", 1, 1, kPlayLocalFile, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv env;
        env.item->deviceKind = c.kind;
        env.type = c.type;
        env.cloudResult = c.cloudResult;
        PlaybackHost host(env);
        EXPECT_EQ(host.isRetryForAlertID(c.alert), c.answer);
        EXPECT_EQ(env.cloudAsked, c.asked);
    }

    compat::ManualClock clock;
    // Put in place before the host starts to wait, so that its waiting follows the manual clock
    // and takes no real seconds.
    compat::ScopedClock scoped(clock);
    TestEnv env;
    env.item->deviceKind = 1;
    env.cloudBusy = true;
    // The bound under test: steps of one second, five of them.
    PlaybackHost host(env, {1s, 5});
    // -1 means no answer yet and ends up as 0 or 1. An empty answer is counted as 1, so it cannot
    // pass for the expected no.
    std::atomic<int> answer{-1};
    // The call blocks until the clock moves, so it needs its own thread while this one moves the
    // clock.
    std::thread caller([&] { answer = host.isRetryForAlertID(1).value_or(true) ? 1 : 0; });
    // Ten seconds of the test clock at most; an unbounded wait is then released by the cloud.
    uint64_t seen = 0;
    for (int advances = 0; answer < 0 && advances < 10;) {
        // Time moves only when the caller is waiting and that wait is a new one. Without the
        // second condition, one wait could be given several seconds before the caller woke, and
        // the elapsed time checked at the end would mean nothing.
        if (clock.waiterCount() > 0 && clock.waitsStarted() > seen) {
            seen = clock.waitsStarted();
            clock.advance(1s);
            ++advances;
        } else {
            std::this_thread::yield();
        }
    }
    // Lets a wait without a bound finish too, so join returns and the test fails on its checks
    // instead of hanging.
    env.cloudBusy = false;
    caller.join();
    EXPECT_EQ(answer, 0);
    // Elapsed time counted from the clock's 1000-second mark: five one-second waits, with one
    // second to spare.
    EXPECT_LE(clock.now() - compat::Nanos(std::chrono::seconds(1000)), compat::Nanos(6s));
}

// Which commands reach the live view, which stay with the host, and what an audio request before
// the first playback frame leaves pending.
TEST(PlaybackHostRTSP, CommandsByActionLoginStateAndStream) {
    // Only a start can answer yes; the other commands answer no even when they are carried out. A
    // stop reaches the live view in login states 2 and 5 but not in 0 or 1. An audio request
    // before the stream is up is stored, not sent, and one already stored is kept: 2 stays 2
    // although 3 is asked for. A pause is sent even then.
    struct Case {
        const char* name;
        uint8_t action;
        uint8_t loginState;
        bool streamUp;
        uint8_t pendingBefore;
        bool answer;
        int starts, stops;
        std::vector<int> sent;
        uint8_t pendingAfter;
    } cases[] = {
        {"start that brings the stream up", RTSPPBInfo::kStart, 0, false, 255, true, 1, 0, {}, 255},
        {"stop while connected", RTSPPBInfo::kStop, 2, true, 255, false, 0, 1, {}, 255},
        {"stop while playing", RTSPPBInfo::kStop, 5, true, 255, false, 0, 1, {}, 255},
        {"stop while logging in", RTSPPBInfo::kStop, 1, false, 255, false, 0, 0, {}, 255},
        {"stop when logged out", RTSPPBInfo::kStop, 0, false, 255, false, 0, 0, {}, 255},
        {"audio before the first frame", RTSPPBInfo::kAudioChannel, 2, false, 255, false, 0, 0, {}, 3},
        {"second audio before the first frame", RTSPPBInfo::kAudioChannel, 2, false, 2, false, 0, 0, {}, 2},
        {"audio once the stream is up", RTSPPBInfo::kAudioChannel, 5, true, 255, false, 0, 0, {9}, 255},
        {"seek", RTSPPBInfo::kSeek, 5, true, 255, false, 0, 0, {2}, 255},
        {"pause before the first frame", RTSPPBInfo::kPause, 2, false, 255, false, 0, 0, {5}, 255},
        {"channels with audio", RTSPPBInfo::kVideoAndAudio, 5, true, 255, false, 0, 0, {11}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv env;
        env.item->loginState = c.loginState;
        RTSPPBState state;
        state.streamUp = c.streamUp;
        state.playCH = c.pendingBefore;
        // The state is global, so each case writes it in full before the command and nothing
        // carries over from the case before.
        g_rtsp_pb_state.set(state);
        PlaybackHost host(env);
        RTSPPBInfo info;
        info.actionID = c.action;
        // The channel that shows up as pending after an early audio request; the other commands
        // leave it unused.
        info.audioCH = 3;
        EXPECT_EQ(host.rtspPlaybackCommand(info), c.answer);
        EXPECT_EQ(env.starts, c.starts);
        EXPECT_EQ(env.stops, c.stops);
        EXPECT_EQ(env.sent, c.sent);
        EXPECT_EQ(g_rtsp_pb_state.get().playCH, c.pendingAfter);
    }
    // Puts the global state back to its defaults for the tests that follow.
    g_rtsp_pb_state.set({});
}

// Collects the messages of one callback record. The function is static because the record takes a
// plain function pointer; the object travels in the record's user pointer and is cast back.
struct Notices {
    std::vector<std::pair<int, int>> seen;
    static void message(int id, int code, const char*, void* user) {
        static_cast<Notices*>(user)->seen.emplace_back(id, code);
    }
};

TEST(PlaybackHostRTSP, StartKeepsACopyOfTheCallbacksAndAFailedStartAnswersNo) {
    TestEnv env;
    PlaybackHost host(env);
    Notices first, second;
    {
        // The record lives only inside this block, so the notice sent after it can arrive only if
        // the host copied the record during the start.
        ZKVPB::tagZKVPB_Init record{};
        record.messageCallback = &Notices::message;
        record.user = &first;
        RTSPPBInfo start;
        start.cbInfo = &record;
        EXPECT_EQ(host.rtspPlaybackCommand(start), true);
        record.user = &second;  // the library's record changes or goes: the host kept its own
    }
    host.notifyRTSPPlayback(liveview::kPlaybackEventDropped, liveview::kPlaybackStatusDropped);
    // Exactly one message, and at the first receiver: the change of user to the second came after
    // the start and must have no effect.
    EXPECT_EQ(first.seen, (std::vector<std::pair<int, int>>{{201, 16}}));
    EXPECT_TRUE(second.seen.empty());

    // A start without a record forgets the last one; a failed login answers NO.
    env.startResult = false;
    // The action is left at its default, which is a start, as in the block above. It carries no
    // callback record.
    EXPECT_EQ(host.rtspPlaybackCommand(RTSPPBInfo{}), false);
    host.notifyRTSPPlayback(liveview::kPlaybackEventDropped, liveview::kPlaybackStatusDropped);
    // The count is still 1, so the second notice went nowhere: the earlier callbacks were dropped
    // even though this start failed.
    EXPECT_EQ(first.seen.size(), 1u);
}

TEST(PlaybackHostRTSP, SeekStatusAndPlaybackState) {
    TestEnv env;
    PlaybackHost host(env);
    // The status comes as text. "YES" only raises the shared flag; "NO" lowers it and then resumes
    // play, so playAfterSeek runs once for each finished seek.
    host.seekProcessStatus("YES");
    EXPECT_TRUE(liveview::g_rtsp_pb_info.get().seekInProgress);
    EXPECT_EQ(env.playsAfterSeek, 0);
    host.seekProcessStatus("NO");
    EXPECT_FALSE(liveview::g_rtsp_pb_info.get().seekInProgress);
    EXPECT_EQ(env.playsAfterSeek, 1);

    RTSPPBState state;
    state.playbackState = 1;
    g_rtsp_pb_state.set(state);
    EXPECT_EQ(host.rtspPlaybackState(), 1);
    // Restores the global state, as a leftover value would reach the next test that reads it.
    g_rtsp_pb_state.set({});
}

}  // namespace
