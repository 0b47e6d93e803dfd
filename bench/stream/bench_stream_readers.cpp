// Stream readers: the login round trip against devsim's recorder beside curl sending the same
// POST to the same recorder in one process (the ratio is the figure), and the memory that 32
// readers with their media records hold.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/curl_timing.h"
#include "stream/readers/ZKVReader.h"
#include "tests/support/DevSim.h"
#include "tests/support/ProcessUse.h"

namespace {

const char* kScenario = R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
  "recorder": {"user": "admin", "password": "admin123", "session_id": "4711",
               "product": {"Product-Name": "DVR 8CH", "Product-ID": "DVR8", "Firmware-Version": "1050"},
               "video_sources": 8, "audio_sources": 2, "download_method": 1, "download_size_support": 1}})";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LoginRoundTripBesideCurl(benchmark::State& state) {
    testsupport::DevSim sim(kScenario);
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    const int count = int(state.range(0));
    double ours = 0, curl = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            ZKV::LiveReader reader;
            reader.CreateMediaData();
            ZKV::MediaDataRec& r = *reader.media()->rec;
            std::strcpy(r.userName, "admin");
            std::strcpy(r.password, "admin123");
            std::strcpy(r.address, "127.0.0.1");
            r.port = uint32_t(sim.port());
            if (reader.Login(reader.media()) != 1) {
                state.SkipWithError("login failed");
                return;
            }
        }
        ours = seconds(t0);

        // curl sends the same request line and headers, one connection per request, all in one
        // process, so its start-up is paid once.
        const std::string url =
            "http://127.0.0.1:" + std::to_string(sim.port()) + "/Login.cgi?Username=admin&Password=admin123";
        curl = benchsupport::curlSeconds("-X POST -H 'Accept: */* ' -H 'Accept-Language: zh-tw' "
                                         "-H 'Content-Length: 0' -A 'KORVEL/4.0 (compatible; MSIE 6.0; Windows NT "
                                         "5.1; SV1; .NET CLR 1.1.4322)' -H 'Connection: Keep-Alive' -u admin:admin123",
                                         url, count);
        if (curl < 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.counters["ours_ms_per_login"] = ours * 1000 / count;
    state.counters["curl_ms_per_login"] = curl * 1000 / count;
    state.counters["ours_over_curl"] = ours / curl;
}
BENCHMARK(BM_LoginRoundTripBesideCurl)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory of 32 download readers after their media records are made and the frame and audio
// areas allocated, as the download threads will hold them.
void BM_MemoryOf32Readers(benchmark::State& state) {
    for (auto _ : state) {
        const long before = testsupport::residentBytes();
        std::vector<std::unique_ptr<ZKV::ZKVDWReader1>> readers;
        for (int i = 0; i < 32; ++i) {
            auto reader = std::make_unique<ZKV::ZKVDWReader1>();
            reader->CreateMediaData();
            reader->media()->AllocFrameBuffer();
            reader->media()->AllocAudioBuffer();
            readers.push_back(std::move(reader));
        }
        const long touched = testsupport::residentBytes();
        // A reset (as between sessions) writes every byte of the records.
        for (auto& reader : readers) reader->media()->Reset();
        const long worst = testsupport::residentBytes();
        state.counters["resident_MB_made"] = double(touched - before) / (1 << 20);
        state.counters["resident_MB_after_reset"] = double(worst - before) / (1 << 20);
        state.counters["record_MB_per_reader"] =
            double(sizeof(ZKV::MediaDataRec) + sizeof(ZKV::VideoDataRec)) / (1 << 20);
    }
}
BENCHMARK(BM_MemoryOf32Readers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
