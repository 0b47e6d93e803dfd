// The record search: request bytes, reply statuses, the day, minute, disk and event parsers,
// and the device model's queries against devsim's recorder through the test host's sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compat/Base64.h"
#include "compat/Log.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityPB.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "compat/Clock.h"
#include "tests/support/DevSim.h"

namespace {

const std::string kAgent = "KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)";

// Channel 1 records minutes 0-3 of 2 January; channel 2 records on 1, 15 and 31 January and at
// minute 28 of 2 January; channel 4 at minute 31; channel 3 has events at minutes 0 and 1439.
std::string recorderScenario(const std::string& extra = "") {
    return R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
      "http": {"user": "admin", "password": "admin123", "download_method": 1,
               "login_extra": ["User-Level=SUPERVISOR", "RecordStreamSupport=yes", "Video-Default=H.264"],
               "hdd": {"active": 2, "hdd": 4},
               "channels": {
                 "1": {"ranges": [["2024/01/02 00:00:00", "2024/01/02 00:04:00"]]},
                 "2": {"ranges": [["2024/01/01 10:00:00", "2024/01/01 10:01:00"],
                                  ["2024/01/02 00:28:00", "2024/01/02 00:29:00"],
                                  ["2024/01/15 08:00:00", "2024/01/15 09:00:00"],
                                  ["2024/01/31 23:59:00", "2024/02/01 00:00:00"]]},
                 "3": {"events": [["2024/01/02 00:00:00", "2024/01/02 00:01:00"],
                                  ["2024/01/02 23:59:00", "2024/01/03 00:00:00"]]},
                 "4": {"ranges": [["2024/01/02 00:31:00", "2024/01/02 00:32:00"]]}}
               )" + extra + "}}";
}

_tagZKV_PBCGIInfo block(int category, int action = 0) {
    _tagZKV_PBCGIInfo info;
    info.iCGICatagoryID = category;
    info.iCGIActionID = action;
    std::strcpy(info.chIPAddr, "127.0.0.1");
    std::strcpy(info.chPort, "80");
    std::strcpy(info.chUserName, "admin");
    std::strcpy(info.chPassword, "admin123");
    info.wWebServerID = 98;
    info.parameter.eventRecord_info = {2, 2024, 1, 2, 4};
    return info;
}

// ---- request bytes ----

TEST(RecordSearchRequest, BytesAreExact) {
    CGICommand_iPhone cmd;
    _tagZKV_PBCGIInfo days = block(1, 1);
    days.parameter.eventRecord_info = {1, 2024, 3, 9, 3};
    const std::string tail = " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: " + kAgent +
                             "\r\nHost: 127.0.0.1:80\r\nConnection: Keep-Alive\r\nAuthorization: Basic "
                             "YWRtaW46YWRtaW4xMjM=\r\n\r\n";
    EXPECT_EQ(cmd.requestText(days, 0),
              "GET /cgi-bin/power/NetworkBk.cgi?action=query&type=record_day&hdd_num=255&channel=1%202%203"
              "&start_time=2024%2003%2001%2000%2000%2000" + tail);
    _tagZKV_PBCGIInfo mins = block(1, 1);
    mins.wWebServerID = 60;
    EXPECT_EQ(cmd.requestText(mins, 0),
              "GET /cgi-bin/supervisor/NetworkBk.cgi?action=query&type=record_min&hdd_num=255&channel=1%202%203%204"
              "&start_time=2024%2001%2002%2000%2000%2000" + tail)
        << "web-server id 60 and below use the supervisor folder";
    EXPECT_EQ(cmd.requestText(block(1, 2), 0), "GET /cgi-bin/power/NetworkBk.cgi?action=query&type=hdd" + tail);
    _tagZKV_PBCGIInfo event = block(2);
    std::strcpy(event.parameter.chExtra, "MOTION ALARM");
    event.wWebServerID = 10;
    EXPECT_EQ(cmd.requestText(event, 0),
              "GET /cgi-bin/power/Event.cgi?type=MINUTE_OF_DAY&event=MOTION%20ALARM&ch=1,2,3,4"
              "&start_time=2024%2001%2002" + tail)
        << "the event query always uses the power folder";
    event.parameter.eventRecord_info.channel = 0;
    EXPECT_EQ(cmd.requestText(event, 0),
              "GET /cgi-bin/power/Event.cgi?type=MINUTE_OF_DAY&event=MOTION%20ALARM&start_time=2024%2001%2002" + tail);
}

