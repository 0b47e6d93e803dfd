// The whole login against the simulated device: the tap, the login thread with the real reply
// readers, stream start and live client, and the completion that saves the entry into a real
// database; then the table of the login's side roads.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "BuildPaths.h"
#include "app/AddressBookStore.h"
#include "app/AppDatabase.h"
#include "app/DefaultAccount.h"
#include "app/FirmwareUpgrade.h"
#include "app/LiveStreamStart.h"
#include "app/LoginReplies.h"
#include "app/LoginSideTasks.h"
#include "compat/Log.h"
#include "login_support.h"
#include "tests/support/DevSim.h"

using namespace std::chrono_literals;
using testsupport::makeEntry;

namespace {

// Both the simulated device and the stored entry of the end-to-end test use this value. That test
// searches the captured log lines for it at the end, so it must be a text that no ordinary log
// line contains.
constexpr const char* kPassword = "S3cr3t-pw";

// VM_DEVSIM_SCENARIOS must expand to a string literal, because the slash is attached by literal
// concatenation.
std::string scenarioFile(const std::string& name) {
    return testsupport::readFile(std::string(VM_DEVSIM_SCENARIOS "/") + name);
}

// First line of each captured CGI request, without its query.
std::vector<std::string> requestPaths(const testsupport::DevSim& sim) {
    std::vector<std::string> paths;
    for (const std::string& r : sim.captured("http", "req")) {
        // For example "GET /Login.cgi?a=1 HTTP/1.1" loses everything up to its first space and is
        // then cut at the question mark, which leaves "/Login.cgi". A line without a space is kept
        // from its start, since npos + 1 wraps to 0.
        std::string line = r.substr(0, r.find("\r\n"));
        line = line.substr(line.find(' ') + 1);
        line = line.substr(0, line.find_first_of("? "));
        paths.push_back(line);
    }
    return paths;
}

std::string joined(const compat::LogCapture& log) {
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

// Returns the command's standard output without trailing newlines. The exit status is not looked
// at, and a command that cannot be started gives an empty string, so a failure shows up as a
// mismatch in the caller's comparison.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The default-account warning's screens: the user answers every warning with its second
// button ("Remind me later").
class RemindLaterScreens : public AccountWarningScreens {
public:
    void presentAlert(const std::string&, const std::string& message, std::vector<Button> buttons) override {
        ++warnings;
        // The button's action is posted instead of called, so it runs in a later pass of the main
        // loop, after presentAlert has returned, as a real tap would. A warning with fewer than
        // two buttons is counted but gets no answer.
        if (buttons.size() > 1 && buttons[1].action) kit::RunLoop::main().post(buttons[1].action);
    }
    std::atomic<int> warnings{0};
};

// The login's parts as the home screen joins them, over a real database.
class LoginRig {
public:
    LoginRig() {
        // The main loop is shared by the whole process, so work left over from an earlier test is
        // run off before this rig's objects exist.
        kit::RunLoop::main().runUntilIdle();
        std::filesystem::create_directories(home.path() + "/Documents");
        database = std::make_unique<app::AppDatabase>(app::AppPaths::under(home.path()));
        EXPECT_TRUE(database->open());
        database->stepSchemaVersion();
        store = std::make_unique<AddressBookStore>(*database, storeHost, home.path() + "/Backup",
                                                   home.path() + "/TempBk");
        AddrItemList scratch;
        EXPECT_TRUE(store->loadAddressbook2Table(scratch));
        host->tempPath = home.path() + "/tmp";
        std::filesystem::create_directories(host->tempPath);
        // This joins the login's save to the real store: saveLoginCGIDB of the test host calls
        // onSave, which writes the row that row() later reads back.
        host->onSave = [this](const std::shared_ptr<AddrItem>& entry) { store->writeAddrItremDB(*entry, 0); };
        login.setLimits(testsupport::shortLimits());
        // The login gets plain pointers to the rig's own members, so these have to outlive it. The
        // order of the member declarations takes care of that.
        login.setParts({&replies, &stream, &sideTasks, &firmware, &account});
    }
    // The steps run while all members are still alive: the tracking is told to stop, the session's
    // workers are waited for, the live sessions are logged out, and the last posted work is run.
    // Letting the members go earlier would leave workers or posted functions with references to
    // destroyed objects.
    ~LoginRig() {
        firmware.bCancelUpGradeFW = true;  // a tracking the login started ends at its next pass
        testsupport::pumpUntil([&] { return session.runningWorkers() == 0; });
        // Channels 1 and 2 cover a single view as well as the two tiles of the multi-device test.
        // Without a handshake event in the view nothing is logged out, but the view is still kept
        // for the rest of the process.
        testsupport::retireView(host->view, {1, 2});
        kit::RunLoop::main().runUntilIdle();
    }

    // A kind-0 entry stored in the table, pointing at the simulator.
    std::shared_ptr<AddrItem> storedEntry(int port, const std::string& user = "admin",
                                          const std::string& password = "admin123") {
        auto entry = makeEntry(0, "127.0.0.1", port);
        entry->setUserName(user);
        entry->setPassword(password);
        // The row is written before the caller changes the returned entry further, so settings
        // made afterwards, such as a name or a web server id, are at first only in memory.
        store->writeAddrItremDB(*entry, 3);
        {
            // The login reads this list through the host's list(), which takes the same lock.
            std::lock_guard guard(host->lock);
            host->entries.push_back(entry);
        }
        return entry;
    }
    // Taps the entry and waits until the login has completed.
    bool tap(const std::shared_ptr<AddrItem>& entry) {
        login.setCurLoginItem(entry);
        login.doLoginAction(true, true);
        // The wait has to pump the main loop, because the login thread hands work to it and may
        // block until that work has run. False means the time ran out with the login still going.
        // The flag must already be set when doLoginAction returns, or the wait would end at once.
        return testsupport::pumpUntil([&] { return !login.bLoginThreadRun; });
    }
    std::string row(const std::string& column, const std::string& uuid) {
        // The value is read by the sqlite3 command line tool, which must be installed, and not
        // through the app's own connection, so only what has been committed to the file is seen.
        // No matching row gives an empty string.
        return shell("sqlite3 -batch " + database->dataFilePath() + " \"SELECT " + column +
                     " FROM ADDRESSBOOK2 WHERE FIELD_UUID='" + uuid + "'\"");
    }

    // Declared first and so destroyed last: the database, the store and the temporary paths all
    // live below this directory.
    testsupport::TempDir home;
    std::unique_ptr<app::AppDatabase> database;
    AddressBookStoreHost storeHost;
    std::unique_ptr<AddressBookStore> store;
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    // The session is built from the host and the tunnel above, and the replies, stream, side
    // tasks, firmware and account parts below take a reference to it, so this order of declaration
    // must be kept.
    DeviceSession session{sessionHost, tunnel};
    LoginRepliesHost repliesHost;
    LoginReplies replies{session, repliesHost};
    std::shared_ptr<testsupport::TestLoginHost> host = std::make_shared<testsupport::TestLoginHost>();
    testsupport::TestStreamHost streamHost{host};
    LiveStreamStart stream{session, streamHost};
    std::shared_ptr<SideTasksHost> sideHost = std::make_shared<SideTasksHost>();
    LoginSideTasks sideTasks{session, sideHost};
    FirmwareUpgrade firmware{session, sideHost, sideTasks};
    std::shared_ptr<RemindLaterScreens> screens = std::make_shared<RemindLaterScreens>();
    DefaultAccountFlow account{session, screens};
    // Declared last, so the login is destroyed before the parts whose addresses it was given.
    DeviceLogin login{session, host};
};

}  // namespace

TEST(LoginEndToEnd, RecorderLogsInAndIsSaved) {
    std::string scenario = scenarioFile("login-dvr.json");
    // The 10 characters replaced are the eight of the password and its two quotes. Only the first
    // occurrence is changed; if the scenario file no longer contains it, find gives npos and
    // replace throws, which fails the test instead of running it with the wrong password.
    scenario.replace(scenario.find("\"admin123\""), 10, std::string("\"") + kPassword + "\"");
    testsupport::DevSim sim(scenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Created before the rig and destroyed after it, so the capture also covers what is logged
    // while the rig is set up and taken down.
    compat::LogCapture log;
    LoginRig rig;
    auto entry = rig.storedEntry(sim.port(), "admin", kPassword);

    bool tapped = rig.tap(entry);
    ASSERT_TRUE(tapped) << sim.log() << joined(log);
    // The login flag may fall while work is still queued on the main loop. Running it off first
    // keeps the checks below from depending on timing.
    kit::RunLoop::main().runUntilIdle();

    EXPECT_EQ(requestPaths(sim), (std::vector<std::string>{"/cgi-bin/getuid", "/Login.cgi",
                                                           "/cgi-bin/nobody/Capability.cgi", "/cgi-bin/user/Config.cgi",
                                                           "/cgi-bin/nobody/Machine.cgi"}))
        << sim.log();
    // The RTSP requests are captured on the "http" listener, because this recorder serves CGI and
    // live stream on one port.
    auto rtsp = sim.captured("http", "rtsp");
    ASSERT_FALSE(rtsp.empty()) << sim.log();
    EXPECT_EQ(rtsp[0].substr(0, 9), "DESCRIBE ");
    auto events = rig.host->view->eventsSeen();
    EXPECT_NE(std::find(events.begin(), events.end(), ZKV_CALLBACK_LOGIN_OK), events.end()) << "handshake event";

    auto record = entry->pLoginStruct();
    ASSERT_TRUE(record);
    EXPECT_STREQ(record->host, "127.0.0.1");
    EXPECT_EQ(std::string(record->port), std::to_string(sim.port()));
    EXPECT_STREQ(record->user, "admin");
    EXPECT_STREQ(record->password, kPassword);
    EXPECT_EQ(record->channel_key, 1);
    EXPECT_EQ(record->socket_type, 1);
    EXPECT_EQ(record->tunnel_stage, 2);
    EXPECT_EQ(record->web_server_id, entry->webServerID);

    // A loginState of 2 together with an iNetworkRet of 1 is the successful end; the table below
    // expects the same pair wherever a login goes through.
    EXPECT_EQ(entry->loginState, 2);
    EXPECT_EQ(entry->iNetworkRet, 1);
    EXPECT_TRUE(entry->bLoginActionEnd);
    EXPECT_EQ(rig.host->pushes, 1);
    EXPECT_TRUE(rig.host->alertsSeen().empty());
    // Read from the database file and not from the entry, so this covers the whole way through
    // onSave and the store.
    EXPECT_EQ(rig.row("FIELD_MAC", entry->uuid()), "00:11:22:33:44:66");
    EXPECT_EQ(app::login::liveUUID(), entry->uuid());

    for (const std::string& line : log.lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

namespace {

// The simulator's script for one complete live session. The two "*" steps take whatever requests
// come between SETUP and TEARDOWN. The names in braces are filled in for each reply, since RTSP
// requires a reply to repeat the CSeq of its request.
constexpr const char* kRtspOK = R"({"session": "77aa", "steps": [
  {"expect": "DESCRIBE", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: {url}/\r\nContent-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}",
   "body": "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"},
  {"expect": "SETUP", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session};timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
  {"expect": "*", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session}\r\nRange: npt=0.000-\r\n\r\n"},
  {"expect": "*", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session}\r\nRange: npt=0.000-\r\n\r\n"},
  {"expect": "TEARDOWN", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: {session}\r\n\r\n", "close": true}]})";
// The refusal carries no WWW-Authenticate header, so the client has no challenge to answer. The
// test view turns status 401 into an iNetworkRet of -2 and a failed handshake.
constexpr const char* kRtsp401 = R"({"steps": [
  {"expect": "DESCRIBE", "reply": "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\n\r\n", "close": true}]})";

// A recorder on one port: CGI with the account admin / admin123 and the live RTSP dialect.
// `login` lines follow "0", "OK" of the login reply; `routes` are further routes (JSON, each
// followed by a comma); `rtsp` is a script or a list of scripts.
std::string recorderScenario(const std::vector<std::string>& login, const std::string& routes = "",
                             const std::string& rtsp = kRtspOK, const std::string& password = "admin123") {
    // The lines are pasted into the JSON as they are, so they must not contain quotes or
    // backslashes. A login of {"Product-ID=NVR"} becomes "0", "OK", "Product-ID=NVR".
    std::string lines = "\"0\", \"OK\"";
    for (const auto& l : login) lines += ", \"" + l + "\"";
    // The further routes stand ahead of the standard ones for login and capability. Cases that
    // bring their own route for one of those paths rely on the earlier one being used. Paths
    // without a route are answered with 404, as is getuid.
    return std::string(R"({"listeners": [{"name": "http", "protocol": "device"}],
 "http": {"auth": {"user": "admin", "password": ")" + password + R"("},
  "routes": [
   {"path": "/cgi-bin/getuid", "auth": false, "status": 404, "body": "none\n"},
   )") + routes + R"(
   {"path": "/Login.cgi", "body_lines": [)" + lines + R"(]},
   {"path": "/cgi-bin/nobody/Capability.cgi", "body_lines": ["0", "OK", "Device=DVR", "Capability.Video.Input.Channel=4"]},
   {"path": "/cgi-bin/nobody/Machine.cgi", "body_lines": ["0", "OK", "Video.Format=H.264", "Video.Input.Num=4"]},
   {"path": "/cgi-bin/supervisor/Factory.cgi", "body_lines": ["0", "OK"]},
   {"path": "/cgi-bin/user/Config.cgi", "body_lines": ["0", "OK"]}],
  "default": {"status": 404, "body": "none\n"}},
 "rtsp": )" + rtsp + "}";
}

// The MAC address is looked up in the database by the case that logs in a second time, so the two
// must be changed together.
const std::vector<std::string> kDVRLogin = {"Product-ID=DVR4", "Product-ID-Minor=hx4", "User-Level=SUPERVISOR",
                                            "MAC-Address=00:11:22:33:44:77", "Video-NbrOfSources=4"};

const std::vector<std::string> kNVRLogin = {"Product-ID=NVR", "Product-ID-Minor=nv4", "User-Level=SUPERVISOR",
                                            "MAC-Address=00:11:22:33:44:98", "Video-NbrOfSources=4"};

// A capability page of an NVR: its lines follow "0", "OK" and "Device=NVR".
std::string nvrCapability(const std::string& lines) {
    // Each line passed in must be quoted and end with a comma, as in "ID=nv4", because the channel
    // line follows directly. An empty string is fine. The closing comma is the one
    // recorderScenario expects after a further route.
    return R"({"path": "/cgi-bin/nobody/Capability.cgi", "body_lines": ["0", "OK", "Device=NVR", )" + lines +
           R"("Capability.Video.Input.Channel=4"]},)";
}

// The list is taken by value, so the shared constant lists stay unchanged when a case adds its own
// lines.
std::vector<std::string> withLines(std::vector<std::string> lines, std::initializer_list<std::string> more) {
    lines.insert(lines.end(), more);
    return lines;
}

}  // namespace

