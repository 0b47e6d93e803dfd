// The queries of the configuration, PTZ, push-registration and rule groups, as the simulated
// device captures them: one golden table per family.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compat/helpers.h"
#include "device/CGICommand.h"
#include "device/CGIQueries.h"
#include "device/CGIRuleRecords.h"
#include "tests/device/device_test_support.h"
#include "tests/support/DevSim.h"

using namespace ZKV;
using devicetest::block;
using devicetest::getRequest;

namespace {

// The JSON sits in a raw string, so each \n reaches the simulator as a backslash and an n, and the
// JSON reader turns it into a line break. The same answer serves each request because these tests
// look at what was sent, not at what came back.
const char* kScenario = R"({"http": {"default": {"status": 200, "body": "0\nOK\n"}}})";

// Frames are written with spaces; the engine sends them as %20.
std::string sp(std::string text) {
    std::string out;
    for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// The push servers' requests carry no account.
std::string plainRequest(const std::string& target, int port) {
    // The text is compared byte for byte with the captured request, so header order, spacing and
    // the closing blank line are all part of the expectation.
    return "GET " + target + " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\n"
           "User-Agent: KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
           "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: Close\r\n\r\n";
}

// Base64 decoding written from RFC 4648 with the alphabet given: the standard one and the
// devices' URL-safe one ('*' and '-' for 62 and 63, '_' as padding).
std::optional<std::string> decode64(const std::string& text, const char* alphabet, char pad) {
    // Each character adds six bits at the low end, and a byte leaves as soon as eight are waiting.
    // For "YUBi" the waiting count runs 6, 12 to 4, 10 to 2, 8 to 0, which yields the three bytes
    // "a@b". Bits already used move up and out of the unsigned value, which is well defined. Two
    // or four bits left at the end are dropped.
    std::string out;
    unsigned bits = 0;
    int have = 0;
    for (char c : text) {
        // Decoding ends at the first padding character and what follows is not looked at. Text
        // without padding is accepted as well, so this helper does not check that the padding is
        // correct.
        if (c == pad) break;
        const char* at = std::strchr(alphabet, c);
        // strchr also finds the terminating null of the alphabet, so a null character in the text
        // would count as value 64 without the test on c. A character outside the alphabet, such as
        // the % of a percent-encoded sign, makes the whole result empty.
        if (!at || !c) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(at - alphabet);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}
const char* kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* kSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";

// What the rest of the program tells the engine: the live view's PTZ scroll and the tone.
class Services : public CGIServices {
public:
    // SerialZoomDuringAPTZScrollIsDropped switches this on and off between its tables; the engine
    // asks for it through isPTZScrolling().
    bool scrolling = false;
    // The space in the name is deliberate input for the encoder: the push requests must carry it
    // as bell%202.caf.
    std::string tone = "bell 2.caf";
    bool isPTZScrolling() override { return scrolling; }
    std::string pushAudioFile() override { return tone; }
};

// One line of a golden table. The fill function prepares the block, then check() compares either
// the whole request with the target or, when the target is empty, the result code. A row that has
// a target does not look at its result.
struct Row {
    const char* name;
    // Runs on a block made freshly for the row, so a field it leaves alone has the value block()
    // gave it and nothing carries over from the row before.
    std::function<void(_tagZKV_CGIInfo&)> fill;
    std::string target;  // empty: no request, the result is `result`
    // Most refusals in these tables end in -5, so rows name a code only when it differs, as with
    // the -60 of a zoom command dropped during a scroll.
    int result = -5;
};

// Fixture for the golden tables: check() fills a block per row, send() runs it through CGICommand
// against the simulator, and the captured request is compared. The simulator is shared by the
// tests of a suite, while the services object is new for each test. Tests that must take a query
// apart use capturedQuery() instead of check().
class QueryBytes : public ::testing::Test {
protected:
    // Started once for the suite, so the list of captured requests keeps growing from test to
    // test. That is why send() works with the count before its call and not with a fixed position.
    static void SetUpTestSuite() { sim_ = new testsupport::DevSim(kScenario); }
    static void TearDownTestSuite() {
        delete sim_;
        // PushSwitch inherits this static pointer and the two suite functions, so its suite starts
        // a simulator of its own after this one is gone. Clearing the pointer leaves no stale
        // address in between.
        sim_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no table runs against a
        // simulator that has no usable port.
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        setCGIServices(services_);
    }
    // Withdraws this test's services, so the engine does not go on asking an object that belongs
    // to a finished test.
    void TearDown() override { setCGIServices(nullptr); }
    int port() const { return sim_->port(); }

    // Sends the block; answers the captured request ("" when none was sent) and the result.
    std::string send(_tagZKV_CGIInfo info, void* record, int* result) {
        // The count is taken before the request because the simulator keeps those of earlier rows.
        // The block came in by value, so changes the engine makes to its fields do not reach the
        // caller, though memory its pointers name is still shared.
        const size_t before = sim_->captured().size();
        CGICommand cmd;
        *result = cmd.Socket_Request(&info, record, nullptr);
        // The simulator may record a request slightly after Socket_Request returns, so an
        // unchanged count is given up to 300 ms to grow. Rows that expect no request go through
        // this wait too, which is what makes their empty string meaningful.
        if (sim_->captured().size() == before && !sim_->waitForCaptured(before + 1, std::chrono::milliseconds(300)))
            return {};
        // Taking the last entry relies on one request per call; a command that sent two would have
        // only its second one compared.
        return sim_->captured().back();
    }

    // Runs the rows in order within one category. Pass withAccount as false for the push servers,
    // whose requests have no account part. The record pointer goes to the engine unchanged for
    // every row, so it must stay valid until the call returns.
    void check(int category, const std::vector<Row>& rows, bool withAccount = true, void* record = nullptr) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            // The action starts at 0 and the row's fill normally replaces it; a row that forgets
            // to do so tests action 0 of the category.
            _tagZKV_CGIInfo info = block(category, 0, port());
            row.fill(info);
            int result = 0;
            std::string got = send(info, record, &result);
            // An empty target means that the engine must refuse: the result has to match and
            // nothing may have been captured. A bare path is a different case, since there a
            // request does go out, only without a query.
            if (row.target.empty()) {
                EXPECT_EQ(result, row.result);
                EXPECT_EQ(got, "") << "nothing is sent";
                continue;
            }
            // The comparison covers the request line and the headers, so a change in the account
            // header or the user agent fails these rows as well as a change in the query.
            EXPECT_EQ(got, withAccount ? getRequest(row.target, port()) : plainRequest(row.target, port()));
        }
    }

    // The query of a request as captured ("" when none).
    std::string capturedQuery(const _tagZKV_CGIInfo& info, std::string* path = nullptr, int* result = nullptr) {
        // Cuts the request target out of the captured text: from "GET /a.cgi?x=1 HTTP/1.1" it
        // takes "/a.cgi?x=1", hands back "/a.cgi?" as the path and returns "x=1".
        int r = 0;
        std::string got = send(info, nullptr, &r);
        // Stored before the early return below, so the caller gets the engine's code even when no
        // request was sent. The path, in contrast, is left untouched in that case.
        if (result) *result = r;
        // With no space in the text, find() gives npos and adding 1 wraps to 0, so start is still
        // a valid position for an empty capture. The test on the next line then returns before it
        // is used.
        size_t start = got.find(' ') + 1, end = got.find(" HTTP/1.1");
        if (got.empty() || end == std::string::npos) return {};
        std::string target = got.substr(start, end - start);
        size_t q = target.find('?');
        // The question mark stays with the path, so expected paths in the callers end in "?".
        if (path) *path = target.substr(0, q + 1);
        return q == std::string::npos ? std::string() : target.substr(q + 1);
    }

    // Static because googletest calls the suite functions without a fixture object.
    static testsupport::DevSim* sim_;
    // googletest builds a new fixture object for each test, so a changed tone or scroll flag is
    // back at its default in the next test.
    std::shared_ptr<Services> services_ = std::make_shared<Services>();
};
testsupport::DevSim* QueryBytes::sim_ = nullptr;

// For commands that need nothing but their number. In the settings tables it also stands for the
// switched-off variant, since the other fields stay as block() left them: act(9) is expected to
// give Guard=OFF.
auto act = [](int action) { return [action](_tagZKV_CGIInfo& i) { i.iCGIActionID = action; }; };

// --- Config.cgi -------------------------------------------------------------------------------

TEST_F(QueryBytes, ConfigReadsAndFixedSettings) {
    const std::string c = "/cgi-bin/user/Config.cgi";
    // Reads and settings whose query depends on the action alone. Some actions share a query on
    // purpose, 75 with 95 and 80 with 83, so the table is not a one-to-one mapping.
    struct Fixed {
        int action;
        const char* query;
    } fixed[] = {
        {3, "action=get&category=DVR.Device.*,DVR.Misc.Interface.*"},
        {6, "action=get&category=Camera.System.*"},
        {8, "action=get&category=Notification.Guard"},
        {26, "action=get&category=Network.SNTP.*"},
        {28, "action=set&Notification.Log.Push.Action=ON"},
        {33, "action=reset&command=ignore"},
        {45, "action=get&category=DVR.Camera.*"},
        {49, "action=get&category=Account.EmailAddr.*"},
        {52, "action=get&category=NVR.Detection.*"},
        {54, "action=get&category=VideoAnalytics.FR.*,Media.Profiles.VideoResolution.*,Misc.LEDScroller.*"},
        {66, "action=get&category=NVR.Record.*,NVR.Camera.*,DVR.Misc.DaylightSaving.*"},
        {68, "action=set&Network.SNTP.ForceSync=YES"},
        {70, "action=get&category=VideoAnalytics.LPR.*,Media.Profiles.Profile2.VideoEncoderConfiguration.Resolution.*,"
             "Misc.LEDScroller.*"},
        {74, "action=get&category=Misc.External.DO.*"},
        {75, "action=get&category=Notification.RereDizi.Device.*"},
        {95, "action=get&category=Notification.RereDizi.Device.*"},
        {80, "action=get&category=Notification.HTTP.*"},
        {83, "action=get&category=Notification.HTTP.*"},
        {87, "action=get&category=Misc.External.AccessControl.*"},
        {88, "action=get&category=Screen.ID0.Live.Channels"},
        {89, "action=get&category=Screen.ID0.Playback.Channels"},
        {90, "action=get&category=Account.Permission.*,Account.Cloud.*"},
        {91, "action=get&category=VideoAnalytics.ThermalImager.*"},
    };
    std::vector<Row> rows;
    // These rows all have the name "fixed", so the failing action has to be found from the
    // expected target in the failure output.
    for (const auto& f : fixed) rows.push_back({"fixed", act(f.action), c + "?" + f.query});
    // Numbers from the gaps of the table, and -1, are not refused: the request goes out as
    // /cgi-bin/user/Config.cgi without a question mark.
    for (int action : {2, 5, 7, 10, 19, 23, 44, 61, 79, 97, -1})
        rows.push_back({"unlisted is the bare path", act(action), c});
    check(3, rows);
}

TEST_F(QueryBytes, ConfigSettings) {
    const std::string c = "/cgi-bin/user/Config.cgi?";
    // Used by actions 40 and 86, which read it from different fields and must both send it as it
    // stands. The buffers are char arrays and not literals because the block's pointers are not
    // const, and static so that lambdas without captures can name them.
    static char raw[] = "action=set&Camera.Color=3";
    // The space and the # are there for the encoder: the mask must arrive as 0011%201100%23, as a
    // raw # would end the query part of a URL.
    static char mask[] = "0011 1100#";
    // The & and = here separate settings and must stay, unlike those in the channel title "Gate &
    // Yard=1", which become %26 and %3D. Encoding this list would turn two settings into one
    // value.
    static char list[] = "Misc.A=1&Misc.B=two";
    // The action is set first and the row's own changes follow, so each row states only the fields
    // its command needs.
    auto with = [](int action, std::function<void(_tagZKV_CGIInfo&)> more) {
        return [action, more](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = action;
            more(i);
        };
    };
    // A channel behind a recorder: subChannel 3 is expected to come back as nvr_channel=3 in the
    // redirect part. This row sets nvrSource and expects video_source=record; the digital PTZ row
    // leaves it alone and expects video_source=mobile.
    auto rec98 = [](_tagZKV_CGIInfo& i) {
        i.wWebServerID = 98;
        i.nvrSource = 2;
        i.parameter.cmd.subChannel = 3;
    };
    // Two thermal rows pin a derived value: the colour bar is the limit minus 5 and plus 5, so 60
    // gives 55 and 65. With the limit at 2147483647 the upper end must read 2147483652, which no
    // 32-bit int can hold, so the sum has to be made in a wider type.
    check(3, {
        {"guard on", with(9, [](auto& i) { i.parameter.cmd.commandIndex = 4; }), c + "action=set&Notification.Guard=ON"},
        {"guard off", act(9), c + "action=set&Notification.Guard=OFF"},
        {"manual record through a recorder", with(20, rec98),
         c + "action=set&Camera.Record.Manual.Enable=ON&operate=redirect&nvr_channel=3&video_source=record&video_path=direct"},
        {"IR with intensity", with(21, [](auto& i) { i.parameter.cmd.value = 2; i.parameter.cmd.turbo = 40; }),
         c + "action=set&Camera.General.IRControl.Value=2&Camera.General.IRIntensity.Value=40"},
        {"IR of a hybrid IP channel", with(21, [](auto& i) {
             i.parameter.cmd.value = 1;
             // Hybrid recorder plus source type 1 makes this an IP channel: the redirect part
             // names the channel but has no video_source, unlike the suffix expected for server
             // 98.
             i.bHybridDVR = 1;
             i.bHybridSourceType = 1;
             i.parameter.cmd.subChannel = 5;
         }),
         c + "action=set&Camera.General.IRControl.Value=1&operate=redirect&nvr_channel=5&video_path=direct"},
        {"digital PTZ of a profile through a recorder takes suffix B", with(22, [](auto& i) {
             // A profile moves the setting from Camera.DPTZ to Media.Profiles.Profile2.DPTZ. The
             // switch value is 1 for ON, and the next row shows 2 giving OFF.
             i.profileIndex = 2;
             i.parameter.cmd.value = 1;
             i.wWebServerID = 98;
             i.parameter.cmd.subChannel = 4;
         }),
         c + "action=set&Media.Profiles.Profile2.DPTZ=ON&operate=redirect&nvr_channel=4&video_source=mobile&video_path=direct"},
        {"digital PTZ of the camera", with(22, [](auto& i) { i.parameter.cmd.value = 2; }), c + "action=set&Camera.DPTZ=OFF"},
        {"LED", with(25, [](auto& i) { i.parameter.cmd.value = 1; }), c + "action=set&Camera.Led.Auto.Enable=ON"},
        {"focus zone", with(29, [](auto& i) { i.parameter.cmd.commandIndex = 7; }), c + "action=set&Camera.Focus.Zone.Location=7"},
        {"host name", with(32, [](auto& i) { std::strcpy(i.parameter.DDNS.hostname, "cam1.example.net"); }),
         c + "action=set&Misc.Wizard.Auto=NO&Network.DNSUpdate.Enabled=YES&hostname=cam1.example.net"},
        {"profile 3 at D1", with(35, [](auto& i) { i.parameter.Res_Qua.resolution = 7; }),
         c + "action=set&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Width=720"
             "&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Height=480"},
        {"profile 3 at CIF", with(35, [](auto& i) { i.parameter.Res_Qua.resolution = 5; }),
         c + "action=set&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Width=352"
             "&Media.Profiles.Profile3.VideoEncoderConfiguration.Resolution.Height=240"},
        {"ready query", with(40, [](auto& i) { i.parameter.WebData.inData = raw; }), c + "action=set&Camera.Color=3"},
        {"channel title is encoded",
         with(62, [](auto& i) { i.parameter.cmd.subChannel = 2; std::strcpy(i.parameter.DDNS.hostname, "Gate & Yard=1"); }),
         c + "action=set&DVR.Camera.CH2.Title=Gate%20%26%20Yard%3D1"},
        {"detection of a channel", with(64, [](auto& i) { i.parameter.cmd.subChannel = 6; }),
         c + "action=get&category=Camera.Detection.*&operate=redirect&nvr_channel=6"},
        {"mask area", with(65, [](auto& i) { i.parameter.cmd.subChannel = 6; i.parameter.pData = mask; }),
         c + "action=set&Camera.Detection.MaskArea=0011%201100%23&operate=redirect&nvr_channel=6"},
        {"record audio", with(67, [](auto& i) { i.parameter.cmd.value = 1; }),
         c + "action=set&NVR.Record.CH1.Audio=ON&NVR.Record.CH2.Audio=ON"},
        {"record audio off", act(67), c + "action=set&NVR.Record.CH1.Audio=OFF&NVR.Record.CH2.Audio=OFF"},
        {"time zone", with(69, [](auto& i) { i.parameter.cmd.commandIndex = 8; i.parameter.cmd.value = -300; }),
         c + "action=set&Network.SNTP.GMT=8&Network.SNTP.GMTOffset=-300"},
        {"face event audio", with(71, [](auto& i) { i.parameter.cmd.deviceType = 3; }),
         c + "action=set&VideoAnalytics.FR.Event.Audio=ON"},
        {"plate region", with(73, [](auto& i) { std::strcpy(i.parameter.LOGOInfo.path, "0,0,100,0,100,80"); }),
         c + "action=set&VideoAnalytics.LPR.Region.Vertex=0,0,100,0,100,80"},
        {"output high", with(76, [](auto& i) { i.parameter.cmd.deviceID = 1; i.parameter.cmd.deviceType = 10; }),
         c + "action=set&Misc.External.DO.Port1.Active=HIGH&Misc.External.DO.Manual.Duration=10"},
        {"output low", act(76), c + "action=set&Misc.External.DO.Port1.Active=LOW&Misc.External.DO.Manual.Duration=0"},
        {"settings list keeps its own separators", with(93, [](auto& i) { i.parameter.pData = list; }),
         c + "action=set&Misc.A=1&Misc.B=two"},
        {"ready text", with(86, [](auto& i) { i.parameter.pData = raw; }), c + "action=set&Camera.Color=3"},
        {"face region", with(85, [](auto& i) { std::strcpy(i.parameter.LOGOInfo.path, "1,2,3,4"); }),
         c + "action=set&VideoAnalytics.FR.Region.Vertex=1,2,3,4"},
        {"thermal limits", with(92, [](auto& i) { i.parameter.cmd.value = 60; }),
         c + "action=set&VideoAnalytics.ThermalImager.Guard.MaxTemperature=60"
             "&VideoAnalytics.ThermalImager.ColorBar.Manual.MinTemperature=55"
             "&VideoAnalytics.ThermalImager.ColorBar.Manual.MaxTemperature=65"},
        {"thermal limits at the edge of int", with(92, [](auto& i) { i.parameter.cmd.value = 2147483647; }),
         c + "action=set&VideoAnalytics.ThermalImager.Guard.MaxTemperature=2147483647"
             "&VideoAnalytics.ThermalImager.ColorBar.Manual.MinTemperature=2147483642"
             "&VideoAnalytics.ThermalImager.ColorBar.Manual.MaxTemperature=2147483652"},
        {"relay device", with(94, [](auto& i) { i.parameter.cmd.value = 1; }),
         c + "action=set&Notification.RereDizi.Device.Enable=ON"},
        {"vendor", with(96, [](auto& i) { i.parameter.cmd.subChannel = 12; }),
         c + "action=get&category=NVR.Camera.CH12.Vendor"},
    });
}

TEST_F(QueryBytes, ConfigDetectionSwitchesReadTheCallersBytes) {
    const std::string c = "/cgi-bin/user/Config.cgi?";
    // One byte per channel, in channel order. The last one is 7 and still has to give ON, so the
    // engine must test for non-zero and not for 1.
    uint8_t enable[4] = {1, 0, 0, 7};
    // The number of switches comes from videoSupportCH and not from the array, so the caller's
    // buffer must have at least that many bytes. With the count not set the query is just
    // "action=set", which is still sent.
    check(3, {{"four channels", [](auto& i) { i.iCGIActionID = 53; i.videoSupportCH = 4; },
               c + "action=set&NVR.Detection.CH1.GuardEnable=ON&NVR.Detection.CH2.GuardEnable=OFF"
                   "&NVR.Detection.CH3.GuardEnable=OFF&NVR.Detection.CH4.GuardEnable=ON"},
              {"no channels", [](auto& i) { i.iCGIActionID = 53; }, c + "action=set"}},
          true, enable);
    // The same four channels without a record pointer: the engine has to notice the null before it
    // reads, send nothing and return -5.
    check(3, {{"channels without their bytes build nothing", [](auto& i) { i.iCGIActionID = 53; i.videoSupportCH = 4; },
               ""}});
}

TEST_F(QueryBytes, ConfigFaceAndPlateSettings) {
    const std::string c = "/cgi-bin/user/Config.cgi?";
    // Neighbouring switches get opposite values, so two that are swapped in the query show up as a
    // break in the ON, OFF pattern. Calling it once with true and once with false shows every
    // switch in both positions.
    auto face = [](bool on, const char* display) {
        // The copy holds the display pointer and not its text, so the string must live until
        // check() has run the row. A temporary string's c_str() passed here would dangle.
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 55;
            auto& m = i.parameter.cmd;
            m.deviceID = on;
            // Sent as Interval=15. It is the one plain number among the switches in this action.
            m.baudRate = 15;
            m.commandIndex = on, m.turbo = !on, m.value = on, m.gestureCmd = !on, m.presetSetType = on;
            m.subChannel = !on, m.xSpeed = on, m.ySpeed = !on, m.isDCCSDevice = on, m.eptz = !on;
            m.nvrVideoServer = on, m.autoMoveOn = !on;
            std::strcpy(i.parameter.DDNS.hostname, display);
        };
    };
    const std::string long120(120, 'x');
    // The 98 letters and the two bytes of the accented character make 100, so a cut at 99 would
    // keep only its first byte. The expected text therefore ends after the 98 letters.
    static std::string longUTF8 = std::string(98, 'a') + "\xC3\xA9" + "tail";  // é straddles the 99-byte limit
    // The face display may take 100 bytes, so 120 letters become 100. The plate display further
    // down is cut at 99, and the two limits must not be merged. In the first row the comma stays
    // as it is and only the space is encoded.
    check(3, {
        {"face settings", face(true, "Name, Time"),
         c + "action=set&VideoAnalytics.FR.Enable=ON&VideoAnalytics.FR.Display=Name,%20Time&VideoAnalytics.FR.Interval=15"
             "&VideoAnalytics.FR.WhiteList.Push=ON&VideoAnalytics.FR.WhiteList.AccessControl=OFF"
             "&VideoAnalytics.FR.WhiteList.HTTP=ON&VideoAnalytics.FR.WhiteList.Record=OFF"
             "&VideoAnalytics.FR.BlackList.Push=ON&VideoAnalytics.FR.BlackList.AccessControl=OFF"
             "&VideoAnalytics.FR.BlackList.HTTP=ON&VideoAnalytics.FR.BlackList.Record=OFF"
             "&VideoAnalytics.FR.VisitorList.Push=ON&VideoAnalytics.FR.VisitorList.AccessControl=OFF"
             "&VideoAnalytics.FR.VisitorList.HTTP=ON&VideoAnalytics.FR.VisitorList.Record=OFF"},
        {"a long display text is cut to 100 bytes", face(false, long120.c_str()),
         c + "action=set&VideoAnalytics.FR.Enable=OFF&VideoAnalytics.FR.Display=" + std::string(100, 'x') +
             "&VideoAnalytics.FR.Interval=15"
             "&VideoAnalytics.FR.WhiteList.Push=OFF&VideoAnalytics.FR.WhiteList.AccessControl=ON"
             "&VideoAnalytics.FR.WhiteList.HTTP=OFF&VideoAnalytics.FR.WhiteList.Record=ON"
             "&VideoAnalytics.FR.BlackList.Push=OFF&VideoAnalytics.FR.BlackList.AccessControl=ON"
             "&VideoAnalytics.FR.BlackList.HTTP=OFF&VideoAnalytics.FR.BlackList.Record=ON"
             "&VideoAnalytics.FR.VisitorList.Push=OFF&VideoAnalytics.FR.VisitorList.AccessControl=ON"
             "&VideoAnalytics.FR.VisitorList.HTTP=OFF&VideoAnalytics.FR.VisitorList.Record=ON"},
    });
    // Both rows share their switch values, so the expected tail is written once in flags; only
    // display and level change. As in the face helper, the two pointers must outlive the call to
    // check().
    auto plate = [](const char* display, const char* level) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 72;
            auto& m = i.parameter.cmd;
            // The first two switches are on and the rest alternate from off, matching the order in
            // flags. Here baudRate is a switch, while the face action sends the same field as its
            // interval, so the fields' names say nothing about their use in these commands.
            m.deviceID = 1, m.nvrVideoServer = 1, m.deviceType = 0, m.baudRate = 1, m.commandIndex = 0, m.turbo = 1;
            m.value = 0, m.gestureCmd = 1, m.presetSetType = 0, m.subChannel = 1, m.xSpeed = 0, m.ySpeed = 1;
            m.isDCCSDevice = 0, m.eptz = 1;
            std::strcpy(i.parameter.DDNS.hostname, display);
            // The level goes through the encoder as well: High&Low must arrive as High%26Low or
            // the & would start a new setting.
            std::strcpy(i.parameter.LOGOInfo.path, level);
        };
    };
    const std::string flags =
        "&VideoAnalytics.LPR.LEDScroller.Enable=ON&VideoAnalytics.LPR.WhiteList.Push=OFF"
        "&VideoAnalytics.LPR.WhiteList.AlarmOut=ON&VideoAnalytics.LPR.WhiteList.RereDizi=OFF"
        "&VideoAnalytics.LPR.WhiteList.HTTP=ON&VideoAnalytics.LPR.BlackList.Push=OFF"
        "&VideoAnalytics.LPR.BlackList.AlarmOut=ON&VideoAnalytics.LPR.BlackList.RereDizi=OFF"
        "&VideoAnalytics.LPR.BlackList.HTTP=ON&VideoAnalytics.LPR.VisitorList.Push=OFF"
        "&VideoAnalytics.LPR.VisitorList.AlarmOut=ON&VideoAnalytics.LPR.VisitorList.RereDizi=OFF"
        "&VideoAnalytics.LPR.VisitorList.HTTP=ON";
    // The second row gives a display of 104 bytes. The cut at 99 falls inside the accented
    // character, so its first byte goes too and 98 bytes remain.
    check(3, {
        {"plate settings", plate("Plate", "High&Low"),
         c + "action=set&VideoAnalytics.LPR.Enable=ON&VideoAnalytics.LPR.Display=Plate"
             "&VideoAnalytics.LPR.Level=High%26Low" + flags},
        {"display cut at 99 bytes without splitting a character", plate(longUTF8.c_str(), "1"),
         c + "action=set&VideoAnalytics.LPR.Enable=ON&VideoAnalytics.LPR.Display=" + std::string(98, 'a') +
             "&VideoAnalytics.LPR.Level=1" + flags},
    });
}

