// The hardware-decoder stand-in on a 1080p H.264 clip that ffmpeg makes at bench time (50
// frames, a key frame every 25): per-frame cost of a session, asynchronous (frames queued, the
// callback hands each picture on) and synchronous, against a decoder slot converting the same
// frames to BGRA on one thread. Allocations are counted in the whole process once the session
// is warm: `allocs/frame` and `alloc bytes/frame` (the session's own code makes none; what is
// left is FFmpeg's per-frame bookkeeping), `big allocs/frame` those of 64 KiB or more.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/ffmpeg_timing.h"
#include "compat/Log.h"
#include "decode/FFmpegSupport.h"
#include "decode/decoder_lib.h"
#include "kit/VideoDecoderSession.h"
#include "tools/decode/StreamFiles.h"

// ---- Counting allocator: glibc's own functions behind counters ------------------------------

extern "C" {
// The replacements below must reach the real allocator through these names; calling malloc from
// inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Constant-initialised, so they are ready even for allocations made before other static objects
// are constructed. Relaxed order is enough, as they are plain totals that guard no other data.
std::atomic<uint64_t> gAllocations{0}, gBytes{0}, gBig{0};
// Runs inside every counted allocation, so it must not allocate itself. The big limit is
// inclusive: 65,536 bytes counts, 65,535 does not.
inline void count(size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(n, std::memory_order_relaxed);
    if (n >= 64 * 1024) gBig.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
    count(n);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    count(a * b);
    return __libc_calloc(a, b);
}
// Counts as one allocation of the whole new size, even when the block only grows a little or stays
// in place.
void* realloc(void* p, size_t n) {
    count(n);
    return __libc_realloc(p, n);
}
// Releases are not counted, so the totals only rise and say nothing of the memory in use. Blocks
// from __libc_memalign may come here too.
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
    count(n);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    count(n);
    return __libc_memalign(alignment, n);
}
// Reports failure through its return value and leaves *out untouched then, as POSIX callers
// expect.
int posix_memalign(void** out, size_t alignment, size_t n) {
    count(n);
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

std::string run(const std::string& command) { return benchsupport::commandOutput(command); }

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-session-XXXXXX").string();
        // mkdtemp writes the unique name over the X's, so it needs a writable copy that ends in a
        // zero byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path = name.data();
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

using Bytes = std::vector<uint8_t>;

// Holds the same frames in two forms: `units` as read from the file, for the decoder slot, and
// `samples` for the session. Entry i of both is the same frame. `ok` turns true only after every
// step has succeeded.
struct Clip {
    std::vector<decode_tool::AccessUnit> units;
    std::vector<Bytes> samples;  // the units of each frame behind four-byte lengths, parameter sets left out
    std::shared_ptr<const kit::VideoFormatDescription> format;
    bool ok = false;
};

// Units of an Annex-B access unit, without start codes.
std::vector<Bytes> split(const Bytes& s) {
    std::vector<Bytes> units;
    // npos means no start code has been seen yet, so bytes ahead of the first one are dropped.
    size_t start = std::string::npos;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != std::string::npos) {
                // Zeros before a start code belong to the code or to padding, since an H.264 unit
                // cannot end in a zero byte. In 00 00 00 01 67 AA 00 00 00 01 68 the second code
                // is found at index 7; end steps back to 6 and the unit is 67 AA.
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;
                units.emplace_back(s.begin() + static_cast<ptrdiff_t>(start), s.begin() + static_cast<ptrdiff_t>(end));
            }
            start = i + 3;
            i += 2;
        }
    }
    if (start != std::string::npos) units.emplace_back(s.begin() + static_cast<ptrdiff_t>(start), s.end());
    return units;
}

// The clip is made once, by the first benchmark that asks, and shared by the rest. A failure is
// kept as well, so later callers skip without trying again. The static folder is removed at exit.
const Clip& clip() {
    static Clip c = [] {
        static Folder folder;
        Clip k;
        const std::string path = folder.path + "/1080p.h264";
        run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 50 -c:v libx264 -preset "
            "veryfast -bf 0 -g 25 -b:v 4M -f h264 " + path);
        std::string error;
        if (!decode_tool::readAccessUnits(path, 8, k.units, error) || k.units.empty()) return k;
        std::vector<Bytes> sets;
        // The low five bits of a unit's first byte are its type: 0x67 gives 7, a sequence
        // parameter set, and 8 is a picture parameter set. Only the first access unit is searched
        // for them.
        for (const Bytes& u : split(k.units[0].data))
            if ((u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8) sets.push_back(u);
        kit::VideoFormatDescription::ParameterSets spans(sets.begin(), sets.end());
        // The 4 is the size of the length fields and must match the four bytes written before each
        // unit below.
        if (kit::VideoFormatDescription::createFromH264ParameterSets(spans, 4, &k.format) != 0) return k;
        for (const auto& au : k.units) {
            Bytes sample;
            for (const Bytes& u : split(au.data)) {
                const int t = u[0] & 0x1F;
                if (t == 7 || t == 8) continue;
                // Writes the length with its highest byte first: a unit of 300 bytes gets 00 00 01
                // 2C.
                for (int shift = 24; shift >= 0; shift -= 8) sample.push_back(static_cast<uint8_t>(u.size() >> shift));
                sample.insert(sample.end(), u.begin(), u.end());
            }
            k.samples.push_back(std::move(sample));
        }
        k.ok = true;
        return k;
    }();
    return c;
}

