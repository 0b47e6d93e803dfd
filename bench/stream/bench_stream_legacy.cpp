// The legacy stream manager under load: sixteen Motion JPEG streams (640x480, 25 frames a
// second) from devsim's legacy device through one manager, beside curl fetching the same
// "/Getvideo.cgi" bytes from the same simulators in the same run. Figures: CPU per stream (and
// per byte, as a ratio to curl's) and the time from the start of the read that completed a
// frame to its video callback.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "compat/Clock.h"
#include "stream/legacy/CKorvelStream.h"
#include "stream/legacy/CStreamLive.h"
#include "tests/support/DevSim.h"

namespace {

using namespace std::chrono_literals;

// Each iteration measures two loads one after the other against the same simulators. First the
// manager opens every channel through a factory that wraps each real stream in a timing shim, and
// the shim and the video callback meet in a global table indexed by channel. The callback counts
// warm-up frames until every channel has delivered, then gathers frames, bytes and delays while
// the measuring flag is set. The manager is destroyed before its totals are read and before the
// curl processes start, so neither side's CPU time includes the other's. The ratios come last,
// from both sets of totals.
constexpr int kStreams = 16;
constexpr int kPerSimulator = 4;  // a Python simulator keeps up with four paced streams

// Other code here repeats these values: Open passes the user and password, the curl URL carries
// the Session-ID as its cookie, port() looks the listener up by name, and the latency reserve
// assumes 25 frames a second. Change them together.
const char* kScenario = R"({"listeners": [{"name": "legacy", "protocol": "legacy"}],
  "legacy": {"user": "admin", "password": "admin123", "login": {"Session-ID": "5A3C9D01"},
             "stream": {"codec": "mjpeg", "size": "640x480", "fps": 25, "q": 8}}})";

// An unset variable, text that atoi reads as 0, and a zero or negative number all give 12 seconds.
int windowSeconds() {
    const char* text = std::getenv("VM_BENCH_LEGACY_SECONDS");
    const int s = text ? std::atoi(text) : 0;
    return s > 0 ? s : 12;
}

// Sums the CPU time of every thread in the process, so the manager's threads are counted although
// the main thread takes the readings.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// RUSAGE_CHILDREN covers only children that have ended and been waited for. A difference of two
// readings is therefore complete only after pclose, and children still running add nothing to it.
double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(size_t(p * double(v.size() - 1) + 0.5), v.size() - 1)];
}

// A legacy stream that notes when the read that completed each frame began. Only the manager's
// threads call it, one at a time.
class TimedStream final : public IKorvelStream {
public:
    explicit TimedStream(IKorvelStream* inner) : inner_(inner) {}
    int QueryInterface(const StreamIID& iid, void** object) override { return inner_->QueryInterface(iid, object); }
    // The wrapper owns both objects: the inner stream is released first, then the wrapper deletes
    // itself, so it must come from new and must not be touched afterwards.
    void Release() override {
        inner_->Release();
        delete this;
    }
    int GetVersion() override { return inner_->GetVersion(); }
    int IsVideoEnabled() override { return inner_->IsVideoEnabled(); }
    int IsAudioEnabled() override { return inner_->IsAudioEnabled(); }
    int IsH264() override { return inner_->IsH264(); }
    int IsMPEG4() override { return inner_->IsMPEG4(); }
    int IsMJPEG() override { return inner_->IsMJPEG(); }
    int HasControlChannel() override { return inner_->HasControlChannel(); }
    int GetVideoSocket() override { return inner_->GetVideoSocket(); }
    int GetAudioSocket() override { return inner_->GetAudioSocket(); }
    int GetControlSocket() override { return inner_->GetControlSocket(); }
    void SetProxy(const char* proxy) override { inner_->SetProxy(proxy); }
    int Connect(const char* url, const char* user, const char* password) override {
        return inner_->Connect(url, user, password);
    }
    int Disconnect() override { return inner_->Disconnect(); }
    int RecvControl() override { return inner_->RecvControl(); }
    int Recv(int socket) override {
        // Stamped before the inner call, so the time spent reading counts towards the frame's
        // latency.
        readStart_ = compat::now();
        return inner_->Recv(socket);
    }
    int Reserved17() override { return inner_->Reserved17(); }
    int SetRecvLength(int length) override { return inner_->SetRecvLength(length); }
    int GetFrame(const uint8_t** data, uint32_t* length, tagStreamFrameInfo* info) override {
        const int result = inner_->GetFrame(data, length, info);
        // Only a result of 1 takes over the stamp of the latest Recv. Several frames completed by
        // one read therefore share one start time.
        if (result == 1) frameReadStart = readStart_;
        return result;
    }
    void SetChannel(int channel) override;
    int Reserved21() override { return inner_->Reserved21(); }

