// The CGI emulation through the real stream against the simulated legacy device: remote keys
// on the RS-485 bus, picture settings, accounts and the configuration round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/legacy/CKorvelStream.h"
#include "tests/support/DevSim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The credentials here are the ones SetUp logs in with, and the slave's id 5 comes back as the
// third byte of the PTZ message in the bus test.
constexpr const char* kScenario = R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
    "legacy": {"user": "admin", "password": "admin123", "masters": [{"id": 2, "type": 19}],
               "slaves": [{"id": 5, "type": 1, "protocol": 1}],
               "stream": {"pace": false, "clip_frames": 2}}})";

// GoogleTest builds a new fixture for each test, so every test gets its own simulated device and
// its own login. An account deleted or a port changed in one test does not reach the next.
class EmulationDevSimTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but not TearDown, which is why stream_ starts as
    // null and is checked there.
    void SetUp() override {
        ASSERT_TRUE(sim_.ok()) << sim_.error();
        stream_ = static_cast<CKorvelStream*>(CreateIKorvelStream());
        const std::string url = "avhttp://127.0.0.1:" + std::to_string(sim_.port("legacy")) + "/";
        ASSERT_EQ(stream_->Connect(url.c_str(), "admin", "admin123"), 1) << sim_.log();
    }
    // Runs before the members are destroyed, so the stream is released while the simulated device
    // is still running.
    void TearDown() override {
        if (stream_ != nullptr) stream_->Release();
    }
    struct Reply {
        int result;
        std::string text;
    };
    // Sends one request through the live stream and copies the reply into a string, so that the
    // library's buffer can be handed back before the test looks at the text. A request that gives
    // no buffer yields an empty text. The copy goes by the returned length, not by a terminator.
    Reply ask(const std::string& request) {
        char* reply = nullptr;
        int length = 0;
        const int result = stream_->ConfigRequest("", request.c_str(), &reply, &length);
        Reply answer{result, reply != nullptr ? std::string(reply, length) : std::string()};
        stream_->FreeBuffer(reply);
        return answer;
    }

    testsupport::DevSim sim_{kScenario};
    // A plain pointer that does not release the stream by itself; TearDown does that.
    CKorvelStream* stream_ = nullptr;
};

TEST_F(EmulationDevSimTest, RemoteKeysReachTheBusOfTheDevice) {
    // Drops what the login left in the capture, so the lists below hold just the two key requests.
    sim_.clearCaptured();
    EXPECT_EQ(ask("/cgi-bin/Serial.cgi?action=write&device=MASTER&data=02 37 00").text, "0\nOK\n") << sim_.log();
    // A PTZ slave with protocol 1 is a Pelco unit: the escape row with its id.
    EXPECT_EQ(ask("/cgi-bin/Serial.cgi?action=write&device=PTZ&data=01 00 00 00 50 1f 00").result, 1);
    // The two requests in the order sent: the recorder is addressed with MASTER=1 and no channel,
    // the PTZ slave with MASTER=0 and CH=0.
    EXPECT_EQ(sim_.captured("legacy", "rs485cmd-query"),
              (std::vector<std::string>{"Control=DA04&MASTER=1&Cookie=5A3C9D01",
                                        "Control=DA04&CH=0&MASTER=0&Cookie=5A3C9D01"}));
    const auto bodies = sim_.captured("legacy", "rs485cmd-body");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(Bytes(bodies[0].begin(), bodies[0].end()), (Bytes{0x01, 0x37, 0x01, 0x23}));
    // The eighth byte is the sum of the five before it: 0x05 + 0x00 + 0x40 + 0x20 + 0x20 = 0x85,
    // where 0x05 is the slave's id from the scenario.
    EXPECT_EQ(Bytes(bodies[1].begin(), bodies[1].end()),
              (Bytes{0x07, 0xFF, 0x05, 0x00, 0x40, 0x20, 0x20, 0x85, 0x01, 0x32}));
}

