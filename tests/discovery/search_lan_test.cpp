// The search engine and its controller against simulated devices in a network namespace:
// searches in every reply form, silence, refused requests, and the commands to one device.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "discovery/SearchDeviceController.h"
#include "tests/discovery/lan_fixture.h"

using namespace discovery_test;

namespace {

// The device most tests address by MAC; kMacB is the second device where a test needs to tell two
// apart.
constexpr const char* kMacA = "00:11:22:00:00:0a";
constexpr const char* kMacB = "00:11:22:00:00:0b";

std::string device(const std::string& form, const std::string& mac, const std::string& ip,
                   const std::string& extra = "") {
    return R"({"form": ")" + form + R"(", "mac": ")" + mac + R"(", "ip": ")" + ip + R"(", "port": 80)" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

using LanSearch = LanTest;

TEST_F(LanSearch, OneRecordPerDeviceInEveryFormSortedAsText) {
    devices("[" + device("legacy", "00:11:22:00:00:01", "10.215.0.9", R"("type_id": 17)") + "," +
            device("framed", "00:11:22:00:00:02", "10.215.0.10", R"("repeat": 2, "device_type": "NVR")") + "," +
            device("both", "00:11:22:00:00:03", "10.215.0.20") + "," +
            device("xml", "00:11:22:00:00:04", "10.215.0.30", R"("web_port": "8080")") + "]");
    SearchDeviceController controller;
    // Asserted rather than expected, because the checks below index r[0] to r[3].
    ASSERT_EQ(controller.Search(100, 224), 4);
    const SearchDeviceRecord* r = controller.pData();
    EXPECT_STREQ(r[0].ip, "10.215.0.10");
    EXPECT_EQ(r[0].framed, 1);
    EXPECT_STREQ(r[0].deviceType, "NVR");
    EXPECT_STREQ(r[1].ip, "10.215.0.20");
    EXPECT_STREQ(r[1].mac, "00:11:22:00:00:03");
    EXPECT_STREQ(r[2].ip, "10.215.0.30") << "a camera's address comes from its reply text";
    EXPECT_EQ(r[2].xml, 1);
    // The first argument is the index in the sorted result, the second a key; for a camera, key 1
    // reads back the scripted web port as text.
    EXPECT_EQ(controller.getDeviceValueForKey(2, 1).value_or(""), "8080");
    EXPECT_FALSE(controller.getDeviceValueForKey(0, 1)) << "not a camera record";
    EXPECT_STREQ(r[3].ip, "10.215.0.9");
    EXPECT_EQ(r[3].typeId, 17);
    EXPECT_EQ(r[3].framed, 0);

    // The same count again reuses the array (its camera text freed first; ASan watches).
    EXPECT_EQ(controller.Search(100, 224), 4);
    // A search for one record ends at the first.
    SearchDeviceRecord one[1];
    // The fourth argument makes the caller's own array receive the records. Four devices would
    // answer, so a count of 1 shows that the limit ended the search.
    EXPECT_EQ(controller.Search(1, 224, nullptr, one), 1);
}

// Cameras alone are not reported: the family search that comes first found nothing.
TEST_F(LanSearch, CamerasCountOnlyAfterAFamilyDevice) {
    devices("[" + device("xml", kMacA, "10.215.0.30") + "]");
    SearchDeviceController controller;
    EXPECT_EQ(controller.Search(100, 224), 0);
}

TEST_F(LanSearch, SilenceSendsOneSearchAndFindsNothing) {
    auto& sim = devices("[]");
    SearchDeviceController controller;
    const auto started = compat::now();
    EXPECT_EQ(controller.Search(100, 224), 0);
    const auto took = compat::now() - started;
    // Only a lower bound is checked: with no replies the search must keep listening for at least a
    // second, while a slow machine may take longer without failing.
    EXPECT_GE(took, std::chrono::seconds(1));
    // The simulator may record the packet after Search has returned, so wait for it before reading
    // the list.
    ASSERT_TRUE(sim.waitForCaptured(1, std::chrono::seconds(2), "discovery"));
    const std::vector<std::string> sent = sim.captured("discovery");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 204u);
    // The explicit length 10 keeps the terminating NUL in the expected string. Without it the
    // string would stop at nine characters and never equal the ten-character prefix.
    EXPECT_EQ(sent[0].substr(0, 10), std::string("AV_SEARCH\0", 10));
    EXPECT_TRUE(sim.waitForCaptured(1, std::chrono::seconds(2), "cameras")) << "the camera search still goes out";
}

TEST_F(LanSearch, RefusedRequestsSendNothing) {
    auto& sim = devices("[" + device("legacy", kMacA, "10.215.0.9") + "]");
    CDeviceSearch engine;
    // One record more than the engine accepts, and the buffer really has that size, so the refusal
    // comes from the count alone.
    std::vector<SearchDeviceRecord> records(1025);
    EXPECT_EQ(engine.Search(records.data(), 1025, 224), 0);
    EXPECT_EQ(engine.Search(records.data(), 10, 2), 0);
    // A real search afterwards is the first request the devices saw.
    EXPECT_EQ(engine.Search(records.data(), 10, 1), 1);
    // The real search proves the simulator was listening, so exactly one captured packet means
    // that neither refused call sent anything. An empty list without that search would prove less.
    EXPECT_EQ(sim.captured("discovery").size(), 1u);
    EXPECT_STREQ(records[0].ip, "10.215.0.9");
}

TEST_F(LanSearch, HeldReplyPortFailsUnsent) {
    auto& sim = devices("[" + device("legacy", kMacA, "10.215.0.9") + "]");
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    // Zero-initialising leaves the address as INADDR_ANY, so the bind below takes UDP port 3332 on
    // every local address and the engine cannot get it for replies.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(3332);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    SearchDeviceRecord r{};
    copyField(r.mac, kMacA);
    CDeviceSearch engine;
    EXPECT_EQ(engine.SetDevice(&r, 26), 0);
    EXPECT_EQ(engine.Search(&r, 1, 224), 0);
    close(held);
    // Gives a packet sent by mistake time to arrive; checking at once could pass before the
    // simulator had recorded it.
    compat::sleepMs(200);
    EXPECT_TRUE(sim.captured("discovery").empty());
}

// One command to one device: the device's scripted replies, the operation, and what comes back.
struct CommandCase {
    const char* name;
    // One object from device(); the loop wraps it in brackets to make a list.
    std::string device;
    int operation;
    int command;  // the record's command (framed) or result byte (26)
    int expected;
    int resultAfter;  // the record's command afterwards (-1000: not looked at)
    // Expected r.ddns afterwards; null skips the check.
    const char* ddnsAfter;
};

TEST_F(LanSearch, CommandsToOneDevice) {
    // Replies in a scripted list come in order, and the expected values show which one ended the
    // wait. For 27 the replies are -84 then 1, and the record ending with -84 means the second was
    // not taken. For 26 they are 0 then 1, and ending with 1 means the first was passed over.
    const CommandCase cases[] = {
        {"26 keeps waiting past a result of 0",
         device("legacy", kMacA, "10.215.0.9", R"("legacy": {"26": [{"result": 0}, {"result": 1}]})"), 26, 68, 1, 1,
         nullptr},
        {"26 fails on -35, which the record keeps",
         device("legacy", kMacA, "10.215.0.9", R"("legacy": {"26": [{"result": -35}]})"), 26, 68, 0, -35, nullptr},
        {"2 succeeds on 1", device("legacy", kMacA, "10.215.0.9"), 2, 0, 1, -1000, nullptr},
        {"2 fails on a reply of another code",
         device("legacy", kMacA, "10.215.0.9", R"("legacy": {"2": [{"code": 3}]})"), 2, 0, 0, -1000, nullptr},
        {"27 returns at the first reply even with -84",
         device("legacy", kMacA, "10.215.0.9",
                R"("legacy": {"27": [{"result": -84, "port": 8001, "text": "mapping"}, {"result": 1}]})"),
         27, 0, 1, -84, "mapping"},
        {"226 command 11", device("framed", kMacA, "10.215.0.9"), 226, 11, 1, 1,
         "ResultCode=0&Reason=Operation Success"},
        {"226 fails on a wrong checksum",
         device("framed", kMacA, "10.215.0.9", R"("framed": {"11": [{"bad_checksum": true}]})"), 226, 11, 0, -1000,
         nullptr},
        {"226 ignores a reply naming another device, takes the next",
         device("framed", kMacA, "10.215.0.9",
                R"("framed": {"11": [{"body": "MAC=00:11:22:00:00:0b&ResultCode=9"}, {"body": "MAC=00:11:22:00:00:0a&ResultCode=0"}]})"),
         226, 11, 1, 1, "MAC=00:11:22:00:00:0a&ResultCode=0"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's simulation before devices() sets up the next. The rows share
        // one MAC and IP, so a leftover device could answer with the wrong script.
        sim.reset();
        devices("[" + c.device + "]");
        SearchDeviceRecord r{};
        copyField(r.mac, kMacA);
        copyField(r.user, "admin");
        copyField(r.password, "1234");
        copyField(r.networkType, "STATIC");
        // This field goes both ways: it carries the request in and the device's result out. In the
        // first row it goes in as 68 and comes back as 1.
        r.command = c.command;
        if (c.operation == 226) setRecordText(r, "Username=me&Password=pw");
        SearchDeviceController controller;
        // The return value and the result left in the record are separate: the 27 row returns 1
        // while the record holds -84.
        EXPECT_EQ(controller.setBrocast(c.operation, &r), c.expected);
        if (c.resultAfter != -1000) {
            EXPECT_EQ(r.command, c.resultAfter);
        }
        if (c.ddnsAfter) {
            EXPECT_STREQ(r.ddns, c.ddnsAfter);
        }
        if (c.operation == 27) {
            // The device is announced with port 80, so 8001 can only have come from the scripted
            // reply.
            EXPECT_EQ(r.port, 8001);
        }
        // Runs for every row, not just 226. The checks above are EXPECTs, which do not leave the
        // test early, so a failed one still reaches this release.
        freeRecordText(r);
    }
}

TEST_F(LanSearch, QueryOfOneDeviceTakesOnlyFramedReplies) {
    struct Case {
        const char* name;
        std::string device;
        int expected;
    } cases[] = {
        {"framed", device("framed", kMacA, "10.215.0.9", R"("device_type": "DVR")"), 1},
        {"legacy replies ignored", device("legacy", kMacA, "10.215.0.9"), 0},
        {"result 0", device("framed", kMacA, "10.215.0.9", R"("search_result": 0)"), 0},
        {"wrong checksum", device("framed", kMacA, "10.215.0.9", R"("bad_checksum": true)"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();
        devices("[" + c.device + "]");
        SearchDeviceRecord detail[1];
        SearchDeviceController controller;
        // For 225 the third argument names the device by MAC, and its single record goes to the
        // caller's array.
        EXPECT_EQ(controller.Search(1, 225, kMacA, detail), c.expected);
        if (c.expected) {
            EXPECT_STREQ(detail[0].deviceType, "DVR");
        }
    }
}

TEST_F(LanSearch, AddressOfAMacInBothReplyForms) {
    devices("[" + device("legacy", kMacA, "10.215.0.9", R"("legacy": {"29": [{"ip": "10.215.0.77", "port": 8081}]})") +
            "," +
            device("legacy", kMacB, "10.215.0.8",
                   R"("framed29": {"result": 1, "body": "IPAddress=10.215.0.88&Port=9000"})") +
            "]");
    SearchDeviceController controller;
    SearchDeviceRecord a{};
    copyField(a.mac, kMacA);
    ASSERT_EQ(controller.setBrocast(29, &a), 1);
    EXPECT_STREQ(a.ip, "10.215.0.77");
    EXPECT_EQ(a.port, 8081);
    SearchDeviceRecord b{};
    copyField(b.mac, kMacB);
    ASSERT_EQ(controller.setBrocast(29, &b), 1);
    EXPECT_STREQ(b.ip, "10.215.0.88");
    EXPECT_EQ(b.port, 9000);
}

TEST_F(LanSearch, CameraSetAndRecordRewrite) {
    // The legacy device is needed because cameras alone are not reported. Sorted as text the
    // addresses run .30, .31, .50, which puts kMacA's camera at index 0.
    devices("[" + device("xml", kMacA, "10.215.0.30") + "," +
            device("xml", kMacB, "10.215.0.31", R"("xml_set_code": 5)") + "," +
            device("legacy", "00:11:22:00:00:0c", "10.215.0.50") + "]");
    SearchDeviceController controller;
    ASSERT_EQ(controller.Search(100, 224), 3);
    SearchDeviceRecord applied{};
    copyField(applied.mac, kMacA);
    copyField(applied.networkType, "0");
    copyField(applied.ip, "10.215.0.40");
    copyField(applied.netmask, "255.255.255.0");
    copyField(applied.gateway, "10.215.0.254");
    copyField(applied.dns, "8.8.8.8");
    copyField(applied.title, "8.8.4.4");
    // Sends the settings to the camera; the controller's own list is rewritten separately by
    // setDeviceValueForKey below.
    EXPECT_EQ(controller.setBrocast(227, &applied), 1);
    int moved = 0;
    EXPECT_TRUE(controller.setDeviceValueForKey(0, applied, moved));
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(controller.getDeviceValueForKey(0, 0).value_or(""), "10.215.0.40");
    // DHCP from "0" to "1" is not known until the next search.
    copyField(applied.networkType, "1");
    EXPECT_FALSE(controller.setDeviceValueForKey(0, applied, moved));
    EXPECT_EQ(controller.getDeviceValueForKey(0, 3).value_or(""), "0");

    // Only the MAC changes; the other fields carry over, and this camera is scripted to answer the
    // set with code 5.
    copyField(applied.mac, kMacB);
    EXPECT_EQ(controller.setBrocast(227, &applied), 0) << "a set reply of another code refuses";
}

// The guard: a test's discovery socket in the host's network namespace is refused, with the
// reason in the log.
TEST(DiscoveryGuard, RefusesTheHostNetwork) {
    setenv(discovery::kTestGuardVariable, "1", 1);
    // Must exist before the search below so that it catches the message logged there.
    compat::LogCapture log;
    std::string why;
    EXPECT_FALSE(discovery::broadcastAllowed(&why));
    EXPECT_NE(why.find("namespace"), std::string::npos);
    CDeviceSearch engine;
    SearchDeviceRecord r[4];
    // A refused socket returns 0, just as an empty network does, so the log check is what tells
    // the two apart.
    EXPECT_EQ(engine.Search(r, 4, 224), 0);
    EXPECT_TRUE(log.contains("no discovery socket"));
}

}  // namespace
