// People counting fetches against the simulated counting camera
// (tools/devsim/scenarios/counting.json) through the real device session: the query texts of
// the three levels, the reduction of real replies, an outflow reply lacking rows, failed
// outflow and inflow queries.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"
#include "ui/analytics/PeopleCounting.h"

using namespace analytics;

namespace {

class CountingSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<testsupport::DevSim>(testsupport::readFile(VM_DEVSIM_SCENARIOS "/counting.json"));
        ASSERT_TRUE(sim->ok()) << sim->error();
        entry = testsupport::makeSimulatedEntry(sim->port());
        entry->videoSupportCH = 4;
    }
    // The request dispatcher as the counting screens hand it over.
    CountingRequest dispatcher() {
        return [this](int category, int action, void* in, void* ret) {
            ++requests;
            return session.normalCGIRequest(category, action, entry, in, ret);
        };
    }
    IVSDataObj period(int level, int channel, int year, int month, int day) {
        IVSDataObj obj;
        obj.ivsLevel = uint8_t(level);
        obj.channel = uint32_t(channel);
        obj.year = uint16_t(year);
        obj.month = uint8_t(month);
        obj.day = uint8_t(day);
        return obj;
    }
    std::vector<std::string> countQueries() const {
        std::vector<std::string> out;
        for (std::string& t : testsupport::capturedTargets(*sim))
            if (t.find("type=count_") != std::string::npos) out.push_back(std::move(t));
        return out;
    }

    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AddrItem> entry;
    int requests = 0;
};

TEST_F(CountingSim, EachLevelSendsItsQueryForInflowThenOutflow) {
    struct Case {
        int level, month, day;
        std::string type, start;
    } const cases[] = {
        {0, 7, 9, "count_month", "2024%2001%2001%2000%2000%2000"},
        {1, 7, 9, "count_day", "2024%2007%2001%2000%2000%2000"},
        {2, 7, 9, "count_hour", "2024%2007%2009%2000%2000%2000"},
    };
    for (const Case& c : cases) {
        sim->clearCaptured();
        IVSDataObj obj = period(c.level, 3, 2024, c.month, c.day);
        ASSERT_TRUE(requestData(dispatcher(), entry.get(), obj)) << c.type;
        const std::string head = "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=" + c.type +
                                 "&hdd_num=255&channel=3&item=";
        EXPECT_EQ(countQueries(), (std::vector<std::string>{head + "INFLOW&start_time=" + c.start,
                                                            head + "OUTFLOW&start_time=" + c.start}));
        ASSERT_TRUE(obj.ivsData);
        EXPECT_GT(obj.ivsData->max, 0) << "the camera made up counts for " << c.type;
    }
}

TEST_F(CountingSim, AYearOfTheCameraReducesIntoBothSeries) {
    IVSDataObj obj = period(kIVSLevelYear, 1, 2024, 0, 0);
    ASSERT_TRUE(requestData(dispatcher(), entry.get(), obj));
    ASSERT_TRUE(obj.ivsData);
    EXPECT_TRUE(obj.outflowLoaded);
    const int32_t in[12] = {1200, 1350, 1500, 1420, 1610, 1800, 1750, 1690, 1580, 1470, 1390, 1300};
    const int32_t out[12] = {1100, 1290, 1450, 1400, 1590, 1760, 1700, 1650, 1540, 1430, 1360, 1280};
    for (int e = 0; e < 12; ++e) {
        EXPECT_EQ(obj.ivsData->in[e], in[e]) << e;
        EXPECT_EQ(obj.ivsData->out[e], out[e]) << e;
    }
    EXPECT_EQ(obj.ivsData->in[12], 0);
    EXPECT_EQ(obj.ivsData->max, 1800);
}

TEST_F(CountingSim, RowsTheOutflowReplyLacksReadZero) {
    // February 2024 of channel 2: the outflow reply carries three days only.
    IVSDataObj obj = period(kIVSLevelMonth, 2, 2024, 2, 1);
    ASSERT_TRUE(requestData(dispatcher(), entry.get(), obj));
    ASSERT_TRUE(obj.ivsData);
    EXPECT_TRUE(obj.outflowLoaded);
    EXPECT_EQ(obj.ivsData->out[0], 5);
    EXPECT_EQ(obj.ivsData->out[1], 6);
    EXPECT_EQ(obj.ivsData->out[2], 7);
    for (int e = 3; e < 29; ++e) {
        EXPECT_GT(obj.ivsData->in[e], 0) << e;
        EXPECT_EQ(obj.ivsData->out[e], 0) << "day " << e + 1 << " is not the inflow number";
    }
    EXPECT_TRUE(IVSCache::append(std::make_shared<IVSDataObj>(std::move(obj))));
    IVSCache::freeCache();
}

TEST_F(CountingSim, AFailedOutflowShowsInflowButIsNotCached) {
    auto obj = std::make_shared<IVSDataObj>(period(kIVSLevelMonth, 3, 2024, 5, 1));
    ASSERT_TRUE(requestData(dispatcher(), entry.get(), *obj)) << "the inflow answered";
    EXPECT_EQ(requests, 2);
    ASSERT_TRUE(obj->ivsData);
    EXPECT_FALSE(obj->outflowLoaded);
    EXPECT_GT(obj->ivsData->max, 0);
    for (int e = 0; e < 31; ++e) EXPECT_EQ(obj->ivsData->out[e], 0) << e;
    EXPECT_FALSE(IVSCache::append(obj));
    EXPECT_EQ(IVSCache::cachedDataFor(kIVSLevelMonth, 3, 2024, 5, 1), nullptr);
}

TEST_F(CountingSim, AFailedInflowOrNoDeviceFetchesNothing) {
    IVSDataObj refused = period(kIVSLevelMonth, 4, 2024, 5, 1);
    EXPECT_FALSE(requestData(dispatcher(), entry.get(), refused));
    EXPECT_FALSE(refused.ivsData);
    EXPECT_EQ(countQueries().size(), 1u) << "no outflow query after a failed inflow";

    IVSDataObj noItem = period(kIVSLevelMonth, 1, 2024, 5, 1);
    EXPECT_FALSE(requestData(dispatcher(), nullptr, noItem));
    EXPECT_FALSE(noItem.ivsData);
    EXPECT_EQ(requests, 1);
}

TEST_F(CountingSim, TheTypeListTellsCountingSupport) {
    std::vector<char> buffer(1028, 0);
    ASSERT_EQ(session.normalCGIRequest(8, 16, entry, nullptr, buffer.data()), 1);
    int32_t first = 0;
    std::memcpy(&first, buffer.data(), sizeof first);
    EXPECT_GE(first, 1);
}

}  // namespace
