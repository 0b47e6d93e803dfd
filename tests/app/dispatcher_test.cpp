#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "device/CGIRecords.h"
#include "session_support.h"
#include "tests/support/DevSim.h"

using namespace ZKV;
using testsupport::makeEntry;

namespace {

struct Built {
    _tagZKV_CGIInfo block{};
    app::DispatchPlan plan;
    ~Built() { app::freeRequestBlock(block); }
};

app::DispatchContext context() {
    app::DispatchContext c;
    c.guestAccount = "guest";
    c.cloudAccount = "owner@example.net";
    std::strcpy(c.pending.chActModifyUser, "newboss");
    std::strcpy(c.pending.chActModifyPwd, "n3w-pass");
    return c;
}

std::string text(const char* field) { return field; }

}  // namespace

// One row: an entry set-up, the request and its input, and what the block must hold.
TEST(RequestDispatcher, BlockFieldsByCategoryActionAndInput) {
    std::string ampText;
    int32_t number = 0;
    struct Case {
        const char* name;
        int category, action;
        std::function<void(AddrItem&)> setup;
        std::function<void*()> input;
        void* ret;
        std::function<void(const Built&)> check;
    };
    _tagZKV_LOGINCGI login{};
    login.bNattMethodOne = 1;
    app::ResolutionRequest res{5, 7, 1, 2, 1, 0, 1};
    uint8_t record67[12] = {0, 1, 2, 3, 4, 5, 6, 42, 8};
    _tagZKV_REQ_EventLog eventLog{};
    eventLog.listNum = 9;
    eventLog.year = 2026;
    char ruleName[] = "Night rule";
    _tagZKV_RuleCommand rule{};
    rule.cmdIdx = 4;
    rule.pName = ruleName;
    FILE* const fakeFile = reinterpret_cast<FILE*>(0x1234);
    const char* logoPath = "/tmp/logo.bin";

    const Case cases[] = {
        {"stored address and account, race when undecided", 0, 0, [](AddrItem&) {}, [] { return nullptr; }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(text(b.block.chIPAddr), "10.0.0.9");
             EXPECT_EQ(text(b.block.chPort), "8080");
             EXPECT_EQ(text(b.block.chUserName), "admin");
             EXPECT_EQ(text(b.block.chPassword), "secret");
             EXPECT_EQ(text(b.block.chCloudAccount), "owner@example.net");
             EXPECT_EQ(b.block.videoFmt, 1);
             EXPECT_TRUE(b.plan.engineGetsEntry);
         }},
        {"LAN address when reached by MAC", 1, 0,
         [](AddrItem& e) {
             e.connectMethod = 2;
             e.isGetIPValid = true;
             e.setLoginIpAddress("192.168.1.20");
             e.loginPort = 81;
         },
         [] { return nullptr; }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(text(b.block.chIPAddr), "192.168.1.20");
             EXPECT_EQ(text(b.block.chPort), "81");
             EXPECT_FALSE(b.plan.engineGetsEntry);
         }},
        {"non-ASCII password and over-long user name are not copied", 0, 0,
         [](AddrItem& e) {
             e.setPassword("pässword");
             e.setUserName(std::string(32, 'u'));
         },
         [] { return nullptr; }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(text(b.block.chPassword), "");
             EXPECT_EQ(text(b.block.chUserName), "");
         }},
        {"kind 3 names the guest account", 1, 0, [](AddrItem& e) { e.deviceKind = 3; }, [] { return nullptr; },
         nullptr, [](const Built& b) { EXPECT_EQ(text(b.block.chCloudAccount), "guest"); }},
        {"tunnel login forced to relay", 0, 0,
         [](AddrItem& e) {
             e.connectMethod = 3;
             e.nattMethod = 2;
         },
         [] { return nullptr; }, &login, [](const Built& b) { EXPECT_EQ(b.block.nattMethod, 1); }},
        {"config 33 of a cloud model 3 goes as category 21", 3, 33, [](AddrItem& e) { e.cloudModel = 3; },
         [] { return nullptr; }, nullptr, [](const Built& b) { EXPECT_EQ(b.block.iCGICatagoryID, 21); }},
        {"config 4 resolution record", 3, 4, [](AddrItem& e) { e.resIndependent = 1; },
         [&] { return static_cast<void*>(&res); }, nullptr,
         [](const Built& b) {
             const auto& r = b.block.parameter.Res_Qua;
             EXPECT_EQ(r.resolution, 5);
             EXPECT_EQ(r.quality, 7);
             EXPECT_EQ(r.videoFmt, 1);
             EXPECT_EQ(r.videoMode, 2);
             EXPECT_EQ(r.onlyQua, 1);
             EXPECT_EQ(r.onlyRes, 1);
             EXPECT_EQ(r.mobilePath, 1);
         }},
        {"config 53 push channels capped by the channel count", 3, 53,
         [](AddrItem& e) {
             e.bPushNotifyMaxCH = 20;
             e.videoSupportCH = 16;
         },
         [] { return nullptr; }, nullptr, [](const Built& b) { EXPECT_EQ(b.block.videoSupportCH, 16); }},
        {"config 55 spreads sixteen components", 3, 55, [](AddrItem&) {},
         [&] {
             ampText = "x&7&host.example&9600&11&3&1&5&2&1&4&30&40&1&0&1&1";
             return static_cast<void*>(&ampText);
         },
         nullptr,
         [](const Built& b) {
             const auto& c = b.block.parameter.cmd;
             EXPECT_EQ(c.deviceID, 7);
             EXPECT_EQ(text(b.block.parameter.DDNS.hostname), "host.example");
             EXPECT_EQ(c.baudRate, 9600);
             EXPECT_EQ(c.deviceType, 11);
             EXPECT_EQ(c.commandIndex, 3);
             EXPECT_EQ(c.subChannel, 4);
             EXPECT_EQ(c.xSpeed, 30);
             EXPECT_EQ(c.ySpeed, 40);
             EXPECT_EQ(c.autoMoveOn, 1);
         }},
        {"config 67 takes the record's eighth byte", 3, 67, [](AddrItem&) {},
         [&] { return static_cast<void*>(record67); }, nullptr,
         [](const Built& b) { EXPECT_EQ(b.block.parameter.cmd.value, 42); }},
        {"config 77 sends what follows the first ampersand", 3, 77, [](AddrItem&) {},
         [&] {
             ampText = "cmd&a=1&b=2";
             return static_cast<void*>(&ampText);
         },
         nullptr, [](const Built& b) { EXPECT_STREQ(b.block.parameter.pData, "a=1&b=2"); }},
        {"capability of a redirected recorder of an OEM device", 10, 2,
         [](AddrItem& e) {
             e.webServerID = 98;
             e.streamPath = 2;
             e.bOEMDevice = true;
             e.bHybridDVR = 1;
         },
         [&] {
             number = 5;
             return static_cast<void*>(&number);
         },
         nullptr,
         [](const Built& b) {
             EXPECT_EQ(b.block.parameter.cmd.subChannel, 5);
             EXPECT_EQ(b.block.nvrSource, 2);
             EXPECT_EQ(b.block.bHybridDVR, 1);
             EXPECT_TRUE(b.block.deniedZirk);
         }},
        {"time set from six numbers, a non-number is 0", 16, 1, [](AddrItem&) {},
         [&] {
             ampText = "2026&12&14&9&x&59";
             return static_cast<void*>(&ampText);
         },
         nullptr,
         [](const Built& b) {
             const auto& t = b.block.parameter.time_info;
             EXPECT_EQ(t.year, 2026);
             EXPECT_EQ(t.hour, 9);
             EXPECT_EQ(t.minute, 0);
             EXPECT_EQ(t.second, 59);
         }},
        {"snapshot of a hybrid recorder's channel", 20, 3, [](AddrItem& e) { e.bHybridDVR = 1; },
         [&] {
             number = (1 << 16) | 6;
             return static_cast<void*>(&number);
         },
         fakeFile,
         [fakeFile](const Built& b) {
             EXPECT_EQ(b.block.snapshotCH, 6);
             EXPECT_EQ(b.block.isDVRServer, 1);
             EXPECT_EQ(b.block.bHybridSourceType, 1);
             EXPECT_EQ(b.block.parameter.VideoCGI.previewMode, 1);
             EXPECT_EQ(b.block.parameter.VideoCGI.d1Preview, 2);
             EXPECT_EQ(b.block.parameter.VideoCGI.fp, fakeFile);
             EXPECT_EQ(b.plan.engineRecord, nullptr);
         }},
        {"account add with enciphered authentication", 25, 39, [](AddrItem& e) { e.bEncryptAuth = 1; },
         [] { return nullptr; }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(text(b.block.parameter.Account.chUserName), "newboss");
             EXPECT_EQ(text(b.block.parameter.Account.chPassword), "n3w-pass");
             EXPECT_EQ(b.block.parameter.cmd.privateValue, 1);
             EXPECT_EQ(text(b.block.chUserName), "admin");
         }},
        {"account delete authenticated as the pending account", 25, 40, [](AddrItem&) {}, [] { return nullptr; },
         nullptr,
         [](const Built& b) {
             EXPECT_EQ(text(b.block.chUserName), "newboss");
             EXPECT_EQ(text(b.block.chPassword), "n3w-pass");
             EXPECT_EQ(text(b.block.parameter.Account.chUserName), "admin");
         }},
        {"user list as the pending account is action 37", 25, 41, [](AddrItem&) {}, [] { return nullptr; }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(b.block.iCGIActionID, 37);
             EXPECT_EQ(text(b.block.chUserName), "newboss");
         }},
        {"rule command copied with its own name", 29, 2, [](AddrItem&) {}, [&] { return static_cast<void*>(&rule); },
         nullptr,
         [&](const Built& b) {
             EXPECT_EQ(b.block.parameter.rule_info.cmdIdx, 4);
             EXPECT_STREQ(b.block.parameter.rule_info.pName, "Night rule");
             EXPECT_NE(b.block.parameter.rule_info.pName, ruleName);
         }},
        {"event log request copied", 30, 0, [](AddrItem&) {}, [&] { return static_cast<void*>(&eventLog); }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(b.block.parameter.eventLog_info.listNum, 9);
             EXPECT_EQ(b.block.parameter.eventLog_info.year, 2026);
         }},
        {"face update text", 32, 38, [](AddrItem&) {},
         [&] {
             ampText = "7&12&guard1&&80&A&";
             return static_cast<void*>(&ampText);
         },
         nullptr,
         [](const Built& b) {
             EXPECT_STREQ(b.block.parameter.pData, "action=update&userID=12&username=guard1&card=&similarity=80&list=A&remarks=");
         }},
        {"face photo download names its path", 33, 0, [](AddrItem&) {}, [&] { return static_cast<void*>(fakeFile); },
         const_cast<char*>(logoPath),
         [fakeFile](const Built& b) {
             EXPECT_EQ(b.block.parameter.LOGOInfo.fp, fakeFile);
             EXPECT_EQ(text(b.block.parameter.LOGOInfo.path), "/tmp/logo.bin");
             EXPECT_EQ(b.plan.engineRecord, nullptr);
         }},
        {"push registration names and session", 35, 1, [](AddrItem&) {},
         [&] {
             ampText = "3&phone name&sess-1";
             return static_cast<void*>(&ampText);
         },
         nullptr,
         [](const Built& b) {
             EXPECT_EQ(b.block.parameter.cmd.value, 3);
             EXPECT_EQ(text(b.block.parameter.notify_info.name), "phone name");
             EXPECT_EQ(text(b.block.parameter.notify_info.session), "sess-1");
         }},
        {"an unlisted request sets nothing more", 7, 3, [](AddrItem&) {}, [] { return nullptr; }, nullptr,
         [](const Built& b) {
             EXPECT_EQ(b.block.parameter.pData, nullptr);
             EXPECT_EQ(b.block.parameter.cmd.subChannel, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = makeEntry(1, "10.0.0.9", 8080);
        entry->videoFMT = 1;
        c.setup(*entry);
        Built b;
        b.plan = app::fillRequestBlock(b.block, c.category, c.action, entry, c.input(), c.ret, context());
        c.check(b);
    }
}

TEST(RequestDispatcher, FaceRecordTexts) {
    EXPECT_EQ(app::faceRecordText(38, "7"), "action=update");
    EXPECT_EQ(app::faceRecordText(38, "7&12&bob"), "action=update&userID=12&username=bob&remarks=");
    EXPECT_EQ(app::faceRecordText(58, "x&ann&c9&70&L1&note&/p/photo.jpg&extra"),
              "action=new&username=ann&card=c9&similarity=70&list=L1&remarks=note");
}

// The whole road against the simulated device: the block reaches the wire as built.
class DispatcherOverTheWire : public ::testing::Test {
protected:
    std::shared_ptr<testsupport::TestHost> host = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{host, tunnel};
};

TEST_F(DispatcherOverTheWire, LanAddressAndPendingAccountReachTheDevice) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/Login.cgi", "body": "0\nOK\nWebServerID=100\n"}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto entry = makeEntry(0, "127.0.0.1", testsupport::closedPort());
    entry->connectMethod = 2;
    entry->isGetIPValid = true;
    entry->setLoginIpAddress("127.0.0.1");
    entry->loginPort = sim.port();
    app::PendingAccount pending;
    std::strcpy(pending.chActModifyUser, "newboss");
    std::strcpy(pending.chActModifyPwd, "n3w-pass");
    session.setPendingAccount(pending);

    _tagZKV_LOGINCGI login{};
    EXPECT_EQ(session.normalCGIRequest(0, 41, entry, nullptr, &login), 1);
    freeLoginRecord(&login);
    EXPECT_EQ(login.pAddrItem, nullptr) << "the record must not keep the call's adapter";
    auto requests = sim.captured();
    ASSERT_EQ(requests.size(), 1u) << sim.log();
    EXPECT_NE(requests[0].find("Host: 127.0.0.1:" + std::to_string(sim.port())), std::string::npos) << requests[0];
    // Basic newboss:n3w-pass
    EXPECT_NE(requests[0].find("Authorization: Basic bmV3Ym9zczpuM3ctcGFzcw=="), std::string::npos) << requests[0];
}

