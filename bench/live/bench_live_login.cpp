// Login-to-handshake latency: from Live_Login to the ZKV_CALLBACK_LOGIN_OK event, against
// GStreamer's RTSP server on loopback, with the p50 and p99 of the runs as counters. Each run
// is a whole login (connect, DESCRIBE, SETUP, PLAY); the logout after it is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "compat/Clock.h"
#include "live/client/live_client.h"
#include "rtsp_server_peer.h"

namespace {

// Waits on a login's events from the benchmark's own thread. The client reports through the static
// callback, which gets its Events back from the user pointer, stores the newest code under the
// mutex and wakes the waiter; the timed loop blocks in waitFor until the code it wants arrives.
// Only the latest code is kept, so last has to be reset before a login, or the previous run's code
// would still be standing there.
struct Events {
    std::mutex mutex;
    compat::CondVar changed;
    int last = 1;  // no event
    static int on(int channel, int code, void* data, void* user) {
        auto* e = static_cast<Events*>(user);
        std::lock_guard lock(e->mutex);
        e->last = code;
        e->changed.notify_all();
        return 0;
    }
    bool waitFor(int code) {
        std::unique_lock lock(mutex);
        // A failed login ends the wait at once instead of using up the 10 seconds; the second test
        // then turns it into false, the same result as a timeout.
        return changed.waitFor(lock, std::chrono::seconds(10), [&] { return last == code || last == ZKV_CALLBACK_LOGIN_FAIL; }) &&
               last == code;
    }
};

peers::RtspServerPeer& server() {
    // Built on the first call and deliberately kept on the heap, so no destructor runs at process
    // exit. A port of 0 is how the benchmark recognises a server that did not start.
    static auto* s = new peers::RtspServerPeer(peers::RtspServerPeer::standardMounts());
    return *s;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank, rounded by the added half: for 200 samples p99 gives 0.99 * 199 + 0.5 =
    // 197.51, so index 197.
    size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

void BM_LoginToHandshake(benchmark::State& state) {
    if (server().port() == 0) {
        state.SkipWithError(server().error().c_str());
        return;
    }
    Live_Init(nullptr);
    const char* paths[] = {"h264", "h265"};
    const bool udp = state.range(1) != 0;
    Events events;
    live_callbacks callbacks{nullptr, nullptr, Events::on, &events};
    std::vector<double> samples;
    for (auto _ : state) {
        live_login_info info;
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.host, sizeof info.host, "127.0.0.1");
        std::snprintf(info.port, sizeof info.port, "%d", server().port());
        std::snprintf(info.login_path, sizeof info.login_path, "%s", paths[state.range(0)]);
        info.input_socket = info.output_socket = info.spare_input_socket = -1;
        info.channel_key = 1;
        info.socket_type = udp ? 2 : 1;
        info.tunnel_stage = 2;
        info.audio_code = 1;
        info.video_code = 255;
        {
            // The reset comes before the clock starts and before Live_Login, so an event of this
            // run cannot be overwritten by it.
            std::lock_guard lock(events.mutex);
            events.last = 1;
        }
        const compat::Nanos start = compat::now();
        if (Live_Login(&info, &callbacks) != 1 || !events.waitFor(ZKV_CALLBACK_LOGIN_OK)) {
            state.SkipWithError("no handshake");
            break;
        }
        const double seconds = std::chrono::duration<double>(compat::now() - start).count();
        // UseManualTime makes this the only time the library sees, which keeps the logout below
        // out of the figure.
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
        Live_Logout(1, 0);
        if (!events.waitFor(ZKV_CALLBACK_LOGOUT)) {
            state.SkipWithError("no logout");
            break;
        }
    }
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.SetLabel(std::string(paths[state.range(0)]) + (udp ? " over UDP" : " interleaved"));
}

}  // namespace

// The first argument picks the path and the second the transport: {1, 0} is h265 interleaved, {0,
// 1} is h264 over UDP.
BENCHMARK(BM_LoginToHandshake)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
