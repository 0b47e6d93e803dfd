// The command workers through the real request engine against the simulated device: the
// requests the device captured (bytes and order), the follow-ups, the scripted refusals and
// their messages, and the state a success changes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "BuildPaths.h"
#include "compat/Clock.h"
#include "kit/RunLoop.h"
#include "live_view_support.h"
#include "tests/support/DevSim.h"

using namespace liveviewtest;
using namespace std::chrono_literals;

namespace {

char* heapText(const std::string& text) {
    char* p = new char[text.size() + 1];
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// The live view of one device whose commands go through the request engine to devsim.
struct DeviceView {
    explicit DeviceView(const std::string& scenario = testsupport::readFile(VM_DEVSIM_SCENARIOS "/live-commands.json"))
        : device(scenario) {
        view = makeCapturingView(host, table);
        view->setCommandSender(nullptr);
        item = makeDevice("cam", 0);
        item->setIpAddress("127.0.0.1");
        item->setPort(std::to_string(device.port()));
        item->setUserName("admin");
        item->setPassword("admin123");
        view->setCurAddrItem(item);
    }
    ~DeviceView() {
        view->waitCommandsIdle(10s);
        kit::RunLoop::main().runUntilIdle();
    }
    // A recorder showing `channel` on a Pelco-D head of address 1.
    void recorderChannel(int channel) {
        showRecorderChannel(*view, *item, channel);
        auto record = view->liveInfoRecord(1);
        record->capability.ch[channel - 1].deviceCode = 18;
        record->capability.ch[channel - 1].deviceID = 1;
    }
    // Sends one command and runs the main loop until its finishing ran.
    void command(int action, int param, bool gesture = false, bool autoMove = false) {
        view->sendDeviceCommand(action, param, gesture ? 1 : 0, false, false, autoMove);
        ASSERT_TRUE(view->waitCommandsIdle(20s)) << device.log();
        kit::RunLoop::main().runUntilIdle();
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> got;
        for (const auto& r : device.captured()) got.push_back(target(r));
        return got;
    }

    testsupport::DevSim device;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    DecodeTable table;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<AddrItem> item;
};

const std::string kSerial3 = "/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=3&data=";
const std::string kStop3 = kSerial3 + "07%20FF%2001%2000%2000%2000%2000%2001%2001%2023%20";

struct DeviceCase {
    const char* name;
    std::function<void(DeviceView&)> setup;
    int action, param;
    bool gesture, autoMove;
    std::vector<std::string> requests;  // each a prefix of the captured target, in order
    std::vector<std::string> messages;
    std::function<void(DeviceView&)> check;
};

class DeviceCommands : public testing::TestWithParam<DeviceCase> {};

}  // namespace

TEST(DeviceCommand, ExactRequestBytes) {
    DeviceView d;
    ASSERT_TRUE(d.device.ok()) << d.device.error();
    d.command(21, 5);
    const auto captured = d.device.captured();
    ASSERT_EQ(captured.size(), 1u) << d.device.log();
    const std::string expected =
        "GET /cgi-bin/user/Config.cgi?action=set&Camera.General.IRControl.Value=0&Camera.General.IRIntensity.Value=5 "
        "HTTP/1.1\r\n"
        "Accept: */*\r\n"
        "Accept-Language: en-us\r\n"
        "User-Agent: KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(d.device.port()) +
        "\r\n"
        "Connection: Close\r\n"
        "Authorization: Basic YWRtaW46YWRtaW4xMjM=\r\n\r\n";
    EXPECT_EQ(captured[0], expected);
    EXPECT_TRUE(d.view->commandMessages.empty()) << testing::PrintToString(d.view->commandMessages);
    EXPECT_FALSE(d.view->bProcessCmd);
    EXPECT_EQ(d.view->liveInfoRecord(1)->capability.ch[0].irIntensity, 5);
}

TEST_P(DeviceCommands, CapturedRequestsAndMessages) {
    const DeviceCase& c = GetParam();
    DeviceView d;
    ASSERT_TRUE(d.device.ok()) << d.device.error();
    if (c.setup) c.setup(d);
    d.command(c.action, c.param, c.gesture, c.autoMove);
    const auto got = d.targets();
    ASSERT_EQ(got.size(), c.requests.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].substr(0, c.requests[i].size()), c.requests[i]) << "request " << i;
    EXPECT_EQ(d.view->commandMessages, c.messages);
    EXPECT_FALSE(d.view->bProcessCmd);
    EXPECT_EQ(d.view->commandsInFlight(), 0);
    if (c.check) c.check(d);
}

