// The lightweight cameras' HTTP interface against the simulated camera: the results and what
// each command changes in the entry, the bytes of the requests, overlapping calls and the
// bounded wait; and the reply rules as tables.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIRequest.h"
#include "device/KorvelLite.h"
#include "kit/TestClock.h"
#include "tests/support/DevSim.h"

using namespace device;
using namespace std::chrono_literals;

namespace {

// The parts of an address-book entry the lightweight camera reads and writes.
class LiteEntry : public CGIEntry {
public:
    // The plain and enciphered credentials are the ones scenario() gives the simulated camera, so
    // an unchanged entry is accepted. portText stays empty until start() fills it in.
    std::string ip = "127.0.0.1", portText, user = "admin", pass = "1234", userEnc = "U-enc", passEnc = "P-enc";
    // Empty until setLoginCGIData runs, which lets a test tell a login that stored nothing from
    // one that stored an empty reply.
    std::optional<std::string> loginData;
    // Differs from the 8554 that scenario() reports, so a change here proves that a media stream
    // reply was applied.
    int rtspPort = 554;
    bool permitRecord = true;

    uint8_t deviceKind() const override { return 0; }
    uint8_t connectMethod() const override { return 1; }
    void setConnectMethod(uint8_t) override {}
    int createSocketFromDirectIP() override { return -1; }
    // Copies the text, because a string_view does not own its characters and the tests read the
    // reply after the call has returned.
    void setLoginCGIData(std::string_view reply) override { loginData = std::string(reply); }
    std::string ipAddress() const override { return ip; }
    std::string port() const override { return portText; }
    std::string userName() const override { return user; }
    std::string password() const override { return pass; }
    std::string userEncrypt() const override { return userEnc; }
    std::string passwordEncrypt() const override { return passEnc; }
    void setRtspPort(int p) override { rtspPort = p; }
    void setBPermitRecord(bool permit) override { permitRecord = permit; }
};

// The extra text is spliced in right after the fs_version value and before the brace that closes
// "http". It must therefore start with a comma, and its keys, such as "overrides" or "delays",
// become members of "http".
std::string scenario(const std::string& fsVersion, const std::string& extra = "") {
    return R"({"listeners": [{"name": "http", "protocol": "litecam"}],
               "http": {"user": "admin", "password": "1234", "user_encrypt": "U-enc", "password_encrypt": "P-enc",
                        "rtsp_port": 8554, "uid": "4711", "fs_version": ")" +
           fsVersion + "\"" + extra + "}}";
}

// Cuts at the first blank line and skips its four characters. A request whose headers never end
// gives an empty string, which then fails a comparison with an envelope.
std::string bodyOf(const std::string& request) {
    size_t at = request.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : request.substr(at + 4);
}

// Writes the text to a temporary file and lets the xmllint program judge whether it is well
// formed; no schema is involved. The program must be installed: without it the shell reports a
// non-zero status and every document counts as rejected.
bool xmllintAccepts(const std::string& xml) {
    // mkstemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char path[] = "/tmp/vm-soap-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    // The stream takes over the descriptor, so the one fclose below closes both. It also flushes
    // the text, which must happen before xmllint opens the file.
    FILE* f = fdopen(fd, "w");
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);
    std::string command = std::string("xmllint --noout ") + path + " 2>/dev/null";
    int status = std::system(command.c_str());
    std::remove(path);
    // std::system returns a wait status, not an exit code: -1 means no child was created, and
    // WEXITSTATUS has a meaning only once WIFEXITED holds.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Request = int (*)(CGIEntry*, int, std::string_view);
// Both entry points share one signature, so a test can run the same expectations against each and
// name the failing one through SCOPED_TRACE.
struct Variant {
    const char* name;
    Request call;
};
// Only behaviour common to both calls belongs in loops over this table. They differ for the system
// version and for a user-id reply without an id, and those cases are called by name.
const Variant kVariants[] = {{"waiting", &CGICommand::httpRequestForKorvelLiteBlock},
                             {"task", &CGICommand::httpRequestForKorvelLite}};

class LiteCamera : public ::testing::Test {
protected:
    // Must run before a test uses entry_, because the port is known only once the simulator
    // listens. The assertion leaves this function only, not the test that called it, and it
    // requires a void return type.
    void start(const std::string& text) {
        sim_ = std::make_unique<testsupport::DevSim>(text);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        entry_.portText = std::to_string(sim_->port());
    }
    std::unique_ptr<testsupport::DevSim> sim_;
    LiteEntry entry_;
};

TEST_F(LiteCamera, LoginKeepsTheReplyAndSendsAWellFormedEnvelope) {
    start(scenario("V1"));
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        // Both resets matter in the second round: without them the task variant could pass on the
        // reply and the request that the waiting variant left behind.
        entry_.loginData.reset();
        sim_->clearCaptured();
        EXPECT_EQ(v.call(&entry_, kLiteLogin, ""), 1);
        ASSERT_TRUE(entry_.loginData);
        EXPECT_NE(entry_.loginData->find("<SystemFunction>PTZ,Audio</SystemFunction>"), std::string::npos);
        auto sent = sim_->captured();
        ASSERT_EQ(sent.size(), 1u);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test
        // on the request line.
        EXPECT_EQ(sent[0].rfind("POST /ipcLogin HTTP/1.1\r\n", 0), 0u);
        // The leading line break pins the match to the start of a header line. The header carries
        // the plain account, while the envelope checked below carries the enciphered one.
        EXPECT_NE(sent[0].find("\r\nAuthorization: Basic " + base64Encode("admin:1234") + "\r\n"), std::string::npos);
        const std::string body = bodyOf(sent[0]);
        EXPECT_EQ(body, liteSoapEnvelope("U-enc", "P-enc", ""));
        EXPECT_TRUE(xmllintAccepts(body)) << body;
    }
}

TEST_F(LiteCamera, CommandResultsAndSideEffects) {
    start(scenario("LC-T100_V2.0.4"));
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        // Put back in each round so that the second variant has to set 8554 itself.
        entry_.rtspPort = 554;
        EXPECT_EQ(v.call(&entry_, kLiteMediaStreamConfig, ""), 1);
        EXPECT_EQ(entry_.rtspPort, 8554);
        EXPECT_EQ(v.call(&entry_, kLiteUserID, ""), 1);
        // Drops the two requests made above, so the count of one below belongs to the zoom command
        // alone.
        sim_->clearCaptured();
        EXPECT_EQ(v.call(&entry_, kLiteZoomTele, ""), 1);
        auto sent = sim_->captured();
        ASSERT_EQ(sent.size(), 1u);
        // Only the prefix is compared because the number after "random=" is not known to the test.
        EXPECT_EQ(sent[0].rfind("POST /setPTZCmd?random=", 0), 0u);
        // The header name is compared byte for byte, with its three n's, so a change of spelling
        // in the sender fails here.
        EXPECT_NE(sent[0].find("\r\nConnnection: Close\r\n"), std::string::npos);
        // The caller passed an empty body; the zoom command supplies its own XML inside the
        // envelope.
        EXPECT_EQ(bodyOf(sent[0]), liteSoapEnvelope("U-enc", "P-enc", "<xml><cmd>zoomtele</cmd></xml>"));
        EXPECT_TRUE(xmllintAccepts(bodyOf(sent[0])));
        EXPECT_EQ(sent[0].find("Authorization:"), std::string::npos) << "only the login sends Basic credentials";
    }
    // The system version exists only for the waiting request.
    EXPECT_EQ(CGICommand::httpRequestForKorvelLiteBlock(&entry_, kLiteSystemVersion, ""), 1);
    // The version "LC-T100_V2.0.4" set at the start belongs to a model that may not record, so the
    // reply turns the permission off.
    EXPECT_FALSE(entry_.permitRecord);
    sim_->clearCaptured();
    // Back to true, since the call above left it false and the check that the task variant changes
    // nothing would otherwise prove nothing.
    entry_.permitRecord = true;
    EXPECT_EQ(CGICommand::httpRequestForKorvelLite(&entry_, kLiteSystemVersion, ""), 0);
    EXPECT_TRUE(entry_.permitRecord);
    for (int command : {1, 2, 5, 43, -1}) {
        EXPECT_EQ(CGICommand::httpRequestForKorvelLiteBlock(&entry_, command, ""), 0);
        EXPECT_EQ(CGICommand::httpRequestForKorvelLite(&entry_, command, ""), 0);
    }
    EXPECT_EQ(CGICommand::httpRequestForKorvelLiteBlock(nullptr, kLiteLogin, ""), 0);
    // The capture was last cleared before the task's system version call, so this covers that
    // call, the unknown commands and the null entry together.
    EXPECT_TRUE(sim_->captured().empty()) << "nothing sent";
}