// The login's side roads, each against a simulated device: which requests go out, how the
// login ends, what the user sees and what is kept.
TEST(LoginScenarios, SideRoads) {
    struct Case {
        const char* name;
        std::string scenario;
        // Runs after the entry has been stored and named and just before the tap; null leaves the
        // entry as it was stored.
        std::function<void(LoginRig&, AddrItem&)> prepare;
        std::vector<std::string> requests;  // CGI paths in order
        int result;                         // iNetworkRet at the end
        int loginState;
        const char* alert;                  // the failure text shown, or null for none
        std::function<void(LoginRig&, AddrItem&, const testsupport::DevSim&)> check;
        // Kept last with a default, so a case can leave it out. A case that gives the simulator
        // another password has to repeat it here.
        std::string password = "admin123";  // of the entry
    };
    auto answerPrompt = [](bool accept) {
        return [accept](LoginRig& rig, AddrItem&) {
            rig.host->alertUp = true;
            rig.host->onPrompt = [&rig, accept](const std::shared_ptr<AddrItem>&) {
                // The answer is written before the two flags that mark the prompt as gone. A login
                // thread that polls those flags would otherwise be able to go on with the old
                // answer.
                rig.login.bAutoUpgradeFW = accept;
                rig.login.bLoginUpgradeFWAlert = false;
                rig.host->alertUp = false;
            };
        };
    };
    const std::vector<std::string> fullRead = {"/cgi-bin/getuid", "/Login.cgi", "/cgi-bin/nobody/Capability.cgi",
                                               "/cgi-bin/user/Config.cgi", "/cgi-bin/nobody/Machine.cgi"};
    // The NVR cases end without the Machine.cgi request that closes the full read.
    const std::vector<std::string> nvrRead = {"/cgi-bin/getuid", "/Login.cgi", "/cgi-bin/nobody/Capability.cgi",
                                              "/cgi-bin/user/Config.cgi"};
    Case cases[] = {
        {"disk busy ends the login and tracks the device",
         recorderScenario(withLines(kDVRLogin, {"HDD-Status=formatting"})), nullptr,
         {"/cgi-bin/getuid", "/Login.cgi"}, -61, 0, "Back Office: ",
         [](LoginRig& rig, AddrItem& e, const testsupport::DevSim&) {
             // An ASSERT inside a check leaves only this lambda, not the test, but it still keeps
             // the lines below from using a null pointer.
             ASSERT_TRUE(e.pUpGradeFW());
             // The mode tells the two kinds of tracking apart: 42 after a busy disk, 30 after an
             // accepted firmware upgrade.
             EXPECT_EQ(e.pUpGradeFW()->iUpgradeMode, 42);
             EXPECT_EQ(e.isUpgradeFW, 1);
         }},
        {"disk clean accepted starts the clean",
         recorderScenario(withLines(kDVRLogin, {"HDD-Status=needclean sda"})), answerPrompt(true),
         {"/cgi-bin/getuid", "/Login.cgi", "/cgi-bin/supervisor/Factory.cgi"}, -61, 0, "Back Office: ",
         [](LoginRig& rig, AddrItem&, const testsupport::DevSim&) { EXPECT_EQ(rig.host->prompts, 1); }},
        {"disk clean declined goes on",
         recorderScenario(withLines(kDVRLogin, {"HDD-Status=needclean sda"})), answerPrompt(false),
         {"/cgi-bin/getuid", "/Login.cgi", "/cgi-bin/supervisor/Factory.cgi", "/cgi-bin/nobody/Capability.cgi",
          "/cgi-bin/user/Config.cgi", "/cgi-bin/nobody/Machine.cgi"},
         1, 2, nullptr, nullptr},
        {"disk clean not needed",
         recorderScenario(withLines(kDVRLogin, {"HDD-Status=ready"})), nullptr, fullRead, 1, 2, nullptr, nullptr},
        {"upgrade accepted at login",
         recorderScenario(withLines(kDVRLogin, {"AutoUpgrade-NewVersion=2.5.0-B"})), answerPrompt(true),
         {"/cgi-bin/getuid", "/Login.cgi"}, -32, 0, nullptr,
         [](LoginRig& rig, AddrItem& e, const testsupport::DevSim&) {
             ASSERT_TRUE(e.pUpGradeFW());
             EXPECT_EQ(e.pUpGradeFW()->iUpgradeMode, 30);
             // The device reports the version as "2.5.0-B"; the login keeps it in lower case.
             EXPECT_STREQ(e.pUpGradeFW()->chTargetVersion, "2.5.0-b");
             EXPECT_EQ(e.isUpgradeFW, 1);
             EXPECT_EQ(rig.host->view->closes, 1);
         }},
        {"upgrade skipped at login goes on",
         recorderScenario(withLines(kDVRLogin, {"AutoUpgrade-NewVersion=2.5.0-B"})),
         [](LoginRig& rig, AddrItem&) {
             rig.host->alertUp = true;
             rig.host->onPrompt = [&rig](const std::shared_ptr<AddrItem>& e) {
                 // Here the answer travels on the entry itself. Unlike answerPrompt, this leaves
                 // bAutoUpgradeFW and alertUp as they were.
                 e->fwSkip = 1;
                 rig.login.bLoginUpgradeFWAlert = false;
             };
         },
         fullRead, 1, 2, nullptr,
         [](LoginRig&, AddrItem& e, const testsupport::DevSim&) {
             EXPECT_EQ(e.fwSkip, 1);
             // Skipping the upgrade does not discard the version: the entry still knows what was
             // offered.
             EXPECT_EQ(e.chNewVersion(), "2.5.0-b");
         }},
        {"skip-CGI entry refused by RTSP is logged in once more in full",
         recorderScenario(kDVRLogin, "", std::string("[") + kRtsp401 + ", " + kRtspOK + "]"),
         [](LoginRig&, AddrItem& e) {
             // These four settings let the first attempt go straight to RTSP. The first script
             // refuses it with 401, the login then reads the device over CGI, starting at
             // /Login.cgi without getuid, and the second script accepts the new session.
             e.webServerID = 65534;
             e.bSkipCGILogin = 1;
             e.permissionStatus = 1;
             e.connectMethod = 1;
         },
         {"/Login.cgi", "/cgi-bin/nobody/Capability.cgi", "/cgi-bin/user/Config.cgi", "/cgi-bin/nobody/Machine.cgi"},
         1, 2, nullptr,
         [](LoginRig& rig, AddrItem& e, const testsupport::DevSim& sim) {
             EXPECT_EQ(sim.captured("http", "rtsp").size() >= 2, true) << "a second session after the full read";
             // The fresh read decides the mark anew; the device was read and the entry saved.
             EXPECT_EQ(rig.row("FIELD_MAC", e.uuid()), "00:11:22:33:44:77") << "saved after the full read";
         }},
        {"tunnel failure aborts quietly",
         recorderScenario(kDVRLogin),
         [](LoginRig& rig, AddrItem& e) {
             e.webServerID = 65534;
             e.bSkipCGILogin = 1;
             e.permissionStatus = 1;
             e.connectMethod = 3;
             // The scripted tunnel fails, so no CGI request goes out, and the login ends with
             // result 0 and without an alert.
             rig.tunnel->result = 0;
         },
         {}, 0, 0, nullptr,
         [](LoginRig&, AddrItem& e, const testsupport::DevSim&) {
             // The entry starts with connectMethod 3; after the failure that is back to 0 and the
             // 3 is found in nattMethod.
             EXPECT_EQ(e.connectMethod, 0);
             EXPECT_EQ(e.nattMethod, 3);
         }},
        {"a camera never identified is probed and logs in as a lightweight camera",
         R"({"listeners": [{"name": "http", "protocol": "litecam"}, {"name": "rtsp", "protocol": "rtsp"}],
             "http": {"user": "admin", "password": "admin123", "user_encrypt": "61646d696e",
                      "password_encrypt": "615e69a75704d5c6", "rtsp_port": "rtsp", "fs_version": "LC-T200_V1.4.2",
                      "uid": "100042", "functions": "PTZ,Audio"},
             "rtsp": )" + std::string(kRtspOK) + "}",
         [](LoginRig&, AddrItem& e) {
             // Both values must equal user_encrypt and password_encrypt in the scenario above.
             e.setUserEncrypt("61646d696e");
             e.setPasswordEncrypt("615e69a75704d5c6");
         },
         {"/ipcLogin", "/getMediaStreamConfig", "/getSystemVersionInfo"}, 1, 2, nullptr,
         [](LoginRig& rig, AddrItem& e, const testsupport::DevSim& sim) {
             EXPECT_EQ(e.webServerID, 0xFFFD);
             EXPECT_EQ(e.streamPath, 2);
             // The entry was stored with the port of the first listener only, so the RTSP port has
             // to come from the camera's replies.
             EXPECT_EQ(e.rtspPort, sim.port("rtsp"));
             auto rtsp = sim.captured("rtsp", "rtsp");
             ASSERT_FALSE(rtsp.empty());
             EXPECT_NE(rtsp[0].find("stream0"), std::string::npos) << rtsp[0];
         }},
        // The product catalogue knows no model yet, so the page's "ID" cannot place the NVR.
        {"an NVR stays family 98 after a capability page naming its model",
         recorderScenario(kNVRLogin, nvrCapability(R"("ID=nv4", )")), nullptr, nvrRead, 1, 2, nullptr,
         [](LoginRig&, AddrItem& e, const testsupport::DevSim&) {
             EXPECT_EQ(e.webServerID, 98);
             EXPECT_EQ(e.isDVRServer, 1);
         }},
        {"an NVR stays family 98 after a capability page without a model",
         recorderScenario(kNVRLogin, nvrCapability("")), nullptr, nvrRead, 1, 2, nullptr,
         [](LoginRig&, AddrItem& e, const testsupport::DevSim&) { EXPECT_EQ(e.webServerID, 98); }},
        {"the factory account is warned about and the login goes on",
         recorderScenario(kDVRLogin, "", kRtspOK, "vovad"),
         [](LoginRig& rig, AddrItem&) { rig.host->accountWarning = true; },
         fullRead, 1, 2, nullptr,
         [](LoginRig& rig, AddrItem& e, const testsupport::DevSim&) {
             EXPECT_EQ(rig.screens->warnings, 1);
             EXPECT_TRUE(e.bCancelLogin) << "the user put the change off";
         },
         "vovad"},
    };
    // Each case gets its own simulator, database and rig, so nothing carries over. A failed ASSERT
    // in the loop body ends the whole table, while a failed EXPECT lets the next case run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DevSim sim(c.scenario);
        ASSERT_TRUE(sim.ok()) << sim.error();
        LoginRig rig;
        auto entry = rig.storedEntry(sim.port(), "admin", c.password);
        // The expected alerts begin with this name, because the test host records an alert as its
        // title, a colon and the message.
        entry->setName("Back Office");
        if (c.prepare) c.prepare(rig, *entry);
        ASSERT_TRUE(rig.tap(entry)) << sim.log();
        kit::RunLoop::main().runUntilIdle();
        auto paths = requestPaths(sim);
        // A device handed to upgrade or disk tracking may already have been polled by the tracking
        // itself: the login's own requests are the first ones.
        if (entry->isUpgradeFW && paths.size() > c.requests.size()) paths.resize(c.requests.size());
        EXPECT_EQ(paths, c.requests) << sim.log();
        EXPECT_EQ(entry->iNetworkRet, c.result);
        EXPECT_EQ(entry->loginState, c.loginState);
        auto alerts = rig.host->alertsSeen();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            // With a start position of 0, rfind can only match at the very beginning, so this
            // compares the prefix and leaves the rest of the text open.
            EXPECT_EQ(alerts[0].rfind(c.alert, 0), 0u) << alerts[0];
        } else {
            // The message is evaluated only when the check fails, and then the list has a first
            // element.
            EXPECT_TRUE(alerts.empty()) << alerts.front();
        }
        if (c.check) c.check(rig, *entry, sim);
    }
}