TEST(RecordSearchRequest, LoginFormsByOEMStyleWithEncodedCredentials) {
    CGICommand_iPhone cmd;
    _tagZKV_PBCGIInfo login = block(0);
    std::strcpy(login.chUserName, "a b");
    std::strcpy(login.chPassword, "p&w=1?");
    const std::string creds = "Username=a%20b&Password=p%26w%3D1%3F";
    struct Case {
        int style;
        std::string path;
    } const cases[] = {
        {0, "/Login.cgi?" + creds},
        {1, "/Login.cgi?" + creds},
        {2, "/Login.cgi?" + creds + "&Oemname=KorvelDVR"},
        {3, "/Login2.cgi?" + creds + "&Oemname=Velko"},
        {4, "/Login2.cgi?" + creds + "&Oemname=Pelmar"},
        {5, "/Login2.cgi?" + creds + "&Oemname=DURVAX"},
        {6, "/Login.cgi?" + creds + "&Oemname=QomaDVR"},
    };
    for (const Case& c : cases) {
        const std::string text = cmd.requestText(login, c.style);
        EXPECT_EQ(text.substr(0, text.find(" HTTP/1.1")), "GET " + c.path) << c.style;
        // Basic of the raw pair "a b:p&w=1?".
        EXPECT_NE(text.find("Authorization: Basic YSBiOnAmdz0xPw==\r\n"), std::string::npos) << c.style;
    }
}

// ---- reply statuses ----

TEST(RecordSearchReply, StatusLines) {
    struct Case {
        const char* name;
        int category;
        std::string reply;
        int status;
        bool direct;
    } const cases[] = {
        {"ok", 1, "HTTP/1.1 200 OK\r\n\r\n0\nOK\nday=1\n", 1, false},
        {"body refused", 1, "HTTP/1.1 200 OK\r\n\r\n-3\nERROR\n", 0, false},
        {"empty body", 1, "HTTP/1.1 200 OK\r\n\r\n", 0, false},
        {"short body accepted", 1, "HTTP/1.1 200 OK\r\n\r\n0 OK\n", 1, false},
        {"short body without OK", 1, "HTTP/1.1 200 OK\r\n\r\n0OK", 0, false},
        {"no blank line", 1, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", -1, true},
        {"no line end", 1, "HTTP/1.1 200 OK", -7, true},
        {"401 with signature", 1, "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n", -2,
         false},
        {"401 without", 1, "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html\r\n\r\n", -1, false},
        {"403 with signature", 0, "HTTP/1.1 403 Forbidden\r\nServer: korvel\r\n\r\n", -26, false},
        {"403 permission on a search", 1, "HTTP/1.1 403 Forbidden\r\n\r\npermission\n", -26, false},
        {"403 permission on a login", 0, "HTTP/1.1 403 Forbidden\r\n\r\npermission\n", -1, false},
        {"503", 1, "HTTP/1.1 503 Service Unavailable\r\n\r\n", -28, false},
        {"500 with signature", 1, "HTTP/1.1 500 Error\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n", -20,
         false},
        {"500 without", 1, "HTTP/1.1 500 Error\r\n\r\n", -1, false},
        {"login refused", 0, "HTTP/1.1 200 OK\r\n\r\n-9\nPERMISSION DENIED\n", -63, false},
        {"login ok", 0, "HTTP/1.1 200 OK\r\n\r\nUser-Level=Guest\n", 1, false},
    };
    for (const Case& c : cases) {
        CGICommand_iPhone cmd;
        _tagZKV_PBCGIInfo info = block(c.category, 1);
        cmd.cmdInfo = info;
        auto record = std::make_unique<_tagZKV_PBRecordInfo>();
        _tagZKV_PBLoginInfo login;
        PBReturnData data = c.category == 0 ? PBReturnData(&login) : PBReturnData(record.get());
        bool direct = false;
        EXPECT_EQ(cmd.handleReply(c.reply, info, data, &direct), c.status) << c.name;
        EXPECT_EQ(direct, c.direct) << c.name;
    }
}

// ---- body parsers ----

struct Parsed {
    int result;
    std::unique_ptr<_tagZKV_PBRecordInfo> record = std::make_unique<_tagZKV_PBRecordInfo>();
};

Parsed parseRecord(const std::string& body) {
    CGICommand_iPhone cmd;
    cmd.cmdInfo = block(1, 1);
    Parsed p;
    p.result = cmd.ParseCGIData(body, p.record.get());
    return p;
}

TEST(RecordSearchParse, DayLinesSetBitsOfTheirChannel) {
    Parsed p = parseRecord("0\nOK\nday=1;15;31&channel=2\nday=3\nday=&channel=5\nday=2&channel=65\nday=40;0;-1\n");
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.record->valid, 1);
    EXPECT_EQ(p.record->ch[1].dayMask, (1u << 0) | (1u << 14) | (1u << 30));
    EXPECT_EQ(p.record->ch[0].dayMask, 1u << 2) << "no channel: channel 1";
    EXPECT_EQ(p.record->ch[4].dayMask, 0u) << "an empty list is ignored";
    EXPECT_EQ(parseRecord("0\nOK\nday=7&chanel=3\n").record->ch[0].dayMask, 1u << 6) << "unreadable suffix: channel 1";
}