// Action 4: which of resolution and quality change, by format, family and path.
TEST_F(QueryBytes, ConfigResolutionAndQualityMatrix) {
    const std::string c = "/cgi-bin/user/Config.cgi?";
    // Each case fixes the block's fields and the exact query. The rules are easiest to read by
    // comparing neighbouring rows, as many differ in one or two fields.
    struct Case {
        const char* name;
        // With onlyQua and onlyRes both set nothing is sent. mobilePath 0 sends the quality under
        // the format, 1 under the format and resolution name, and 2 or 5 under Mobile. Formats 1,
        // 2 and 3 are H264, Mpeg4 and Jpeg; a quality-only command takes 7 as Jpeg, but a
        // resolution needs a listed format, so 4 sends nothing. A videoMode of 1 to 4 picks the
        // family itself, and 0 leaves it to the server number.
        uint8_t onlyQua, onlyRes, mobilePath, videoFmt, videoMode;
        // Resolution 5 is the small size of a family, while 6, 8 and 9 give the large one. Where
        // names are used, 10 is HD720P, 15 is HD1080P and 20 has no name, so nothing is sent.
        // Quality runs 0 BEST, 1 HIGH, 2 NORMAL, 3 BASIC; 4 and -1 must be refused, not clamped.
        int resolution, quality;
        // Compared in its full 16 bits: 256 + 77 is 333, whose low byte is the CGA code 77, and it
        // must still fall to the CIF family. When videoMode names a family the number does not
        // count, as server 98 with mode 3 gives CGA.
        uint16_t server;
        const char* query;  // null: no request
    } cases[] = {
        {"quality only, MPEG-4", 1, 0, 0, 2, 0, 0, 3, 0, "action=set&Video.I0.Mpeg4.Quality=BASIC"},
        {"quality only, unknown format is JPEG", 1, 0, 0, 7, 0, 0, 0, 0, "action=set&Video.I0.Jpeg.Quality=BEST"},
        {"quality only, mobile", 1, 0, 2, 1, 0, 0, 2, 0, "action=set&Video.I0.Mobile.Quality=NORMAL"},
        {"quality only by name", 1, 0, 1, 1, 0, 10, 1, 0, "action=set&Video.I0.H264.HD720P.Quality=HIGH"},
        {"quality only by name needs a name", 1, 0, 1, 1, 0, 0, 1, 0, nullptr},
        {"quality only by name needs a format", 1, 0, 1, 0, 0, 10, 1, 0, nullptr},
        {"both only flags", 1, 1, 0, 1, 0, 5, 0, 0, nullptr},
        {"VGA family small", 0, 1, 0, 1, 0, 5, 0, 22, "action=set&Video.I0.H264.Resolution=QVGA"},
        {"VGA family large", 0, 1, 0, 1, 0, 6, 0, 22, "action=set&Video.I0.H264.Resolution=VGA"},
        {"CGA family small", 0, 1, 0, 1, 0, 5, 0, 77, "action=set&Video.I0.H264.Resolution=CGA"},
        {"CGA family large", 0, 1, 0, 3, 0, 6, 0, 65, "action=set&Video.I0.Jpeg.Resolution=4CGA"},
        {"an id that only ends like a CGA code", 0, 1, 0, 1, 0, 5, 0, 256 + 77, "action=set&Video.I0.H264.Resolution=CIF"},
        {"CIF family small", 0, 1, 0, 2, 0, 5, 0, 98, "action=set&Video.I0.Mpeg4.Resolution=CIF"},
        {"CIF family large", 0, 1, 0, 2, 0, 9, 0, 98, "action=set&Video.I0.Mpeg4.Resolution=4CIF"},
        {"family named by the mode", 0, 1, 0, 1, 3, 5, 0, 98, "action=set&Video.I0.H264.Resolution=CGA"},
        {"mode 2", 0, 1, 0, 1, 2, 6, 0, 0, "action=set&Video.I0.H264.Resolution=VGA"},
        {"mode 4 by name", 0, 1, 0, 1, 4, 15, 0, 0, "action=set&Video.I0.H264.Resolution=HD1080P"},
        {"mode 4 without a name", 0, 1, 0, 1, 4, 20, 0, 0, nullptr},
        {"resolution needs a format", 0, 1, 0, 4, 1, 5, 0, 0, nullptr},
        {"resolution and quality", 0, 0, 0, 3, 1, 8, 1, 0,
         "action=set&Video.I0.Jpeg.Resolution=4CIF&Video.I0.Jpeg.Quality=HIGH"},
        {"resolution and quality by name", 0, 0, 1, 1, 4, 10, 0, 0,
         "action=set&Video.I0.H264.Resolution=HD720P&Video.I0.H264.HD720P.Quality=BEST"},
        {"resolution and mobile quality", 0, 0, 5, 2, 1, 5, 3, 0,
         "action=set&Video.I0.Mpeg4.Resolution=CIF&Video.I0.Mobile.Quality=BASIC"},
        {"quality outside 0..3", 0, 0, 0, 1, 1, 5, 4, 0, nullptr},
        {"negative quality", 1, 0, 0, 1, 1, 5, -1, 0, nullptr},
    };
    std::vector<Row> rows;
    for (const auto& k : cases) {
        // The case is copied into the lambda. A null query becomes an empty target, which check()
        // reads as no request and a result of -5.
        rows.push_back({k.name,
                        [k](_tagZKV_CGIInfo& i) {
                            i.iCGIActionID = 4;
                            i.wWebServerID = k.server;
                            auto& r = i.parameter.Res_Qua;
                            r.onlyQua = k.onlyQua, r.onlyRes = k.onlyRes, r.mobilePath = k.mobilePath;
                            r.videoFmt = k.videoFmt, r.videoMode = k.videoMode, r.resolution = k.resolution;
                            r.quality = k.quality;
                        },
                        k.query ? c + k.query : std::string()});
    }
    check(3, rows);
}