TEST_F(LiteCamera, RefusedAndUnusableReplies) {
    // With 200 spaces the closing quote stands at index 209 after the key, beyond the last
    // accepted index of 200. The backslashes sit in a raw string, so they reach the JSON parser as
    // escapes and the camera's body holds plain quotes.
    start(scenario("V9", R"(, "overrides": {"/getSystemVersionInfo": {"status": 200, "body":
        "<SystemVersionInfo>fsVersion=)" + std::string(200, ' ') + R"(\"LC-T100\"</SystemVersionInfo>"}})"));
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        // A separate entry takes the bad credentials, so entry_ stays valid for the system version
        // request after the loop.
        LiteEntry wrong;
        wrong.portText = entry_.portText;
        wrong.pass = "nope";
        EXPECT_EQ(v.call(&wrong, kLiteLogin, ""), -2) << "wrong plain password";
        EXPECT_FALSE(wrong.loginData);
        // The plain password is right again and only the enciphered one is wrong, which shows that
        // this command is judged by the envelope.
        wrong.pass = "1234";
        wrong.passEnc = "other";
        EXPECT_EQ(v.call(&wrong, kLiteMediaStreamConfig, ""), -2) << "wrong enciphered password";
        EXPECT_EQ(wrong.rtspPort, 554);
        // The ampersand and the space must be percent-encoded in the query. Sent raw, the
        // ampersand would end the password and begin another parameter.
        wrong.pass = "x&y z";
        EXPECT_EQ(v.call(&wrong, kLiteUserID, ""), -2) << "400 to the user-id probe";
        auto sent = sim_->captured();
        ASSERT_FALSE(sent.empty());
        // Captures pile up over the whole test, so the latest request is the one just made.
        EXPECT_EQ(sent.back().rfind("GET /cgi-bin/getuid?username=admin&password=x%26y%20z HTTP/1.1\r\n", 0), 0u)
            << "the account cannot add parameters";
    }
    // A version reply whose value does not stand within the limit of the key.
    EXPECT_EQ(CGICommand::httpRequestForKorvelLiteBlock(&entry_, kLiteSystemVersion, ""), -7);
    // A reply answered with -7 must not touch the entry, even though its body names the restricted
    // model.
    EXPECT_TRUE(entry_.permitRecord);
    LiteEntry gone;
    gone.portText = "1";  // nothing listens there
    // A failed connection gives 0, which keeps it apart from the negative results that stand for a
    // reply the camera did send.
    for (const auto& v : kVariants) EXPECT_EQ(v.call(&gone, kLiteLogin, ""), 0) << v.name;
}