TEST(RecordSearchParse, MinuteWordsFollowTheDigitLayout) {
    struct Case {
        const char* text;
        uint32_t a, b;
    } const cases[] = {
        {"f00000000000000", 0xF0000000u, 0},            // minutes 0..3
        {"000000010000000", 1u << 3, 0},                // minute 28
        {"000000080000000", 1u << 0, 1u << 30},         // minute 31
        {"000000040000000", 1u << 1, 1u << 31},         // minute 30 is in both words
        {"000000000000008", 0, 1u << 2},                // minute 59
        {"100000000000000", 1u << 31, 0},               // bit 0 of a digit is its first minute
        {"F00000000000000", 0, 0},                      // upper case: no recording
        {"fff", 0xFFF00000u, 0},                        // a short text
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        PBMinuteWords w = pbMinuteWords(c.text);
        EXPECT_EQ(w.a, c.a) << c.text;
        EXPECT_EQ(w.b, c.b) << c.text;
    }
}

TEST(RecordSearchParse, MinuteLinesStoreAndMerge) {
    Parsed p = parseRecord(
        "0\nOK\nmin=100000000000000;0f&channel=3\nmin=800000000000000;A0&channel=3\n"
        "min=" + std::string(30, '1') + "&channel=1\nmin=1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7&channel=2\n");
    ASSERT_EQ(p.result, 1);
    EXPECT_STREQ(p.record->ch[2].hours[0], "900000000000000") << "1 | 8";
    EXPECT_STREQ(p.record->ch[2].hours[1], "0f") << "an upper-case digit adds nothing";
    EXPECT_EQ(std::string(p.record->ch[0].hours[0]), std::string(19, '1')) << "cut to 19 characters";
    EXPECT_STREQ(p.record->ch[1].hours[23], "6");
    EXPECT_EQ(p.record->ch[1].hours[22][0], '5');
}

TEST(RecordSearchParse, BodyAcceptanceAndDisks) {
    EXPECT_EQ(parseRecord("1\nOK\nday=1\n").result, 0);
    EXPECT_EQ(parseRecord("OK\n0\nday=1\n").result, 1) << "0 and OK within the first five characters";
    EXPECT_EQ(parseRecord("0OK\n").result, 1) << "five characters or fewer: all but the last";
    EXPECT_EQ(parseRecord("0O").result, 0);
    CGICommand_iPhone cmd;
    cmd.cmdInfo = block(1, 2);
    _tagZKV_PBHDDInfo hdd{};
    EXPECT_EQ(cmd.ParseCGIData("0\nOK\nactive=3\nhdd=8\n", &hdd), 1);
    EXPECT_EQ(hdd.active, 3);
    EXPECT_EQ(hdd.hdd, 8);
}