// --- Serial.cgi and PTZ.cgi -------------------------------------------------------------------

auto serial = [](int action, int protocol, int command, std::function<void(_tagZKV_CGIInfo&)> more = nullptr) {
    // Captures by value, including the extra function, so the filler can be stored in a row and
    // run after the arguments are gone.
    return [=](_tagZKV_CGIInfo& i) {
        i.iCGIActionID = action;
        i.parameter.cmd.deviceType = protocol;
        i.parameter.cmd.commandIndex = command;
        // Set before the row's own changes, so a row can replace it: the table protocol row puts 5
        // here and its frame starts a0 00 05, where the relay row of the same protocol has a0 00
        // 01.
        i.parameter.cmd.deviceID = 1;
        // An empty std::function throws when it is called, so the default has to be skipped.
        if (more) more(i);
    };
};

TEST_F(QueryBytes, SerialDeviceCommandAndPointZoom) {
    const std::string s = "/cgi-bin/user/Serial.cgi";
    // Starts from a point at (350, 240) in a 704 by 480 picture on channel 2 at 9600 baud. The
    // row's changes run last and can clear or replace any of these.
    auto point = [](std::function<void(_tagZKV_CGIInfo&)> more) {
        return [more](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 5;
            auto& z = i.parameter.ptz_info;
            z.subChannel = 2, z.deviceID = 1, z.xCoord = 350, z.yCoord = 240, z.width = 704, z.height = 480;
            z.imgWidth = 704, z.imgHeight = 480, z.baudRate = 9600;
            more(i);
        };
    };
    // The eighth byte is the sum of the seven from D0 on, modulo 256: D0+01+3C+52+67+FF is 2C5, so
    // C5. With width 0 the sixth byte changes from 67 to 60 and the sum drops by the same 7 to BE;
    // the division by width must not be attempted then.
    const std::string zoom = sp("07 D0 01 3C 52 67 FF C5 01 32 ");
    // Through a recorder the query says channel=1 and the real channel moves to nvr_channel=2. A
    // hybrid recorder's analog channel keeps channel=2 and gets no redirect even though the server
    // number is 98, so the hybrid flag has to be tested before the number. A baud rate of 0 drops
    // its part, and channel 0 sends nothing.
    check(2, {
        {"device command to the master port", serial(2, 18, 47),
         s + "?action=write&device=MASTER&data=" + sp("07 FF 01 00 00 00 00 01 00 23 ")},
        {"device command without a frame", serial(2, 18, 56), ""},
        {"point zoom on a channel", point([](auto&) {}), s + "?action=write&device=SLAVE&channel=2&baudrate=9600&data=" + zoom},
        {"point zoom without baud rate", point([](auto& i) { i.parameter.ptz_info.baudRate = 0; }),
         s + "?action=write&device=SLAVE&channel=2&data=" + zoom},
        {"point zoom with width 0 puts x at 0", point([](auto& i) { i.parameter.ptz_info.width = 0; }),
         s + "?action=write&device=SLAVE&channel=2&baudrate=9600&data=" + sp("07 D0 01 3C 52 60 FF BE 01 32 ")},
        {"point zoom through a recorder", point([](auto& i) { i.wWebServerID = 98; i.profileIndex = 2; }),
         s + "?action=write&device=SLAVE&channel=1&baudrate=9600&data=" + zoom +
             "&profile=2&operate=redirect&nvr_channel=2&video_source=mobile&video_path=direct"},
        {"point zoom through a hybrid recorder's IP channel", point([](auto& i) {
             // Source type 1 marks the IP channel that needs the redirect. Clearing the baud rate
             // also checks that the optional part disappears without shifting the rest.
             i.bHybridDVR = 1;
             i.bHybridSourceType = 1;
             i.parameter.ptz_info.baudRate = 0;
         }),
         s + "?action=write&device=SLAVE&channel=1&data=" + zoom + "&operate=redirect&nvr_channel=2&video_path=direct"},
        {"point zoom on a hybrid recorder's analog channel", point([](auto& i) { i.bHybridDVR = 1; i.wWebServerID = 98; }),
         s + "?action=write&device=SLAVE&channel=2&baudrate=9600&data=" + zoom},
        {"point zoom without a channel", point([](auto& i) { i.parameter.ptz_info.subChannel = 0; }), ""},
        {"unlisted action is bare", act(1), s},
    });
}

