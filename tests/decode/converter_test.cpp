// Converter slots: files written from ffmpeg-made clips, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compat/Log.h"
#include "decode/H264Bitstream.h"
#include "decode/decoder_lib.h"
#include "decode/playback_codecs.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

using decode_test::Clip;

// Output goes to the folder of this process, so parallel test programs cannot overwrite each
// other's files, and it disappears at exit.
std::string outPath(const std::string& name) { return decode_test::tempDir() + "/" + name; }

// Blank lines are dropped, because the callers turn lines into numbers and std::stol throws on an
// empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// What ffprobe says of a file's streams: "type,codec,tag,time_base[,rate,channels]" per stream.
std::vector<std::string> probeStreams(const std::string& file) {
    return lines(decode_test::run("ffprobe -v error -show_entries "
                                  "stream=codec_type,codec_name,codec_tag_string,time_base,sample_rate,channels "
                                  "-of csv=p=0 " + file));
}

// Times come in units of the stream's time base. For the video tracks tested here that is 1/100000
// s, so 40 ms reads as 4000.
std::vector<long> packetTimes(const std::string& file, const char* stream) {
    std::vector<long> out;
    for (const std::string& l : lines(decode_test::run(std::string("ffprobe -v error -select_streams ") + stream +
                                                       " -show_entries packet=pts -of csv=p=0 " + file)))
        out.push_back(std::stol(l));
    return out;
}

// All of probeStreams and packetTimes of a file with one run of ffprobe.
struct Probe {
    std::vector<std::string> streams;
    std::vector<long> video, audio;
};
// The csv output keeps its section name here, unlike in the functions above with p=0, because
// streams and packets arrive mixed in one listing and the first word tells them apart.
Probe probe(const std::string& file) {
    Probe p;
    for (const std::string& l : lines(decode_test::run("ffprobe -v error -show_entries "
                                                       "stream=codec_type,codec_name,codec_tag_string,time_base,"
                                                       "sample_rate,channels:packet=codec_type,pts -of csv " + file))) {
        // The offsets are the lengths of the prefixes: 7 for "stream," and 13 for "packet,video,"
        // and "packet,audio,". What remains of a stream line is the same text that probeStreams
        // returns.
        if (l.rfind("stream,", 0) == 0) p.streams.push_back(l.substr(7));
        else if (l.rfind("packet,video,", 0) == 0) p.video.push_back(std::stol(l.substr(13)));
        else if (l.rfind("packet,audio,", 0) == 0) p.audio.push_back(std::stol(l.substr(13)));
    }
    return p;
}

// What ffmpeg complains of while decoding the whole file; empty for a sound file.
std::string ffmpegComplaints(const std::string& file) {
    // Decodes into the null muxer, which writes nothing, so the merged output holds only error
    // messages. Tests compare it with the empty string.
    return decode_test::run("ffmpeg -nostdin -v error -i " + file + " -f null -", true);
}

// Passes the clip's size as the size of the frame and the key flag found by the reader. The
// converter compares this size to detect a resolution change, so a unit must be given with its own
// clip.
int32_t writeUnit(int slot, const decode_tool::AccessUnit& u, int type, uint32_t ts, const Clip& c,
                  const char** finished = nullptr) {
    return Converter_WriteFrame(slot, u.data.data(), static_cast<int32_t>(u.data.size()), type, ts, c.width, c.height,
                                u.key ? kConverterKeyFrame : 0, finished);
}

// --- Files from every codec, with every converted audio kind.

struct FileCase {
    std::string codec;
    std::string extension;
    int audioType;
    const char* audioFormat;  // ffmpeg's raw format of the audio
    const char* videoTag;
    const char* name;
};

// googletest calls this to show the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name << c.extension; }

class ConverterFile : public testing::TestWithParam<FileCase> {};

// Writes one second of video and sound frame by frame through a slot, closes it, and then judges
// the file from outside: ffprobe for codecs, tags and packet times, ffmpeg for a decode without
// complaints.
TEST_P(ConverterFile, PassesFfprobeAndDecodesCleanly) {
    const FileCase& p = GetParam();
    // 25 pictures at 25 per second last as long as the one-second tone, so each picture has
    // exactly one chunk of sound.
    const Clip& c = decode_test::clip(p.codec, 176, 144, 25);
    ASSERT_EQ(c.units.size(), 25u);
    ASSERT_TRUE(c.units[0].key);
    std::string audioFile = decode_test::makeFile(std::string("sine.") + p.audioFormat,
                                                  std::string("-f lavfi -i sine=f=440:r=8000:d=1 -f ") + p.audioFormat);
    std::vector<uint8_t> audio = decode_test::readFile(audioFile);
    // 40 ms at 8000 Hz are 320 samples: 320 bytes in the 8-bit formats, 640 in the 16-bit ones.
    const size_t chunk = (p.audioType == kStreamPcm16Be || p.audioType == kStreamPcm16Le) ? 640 : 320;  // 40 ms
    ASSERT_GE(audio.size(), chunk * 25);

    const std::string file = outPath(std::string(p.name) + p.extension);
    // The cases of this suite share slot 30 one after another, so each has to close it. Init on a
    // slot still open also answers 1 but keeps writing to the old file.
    const int slot = 30;
    // The first key frame goes to Init because the track is described from its parameter sets. The
    // two zeros are the split size in MB and the disk limit, both switched off here.
    ASSERT_EQ(Converter_Init(slot, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), c.streamType,
                             p.audioType, 0, file.c_str(), 0),
              1);
    for (size_t i = 0; i < c.units.size(); ++i) {
        // Stamps are milliseconds. They start at 1000 because a stamp of 0 is refused with -2.
        uint32_t ts = 1000 + static_cast<uint32_t>(i) * 40;
        EXPECT_EQ(writeUnit(slot, c.units[i], c.streamType, ts, c), 1) << "video " << i;
        EXPECT_EQ(Converter_WriteFrame(slot, audio.data() + i * chunk, static_cast<int32_t>(chunk), p.audioType, ts, 0, 0,
                                       0, nullptr),
                  1)
            << "audio " << i;
    }
    // Close copies the path of the file it finished into the caller's buffer.
    char name[512] = {};
    EXPECT_EQ(Converter_Close(slot, name), 1);
    EXPECT_EQ(file, name);

    const Probe probed = probe(file);
    const std::vector<std::string>& streams = probed.streams;
    ASSERT_EQ(streams.size(), 2u);
    // ffprobe calls H.265 "hevc"; the other codec names are the same as the test's own.
    EXPECT_EQ(streams[0], std::string(p.codec == "h265" ? "hevc" : p.codec == "mpeg4" ? "mpeg4" : p.codec) +
                              ",video," + p.videoTag + ",1/100000");
    EXPECT_EQ(streams[1], "aac,audio,mp4a,8000,1,1/8000");
    const std::vector<long>& video = probed.video;
    ASSERT_EQ(video.size(), 25u);
    // The first picture is at 0 although its stamp was 1000, so times count from the start of the
    // file. One step is 40 ms x 100 ticks = 4000.
    for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(video[i], static_cast<long>(i) * 4000) << i;
    const std::vector<long>& sound = probed.audio;
    // 8000 samples fill seven packets of 1024 (7168 samples) and leave 832 over, so seven is the
    // least to expect.
    ASSERT_GE(sound.size(), 7u);  // 1 s of sound in 1024-sample packets
    for (size_t i = 0; i < sound.size(); ++i) EXPECT_EQ(sound[i], static_cast<long>(i) * 1024) << i;
    EXPECT_EQ(ffmpegComplaints(file), "");
}

