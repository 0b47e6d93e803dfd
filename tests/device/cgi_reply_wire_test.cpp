// Replies over the wire: the simulator's reply scenario (tools/devsim/scenarios/replies.json)
// answers each request the engine sends, and the record filled through Socket_Request matches
// the expected dump.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "device/CGICommand.h"
#include "device/CGIReplyHolder.h"
#include "tests/device/device_test_support.h"
#include "tests/support/DevSim.h"

using namespace ZKV;

namespace {

// Pairs one request, chosen by category and action, with the exact dump its reply must leave in
// the record. A row whose query or reply depends on request parameters fills them through setup;
// the empty default lets the other rows skip that step.
struct WireCase {
    const char* name;
    int category, action;
    const char* dump;
    std::function<void(_tagZKV_CGIInfo&)> setup = {};
};

// One simulator started from the scenario file serves the whole table, so a scenario that fails to
// load stops the test before the first row is sent.
TEST(ReplyScenario, EveryFamilyOverTheWire) {
    testsupport::DevSim sim(testsupport::readFile(VM_DEVSIM_SCENARIOS "/replies.json"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Two rows share category 8 and action 100 and differ in timeType: 1 expects days as
    // text=1&15&31, 2 expects minutes as minutes=3,56,116. The value is captured by copy because
    // the inner lambda outlives the call that made it.
    auto timeType = [](int type) {
        return [type](_tagZKV_CGIInfo& i) { i.parameter.eventCount_info.timeType = type; };
    };
    // The event search row names the Manual list because a search without channels is built for
    // that list, while one for Motion without channels ends in -5.
    const WireCase cases[] = {
        {"disks", 8, 36, "active=1\ncount=2\nhdd[1]=0\nhdd[2]=2\n"},
        {"event types", 8, 16, "count=3\nentry[1].text=PIR\nentry[2].text=Motion\nentry[3].text=Video Loss\n"},
        {"event search", 8, 17,
         "eventID=4711\ncount=2\nentry[1].chText=Motion Detect\nentry[1].time=2024/5/6 7:8:9\nentry[1].channel=3\n"
         "entry[2].chText=Alarm In\nentry[2].time=2024/5/6 7:9:0\nentry[2].channel=1\n",
         [](_tagZKV_CGIInfo& i) { std::strcpy(i.parameter.eventLog_info.chEventList, "Manual"); }},
        {"record days", 8, 100, "text=1&15&31\n", timeType(1)},
        {"record minutes", 8, 100, "minutes=3,56,116\n", timeType(2)},
        {"status", 13, 0, "ch[1].bManualRecordOn=1\nch[1].ledLevel=3\n"},
        {"relay outputs", 15, 0,
         "[1].chInterface=Local\n[1].chChannel=CH1\n[1].pName=Siren\n[2].chInterface=Camera\n[2].chChannel=CH2\n"
         "[2].pName=Gate light\n"},
        {"firmware progress", 22, 0, "iTotal=2\niIndex=1\niProgress=32\niPercent=64\n"},
        {"users", 25, 37,
         "iCount=2\niIndex=1\nrow[1].chUser=admin\nrow[1].chGroup=SUPERVISOR\nrow[1].chLifetime=INFINITE\n"
         "row[2].chUser=viewer\nrow[2].chGroup=GUEST\nrow[2].chLifetime=1 HOUR\nrow[2].iLevel=3\n"},
        {"disk names", 28, 50, "iCount=2\nrow[1].chName=Internal 1\nrow[1].chID=WD-1\nrow[2].chName=Ext2\nrow[2].chID=ST-2\n"},
        {"physical disks", 28, 51,
         "iTotalNum=2\nhdd0.iIndex=1\nhdd0.chName=hdd0\nhdd0.chID=WD-1\nhdd0.chSize=1T\nhdd1.chName=hdd1\n"
         "hdd1.chID=ST-2\nhdd1.chStatus=OK\n"},
        {"system log", 30, 0,
         "count=3\nentry[1].chText=Power On\nentry[1].time=2024/5/6 7:8:9\nentry[2].chText=Nuzo Networking Online\n"
         "entry[2].chDetail=NAT OK\nentry[2].time=2024/5/6 7:8:10\nentry[3].chText=DB restore ok\n"
         "entry[3].time=2024/5/6 7:8:11\nentry[3].iCode=29\nentry[3].iSub=19\nentry[3].iValue=4\n"},
        {"arm state", 31, 0, "value=1\n"},
        {"doors", 34, 37, "[1].doorIndex=1\n[1].pName=Garage\n[1].pID=g1\n[1].pUpTitle=Up\n"},
        {"wi-fi networks", 35, 17,
         "[1].item\n[1].pName=Home\n[1].pType=WPA2\n[1].pVendor=90\n[2].item\n[2].pName=Cafe\n"},
        {"wi-fi settings", 35, 13, "pMode=ST\npStSSID=Home\n"},
        {"found devices", 38, 0, "[1].item\n[1].pName=Cam A\n[1].pIP=10.0.0.2\n[1].pPort=80\n"},
        {"last firmware", 39, 0, "pStatus=Ready\npVersion=2.1.0\npTime=20240501\n"},
        {"disk clean", 40, 0, "text=Cleaning 40%\n"},
        {"device clock", 16, 0, "text=2024/05/06 07:08:09\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = devicetest::block(c.category, c.action, sim.port(), "admin", "admin123");
        // The parameters must be in place before the next line, as the reply record is constructed
        // from this same block.
        if (c.setup) c.setup(info);
        device::ReplyRecord record(info);
        CGICommand cmd;
        EXPECT_EQ(cmd.Socket_Request(&info, record.get(), nullptr), 1) << sim.log();
        // Compares the dump as one string, so a missing, additional or reordered field fails the
        // row just as a wrong value does.
        EXPECT_EQ(record.dump(), c.dump);
    }
}

}  // namespace