namespace {

std::shared_ptr<MultiItem> multiView(std::initializer_list<std::pair<std::shared_ptr<AddrItem>, int>> tiles) {
    auto multi = std::make_shared<MultiItem>();
    multi->uuid = "multi-view";
    for (const auto& [entry, channel] : tiles) {
        auto sub = std::make_shared<MultiSubItem>();
        // The tile holds its entry weakly, so the caller must keep the entry alive; here the rig's
        // host list does so too.
        sub->childItem = entry;
        sub->subCH = static_cast<uint8_t>(channel);
        multi->subItems.push_back(sub);
    }
    return multi;
}

}  // namespace

// A multi-device view of two devices: one login thread per device, each its own session.
TEST(LoginScenarios, MultiViewOfTwoDevices) {
    testsupport::DevSim first(recorderScenario(kDVRLogin)), second(recorderScenario(kDVRLogin));
    ASSERT_TRUE(first.ok() && second.ok()) << first.error() << second.error();
    LoginRig rig;
    auto a = rig.storedEntry(first.port());
    auto b = rig.storedEntry(second.port());
    // The uuid changes after the row has been written. This test looks up no rows, so only the
    // entries in memory matter.
    b->setUuid("second-recorder");
    auto multi = multiView({{a, 1}, {b, 1}});

    rig.login.doMultiLogin(multi);
    // The thread count is also 0 before a login has begun, so waiting for it alone could end too
    // early. The push is therefore waited for first.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rig.host->pushes == 1; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rig.host->view->threads == 0; })) << first.log() << second.log();
    kit::RunLoop::main().runUntilIdle();

    EXPECT_FALSE(multi->bAllSameDevice);
    for (auto* sim : {&first, &second}) {
        auto paths = requestPaths(*sim);
        EXPECT_NE(std::find(paths.begin(), paths.end(), "/Login.cgi"), paths.end());
        EXPECT_FALSE(sim->captured("http", "rtsp").empty()) << "each device has its session";
    }
    EXPECT_EQ(a->loginState, 2);
    EXPECT_EQ(b->loginState, 2);
    // Both tiles show channel 1 of their own device, yet loginCH numbers them 1 and 2. The view's
    // event callback finds the entry by this number, so equal numbers would credit one device's
    // handshake to the other.
    EXPECT_EQ(multi->subItems[0]->loginCH, 1);
    EXPECT_EQ(multi->subItems[1]->loginCH, 2);
    EXPECT_TRUE(rig.host->alertsSeen().empty());
}

