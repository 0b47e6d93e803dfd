// The cost of receiving live video, in one run on one machine:
// - like for like, the CPU time (user + system) of whole processes receiving the same session
//   from GStreamer's RTSP server over interleaved TCP: tools/live against `ffmpeg -rtsp_transport
//   tcp -i URL -c copy -f null -`, each run in turn, three rounds, medians; ratio ours / ffmpeg
//   (below 1 is cheaper), over the whole run and in steady state (from kSteadyFrom to kSteadyTo
//   after the start, so that log-in and ffmpeg's stream probe are not in it), and the wake-ups
//   (voluntary context switches) of each process per second. Clips: 1080p H.264, 1080p H.265
//   (both 4 Mbit/s) and 4K H.264. For 1080p H.264 also `gst-launch-1.0 rtspsrc ! fakesink`, the
//   client inside this process (the library alone) and ffmpeg's own -benchmark user + system time.
//   VM_BENCH_LIVE_TOOL_BEFORE=PATH runs another build of tools/live (an earlier commit's) beside
//   ours on every clip, so that before and after come from one run;
// - one event loop serving 16 sessions of 4 Mbit/s each from tools/devsim: CPU share of a core
//   and the p50/p99 time from the socket read to the video callback.
// The sessions play in real time, so every run takes the clip's length.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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

constexpr int kClipSeconds = 12;
// The steady-state window, seconds after a receiver started.
constexpr int kSteadyFrom = 4, kSteadyTo = 11;
constexpr int kFramesPerSecond = 25;

// The clips of the like-for-like comparison: each is served at /live/<name>.
constexpr const char* kClips[] = {"h264_1080p", "h265_1080p", "h264_4k"};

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
        for (const char* clip : kClips) o.mounts.push_back({std::string("/live/") + clip, {clip}});
        o.clipSeconds = kClipSeconds;
        o.count = true;
        return new peers::RtspServerPeer(o);
    }();
    return *s;
}

// Frames the server sent to the session of `clip` that ended last.
int sentFrames(const std::string& clip, size_t from) {
    const std::string prefix = "EOS /live/" + clip + " pay0 ";
    int at = server().log().waitForLine(prefix, std::chrono::seconds(kClipSeconds + 20), from);
    if (at < 0) return -1;
    std::istringstream in(server().log().lines()[static_cast<size_t>(at)].substr(prefix.size()));
    int frames = -1;
    in >> frames;
    return frames;
}

// What a receiver process cost: CPU seconds (user + system) of the whole run and of the steady
// window, and its wake-ups per second of the run; total is -1 when it failed.
struct ChildCost {
    double total = -1;
    double steady = -1;
    double wakeupsPerSecond = 0;
};

