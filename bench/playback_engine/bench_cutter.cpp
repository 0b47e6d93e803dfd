// The clip cutter: a whole recording of ten minutes of 1080p25 H.264 (written by the readers' own
// recording writer) cut into an MP4, beside `ffmpeg -i ES -c copy out.mp4` on the same
// elementary stream; the ratio of the two times is the figure.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "playback/engine/ZKVPB.h"
#include "tests/playback/engine/CutterTestSupport.h"

namespace {

// Receives the cutter's notifications and lets the benchmark wait for the last one. The benchmark
// encodes a clip, wraps it in a recording, starts the cut and sleeps on `changed` until the
// callback sets `done`; it then times ffmpeg's stream copy of the same clip. `lock` guards `done`
// and `status` between the notifying thread and the waiting one.
struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::string status;
    static void callback(int, int code, const char* text, void* user) {
        auto* self = static_cast<Ended*>(user);
        // Progress notices are passed over; whatever other status the cutter reports ends the
        // wait, so a failure wakes the benchmark as a normal end does.
        if (code != ZKVPB_CALL_CUTTER_NOTIFY || !text || std::strstr(text, "Status=NORMAL") ||
            std::strstr(text, "Status=FILE_CUT"))
            return;
        std::lock_guard guard(self->lock);
        self->done = true;
        self->status = text;
        // Notified with the lock held, so the waiter cannot go on, and let this object go, before
        // the call has returned.
        self->changed.notify_all();
    }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_CutBesideFfmpegCopy(benchmark::State& state) {
    const int length = int(state.range(0));
    const std::string dir = benchsupport::makeTempDir();
    const std::string es = dir + "/clip.h264";
    const std::string encode = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=1920x1080:r=25 -t " +
                               std::to_string(length) +
                               " -c:v libx264 -preset ultrafast -bf 0 -g 50 -pix_fmt yuv420p -f h264 " + es;
    if (std::system(encode.c_str()) != 0) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    cuttertest::RecordingSpec spec;
    std::vector<decode_tool::AccessUnit> units;
    std::string error;
    if (!decode_tool::readAccessUnits(es, 8, units, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The spec keeps a pointer to `units`, so they must stay filled until the recording has been
    // written; they are cleared after that.
    spec.channels = {{1, 1920, 1080, &units}};
    spec.frames = int(units.size());
    const std::string source = dir + "/rec.zkv";
    if (!cuttertest::writeRecording(source, spec)) {
        state.SkipWithError("the recording was not written");
        return;
    }
    units.clear();
    compat::LogCapture quiet;
    double ours = 0, ffmpeg = 0;
    for (auto _ : state) {
        Ended ended;
        ZKVPB_HANDLE handle;
        ZKVPB_Create(&handle);
        tagZKVPB_Init init{};
        init.messageCallback = &Ended::callback;
        init.user = &ended;
        ZKVPB_Initial(&handle, &init);
        tagZKVPB_Cutter cut{};
        std::snprintf(cut.ZKVFile, sizeof cut.ZKVFile, "%s", source.c_str());
        std::snprintf(cut.OutFile, sizeof cut.OutFile, "%s/out.mp4", dir.c_str());
        cut.MinDisk = 1;
        cut.channels = "1";
        auto t0 = std::chrono::steady_clock::now();
        // The result 1 means the cut was accepted; other values go into the error text with the
        // last captured log line.
        if (const int added = ZKVPB_VideoCutter(&handle, &cut); added != 1) {
            state.SkipWithError(("the cut was refused: " + std::to_string(added) + " " +
                                (quiet.lines().empty() ? "" : quiet.lines().back())).c_str());
            ZKVPB_Destroy(&handle);
            // Leaves the loop instead of returning, so the folder is still removed below.
            break;
        }
        {
            std::unique_lock guard(ended.lock);
            // The predicate covers a cut that ends before this wait begins.
            ended.changed.wait(guard, [&] { return ended.done; });
        }
        ours += seconds(t0);
        ZKVPB_Destroy(&handle);
        if (ended.status != "Status=END\n") {
            state.SkipWithError(("the cut ended with " + ended.status).c_str());
            break;
        }
        t0 = std::chrono::steady_clock::now();
        // The raw stream is read at the 25 frames a second it was encoded with, and -y overwrites
        // a copy left by an earlier iteration.
        const std::string copy = "ffmpeg -nostdin -v error -y -r 25 -i " + es + " -c copy " + dir + "/copy.mp4";
        if (std::system(copy.c_str()) != 0) {
            state.SkipWithError("ffmpeg -c copy failed");
            break;
        }
        ffmpeg += seconds(t0);
    }
    const double n = double(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["ffmpeg_copy_s"] = ffmpeg / n;
    // Below 1 the cutter is the quicker: 3 s against ffmpeg's 2 s gives 1.5.
    state.counters["ratio"] = ffmpeg > 0 ? ours / ffmpeg : 0;
    std::filesystem::remove_all(dir);
}
// 600 seconds at 25 frames a second make 15,000 frames. The benchmark's own time spans both the
// cut and ffmpeg's copy, so the counters are what tells them apart.
BENCHMARK(BM_CutBesideFfmpegCopy)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