TEST(RecordSearchParse, LoginFields) {
    struct Case {
        const char* body;
        uint8_t videoFmt, recordStream;
        uint16_t userLevel;
        int downloadMethod;
    } const cases[] = {
        {"Video-Default=H.264\nUser-Level=Power User\nDownloadMethod=3\nRecordPathSupport=yes\n", 1, 1, 1, 3},
        {"video-default=mjpg;user-level=guest;downloadmethod=2", 3, 0, 3, 2},  // one line: ";" separates
        {"Video-Default=mpeg4\nUser-Level=Someone\nRecordStreamSupport=no\n", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CGICommand_iPhone cmd;
        cmd.cmdInfo = block(0);
        _tagZKV_PBLoginInfo login;
        EXPECT_EQ(cmd.ParseCGIData(c.body, &login), 1) << c.body;
        EXPECT_EQ(cmd.cmdInfo.iVideoFmt, c.videoFmt) << c.body;
        EXPECT_EQ(login.recordStream, c.recordStream) << c.body;
        EXPECT_EQ(login.userLevel, c.userLevel) << c.body;
        EXPECT_EQ(login.downloadMethod, c.downloadMethod) << c.body;
    }
}

TEST(RecordSearchParse, EventMinutes) {
    CGICommand_iPhone cmd;
    cmd.cmdInfo = block(2);
    std::optional<std::string> minutes;
    EXPECT_EQ(cmd.ParseCGIData("0\nOK\nMOTION=d0=1&d179=80&d180=ff&x1=1&d5=0&d6==1&d-1=ff\n", &minutes), 1);
    ASSERT_TRUE(minutes);
    ASSERT_EQ(minutes->size(), kPBEventMinuteTextSize);
    std::string expected(kPBEventMinuteTextSize, '0');
    expected[0] = expected[1439] = '1';
    for (int j = 0; j < 7; ++j) expected[1440 + j] = '1';  // d180 reaches past the day up to 1446
    EXPECT_EQ(*minutes, expected);
    std::optional<std::string> none;
    EXPECT_EQ(cmd.ParseCGIData("0\nOK\nMOTION=d3=0\n", &none), 1);
    EXPECT_FALSE(none) << "no marked minute: no text";
}

// ---- against devsim ----

class RecordSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = new testsupport::DevSim(recorderScenario()); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        sim_->clearCaptured();
        host.port = sim_->port();
        pointAtFourChannelRecorder(device, host.port);
    }
    static testsupport::DevSim* sim_;
    compat::LogCapture log;
    PBTestHost host;
    DeviceInfo device;
};
testsupport::DevSim* RecordSearch::sim_ = nullptr;

TEST_F(RecordSearch, DaysOfAMonth) {
    EventRecordQuery q;
    q.event_rec_year = 2024;
    q.event_rec_month = 1;
    q.event_rec_dates.emplace();
    ASSERT_TRUE(device.daysEventRecordWithObj(&q)) << sim_->log();
    ASSERT_EQ(q.event_rec_dates->size(), 64u);
    EXPECT_EQ((*q.event_rec_dates)[0], 1 << 1);
    EXPECT_EQ(uint32_t((*q.event_rec_dates)[1]), (1u << 0) | (1u << 14) | (1u << 30) | (1u << 1));
    EXPECT_EQ((*q.event_rec_dates)[2], 0);
    EXPECT_TRUE(device.isInitLogin());
    EXPECT_TRUE(device.isSupportCGIDownloadPB);
    EXPECT_TRUE(device.isSupportRecordStream);
    EXPECT_EQ(device.cgiInfo().iVideoFmt, 1);
    std::vector<std::string> reqs = sim_->captured();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].rfind("GET /Login.cgi?Username=admin&Password=admin123 HTTP/1.1\r\n", 0), 0u) << reqs[0];
    EXPECT_EQ(reqs[1].rfind("GET /cgi-bin/power/NetworkBk.cgi?action=query&type=record_day&hdd_num=255&"
                            "channel=1%202%203%204&start_time=2024%2001%2001%2000%2000%2000 HTTP/1.1\r\n", 0),
              0u)
        << reqs[1];
    EXPECT_FALSE(log.contains("admin123")) << "the password never reaches the log";

    ASSERT_TRUE(device.daysEventRecordWithObj(&q));
    EXPECT_EQ(sim_->captured().size(), 3u) << "the login happens once";
    EXPECT_EQ(q.event_rec_dates->size(), 128u);
}

TEST_F(RecordSearch, MinutesOfADayWithEventMinutes) {
    host.oemStyle = 4;
    host.eventTypes = "MOTION";
    EventRecordQuery q;
    q.event_rec_year = 2024;
    q.event_rec_month = 1;
    q.event_rec_day = 2;
    q.event_rec_mins.emplace();
    std::optional<std::string> events;
    ASSERT_TRUE(device.minsEventRecordWithObj(&q, &events)) << sim_->log();
    ASSERT_EQ(q.event_rec_mins->size(), 48u);
    const auto& a0 = (*q.event_rec_mins)[0];
    const auto& b0 = (*q.event_rec_mins)[1];
    ASSERT_EQ(a0.size(), 64u);
    EXPECT_EQ(a0[0], 0xF0000000u) << "channel 1, minutes 0..3";
    EXPECT_EQ(a0[1], 1u << 3) << "channel 2, minute 28";
    EXPECT_EQ(b0[1], 0u);
    EXPECT_EQ(a0[3], 1u << 0) << "channel 4, minute 31";
    EXPECT_EQ(b0[3], 1u << 30);
    for (size_t list = 2; list < 48; ++list)
        for (uint32_t w : (*q.event_rec_mins)[list]) EXPECT_EQ(w, 0u) << list;
    ASSERT_TRUE(events);
    EXPECT_EQ((*events)[0], '1');
    EXPECT_EQ((*events)[1439], '1');
    EXPECT_EQ(std::count(events->begin(), events->end(), '1'), 2);
    std::vector<std::string> reqs = sim_->captured();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].rfind("GET /Login2.cgi?Username=admin&Password=admin123&Oemname=Pelmar HTTP/1.1", 0), 0u);
    EXPECT_EQ(reqs[2].rfind("GET /cgi-bin/power/Event.cgi?type=MINUTE_OF_DAY&event=MOTION&ch=1,2,3,4&"
                            "start_time=2024%2001%2002 HTTP/1.1",
                            0),
              0u)
        << reqs[2];
}

TEST_F(RecordSearch, StyleThreeAsksNoEventMinutes) {
    host.oemStyle = 3;
    host.eventTypes = "MOTION";
    EventRecordQuery q{2024, 1, 2, 0, {}, {}};
    std::optional<std::string> events;
    ASSERT_TRUE(device.minsEventRecordWithObj(&q, &events));
    EXPECT_FALSE(events);
    EXPECT_EQ(sim_->captured().size(), 2u);
}

TEST_F(RecordSearch, Disks) {
    device.hddInfoThread();
    EXPECT_EQ(device.activeHDDNum, 2);
    EXPECT_EQ(device.totalHDDCnt, 4);
    ASSERT_EQ(sim_->captured().size(), 1u) << "no login";
}

TEST_F(RecordSearch, NoChannelsSendsNothing) {
    CGICommand_iPhone& cmd = device.initCGICommand();
    _tagZKV_PBCGIInfo info = block(1, 1);
    info.parameter.eventRecord_info.channel = 0;
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    EXPECT_EQ(cmd.Socket_Request(info, record.get()), -5);
    EXPECT_TRUE(sim_->captured().empty());
}