double cpuClockSeconds(clockid_t id) {
    timespec t{};
    if (clock_gettime(id, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs a program to its end (killed after kClipSeconds + 30 s) and measures it. Its standard
// error goes to `errorPath` when one is given.
ChildCost runChild(const std::vector<std::string>& args, const std::string& errorPath = {}) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.empty() ? "/dev/null" : errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const compat::Nanos start = compat::now();
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildCost cost;
    if (rc != 0) return cost;
    // The child's own CPU clock, read while it runs: the steady window's ends.
    clockid_t clock{};
    const bool haveClock = clock_getcpuclockid(pid, &clock) == 0;
    auto sleepUntil = [](compat::Nanos t) {
        if (const compat::Nanos d = t - compat::now(); d > compat::Nanos::zero()) compat::sleepFor(d);
    };
    sleepUntil(start + std::chrono::seconds(kSteadyFrom));
    const double from = haveClock ? cpuClockSeconds(clock) : -1;
    sleepUntil(start + std::chrono::seconds(kSteadyTo));
    const double to = haveClock ? cpuClockSeconds(clock) : -1;
    int status = 0;
    rusage usage{};
    const compat::Nanos limit = start + std::chrono::seconds(kClipSeconds + 30);
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        if (compat::now() >= limit) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return cost;
        }
        compat::sleepFor(20ms);
    }
    if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return cost;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    cost.total = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (from >= 0 && to >= from) cost.steady = to - from;
    const double wall = std::chrono::duration<double>(compat::now() - start).count();
    cost.wakeupsPerSecond = static_cast<double>(usage.ru_nvcsw) / wall;
    return cost;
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
        const int sent = sentFrames("h264_1080p", from);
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
    const std::string ffmpegLog = "/tmp/vm-bench-live-ffmpeg-" + std::to_string(getpid()) + ".log";
    enum { kTool, kFfmpeg, kBefore, kGst, kInProcess, kFfmpegBenchmark, kKinds };
    // Another build of tools/live (an earlier commit's) run beside ours: before and after in one run.
    const char* before = std::getenv("VM_BENCH_LIVE_TOOL_BEFORE");
    constexpr size_t kClipCount = std::size(kClips);
    // Per clip and receiver: CPU s per 1,000 frames of the whole run and of the steady window,
    // and wake-ups per second.
    std::vector<double> whole[kClipCount][kKinds], steady[kClipCount][kKinds], wakeups[kClipCount][kKinds];
    const double steadyFrames = (kSteadyTo - kSteadyFrom) * kFramesPerSecond;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (size_t c = 0; c < kClipCount; ++c) {
                const std::string clip = kClips[c];
                const std::string url = "rtsp://127.0.0.1:" + std::to_string(server().port()) + "/live/" + clip;
                // The other receivers only for the first clip, as before.
                const int lastKind = c == 0 ? kInProcess : kBefore;
                for (int kind = kTool; kind <= lastKind; ++kind) {
                    if (kind == kBefore && !before) continue;
                    const size_t from = server().log().lines().size();
                    ChildCost cost;
                    if (kind == kTool || kind == kBefore) {
                        // Until the clip has ended (the server keeps the session open).
                        cost = runChild({kind == kTool ? VM_BINARY_DIR "/tools/live/live" : before, "-t",
                                         std::to_string(kClipSeconds + 1), url});
                    } else if (kind == kFfmpeg) {
                        cost = runChild({"ffmpeg", "-nostdin", "-benchmark", "-rtsp_transport", "tcp", "-i", url, "-c",
                                         "copy", "-f", "null", "-"},
                                        ffmpegLog);
                    } else if (kind == kGst) {
                        cost = runChild({"gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp", "!",
                                         "fakesink"});
                    } else {
                        cost.total = inProcessCpuSeconds(from);
                    }
                    const int sent = sentFrames(clip, from);
                    if (cost.total < 0 || sent <= 0) {
                        const char* names[] = {"tools/live", "ffmpeg", "the earlier tools/live", "gst-launch", "the client"};
                        state.SkipWithError((std::string(names[kind]) + ": a session of " + clip +
                                             " did not play to its end (" + std::to_string(cost.total) + " s, " +
                                             std::to_string(sent) + " frames)")
                                                .c_str());
                        std::remove(ffmpegLog.c_str());
                        return;
                    }
                    whole[c][kind].push_back(cost.total * 1000 / sent);
                    if (cost.steady >= 0) steady[c][kind].push_back(cost.steady * 1000 / steadyFrames);
                    wakeups[c][kind].push_back(cost.wakeupsPerSecond);
                    if (kind == kFfmpeg && c == 0) {
                        const double own = ffmpegBenchmarkSeconds(ffmpegLog);
                        if (own >= 0) whole[c][kFfmpegBenchmark].push_back(own * 1000 / sent);
                    }
                }
            }
        }
        state.SetIterationTime(1);
    }
    std::remove(ffmpegLog.c_str());
    // Every round beside the medians: CPU s per 1,000 frames, whole run and steady window.
    auto at = [](const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : -1.0; };
    std::printf("%-11s %5s %9s %9s %9s %9s %9s %9s\n", "clip", "round", "ours", "ffmpeg", "before", "ours_st",
                "ffmpeg_st", "before_st");
    for (size_t c = 0; c < kClipCount; ++c)
        for (size_t r = 0; r < whole[c][kTool].size(); ++r)
            std::printf("%-11s %5zu %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", kClips[c], r + 1, at(whole[c][kTool], r),
                        at(whole[c][kFfmpeg], r), at(whole[c][kBefore], r), at(steady[c][kTool], r),
                        at(steady[c][kFfmpeg], r), at(steady[c][kBefore], r));
    auto median = [](const std::vector<double>& v) { return percentile(v, 0.5); };
    for (size_t c = 0; c < kClipCount; ++c) {
        const std::string p = std::string(kClips[c]) + "_";
        state.counters[p + "tool_cpu_s_per_1000"] = median(whole[c][kTool]);
        state.counters[p + "ffmpeg_cpu_s_per_1000"] = median(whole[c][kFfmpeg]);
        state.counters[p + "ours_over_ffmpeg"] = median(whole[c][kTool]) / median(whole[c][kFfmpeg]);
        state.counters[p + "steady_tool_cpu_s_per_1000"] = median(steady[c][kTool]);
        state.counters[p + "steady_ffmpeg_cpu_s_per_1000"] = median(steady[c][kFfmpeg]);
        state.counters[p + "steady_ours_over_ffmpeg"] = median(steady[c][kTool]) / median(steady[c][kFfmpeg]);
        state.counters[p + "tool_wakeups_per_s"] = median(wakeups[c][kTool]);
        state.counters[p + "ffmpeg_wakeups_per_s"] = median(wakeups[c][kFfmpeg]);
        if (before) {
            state.counters[p + "before_over_ffmpeg"] = median(whole[c][kBefore]) / median(whole[c][kFfmpeg]);
            state.counters[p + "steady_before_over_ffmpeg"] = median(steady[c][kBefore]) / median(steady[c][kFfmpeg]);
            state.counters[p + "before_wakeups_per_s"] = median(wakeups[c][kBefore]);
        }
    }
    state.counters["gst_cpu_s_per_1000"] = median(whole[0][kGst]);
    state.counters["ours_over_gst"] = median(whole[0][kTool]) / median(whole[0][kGst]);
    state.counters["inproc_cpu_s_per_1000"] = median(whole[0][kInProcess]);
    state.counters["ffmpeg_bench_cpu_s_per_1000"] = median(whole[0][kFfmpegBenchmark]);
    state.counters["inproc_over_ffmpeg_bench"] = median(whole[0][kInProcess]) / median(whole[0][kFfmpegBenchmark]);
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
