// Download assembly: about 100 MB of a tagged H.264 recording (devsim's "h264_tags" framing of an
// ffmpeg clip, repeated) read through ZKVeDWReader::ComposeImageFrame from a socket and recorded
// into .zkv/.idx/.grp, beside `ffmpeg -f h264 -i ES -c copy -f null -` over the same elementary
// stream. CPU time on both sides: ours is the reading thread's (assembly and recording, the
// socket reads and file writes included), ffmpeg's the utime + stime of its -benchmark line.
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "bench/support/ffmpeg_timing.h"
#include "bench/support/temp_dir.h"
#include "stream/readers/ZKVReader.h"

namespace {

std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void BM_AssembleAndRecordTaggedH264BesideFfmpegCopy(benchmark::State& state) {
    const std::string dir = benchsupport::makeTempDir();
    const std::string clip = dir + "/clip.h264";
    benchsupport::commandOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=704x576:r=25 -frames:v 250 "
                                "-c:v libx264 -preset veryfast -bf 0 -g 50 -b:v 4M -f h264 " + clip);
    const std::vector<char> es = readAll(clip);
    if (es.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    const int repeat = int(100.0 * 1024 * 1024 / double(es.size())) + 1;
    {
        std::ofstream config(dir + "/wire.json");
        config << R"({"framing": "h264_tags", "codec": "h264", "video": ")" << clip << R"(", "repeat": )" << repeat
               << "}";
        std::ofstream all(dir + "/all.h264", std::ios::binary);
        for (int i = 0; i < repeat; ++i) all.write(es.data(), long(es.size()));
    }
    benchsupport::commandOutput(std::string("python3 ") + VM_SOURCE_DIR + "/tools/devsim/recording_stream.py " + dir +
                                "/wire.json " + dir + "/wire.bin");
    const std::vector<char> wire = readAll(dir + "/wire.bin");
    double ours = 0, wall = 0, theirs = 0;
    int frames = 0;
    for (auto _ : state) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            state.SkipWithError("socketpair");
            return;
        }
        std::thread sender([&] {
            for (size_t at = 0; at < wire.size();) {
                const ssize_t n = write(pair[1], wire.data() + at, std::min<size_t>(65536, wire.size() - at));
                if (n <= 0) break;
                at += size_t(n);
            }
            close(pair[1]);
        });
        ZKV::ZKVeDWReader reader;
        reader.CreateMediaData();
        reader.media()->AllocFrameBuffer();
        reader.media()->AllocAudioBuffer();
        ZKV::MediaDataRec& r = *reader.media()->rec;
        r.videoCodec = 2;
        r.channel = 1;
        r.sockets[2] = pair[0];
        const std::string base = dir + "/x";
        FILE* zkv = std::fopen((base + ".zkv").c_str(), "w+b");
        FILE* idx = std::fopen((base + ".idx").c_str(), "w+b");
        FILE* grp = std::fopen((base + ".grp").c_str(), "wb");
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = benchsupport::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        frames = 0;
        while (true) {
            if (r.sockets[2] >= 0) {
                pollfd p{r.sockets[2], POLLIN, 0};
                poll(&p, 1, 1000);
            }
            const int result = reader.ComposeImageFrame(reader.media());
            if (result == 0 || result == -2) break;
            if (!(r.videoFrameReady || r.audioFrameReady) || !r.recordingEnabled) continue;
            r.playbackTimeStamp = r.dwImageCurrTimeStamp;
            if (reader.Record((base + ".zkv").c_str(), zkv, idx, grp, reader.media()) != 1) {
                state.SkipWithError("record failed");
                break;
            }
            ++frames;
        }
        reader.EndRecord(zkv, grp, reader.media());
        ours = benchsupport::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fclose(zkv);
        std::fclose(idx);
        std::fclose(grp);
        sender.join();
        theirs = benchsupport::ffmpegCpuSeconds("-f h264 -i " + dir + "/all.h264 -c copy -f null -");
    }
    const double mb = double(wire.size()) / (1 << 20);
    state.counters["frames"] = frames;
    state.counters["wire_MB"] = mb;
    state.counters["ours_cpu_s_per_100MB"] = ours * 100 / mb;
    state.counters["ffmpeg_cpu_s_per_100MB"] = theirs * 100 / mb;
    state.counters["ours_over_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_MB_per_s_wall"] = mb / wall;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AssembleAndRecordTaggedH264BesideFfmpegCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