TEST_F(RecordSearch, SocketFailures) {
    CGICommand_iPhone& cmd = device.initCGICommand();
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    _tagZKV_PBCGIInfo info = block(1, 1);
    host.shutWrite = true;
    EXPECT_EQ(cmd.Socket_Request(info, record.get()), -6) << "write failure";
    host.port = 0;
    EXPECT_EQ(cmd.Socket_Request(info, record.get()), -1) << "no socket";
    EXPECT_EQ(device.cgiErrorCode(), 0);
}

TEST_F(RecordSearch, CannedLoginUsesNoSocket) {
    host.cannedLogin = "HTTP/1.1 200 OK\r\n\r\nUser-Level=User\nDownloadMethod=1\n";
    EventRecordQuery q{2024, 1, 0, 0, std::vector<int32_t>{}, {}};
    ASSERT_TRUE(device.daysEventRecordWithObj(&q));
    EXPECT_EQ(device.userLevel, 2);
    EXPECT_FALSE(device.isSupportCGIDownloadPB) << "a plain user may not download";
    ASSERT_EQ(sim_->captured().size(), 1u);
    EXPECT_EQ(sim_->captured()[0].find("/Login"), std::string::npos);
}

// Statuses of a device that answers the search (or the login) with a fault.
TEST(RecordSearchDevice, FaultReplies) {
    struct Case {
        const char* name;
        const char* path;
        std::string response;
        int status;
    } const cases[] = {
        {"401 with signature", "/cgi-bin/power/NetworkBk.cgi",
         R"({"status": 401, "content_type": "text/html; charset=ISO-8859-1"})", -2},
        {"401 without", "/cgi-bin/power/NetworkBk.cgi", R"({"status": 401})", -1},
        {"403", "/cgi-bin/power/NetworkBk.cgi", R"({"status": 403, "body": "no permission\n"})", -26},
        {"503", "/cgi-bin/power/NetworkBk.cgi", R"({"status": 503})", -28},
        {"no line end", "/cgi-bin/power/NetworkBk.cgi", R"({"raw": "HTTP/1.1 200 OK"})", -7},
        {"oversized", "/cgi-bin/power/NetworkBk.cgi", R"({"oversized": 409700, "fill": "0"})", -6},
        {"early close", "/cgi-bin/power/NetworkBk.cgi", R"({"close": "before_reply"})", -6},
        {"refused body", "/cgi-bin/power/NetworkBk.cgi", R"({"body": "-3\nERROR\n"})", 0},
        {"a body short of its length", "/cgi-bin/power/NetworkBk.cgi",
         R"({"body": "0\nOK\n", "content_length": 400})", -6},
        {"a truncated reply", "/cgi-bin/power/NetworkBk.cgi",
         R"({"body": "0\nOK\n2024/01/02=1\n", "truncate_at": 90})", -6},
        {"permission denied", "/Login.cgi", R"({"body": "-9\nPermission denied\n"})", -63},
    };
    for (const Case& c : cases) {
        testsupport::DevSim sim(recorderScenario(std::string(R"(, "overrides": {")") + c.path + "\": " + c.response + "}"));
        ASSERT_TRUE(sim.ok()) << sim.error();
        PBTestHost host;
        host.port = sim.port();
        CGICommand_iPhone cmd;
        _tagZKV_PBCGIInfo info = block(std::string(c.path) == "/Login.cgi" ? 0 : 1, 1);
        auto record = std::make_unique<_tagZKV_PBRecordInfo>();
        _tagZKV_PBLoginInfo login;
        PBReturnData data = info.iCGICatagoryID == 0 ? PBReturnData(&login) : PBReturnData(record.get());
        EXPECT_EQ(cmd.Socket_Request(info, data), c.status) << c.name << "\n" << sim.log();
    }
}