TEST_F(QueryBytes, SerialPTZCommandForms) {
    const std::string s = "/cgi-bin/user/Serial.cgi?";
    // A baud rate of 0 means that the query has no baudrate part, and channel 0 of a camera
    // selects the master port.
    auto channel = [](int ch, int baud) {
        return [=](_tagZKV_CGIInfo& i) {
            i.parameter.cmd.subChannel = ch;
            i.parameter.cmd.baudRate = baud;
            i.parameter.cmd.turbo = 0x20;
        };
    };
    // Runs b after a, so the second function wins where both set the same field.
    auto plus = [](std::function<void(_tagZKV_CGIInfo&)> a, std::function<void(_tagZKV_CGIInfo&)> b) {
        return [=](_tagZKV_CGIInfo& i) {
            a(i);
            b(i);
        };
    };
    // The ninth byte is the exclusive or of the seven from A0 to AF: A0, 01, 00, 04, 20, 20 and AF
    // give 0a. The engine writes this byte in lower case while others are upper case, and the
    // comparison is exact.
    const std::string left29 = sp("08 A0 01 00 04 20 20 AF 0a 20 23 ");
    // Follows the pan as data2. By the same rule A0, 01 and AF give 0e.
    const std::string stop29 = sp("08 A0 01 00 00 00 00 AF 0e 01 23 ");
    // This protocol adds instead: the byte after the four zeros is the sum of those after FF, here
    // 01.
    const std::string stop18 = sp("07 FF 01 00 00 00 00 01 01 23 ");
    // A non-zero channel goes to SLAVE with its number and, if set, its baud rate. Channel 0 goes
    // to MASTER and drops the baud rate even when it is 9600. A pan on a channel is followed by
    // the stop frame in data2, except for a DCCS device, which gets protocol=P-D in its place.
    // Protocols 31 and 32 use action=bypass.
    check(2, {
        {"pan left on a channel adds the stop frame", serial(7, 29, 54, channel(2, 9600)),
         s + "action=write&device=SLAVE&channel=2&baudrate=9600&data=" + left29 + "&data2=" + stop29},
        {"a DCCS device names its protocol instead",
         serial(7, 29, 54, plus(channel(2, 9600), [](auto& i) { i.parameter.cmd.isDCCSDevice = 1; })),
         s + "action=write&device=SLAVE&channel=2&baudrate=9600&data=" + left29 + "&protocol=P-D"},
        {"channel 0 of a camera goes to the master port", serial(7, 29, 54, channel(0, 9600)),
         s + "action=write&device=MASTER&data=" + left29},
        {"joystick move", serial(7, 8, 55, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.joystickMode = 1; })),
         s + "action=write&instruct=move&device=SLAVE&channel=1&data=" + sp("07 D0 01 55 4A EF FF 5F 00 23 ")},
        {"joystick move with baud rate",
         serial(7, 8, 55, plus(channel(1, 2400), [](auto& i) { i.parameter.cmd.joystickMode = 1; })),
         s + "action=write&instruct=move&device=SLAVE&channel=1&baudrate=2400&data=" + sp("07 D0 01 55 4A EF FF 5F 00 23 ")},
        {"table protocol bypasses", serial(7, 31, 58, plus(channel(3, 2400), [](auto& i) { i.parameter.cmd.deviceID = 5; })),
         s + "action=bypass&device=SLAVE&channel=3&baudrate=2400&data=" + sp("a0 00 05 01 00 02 20 00 d7")},
        {"table protocol without baud rate", serial(7, 32, 47, channel(3, 0)),
         s + "action=bypass&device=SLAVE&channel=3&data=" + sp("a0 01 00 00 00 00 00 00 00 af fe")},
        {"limit command", serial(7, 8, 62, channel(1, 9600)),
         s + "action=write&instruct=limit&device=SLAVE&channel=1&baudrate=9600&data=" + sp("07 D0 01 55 4C C1 FF 32")},
        {"limit command without baud rate", serial(7, 18, 63, channel(1, 0)),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 FF 01 00 07 00 57 5f")},
        {"limit command without a frame sends nothing", serial(7, 24, 62, channel(1, 9600)), ""},
        {"gesture zoom", serial(7, 18, 30, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.gestureCmd = 1; })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 FF 01 00 07 00 5C 64") + "&data2=" + stop18},
        {"camera value command", serial(7, 0, 311, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.value = 0x40; })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 D0 01 55 4C CF 40 81")},
        {"set preset the maker's way", serial(7, 8, 3, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.presetSetType = 2; })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 D0 01 3C 51 03 00 61")},
        {"set preset the maker's way falls back to the protocol's set frame",
         serial(7, 18, 3, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.presetSetType = 2; })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 FF 01 00 03 00 04 08 01 32 ")},
        {"set preset", serial(7, 29, 0, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.presetSetType = 3; })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("08 A0 01 00 03 00 01 AF 0c 01 32 ")},
        {"go to preset", serial(7, 28, 3, channel(1, 0)),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 D0 01 55 47 FF 03 6F 01 23 ")},
        {"automatic move with speeds, no stop frame", serial(7, 18, 54, plus(channel(1, 0), [](auto& i) {
             // In the automatic mode the two speeds are written into the frame: 10 and 08 appear
             // after the 04, and the sum 01+00+04+10+08 gives 1d. There is no data2, so the camera
             // keeps moving. The row after this one shows that auto pan ignores the mode.
             i.parameter.cmd.autoMoveOn = 1;
             i.parameter.cmd.xSpeed = 0x10;
             i.parameter.cmd.ySpeed = 0x08;
         })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 FF 01 00 04 10 08 1d 01 23")},
        {"auto pan is no move: its template goes, and no stop frame",
         serial(7, 18, 24, plus(channel(1, 0), [](auto& i) { i.parameter.cmd.autoMoveOn = 1; })),
         s + "action=write&device=SLAVE&channel=1&data=" + sp("07 FF 01 00 07 00 63 6b 01 23 ")},
        {"picture options and profile", serial(7, 18, 47, plus(channel(2, 0), [](auto& i) {
             // Value 1 is sent as QVGA and 2 as VGA. Both this part and the profile come after the
             // frame, and in the relay row the redirect part follows them.
             i.parameter.cmd.eptz = 2;
             i.profileIndex = 3;
         })),
         s + "action=write&device=SLAVE&channel=2&data=" + stop18 + "&eptz=VGA&profile=3"},
        {"relay through a recorder", serial(7, 18, 47, plus(channel(3, 4800), [](auto& i) {
             i.wWebServerID = 98;
             // This flag is what lets the command reach a channel's serial port behind the
             // recorder: channel=1 for the device itself and nvr_channel=3 for the recorder.
             // Without it, as in a later row, the same input goes to the master port.
             i.parameter.cmd.nvrVideoServer = 1;
             i.parameter.cmd.eptz = 1;
         })),
         s + "action=write&device=SLAVE&channel=1&baudrate=4800&data=" + stop18 +
             "&eptz=QVGA&operate=redirect&nvr_channel=3&video_source=mobile&video_path=direct"},
        {"relay limit command", serial(7, 8, 63, plus(channel(3, 4800), [](auto& i) {
             // For a hybrid recorder's IP channel the redirect part has no video_source, also when
             // the frame is a limit command.
             i.bHybridDVR = 1;
             i.bHybridSourceType = 1;
             i.parameter.cmd.nvrVideoServer = 1;
         })),
         s + "action=write&instruct=limit&device=SLAVE&channel=1&baudrate=4800&data=" + sp("07 D0 01 55 4C C2 FF 33") +
             "&operate=redirect&nvr_channel=3&video_path=direct"},
        {"relay without baud rate", serial(7, 31, 47, plus(channel(3, 0), [](auto& i) {
             i.wWebServerID = 98;
             i.parameter.cmd.nvrVideoServer = 1;
         })),
         s + "action=bypass&device=SLAVE&channel=1&data=" + sp("a0 00 01 01 00 00 00 00 fd") +
             "&operate=redirect&nvr_channel=3&video_source=mobile&video_path=direct"},
        {"recorder without video server uses the master port", serial(7, 18, 47, plus(channel(3, 4800), [](auto& i) {
             // The video server flag stays off, so the frame goes to MASTER and the 4800 baud are
             // left out, but the redirect still names channel 3.
             i.wWebServerID = 98;
         })),
         s + "action=write&device=MASTER&data=" + stop18 + "&operate=redirect&nvr_channel=3&video_source=mobile&video_path=direct"},
        {"hybrid analog channel uses the channel form", serial(7, 18, 47, plus(channel(4, 0), [](auto& i) {
             // The source type is not set, so this is an analog channel: channel 4 is used
             // directly, with no redirect, and the video server flag makes no difference.
             i.bHybridDVR = 1;
             i.parameter.cmd.nvrVideoServer = 1;
         })),
         s + "action=write&device=SLAVE&channel=4&data=" + stop18},
        {"hybrid analog channel 0 has no channel", serial(7, 18, 47, plus(channel(0, 0), [](auto& i) { i.bHybridDVR = 1; })), ""},
        {"no template", serial(7, 18, 56, channel(1, 0)), ""},
    });
}

TEST_F(QueryBytes, SerialZoomDuringAPTZScrollIsDropped) {
    // The services object is the one registered in SetUp, so the change takes effect at the next
    // request.
    services_->scrolling = true;
    // Protocol 24 has no zoom frame and would otherwise end in -5. That it gives -60 here proves
    // that the scroll is tested before the frame is looked up, and the last row shows that channel
    // 0 is covered too.
    check(2, {
        {"zoom in", serial(7, 18, 30, [](auto& i) { i.parameter.cmd.subChannel = 1; }), "", -60},
        {"even without a template", serial(7, 24, 30, [](auto& i) { i.parameter.cmd.subChannel = 1; }), "", -60},
        {"focus far", serial(7, 29, 33, [](auto& i) { i.parameter.cmd.subChannel = 0; }), "", -60},
    });
    // Code 47 carries no zoom or focus, so it must still be sent during the scroll.
    check(2, {{"a pan goes on", serial(7, 18, 47, [](auto& i) { i.parameter.cmd.subChannel = 1; }),
               "/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=1&data=" +
                   sp("07 FF 01 00 00 00 00 01 01 23 ")}});
    services_->scrolling = false;
    // The same command as in the first table, now with the scroll over: the missing frame decides
    // and the result is -5.
    check(2, {{"no template and no scroll", serial(7, 24, 30, [](auto& i) { i.parameter.cmd.subChannel = 1; }), "", -5}});
}

TEST_F(QueryBytes, PTZNamedCommandsPresetsAndAreaZoom) {
    const std::string p = "/cgi-bin/user/PTZ.cgi";
    // Sets the recorder's number for all names, so a redirect part added by mistake would show in
    // each of these rows.
    auto named = [](int code) {
        return [code](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 1;
            i.parameter.cmd.commandIndex = code;
            i.parameter.cmd.subChannel = 2;
            i.wWebServerID = 98;  // no suffix on named commands
        };
    };
    struct Name {
        int code;
        const char* query;
    } names[] = {
        {24, "action=auto_pan&channel=2"},   {30, "action=zoom_in&channel=2"},    {31, "action=zoom_out&channel=2"},
        {32, "action=focus_in&channel=2"},  {33, "action=focus_out&channel=2"},  {47, "action=stop&channel=2"},
        {54, "action=left&speed_x=120&channel=2"},  {55, "action=up&speed_y=120&channel=2"},
        {57, "action=down&speed_y=120&channel=2"},  {58, "action=right&speed_x=120&channel=2"},
        {67, "action=up_left&speed_x=120&speed_y=120&channel=2"},
        {68, "action=up_right&speed_x=120&speed_y=120&channel=2"},
        {69, "action=down_left&speed_x=120&speed_y=120&channel=2"},
        {70, "action=down_right&speed_x=120&speed_y=120&channel=2"},
        {319, "action=menu_entry&channel=2"}, {320, "action=enter&channel=2"}, {321, "action=menu_exit&channel=2"},
    };
    std::vector<Row> rows;
    // The query doubles as the row's name. It is a literal, so the pointer stays valid after the
    // loop.
    for (const auto& n : names) rows.push_back({n.query, named(n.code), p + "?" + n.query});
    rows.push_back({"unknown code is bare", named(56), p});
    // The command index is left alone and the request must say num=1, because presets count from 0
    // in the block and from 1 on the wire.
    rows.push_back({"go to preset 1", [](auto& i) { i.iCGIActionID = 97; i.parameter.cmd.subChannel = 2; },
                    p + "?action=goto_preset&num=1&channel=2"});
    rows.push_back({"set preset 6", [](auto& i) {
                        i.iCGIActionID = 98;
                        // Index 5 is sent as num=6.
                        i.parameter.cmd.commandIndex = 5;
                        i.parameter.cmd.subChannel = 3;
                    },
                    p + "?action=set_preset&num=6&channel=3"});
    rows.push_back({"unlisted action is bare", act(2), p});
    // The zoom width is filled in although the plain point row does not send it: ZoomWidth appears
    // only when a direction is given. The channel in ptz_info stays unset, which a camera without
    // a recorder requires.
    auto area = [](std::function<void(_tagZKV_CGIInfo&)> more) {
        return [more](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 5;
            auto& z = i.parameter.ptz_info;
            z.xCoord = 10, z.yCoord = 20, z.width = 640, z.height = 480, z.zoomWidth = 100;
            more(i);
        };
    };
    rows.push_back({"point", area([](auto&) {}), p + "?action=set&info=coordinates&PointX=10&PointY=20&Resolution=640x480"});
    rows.push_back({"zoom in to the maximum", area([](auto& i) {
                        // Direction 1 is zoom_in and brings the zoom width with it; the dptz flag
                        // adds preset_type=zoom_max at the end.
                        i.parameter.ptz_info.directory = 1;
                        i.parameter.ptz_info.dptz = 1;
                    }),
                    p + "?action=set&info=coordinates&PointX=10&PointY=20&Resolution=640x480&ZoomWidth=100"
                        "&Direction=zoom_in&preset_type=zoom_max"});
    rows.push_back({"electronic zoom out of a profile", area([](auto& i) {
                        // Direction -1 is zoom_out. Setting eptz changes info from coordinates to
                        // eptz and adds ROI and the size name, and Profile comes last.
                        i.parameter.ptz_info.directory = -1;
                        i.parameter.ptz_info.eptz = 1;
                        i.parameter.ptz_info.roi = 1;
                        i.profileIndex = 2;
                    }),
                    p + "?action=set&info=eptz&PointX=10&PointY=20&Resolution=640x480&ZoomWidth=100&Direction=zoom_out"
                        "&ROI=1&eptz=QVGA&Profile=2"});
    rows.push_back({"through a recorder, the suffix names the command's channel", area([](auto& i) {
                        i.wWebServerID = 98;
                        // The two channel fields get different values, 3 and 4, to show which one
                        // is used: the redirect must say nvr_channel=4, from the command's field.
                        i.parameter.ptz_info.subChannel = 3;
                        i.parameter.ptz_info.eptz = 2;
                        i.parameter.cmd.subChannel = 4;
                    }),
                    p + "?action=set&info=eptz&PointX=10&PointY=20&Resolution=640x480&ROI=0&eptz=VGA"
                        "&operate=redirect&nvr_channel=4&video_source=mobile&video_path=direct"});
    rows.push_back({"hybrid IP channel", area([](auto& i) {
                        // The counterpart of the last row of this test: with source type 1 the
                        // request is redirected, without it a hybrid channel is refused.
                        i.bHybridDVR = 1;
                        i.bHybridSourceType = 1;
                        i.parameter.ptz_info.subChannel = 3;
                        i.parameter.cmd.subChannel = 3;
                    }),
                    p + "?action=set&info=coordinates&PointX=10&PointY=20&Resolution=640x480"
                        "&operate=redirect&nvr_channel=3&video_path=direct"});
    // A channel number makes sense here only behind a recorder, so with neither a server number
    // nor an IP channel nothing is sent.
    rows.push_back({"a camera channel is refused", area([](auto& i) { i.parameter.ptz_info.subChannel = 2; }), ""});
    rows.push_back({"a hybrid analog channel is refused", area([](auto& i) { i.bHybridDVR = 1; }), ""});
    check(4, rows);
}

// --- Push registration ------------------------------------------------------------------------

void fillToken(_tagZKV_CGIInfo& i, uint8_t byte) { std::memset(i.parameter.notify_info.tokenID, byte, 32); }

TEST(PushToken, IsNinetyFiveCharacters) {
    uint8_t token[32];
    std::memset(token, 0xAB, sizeof token);
    std::string text = device::tokenText(token);
    // 32 bytes of two digits are 64 characters, and the 31 commas between them make 95.
    EXPECT_EQ(text.size(), 95u);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += i ? ",ab" : "ab";
    EXPECT_EQ(text, expected);
    // Small values show that the leading zero is kept. The first 15 characters are five bytes with
    // their commas, and a missing zero would shift them.
    for (int i = 0; i < 32; ++i) token[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(device::tokenText(token).substr(0, 15), "00,01,02,03,04,");
}

// LockTime is the phone's wall-clock time: UTC seconds plus the offset in force, summer time included.
TEST(PushToken, LockTimeIsTheLocalWallClock) {
    // The text is copied at once because setenv may invalidate the pointer from getenv. Afterwards
    // old serves only to tell an unset variable from an empty one.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    // Five hours behind UTC in winter and four in summer, with fixed rules in the string itself,
    // so the test does not depend on the machine's time zone files. tzset() then makes the C
    // library take the new value.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    const time_t winter = 1704067200;  // 2024-01-01 00:00:00 UTC
    const time_t summer = 1719792000;  // 2024-07-01 00:00:00 UTC
    // 1704067200 less 18000 is 1704049200.
    EXPECT_EQ(device::localLockTime(winter), static_cast<unsigned long>(winter - 5 * 3600));
    // 1719792000 less 14400 is 1719777600; using the winter offset here would be off by an hour.
    EXPECT_EQ(device::localLockTime(summer), static_cast<unsigned long>(summer - 4 * 3600));
    // The second zone shows that the offset is worked out per call and not remembered from the
    // first one: in UTC the time comes back unchanged.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(device::localLockTime(summer), static_cast<unsigned long>(summer));
    // The zone belongs to the whole process, so it is put back for later tests. The checks above
    // use EXPECT, which does not leave the function, so this runs even after a failed comparison.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(QueryBytes, PushRemovalKeyAndTone) {
    std::string token;
    for (int i = 0; i < 32; ++i) token += i ? ",0f" : "0f";
    // Fills in more than any single request needs; each expected target then shows which of the
    // fields are used.
    auto notify = [](std::function<void(_tagZKV_CGIInfo&)> more) {
        return [more](_tagZKV_CGIInfo& i) {
            fillToken(i, 0x0F);
            // The space and the # have to be encoded, while the colons of the MAC address on the
            // next line stay as they are.
            std::strcpy(i.parameter.notify_info.session, "s 1#");
            std::strcpy(i.parameter.notify_info.name, "00:11:22:33:44:55");
            // An account name is present but must not appear: the comparison is made against a
            // request without an account header.
            std::strcpy(i.chCloudAccount, "someone");
            more(i);
        };
    };
    // One flag selects the script; session, address and token are the same for both.
    check(11, {{"removal from the device list",
                notify([](auto& i) { i.parameter.notify_info.removeNotifyDevice = 1; }),
                "/cgi-bin/RemoveNotifyDevice.cgi?SessionID=s%201%23&MAC=00:11:22:33:44:55&TokenID=" + token},
               {"removal from the push database", notify([](auto&) {}),
                "/cgi-bin/PushNotifyDBRemove.cgi?SessionID=s%201%23&MAC=00:11:22:33:44:55&TokenID=" + token}},
          false);
    check(12, {{"key by text", notify([](auto& i) {
                    // With kind 1 the name field is sent as encoded text under KEY, otherwise
                    // under MAC. The & and = in the sample would split the query if they were left
                    // alone.
                    i.parameter.notify_info.keyKind = 1;
                    std::strcpy(i.parameter.notify_info.name, "k&ey=1 2");
                }),
                "/cgi-bin/GetKey.cgi?KEY=k%26ey%3D1%202"},
               {"key by MAC address", notify([](auto&) {}), "/cgi-bin/GetKey.cgi?MAC=00:11:22:33:44:55"}},
          false);
    check(24, {{"tone", notify([](auto&) {}),
                "/cgi-bin/PushSetSound.cgi?SessionID=s%201%23&DeviceType=Iphone&TokenID=" + token + "&SoundName=bell%202.caf"}},
          false);
}

TEST_F(QueryBytes, PushChannelRegistration) {
    std::string token;
    for (int i = 0; i < 32; ++i) token += i ? ",ab" : "ab";
    // Level 0, 1 or 2 selects the supervisor, power or user directory. Method 1 talks to the
    // device directly and 0 goes through the relay script.
    auto reg = [](uint8_t level, uint8_t method, int channel, uint8_t on, uint8_t reset) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 77;
            fillToken(i, 0xAB);
            auto& n = i.parameter.notify_info;
            n.userLevelID = level, n.method = method, n.channel = channel, n.actionSwitch = on, n.resetBadgeNum = reset;
        };
    };
    // The channel mask is read bit by bit, with bit 0 as channel 1: 0x8005 has bits 0, 2 and 15
    // and gives 1,3,16. 0x30000 has only bits 16 and 17, so the Channel part is left out as it is
    // for 0. A badge reset turns ON into START, but a switch that is off stays OFF.
    check(6, {
        {"channels 1, 3 and 16 with a badge reset", reg(1, 1, 0x8005, 1, 1),
         "/cgi-bin/power/IphoneConnect.cgi?TokenID=" + token + "&Channel=1,3,16&Status=START"},
        {"no channel part for 0", reg(2, 1, 0, 1, 0), "/cgi-bin/user/IphoneConnect.cgi?TokenID=" + token + "&Status=ON"},
        {"only bits 0 to 15 count", reg(0, 1, 0x30000, 0, 1),
         "/cgi-bin/supervisor/IphoneConnect.cgi?TokenID=" + token + "&Status=OFF"},
    });
    // Through the relay: the inner request travels in standard Base64.
    _tagZKV_CGIInfo info = block(6, 0, port());
    // Bits 1 and 2 give channels 2 and 3. The level shows only in the outer path; the inner
    // request has no level directory.
    reg(0, 0, 0x0006, 1, 0)(info);
    std::string path;
    std::string query = capturedQuery(info, &path);
    EXPECT_EQ(path, "/cgi-bin/supervisor/SMSServer.cgi?");
    // rfind with position 0 tests for a prefix. It has to hold before the 21 characters of that
    // prefix are cut off below.
    ASSERT_EQ(query.rfind("action=redirect&data=", 0), 0u) << query;
    auto inner = decode64(query.substr(21), kStandard, '=');
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, "/cgi-bin/IphoneConnect.cgi?TokenID=" + token + "&Channel=2,3&Status=ON");
}

