// The clip cutter on recordings the readers' writer made: the outputs ffprobe and ffmpeg read
// back, splitting, refusals, a refused write, a full disk and a stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CutterTestSupport.h"
#include "EngineTestSupport.h"
#include "HostileRecording.h"
#include "compat/Log.h"
#include "playback/engine/ZKVPBEngine.h"
#include "tests/decode/DecodeTestSupport.h"

namespace {

namespace fs = std::filesystem;

using enginetest::Messages;

// Ten seconds at 8,000 one-byte samples a second are 80,000 bytes, which is 250 blocks of 320: one
// block for each picture of a ten-second recording. The bytes are read once and stay alive for the
// specs that point at them.
const std::vector<uint8_t>& ulaw() {
    static const std::vector<uint8_t> bytes = decode_test::readFile(
        decode_test::makeFile("tone10.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 10 -f mulaw"));
    return bytes;
}

// Ten seconds from 2024-01-02 03:04:00: channel 1 at 176x144 with sound, channel 2 at 320x240.
const std::string& twoChannelRecording() {
    // Built on first use and shared by the tests of this process, so a test must treat the file as
    // read-only and damage a copy instead. 250 pictures at 25 a second make the ten seconds.
    static const std::string path = [] {
        const auto& a = decode_test::clip("h264", 176, 144, 250);
        const auto& b = decode_test::clip("h264", 320, 240, 250);
        cuttertest::RecordingSpec spec;
        spec.channels = {{1, 176, 144, &a.units}, {2, 320, 240, &b.units}};
        spec.ulaw = &ulaw();
        spec.frames = 250;
        const std::string p = decode_test::tempDir() + "/two.zkv";
        EXPECT_TRUE(cuttertest::writeRecording(p, spec));
        return p;
    }();
    return path;
}

// `frames` pictures of one channel's clip.
cuttertest::RecordingSpec oneChannel(const decode_test::Clip& clip, int frames) {
    // The spec keeps a pointer to the clip's pictures, not a copy, so the clip must outlive it.
    // When `frames` exceeds the number of pictures, the writer starts again from the first one.
    cuttertest::RecordingSpec spec;
    spec.channels = {{1, clip.width, clip.height, &clip.units}};
    spec.frames = frames;
    return spec;
}

// The format options strip section names and keys, which leaves one bare value a line, such as
// "h264\n176\n144\n" for three entries.
std::string probe(const std::string& file, const std::string& entries) {
    return decode_test::run("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                            " -of default=noprint_wrappers=1:nokey=1 " + file);
}

// Of the picture stream: a sound track's encoder padding does not count.
double duration(const std::string& file) {
    // Text that is not a number counts as 0, so a file that cannot be probed fails the comparison
    // with the expected length.
    return std::atof(probe(file, "stream=duration").c_str());
}

// Gives each test its own engine, message list and empty folder. The engine holds a pointer to
// `messages`, so it must be destroyed in TearDown, before the members go.
class Cutter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enginetest::openEngine(handle, messages));
        dir = enginetest::testDir("cut-");
    }
    void TearDown() override {
        // A test may destroy the engine itself, which leaves the pointer null; the check keeps it
        // from being destroyed twice.
        if (handle.engine) ZKVPB_Destroy(&handle);
    }

    // The times are texts of year, month, day, hour, minute and second with spaces between, such
    // as "2024 1 2 3 4 4"; two empty ones ask for the whole recording.
    tagZKVPB_Cutter block(const std::string& source, const std::string& out, const char* from = "",
                          const char* to = "", const char* channels = "1,2") {
        tagZKVPB_Cutter c{};
        // The block starts zeroed and the last byte is never written, so a text that is too long
        // is cut short but still terminated.
        std::strncpy(c.ZKVFile, source.c_str(), sizeof c.ZKVFile - 1);
        std::strncpy(c.OutFile, out.c_str(), sizeof c.OutFile - 1);
        std::strncpy(c.Time[0], from, sizeof c.Time[0] - 1);
        std::strncpy(c.Time[1], to, sizeof c.Time[1] - 1);
        c.chan = ZKVPB::kCutterChannel;
        c.MinDisk = 1;
        c.channels = channels;
        return c;
    }

    // Waits (real time, bounded) for the cut's last status.
    std::string waitForEnd(int seconds = 60) {
        // Answers a status found anywhere in the collected messages, not the newest one. A test
        // that runs a second cut must therefore clear the messages first, or it gets the end of
        // the earlier cut. An empty text means that the time ran out.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const char* end : {"Status=END\n", "Status=CLOSE_FAIL\n", "Status=FAIL\n", "Status=DISK_FULL\n"})
                if (messages.count(end) > 0) return end;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(dir)) names.push_back(f.path().filename().string());
        // The order in which a folder is listed is unspecified, so the names are sorted to compare
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    ZKVPB_HANDLE handle;
    Messages messages;
    std::string dir;
};

