// Decoder and converter slots against ffmpeg itself, on clips ffmpeg makes at bench time:
//  - 1080p H.264 and H.265 decoded and converted to RGBA by one slot on one thread, against
//    `ffmpeg -threads 1 -filter_threads 1 -benchmark -i CLIP -pix_fmt rgba -f null -`: CPU time on
//    both sides (ours: this process's user + system time around the decode; ffmpeg's: the utime +
//    stime of its -benchmark line, its whole run); `ratio` = ffmpeg's CPU / ours (1.0 = as
//    cheap as ffmpeg). `decode run TYPE CLIP` (tools/decode) gives our figure by hand;
//  - 16 D1 slots decoding at once, one thread each;
//  - writing a 1080p H.264 recording with G.711 sound through a converter slot (x real time);
//  - the playback decoder: 1080p H.264 and H.265 through PB_Decoder_Decode to BGR24 at 1280x720,
//    against `ffmpeg -threads N -i CLIP -vf scale=1280:720:flags=fast_bilinear -pix_fmt bgr24
//    -f null -` with N the processor count, as the playback decoder runs its slice threads;
//  - the clip converter writing a 1080p H.264 clip as ".mov", against
//    `ffmpeg -i CLIP -c copy OUT.mov`.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ffmpeg_timing.h"
#include "compat/Log.h"
#include "decode/decoder_lib.h"
#include "decode/playback_codecs.h"
#include "tools/decode/StreamFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-decode-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path = name.data();
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& folder() {
    static Folder f;
    return f.path;
}

std::string run(const std::string& command) { return benchsupport::commandOutput(command); }

struct Clip {
    std::string path;
    int streamType = 0;
    int width = 0, height = 0;
    std::vector<decode_tool::AccessUnit> units;
};

const Clip& clip(const std::string& name) {
    static std::map<std::string, Clip> clips;
    auto it = clips.find(name);
    if (it != clips.end()) return it->second;
    Clip c;
    std::string source, encoder;
    if (name == "h264_1080p") {
        c = {folder() + "/1080p.h264", 8, 1920, 1080, {}};
        source = "testsrc2=s=1920x1080:r=25 -frames:v 100";
        encoder = "-c:v libx264 -preset veryfast -bf 0 -g 50 -b:v 4M -f h264";
    } else if (name == "h265_1080p") {
        c = {folder() + "/1080p.h265", 12, 1920, 1080, {}};
        source = "testsrc2=s=1920x1080:r=25 -frames:v 100";
        encoder = "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=50:log-level=error -b:v 2M -f hevc";
    } else {
        c = {folder() + "/d1.h264", 8, 704, 576, {}};
        source = "testsrc2=s=704x576:r=25 -frames:v 250";
        encoder = "-c:v libx264 -preset veryfast -bf 0 -g 50 -b:v 1M -f h264";
    }
    run("ffmpeg -nostdin -v error -y -f lavfi -i " + source + " " + encoder + " " + c.path);
    std::string error;
    if (!decode_tool::readAccessUnits(c.path, c.streamType, c.units, error)) std::fprintf(stderr, "%s\n", error.c_str());
    return clips.emplace(name, std::move(c)).first->second;
}

// Decodes a whole clip into RGBA through one slot; returns the pictures written.
int decodeClip(int slot, const Clip& c, std::vector<uint8_t>& picture) {
    Decoder_Init(slot, decode_tool::decoderTypeFor(c.streamType), kOutputRgba, 1);
    int pictures = 0;
    for (const auto& u : c.units) {
        int w = 0, h = 0;
        if (Decoder_DecodeFrame(slot, u.data.data(), static_cast<int32_t>(u.data.size()), 0, 0, 0x50, &w, &h,
                                picture.data(), static_cast<int64_t>(picture.size())) == kDecodeWritten)
            ++pictures;
    }
    Decoder_UnInit(slot);
    return pictures;
}

// The real time ffmpeg reports for its own work with -benchmark, in seconds.
double ffmpegRealSeconds(const std::string& arguments) {
    std::string out = run("ffmpeg -nostdin -benchmark " + arguments);
    size_t at = out.find("rtime=");
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 6);
}

// ffmpeg's CPU seconds (user + system) for decoding a clip to RGBA on one thread, from
// -benchmark; 0 when it did not say.
double ffmpegCpuSeconds(const Clip& c) {
    return benchsupport::ffmpegCpuSeconds("-threads 1 -filter_threads 1 -i " + c.path + " -pix_fmt rgba -f null -");
}

double processCpuSeconds() { return benchsupport::cpuSeconds(); }