TEST_F(EmulationDevSimTest, ConfigurationRoundTrip) {
    const Reply all = ask("/cgi-bin/Config.cgi?action=get&category=*");
    ASSERT_EQ(all.result, 1) << sim_.log();
    // The line breaks around each text make it match a whole line, so a longer key or value that
    // merely contains it does not count.
    for (const char* line : {"\nNetwork.IPAddress=192.168.1.100\n", "\nNetwork.eth0.MACAddress=00:11:22:33:44:55\n",
                             "\nGeneral.DeviceTitle=DVR16CH\n", "\nAccount.User1.Username=admin\n",
                             "\nDVR.Camera.CH16.Title=CAM16\n", "\nDVR.Device.CH2.ID=2\n", "\nVideo.I0.System=PAL\n"}) {
        EXPECT_NE(all.text.find(line), std::string::npos) << line;
    }
    sim_.clearCaptured();
    // One request mixes two kinds of setting: the ports belong to the stored configuration, while
    // the picture settings go out as requests of their own, checked first below.
    ASSERT_EQ(ask("/cgi-bin/Config.cgi?action=set&Network.FTP.Port=2121&Network.WebPort=8080"
                  "&Video.I0.Jpeg.Resolution=VGA&Video.I0.Jpeg.Quality=NORMAL")
                  .result,
              1);
    EXPECT_EQ(sim_.captured("legacy", "setresolution-query"), std::vector<std::string>{"Cookie=5A3C9D01&RES=0"});
    EXPECT_EQ(sim_.captured("legacy", "setquality-query"), std::vector<std::string>{"Cookie=5A3C9D01&QUA=1"});
    // A second get shows that the ports reached the device and were not just accepted.
    const std::string network = ask("/cgi-bin/Config.cgi?action=get&category=Network.").text;
    EXPECT_NE(network.find("\nNetwork.FTP.Port=2121\n"), std::string::npos) << network;
    EXPECT_NE(network.find("\nNetwork.WebPort=8080\n"), std::string::npos) << network;
}

TEST_F(EmulationDevSimTest, AccountsChangeOnTheDevice) {
    // The life time contains a plain space, and the list below gives it back unchanged.
    ASSERT_EQ(ask("/cgi-bin/PwdGrp.cgi?action=add&user=bob&pwd=b0b&grp=USER&lifetime=1 DAY").result, 1);
    EXPECT_EQ(ask("/cgi-bin/PwdGrp.cgi?action=list").text,
              "0\nOK\nadmin.Level=SUPERVISOR\nadmin.Lifetime=INFINITE\nbob.Level=USER\nbob.Lifetime=1 DAY\n");
    // This removes the very account the stream is logged in with. The session goes on working, and
    // bob becomes the first entry of the list.
    ASSERT_EQ(ask("/cgi-bin/PwdGrp.cgi?action=del&user=admin").result, 1);
    EXPECT_EQ(ask("/cgi-bin/PwdGrp.cgi?action=list").text, "0\nOK\nbob.Level=USER\nbob.Lifetime=1 DAY\n");
    // The name is gone from the table now, so deleting it again is refused.
    EXPECT_EQ(ask("/cgi-bin/PwdGrp.cgi?action=del&user=admin").result, -3);
    // The online users come from the sessions and not from the account table, so admin is still
    // reported after its account was deleted. The last line of this reply ends without a line
    // break.
    EXPECT_EQ(ask("/cgi-bin/UserInfo.cgi?action=get").text,
              "0\nOK\nUsername=admin\nIPAddress=127.0.0.1\nLevel=SUPERVISOR\nResolution=640*552\nQuality=HIGH\n"
              "Online-Number=1");
}

// A device of the first model group reads its capability word at login; bit 1 lets a click on
// the picture centre its PTZ slave.
TEST(EmulationDevSimPointTest, ClickCentresThePtzSlave) {
    testsupport::DevSim sim(R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
        "legacy": {"user": "admin", "password": "admin123", "login": {"Product-ID": "DA16"},
                   "device_info": {"USERLEVEL": 10}, "slaves": [{"id": 3, "type": 1, "protocol": 0}],
                   "capability": 2, "stream": {"pace": false, "clip_frames": 2}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto* stream = static_cast<CKorvelStream*>(CreateIKorvelStream());
    const std::string url = "avhttp://127.0.0.1:" + std::to_string(sim.port("legacy")) + "/";
    ASSERT_EQ(stream->Connect(url.c_str(), "admin", "admin123"), 1) << sim.log();
    // The picture size is set by hand, so that the point (320, 240) is the middle of the picture.
    stream->session()->frame.width = 640;
    stream->session()->frame.height = 480;
    sim.clearCaptured();
    char* reply = nullptr;
    int length = 0;
    EXPECT_EQ(stream->ConfigRequest("", "/cgi-bin/PTZ.cgi?action=set&PointX=320&PointY=240", &reply, &length), 1);
    stream->FreeBuffer(reply);
    EXPECT_EQ(sim.captured("legacy", "rs485cmd-query"),
              std::vector<std::string>{"Control=DA04&CH=0&MASTER=0&Cookie=5A3C9D01"});
    const auto bodies = sim.captured("legacy", "rs485cmd-body");
    ASSERT_EQ(bodies.size(), 1u);
    // Level 20 (from "USERLEVEL" 10), grid 0x68, checksum (3 + 20 + 0x68 + 0x122) & 0xFF.
    EXPECT_EQ(Bytes(bodies[0].begin(), bodies[0].end()), (Bytes{7, 0xD0, 3, 20, 0x52, 0x68, 0, 0xA1, 1, 0x32}));
    stream->Release();
}

}  // namespace