TEST_F(LiteCamera, UserIdProbeWithoutAnIdAnswersTheStatusFromTheTask) {
    start(scenario("V1", R"(, "overrides": {"/cgi-bin/getuid": {"status": 200, "body": "<Result>none</Result>\n"},
                                           "/ipcLogin": {"status": 403, "body": "no"},
                                           "/getMediaStreamConfig": {"status": 500, "body": "oops"}})"));
    // The same 200 reply without a uid element gives two results: the waiting request answers 0,
    // the task passes on the HTTP status.
    EXPECT_EQ(CGICommand::httpRequestForKorvelLiteBlock(&entry_, kLiteUserID, ""), 0);
    EXPECT_EQ(CGICommand::httpRequestForKorvelLite(&entry_, kLiteUserID, ""), 200);
    for (const auto& v : kVariants) {
        EXPECT_EQ(v.call(&entry_, kLiteLogin, ""), -2) << v.name;
        EXPECT_FALSE(entry_.loginData);
        EXPECT_EQ(v.call(&entry_, kLiteMediaStreamConfig, ""), -20) << v.name;
    }
}

// Two calls under way at once each get their own result and side effects.
TEST_F(LiteCamera, OverlappingCallsKeepTheirOwnResults) {
    // Only the media stream path is delayed, so the login that starts later finishes while the
    // first call is still waiting.
    start(scenario("V1", R"(, "delays": {"/getMediaStreamConfig": 600})"));
    for (int round = 0; round < 3; ++round) {
        LiteEntry slow, fast;
        slow.portText = fast.portText = entry_.portText;
        fast.passEnc = "wrong";
        // The lambdas hold references to the entries. The futures are declared after them and so
        // are destroyed first, and a future from std::async waits for its call, which keeps the
        // entries alive long enough.
        auto a = std::async(std::launch::async, [&] { return CGICommand::httpRequestForKorvelLite(&slow, kLiteMediaStreamConfig, ""); });
        // Gives the slow call time to get its request under way before the second one starts.
        std::this_thread::sleep_for(50ms);
        auto b = std::async(std::launch::async, [&] { return CGICommand::httpRequestForKorvelLite(&fast, kLiteLogin, ""); });
        // The refused login is collected first. If the calls shared a result, its -2 or its
        // missing side effects would show up in the slow call's checks below.
        EXPECT_EQ(b.get(), -2);
        EXPECT_EQ(a.get(), 1);
        EXPECT_EQ(slow.rtspPort, 8554);
        EXPECT_EQ(fast.rtspPort, 554);
        EXPECT_FALSE(fast.loginData);
    }
}