TEST_F(Cutter, TwoChannelsCutToOneFilePerChannelWithinTheWindow) {
    for (const char* extension : {"mp4", "mov"}) {
        SCOPED_TRACE(extension);
        messages.clear();
        const std::string out = dir + "/out." + extension;
        // The recording starts at 03:04:00, so this window covers its seconds 4 to 8, and each
        // file should last four seconds.
        tagZKVPB_Cutter c = block(twoChannelRecording(), out, "2024 1 2 3 4 4", "2024 1 2 3 4 8");
        ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
        ASSERT_EQ(waitForEnd(), "Status=END\n");
        const std::string one = dir + "/out_CH1." + extension, two = dir + "/out_CH2." + extension;
        EXPECT_EQ(probe(one, "stream=codec_name,width,height"), "h264\n176\n144\n");
        EXPECT_EQ(probe(two, "stream=codec_name,width,height"), "h264\n320\n240\n");
        for (const auto& f : {one, two}) {
            // The tolerance of 0.04 s is one picture at 25 a second.
            EXPECT_NEAR(duration(f), 4.0, 0.04) << f;
            // Error output is folded into the answer, so an empty text means that ffmpeg decoded
            // the whole file without reporting an error.
            EXPECT_EQ(decode_test::run("ffmpeg -nostdin -v error -i " + f + " -f null - 2>&1"), "") << f;
        }
        EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_type "
                                   "-of default=noprint_wrappers=1:nokey=1 " + one),
                  "audio\n")
            << "channel 1's sound goes with it";
        EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams a -show_entries stream=codec_type "
                                   "-of default=noprint_wrappers=1:nokey=1 " + two),
                  "")
            << "no empty sound track where no sound arrives";
        // Progress by the frames' whole seconds through the window, each value once.
        std::vector<int> percents;
        // The prefix is 24 characters long, the newline included, so the number begins at offset
        // 24.
        for (const auto& t : messages.all())
            if (t.rfind("7:Status=NORMAL\nPercent=", 0) == 0) percents.push_back(std::atoi(t.c_str() + 24));
        // The window is four seconds long, so its whole seconds 0, 1, 2 and 3 give 0, 25, 50 and
        // 75. No picture of the window reaches its end, hence no 100.
        EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
        EXPECT_EQ(messages.count("5:Status=get_audio\n"), 1);
    }
}

TEST_F(Cutter, WholeFileOfOneChannel) {
    const std::string out = dir + "/all.mp4";
    tagZKVPB_Cutter c = block(twoChannelRecording(), out, "", "", "2");
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    ASSERT_EQ(waitForEnd(), "Status=END\n");
    // The channel suffix is added even when a single channel is cut, and the channel left out
    // makes no file.
    EXPECT_EQ(files(), std::vector<std::string>{"all_CH2.mp4"});
    EXPECT_NEAR(duration(dir + "/all_CH2.mp4"), 10.0, 0.04);
    EXPECT_NE(messages.count("Status=NORMAL\nPercent=100\n"), 0);
}

TEST_F(Cutter, SizeLimitSplitsIntoPlayableFiles) {
    const cuttertest::RecordingSpec spec = oneChannel(decode_test::clip("h264", 640, 480, 250), 250);
    const std::string source = dir + "/big.zkv";
    ASSERT_TRUE(cuttertest::writeRecording(source, spec));
    ASSERT_GT(fs::file_size(source), 2u << 20) << "the clip must exceed the limit";
    // The outputs get a folder of their own, so the loop below does not meet the source recording
    // and its index.
    fs::create_directories(dir + "/out");
    tagZKVPB_Cutter c = block(source, dir + "/out/clip.mp4", "", "", "1");
    // The source was checked to be larger than 2 MiB, so this limit has to produce at least two
    // files.
    c.MaxSingleFile = 1;
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    ASSERT_EQ(waitForEnd(), "Status=END\n");
    EXPECT_GT(messages.count("Status=FILE_CUT\nPercent="), 0);
    int made = 0;
    double total = 0;
    for (const auto& f : fs::directory_iterator(dir + "/out")) {
        ++made;
        EXPECT_EQ(decode_test::run("ffmpeg -nostdin -v error -i " + f.path().string() + " -f null - 2>&1"), "") << f;
        total += duration(f.path().string());
    }
    EXPECT_GE(made, 2);
    // The pieces together must give back the ten seconds. The allowance grows with their number,
    // since each file rounds its own length: two files may be off by 0.2 s.
    EXPECT_NEAR(total, 10.0, 0.1 * made);
}

