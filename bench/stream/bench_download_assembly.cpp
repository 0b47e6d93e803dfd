// Download assembly: about 100 MB of a recording in each framing the recorders send (devsim's
// recording_stream.py over an ffmpeg clip, repeated) read through the framing's
// ComposeImageFrame from a socket and recorded into .zkv/.idx/.grp as the download thread does
// (Record, then the head counters), beside ffmpeg reading the same elementary stream from a pipe
// and writing it into an MP4 file (`-c copy`). CPU time on both sides: ours is the reading
// thread's (socket reads, assembly, file writes), ffmpeg's the utime + stime of its -benchmark
// line (its start-up and stream probe left out, as our process start is). `ffmpeg -f null` is
// given for information: it reads but writes no file.
#include <sys/resource.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "bench/support/ffmpeg_timing.h"
#include "bench/support/temp_dir.h"
#include "stream/readers/ZKVReader.h"
#include "stream/readers/ZkvRecord.h"

namespace {

// A file that cannot be opened gives an empty vector rather than an error. The benchmark relies on
// this to notice a clip that ffmpeg failed to make.
std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// One 704x576 clip of 250 pictures at 4 Mbit/s per codec, made once per run.
const std::string& clipDir() {
    // The static is built on the first call and destroyed at process exit, so all cases and
    // repetitions share one directory.
    static const struct Dir {
        std::string path = benchsupport::makeTempDir();
        ~Dir() { std::filesystem::remove_all(path); }
    } dir;
    return dir.path;
}
// The existence check lets the cases share one encoding per codec. The path is returned even when
// ffmpeg fails, so the caller has to check the content.
std::string clip(const std::string& codec) {
    const std::string path = clipDir() + "/clip." + codec;
    if (!std::filesystem::exists(path)) {
        const std::string encoder = codec == "h264" ? "-c:v libx264 -preset veryfast -f h264" : "-c:v mpeg4 -f m4v";
        benchsupport::commandOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=704x576:r=25 -frames:v 250 "
                                    "-bf 0 -g 50 -b:v 4M " + encoder + " " + path);
    }
    return path;
}

struct Case {
    const char* framing;  // devsim's name
    const char* codec;
    int downloadMethod;
    std::unique_ptr<ZKV::LiveReader> (*make)();
};
// Gives each reader class the same plain function type, so a Case can hold any of them and each
// iteration can build a new reader.
template <class Reader> std::unique_ptr<ZKV::LiveReader> make() { return std::make_unique<Reader>(); }