// No reply: the task is cancelled after 8 s and the call ends after 16 s at most, with 0.
TEST_F(LiteCamera, TaskWithoutAReplyIsCancelledAndEndsWithNothing) {
    start(scenario("V1", R"(, "delays": {"/getMediaStreamConfig": 60000})"));
    // This clock moves only when the loop below advances it, so many seconds of waiting pass in a
    // short real time.
    kit::TestClock clock;
    const auto started = clock.now();
    compat::LogCapture log;
    auto call = std::async(std::launch::async,
                           [&] { return CGICommand::httpRequestForKorvelLite(&entry_, kLiteMediaStreamConfig, ""); });
    while (call.wait_for(1ms) != std::future_status::ready) {
        // Time moves only while something waits on the clock. Advancing earlier would use up the
        // bounds before the call had started its wait.
        if (clock.clock().waiterCount() > 0) clock.advance(100ms);
        ASSERT_LT(clock.now() - started, 30s) << "the call never ended";
    }
    EXPECT_EQ(call.get(), 0);
    EXPECT_GE(clock.now() - started, 8s);
    // The extra half second leaves room for the loop, which moves in 100 ms steps and may take a
    // few more before it sees that the call is ready.
    EXPECT_LE(clock.now() - started, 16s + 500ms);
    EXPECT_EQ(entry_.rtspPort, 554);
}

