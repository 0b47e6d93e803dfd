// decode: a developer's tool over the decoder and converter slots.
//
//   decode png TYPE STREAM OUTDIR [--frames 0,5,9] [--flags 0x50] [--size WxH] [--fields]
//       decodes an elementary stream through decoder slot 0 into RGB24 and writes the chosen
//       frames (default: all) as OUTDIR/frame_NNNNN.png. --fields joins every two access
//       units into one buffer, as devices send two coded fields.
//   decode mux TYPE STREAM OUT.mov|OUT.mp4 [--audio RAW --audio-type mulaw|pcm8|pcm16be|pcm16le]
//                                          [--fps 25] [--split MB]
//       writes the stream (and 8 kHz mono audio, in 40 ms frames) through converter slot 0.
//   decode run TYPE STREAM [--format rgba|rgb24] [--threads N]
//       decodes every access unit through decoder slot 0 into RGBA (or RGB24) on one thread
//       (or N slice threads), writes nothing, and prints the pictures and the CPU seconds taken:
//       the figure to set beside `ffmpeg -threads 1 -filter_threads 1 -benchmark -i STREAM
//       -pix_fmt rgba -f null -` (its utime + stime).
//
// TYPE is h264, h265, mpeg4 or mjpeg.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "decode/decoder_lib.h"
#include "tools/decode/StreamFiles.h"

namespace {

// Returns the exit status, so that callers can write "return usage()".
int usage() {
    std::fprintf(stderr,
                 "usage: decode png TYPE STREAM OUTDIR [--frames LIST] [--flags N] [--size WxH] [--fields]\n"
                 "       decode mux TYPE STREAM OUT.mov|OUT.mp4 [--audio RAW --audio-type KIND] [--fps N] [--split MB]\n"
                 "       decode run TYPE STREAM [--format rgba|rgb24] [--threads N]\n"
                 "TYPE: h264 h265 mpeg4 mjpeg; KIND: mulaw pcm8 pcm16be pcm16le\n");
    return 2;
}

// Reads numbers until the text ends or something is not a number: "0,5,9" gives {0, 5, 9} and
// "3,x,7" gives {3}. Each pass moves p forward, since a parse that consumes nothing breaks out. An
// empty result makes runPng write every picture.
std::set<int> parseList(const char* text) {
    std::set<int> out;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        out.insert(static_cast<int>(v));
        p = (*end == ',') ? end + 1 : end;
    }
    return out;
}

// Decodes unit by unit into one reused RGB24 buffer and writes each chosen picture before the next
// decode overwrites it. argc and argv hold only the options after OUTDIR.
int runPng(int streamType, const std::vector<decode_tool::AccessUnit>& units, const decode_tool::StreamInfo& info,
           const std::string& outDir, int argc, char** argv) {
    std::set<int> chosen;
    int flags = 0x50, wantedWidth = 0, wantedHeight = 0;
    bool fields = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last without its value fails the i + 1 test and falls through to usage.
        if (a == "--frames" && i + 1 < argc) chosen = parseList(argv[++i]);
        else if (a == "--flags" && i + 1 < argc) flags = static_cast<int>(std::strtol(argv[++i], nullptr, 0));
        else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &wantedWidth, &wantedHeight);
        else if (a == "--fields") fields = true;
        else return usage();
    }
    // A requested size counts only when both sides are positive. Otherwise the buffer follows the
    // size read from the stream.
    const bool wanted = wantedWidth > 0 && wantedHeight > 0;
    // Room for the stream's pictures, twice as high when fields are joined.
    std::vector<uint8_t> picture(wanted ? static_cast<size_t>(wantedWidth) * static_cast<size_t>(wantedHeight) * 3
                                        : static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 3 * 2);
    const int slot = 0;
    // An empty buffer means that neither the headers nor --size gave a size. It is tested first,
    // so the slot is not opened in that case.
    if (picture.empty() || Decoder_Init(slot, decode_tool::decoderTypeFor(streamType), kOutputRgb24, 1) != 1) {
        std::fprintf(stderr, "decode: cannot open a decoder\n");
        return 1;
    }
    // Counts decoded pictures, not access units: if unit 0 gives no picture, the one from unit 1
    // is frame 0.
    int index = 0, written = 0;
    for (size_t u = 0; u < units.size(); u += fields ? 2 : 1) {
        std::vector<uint8_t> buffer = units[u].data;
        // With --fields, units 0 and 1 form the first buffer, 2 and 3 the second. An odd last unit
        // is decoded alone.
        if (fields && u + 1 < units.size()) buffer.insert(buffer.end(), units[u + 1].data.begin(), units[u + 1].data.end());
        int width = 0, height = 0;
        int ret = Decoder_DecodeFrame(slot, buffer.data(), static_cast<int32_t>(buffer.size()), wantedWidth, wantedHeight,
                                      flags, &width, &height, picture.data(), static_cast<int64_t>(picture.size()));
        // No picture is a normal answer and passes silently. Other results are reported on stderr,
        // but decoding continues and the exit status stays 0.
        if (ret != kDecodeWritten) {
            if (ret != kDecodeNoPicture) std::fprintf(stderr, "access unit %zu: result %d\n", u, ret);
            continue;
        }
        if (chosen.empty() || chosen.count(index)) {
            char name[64];
            std::snprintf(name, sizeof name, "/frame_%05d.png", index);
            if (!decode_tool::writePng(outDir + name, picture.data(), wanted ? wantedWidth : width,
                                       wanted ? wantedHeight : height)) {
                std::fprintf(stderr, "decode: cannot write %s%s\n", outDir.c_str(), name);
                // The slot is closed on this early return too, as it is at the end.
                Decoder_UnInit(slot);
                return 1;
            }
            ++written;
        }
        // Advances for pictures that were not chosen as well, so file names carry the stream's own
        // count: --frames 5 writes frame_00005.png.
        ++index;
    }
    Decoder_UnInit(slot);
    std::printf("%d pictures decoded, %d written\n", index, written);
    return 0;
}