// The tag depends on the container as well as the codec: H.265 is hvc1 in .mov and hev1 in .mp4.
// Motion JPEG appears only with .mov, since Init refuses it for .mp4 with -3.
INSTANTIATE_TEST_SUITE_P(
    CodecsAndAudio, ConverterFile,
    testing::Values(FileCase{"h264", ".mp4", kStreamMulaw, "mulaw", "avc1", "h264_mulaw"},
                    FileCase{"h264", ".mov", kStreamPcm16Le, "s16le", "avc1", "h264_pcm16le"},
                    FileCase{"h265", ".mov", kStreamPcmU8, "u8", "hvc1", "h265_pcm8"},
                    FileCase{"h265", ".mp4", kStreamPcm16Be, "s16be", "hev1", "h265_pcm16be"},
                    FileCase{"mpeg4", ".mp4", kStreamMulaw, "mulaw", "mp4v", "mpeg4_mulaw"},
                    FileCase{"mpeg4", ".mov", kStreamPcm16Le, "s16le", "mp4v", "mpeg4_pcm16le"},
                    FileCase{"mjpeg", ".mov", kStreamMulaw, "mulaw", "jpeg", "mjpeg_mulaw"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(ConverterSlot, RepeatedAndReversedTimestampsAreRepaired) {
    const Clip& c = decode_test::clip("h264");
    const std::string file = outPath("repair.mp4");
    ASSERT_EQ(Converter_Init(31, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                             kStreamMulaw, 0, file.c_str(), 0),
              1);
    compat::LogCapture capture;
    // The repeated 1040 is written 33 ms after the picture before it, at 73 ms (7300). 1020 lies
    // 20 ms back from 1040 and again goes 33 ms after the last time written, at 106 ms (10600).
    // The log names the incoming stamps, not the repaired ones.
    const uint32_t times[] = {1000, 1040, 1040, 1020};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(writeUnit(31, c.units[i], kStreamH264, times[i], c), 1) << i;
    EXPECT_TRUE(capture.contains("timestamp reverse (1040->1020) detected (<3sec), override to +33ms!"));
    EXPECT_EQ(Converter_Close(31, nullptr), 1);
    EXPECT_EQ(packetTimes(file, "v"), (std::vector<long>{0, 4000, 7300, 10600}));
    EXPECT_EQ(ffmpegComplaints(file), "");
}

// A jump back of 3 seconds or more is not repaired. The slot refuses everything until a key frame
// comes, and that frame opens a new file, so neither file contains a picture whose reference is
// absent.
TEST(ConverterSlot, LongReversalDropsFramesUntilAKeyFrameStartsTheNextFile) {
    const Clip& c = decode_test::clip("h264");  // key frames at 0 and 4
    const std::string file = outPath("reverse.mp4");
    ASSERT_EQ(Converter_Init(32, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                             kStreamMulaw, 0, file.c_str(), 0),
              1);
    compat::LogCapture capture;
    EXPECT_EQ(writeUnit(32, c.units[0], kStreamH264, 10000, c), 1);
    EXPECT_EQ(writeUnit(32, c.units[1], kStreamH264, 10040, c), 1);
    // Unit 2 is not a key frame, so it cannot begin a file and is dropped with 0. Unit 3 is
    // dropped too, although its stamp follows on from 5040, because the slot is still waiting.
    EXPECT_EQ(writeUnit(32, c.units[2], kStreamH264, 5040, c), 0);  // 5 s back
    EXPECT_EQ(writeUnit(32, c.units[3], kStreamH264, 5080, c), 0);
    uint8_t sound[320] = {};
    // Sound is held back during the wait as well, or it would land in a file whose clock has been
    // left behind.
    EXPECT_EQ(Converter_WriteFrame(32, sound, 320, kStreamMulaw, 5080, 0, 0, 0, nullptr), 0);
    const char* finished = nullptr;
    // The result 2 means that this frame was written as the first of a new file. finished then
    // points to the path of the file just closed.
    EXPECT_EQ(writeUnit(32, c.units[4], kStreamH264, 5120, c, &finished), 2);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(std::string(finished), file);
    // The number goes between the base name and the extension: reverse.mp4 is followed by
    // reverse_1.mp4.
    const std::string next = outPath("reverse_1.mp4");
    EXPECT_TRUE(capture.contains("[Converter_WriteFrame] timestamp problem detected, split to " + next));
    EXPECT_EQ(writeUnit(32, c.units[5], kStreamH264, 5160, c), 1);
    char name[512] = {};
    // Close reports the file open at that moment, so after a split it is the second name.
    EXPECT_EQ(Converter_Close(32, name), 1);
    EXPECT_EQ(next, name);
    // Each file starts its own clock: 10000 and 10040 become 0 and 4000 in the first, 5120 and
    // 5160 become the same in the second.
    EXPECT_EQ(packetTimes(file, "v"), (std::vector<long>{0, 4000}));
    EXPECT_EQ(packetTimes(next, "v"), (std::vector<long>{0, 4000}));
    EXPECT_EQ(ffmpegComplaints(file), "");
    EXPECT_EQ(ffmpegComplaints(next), "");
}

// The stamps run on evenly, 1080 to 1120, so the split can only come from the size. ffprobe then
// has to report 352x288, which shows that the new file is described from the new key frame and not
// from the one given to Init.
TEST(ConverterSlot, KeyFrameOfAnotherSizeStartsTheNextFile) {
    const Clip& small = decode_test::clip("h265");
    const Clip& large = decode_test::clip("h265", 352, 288, 4);
    const std::string file = outPath("resize.mov");
    ASSERT_EQ(Converter_Init(33, small.units[0].data.data(), static_cast<int32_t>(small.units[0].data.size()),
                             kStreamH265, kStreamMulaw, 0, file.c_str(), 0),
              1);
    compat::LogCapture capture;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(writeUnit(33, small.units[i], kStreamH265, 1000 + 40 * i, small), 1);
    const char* finished = nullptr;
    EXPECT_EQ(writeUnit(33, large.units[0], kStreamH265, 1120, large, &finished), 2);
    const std::string next = outPath("resize_1.mov");
    EXPECT_TRUE(capture.contains("resolution change from 176x144 to 352x288, split to " + next));
    EXPECT_EQ(writeUnit(33, large.units[1], kStreamH265, 1160, large), 1);
    EXPECT_EQ(Converter_Close(33, nullptr), 1);
    auto streams = probeStreams(next);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0], "hevc,video,hvc1,1/100000");
    EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 " + next),
              "352,288\n");
    EXPECT_EQ(ffmpegComplaints(file), "");
    EXPECT_EQ(ffmpegComplaints(next), "");
}