// Adds sendNotify() for requests that contain the current time, which cannot be part of a fixed
// expected text: the time is checked against a range and cut off, and the rest is compared
// exactly.
class PushSwitch : public QueryBytes {
protected:
    // The query with its LockTime checked against the wall clock around the call and removed.
    std::string sendNotify(const _tagZKV_CGIInfo& info, std::string* path, int* result = nullptr) {
        // Reading the clock before and after the call gives a range that still holds when the
        // second changes in between.
        const unsigned long before = device::localLockTime(std::time(nullptr));
        std::string query = capturedQuery(info, path, result);
        const unsigned long after = device::localLockTime(std::time(nullptr));
        std::string text = query;
        // Relay requests are unwrapped here, so the LockTime inside them gets the same check as in
        // the direct form.
        if (query.rfind("action=redirect&data=", 0) == 0) {
            auto inner = decode64(query.substr(21), kStandard, '=');
            // Returns a text that can match no expected query, so the caller's comparison fails
            // and prints what was sent.
            if (!inner) return "(not Base64) " + query;
            text = *inner;
        }
        size_t at = text.find("&LockTime=");
        // A request without the field comes back whole and the time check is skipped, so the
        // caller's comparison is what notices it.
        if (at == std::string::npos) return text;
        unsigned long lock = std::stoul(text.substr(at + 10));
        EXPECT_GE(lock, before);
        EXPECT_LE(lock, after);
        // Relies on LockTime being the last part: anything that came after it would be cut off too
        // and go unchecked.
        return text.substr(0, at);
    }
};