// Recorders that leave the size out of their packet headers: the cutter reads it from the
// stream's parameter sets, and a stream whose parameter sets cannot be read says so once a cut.
TEST_F(Cutter, SizeFromTheStreamWhenTheHeadersCarryNone) {
    struct Case {
        const char* codec;
        int videoCodec;
        bool broken;
        const char* end;
        const char* probed;
        int errorLines;
    } cases[] = {
        {"h264", 2, false, "Status=END\n", "h264\n320\n240\n", 0},
        {"h265", 3, false, "Status=END\n", "hevc\n320\n240\n", 0},
        {"h264", 2, true, "Status=CLOSE_FAIL\n", "", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.codec) + (k.broken ? " broken" : ""));
        messages.clear();
        const decode_test::Clip& clip = decode_test::clip(k.codec, 320, 240, 100);
        // A copy, because the pictures belong to a clip that other tests use too.
        std::vector<decode_tool::AccessUnit> units = clip.units;
        if (k.broken) {
            // Every SPS cut short after its profile byte: nothing to read a size from.
            for (size_t i = 0; i < units.size(); ++i) {
                if (!units[i].key) continue;
                auto& d = units[i].data;
                // Looks for the start code 00 00 01 followed by a unit whose low five bits are 7,
                // the H.264 type of a sequence parameter set.
                for (size_t p = 0; p + 5 < d.size(); ++p)
                    if (d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1 && (d[p + 3] & 0x1F) == 7) {
                        // Runs on to the next start code, so only this unit's content is removed.
                        // For example, 00 00 01 67 42 C0 1E 00 00 01 68 becomes 00 00 01 67 42 00
                        // 00 01 68: the unit is still found, but ends after one byte.
                        size_t next = p + 4;
                        while (next + 3 < d.size() && !(d[next] == 0 && d[next + 1] == 0 && d[next + 2] == 1)) ++next;
                        d.erase(d.begin() + long(p) + 4, d.begin() + long(next));
                        d.insert(d.begin() + long(p) + 4, 0x42);
                        break;
                    }
            }
        }
        cuttertest::RecordingSpec spec;
        // Width and height 0 go into the packet headers, so the stream itself is the one source
        // left for the size.
        spec.channels = {{1, 0, 0, &units}};
        spec.frames = 100;
        spec.videoCodec = k.videoCodec;
        const std::string source = dir + "/" + k.codec + (k.broken ? "-broken" : "") + ".zkv";
        ASSERT_TRUE(cuttertest::writeRecording(source, spec));
        const std::string out = dir + "/" + k.codec + (k.broken ? "-broken" : "") + ".mov";
        // Made anew for each case and before the cut starts, so that the lines counted below
        // belong to this cut.
        compat::LogCapture log;
        tagZKVPB_Cutter c = block(source, out, "", "", "1");
        ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
        ASSERT_EQ(waitForEnd(), k.end);
        const std::string made = out.substr(0, out.size() - 4) + "_CH1.mov";
        // The broken case expects no usable clip and has an empty text here, so its file is not
        // probed.
        if (*k.probed) {
            EXPECT_EQ(probe(made, "stream=codec_name,width,height"), k.probed);
        }
        int errors = 0;
        for (const std::string& line : log.lines()) errors += line.find("GetDimensionFromBitstream error") != std::string::npos;
        // In the broken case every key picture is damaged, yet one line is expected, since the
        // error is reported once a cut and not once a picture.
        EXPECT_EQ(errors, k.errorLines);
    }
}

TEST_F(Cutter, IndexLongerThanOneReadBlock) {
    // 8,534 records: the last lies beyond the first 307,200 bytes of the index.
    cuttertest::RecordingSpec spec = oneChannel(decode_test::clip("h264", 176, 144, 250), 8534);
    const std::string source = dir + "/long.zkv";
    ASSERT_TRUE(cuttertest::writeRecording(source, spec));
    tagZKVPB_Cutter c = block(source, dir + "/long.mp4", "", "", "1");
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    // What matters is that the long index is accepted. The cut is stopped at once instead of
    // working through some 341 seconds of pictures, and a stopped cut ends with FAIL.
    EXPECT_EQ(ZKVPB_Stop(&handle, ZKVPB::kCutterChannel), 1);
    EXPECT_EQ(waitForEnd(), "Status=FAIL\n");
}

TEST_F(Cutter, WindowWithoutFramesWritesNothing) {
    // The window lies at 05:00, about two hours behind the last picture. The request itself is
    // accepted; that nothing matches shows only when the cut ends.
    tagZKVPB_Cutter c = block(twoChannelRecording(), dir + "/none.mp4", "2024 1 2 5 0 0", "2024 1 2 5 0 9");
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    EXPECT_EQ(waitForEnd(), "Status=CLOSE_FAIL\n") << "no clip was made";
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(messages.count("Status=NORMAL"), 0);
}

TEST_F(Cutter, RefusedRequests) {
    // A recording without its index, and one whose header counts no frame.
    cuttertest::RecordingSpec spec = oneChannel(decode_test::clip("h264", 176, 144, 250), 8);
    spec.index = false;
    ASSERT_TRUE(cuttertest::writeRecording(dir + "/noidx.zkv", spec));
    {
        std::vector<uint8_t> bytes = decode_test::readFile(twoChannelRecording());
        // Works on bytes read into memory, so the shared recording on disk keeps its frame count.
        std::memset(bytes.data() + 48, 0, 4);
        FILE* f = std::fopen((dir + "/nocount.zkv").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The copy gets a valid index under its own name; otherwise the refusal could come from
        // the missing index instead of the zero count.
        fs::copy_file(twoChannelRecording().substr(0, twoChannelRecording().size() - 3) + "idx", dir + "/nocount.idx");
    }
    FILE* junk = std::fopen((dir + "/junk.zkv").c_str(), "wb");
    std::fputs("not a recording", junk);
    std::fclose(junk);
    // One character more than the 63 allowed. It needs a name because the case table keeps only a
    // pointer to its text.
    const std::string longText(64, '1');
    const std::string src = twoChannelRecording();
    struct Case {
        const char* what;
        std::string source, out;
        const char* channels;
        int minDisk;
        int expected;
    } cases[] = {
        {"no index", dir + "/noidx.zkv", dir + "/a.mp4", "1", 1, -2},
        {"no frame count", dir + "/nocount.zkv", dir + "/a.mp4", "1", 1, -2},
        {"not a recording", dir + "/junk.zkv", dir + "/a.mp4", "1", 1, -1},
        {"missing source", dir + "/gone.zkv", dir + "/a.mp4", "1", 1, -1},
        {"recording copy", src, dir + "/a.zkv", "1", 1, -2},
        {"AVI", src, dir + "/a.avi", "1", 1, -2},
        {"unknown output", src, dir + "/a.mkv", "1", 1, -2},
        {"channel text over 63", src, dir + "/a.mp4", longText.c_str(), 1, -1},
        {"no disk margin", src, dir + "/a.mp4", "1", 0, -1},
        {"channel without pictures", src, dir + "/a.mp4", "5", 1, -2},
    };
    for (const Case& k : cases) {
        tagZKVPB_Cutter c = block(k.source, k.out, "", "", k.channels);
        // Replaces the margin of 1 that block() sets, so the case with 0 reaches the cutter.
        c.MinDisk = k.minDisk;
        EXPECT_EQ(ZKVPB_VideoCutter(&handle, &c), k.expected) << k.what;
    }
    for (const auto& f : files()) EXPECT_EQ(f.find(".mp4"), std::string::npos) << f << ": nothing is written";
    // Stop answers 0 when no cut is running, which shows that the refused requests did not occupy
    // the channel.
    EXPECT_EQ(ZKVPB_Stop(&handle, ZKVPB::kCutterChannel), 0) << "no cut was left behind";
}

TEST_F(Cutter, RefusedWriteFailsTheCutAndFreesTheChannel) {
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the cutter can report.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Fetched before the limit is lowered: if this is the first use, the recording is written here
    // and must not run into the limit itself.
    const std::string source = twoChannelRecording();
    rlimit small = old;
    // Only the soft limit is lowered, so the old value can be restored below without special
    // rights. It holds for the whole process, 49,152 bytes for any file written meanwhile.
    small.rlim_cur = 48 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // Channel 1 has sound, so the muxer writes as it goes and the refusal shows at once.
    tagZKVPB_Cutter c = block(source, dir + "/refused.mp4", "", "", "1");
    const int added = ZKVPB_VideoCutter(&handle, &c);
    // Waits while the limit is still in force, because the cut goes on after the call returns.
    const std::string end = added == 1 ? waitForEnd() : "";
    // Limit and signal handling are restored before the first assertion, since a failed ASSERT
    // leaves the test at once and would pass the small limit on to the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_EQ(added, 1);
    EXPECT_EQ(end, "Status=FAIL\n");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZKVPB_Stop(&handle, ZKVPB::kCutterChannel), 0) << "the failed cut is gone";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    messages.clear();
    tagZKVPB_Cutter next = block(source, dir + "/next.mp4", "2024 1 2 3 4 0", "2024 1 2 3 4 2", "1");
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &next), 1) << "the channel is free again";
    EXPECT_EQ(waitForEnd(), "Status=END\n");
    EXPECT_EQ(decode_test::run("ffmpeg -nostdin -v error -i " + dir + "/next_CH1.mp4 -f null - 2>&1"), "");
}