TEST(ConverterSlot, SplitSizeStartsTheNextFileAtTheFirstKeyFramePastIt) {
    // Noise compresses badly, so a few frames pass 1 MB.
    const std::string noisePath = decode_test::makeFile(
        "noise.mjpeg", "-f lavfi -i nullsrc=s=320x240:r=25,geq=lum='random(1)*255':cb=128:cr=128 -frames:v 4 "
                       "-c:v mjpeg -q:v 1 -f mjpeg");
    Clip noise;
    noise.width = 320;
    noise.height = 240;
    std::string error;
    ASSERT_TRUE(decode_tool::readAccessUnits(noisePath, kStreamMjpeg, noise.units, error)) << error;
    ASSERT_EQ(noise.units.size(), 4u);
    const std::string file = outPath("sized.mov");
    // The 1 before the file name is the split size in MB, which the test takes as 1 << 20 bytes of
    // video.
    ASSERT_EQ(Converter_Init(34, noise.units[0].data.data(), static_cast<int32_t>(noise.units[0].data.size()),
                             kStreamMjpeg, kStreamPcm16Le, 1, file.c_str(), 0),
              1);
    int64_t written = 0;
    int result = 1;
    size_t i = 0;
    const char* finished = nullptr;
    // Repeats the four pictures until a frame starts a new file. The bound of 200 ends the loop if
    // no split comes. The key flag is 0 throughout, as a Motion JPEG frame is accepted without it.
    for (; i < 200 && result == 1; ++i) {
        const auto& u = noise.units[i % 4];
        result = Converter_WriteFrame(34, u.data.data(), static_cast<int32_t>(u.data.size()), kStreamMjpeg,
                                      1000 + 40 * static_cast<uint32_t>(i), 320, 240, 0, &finished);
        // The frame that answers 2 is not counted, because it already belongs to the next file.
        if (result == 1) written += static_cast<int64_t>(u.data.size());
    }
    EXPECT_EQ(result, 2);
    EXPECT_GT(written, 1 << 20);
    // i has been incremented past the frame that answered 2, so that frame is i - 1 and the last
    // one in the first file is i - 2. Without that last frame the total must not exceed 1 MB: the
    // file passes the limit by one frame only, as each Motion JPEG frame may start a file.
    EXPECT_LE(written - static_cast<int64_t>(noise.units[(i - 2) % 4].data.size()), 1 << 20);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(std::string(finished), file);
    EXPECT_EQ(Converter_Close(34, nullptr), 1);
    // i frames were handed over; all but the last are in the first file and one is in the second.
    EXPECT_EQ(packetTimes(file, "v").size(), i - 1);
    EXPECT_EQ(packetTimes(outPath("sized_1.mov"), "v").size(), 1u);
    EXPECT_EQ(ffmpegComplaints(file), "");
}

TEST(ConverterSlot, DiskLimitAboveTheFreeSpaceStillWritesAndSays3) {
    const Clip& c = decode_test::clip("h264");
    const std::string file = outPath("full.mp4");
    // The last argument is the limit for free space, set so high that the disk cannot meet it.
    ASSERT_EQ(Converter_Init(35, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                             kStreamMulaw, 0, file.c_str(), 0x7FFFFFFF),
              1);
    compat::LogCapture capture;
    // 3 takes the place of 1 as a warning: the frame is still written, as the count of three
    // packets below confirms.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(writeUnit(35, c.units[i], kStreamH264, 1000 + 40 * i, c), 3);
    EXPECT_TRUE(capture.contains("Disk Full!! free="));
    EXPECT_EQ(Converter_Close(35, nullptr), 1);
    EXPECT_EQ(packetTimes(file, "v").size(), 3u);
    // A path whose folder does not exist counts as a full disk. With a limit of 0 an existing
    // folder is enough.
    EXPECT_EQ(CheckDiskFree("/no/such/folder/x.mp4", 0), 0);
    EXPECT_EQ(CheckDiskFree(decode_test::tempDir().c_str(), 0), 1);
}

// --- Results of the entry points.