TEST_F(PushSwitch, DirectAndRelayForms) {
    std::string token;
    for (int i = 0; i < 32; ++i) token += i ? ",ab" : "ab";
    // Action 10 switches notifications and 11 resets the badge. Sound and alert are set in the
    // badge rows as well, although the request must ignore them.
    auto sw = [](int action, uint8_t method, uint8_t level, uint8_t on, uint8_t sound, uint8_t alert, const char* name) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = action;
            fillToken(i, 0xAB);
            auto& n = i.parameter.notify_info;
            n.method = method, n.userLevelID = level, n.actionSwitch = on, n.sndSwitch = sound, n.alertMessage = alert;
            std::strcpy(n.name, name);
        };
    };
    const std::string app = "&AppID=com_korvel_vistamoor_plus";
    // The rows show when parts appear: Sound only when switching on, with the tone's name or OFF,
    // and SystemAlert only with the alert flag. Methods 1 and 2 both go directly to Notify.cgi; 0
    // uses the relay.
    struct Case {
        const char* name;
        std::function<void(_tagZKV_CGIInfo&)> fill;
        const char* path;
        std::string inner;  // without LockTime
    } cases[] = {
        {"on, with tone and alerts", sw(10, 1, 2, 1, 1, 1, "Ann's phone & co"), "/cgi-bin/user/Notify.cgi?",
         "action=ON&TokenID=" + token + "&Sound=bell%202.caf&MachineName=Ann's%20phone%20%26%20co&MultiLanguage=ON"
         "&SystemAlert=1" + app},
        {"on, silent", sw(10, 2, 1, 1, 0, 0, "P"), "/cgi-bin/power/Notify.cgi?",
         "action=ON&TokenID=" + token + "&Sound=OFF&MachineName=P&MultiLanguage=ON" + app},
        {"off has no sound part", sw(10, 1, 0, 0, 1, 0, "P"), "/cgi-bin/supervisor/Notify.cgi?",
         "action=OFF&TokenID=" + token + "&MachineName=P&MultiLanguage=ON" + app},
        {"badge reset", sw(11, 1, 0, 1, 1, 1, "P"), "/cgi-bin/supervisor/Notify.cgi?",
         "TokenID=" + token + "&Badge=Reset" + app},
        {"relay of the badge reset", sw(11, 0, 2, 1, 1, 1, "P"), "/cgi-bin/user/SMSServer.cgi?",
         "/cgi-bin/Notify.cgi?TokenID=" + token + "&Badge=Reset" + app},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _tagZKV_CGIInfo info = block(5, 0, port());
        c.fill(info);
        std::string path;
        EXPECT_EQ(sendNotify(info, &path), c.inner);
        EXPECT_EQ(path, c.path);
    }

    // The relay form carries the phone's name in the devices' URL-safe Base64 inside the outer one.
    _tagZKV_CGIInfo info = block(5, 0, port());
    sw(10, 0, 0, 1, 0, 1, "Ann's phone ü")(info);
    std::string path;
    std::string inner = sendNotify(info, &path);
    EXPECT_EQ(path, "/cgi-bin/supervisor/SMSServer.cgi?");
    const std::string head = "/cgi-bin/Notify.cgi?action=ON&TokenID=" + token + "&Sound=OFF&MachineName=";
    // Stops the test on a wrong beginning, since the cut on the next line would otherwise leave a
    // meaningless rest.
    ASSERT_EQ(inner.rfind(head, 0), 0u) << inner;
    std::string rest = inner.substr(head.size());
    const std::string tail = "&MultiLanguage=ON&SystemAlert=1" + app;
    // Without this guard the unsigned subtraction below would wrap for a rest that is too short.
    ASSERT_GE(rest.size(), tail.size());
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
    // What is left between head and tail is the name alone. It uses the second alphabet, so
    // decoding with the standard one would fail on * or -.
    auto name = decode64(rest.substr(0, rest.size() - tail.size()), kSafe, '_');
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "Ann's phone ü");

    int result = 0;
    _tagZKV_CGIInfo other = block(5, 12, port());
    EXPECT_EQ(capturedQuery(other, nullptr, &result), "");
    EXPECT_EQ(result, -5) << "only actions 10 and 11";

    // The device takes at most 511 characters of inner request: a longer one is not cut short
    // (it would lose its application and time parts) but not sent at all.
    struct Limit {
        size_t tone;
        bool sent;
    } limits[] = {{60, true}, {400, false}};
    for (const auto& l : limits) {
        SCOPED_TRACE(l.tone);
        // The tone's length is what moves the inner request across the limit. With 60 characters
        // it comes to about 472: the name's 131 bytes take 176 in Base64 and the fixed parts,
        // token and time the rest. With 400 it is about 812.
        services_->tone = std::string(l.tone, 't');
        _tagZKV_CGIInfo longOne = block(5, 0, port());
        // The filler holds only a pointer to the temporary string. That works because it is called
        // in the same expression, before the temporary is destroyed.
        sw(10, 0, 0, 1, 1, 1, std::string(131, 'n').c_str())(longOne);
        std::string query = capturedQuery(longOne, nullptr, &result);
        EXPECT_EQ(!query.empty(), l.sent);
        if (!l.sent) EXPECT_EQ(result, -5);
        else EXPECT_LE(decode64(query.substr(21), kStandard, '=')->size(), 511u);
    }
}