// User plus system time of the whole process, so the work of decoder threads is added up: 1.5 s of
// user and 0.25 s of system time give 1.75, however long the run took by the clock.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Decoding only, for timing: every access unit into the chosen format, nothing written.
int runDecodeOnly(int streamType, const std::vector<decode_tool::AccessUnit>& units,
                  const decode_tool::StreamInfo& info, int argc, char** argv) {
    int format = kOutputRgba, threads = 1;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--format" && i + 1 < argc) {
            std::string f = argv[++i];
            if (f == "rgba") format = kOutputRgba;
            else if (f == "rgb24") format = kOutputRgb24;
            else return usage();
        } else if (a == "--threads" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the next test turns into the usage
            // message.
            threads = std::atoi(argv[++i]);
            if (threads < 1) return usage();
        } else {
            return usage();
        }
    }
    // Four bytes a pixel suit both formats: 1920 x 1080 takes 8,294,400 bytes as RGBA, and RGB24
    // needs three quarters of that.
    std::vector<uint8_t> picture(static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4);
    const int slot = 0;
    // Taken after the file is read and the buffer allocated but before the decoder opens, so
    // opening counts in the figure and loading does not.
    const double before = cpuSeconds();
    if (picture.empty() || Decoder_Init(slot, decode_tool::decoderTypeFor(streamType), format, threads) != 1) {
        std::fprintf(stderr, "decode: cannot open a decoder\n");
        return 1;
    }
    int pictures = 0, failures = 0;
    for (const decode_tool::AccessUnit& unit : units) {
        int width = 0, height = 0;
        // Each picture overwrites the last in the same buffer. The zero width and height stand
        // where runPng passes its --size values, which are zero too when none is asked for.
        const int ret = Decoder_DecodeFrame(slot, unit.data.data(), static_cast<int32_t>(unit.data.size()), 0, 0,
                                            kDecodeTopDown | kDecodeDrain,
                                            &width, &height, picture.data(), static_cast<int64_t>(picture.size()));
        if (ret == kDecodeWritten) ++pictures;
        else if (ret != kDecodeNoPicture) ++failures;
    }
    Decoder_UnInit(slot);
    // Read after the slot is closed, so closing is part of the measured time.
    const double cpu = cpuSeconds() - before;
    // The rate is pictures per CPU second: 300 pictures in 2 s print 150.0. A measured time of
    // zero prints 0.0 instead of dividing by it.
    std::printf("%d pictures decoded to %s, %.3f s CPU (%.1f pictures/s)%s\n", pictures,
                format == kOutputRgba ? "RGBA" : "RGB24", cpu, cpu > 0 ? pictures / cpu : 0.0,
                failures ? ", with failures" : "");
    return failures ? 1 : 0;
}

// 0 marks an unknown name, which runMux answers with the usage text.
int audioTypeFromName(const std::string& name) {
    if (name == "mulaw") return kStreamMulaw;
    if (name == "pcm8") return kStreamPcmU8;
    if (name == "pcm16be") return kStreamPcm16Be;
    if (name == "pcm16le") return kStreamPcm16Le;
    return 0;
}