void BM_DecodeRgbaVsFfmpeg(benchmark::State& state, const char* name) {
    compat::LogCapture quiet;  // the slots' entry lines
    const Clip& c = clip(name);
    if (c.units.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    std::vector<uint8_t> picture(static_cast<size_t>(c.width) * c.height * 4);
    double ours = 0, theirs = 0;
    int pictures = 0;
    for (auto _ : state) {
        theirs += ffmpegCpuSeconds(c);
        const double before = processCpuSeconds();
        pictures = decodeClip(0, c, picture);
        const double seconds = processCpuSeconds() - before;
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pictures"] = pictures;
    state.counters["cpu_fps"] = pictures * n / ours;
    state.counters["ffmpeg_cpu_fps"] = static_cast<double>(c.units.size()) * n / theirs;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK_CAPTURE(BM_DecodeRgbaVsFfmpeg, h264_1080p, "h264_1080p")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_DecodeRgbaVsFfmpeg, h265_1080p, "h265_1080p")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParallelD1Slots(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip("h264_d1");
    const int slots = static_cast<int>(state.range(0));
    std::vector<int> pictures(static_cast<size_t>(slots));
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int s = 0; s < slots; ++s)
            threads.emplace_back([&, s] {
                std::vector<uint8_t> picture(static_cast<size_t>(c.width) * c.height * 4);
                pictures[static_cast<size_t>(s)] = decodeClip(100 + s, c, picture);
            });
        for (auto& t : threads) t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    int total = 0;
    for (int p : pictures) total += p;
    state.counters["fps_total"] = benchmark::Counter(total, benchmark::Counter::kIsIterationInvariantRate);
    // Pictures per second of each slot over its 25 per second of real time.
    state.counters["x_realtime_per_slot"] =
        benchmark::Counter(static_cast<double>(total) / slots / 25.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParallelD1Slots)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MuxH264WithG711(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip("h264_1080p");
    const std::string audioPath = folder() + "/sound.ul";
    run("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=8000:d=4 -f mulaw " + audioPath);
    std::ifstream in(audioPath, std::ios::binary);
    std::vector<uint8_t> sound(std::istreambuf_iterator<char>(in), {});
    const std::string file = folder() + "/mux.mp4";
    const size_t frames = c.units.size();  // 4 s at 25 per second
    for (auto _ : state) {
        auto start = Clock::now();
        Converter_Init(0, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                       kStreamMulaw, 0, file.c_str(), 0);
        for (size_t i = 0; i < frames; ++i) {
            uint32_t ts = 1000 + static_cast<uint32_t>(i) * 40;
            const auto& u = c.units[i];
            Converter_WriteFrame(0, u.data.data(), static_cast<int32_t>(u.data.size()), kStreamH264, ts, c.width,
                                 c.height, u.key ? kConverterKeyFrame : 0, nullptr);
            if ((i + 1) * 320 <= sound.size())
                Converter_WriteFrame(0, sound.data() + i * 320, 320, kStreamMulaw, ts, 0, 0, 0, nullptr);
        }
        Converter_Close(0, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double mediaSeconds = static_cast<double>(frames) / 25.0;
    state.counters["x_realtime"] = benchmark::Counter(mediaSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MuxH264WithG711)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlaybackBgr720VsFfmpeg(benchmark::State& state, const char* name) {
    compat::LogCapture quiet;  // the decoder's opening lines
    const Clip& c = clip(name);
    if (c.units.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    const long threads = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string theirsCommand = "-threads " + std::to_string(threads) + " -i " + c.path +
                                      " -vf scale=1280:720:flags=fast_bilinear -pix_fmt bgr24 -f null -";
    std::vector<uint8_t> picture(1280u * 720u * 4u);
    double ours = 0, theirs = 0;
    int pictures = 0;
    for (auto _ : state) {
        theirs += ffmpegRealSeconds(theirsCommand);
        auto start = Clock::now();
        PB_DecoderContext ctx{};
        PB_Decoder_Init(&ctx, decode_tool::decoderTypeFor(c.streamType), 2);
        pictures = 0;
        for (const auto& u : c.units)
            if (PB_Decoder_Decode(&ctx, 2, u.data.data(), u.data.size(), 1280, 720, 0, nullptr, nullptr, nullptr,
                                  nullptr, picture.data(), 0) == 1)
                ++pictures;
        PB_Decoder_Free(&ctx);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["pictures"] = pictures;
    state.counters["fps"] = pictures * n / ours;
    state.counters["ffmpeg_fps"] = static_cast<double>(c.units.size()) * n / theirs;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK_CAPTURE(BM_PlaybackBgr720VsFfmpeg, h264_1080p, "h264_1080p")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PlaybackBgr720VsFfmpeg, h265_1080p, "h265_1080p")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ClipConverterVsFfmpegCopy(benchmark::State& state) {
    compat::LogCapture quiet;
    const Clip& c = clip("h264_1080p");
    if (c.units.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    const std::string ours = folder() + "/clip.mov";
    const std::string theirsFile = folder() + "/copy.mov";
    double oursSeconds = 0, theirsSeconds = 0, theirsWholeSeconds = 0;
    for (auto _ : state) {
        // ffmpeg's own figure leaves out its start and the probe of its input; ours includes the
        // probe of the first frame, so the whole ffmpeg process is timed too.
        auto wholeStart = Clock::now();
        theirsSeconds += ffmpegRealSeconds("-y -i " + c.path + " -c copy " + theirsFile);
        theirsWholeSeconds += std::chrono::duration<double>(Clock::now() - wholeStart).count();
        auto start = Clock::now();
        ZKVPB_ConverterContext ctx{};
        std::snprintf(ctx.OutFile, sizeof ctx.OutFile, "%s", ours.c_str());
        ctx.nBaseLength = static_cast<int32_t>(ours.size()) - 4;
        ctx.nVideoType = kStreamH264;
        ctx.nAudioType = kStreamMulaw;
        ZKVPB_Converter_Init(&ctx, c.units[0].data.data(), static_cast<int>(c.units[0].data.size()));
        for (size_t i = 0; i < c.units.size(); ++i) {
            const auto& u = c.units[i];
            ZKVPB_Converter_WriteFrame(&ctx, u.data.data(), static_cast<int>(u.data.size()), kStreamH264,
                                       1000 + static_cast<uint32_t>(i) * 40, c.width, c.height,
                                       u.key ? kConverterKeyFrame : 0);
        }
        ZKVPB_Converter_Close(&ctx);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        oursSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ratio"] = theirsSeconds / oursSeconds;
    state.counters["ratio_whole_process"] = theirsWholeSeconds / oursSeconds;
}
BENCHMARK(BM_ClipConverterVsFfmpegCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
