// Frame assembly of recorded streams: devsim's recorder sends ffmpeg clips in each framing, the
// download readers take them off the socket, and the frames must be the clip's packets as
// ffprobe counts them, with the scripted tags. Split reads give identical recordings, and the
// recording extracted by the independent parser is the clip again.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "compat/Clock.h"
#include "decode/H264Common.h"
#include "readers_test_support.h"
#include "stream/readers/ZKVAssembly.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace readerstest;

constexpr uint32_t kStart = 1704164645;  // 2024-01-02 03:04:05 UTC, the first frame's device time
const std::string kTool = std::string("python3 ") + VM_SOURCE_DIR + "/tools/devsim/zkv_tool.py";

const std::string& ulawClip() {
    static const std::string path =
        decode_test::makeFile("tone.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -f mulaw");
    return path;
}

// The clip's packet sizes as ffprobe reports them.
std::vector<size_t> packetSizes(const std::string& path) {
    std::vector<size_t> sizes;
    std::istringstream in(
        decode_test::runCached("ffprobe -v error -show_entries packet=size -of csv=p=0 " + path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) sizes.push_back(std::stoul(line));
    return sizes;
}

struct Got {
    bool video;
    std::vector<uint8_t> data;
    uint32_t timestamp;
    SYSTEMTIMERec date;
    bool dateValid;
    uint32_t tag;
    uint8_t frameType;
    bool recording;
};

struct Variant {
    const char* framing;  // devsim's name
    const char* codec;
    size_t audioHead;   // bytes in front of the sound in an audio frame
    size_t videoHead;   // bytes in front of the picture in a video frame
    bool tags;          // the device time and stream value come with the frame
    int method = 1;     // the recorder's DownloadMethod
    uint32_t tagValue = 2;    // the stream value recorded
    bool frameClock = false;  // timestamps from the frame's own clock, not the device time
    const char* strip = "--strip-tags";  // how the independent parser drops the tags
};

compat::ManualClock& fixedClock() {
    static compat::ManualClock clock;
    return clock;
}

template <class Reader> struct Download {
    std::unique_ptr<Reader> reader;
    std::vector<Got> frames;
    int last = 0;
    std::string recording;  // path of the .zkv written
};

// Runs a whole download of the clip in a framing through reader type R; records every frame
// from the first key frame into dir/name.zkv.
template <class R>
Download<R> download(const Variant& v, const std::string& clipPath, int writeSize, const std::string& name,
                     const std::string& extra = "") {
    Download<R> d;
    char recording[1024];
    std::snprintf(recording, sizeof recording,
                  R"("recording": {"framing": "%s", "codec": "%s", "video": "%s", "audio": "%s", "audio_every": 2,
                     "start": %u, "stream_value": 2, "write_size": %d%s})",
                  v.framing, v.codec, clipPath.c_str(), ulawClip().c_str(), kStart, writeSize, extra.c_str());
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"form": "ok", )" + recording +
                                             "}"));
    if (!sim.ok()) {
        ADD_FAILURE() << sim.error();
        return d;
    }
    d.reader = readerFor<R>(sim.port());
    ZKV::ZKVaMediaData* media = downloadMedia(*d.reader);
    ZKV::MediaDataRec& r = *media->rec;
    media->work.start = date(2024, 1, 2, 3, 4, 5);
    media->work.end = date(2024, 1, 2, 4, 4, 5);
    r.deviceKind = 17;
    r.DownloadMethod = uint8_t(v.method);
    r.channelSelect[0] = 1;
    const std::string codec = v.codec;
    r.videoCodec = codec == "mpeg4" ? 0 : codec == "mjpeg" ? 1 : codec == "h264" ? 2 : 3;
    r.audioKind = ZKV::kZkvKindUlaw;
    r.audioSources = 1;
    r.recordChannel = 1;
    if (d.reader->Login(media) != 1) {
        ADD_FAILURE() << "login: " << sim.log();
        return d;
    }
    d.recording = decode_test::tempDir() + "/" + name + ".zkv";
    FILE* zkv = std::fopen(d.recording.c_str(), "w+b");
    FILE* idx = std::fopen((decode_test::tempDir() + "/" + name + ".idx").c_str(), "w+b");
    FILE* grp = std::fopen((decode_test::tempDir() + "/" + name + ".grp").c_str(), "wb");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (r.sockets[2] >= 0) {
            pollfd p{r.sockets[2], POLLIN, 0};
            poll(&p, 1, 100);
        }
        d.last = d.reader->ComposeImageFrame(media);
        if (d.last == 0 || d.last == -2) break;
        if (!r.videoFrameReady && !r.audioFrameReady) continue;
        Got g;
        g.video = r.videoFrameReady;
        const uint8_t* bytes = g.video ? r.videoFrame : r.audioFrame;
        g.data.assign(bytes, bytes + (g.video ? r.dwImageStrmLen : r.dwAudioStrmLen));
        g.timestamp = g.video ? r.dwImageCurrTimeStamp : r.dwAudioCurrTimeStamp;
        g.date = r.frameDate;
        g.dateValid = r.frameDateValid;
        g.tag = r.tag0F07;
        g.frameType = r.frameType;
        g.recording = r.recordingEnabled;
        if (r.recordingEnabled) {
            r.playbackTimeStamp = g.timestamp;
            // The file's creation date reads the program clock: a fixed one, for equal files.
            compat::ScopedClock fixed(fixedClock());
            EXPECT_EQ(d.reader->Record(d.recording.c_str(), zkv, idx, grp, media), 1);
        }
        d.frames.push_back(std::move(g));
    }
    d.reader->EndRecord(zkv, grp, media);
    std::fclose(zkv);
    std::fclose(idx);
    std::fclose(grp);
    return d;
}