// Indexes count from the character after the key. With 15 spaces, "=" is 0, the spaces are 1 to
// 15, the opening quote is 16, the digits are 17 to 19 and the closing quote is 20, the last place
// accepted.
TEST(LiteReply, QuotedValueLimits) {
    // The closing quote must stand within 21 characters of the key's end.
    const std::string within = "VideoPort=" + std::string(15, ' ') + "\"554\"";  // closing quote at index 20
    const std::string beyond = "VideoPort=" + std::string(16, ' ') + "\"554\"";  // closing quote at index 21
    struct Case {
        std::string text;
        const char* value;  // null: none
    } cases[] = {
        {R"(VideoPort="554")", "554"},
        {R"(<x videoport = "554"/>)", "554"},
        {within, "554"},
        {beyond, nullptr},
        {R"(VideoPort="")", nullptr},
        {R"(VideoPort="554)", nullptr},
        {R"(VideoPor="554")", nullptr},
        {"", nullptr},
    };
    // The table also fixes that the key matches in any letter case, and that an empty value, a
    // missing closing quote and a shortened key all count as no value.
    for (const auto& c : cases) {
        auto v = liteQuotedValue(c.text, "VideoPort", 21);
        if (c.value) {
            ASSERT_TRUE(v) << c.text;
            EXPECT_EQ(*v, c.value);
        } else {
            EXPECT_FALSE(v) << c.text;
        }
    }
    // With n spaces the closing quote lands at index n + 9: one for "=", one for the opening quote
    // and seven for the model. So 191 gives 200 and 192 gives 201, on either side of the limit.
    auto version = [](size_t spaces) { return "fsVersion=" + std::string(spaces, ' ') + "\"LC-T100\""; };
    EXPECT_TRUE(liteQuotedValue(version(191), "fsVersion", 201)) << "closing quote at index 200";
    EXPECT_FALSE(liteQuotedValue(version(192), "fsVersion", 201)) << "closing quote at index 201";
}