// --- Rule.cgi -------------------------------------------------------------------------------

// A small scenario editor's records, owned by the test.
struct RuleFixture {
    // Each record has its own allocation, so the pointers between records stay valid when these
    // vectors grow. The fixture must outlive every request that uses its records.
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<std::unique_ptr<_tagZKV_RuleKeyValue>> pairs;
    std::vector<std::unique_ptr<_tagZKV_RuleProperty>> props;
    std::vector<std::unique_ptr<_tagZKV_RuleMiscItem>> items;
    _tagZKV_RuleItem rule{};
    _tagZKV_RuleTimer timer{};

    // Makes a writable copy with its terminating null, as the records take char pointers that are
    // not const.
    char* text(const std::string& s) {
        texts.push_back(std::make_unique<char[]>(s.size() + 1));
        std::memcpy(texts.back().get(), s.c_str(), s.size() + 1);
        return texts.back().get();
    }
    _tagZKV_RuleKeyValue* pair(const char* key, const char* value, _tagZKV_RuleKeyValue* next = nullptr) {
        // A null value stays null and is kept apart from an empty string, because the serialiser
        // is tested with both. Chains are written from the inside out: the pair given as next is
        // built first.
        pairs.push_back(std::make_unique<_tagZKV_RuleKeyValue>(_tagZKV_RuleKeyValue{text(key), value ? text(value) : nullptr, next}));
        return pairs.back().get();
    }
    _tagZKV_RuleProperty* prop(const char* name, const char* kind, const char* type, _tagZKV_RuleProperty* next) {
        props.push_back(std::make_unique<_tagZKV_RuleProperty>(_tagZKV_RuleProperty{0, text(name), text(kind), text(type), next}));
        return props.back().get();
    }
    _tagZKV_RuleMiscItem* item(uint8_t idx, uint8_t kind, const char* name, _tagZKV_RuleKeyValue* define,
                               _tagZKV_RuleProperty* defs, _tagZKV_RuleKeyValue* values, int templateIdx = 0) {
        // make_unique clears the record, so pNext is null until another item is added behind it.
        items.push_back(std::make_unique<_tagZKV_RuleMiscItem>());
        auto* m = items.back().get();
        m->itemIdx = idx, m->itemKind = kind, m->pName = text(name), m->pDefine = define, m->pPropertyDef = defs;
        m->pValueList = values, m->templateIdx = templateIdx;
        // The order of the calls is the order of the list. The first item becomes the rule's head
        // and each later one is hooked to the one before; items.size() already counts the new one,
        // hence the minus 2.
        if (items.size() > 1) items[items.size() - 2]->pNext = m;
        else rule.pMiscItem = m;
        return m;
    }
};