// Starts at the first key frame and feeds video units and audio chunks to one converter slot in
// time order. Write failures are counted rather than ending the run, so the slot is still closed
// and the failures show in the message and exit status.
int runMux(int streamType, const std::vector<decode_tool::AccessUnit>& units, const decode_tool::StreamInfo& info,
           const std::string& out, int argc, char** argv) {
    std::string audioPath;
    int audioType = kStreamMulaw, fps = 25, splitMB = 0;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--audio" && i + 1 < argc) audioPath = argv[++i];
        else if (a == "--audio-type" && i + 1 < argc) audioType = audioTypeFromName(argv[++i]);
        else if (a == "--fps" && i + 1 < argc) fps = std::atoi(argv[++i]);
        else if (a == "--split" && i + 1 < argc) splitMB = std::atoi(argv[++i]);
        else return usage();
    }
    // fps divides the frame times below, so zero must not get past this point.
    if (audioType == 0 || fps <= 0) return usage();
    std::vector<uint8_t> audio;
    if (!audioPath.empty()) {
        std::ifstream in(audioPath, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "decode: cannot read %s\n", audioPath.c_str());
            return 1;
        }
        audio.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Units ahead of the first key frame are left out, and time is counted from that frame.
    size_t first = 0;
    while (first < units.size() && !units[first].key) ++first;
    // Also catches a stream without any units, so units[first] exists from here on.
    if (first == units.size()) {
        std::fprintf(stderr, "decode: no key frame\n");
        return 1;
    }
    const int slot = 0;
    // The opening call is given the first key frame's data. The loop below still starts at that
    // same unit and writes it as a frame.
    int ret = Converter_Init(slot, units[first].data.data(), static_cast<int32_t>(units[first].data.size()), streamType,
                             audioType, splitMB, out.c_str(), 0);
    if (ret != 1) {
        std::fprintf(stderr, "decode: Converter_Init gave %d\n", ret);
        return 1;
    }
    // 40 ms audio frames, interleaved with the video frames by time.
    const size_t bytesPerSample = (audioType == kStreamPcm16Be || audioType == kStreamPcm16Le) ? 2 : 1;
    // 40 ms at 8000 samples a second is 320 samples: 320 bytes for mulaw and pcm8, 640 for the
    // 16-bit types.
    const size_t audioChunk = 320 * bytesPerSample;
    size_t audioAt = 0;
    // Starts at the same 1000 ms as the first video frame, so both tracks begin together.
    uint32_t audioTs = 1000;
    int failures = 0;
    for (size_t u = first; u < units.size(); ++u) {
        // Multiplying before dividing keeps rounding from adding up: at 30 fps the frames fall at
        // 1000, 1033, 1066 and 1100 ms.
        uint32_t ts = 1000 + static_cast<uint32_t>((u - first) * 1000 / static_cast<size_t>(fps));
        // Cleared for each frame, so a name is printed only if this call set it.
        const char* finished = nullptr;
        ret = Converter_WriteFrame(slot, units[u].data.data(), static_cast<int32_t>(units[u].data.size()), streamType,
                                   ts, info.width, info.height, units[u].key ? kConverterKeyFrame : 0, &finished);
        if (ret == 2 && finished) std::printf("finished %s\n", finished);
        if (ret < 0) ++failures;
        // Catches audio up to the current video time. At 10 fps the frame at 1000 is followed by
        // one chunk, and the frame at 1100 by those at 1040 and 1080. Audio later than the last
        // video frame, or a rest shorter than a chunk, is not written.
        while (audioAt + audioChunk <= audio.size() && audioTs <= ts) {
            ret = Converter_WriteFrame(slot, audio.data() + audioAt, static_cast<int32_t>(audioChunk), audioType, audioTs,
                                       0, 0, 0, nullptr);
            if (ret < 0) ++failures;
            audioAt += audioChunk;
            audioTs += 40;
        }
    }
    // Zeroed, so the message prints an empty name if closing does not fill it.
    char name[512] = {};
    if (Converter_Close(slot, name) != 1) ++failures;
    std::printf("wrote %s%s\n", name, failures ? " (with failures)" : "");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // run takes no output path, so four words are enough for it, while the other modes need five.
    // The count is tested before argv[1] is read.
    if (argc < 4 || (argc < 5 && std::string(argv[1]) != "run")) return usage();
    std::string mode = argv[1];
    int streamType = decode_tool::streamTypeFromName(argv[2]);
    if (streamType == 0) return usage();
    std::vector<decode_tool::AccessUnit> units;
    std::string error;
    decode_tool::StreamInfo info;
    // The whole stream is held in memory before any mode starts, so a mistyped mode is reported
    // only after the file has been read.
    if (!decode_tool::readAccessUnits(argv[3], streamType, units, error, &info)) {
        std::fprintf(stderr, "decode: %s\n", error.c_str());
        return 1;
    }
    // Options start after the output path at index 5, but at index 4 for run: "decode run h264
    // a.264 --threads 2" has argc 6 and passes two words on.
    if (mode == "png") return runPng(streamType, units, info, argv[4], argc - 5, argv + 5);
    if (mode == "mux") return runMux(streamType, units, info, argv[4], argc - 5, argv + 5);
    if (mode == "run") return runDecodeOnly(streamType, units, info, argc - 4, argv + 4);
    return usage();
}
