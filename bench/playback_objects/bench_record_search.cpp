// The record search: a record_min round trip against devsim's recorder beside curl fetching the
// same query in one process (the ratio is the figure), and parsing a full 409,600-byte reply.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "compat/Log.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityPB.h"
#include "bench/support/curl_timing.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/support/DevSim.h"

namespace {

// Port 0 leaves the choice of port to the simulator, and the benchmark reads it back through
// sim.port(). The user and password must match those in minuteQuery and on curl's command line.
const char* kScenario = R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "channels": {"1": {"ranges": [["2024/01/02 00:00:00", "2024/01/02 12:00:00"]]},
                        "2": {"ranges": [["2024/01/02 06:00:00", "2024/01/02 18:00:00"]]}}}})";

// The date 2024, 1, 2 in the event fields is the scenario's recorded day and the day in curl's
// URL. Change all three together, or the two sides stop asking for the same thing.
_tagZKV_PBCGIInfo minuteQuery(int port) {
    _tagZKV_PBCGIInfo info;
    info.iCGICatagoryID = _tagZKV_PBCGIInfo::kNetworkBk;
    info.iCGIActionID = _tagZKV_PBCGIInfo::kRecord;
    std::strcpy(info.chIPAddr, "127.0.0.1");
    std::snprintf(info.chPort, sizeof info.chPort, "%d", port);
    std::strcpy(info.chUserName, "admin");
    std::strcpy(info.chPassword, "admin123");
    info.wWebServerID = 98;
    info.parameter.eventRecord_info = {2, 2024, 1, 2, 2};
    return info;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_RecordMinRoundTripBesideCurl(benchmark::State& state) {
    testsupport::DevSim sim(kScenario);
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    compat::LogCapture quiet;
    PBTestHost host;
    host.port = sim.port();
    const int count = int(state.range(0));
    double ours = 0, curl = 0;
    for (auto _ : state) {
        CGICommand_iPhone cmd;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            // A fresh query and record for each request keep one reply from carrying over into the
            // next. Building them counts towards our time.
            _tagZKV_PBCGIInfo info = minuteQuery(sim.port());
            auto record = std::make_unique<_tagZKV_PBRecordInfo>();
            if (cmd.Socket_Request(info, record.get()) != 1) {
                state.SkipWithError("record_min failed");
                return;
            }
        }
        ours = seconds(t0);
        // curl sends the same query and headers, one connection per request, in one process.
        const std::string url = "http://127.0.0.1:" + std::to_string(sim.port()) +
                                "/cgi-bin/power/NetworkBk.cgi?action=query&type=record_min&hdd_num=255&channel=1%202"
                                "&start_time=2024%2001%2002%2000%2000%2000";
        curl = benchsupport::curlSeconds("-H 'Accept: */*' -H 'Accept-Language: en-us' -A 'KORVEL/4.0 (compatible; "
                                         "MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)' -H 'Connection: Keep-Alive' "
                                         "-u admin:admin123",
                                         url, count);
        if (curl < 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.counters["ours_ms_per_query"] = ours * 1000 / count;
    state.counters["curl_ms_per_query"] = curl * 1000 / count;
    // The count cancels out: 0.6 s against curl's 1.2 s gives 0.5, and below 1 means ours was
    // faster.
    state.counters["ours_over_curl"] = ours / curl;
}
// One iteration already holds 300 requests on each side. The printed time covers both sides
// together, so the comparison is in the counters.
BENCHMARK(BM_RecordMinRoundTripBesideCurl)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 409,600-byte reply: 64 channels' "min" lines of 24 hour texts, repeated until full.
void BM_ParseFullReply(benchmark::State& state) {
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n0\nOK\n";
    std::string hours;
    // 24 texts of 15 characters and 23 separators make 383 characters, so a whole line takes 398
    // or 399 bytes.
    for (int h = 0; h < 24; ++h) hours += std::string(h ? ";" : "") + "f0f0f0f0f0f0f0f";
    for (int ch = 1; reply.size() < 409600; ch = ch % 64 + 1)
        reply += "min=" + hours + "&channel=" + std::to_string(ch) + "\n";
    // The loop overshoots and this drops the excess. The cut falls in the seventeenth round of
    // channels, after 322 of the 398 bytes of channel 3's line, so the parser also meets an
    // unfinished line.
    reply.resize(409600);
    auto record = std::make_unique<_tagZKV_PBRecordInfo>();
    for (auto _ : state) {
        CGICommand_iPhone cmd;
        _tagZKV_PBCGIInfo info = minuteQuery(80);
        cmd.cmdInfo = info;
        // The record is reused, so it is cleared to keep each parse from starting on the previous
        // result. The clearing is part of the timed work.
        std::memset(record.get(), 0, sizeof *record);
        benchmark::DoNotOptimize(cmd.handleReply(reply, info, record.get()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
BENCHMARK(BM_ParseFullReply)->Unit(benchmark::kMillisecond);

}  // namespace