TEST_F(QueryBytes, RuleReadsSwitchesAndDeletes) {
    const std::string r = "/cgi-bin/supervisor/Rule.cgi";
    static char eventName[] = "Motion Detect";
    // Static so that the lambdas can use it without a capture. All rows share it.
    static _tagZKV_RuleItem rule{};
    rule.templateIdx = 3;
    rule.ruleIdx = 2;
    auto cmd = [](int action, int idx, int type, std::function<void(_tagZKV_RuleCommand&)> more = nullptr) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = action;
            auto& c = i.parameter.rule_info;
            c.cmdIdx = static_cast<uint8_t>(idx);
            c.type = static_cast<uint8_t>(type);
            // Differs from the rule's own template 3 to show the source: the property read must
            // say T6, from the command, while the switches and deletes say T3, from the rule.
            c.templateIdx = 6;
            c.timerIdx = 4;
            c.pName = eventName;
            c.pRuleItem = &rule;
            // Comes last so that a row can take away the name or the rule and check that a missing
            // pointer sends nothing.
            if (more) more(c);
        };
    };
    // Changes the shared rule when the row is filled, just before its request is sent, so each
    // switch row sees its own value. Only 1 means ON; 2 has to give OFF.
    auto enable = [](uint8_t on) {
        return [on](_tagZKV_RuleCommand&) { rule.bEnable = on; };
    };
    check(29, {
        {"rule list", cmd(0, 1, 1), r + "?action=query&command=list_setting_item&type=template"},
        {"timer list", cmd(0, 1, 4), r + "?action=query&command=list_setting_item&type=timer"},
        {"templates", cmd(0, 2, 1), r + "?action=query&command=list_define_item&type=template"},
        {"events", cmd(0, 2, 2), r + "?action=query&command=list_define_item&type=event"},
        {"actions", cmd(0, 2, 3), r + "?action=query&command=list_define_item&type=action"},
        {"template items", cmd(0, 3, 1), r + "?action=query&command=property&type=template&item=T6"},
        {"event properties, the name encoded", cmd(0, 3, 2),
         r + "?action=query&command=property&type=event&item=Motion%20Detect"},
        {"action properties", cmd(0, 3, 3), r + "?action=query&command=property&type=action&item=Motion%20Detect"},
        {"item values name the template without T", cmd(0, 4, 9),
         r + "?action=query&command=item_value&type=template&template=3&rule=2"},
        {"unlisted read is bare", cmd(0, 1, 2), r},
        {"unknown read is bare", cmd(0, 7, 1), r},
        {"enable", cmd(1, 1, 0, enable(1)), r + "?action=set&command=edit&type=template&template=T3&rule=2&Enable=ON"},
        {"only 1 is on", cmd(1, 1, 0, enable(2)), r + "?action=set&command=edit&type=template&template=T3&rule=2&Enable=OFF"},
        {"delete a rule", cmd(1, 2, 1), r + "?action=set&command=del&type=template&template=T3&rule=2"},
        {"delete a timer", cmd(1, 2, 2), r + "?action=set&command=del&type=timer&timer=4"},
        {"delete of another type is bare", cmd(1, 2, 3), r},
        {"a change of an event sends nothing", cmd(1, 3, 2), ""},
        {"an add of an action sends nothing", cmd(1, 4, 3), ""},
        {"unknown change is bare", cmd(1, 9, 1), r},
        {"unlisted action is bare", cmd(5, 1, 1), r},
        {"a switch without its rule sends nothing", cmd(1, 1, 0, [](auto& c) { c.pRuleItem = nullptr; }), ""},
        {"an item-value read without its rule sends nothing", cmd(0, 4, 1, [](auto& c) { c.pRuleItem = nullptr; }), ""},
        {"a property read without a name sends nothing", cmd(0, 3, 2, [](auto& c) { c.pName = nullptr; }), ""},
    });
}

TEST_F(QueryBytes, RuleTimersAddAndEdit) {
    const std::string r = "/cgi-bin/supervisor/Rule.cgi?";
    static RuleFixture f;
    f.timer.index = 4;
    f.timer.pName = f.text("Night shift");
    f.timer.pStyle = f.text("Weekly");
    // Only days 0 and 5 get a plan. The weekly timer must still write D0 to D6, with a string of
    // zeros for a day whose pointer is null.
    f.timer.day[0].pDay = f.text("1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1");
    f.timer.day[5].pDay = f.text("0,0,0,0,0,0,0,0,1,1,1,1,0,0,0,0,0,0");
    static RuleFixture daily;
    // No day is filled in at all, so the add has to write zeros for D0 and, being daily, stop
    // there. An add also leaves out the timer number, which an edit sends.
    daily.timer.pName = daily.text("All day");
    daily.timer.pStyle = daily.text("Daily");
    const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    auto timer = [](int idx, _tagZKV_RuleTimer* t) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 1;
            i.parameter.rule_info.cmdIdx = static_cast<uint8_t>(idx);
            i.parameter.rule_info.type = 4;
            i.parameter.rule_info.pTimeItem = t;
        };
    };
    check(29, {
        {"edit writes every day", timer(3, &f.timer),
         r + "action=set&command=edit&type=timer&timer=4&style=Weekly&name=Night%20shift&enable=ON"
             "&D0=1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1&D1=" + zeros + "&D2=" + zeros + "&D3=" + zeros + "&D4=" + zeros +
             "&D5=0,0,0,0,0,0,0,0,1,1,1,1,0,0,0,0,0,0&D6=" + zeros},
        {"a daily add writes D0 only", timer(4, &daily.timer),
         r + "action=set&command=add&type=timer&style=Daily&name=All%20day&enable=ON&D0=" + zeros},
        {"no timer, no request", timer(4, nullptr), ""},
    });
}

TEST_F(QueryBytes, RuleItemsSerialise) {
    const std::string r = "/cgi-bin/supervisor/Rule.cgi?";
    static RuleFixture f;
    f.rule.templateIdx = 3;
    f.rule.ruleIdx = 2;
    f.rule.pName = f.text("Front & Back door");
    // Both door items point to the same definition. The group's name is its second element without
    // the first letter, so xDoor gives Door, and the items of the group are listed together in
    // Door.Items=Front,Back.
    auto* doors = f.pair("Template.T3.Item1", "List,xDoor,whatever");
    auto* act = f.pair("Template.T3.Item2", "Tmpl,yAct");
    // The type decides how a value is written: the two kinds of B64_STR as Base64, STR
    // percent-encoded, a list or NUM unchanged. One entry is spelled edit and the others Edit, and
    // both must work.
    auto* defs = f.prop("Mail", "edit", "EMAIL_ADDR_B64_STR(64)",
                        f.prop("Note", "Edit", "STR(32)",
                               f.prop("Mode", "List", "A,B", f.prop("Key", "Edit", "B64_STR(16)",
                                                                     f.prop("Count", "Edit", "NUM(1,9)", nullptr)))));
    // The last two pairs, one with an empty value and one with none, must leave no trace in the
    // query. The item's index 0 is written as I1.
    f.item(0, 0, "Front", doors, defs,
           f.pair("Mail", "a@b.c", f.pair("Note", "hi there&x", f.pair("Mode", "A,B", f.pair("Empty", "", f.pair("Gone", nullptr))))));
    // Values follow the order of this list and not that of the definitions, so Count comes before
    // Key.
    f.item(1, 0, "Back", doors, defs, f.pair("Count", "5", f.pair("Key", "k=1")));
    // An item of kind 1 names a template, and only the low byte of the number counts: 0x105 gives
    // Act=T5.
    f.item(2, 1, "Other", act, nullptr, nullptr, 0x105);
    f.item(3, 2, "Siren", act, defs, f.pair("Mode", "B"));
    static RuleFixture bad;
    bad.rule.templateIdx = 1;
    bad.rule.pName = bad.text("x");
    // The definition has no second element to take a group name from, so nothing may be sent.
    bad.item(0, 0, "Only", bad.pair("Template.T1.Item1", "single"), nullptr, nullptr);
    static RuleFixture undefined;
    undefined.rule.templateIdx = 1;
    undefined.rule.pName = undefined.text("x");
    undefined.item(0, 2, "A", undefined.pair("Template.T1.Item1", "L,zA"), nullptr, undefined.pair("P", "1"));
    // The first item is complete, but this one has no definition. The whole request has to be
    // dropped, not just this item.
    undefined.item(1, 2, "B", nullptr, nullptr, undefined.pair("P", "2"));
    auto rule = [](int idx, _tagZKV_RuleItem* item) {
        return [=](_tagZKV_CGIInfo& i) {
            i.iCGIActionID = 1;
            i.parameter.rule_info.cmdIdx = static_cast<uint8_t>(idx);
            i.parameter.rule_info.type = 1;
            i.parameter.rule_info.pRuleItem = item;
        };
    };
    const std::string items = "&Door.Items=Front,Back&Door.I1.Front.Mail=YUBiLmM=&Door.I1.Front.Note=hi%20there%26x"
                              "&Door.I1.Front.Mode=A,B&Door.I2.Back.Count=5&Door.I2.Back.Key=az0x&Act=T5"
                              "&Act.I4.Siren.Mode=B";
    // Edit and add share the items text; the edit names rule=2, while an add has no rule number to
    // send.
    check(29, {
        {"edit", rule(3, &f.rule),
         r + "action=set&command=edit&type=template&template=T3&rule=2&Name=Front%20%26%20Back%20door" + items},
        {"add", rule(4, &f.rule), r + "action=set&command=add&type=template&template=T3&Name=Front%20%26%20Back%20door" + items},
        {"a group definition of one element stops the build", rule(4, &bad.rule), ""},
        {"an item without a group definition stops the build", rule(4, &undefined.rule), ""},
        {"no rule, no request", rule(4, nullptr), ""},
    });
}

}  // namespace
