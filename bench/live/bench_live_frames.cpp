// The cost of receiving live video, in one run on one machine:
// - like for like, the CPU time (user + system) of whole processes receiving the same 1080p
//   H.264 session from GStreamer's RTSP server over interleaved TCP: tools/live, `ffmpeg
//   -rtsp_transport tcp -i URL -c copy -f null -` and `gst-launch-1.0 rtspsrc ! fakesink`, each
//   run in turn, three rounds, medians; ratios ours / ffmpeg and ours / GStreamer (below 1 is
//   cheaper). Beside them, the client inside this process (the library alone) and ffmpeg's own
//   -benchmark user + system time;
// - one event loop serving 16 sessions of 4 Mbit/s each from tools/devsim: CPU share of a core
//   and the p50/p99 time from the socket read to the video callback.
// The sessions play in real time, so every run takes the clip's length.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "live/client/frame_composer.h"
#include "live/client/live_client.h"
#include "rtsp_server_peer.h"
#include "tests/support/DevSim.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kClipSeconds = 8;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// Events and frames of the sessions of one run; the callbacks run on the event-loop thread.
struct Sessions {
    std::mutex mutex;
    compat::CondVar changed;
    std::vector<int> lastEvent = std::vector<int>(64, 1);
    std::atomic<size_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::vector<double> latencyMs;  // loop thread only until the run ends

    static int onEvent(int channel, int code, void*, void* user) {
        auto* s = static_cast<Sessions*>(user);
        std::lock_guard lock(s->mutex);
        s->lastEvent[static_cast<size_t>(channel)] = code;
        s->changed.notify_all();
        return 0;
    }
    static int onVideo(int, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) {
        auto* s = static_cast<Sessions*>(user);
        s->latencyMs.push_back(std::chrono::duration<double, std::milli>(compat::now() - live::CurrentReadTime()).count());
        s->bytes += frame->dwFrameLen;
        ++s->frames;
        return 0;
    }
    bool waitFor(int channel, int code, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.waitFor(lock, limit, [&] {
            int last = lastEvent[static_cast<size_t>(channel)];
            return last == code || last == ZKV_CALLBACK_LOGIN_FAIL;
        }) && lastEvent[static_cast<size_t>(channel)] == code;
    }
    bool login(int channel, int port, const char* path) {
        live_login_info info;
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.host, sizeof info.host, "127.0.0.1");
        std::snprintf(info.port, sizeof info.port, "%d", port);
        std::snprintf(info.login_path, sizeof info.login_path, "%s", path);
        info.input_socket = info.output_socket = info.spare_input_socket = -1;
        info.channel_key = static_cast<uint16_t>(channel);
        info.socket_type = 1;
        info.tunnel_stage = 2;
        info.audio_code = 1;
        info.video_code = 255;
        live_callbacks cb{onVideo, nullptr, onEvent, this};
        return Live_Login(&info, &cb) == 1 && waitFor(channel, ZKV_CALLBACK_LOGIN_OK, 10s);
    }
};

peers::RtspServerPeer& server() {
    static auto* s = [] {
        peers::RtspServerOptions o;
        o.mounts = {{"/live/h264_1080p", {"h264_1080p"}}};
        o.clipSeconds = kClipSeconds;
        o.count = true;
        return new peers::RtspServerPeer(o);
    }();
    return *s;
}

// Frames the server sent to the session that ended last.
int sentFrames(size_t from) {
    const std::string prefix = "EOS /live/h264_1080p pay0 ";
    int at = server().log().waitForLine(prefix, std::chrono::seconds(kClipSeconds + 20), from);
    if (at < 0) return -1;
    std::istringstream in(server().log().lines()[static_cast<size_t>(at)].substr(prefix.size()));
    int frames = -1;
    in >> frames;
    return frames;
}