    compat::Nanos frameReadStart{};

private:
    IKorvelStream* inner_;
    compat::Nanos readStart_{};
};

// By channel (1..16), for the video callback; set by SetChannel before the stream connects.
TimedStream* gStreams[kStreams + 1] = {};

// Defined outside the class because it fills gStreams, which is declared after it. The range check
// keeps a stray channel out of the table, but the call is still forwarded.
void TimedStream::SetChannel(int channel) {
    if (channel >= 1 && channel <= kStreams) gStreams[channel] = this;
    inner_->SetChannel(channel);
}

IKorvelStream* timedFactory() {
    IKorvelStream* inner = CreateIKorvelStream();
    return inner ? new TimedStream(inner) : nullptr;
}

// What the video callback counts; it runs on the manager's reader thread only.
struct Counts {
    std::atomic<bool> measuring{false};
    std::atomic<long> frames{0};
    std::atomic<long> warm{0};
    std::atomic<double> bytes{0};
    long perChannel[kStreams + 1] = {};
    std::vector<double> latencyMs;
};

void onVideo(int channel, const tagStreamFrame* frame, void* user) {
    auto* counts = static_cast<Counts*>(user);
    ++counts->perChannel[channel];
    // Tests for exactly 5, so each channel raises warm once, however many frames follow; warm
    // reaches kStreams only when every channel has had five.
    if (counts->perChannel[channel] == 5) ++counts->warm;
    if (!counts->measuring) return;
    ++counts->frames;
    // A separate load and store rather than one atomic addition, which is enough because only the
    // reader thread writes it.
    counts->bytes = counts->bytes + double(frame->length);
    const compat::Nanos sinceRead = compat::now() - gStreams[channel]->frameReadStart;
    counts->latencyMs.push_back(std::chrono::duration<double, std::milli>(sinceRead).count());
}