struct Counts {
    uint64_t allocations, bytes, big;
    static Counts now() { return {gAllocations.load(), gBytes.load(), gBig.load()}; }
};

void report(benchmark::State& state, const Counts& before, uint64_t frames) {
    // Read before anything else, so that the strings and map entries made for the counters below
    // are not counted as the decoder's.
    Counts after = Counts::now();
    const double n = frames ? static_cast<double>(frames) : 1.0;
    state.counters["allocs/frame"] = static_cast<double>(after.allocations - before.allocations) / n;
    state.counters["alloc bytes/frame"] = static_cast<double>(after.bytes - before.bytes) / n;
    state.counters["big allocs/frame"] = static_cast<double>(after.big - before.big) / n;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// A consumer like a tile: keeps the newest picture, drops the one before.
struct Consumer {
    // Guards `shown`. The callback may run on a session thread, and it captures `this`, so the
    // consumer must outlive the session.
    std::mutex lock;
    kit::VideoPixelBufferRef shown;
    std::atomic<uint64_t> pictures{0}, errors{0};
    kit::VideoDecoderSession::OutputCallback callback() {
        return [this](int32_t status, const kit::VideoPixelBufferRef& image) {
            if (status != 0 || !image) {
                ++errors;
                return;
            }
            // The base address is read only between lock and unlock; touching one byte makes sure
            // the picture's memory is really there.
            image->lockBaseAddress();
            benchmark::DoNotOptimize(image->baseAddress()[0]);
            image->unlockBaseAddress();
            std::lock_guard guard(lock);
            shown = image;
            ++pictures;
        };
    }
};

void sessionBench(benchmark::State& state, uint32_t flags) {
    const Clip& c = clip();
    if (!c.ok) {
        state.SkipWithError("no clip (ffmpeg with libx264 needed)");
        return;
    }
    decode::registerFFmpegOnce();
    compat::LogCapture quiet;
    // Declared before the session, so it is destroyed after it and a late callback still finds it
    // alive.
    Consumer consumer;
    std::unique_ptr<kit::VideoDecoderSession> session;
    if (kit::VideoDecoderSession::create(c.format, {}, consumer.callback(), &session) != 0) {
        state.SkipWithError("no session");
        return;
    }
    kit::VideoSampleBuffer sample;
    sample.setDisplayImmediately(true);
    // Warm-up: one pass over the clip fills the pools.
    for (const Bytes& s : c.samples) {
        sample.set(c.format, s);
        session->decodeFrame(sample, flags);
    }
    // Without this wait, warm-up frames still in flight would add their allocations to the
    // measured ones.
    session->waitForAsynchronousFrames();
    const Counts before = Counts::now();
    uint64_t frames = 0;
    size_t next = 0;
    for (auto _ : state) {
        sample.set(c.format, c.samples[next]);
        if (session->decodeFrame(sample, flags) != 0) state.SkipWithError("decodeFrame failed");
        // After the last frame comes frame 0 again, which is a key frame, so the decoder can carry
        // on across the seam.
        next = (next + 1) % c.samples.size();
        ++frames;
    }
    // Lets the queued frames finish, so that their allocations and errors are in before the
    // report.
    session->waitForAsynchronousFrames();
    report(state, before, frames);
    if (consumer.errors.load()) state.SkipWithError("the session reported errors");
}

void BM_Session1080pAsynchronous(benchmark::State& state) {
    sessionBench(state, kit::VideoDecoderSession::kEnableAsynchronousDecompression);
}
void BM_Session1080pSynchronous(benchmark::State& state) { sessionBench(state, 0); }

void BM_DecoderSlot1080pBgra(benchmark::State& state) {
    const Clip& c = clip();
    if (!c.ok) {
        state.SkipWithError("no clip (ffmpeg with libx264 needed)");
        return;
    }
    compat::LogCapture quiet;
    constexpr int kSlot = 7;
    Decoder_Init(kSlot, kDecoderH264, kOutputBgra, 1);
    // One 1080p picture at four bytes a pixel, 8,294,400 bytes, allocated once and overwritten by
    // each frame.
    std::vector<uint8_t> out(1920 * 1080 * 4);
    int w = 0, h = 0;
    for (const auto& au : c.units)
        Decoder_DecodeFrame(kSlot, au.data.data(), static_cast<int32_t>(au.data.size()), 0, 0, 0, &w, &h, out.data(),
                            static_cast<int64_t>(out.size()));
    // Taken after a full pass over the clip, as in the session benchmarks, so the set-up costs
    // stay out of the figures.
    const Counts before = Counts::now();
    uint64_t frames = 0;
    size_t next = 0;
    for (auto _ : state) {
        const auto& au = c.units[next].data;
        if (Decoder_DecodeFrame(kSlot, au.data(), static_cast<int32_t>(au.size()), 0, 0, 0, &w, &h, out.data(),
                                static_cast<int64_t>(out.size())) != kDecodeWritten)
            state.SkipWithError("slot decode failed");
        next = (next + 1) % c.units.size();
        ++frames;
    }
    report(state, before, frames);
    Decoder_UnInit(kSlot);
}

// Real time, because work done on other threads would be missing from the main thread's CPU time.
BENCHMARK(BM_Session1080pAsynchronous)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Session1080pSynchronous)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_DecoderSlot1080pBgra)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