TEST(RecordSearchDevice, FullSizeReplyIsAccepted) {
    // Exactly the buffer: "0\nOK\n", then blanks up to 409,600 bytes of reply.
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0\nOK\n";
    const std::string raw = head + std::string(409600 - head.size(), ' ');
    std::string scenario = recorderScenario(R"(, "overrides": {"/cgi-bin/power/NetworkBk.cgi": {"raw_b64": ")" +
                                            compat::base64Encode(raw) + "\"}}");
    testsupport::DevSim sim(scenario);
    ASSERT_TRUE(sim.ok()) << sim.error();
    PBTestHost host;
    host.port = sim.port();
    CGICommand_iPhone cmd;
    _tagZKV_PBCGIInfo info = block(1, 1);
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    EXPECT_EQ(cmd.Socket_Request(info, record.get()), 1);
}

// A device dripping its reply a byte at a time: the search ends at its overall deadline (the
// program clock runs 40 times faster than the drip).
TEST(RecordSearchDevice, ADrippedReplyEndsAtTheOverallDeadline) {
    testsupport::DevSim sim(recorderScenario(
        R"(, "overrides": {"/cgi-bin/power/NetworkBk.cgi": {"body": "0\nOK\n)" + std::string(400, ' ') +
        R"(", "content_length": "omit", "chunk_size": 1, "chunk_delay_ms": 50}})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    PBTestHost host;
    host.port = sim.port();
    compat::ManualClock clock;
    compat::ScopedClock scoped{clock};
    std::atomic<int> status{INT_MIN};
    std::thread search([&] {
        CGICommand_iPhone cmd;
        _tagZKV_PBCGIInfo info = block(1, 1);
        auto record = std::make_unique<_tagZKV_PBRecordInfo>();
        status = cmd.Socket_Request(info, record.get());
    });
    const compat::Nanos start = clock.now();
    while (status == INT_MIN && clock.now() - start < std::chrono::seconds(400)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clock.advance(std::chrono::seconds(2));
    }
    search.join();
    EXPECT_EQ(status, -6);
    EXPECT_LE(clock.now() - start, std::chrono::seconds(130)) << "ended near the deadline";
}

// A wrong password: the observer asks the host, which supplies new credentials; one resend.
TEST(RecordSearchDevice, RetryAfterWrongPasswordResendsOnce) {
    testsupport::DevSim sim(recorderScenario(
        R"(, "unauthorized": {"status": 401, "content_type": "text/html; charset=ISO-8859-1"})"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    struct Case {
        const char* name;
        bool agree;
        std::string newPassword;
        bool ok;
        size_t logins;
    } const cases[] = {
        {"host supplies the right password", true, "admin123", true, 2},
        {"host supplies another wrong one", true, "nope", false, 2},
        {"host declines", false, "", false, 1},
    };
    for (const Case& c : cases) {
        sim.clearCaptured();
        PBTestHost host;
        host.port = sim.port();
        host.retry = [&](int id) { return id == 1 && c.agree; };
        DeviceInfo device;
        device.setIpaddress("127.0.0.1");
        device.setPort(std::to_string(host.port));
        device.setUsername("admin");
        device.setPasswd("wrong");
        device.videoChCount = 1;
        device.webServerID = 98;
        std::vector<int> seen;
        device.cgiErrorCodeObserver = [&](DeviceInfo& d, int code) {
            seen.push_back(code);
            if (code == -2 && UtilityPB::shared().isRetryForAlertID(1)) {
                d.setPasswd(c.newPassword);
                d.isCGIRetry = true;
            }
        };
        EventRecordQuery q{2024, 1, 0, 0, std::vector<int32_t>{}, {}};
        EXPECT_EQ(device.daysEventRecordWithObj(&q), c.ok) << c.name;
        size_t logins = 0;
        for (const std::string& r : sim.captured()) logins += r.find("/Login.cgi") != std::string::npos;
        EXPECT_EQ(logins, c.logins) << c.name;
        EXPECT_EQ(seen, (std::vector<int>{-2, 0})) << c.name;
        EXPECT_EQ(device.cgiErrorCode(), 0) << c.name;
        EXPECT_FALSE(device.isCGIRetry) << c.name;
    }
}

}  // namespace