void BM_AssembleAndRecordBesideFfmpeg(benchmark::State& state, Case c) {
    const std::string dir = benchsupport::makeTempDir();
    const std::string es = clip(c.codec);
    const std::vector<char> one = readAll(es);
    if (one.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    // Adds one copy to pass 100 MB: a clip of 5,000,000 bytes gives 20.97, cut to 20, and so 21
    // copies.
    const int repeat = int(100.0 * 1024 * 1024 / double(one.size())) + 1;
    {
        // The enclosing block closes and so flushes both files before the script and ffmpeg read
        // them. all.es gets as many copies of the clip as the configuration asks of the script, so
        // both sides handle the same pictures.
        std::ofstream config(dir + "/wire.json");
        config << R"({"framing": ")" << c.framing << R"(", "codec": ")" << c.codec << R"(", "video": ")" << es
               << R"(", "repeat": )" << repeat << "}";
        std::ofstream all(dir + "/all.es", std::ios::binary);
        for (int i = 0; i < repeat; ++i) all.write(one.data(), long(one.size()));
    }
    benchsupport::commandOutput(std::string("python3 ") + VM_SOURCE_DIR + "/tools/devsim/recording_stream.py " + dir +
                                "/wire.json " + dir + "/wire.bin");
    const std::vector<char> wire = readAll(dir + "/wire.bin");
    std::filesystem::remove(dir + "/wire.bin");
    const std::string format = std::string(c.codec) == "h264" ? "h264" : "m4v";
    double ours = 0, wall = 0, theirs = 0, theirsNull = 0;
    int frames = 0;
    for (auto _ : state) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            state.SkipWithError("socketpair");
            return;
        }
        // The sender needs its own thread: a socket buffer holds far less than the wire data, so
        // writing it all from the reading thread would block for good. Its CPU time also stays out
        // of the reader's thread clock.
        std::thread sender([&] {
            for (size_t at = 0; at < wire.size();) {
                const ssize_t n = write(pair[1], wire.data() + at, std::min<size_t>(65536, wire.size() - at));
                if (n <= 0) break;
                at += size_t(n);
            }
            // Closing this end lets the reader see the end of the stream once the buffered bytes
            // are drained.
            close(pair[1]);
        });
        const std::unique_ptr<ZKV::LiveReader> made = c.make();
        ZKV::LiveReader& reader = *made;
        reader.CreateMediaData();
        reader.media()->AllocFrameBuffer();
        reader.media()->AllocAudioBuffer();
        ZKV::MediaDataRec& r = *reader.media()->rec;
        const std::string codec = c.codec;
        r.videoCodec = codec == "mpeg4" ? 0 : codec == "h264" ? 2 : 3;
        r.DownloadMethod = uint8_t(c.downloadMethod);
        r.channel = 1;
        r.sockets[2] = pair[0];
        const std::string base = dir + "/x";
        FILE* zkv = std::fopen((base + ".zkv").c_str(), "w+b");
        FILE* idx = std::fopen((base + ".idx").c_str(), "w+b");
        FILE* grp = std::fopen((base + ".grp").c_str(), "wb");
        const auto t0 = std::chrono::steady_clock::now();
        // This clock counts only the calling thread, and it starts after the reader's buffers and
        // the files are set up.
        const double c0 = benchsupport::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        rusage u0{};
        getrusage(RUSAGE_THREAD, &u0);
        frames = 0;
        while (true) {
            const int result = reader.ComposeImageFrame(reader.media());
            // 0 and -2 end the reading, and -1 leads to a wait while the socket is open. Other
            // results go on to the frame checks.
            if (result == 0 || result == -2) break;
            if (result == -1 && r.sockets[2] >= 0) {
                // Nothing to read yet: wait for the sender rather than spin (the download thread
                // sleeps instead).
                pollfd p{r.sockets[2], POLLIN, 0};
                // Sleeping in poll costs wall time but hardly any CPU time. It returns on data, on
                // hang-up or after a second, and the loop then tries again.
                poll(&p, 1, 1000);
                continue;
            }
            if (!(r.videoFrameReady || r.audioFrameReady) || !r.recordingEnabled) continue;
            r.playbackTimeStamp = r.frameIsVideo ? r.dwImageCurrTimeStamp : r.dwAudioCurrTimeStamp;
            // The || skips the head update when Record fails, so the head counters follow only a
            // successful Record. Both calls report success as 1.
            if (reader.Record((base + ".zkv").c_str(), zkv, idx, grp, reader.media()) != 1 ||
                ZKV::zkvUpdateHeadCounters(zkv, r.dwImageCurrTimeStamp, r.record.frameCount) != 1) {
                state.SkipWithError("record failed");
                break;
            }
            ++frames;
        }
        // EndRecord has to run while zkv and grp are still open, and its cost counts as ours.
        reader.EndRecord(zkv, grp, reader.media());
        ours = benchsupport::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        rusage u1{};
        getrusage(RUSAGE_THREAD, &u1);
        auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        const double mbRead = double(wire.size()) / (1 << 20);
        // Scales to 100 MB of wire data: 0.42 s over 105 MB becomes 0.40 s.
        state.counters["ours_user_s_per_100MB"] = (seconds(u1.ru_utime) - seconds(u0.ru_utime)) * 100 / mbRead;
        state.counters["ours_sys_s_per_100MB"] = (seconds(u1.ru_stime) - seconds(u0.ru_stime)) * 100 / mbRead;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fclose(zkv);
        std::fclose(idx);
        std::fclose(grp);
        sender.join();
        close(pair[0]);
        for (const char* ext : {".zkv", ".idx", ".grp"}) std::filesystem::remove(base + ext);
        const std::string input = "-f " + format + " -i pipe:0 -c copy ";
        // The shell feeds all.es to ffmpeg's standard input. This runs after our loop and the
        // sender have finished, so the two sides do not compete for the processor.
        theirs = benchsupport::ffmpegCpuSeconds(input + "-f mp4 -y " + dir + "/out.mp4 < " + dir + "/all.es");
        std::filesystem::remove(dir + "/out.mp4");
        theirsNull = benchsupport::ffmpegCpuSeconds(input + "-f null - < " + dir + "/all.es");
    }
    const double mb = double(wire.size()) / (1 << 20);
    state.counters["frames"] = frames;
    state.counters["wire_MB"] = mb;
    state.counters["ours_cpu_s_per_100MB"] = ours * 100 / mb;
    // ffmpeg reads the bare stream, but its time is divided by the wire size too, so both figures
    // share one base.
    state.counters["ffmpeg_mp4_cpu_s_per_100MB"] = theirs * 100 / mb;
    state.counters["ffmpeg_null_cpu_s_per_100MB"] = theirsNull * 100 / mb;
    state.counters["ours_over_ffmpeg_mp4"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_MB_per_s_wall"] = mb / wall;
    std::filesystem::remove_all(dir);
}

// Each repetition calls the whole function again and rebuilds the wire data, but reuses the clip.
// The printed time includes the ffmpeg runs, so the comparison is in the counters.
#define VM_ASSEMBLY_BENCH(Reader, name, framing, codec, method)                                                   \
    BENCHMARK_CAPTURE(BM_AssembleAndRecordBesideFfmpeg, name, Case{framing, codec, method, make<ZKV::Reader>})     \
        ->Iterations(1)                                                                                           \
        ->Repetitions(3)                                                                                          \
        ->Unit(benchmark::kMillisecond)                                                                           \
        ->UseRealTime()

// The framing and codec in a row must suit the reader class named there. The last number becomes
// DownloadMethod.
VM_ASSEMBLY_BENCH(ZKVDWReader1, packets_mpeg4, "packets", "mpeg4", 1);
VM_ASSEMBLY_BENCH(ZKVbDWReader, chunked_mpeg4, "chunked", "mpeg4", 1);
VM_ASSEMBLY_BENCH(ZKVeDWReader, h264_tags, "h264_tags", "h264", 1);
VM_ASSEMBLY_BENCH(ZKVNasDWReader, rtp_ext_h264, "rtp_ext", "h264", 1);
VM_ASSEMBLY_BENCH(ZKVdDWReader, user_data_mpeg4, "user_data", "mpeg4", 0);
VM_ASSEMBLY_BENCH(ZKVNewDWReader_v1, private_units_h264, "private_units", "h264", 3);

}  // namespace