// Runs a program to its end (bounded in time); answers its CPU seconds (user + system), or -1.
// Its standard error goes to `errorPath` when one is given.
double childCpuSeconds(const std::vector<std::string>& args, const std::string& errorPath = {}) {
    std::vector<std::string> all = {"timeout", std::to_string(kClipSeconds + 30)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.empty() ? "/dev/null" : errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The utime + stime of ffmpeg's -benchmark line in `path`; -1 when there is none.
double ffmpegBenchmarkSeconds(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t user = all.rfind("utime="), system = all.rfind("stime=");
    if (user == std::string::npos || system == std::string::npos) return -1;
    return std::atof(all.c_str() + user + 6) + std::atof(all.c_str() + system + 6);
}

// The client inside this process for one session to the clip's end: CPU seconds, or -1.
double inProcessCpuSeconds(size_t from) {
    Sessions s;
    double seconds = -1;
    const double before = processCpuSeconds();
    if (s.login(1, server().port(), "h264_1080p")) {
        const int sent = sentFrames(from);
        // The last frames are still on their way when the server reports the end.
        compat::sleepFor(500ms);
        seconds = processCpuSeconds() - before;
        if (sent < 0 || s.frames != static_cast<size_t>(sent)) seconds = -1;
    }
    Live_Logout(1, 0);
    s.waitFor(1, ZKV_CALLBACK_LOGOUT, 5s);
    return seconds;
}

// Every receiver in turn, three rounds; medians of CPU seconds per 1,000 frames.
void BM_ReceiveCpuLikeForLike(benchmark::State& state) {
    if (server().port() == 0) {
        state.SkipWithError(server().error().c_str());
        return;
    }
    Live_Init(nullptr);
    compat::LogCapture quiet;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server().port()) + "/live/h264_1080p";
    const std::string ffmpegLog = "/tmp/vm-bench-live-ffmpeg-" + std::to_string(getpid()) + ".log";
    enum { kTool, kFfmpeg, kGst, kInProcess, kFfmpegBenchmark, kKinds };
    std::vector<double> perThousand[kKinds];
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (int kind = kTool; kind <= kInProcess; ++kind) {
                const size_t from = server().log().lines().size();
                double seconds = -1;
                if (kind == kTool) {
                    // Until the clip has ended (the server keeps the session open).
                    seconds = childCpuSeconds(
                        {VM_BINARY_DIR "/tools/live/live", "-t", std::to_string(kClipSeconds + 1), url});
                } else if (kind == kFfmpeg) {
                    seconds = childCpuSeconds({"ffmpeg", "-nostdin", "-benchmark", "-rtsp_transport", "tcp", "-i", url,
                                               "-c", "copy", "-f", "null", "-"},
                                              ffmpegLog);
                } else if (kind == kGst) {
                    seconds = childCpuSeconds({"gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp",
                                               "!", "fakesink"});
                } else {
                    seconds = inProcessCpuSeconds(from);
                }
                const int sent = sentFrames(from);
                if (seconds < 0 || sent <= 0) {
                    state.SkipWithError("a session did not play to its end");
                    std::remove(ffmpegLog.c_str());
                    return;
                }
                perThousand[kind].push_back(seconds * 1000 / sent);
                if (kind == kFfmpeg) {
                    const double own = ffmpegBenchmarkSeconds(ffmpegLog);
                    if (own >= 0) perThousand[kFfmpegBenchmark].push_back(own * 1000 / sent);
                }
            }
        }
        state.SetIterationTime(1);
    }
    std::remove(ffmpegLog.c_str());
    double median[kKinds];
    for (int k = 0; k < kKinds; ++k) median[k] = percentile(perThousand[k], 0.5);
    state.counters["tool_cpu_s_per_1000"] = median[kTool];
    state.counters["ffmpeg_cpu_s_per_1000"] = median[kFfmpeg];
    state.counters["gst_cpu_s_per_1000"] = median[kGst];
    state.counters["ours_over_ffmpeg"] = median[kTool] / median[kFfmpeg];
    state.counters["ours_over_gst"] = median[kTool] / median[kGst];
    state.counters["inproc_cpu_s_per_1000"] = median[kInProcess];
    state.counters["ffmpeg_bench_cpu_s_per_1000"] = median[kFfmpegBenchmark];
    state.counters["inproc_over_ffmpeg_bench"] = median[kInProcess] / median[kFfmpegBenchmark];
}