TEST(LiteReply, TwoHundredRepliesByCommand) {
    struct Case {
        const char* name;
        int command;
        const char* body;
        int result;
        // Empty means the reply must leave this effect unset, not that the value is left
        // unchecked.
        std::optional<int> port;
        std::optional<bool> permit;
    } cases[] = {
        {"port 554", kLiteMediaStreamConfig, "<MediaStreamConfig>VideoPort=\"554\"</MediaStreamConfig>", 1, 554, {}},
        {"port 1 is out of range", kLiteMediaStreamConfig, "<MediaStreamConfig>VideoPort=\"1\"</MediaStreamConfig>", -7, {}, {}},
        {"port 70000 is out of range", kLiteMediaStreamConfig, "<MediaStreamConfig>VideoPort=\"70000\"</MediaStreamConfig>",
         -7, {}, {}},
        {"port 65535", kLiteMediaStreamConfig, "<mediastreamconfig>VideoPort=\"65535\"</MEDIASTREAMCONFIG>", 1, 65535, {}},
        {"quote past the 21st character", kLiteMediaStreamConfig,
         "<MediaStreamConfig>VideoPort:                \"554\"</MediaStreamConfig>", -7, {}, {}},
        {"no closing tag", kLiteMediaStreamConfig, "<MediaStreamConfig>VideoPort=\"554\"", -7, {}, {}},
        {"no key", kLiteMediaStreamConfig, "<MediaStreamConfig></MediaStreamConfig>", -7, {}, {}},
        {"model that may not record", kLiteSystemVersion,
         "<SystemVersionInfo><V fsVersion=\"LC-T100_V1\"/></SystemVersionInfo>", 1, {}, false},
        {"other model", kLiteSystemVersion, "<SystemVersionInfo><V fsVersion=\"LC-T200_V1\"/></SystemVersionInfo>", -7, {},
         {}},
        {"uid upper case on the second line", kLiteUserID, "<r>\n<UID>12</UID>\n</r>", 1, {}, {}},
        {"uid split over lines", kLiteUserID, "<uid>\n12</uid>", 0, {}, {}},
        {"zoom", kLiteZoomTele, "", 1, {}, {}},
        {"login without functions", kLiteLogin, "<Login></Login>", -7, {}, {}},
        {"unknown command", 5, "<SystemFunction></SystemFunction>", 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh effect for each case, so that a port or permission from an earlier row cannot
        // satisfy a later one.
        LiteEffect effect;
        EXPECT_EQ(liteReply200(c.command, c.body, effect), c.result);
        EXPECT_EQ(effect.rtspPort, c.port);
        EXPECT_EQ(effect.permitRecord, c.permit);
    }
    LiteEffect login;
    // The opening tag is matched in any letter case, but the stored text keeps the reply exactly
    // as it came.
    ASSERT_EQ(liteReply200(kLiteLogin, "<a><systemfunction>x</SystemFunction></a>", login), 1);
    EXPECT_EQ(login.loginData, "<a><systemfunction>x</SystemFunction></a>");
    // Status 400 counts as a refusal only for the user-id probe; the same status for a login falls
    // to the general -20.
    EXPECT_EQ(liteReplyStatus(kLiteUserID, 400), -2);
    EXPECT_EQ(liteReplyStatus(kLiteLogin, 400), -20);
    EXPECT_EQ(liteReplyStatus(kLiteLogin, 403), -2);
    EXPECT_EQ(liteReplyStatus(kLiteZoomTele, 401), -2);
    EXPECT_EQ(liteReplyStatus(kLiteZoomTele, 500), -20);
}

TEST(LiteRequest, EnvelopeAndAddresses) {
    // Each field holds characters that are special where it ends up: spaces in the host and user
    // name, an ampersand in the password, and XML marks in the enciphered pair.
    LiteAccount a{"cam host", "80", "ad min", "p&w", "<u&>", "\"p'"};
    LiteRequest login = liteRequest(kLiteLogin, a, "", 7);
    EXPECT_EQ(login.url, "http://cam%20host:80/ipcLogin");
    EXPECT_EQ(login.method, "POST");
    // Base64 is taken over the raw "user:password" text, with neither the URL nor the XML escaping
    // applied.
    EXPECT_EQ(login.authorization, "Basic " + base64Encode("ad min:p&w"));
    EXPECT_EQ(login.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"http://www.w3.org/2001/12/soap-envelope\"><soap:Header> <userid>&lt;u&amp;&gt;"
                          "</userid> <passwd>&quot;p&apos;</passwd></soap:Header><soap:Body></soap:Body></soap:Envelope>");
    EXPECT_TRUE(xmllintAccepts(login.body)) << "an account with XML marks still makes a well-formed envelope";
    LiteRequest zoom = liteRequest(kLiteZoomTele, a, "ignored", 42);
    // The last argument becomes the random number here, while the login address above ignores its
    // 7.
    EXPECT_EQ(zoom.url, "http://cam%20host:80/setPTZCmd?random=42");
    EXPECT_TRUE(zoom.closeConnection);
    EXPECT_TRUE(zoom.authorization.empty());
    EXPECT_NE(zoom.body.find("<soap:Body><xml><cmd>zoomtele</cmd></xml></soap:Body>"), std::string::npos);
    EXPECT_TRUE(xmllintAccepts(zoom.body));
    LiteRequest probe = liteRequest(kLiteUserID, a, "", 0);
    EXPECT_EQ(probe.url, "http://cam%20host:80/cgi-bin/getuid?username=ad%20min&password=p%26w");
    EXPECT_EQ(probe.method, "GET");
    EXPECT_TRUE(probe.body.empty());
    // An empty address is how an unknown command is reported, so a caller has to test for it
    // before sending.
    EXPECT_TRUE(liteRequest(9, a, "", 0).url.empty());
    // The caller's body goes in unescaped, as markup, so whoever passes it must supply well-formed
    // XML.
    EXPECT_EQ(liteRequest(kLiteSystemVersion, a, "<q/>", 0).body.find("<soap:Body><q/></soap:Body>") != std::string::npos,
              true);
}

}  // namespace