void BM_SixteenLegacyStreamsBesideCurl(benchmark::State& state) {
    const int seconds = windowSeconds();
    std::vector<std::unique_ptr<testsupport::DevSim>> sims;
    for (int i = 0; i < kStreams / kPerSimulator; ++i) {
        sims.push_back(std::make_unique<testsupport::DevSim>(kScenario));
        if (!sims.back()->ok()) {
            state.SkipWithError(sims.back()->error().c_str());
            return;
        }
    }
    // Channels count from 1: channels 1 to 4 map to simulator 0, 5 to 8 to simulator 1, and 16 to
    // (16 - 1) / 4 = 3.
    auto port = [&](int channel) { return sims[size_t(channel - 1) / kPerSimulator]->port("legacy"); };

    for (auto _ : state) {
        // Ours: one manager, sixteen channels; the window opens once every channel has frames.
        Counts counts;
        // Room for the whole window plus two seconds, 16 * 25 * 14 = 5600 values by default, so
        // that push_back need not reallocate while being measured.
        counts.latencyMs.reserve(size_t(kStreams) * 25 * size_t(seconds + 2));
        tagStreamCallbacks callbacks;
        callbacks.video = &onVideo;
        callbacks.user = &counts;
        double ourCpu = 0, ourWall = 0;
        {
            CStreamLive live;
            // Registered before the first Open, so that the streams are built by timedFactory and
            // carry the read stamps.
            live.adapter().Register({kStreamKindHttp, "", "", &timedFactory});
            for (int channel = 1; channel <= kStreams; ++channel) {
                tagStreamClientParams block{};
                std::snprintf(block.url, sizeof block.url, "avhttp://127.0.0.1:%d/", port(channel));
                std::snprintf(block.userName, sizeof block.userName, "admin");
                std::snprintf(block.password, sizeof block.password, "admin123");
                if (live.Open(channel, block, &callbacks) != 1) {
                    state.SkipWithError("a stream did not open");
                    return;
                }
            }
            // Polls for at most 600 * 100 ms, one minute, so a silent channel ends in an error
            // instead of a hang.
            for (int i = 0; i < 600 && counts.warm < kStreams; ++i) std::this_thread::sleep_for(100ms);
            if (counts.warm < kStreams) {
                state.SkipWithError("not every stream delivered frames");
                return;
            }
            const double cpu0 = processCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            counts.measuring = true;
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            counts.measuring = false;
            // Both readings are taken before the block closes, which keeps the manager's teardown
            // out of the figures.
            ourCpu = processCpuSeconds() - cpu0;
            ourWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }

        // curl: sixteen processes fetching the same streams for the same time, paced by the
        // same simulators; their CPU comes from the children's usage once they are waited for.
        std::string command;
        // The streams have no end of their own, so --max-time stops each curl, and -w then prints
        // its byte count on a line of its own. The trailing & runs them side by side.
        for (int channel = 1; channel <= kStreams; ++channel)
            command += "curl --http0.9 -s -o /dev/null --max-time " + std::to_string(seconds) +
                       " -w '%{size_download}\\n' 'http://127.0.0.1:" + std::to_string(port(channel)) +
                       "/Getvideo.cgi?Cookie=5A3C9D01' & ";
        // Keeps the shell alive until every curl has ended and been reaped; only then does their
        // CPU time pass through the shell to this process's children total.
        command += "wait";
        const double children0 = childrenCpuSeconds();
        FILE* curls = popen(command.c_str(), "r");
        if (!curls) {
            state.SkipWithError("curl did not start");
            return;
        }
        double curlBytes = 0;
        char line[64];
        while (std::fgets(line, sizeof line, curls)) curlBytes += std::atof(line);
        // Must come before the second childrenCpuSeconds reading, since it waits for the shell.
        pclose(curls);
        const double curlCpu = childrenCpuSeconds() - children0;
        if (curlBytes <= 0) {
            state.SkipWithError("curl fetched nothing");
            return;
        }

        state.SetIterationTime(ourWall);
        const double ourBytes = counts.bytes;
        state.counters["frames_per_s_each"] = double(counts.frames) / ourWall / kStreams;
        state.counters["ours_cpu_share_per_stream"] = ourCpu / ourWall / kStreams;
        state.counters["curl_cpu_share_per_stream"] = curlCpu / seconds / kStreams;
        // The stream count is the same on both sides and cancels out. A value of 2 means twice
        // curl's CPU for the same number of streams.
        state.counters["ours_over_curl_per_stream"] = (ourCpu / ourWall) / (curlCpu / seconds);
        state.counters["ours_over_curl_per_byte"] = (ourCpu / ourBytes) / (curlCpu / curlBytes);
        state.counters["ours_mbyte_s"] = ourBytes / ourWall / 1e6;
        state.counters["curl_mbyte_s"] = curlBytes / seconds / 1e6;
        state.counters["p50_ms"] = percentile(counts.latencyMs, 0.50);
        state.counters["p99_ms"] = percentile(counts.latencyMs, 0.99);
        state.counters["max_ms"] = percentile(counts.latencyMs, 1.0);
    }
}

}  // namespace

// One iteration is enough, as it already spans both windows, about 24 seconds by default plus
// warm-up. Manual time makes the reported time the manager's window alone.
BENCHMARK(BM_SixteenLegacyStreamsBesideCurl)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