// Sixteen sessions of 4 Mbit/s 720p H.264 from the simulator, on the client's one event loop.
void BM_SixteenSessionsOneLoop(benchmark::State& state) {
    constexpr int kSessions = 16, kFrames = 25 * kClipSeconds;
    const std::string clip = peers::testClip("h264_es_4m", 4);
    if (clip.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    const size_t clipBytes = testsupport::readFile(clip).size();
    const std::string ok = R"(RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n)";
    const std::string session = R"(Session: 12345678;timeout=60\r\n)";
    std::ostringstream scenario;
    scenario << R"({"listeners": [{"name": "rtsp", "protocol": "rtsp"}], "rtsp": {"steps": [)"
             << R"({"expect": "DESCRIBE", "body": "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Live\r\nt=0 0\r\n)"
             << R"(a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n", )"
             << R"("reply": ")" << ok << R"(Content-Type: application/sdp\r\nContent-Length: {body_length}\r\n\r\n{body}"},)"
             << R"({"expect": "SETUP", "reply": ")" << ok << session
             << R"(Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},)"
             << R"({"expect": "PLAY", "reply": ")" << ok << session << R"(Range: npt=0.000-\r\n\r\n", )"
             << R"("stream": {"file": ")" << clip << R"(", "codec": "h264", "frames": )" << kFrames
             << R"(, "realtime": true}}]}})";
    Live_Init(nullptr);
    for (auto _ : state) {
        // Four simulators of four sessions each, so that the senders keep up.
        std::vector<std::unique_ptr<testsupport::DevSim>> sims;
        for (int i = 0; i < kSessions / 4; ++i) {
            sims.push_back(std::make_unique<testsupport::DevSim>(scenario.str()));
            if (!sims.back()->ok()) {
                state.SkipWithError(sims.back()->error().c_str());
                return;
            }
        }
        Sessions s;
        s.latencyMs.reserve(kSessions * kFrames);
        const double before = processCpuSeconds();
        const compat::Nanos start = compat::now();
        bool all = true;
        for (int c = 1; c <= kSessions; ++c) all = all && s.login(c, sims[static_cast<size_t>(c - 1) / 4]->port("rtsp"), "h264");
        const compat::Nanos until = start + std::chrono::seconds(kClipSeconds + 10);
        while (all && s.frames < static_cast<size_t>(kSessions * kFrames) && compat::now() < until)
            compat::sleepFor(50ms);
        const double cpu = processCpuSeconds() - before;
        const double wall = std::chrono::duration<double>(compat::now() - start).count();
        for (int c = 1; c <= kSessions; ++c) {
            Live_Logout(c, 0);
            s.waitFor(c, ZKV_CALLBACK_LOGOUT, 5s);
        }
        if (!all) {
            state.SkipWithError("a login failed");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["frames"] = static_cast<double>(s.frames);
        // What the simulators sent per session (the clip's rate) and what reached the callback
        // (filler units, two thirds of the clip, are not part of any frame).
        state.counters["sent_mbit_s_each"] = static_cast<double>(clipBytes) * 8 / 4 / 1e6;
        state.counters["delivered_mbit_s"] = static_cast<double>(s.bytes) * 8 / wall / 1e6;
        state.counters["cpu_core_share"] = cpu / wall;
        state.counters["p50_ms"] = percentile(s.latencyMs, 0.50);
        state.counters["p99_ms"] = percentile(s.latencyMs, 0.99);
    }
}

}  // namespace

BENCHMARK(BM_ReceiveCpuLikeForLike)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SixteenSessionsOneLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
