// Frame assembly of recorded streams: devsim's recorder sends ffmpeg clips in each framing, the
// download readers take them off the socket, and the frames must be the clip's packets as
// ffprobe counts them, with the scripted tags. Split reads give identical recordings, and the
// recording extracted by the independent parser is the clip again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "compat/Clock.h"
#include "compat/Json.h"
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
    bool serverTime = false;  // GetServerTime=1: the recorder answers with a session and server parts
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
    // What the progress callback got: (value, bytes of the text as a status record, extra).
    struct Report {
        int value;
        std::vector<uint8_t> record;
        int extra;
    };
    std::vector<Report> reports;
};

template <class D> int keepReport(int value, const char* text, int extra, void* user) {
    std::vector<uint8_t> record;
    if (value == ZKV::kServerStatusRecordSize && text) record.assign(text, text + ZKV::kServerStatusRecordSize);
    static_cast<D*>(user)->reports.push_back({value, std::move(record), extra});
    return 1;
}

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
    testsupport::DevSim sim(recorderScenario(std::string(kRecorder) + R"(, "download": {"form": ")" +
                                             (v.serverTime ? "session" : "ok") + R"(", )" + recording + "}"));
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
    r.serverTimeMode = v.serverTime ? 1 : 0;
    if (d.reader->Login(media) != 1) {
        ADD_FAILURE() << "login: " << sim.log();
        return d;
    }
    d.reader->SetCallback(keepReport<Download<R>>, &d);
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
    d.reader->SetCallback(nullptr, nullptr);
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

// Server-time mode, DownloadMethod 1 (tag units) and 3 (private units): the server's clock, an
// hour ahead of the device's, dates the pictures; every packet of the recording carries the
// frame information block (status 1, the date the block keeps) as the independent parser reads
// it; the status units before pictures 3 and 6 reach the callback as status records and are
// no frames.
TEST(Assembly, ServerTimeDownloads) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    const std::vector<uint8_t> source = decode_test::readFile(c.path);
    const auto sizes = packetSizes(c.path);
    ASSERT_EQ(sizes.size(), 12u);
    struct Case {
        Variant v;
        int blockHour;  // the tag units' block keeps the server's date, the private units' the device's
    } const cases[] = {
        {{"h264_tags", "h264", 0, 28, true, 1, 2, false, "", true}, 4},
        {{"private_units", "h264", 0, 54, true, 3, 0, true, "", true}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.v.framing);
        auto d = download<ZKV::ZKVNewDWReader_v1>(
            k.v, c.path, 2000, std::string("server-") + k.v.framing,
            R"(, "server_time": true, "server_offset": 3600, "status_units": [[3, 19], [6, 0]])");
        EXPECT_EQ(d.last, -2);
        std::vector<const Got*> video;
        for (const Got& g : d.frames)
            if (g.video) video.push_back(&g);
        ASSERT_EQ(video.size(), sizes.size());
        for (size_t k2 = 0; k2 < video.size(); ++k2) {
            const uint32_t ms = uint32_t(k2 * 40);
            EXPECT_EQ(video[k2]->data.size(), sizes[k2] + k.v.videoHead) << "picture " << k2;
            EXPECT_EQ(video[k2]->timestamp, k.v.frameClock ? ms : deviceMs(ms)) << "picture " << k2;
            EXPECT_TRUE(video[k2]->dateValid);
            EXPECT_EQ(video[k2]->date.wHour, 4) << "the server's hour, picture " << k2;
            EXPECT_EQ(video[k2]->date.wSecond, 5 + int(ms / 1000));
        }
        EXPECT_EQ(join(d.frames, true, k.v.videoHead), source);
        EXPECT_EQ(d.frames.size(), 18u);

        ASSERT_EQ(d.reports.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const auto& rep = d.reports[i];
            EXPECT_EQ(rep.value, ZKV::kServerStatusRecordSize);
            EXPECT_EQ(rep.extra, i == 0 ? 19 : 0);
            ASSERT_EQ(rep.record.size(), 1176u);
            EXPECT_EQ(rep.record[0], 1);
            EXPECT_EQ(rep.record[1], i == 0 ? 2 : 0) << "status 19 reads 2, status 0 reads 0";
            EXPECT_EQ(rep.record[2], 1);
            ZKV::ServerStatusRecord record;
            std::memcpy(&record, rep.record.data(), sizeof record);
            EXPECT_EQ(record.date.wHour, 4);
            EXPECT_EQ(record.date.wMilliseconds, i == 0 ? 120 : 240) << "the date of the picture it stands for";
        }

        int status = -1;
        const std::string dump = decode_test::run(kTool + " dump " + d.recording, false, &status);
        ASSERT_EQ(status, 0) << dump;
        const auto json = compat::parseJson(dump);
        ASSERT_TRUE(json) << dump.substr(0, 2000);
        const auto* segments = json->find("segments") ? json->find("segments")->asArray() : nullptr;
        ASSERT_TRUE(segments && segments->size() == 1u);
        const auto* packets = (*segments)[0].find("packets") ? (*segments)[0].find("packets")->asArray() : nullptr;
        ASSERT_TRUE(packets);
        ASSERT_EQ(packets->size(), 18u);
        for (const auto& p : *packets) {
            ASSERT_TRUE(p.find("frame_status")) << "every packet carries the block";
            EXPECT_EQ(p.find("frame_status")->asInt64(), 1);
            const auto* when = p.find("frame_info_date") ? p.find("frame_info_date")->asArray() : nullptr;
            ASSERT_TRUE(when && when->size() == 8u);
            EXPECT_EQ((*when)[0].asInt64(), 2024);
            EXPECT_EQ((*when)[4].asInt64(), k.blockHour);
        }
    }
}

// A private unit header that cannot be parsed ends the download outside server-time mode (-2,
// the connection not blamed); in server-time mode the unit is passed over (-1).
TEST(Assembly, UnparsableUnitHeader) {
    // A picture unit of codec 2, which no recorder sends, behind which the stream goes on.
    std::vector<uint8_t> unit = {0, 0, 0, 1, 0x1E, 0x0F, 0x07, 0, 0x80};
    unit.resize(5 + 39, 0);
    unit[5 + 18] = 2;
    unit[5 + 19] = 0x65, unit[5 + 20] = 0x93, unit[5 + 21] = 0x7F, unit[5 + 22] = 0x25;
    unit.resize(400, 0x44);
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server time" : "plain");
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(send(pair[1], unit.data(), unit.size(), MSG_NOSIGNAL), ssize_t(unit.size()));
        shutdown(pair[1], SHUT_WR);  // the stream ends there: the unit is whole
        auto reader = std::make_unique<ZKV::ZKVNewDWReader_v1>();
        ASSERT_TRUE(reader->CreateMediaData());
        ZKV::MediaDataRec& r = *reader->media()->rec;
        r.sockets[2] = pair[0];
        r.DownloadMethod = 3;
        r.serverTimeMode = server ? 1 : 0;
        int result = 1;
        for (int guard = 0; guard < 100 && result == 1; ++guard) result = reader->ComposeImageFrame(reader->media());
        EXPECT_EQ(result, server ? -1 : -2);
        EXPECT_EQ(r.connectionLost, 0);
        EXPECT_EQ(r.sockets[2], pair[0]) << "the socket stays with its owner";
        EXPECT_FALSE(r.videoFrameReady);
        close(pair[1]);
    }
}

}  // namespace