TEST_F(Cutter, FullDiskEndsTheCutAndFreesTheChannel) {
    tagZKVPB_Cutter c = block(twoChannelRecording(), dir + "/full.mp4", "", "", "1");
    c.MinDisk = 1 << 30;  // a petabyte must stay free
    // The request is accepted even though the margin cannot be met; the shortage ends the cut
    // while it runs, with a status of its own.
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    EXPECT_EQ(waitForEnd(), "Status=DISK_FULL\n");
    EXPECT_EQ(ZKVPB_Stop(&handle, ZKVPB::kCutterChannel), 0);
    EXPECT_EQ(decode_test::run("ffmpeg -nostdin -v error -i " + dir + "/full_CH1.mp4 -f null - 2>&1"), "")
        << "what was written is a finished file";
    c.MinDisk = 1;
    // Without this the second wait would find the old DISK_FULL message and return at once.
    messages.clear();
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    EXPECT_EQ(waitForEnd(), "Status=END\n");
}

TEST_F(Cutter, StopEndsARunningCutAndLeavesWhatWasWritten) {
    tagZKVPB_Cutter c = block(twoChannelRecording(), dir + "/stop.mp4", "", "", "1,2");
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    // The cut runs beside the test and may finish before either of these calls. The answers are
    // therefore collected first and judged together below.
    const int again = ZKVPB_VideoCutter(&handle, &c);
    const int stopped = ZKVPB_Stop(&handle, ZKVPB::kCutterChannel);
    const std::string end = waitForEnd();
    // An answer of 1 proves that a cut was still running at the stop, so the request made in
    // between must have been turned down. Otherwise the answer to the second request proves
    // nothing and is not checked.
    if (stopped == 1) {
        EXPECT_EQ(again, 0) << "a second cut waits for the first";
        EXPECT_EQ(end, "Status=FAIL\n");
    } else {
        EXPECT_EQ(end, "Status=END\n") << "the cut had finished before the stop";
    }
    // Holds for both outcomes: a stopped cut must also close its files so that they can be played.
    for (const auto& f : files())
        EXPECT_EQ(decode_test::run("ffmpeg -nostdin -v error -i " + dir + "/" + f + " -f null - 2>&1"), "") << f;
    messages.clear();
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    // Destroys the engine while a cut has just begun, which must neither hang nor crash. The
    // handle is null afterwards, so TearDown does nothing more.
    ZKVPB_Destroy(&handle);  // the reader thread leaves at its next pass
    EXPECT_EQ(handle.engine, nullptr);
}

}  // namespace

// A packet header that claims gigabytes (or more than the file holds) is no packet: nothing of
// that size is allocated, a cut that meets it ends with what it wrote, a first key picture that
// claims it refuses the cut.
TEST_F(Cutter, HostileLengthsEndTheCutWithoutAllocatingThem) {
    const cuttertest::RecordingSpec spec = oneChannel(decode_test::clip("h264", 176, 144, 250), 50);
    struct Case {
        const char* what;
        uint32_t packet;
        uint32_t length;  // 0: a few bytes more than the file holds behind the header
        int added;
    };
    // As signed 32-bit numbers the first two lengths are negative, while 0x7FFFFFF0 is close to
    // the largest positive one, so both sides of the sign are tried. Packet 1 is met before the
    // cut is accepted and gives a refusal; packet 30 is met during the cut.
    const Case cases[] = {
        {"first key picture claims 4 GB", 1, 0xFFFFFF00u, -1},
        {"a later picture claims 4 GB", 30, 0xFFFFFF00u, 1},
        {"a later picture claims 2 GB", 30, 0x7FFFFFF0u, 1},
        {"a later picture claims more than the file holds", 30, 0, 1},
    };
    // The peak never falls during the life of a process, so its growth over all cases shows even a
    // large block that was freed again.
    const long before = cuttertest::peakKilobytes();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        messages.clear();
        const std::string source = dir + "/hostile" + std::to_string(n++) + ".zkv";
        ASSERT_TRUE(cuttertest::writeRecording(source, spec));
        // An ASSERT inside the helper only leaves the helper, so this wrapper is needed to end the
        // test as well. A length of 0 is replaced by the size of the whole file, which is more
        // than can follow the packet's header.
        ASSERT_NO_FATAL_FAILURE(cuttertest::claimLength(source, k.packet, k.length ? k.length : uint32_t(fs::file_size(source))));
        tagZKVPB_Cutter c = block(source, dir + "/out" + std::to_string(n) + ".mp4", "", "", "1");
        ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), k.added);
        if (k.added != 1) continue;
        EXPECT_EQ(waitForEnd(), "Status=END\n");
        // Messages are kept as "code:text", so the number with its colon picks out this one code.
        // It must come exactly once.
        EXPECT_EQ(messages.count(std::to_string(ZKVPB_CALL_BREAK_FILE) + ":"), 1) << "the source broke off";
        const std::string out = dir + "/out" + std::to_string(n) + "_CH1.mp4";
        // The recording has one channel and no sound, so packet 30 is picture 30 and 29 good
        // pictures come before it.
        EXPECT_EQ(probe(out, "stream=nb_frames"), "29\n") << "the pictures before the bad one";
    }
    // The figures are in kilobytes, so the limit is 64 MB, far below the claimed 2 and 4 GB but
    // with room for normal work.
    EXPECT_LT(cuttertest::peakKilobytes() - before, 64 * 1024) << "no allocation of the claimed size";
}

// A recording whose key pictures open with an SEI unit (before the parameter sets) is cut.
TEST_F(Cutter, KeyPicturesOpeningWithSEIAreCut) {
    const auto& clip = decode_test::clip("h264", 176, 144, 250);
    // An SEI of unregistered user data: a 16-byte identifier, no payload.
    std::vector<uint8_t> sei = {0, 0, 0, 1, 6, 5, 16};
    sei.insert(sei.end(), 16, 0x5A);
    // Ends the unit with the stop bit and its zero padding, as H.264 requires.
    sei.push_back(0x80);
    // Copies the first 50 pictures, so that the insertions below do not change the shared clip.
    std::vector<decode_tool::AccessUnit> units(clip.units.begin(), clip.units.begin() + 50);
    for (auto& u : units)
        if (u.key) u.data.insert(u.data.begin(), sei.begin(), sei.end());
    cuttertest::RecordingSpec spec;
    spec.channels = {{1, 176, 144, &units}};
    spec.frames = 50;
    const std::string source = dir + "/sei.zkv";
    ASSERT_TRUE(cuttertest::writeRecording(source, spec));
    tagZKVPB_Cutter c = block(source, dir + "/sei.mp4", "", "", "1");
    ASSERT_EQ(ZKVPB_VideoCutter(&handle, &c), 1);
    ASSERT_EQ(waitForEnd(), "Status=END\n");
    // All 50 pictures must arrive: a key picture not recognised behind its SEI would lower the
    // count.
    EXPECT_EQ(probe(dir + "/sei_CH1.mp4", "stream=nb_frames"), "50\n");
    EXPECT_EQ(decode_test::run("ffmpeg -nostdin -v error -i " + dir + "/sei_CH1.mp4 -f null - 2>&1"), "");
}