INSTANTIATE_TEST_SUITE_P(
    AgainstDevsim, DeviceCommands,
    testing::Values(
        // A serial move on a recorder channel, then the two stops the head needs.
        DeviceCase{"SerialMoveThenTwoStops", [](DeviceView& d) { d.recorderChannel(3); }, 7, 54, false, false,
                   {kSerial3 + "07%20FF%2001%2000%2004%20", kStop3, kStop3}, {}, nullptr},
        // A stop is followed by two more.
        DeviceCase{"StopRepeatedTwice", [](DeviceView& d) { d.recorderChannel(3); }, 7, 47, false, false,
                   {kStop3, kStop3, kStop3}, {}, nullptr},
        // A device refusal carries its own text; no stop follows a failure.
        DeviceCase{"RefusalWithText", [](DeviceView& d) { d.recorderChannel(5); }, 7, 54, false, false,
                   {"/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=5&"}, {"Disk busy"}, nullptr},
        DeviceCase{"RefusedWhilePushVideo", [](DeviceView& d) { d.recorderChannel(6); }, 7, 54, false, false,
                   {"/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=6&"},
                   {"This function is not supported when Push Video is on!"}, nullptr},
        DeviceCase{"ForbiddenCode", [](DeviceView& d) { d.recorderChannel(8); }, 7, 54, false, false,
                   {"/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=8&"}, {"Forbidden!"},
                   nullptr},
        // An auto-move stop refused with -58 goes once more, 0.2 s later.
        DeviceCase{"AutoMoveStopRetriedAfter58",
                   [](DeviceView& d) {
                       d.recorderChannel(7);
                       d.view->xAMSpeed = 40;
                       d.view->yAMSpeed = 20;
                   },
                   7, 47, false, true,
                   {"/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=7&",
                    "/cgi-bin/user/Serial.cgi?action=write&device=SLAVE&channel=7&"},
                   {}, nullptr},
        // A slow device: the command is busy until its reply, then succeeds.
        DeviceCase{"SlowDevice", nullptr, 21, 10, false, false,
                   {"/cgi-bin/user/Config.cgi?action=set&Camera.General.IRControl.Value=0&Camera.General.IRIntensity.Value=10"},
                   {},
                   [](DeviceView& d) { EXPECT_EQ(d.view->liveInfoRecord(1)->capability.ch[0].irIntensity, 10); }},
        // A forbidden door.
        DeviceCase{"DoorForbidden",
                   [](DeviceView& d) {
                       auto* door = new ZKV::_tagZKV_DoorItem{};
                       door->doorIndex = 2;
                       d.view->liveInfoRecord(1)->capability.pDoorItem = door;
                   },
                   57, 1001, false, false, {"/cgi-bin/supervisor/OverheadDoor.cgi?action=up&item=2"}, {"Forbidden!"},
                   nullptr},
        // A door title with the query's own characters arrives encoded, adding no key; on
        // success the door takes its new title.
        DeviceCase{"DoorRenameEncoded",
                   [](DeviceView& d) {
                       auto* door = new ZKV::_tagZKV_DoorItem{};
                       door->doorIndex = 2;
                       door->pName = heapText("Gate");
                       door->pSpare = heapText("A&B=C#D%E F");
                       d.view->liveInfoRecord(1)->capability.pDoorItem = door;
                   },
                   57, 1000, false, false,
                   {"/cgi-bin/supervisor/OverheadDoor.cgi?action=edit&name=A%26B%3DC%23D%25E%20F&item=2"}, {},
                   [](DeviceView& d) {
                       auto record = d.view->liveInfoRecord(1);
                       ASSERT_NE(record->capability.pDoorItem, nullptr);
                       EXPECT_STREQ(record->capability.pDoorItem->pName, "A&B=C#D%E F");
                       EXPECT_EQ(record->capability.pDoorItem->pSpare, nullptr);
                   }},
        // A picture click from a gesture: the click, then 1 s later the PTZ pass of 62.
        DeviceCase{"PictureClickSecondPass", [](DeviceView& d) { d.recorderChannel(3); }, 7, 62, true, false,
                   {kSerial3, kSerial3}, {}, nullptr},
        // A channel whose head has no PTZ protocol: the engine builds no frame, nothing is sent.
        DeviceCase{"NoPTZProtocolSendsNothing", nullptr, 7, 54, false, false, {}, {"Command sending error!"}, nullptr}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });
