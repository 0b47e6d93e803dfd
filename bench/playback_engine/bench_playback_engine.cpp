// The engine's video pins against ffmpeg, on clips ffmpeg makes at bench time:
//  - one 1080p H.264 channel through a pin (ring, software decode to RGBA, image callback) on
//    its own thread, against `ffmpeg -threads 1 -i CLIP -pix_fmt rgba -f null -`: CPU seconds
//    on both sides (ours: this process around the run; ffmpeg's: utime + stime of -benchmark);
//    `ratio` = ffmpeg's CPU / ours (1.0 = as cheap as ffmpeg);
//  - 16 channels of 720p25 at once, each pin on its own thread, all through the program's one
//    decode mutex: pictures delivered per second (the ceiling that mutex sets);
//  - 48 started pins with nothing to play: the CPU they take while idle (% of one core).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ffmpeg_timing.h"
#include "bench/support/temp_dir.h"
#include "compat/Log.h"
#include "decode/FFmpegSupport.h"
#include "playback/engine/ZKVOutPin.h"
#include "tools/decode/StreamFiles.h"

namespace {

using namespace ZKVPB;
using benchsupport::commandOutput;
using benchsupport::cpuSeconds;

struct Clip {
    std::string path;
    int width = 0, height = 0;
    std::vector<decode_tool::AccessUnit> units;
};

const Clip& clip(bool hd) {
    static const std::string folder = benchsupport::makeTempDir();
    static const struct Remove {
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove;
    static Clip clips[2];
    Clip& c = clips[hd];
    if (!c.units.empty()) return c;
    c.width = hd ? 1920 : 1280;
    c.height = hd ? 1080 : 720;
    c.path = folder + (hd ? "/1080p.h264" : "/720p.h264");
    commandOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(c.width) + "x" +
        std::to_string(c.height) + ":r=25 -frames:v 100 -c:v libx264 -preset veryfast -bf 0 -g 50 -b:v " +
        (hd ? "4M" : "2M") + " -f h264 " + c.path);
    std::string error;
    if (!decode_tool::readAccessUnits(c.path, 8, c.units, error)) std::fprintf(stderr, "%s\n", error.c_str());
    return c;
}

std::atomic<uint64_t> g_pictures{0};
void countPicture(int, tagZKVPB_Image* image, void*) {
    if (image->pixels) ++g_pictures;
}

// Feeds `repeat` passes of a clip into a pin's ring, as the play thread does.
void feed(CZKVPB_VOutPin& pin, const Clip& c, int repeat, const std::atomic<bool>& stop) {
    uint32_t index = 0;
    for (int pass = 0; pass < repeat && !stop; ++pass) {
        for (size_t i = 0; i < c.units.size() && !stop; ++i) {
            tagZKVPB_Frame* f = nullptr;
            while (!stop && !(f = pin.ring().beginFill(100))) {}
            if (!f) return;
            f->data = c.units[i].data;
            f->length = uint32_t(f->data.size());
            f->streamFormat = kFormatH264;
            f->width = uint16_t(c.width);
            f->height = uint16_t(c.height);
            f->keyFrame = c.units[i].key;
            f->frameIndex = ++index;
            f->channel = 1;
            f->download = 1;
            f->interval = 0;
            f->init.imageCallback = countPicture;
            pin.ring().commitFill();
        }
    }
}

std::unique_ptr<CZKVPB_VOutPin> startedPin(int id, const Clip& c) {
    auto pin = std::make_unique<CZKVPB_VOutPin>(id, PinOwner{});
    pin->control.outputW = c.width;
    pin->control.outputH = c.height;
    pin->control.totalFrames = 0xFFFFFFFF;
    pin->SetBufferCount(kVideoRingSize);
    pin->Unlock();
    pin->StartVideoThread();
    return pin;
}

void waitPictures(uint64_t target) {
    while (g_pictures < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_OneChannelVsFfmpeg(benchmark::State& state) {
    compat::LogCapture quiet;
    decode::registerFFmpegOnce();
    const Clip& c = clip(true);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        g_pictures = 0;
        std::atomic<bool> stop{false};
        const double before = cpuSeconds();
        auto pin = startedPin(1, c);
        std::thread producer([&] { feed(*pin, c, 1, stop); });
        waitPictures(c.units.size());
        producer.join();
        pin.reset();
        ours += cpuSeconds() - before;
        theirs += benchsupport::ffmpegCpuSeconds("-threads 1 -filter_threads 1 -i " + c.path + " -pix_fmt rgba -f null -");
    }
    state.counters["ours_cpu_s"] = ours / double(state.iterations());
    state.counters["ffmpeg_cpu_s"] = theirs / double(state.iterations());
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_OneChannelVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SixteenChannelsThroughTheDecodeMutex(benchmark::State& state) {
    compat::LogCapture quiet;
    decode::registerFFmpegOnce();
    const Clip& c = clip(false);
    double pictures = 0, seconds = 0;
    for (auto _ : state) {
        g_pictures = 0;
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<CZKVPB_VOutPin>> pins;
        std::vector<std::thread> producers;
        for (int i = 0; i < 16; ++i) pins.push_back(startedPin(i + 1, c));
        const auto start = std::chrono::steady_clock::now();
        for (auto& p : pins) producers.emplace_back([&, pin = p.get()] { feed(*pin, c, 1, stop); });
        waitPictures(16 * c.units.size());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pictures += double(g_pictures);
        for (auto& t : producers) t.join();
        pins.clear();
    }
    state.counters["pictures_per_s"] = seconds > 0 ? pictures / seconds : 0;
}
BENCHMARK(BM_SixteenChannelsThroughTheDecodeMutex)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_IdlePins(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip(false);
    std::vector<std::unique_ptr<CZKVPB_VOutPin>> pins;
    for (int i = 0; i < 48; ++i) pins.push_back(startedPin(i + 1, c));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += cpuSeconds() - before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_percent_of_a_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
    pins.clear();
}
BENCHMARK(BM_IdlePins)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