std::vector<uint8_t> join(const std::vector<Got>& frames, bool video, size_t skip) {
    std::vector<uint8_t> out;
    for (const Got& g : frames) {
        if (g.video == video && g.data.size() >= skip) out.insert(out.end(), g.data.begin() + long(skip), g.data.end());
    }
    return out;
}

// Device time in ms of a frame at `ms` into the clip.
uint32_t deviceMs(uint32_t ms) { return (kStart - kDeviceTimeOrigin + ms / 1000) * 1000 + ms % 1000; }

template <class R> void checkVariant(const Variant& v) {
    SCOPED_TRACE(std::string(v.framing) + " x " + v.codec);
    const auto& c = decode_test::clip(v.codec, 176, 144, 12);
    const std::vector<uint8_t> source = decode_test::readFile(c.path);
    const auto sizes = packetSizes(c.path);
    ASSERT_EQ(sizes.size(), 12u);
    auto d = download<R>(v, c.path, 2000, std::string("asm-") + v.framing + "-" + v.codec);
    EXPECT_EQ(d.last, -2) << "the recorder's orderly close ends the download";

    std::vector<const Got*> video, audio;
    for (const Got& g : d.frames) {
        (g.video ? video : audio).push_back(&g);
    }
    ASSERT_EQ(video.size(), sizes.size());
    for (size_t k = 0; k < video.size(); ++k) {
        EXPECT_EQ(video[k]->data.size(), sizes[k] + v.videoHead) << "picture " << k;
        const uint32_t ms = uint32_t(k * 40);
        EXPECT_EQ(video[k]->timestamp, v.tags && !v.frameClock ? deviceMs(ms) : ms) << "picture " << k;
        if (v.tags || std::string(v.codec) != "mjpeg") {
            EXPECT_TRUE(video[k]->dateValid);
            EXPECT_EQ(video[k]->date.wYear, 2024);
            EXPECT_EQ(video[k]->date.wHour, 3);
            EXPECT_EQ(video[k]->date.wSecond, 5 + int(ms / 1000));
        }
        if (v.tags) {
            EXPECT_EQ(video[k]->tag, v.tagValue);
        }
        EXPECT_TRUE(video[k]->recording) << "the clip opens with a key frame; type " << int(video[k]->frameType);
    }
    EXPECT_EQ(join(d.frames, true, v.videoHead), source);
    ASSERT_EQ(audio.size(), 6u);
    const std::vector<uint8_t> ulaw = decode_test::readFile(ulawClip());
    EXPECT_EQ(join(d.frames, false, v.audioHead), std::vector<uint8_t>(ulaw.begin(), ulaw.begin() + 6 * 320));

    // The recording holds every frame; the independent parser extracts the clip again, which
    // ffprobe reads as the same packets.
    const std::string out = d.recording + ".es";
    int status = -1;
    const std::string log = decode_test::run(kTool + " extract " + d.recording + " " + out +
                                                 (v.videoHead ? std::string(" ") + v.strip : std::string()),
                                             true, &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(decode_test::readFile(out), source);
}

TEST(Assembly, PacketStreams) {
    checkVariant<ZKV::ZKVDWReader1>({"packets", "mpeg4", 32, 0, false});
    checkVariant<ZKV::ZKVDWReader1>({"packets", "mjpeg", 32, 0, false});
}

TEST(Assembly, TaggedH264) { checkVariant<ZKV::ZKVeDWReader>({"h264_tags", "h264", 0, 20, true}); }

TEST(Assembly, RtpExtensionTags) {
    for (const char* codec : {"h264", "h265", "mpeg4", "mjpeg"})
        checkVariant<ZKV::ZKVNasDWReader>({"rtp_ext", codec, 0, 0, true});
}

TEST(Assembly, UserDataTags) { checkVariant<ZKV::ZKVdDWReader>({"user_data", "mpeg4", 0, 14, true, 0, 0}); }

// DownloadMethod 1: H.264 tag units; 3: private units naming the codec, with the frame's own clock.
TEST(Assembly, PrivateUnits) {
    checkVariant<ZKV::ZKVNewDWReader_v1>({"h264_tags", "h264", 0, 20, true, 1});
    for (const char* codec : {"h264", "h265", "mpeg4", "mjpeg"})
        checkVariant<ZKV::ZKVNewDWReader_v1>({"private_units", codec, 0, 44, true, 3, 0, true, "--strip-private"});
}

// 1-, 7- and 2,000-byte reads give the same frames and the same recording.
TEST(Assembly, ReadSizesGiveIdenticalRecordings) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    const Variant v{"h264_tags", "h264", 0, 20, true};
    std::vector<std::vector<uint8_t>> recordings;
    for (int size : {2000, 7, 1}) {
        auto d = download<ZKV::ZKVeDWReader>(v, c.path, size, "split-" + std::to_string(size));
        EXPECT_EQ(d.frames.size(), 18u) << size;
        recordings.push_back(decode_test::readFile(d.recording));
    }
    EXPECT_EQ(recordings[0], recordings[1]);
    EXPECT_EQ(recordings[0], recordings[2]);
}

}  // namespace