TEST_F(DispatcherOverTheWire, FailedRaceOfAnExhaustedTunnelReadsAsDataAllowance) {
    auto entry = makeEntry(1, "127.0.0.1", testsupport::closedPort());
    tunnel->result = 0;
    tunnel->status = 41;
    _tagZKV_LOGINCGI login{};
    EXPECT_EQ(session.normalCGIRequest(0, 0, entry, nullptr, &login), -35);
    freeLoginRecord(&login);
    EXPECT_EQ(tunnel->connects, 1);

    tunnel->status = 15;  // another status leaves the engine's result
    EXPECT_EQ(session.normalCGIRequest(0, 0, entry, nullptr, &login), -1);
    freeLoginRecord(&login);
}

TEST_F(DispatcherOverTheWire, TunnelledEntryGoesThroughTheSessionsTunnelAndRegistry) {
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/Login.cgi", "body": "0\nOK\nWebServerID=100\n"}]}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    setCGIServices(session.makeCGIServices());
    tunnel->port = sim.port();
    tunnel->answerKind = '0';
    auto entry = makeEntry(1, "192.0.2.1", 80);
    entry->connectMethod = 3;
    _tagZKV_LOGINCGI login{};
    const int result = session.normalCGIRequest(0, 0, entry, nullptr, &login);
    freeLoginRecord(&login);
    setCGIServices(nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sim.captured().size(), 1u);
    EXPECT_EQ(session.nattLoginedArray(), std::vector<std::string>{entry->uuid()});
    std::lock_guard guard(tunnel->lock);
    ASSERT_EQ(tunnel->accounts.size(), 1u);
    EXPECT_EQ(tunnel->accounts[0], "owner@example.net");
}