TEST(ConverterSlot, ResultsTable) {
    const Clip& h264 = decode_test::clip("h264");
    const Clip& h265 = decode_test::clip("h265");
    const Clip& mjpeg = decode_test::clip("mjpeg");
    const auto& key = h264.units[0].data;
    // The IDR slice without the parameter sets before it.
    std::vector<uint8_t> idrOnly;
    // Looks for 00 00 01 followed by a byte whose low five bits are 5, the IDR slice type, and
    // keeps everything from there on. The zero put in front makes it a four-byte start code.
    for (size_t j = 0; j + 4 < key.size(); ++j)
        if (key[j] == 0 && key[j + 1] == 0 && key[j + 2] == 1 && (key[j + 3] & 0x1F) == 5) {
            idrOnly.assign(key.begin() + static_cast<ptrdiff_t>(j), key.end());
            idrOnly.insert(idrOnly.begin(), 0);
            break;
        }
    ASSERT_FALSE(idrOnly.empty());
    // An ordinary picture between key frames: neither an IDR slice nor, with this encoder,
    // parameter sets.
    const auto& p = h264.units[1].data;
    // An empty name is passed on as an empty string. Put through outPath it would become the path
    // of the folder and miss the case being tested.
    auto init = [](int slot, const std::vector<uint8_t>& frame, int video, int audio, const std::string& name) {
        return Converter_Init(slot, frame.data(), static_cast<int32_t>(frame.size()), video, audio, 0,
                              name.empty() ? "" : outPath(name).c_str(), 0);
    };
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    uint8_t sound[320] = {};
    // The cases run in order and depend on each other. Slot 40 is refused in every Init, so later
    // calls can show that a failed Init leaves it closed. Slot 41 is opened halfway down and
    // carries its state on: the wait for a key frame, then the refusals after it, then both
    // closes. A new case has to fit the state at its place.
    const Case cases[] = {
        {"Init slot -1", [&] { return init(-1, key, 8, 6, "a.mp4"); }, -999},
        {"Init slot 256", [&] { return init(256, key, 8, 6, "a.mp4"); }, -999},
        {"Write slot 256", [&] { return Converter_WriteFrame(256, sound, 320, 6, 1000, 0, 0, 0, nullptr); }, -999},
        {"Close slot 256", [] { return Converter_Close(256, nullptr); }, -999},
        {"Close an empty slot", [] { return Converter_Close(40, nullptr); }, 0},
        {"Write on an empty slot", [&] { return Converter_WriteFrame(40, sound, 320, 6, 1000, 0, 0, 0, nullptr); }, -1},
        {"empty name", [&] { return init(40, key, 8, 6, ""); }, -1},
        {"video type 0", [&] { return init(40, key, 0, 6, "a.mp4"); }, -1},
        {"audio type 0", [&] { return init(40, key, 8, 0, "a.mp4"); }, -1},
        {"upper-case .MP4", [&] { return init(40, key, 8, 6, "a.MP4"); }, -2},
        {".avi", [&] { return init(40, key, 8, 6, "a.avi"); }, -2},
        {"Motion JPEG into mp4", [&] { return init(40, mjpeg.units[0].data, 2, 6, "a.mp4"); }, -3},
        {"a type without a demuxer", [&] { return init(40, key, 4, 6, "a.mp4"); }, -4},
        {"H.264 without IDR", [&] { return init(40, p, 8, 6, "a.mp4"); }, -7},
        {"H.264 IDR without parameter sets", [&] { return init(40, idrOnly, 8, 6, "a.mp4"); }, -7},
        {"slot stays closed", [&] { return Converter_WriteFrame(40, sound, 320, 6, 1000, 0, 0, 0, nullptr); }, -1},
        {"Close a slot that never opened", [] { return Converter_Close(40, nullptr); }, 0},
        {"open H.265 with audio type 9", [&] { return init(41, h265.units[0].data, 12, 9, "types.mp4"); }, 1},
        {"already open", [&] { return init(41, h265.units[0].data, 12, 9, "other.mp4"); }, 1},
        {"no data", [&] { return Converter_WriteFrame(41, nullptr, 320, 9, 1000, 0, 0, 0, nullptr); }, -2},
        {"length 0", [&] { return Converter_WriteFrame(41, sound, 0, 9, 1000, 0, 0, 0, nullptr); }, -2},
        {"timestamp 0", [&] { return Converter_WriteFrame(41, sound, 320, 9, 0, 0, 0, 0, nullptr); }, -2},
        {"frame type 13", [&] { return Converter_WriteFrame(41, sound, 320, 13, 1000, 0, 0, 0, nullptr); }, -3},
        {"frame type 0", [&] { return Converter_WriteFrame(41, sound, 320, 0, 1000, 0, 0, 0, nullptr); }, -3},
        {"H.264 frame on an H.265 slot", [&] { return writeUnit(41, h264.units[0], 8, 1000, h264); }, -4},
        {"audio before video", [&] { return Converter_WriteFrame(41, sound, 320, 9, 1000, 0, 0, 0, nullptr); }, 0},
        {"video before a key frame", [&] { return writeUnit(41, h265.units[1], 12, 1000, h265); }, 0},
        {"key frame", [&] { return writeUnit(41, h265.units[0], 12, 1040, h265); }, 1},
        {"audio type 9 is not converted", [&] { return Converter_WriteFrame(41, sound, 320, 9, 1040, 0, 0, 0, nullptr); },
         -6},
        {"type 5 is not converted", [&] { return Converter_WriteFrame(41, sound, 320, 5, 1040, 0, 0, 0, nullptr); }, -6},
        {"audio longer than the sample buffer",
         [&] {
             // The slot was opened with type 9, which it does not convert, so the answer is -6 as
             // for a short frame: the type is judged before the length.
             std::vector<uint8_t> longSound(20000);
             return Converter_WriteFrame(41, longSound.data(), 20000, 9, 1040, 0, 0, 0, nullptr);
         },
         -6},
        {"close", [] { return Converter_Close(41, nullptr); }, 1},
        {"close again", [] { return Converter_Close(41, nullptr); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    // Init on an open slot answers 1 but opens nothing, so the second name must not exist on disk.
    EXPECT_FALSE(std::filesystem::exists(outPath("other.mp4")));
}

TEST(ConverterSlot, OverlongAudioFrameIsRefused) {
    const Clip& c = decode_test::clip("h264");
    const std::string file = outPath("long_audio.mp4");
    ASSERT_EQ(Converter_Init(42, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                             kStreamPcm16Le, 0, file.c_str(), 0),
              1);
    EXPECT_EQ(writeUnit(42, c.units[0], kStreamH264, 1000, c), 1);
    // One sample more than the 8192 allowed, at two bytes each: 16386 bytes are refused with -11.
    // The next call sends exactly 8192 samples with the same stamp and is accepted, so a refusal
    // leaves the slot working.
    std::vector<uint8_t> sound(2 * 8193);
    EXPECT_EQ(Converter_WriteFrame(42, sound.data(), static_cast<int32_t>(sound.size()), kStreamPcm16Le, 1000, 0, 0, 0,
                                   nullptr),
              -11);
    EXPECT_EQ(Converter_WriteFrame(42, sound.data(), 2 * 8192, kStreamPcm16Le, 1000, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(Converter_Close(42, nullptr), 1);
    EXPECT_EQ(ffmpegComplaints(file), "");
}

TEST(ConverterSlot, AllSlotsOpenWriteAndClose) {
    const Clip& c = decode_test::clip("h264");
    // The subfolder has to exist before the first Init, which opens its file there.
    std::filesystem::create_directories(outPath("all"));
    for (int slot = 0; slot < kConverterSlots; ++slot) {
        std::string file = outPath("all/" + std::to_string(slot) + ".mp4");
        ASSERT_EQ(Converter_Init(slot, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                                 kStreamMulaw, 0, file.c_str(), 0),
                  1)
            << slot;
    }
    // Opening, writing and closing are separate loops so that all slots are open at the same time.
    // A single loop would only show that they work one by one. The path all/255.mp4 checks the
    // last slot, as 256 is out of range.
    for (int slot = 0; slot < kConverterSlots; ++slot) EXPECT_EQ(writeUnit(slot, c.units[0], 8, 1000, c), 1) << slot;
    for (int slot = 0; slot < kConverterSlots; ++slot) EXPECT_EQ(Converter_Close(slot, nullptr), 1) << slot;
    EXPECT_EQ(packetTimes(outPath("all/255.mp4"), "v").size(), 1u);
}

// Frames and a close of one slot from two threads: each call sees the slot whole.
TEST(ConverterSlot, WriteAndCloseFromTwoThreads) {
    const Clip& c = decode_test::clip("h264");
    for (int round = 0; round < 5; ++round) {
        const std::string file = outPath("threads" + std::to_string(round) + ".mp4");
        ASSERT_EQ(Converter_Init(43, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                                 kStreamMulaw, 0, file.c_str(), 0),
                  1);
        // One key frame is written before the thread starts. However soon the close comes, the
        // file then holds a picture and ffmpeg has something to decode.
        ASSERT_EQ(writeUnit(43, c.units[0], 8, 900, c), 1);
        std::atomic<bool> go{false};
        // Waits for the flag, so that thread start-up does not delay its first write until after
        // the close.
        std::thread writer([&] {
            while (!go) std::this_thread::yield();
            uint8_t sound[320] = {};
            for (uint32_t i = 0; i < 100; ++i) {
                int r = writeUnit(43, c.units[i % c.units.size()], 8, 1000 + 40 * i, c);
                // Which answer comes depends on the moment of the close: 1 for written, 0 for
                // dropped, -1 once the slot is closed. Another value would mean that a call saw
                // the slot half closed.
                EXPECT_TRUE(r == 1 || r == 0 || r == -1) << r;
                r = Converter_WriteFrame(43, sound, 320, kStreamMulaw, 1000 + 40 * i, 0, 0, 0, nullptr);
                EXPECT_TRUE(r == 1 || r == 0 || r == -1) << r;
            }
        });
        go = true;
        std::this_thread::yield();
        // Must be 1 in every round, since only this thread closes the slot and the file was opened
        // above.
        EXPECT_EQ(Converter_Close(43, nullptr), 1);
        // The thread uses locals by reference and slot 43. Without the join a late write could
        // reach the file of the next round.
        writer.join();
        EXPECT_EQ(ffmpegComplaints(file), "");
    }
}

// The caller's frame is only lent for the call: each one here is freed (and its bytes spoilt)
// right after it is handed over, while the muxer still holds the packets until the close.
TEST(ConverterSlot, FramesFreedRightAfterTheCallAreWrittenIntact) {
    const Clip& c = decode_test::clip("h264", 176, 144, 25);
    const std::string file = outPath("lent.mov");
    // Gives each call its own heap copy, so that freeing it leaves the shared clip untouched.
    auto lent = [](const decode_tool::AccessUnit& u) { return std::make_unique<std::vector<uint8_t>>(u.data); };
    // Overwrites the bytes before freeing them. Freed memory often keeps its contents, and a
    // packet still pointing into it could then look intact.
    auto spoil = [](std::unique_ptr<std::vector<uint8_t>>& bytes) {
        std::fill(bytes->begin(), bytes->end(), 0xFF);
        bytes.reset();
    };
    auto first = lent(c.units[0]);
    ASSERT_EQ(Converter_Init(44, first->data(), static_cast<int32_t>(first->size()), kStreamH264, kStreamMulaw, 0,
                             file.c_str(), 0),
              1);
    // Init gets the same treatment: what it takes from the first frame has to be copied before it
    // returns.
    spoil(first);
    for (size_t i = 0; i < c.units.size(); ++i) {
        auto bytes = lent(c.units[i]);
        EXPECT_EQ(Converter_WriteFrame(44, bytes->data(), static_cast<int32_t>(bytes->size()), kStreamH264,
                                       1000 + 40 * static_cast<uint32_t>(i), c.width, c.height,
                                       c.units[i].key ? kConverterKeyFrame : 0, nullptr),
                  1)
            << i;
        spoil(bytes);
    }
    ASSERT_EQ(Converter_Close(44, nullptr), 1);
    // Hashes the decoded pictures, not the file, so a raw stream and a .mov can be compared. -map
    // 0:v leaves out any sound track.
    auto pictures = [](const std::string& path) {
        return decode_test::run("ffmpeg -nostdin -v error -i " + path + " -map 0:v -f md5 -");
    };
    EXPECT_EQ(pictures(file), pictures(c.path));
    EXPECT_EQ(packetTimes(file, "v").size(), c.units.size());
}

// What the file's video track says of its pictures is what the stream's own parameter sets say:
// size, cropping, pixel aspect, colour description.
TEST(ConverterSlot, VideoTrackDescribesThePicturesAsTheStreamDoes) {
    struct Case {
        const char* name;
        const char* codec;
        const char* extension;
        const char* source;  // ffmpeg input and filters
        int width, height;
    };
    // Each row stresses another part of the parameter sets. 200x122 is not a multiple of 16, so
    // H.264 codes 208x128 and crops. 16/11 is one of the ratios H.264 and H.265 have an index for,
    // while 7/5 has to be written out as two numbers. The fourth row sets range and colour.
    const Case cases[] = {
        {"cropped", "h264", ".mov", "-f lavfi -i testsrc2=s=200x122:r=25", 200, 122},
        {"anamorphic", "h264", ".mp4", "-f lavfi -i testsrc2=s=176x144:r=25,setsar=16/11", 176, 144},
        {"odd-aspect", "h264", ".mov", "-f lavfi -i testsrc2=s=176x144:r=25,setsar=7/5", 176, 144},
        {"full-range-bt709", "h264", ".mov",
         "-f lavfi -i testsrc2=s=176x144:r=25 -color_range pc -color_primaries bt709 -color_trc bt709 -colorspace bt709",
         176, 144},
        {"h265-anamorphic", "h265", ".mov", "-f lavfi -i testsrc2=s=176x144:r=25,setsar=16/11", 176, 144},
    };
    // One list of fields is used for both files, so the answers can be compared as text without
    // naming the expected values here.
    const std::string entries = "-show_entries stream=width,height,sample_aspect_ratio,pix_fmt,color_range,"
                                "color_space,color_primaries,color_transfer,field_order -of csv=p=0 ";
    for (const Case& k : cases) {
        const std::string source = decode_test::makeFile(std::string("params-") + k.name + "." + k.codec,
                                                         std::string(k.source) + " -frames:v 2 " +
                                                             decode_test::encoderArgs(k.codec));
        std::vector<decode_tool::AccessUnit> units;
        std::string error;
        ASSERT_TRUE(decode_tool::readAccessUnits(source, decode_tool::streamTypeFromName(k.codec), units, error))
            << error;
        const int type = decode_tool::streamTypeFromName(k.codec);
        const std::string file = outPath(std::string("params-") + k.name + k.extension);
        ASSERT_EQ(Converter_Init(45, units[0].data.data(), static_cast<int32_t>(units[0].data.size()), type,
                                 kStreamMulaw, 0, file.c_str(), 0),
                  1)
            << k.name;
        for (size_t i = 0; i < units.size(); ++i)
            Converter_WriteFrame(45, units[i].data.data(), static_cast<int32_t>(units[i].data.size()), type,
                                 1000 + 40 * static_cast<uint32_t>(i), k.width, k.height,
                                 units[i].key ? kConverterKeyFrame : 0, nullptr);
        ASSERT_EQ(Converter_Close(45, nullptr), 1);
        // The stream ffmpeg encoded is the reference. The written file needs the stream selection
        // because it may also have a sound track; the raw stream has only video.
        EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams v " + entries + file),
                  decode_test::run("ffprobe -v error " + entries + source))
            << k.name;
    }
}

// A first key frame whose parameter sets are damaged opens nothing, writes no file and leaves
// the slot ready for a sound one.
TEST(ConverterSlot, DamagedParameterSetsInTheFirstKeyFrameAreRefused) {
    const Clip& h264 = decode_test::clip("h264");
    const Clip& h265 = decode_test::deviceClip("h265");
    // The frame with the payload of its first unit of `nalType` replaced by `payload`.
    auto damaged = [](const std::vector<uint8_t>& frame, bool h265Units, int nalType, std::vector<uint8_t> payload) {
        size_t start = 0, end = 0, pos = 0;
        while (h264_next_nal(frame.data() + pos, frame.size() - pos, &start, &end)) {
            // The offsets found are relative to the pointer passed in, so pos is added to make
            // them offsets in the whole frame.
            start += pos;
            end += pos;
            // H.265 has a two-byte header with the type in six bits below the top bit: 0x42 gives
            // 33. H.264 has one byte with the type in the low five bits: 0x67 gives 7.
            const int type = h265Units ? (frame[start] >> 1) & 0x3F : frame[start] & 0x1F;
            if (type == nalType) {
                std::vector<uint8_t> out(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(start + (h265Units ? 2 : 1)));
                out.insert(out.end(), payload.begin(), payload.end());
                out.insert(out.end(), frame.begin() + static_cast<ptrdiff_t>(end), frame.end());
                return out;
            }
            pos = end;
        }
        // Fails the test if the unit is not there, because an undamaged frame would make the case
        // meaningless.
        ADD_FAILURE() << "no unit of type " << nalType;
        return frame;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        int type;
    };
    const std::vector<uint8_t> garbage(40, 0xFF);
    // Types 7 and 33 are the sequence parameter sets of H.264 and H.265, 32 is the H.265 video
    // parameter set. The last case damages the result of a first call, so two units of one frame
    // are cut.
    const Case cases[] = {
        {"H.264 SPS cut after the profile", damaged(h264.units[0].data, false, 7, {0x64, 0x00}), kStreamH264},
        {"H.264 SPS of zeros", damaged(h264.units[0].data, false, 7, std::vector<uint8_t>(12, 0)), kStreamH264},
        {"H.265 SPS of all ones", damaged(h265.units[0].data, true, 33, garbage), kStreamH265},
        {"H.265 VPS and SPS cut",
         damaged(damaged(h265.units[0].data, true, 33, {0x01}), true, 32, {0x0C}), kStreamH265},
    };
    for (const Case& k : cases) {
        // The position in the array numbers the file. This works only while k is a reference to
        // the element; a copy would have an unrelated address.
        const std::string file = outPath(std::string("damaged-") + std::to_string(&k - cases) + ".mov");
        // Any negative code will do, as the point is the refusal and not which check notices the
        // damage.
        EXPECT_LT(Converter_Init(46, k.frame.data(), static_cast<int32_t>(k.frame.size()), k.type, kStreamMulaw, 0,
                                 file.c_str(), 0),
                  0)
            << k.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << k.name;
        // 0 is the answer for a slot that is not open, so the refused Init left nothing behind to
        // close.
        EXPECT_EQ(Converter_Close(46, nullptr), 0) << k.name;
    }
    const std::string sound = outPath("after-damaged.mov");
    // The same slot is used again on purpose: four refusals in a row must not keep it from opening
    // with an intact frame.
    ASSERT_EQ(Converter_Init(46, h264.units[0].data.data(), static_cast<int32_t>(h264.units[0].data.size()),
                             kStreamH264, kStreamMulaw, 0, sound.c_str(), 0),
              1);
    EXPECT_EQ(writeUnit(46, h264.units[0], kStreamH264, 1000, h264), 1);
    EXPECT_EQ(Converter_Close(46, nullptr), 1);
    EXPECT_EQ(ffmpegComplaints(sound), "");
}

// --- The playback clip converter: the same converter over a caller-owned context, with its
// stricter timestamp rules.

struct ClipContext {
    ZKVPB_ConverterContext ctx{};
    ClipContext(const std::string& file, int videoType, int audioType, int splitMB = 0) {
        std::snprintf(ctx.OutFile, sizeof ctx.OutFile, "%s", file.c_str());
        // The length without the four characters of the extension: base for the numbered names, so
        // that splits give x_1.mov and x_2.mov and not x_1_2.mov.
        ctx.nBaseLength = static_cast<int32_t>(file.size()) - 4;
        ctx.nVideoType = videoType;
        ctx.nAudioType = audioType;
        ctx.nSplitSizeMB = splitMB;
    }
    ~ClipContext() { ZKVPB_Converter_Close(&ctx); }
    int init(const decode_tool::AccessUnit& u) {
        return ZKVPB_Converter_Init(&ctx, u.data.data(), static_cast<int>(u.data.size()));
    }
    // key is passed separately from the unit's own flag, and a height other than 0 replaces the
    // clip's, so a test can claim a size change for unchanged data.
    int video(const decode_tool::AccessUnit& u, uint32_t ts, const Clip& c, bool key, int height = 0) {
        return ZKVPB_Converter_WriteFrame(&ctx, u.data.data(), static_cast<int>(u.data.size()), c.streamType, ts,
                                          c.width, height ? height : c.height, key ? kConverterKeyFrame : 0);
    }
    // Uses the audio type the context was set up with. The size and flag arguments have no meaning
    // for sound and are 0.
    int audio(const uint8_t* data, int length, uint32_t ts) {
        return ZKVPB_Converter_WriteFrame(&ctx, data, length, ctx.nAudioType, ts, 0, 0, 0);
    }
};

class ClipConverterFile : public testing::TestWithParam<FileCase> {};

// The same check as for the slots, through a context owned by the test. The expected track layout
// and picture times are equal, so both ways in have to produce equivalent files.
TEST_P(ClipConverterFile, PassesFfprobeAndDecodesCleanly) {
    const FileCase& p = GetParam();
    const Clip& c = decode_test::clip(p.codec, 176, 144, 25);
    std::string audioFile = decode_test::makeFile(std::string("sine.") + p.audioFormat,
                                                  std::string("-f lavfi -i sine=f=440:r=8000:d=1 -f ") + p.audioFormat);
    std::vector<uint8_t> audio = decode_test::readFile(audioFile);
    const size_t chunk = (p.audioType == kStreamPcm16Be || p.audioType == kStreamPcm16Le) ? 640 : 320;  // 40 ms
    ASSERT_GE(audio.size(), chunk * 25);
    const std::string file = outPath(std::string("clip_") + p.name + p.extension);
    {
        // The context lives in an inner block, and the explicit close inside it finishes the file
        // before ffprobe reads it.
        ClipContext clip(file, c.streamType, p.audioType);
        ASSERT_EQ(clip.init(c.units[0]), 1);
        for (size_t i = 0; i < c.units.size(); ++i) {
            uint32_t ts = 1000 + static_cast<uint32_t>(i) * 40;
            EXPECT_EQ(clip.video(c.units[i], ts, c, c.units[i].key), 1) << "video " << i;
            EXPECT_EQ(clip.audio(audio.data() + i * chunk, static_cast<int>(chunk), ts), 1) << "audio " << i;
        }
        EXPECT_TRUE(ZKVPB_Converter_Close(&clip.ctx));
        // A second close reports false and changes nothing, which the destructor relies on
        // straight afterwards.
        EXPECT_FALSE(ZKVPB_Converter_Close(&clip.ctx));
    }
    const Probe probed = probe(file);
    ASSERT_EQ(probed.streams.size(), 2u);
    EXPECT_EQ(probed.streams[0], std::string(p.codec == "h265" ? "hevc" : p.codec) + ",video," + p.videoTag + ",1/100000");
    EXPECT_EQ(probed.streams[1], "aac,audio,mp4a,8000,1,1/8000");
    ASSERT_EQ(probed.video.size(), 25u);
    for (size_t i = 0; i < probed.video.size(); ++i) EXPECT_EQ(probed.video[i], static_cast<long>(i) * 4000) << i;
    EXPECT_GE(probed.audio.size(), 7u);
    EXPECT_EQ(ffmpegComplaints(file), "");
}

INSTANTIATE_TEST_SUITE_P(
    CodecsAndAudio, ClipConverterFile,
    testing::Values(FileCase{"h264", ".mp4", kStreamMulaw, "mulaw", "avc1", "h264_mulaw"},
                    FileCase{"h265", ".mov", kStreamPcm16Le, "s16le", "hvc1", "h265_pcm16le"},
                    FileCase{"mpeg4", ".mov", kStreamMulaw, "mulaw", "mp4v", "mpeg4_mulaw"},
                    FileCase{"mjpeg", ".mov", kStreamPcm16Be, "s16be", "jpeg", "mjpeg_pcm16be"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(ClipConverter, KeyFrameFirstAndLongGapsSplit) {
    const Clip& c = decode_test::clip("h264", 176, 144, 12);  // key frames at 0, 4 and 8
    const std::string file = outPath("gaps.mov");
    const std::string second = outPath("gaps_1.mov");
    const std::string third = outPath("gaps_2.mov");
    // One context goes through four files: the start, a gap on a key frame, a gap on an ordinary
    // picture and a long reversal. The numbering goes on from the original base name.
    ClipContext clip(file, kStreamH264, kStreamMulaw);
    ASSERT_EQ(clip.init(c.units[0]), 1);
    compat::LogCapture capture;
    // No file may begin with a picture that needs another one, so this one is dropped with 0 and
    // does not start the clock: the key frame at 1000 becomes time 0.
    EXPECT_EQ(clip.video(c.units[1], 960, c, false), 0);
    EXPECT_TRUE(capture.contains("[Converter_WriteFrame] I frame required for first frame, skip this p frame..."));
    EXPECT_EQ(clip.video(c.units[0], 1000, c, true), 1);
    EXPECT_EQ(clip.video(c.units[1], 1040, c, false), 1);
    // A key frame 10.96 s on starts the next file and is its first frame.
    EXPECT_EQ(clip.video(c.units[4], 12000, c, true), 2);
    // The context itself carries the names: FinishedFile is the file closed by the split, OutFile
    // the one now being written.
    EXPECT_EQ(std::string(clip.ctx.FinishedFile), file);
    EXPECT_EQ(std::string(clip.ctx.OutFile), second);
    EXPECT_TRUE(capture.contains("timestamp gap too big (>10 seconds)!! split to " + second));
    EXPECT_EQ(clip.video(c.units[5], 12040, c, false), 1);
    // The same gap on a P frame drops it and what follows until a key frame starts a new file.
    EXPECT_EQ(clip.video(c.units[6], 30000, c, false), 0);
    EXPECT_TRUE(capture.contains("timestamp gap too big (17 > 10 seconds)!!"));
    // Only 40 ms after the dropped picture and still refused: the wait ends with a key frame, not
    // with an even stamp. The sound below is refused for the same reason.
    EXPECT_EQ(clip.video(c.units[7], 30040, c, false), 0);
    uint8_t sound[160] = {};
    EXPECT_EQ(clip.audio(sound, 160, 30040), 0);
    EXPECT_EQ(clip.video(c.units[8], 30080, c, true), 2);
    EXPECT_EQ(std::string(clip.ctx.FinishedFile), second);
    EXPECT_EQ(std::string(clip.ctx.OutFile), third);
    EXPECT_EQ(clip.video(c.units[9], 30120, c, false), 1);
    // A reversal of 3 s or more on a key frame splits too.
    EXPECT_EQ(clip.video(c.units[0], 20000, c, true), 2);
    EXPECT_TRUE(capture.contains("timestamp reverse (30120->20000) detected!! split to " + outPath("gaps_3.mov")));
    EXPECT_TRUE(ZKVPB_Converter_Close(&clip.ctx));

    // Each file has two pictures 40 ms apart and begins at 0, so neither the gaps nor the dropped
    // pictures leave a trace in the times.
    EXPECT_EQ(packetTimes(file, "v"), (std::vector<long>{0, 4000}));
    EXPECT_EQ(packetTimes(second, "v"), (std::vector<long>{0, 4000}));
    EXPECT_EQ(packetTimes(third, "v"), (std::vector<long>{0, 4000}));
    for (const std::string& f : {file, second, third}) EXPECT_EQ(ffmpegComplaints(f), "") << f;
}

TEST(ClipConverter, HeightChangeAloneSplits) {
    const Clip& c = decode_test::clip("h264");
    const std::string file = outPath("height.mp4");
    ClipContext clip(file, kStreamH264, kStreamMulaw);
    ASSERT_EQ(clip.init(c.units[0]), 1);
    compat::LogCapture capture;
    EXPECT_EQ(clip.video(c.units[0], 1000, c, true), 1);
    EXPECT_EQ(clip.video(c.units[1], 1040, c, false), 1);
    // The unit belongs to the same 176x144 clip and only the argument says 288. The split
    // therefore follows the size the caller states, and a difference in height alone is enough.
    EXPECT_EQ(clip.video(c.units[4], 1080, c, true, 288), 2);
    EXPECT_TRUE(capture.contains("resolution change from 176x144 to 176x288, split to " + outPath("height_1.mp4")));
    EXPECT_EQ(std::string(clip.ctx.FinishedFile), file);
    EXPECT_TRUE(ZKVPB_Converter_Close(&clip.ctx));
    EXPECT_EQ(ffmpegComplaints(file), "");
    EXPECT_EQ(ffmpegComplaints(outPath("height_1.mp4")), "");
}

TEST(ClipConverter, MulawTimesFollowTheSamplesWritten) {
    // 160-byte frames from 5000: written as 5000, 5020, 5040 ... whatever stamps follow. A
    // converter slot given those very stamps writes the same packets.
    const Clip& c = decode_test::clip("h264", 176, 144, 8);
    std::string audioFile = decode_test::makeFile("sine.mulaw", "-f lavfi -i sine=f=440:r=8000:d=1 -f mulaw");
    std::vector<uint8_t> audio = decode_test::readFile(audioFile);
    // Eight pictures with two sound frames each make 16 frames of 160 bytes.
    ASSERT_GE(audio.size(), 160u * 16u);
    const std::string clipFile = outPath("mulaw_clock.mov");
    const std::string slotFile = outPath("mulaw_slot.mov");
    ClipContext clip(clipFile, kStreamH264, kStreamMulaw);
    ASSERT_EQ(clip.init(c.units[0]), 1);
    // Slot 40 takes the same pictures and sound with regular stamps and serves as the reference
    // for the context's file.
    ASSERT_EQ(Converter_Init(40, c.units[0].data.data(), static_cast<int32_t>(c.units[0].data.size()), kStreamH264,
                             kStreamMulaw, 0, slotFile.c_str(), 0),
              1);
    compat::LogCapture capture;
    for (size_t i = 0; i < c.units.size(); ++i) {
        const uint32_t vts = 5000 + static_cast<uint32_t>(i) * 40;
        EXPECT_EQ(clip.video(c.units[i], vts, c, c.units[i].key), 1);
        EXPECT_EQ(writeUnit(40, c.units[i], kStreamH264, vts, c), 1);
        // 160 samples at 8000 Hz last 20 ms, so two frames cover one picture of 40 ms: picture i
        // goes with frames 2i and 2i + 1.
        for (size_t k = 2 * i; k < 2 * i + 2; ++k) {
            const uint8_t* frame = audio.data() + k * 160;
            // Frame 15 is stamped 15500, while its samples begin at 5300. The stamps run ahead by
            // more each time, so a converter following them would leave growing gaps.
            const uint32_t wild = 5000 + static_cast<uint32_t>(k) * 700;  // stamps far off the samples
            EXPECT_EQ(clip.audio(frame, 160, k == 0 ? 5000 : wild), 1);
            EXPECT_EQ(Converter_WriteFrame(40, frame, 160, kStreamMulaw, 5000 + static_cast<uint32_t>(k) * 20, 0, 0, 0,
                                           nullptr),
                      1);
        }
    }
    // The clock counts milliseconds of sound written: 16 frames of 20 ms are 320, whatever the
    // stamps said.
    EXPECT_DOUBLE_EQ(clip.ctx.audioClock, 16 * 20.0);
    EXPECT_FALSE(capture.contains("audio gap too big"));
    EXPECT_TRUE(ZKVPB_Converter_Close(&clip.ctx));
    // Closing resets the clock, so a context opened again would start from zero.
    EXPECT_EQ(clip.ctx.audioClock, 0.0);
    EXPECT_EQ(Converter_Close(40, nullptr), 1);
    const Probe a = probe(clipFile), b = probe(slotFile);
    // Equal packet times in both files show that the stray stamps had no effect. The check for an
    // empty list keeps two files without sound from passing as equal.
    EXPECT_EQ(a.video, b.video);
    EXPECT_EQ(a.audio, b.audio);
    EXPECT_FALSE(a.audio.empty());
    EXPECT_EQ(ffmpegComplaints(clipFile), "");
}

TEST(ClipConverter, ResultsTable) {
    const Clip& h264 = decode_test::clip("h264");
    const Clip& mjpeg = decode_test::clip("mjpeg");
    struct Case {
        std::string name;
        int videoType;
        const Clip* first;
        int result;
    };
    // Each row opens a fresh context, so unlike in the table for the slots the order does not
    // matter. The type and the frame are set separately, which allows the last row to offer an
    // H.264 frame to an H.265 context.
    const Case cases[] = {
        {"jpeg.mp4", kStreamMjpeg, &mjpeg, -3},
        {"jpeg.mov", kStreamMjpeg, &mjpeg, 1},
        {"", kStreamH264, &h264, -1},
        {"novideo.mov", 0, &h264, -1},
        {"clip.avi", kStreamH264, &h264, -2},
        {"mismatch.mov", kStreamH265, &h264, -8},  // no H.265 key frame in it
    };
    for (const Case& c : cases) {
        ClipContext clip(c.name.empty() ? "" : outPath(c.name), c.videoType, kStreamMulaw);
        if (c.name.empty()) clip.ctx.OutFile[0] = '\0';
        compat::LogCapture capture;
        EXPECT_EQ(clip.init(c.first->units[0]), c.result) << c.name;
        // Of the refusals, the table ties only -1, unusable input, to this log line; the name and
        // the video type are the inputs at fault here.
        if (c.result == -1) {
            EXPECT_TRUE(capture.contains("[Converter_Init] input error! pCV:")) << c.name;
        }
        if (c.result == 1) {
            // A second Init on an open context answers 1 and only logs, as it does for a slot.
            EXPECT_EQ(clip.init(c.first->units[0]), 1);
            EXPECT_TRUE(capture.contains("[Converter_Init] already inited"));
        }
    }
    EXPECT_EQ(ZKVPB_Converter_Init(nullptr, h264.units[0].data.data(), 10), -1);
    // A zeroed context counts as closed: writing answers -1 and closing answers false.
    ZKVPB_ConverterContext closed{};
    EXPECT_EQ(ZKVPB_Converter_WriteFrame(&closed, h264.units[0].data.data(), 10, kStreamH264, 1000, 176, 144,
                                         kConverterKeyFrame),
              -1);
    EXPECT_FALSE(ZKVPB_Converter_Close(&closed));
    // A name of 256 characters with no room for its end is refused.
    ZKVPB_ConverterContext full{};
    // Fills the array to its last byte, so there is no terminating null. Init has to notice this
    // within the array's bounds instead of reading on for the end of the name.
    std::memset(full.OutFile, 'a', sizeof full.OutFile);
    full.nVideoType = kStreamH264;
    EXPECT_EQ(ZKVPB_Converter_Init(&full, h264.units[0].data.data(), static_cast<int>(h264.units[0].data.size())), -1);
}

}  // namespace