// The user leaves the live view while a tile's device is still answering its login: the login
// ends without a session and without a word.
TEST(LoginScenarios, ViewClosedDuringLoginIsSilent) {
    // This route stands ahead of the standard /Login.cgi and holds its reply back for 400 ms,
    // which is the time the test has to close the view.
    testsupport::DevSim sim(recorderScenario(kDVRLogin, R"({"path": "/Login.cgi", "delay_ms": 400, "body_lines": [
        "0", "OK", "Product-ID=DVR4", "Product-ID-Minor=hx4", "User-Level=SUPERVISOR"]},)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    LoginRig rig;
    auto entry = rig.storedEntry(sim.port());
    auto multi = multiView({{entry, 1}});
    rig.login.doMultiLogin(multi);
    // Two captured requests mean that getuid is done and /Login.cgi has arrived, so the login
    // thread is running and waiting for the delayed reply.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sim.captured().size() >= 2; })) << sim.log();
    rig.host->view->closed = true;  // the user goes back while /Login.cgi is answered
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rig.host->view->threads == 0; })) << sim.log();
    kit::RunLoop::main().runUntilIdle();

    // Both values at 0 mean neither success nor failure, the same quiet end as after a failed
    // tunnel.
    EXPECT_EQ(entry->iNetworkRet, 0);
    EXPECT_EQ(entry->loginState, 0);
    EXPECT_TRUE(sim.captured("http", "rtsp").empty()) << "no session was started";
    // The list ends at /Login.cgi: once its reply is in, the closed view keeps the login from
    // asking for the capability page.
    EXPECT_EQ(requestPaths(sim), (std::vector<std::string>{"/cgi-bin/getuid", "/Login.cgi"}));
    EXPECT_TRUE(rig.host->alertsSeen().empty());
}
