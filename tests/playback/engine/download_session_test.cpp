// The download session end to end against devsim's recorder: messages, the recording the
// independent parser reads back, failures (silence, stall, low disk, refused writes, bad names),
// file removal and stopping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "EngineTestSupport.h"
#include "playback/engine/ZKVPBEngine.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;

// Start of a shell command: callers append a subcommand such as extract or dump and its paths. The
// tool reads recordings without the engine's code, so a mistake shared by the engine's writer and
// reader still shows.
const std::string kTool = std::string("python3 ") + VM_SOURCE_DIR + "/tools/devsim/zkv_tool.py";

using enginetest::Messages;

// The thumbnail writer: keeps every picture it is given and leaves a file at its path.
struct Thumbnails {
    struct Picture {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0, targetWidth = 0, targetHeight = 0;
    };
    // The writer is passed as a plain function without a user pointer, so its state has to be
    // static. It outlives a single test: one that looks at the map must clear it first, and must
    // hold the lock while reading.
    static inline std::mutex lock;
    static inline std::map<std::string, Picture> written;
    static int write(const char* path, const uint8_t* rgb, int width, int height, int targetWidth, int targetHeight) {
        std::lock_guard guard(lock);
        // The pixels are copied, so the map does not depend on the caller's buffer after the
        // return. The size assumes three bytes a pixel and rows without padding.
        written[path] = {std::vector<uint8_t>(rgb, rgb + size_t(width) * size_t(height) * 3), width, height,
                         targetWidth, targetHeight};
        // The content is no picture; what matters is that the path exists, because a later
        // download into the same folder looks for it. The result is 1 when the file was made and 0
        // when it could not be opened.
        FILE* f = std::fopen(path, "wb");
        if (!f) return 0;
        std::fputs("thumbnail", f);
        std::fclose(f);
        return 1;
    }
};

// Peak signal-to-noise ratio of two pictures of equal size, in dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Identical pictures would divide by zero, so they get a fixed 99. As a scale for the limit of
    // 35 used below: it allows a mean squared error of about 20.6, or roughly 4.5 levels a byte.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// A recorder named `product` (with `recorder`: more keys of its own) sending a clip at 5
// pictures a second with sound; `recording` gives the framing and codec.
std::string recorderScenario(const std::string& product, const std::string& recorder, const std::string& recording,
                             const std::string& clip, const std::string& extra, const std::string& productId = "R8") {
    // One second of a 440 Hz tone as mu-law, 8000 bytes at one byte a sample; the recorder sends
    // it in blocks between the pictures.
    const std::string ulaw =
        decode_test::makeFile("tone.ulaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -f mulaw");
    // The scenario is spliced together as text. `recorder` and `extra` land behind an existing key
    // and so must be empty or begin with a comma, while `recording` opens its object and must not.
    // The start, 1704164645, is 2024/01/02 03:04:05 UTC, the time the message checks expect.
    return R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
      "recorder": {"user": "admin", "password": "admin123", "status_lines": false,
        "product": {"Product-Name": ")" + product + R"(", "Product-ID": ")" + productId +
           R"("}, "video_sources": 8, "audio_sources": 1)" +
           recorder + R"(, "download": {"form": "ok", "recording": {)" + recording + R"(, "video": ")" + clip +
           R"(", "audio": ")" + ulaw + R"(", "audio_every": 2, "fps": 5, "start": 1704164645)" + extra + "}}}}";
}

// A NAS-class recorder (the Product-Name marker chooses the reader) sending an H.264 clip in
// the RTP-extension framing.
std::string scenario(const std::string& clip, const std::string& extra = "") {
    return recorderScenario("NAS-8", "", R"("framing": "rtp_ext", "codec": "h264")", clip, extra);
}

// Gives each test a fresh engine, message list, folder and log capture. Tests add a download, wait
// for its messages, stop it and then look at the files; the helpers below cover those steps.
class DownloadSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enginetest::openEngine(handle, messages, &Thumbnails::write));
        dir = enginetest::testDir("dl-");
    }
    // Runs also after a failed ASSERT has left a test early, so a download that was not stopped is
    // ended here together with the engine. The handle is empty if SetUp could not open it.
    void TearDown() override {
        if (handle.engine) ZKVPB_Destroy(&handle);
        EXPECT_EQ(ZKVPB::TC.load(), 0);
    }

    // The ten-second download into `file` with 88x72 thumbnails every second into `out`, run to
    // its end.
    void downloadWithThumbnails(const testsupport::DevSim& sim, const std::string& file, const std::string& out,
                                const char* tag) {
        // An ASSERT in here leaves just this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        tagZKVPB_DL dl = block(sim.port(), file);
        dl.thumbnail.enable = 1;
        std::strcpy(dl.thumbnail.chOutDir, out.c_str());
        std::strcpy(dl.thumbnail.chFileTag, tag);
        dl.thumbnail.nInterval = 1;
        dl.thumbnail.nWidth = 88;
        dl.thumbnail.nHeight = 72;
        int id = 101;
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
        ASSERT_TRUE(waitFor("Status=download_end")) << sim.log();
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
        EXPECT_TRUE(threadsEnd());
    }

    // The default end is ten seconds after the recorder's start, which the first message reports
    // as a total time of 00:00:10. A test that needs a longer range passes its own end. A file
    // name too long for the field is cut, not written past it.
    tagZKVPB_DL block(int port, const std::string& file, const char* end = "2024/01/02 03:04:15") {
        tagZKVPB_DL dl = enginetest::recorderBlock(port);
        std::strcpy(dl.EndTime, end);
        std::strncpy(dl.File, file.c_str(), sizeof dl.File - 1);
        dl.HDDLimit = 1;
        dl.keepFile = 1;
        dl.ch = "1";
        return dl;
    }

    // Waits (real time, bounded) for a message; with a manual clock, moves it on meanwhile.
    bool waitFor(const std::string& what, compat::ManualClock* clock = nullptr, int seconds = 30) {
        // The deadline uses the real steady clock, so a test cannot hang even when the engine's
        // clock is a manual one. A message already in the list counts at once, which is why tests
        // that run several downloads clear the list before each.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (messages.count(what) > 0) return true;
            // Each round moves the manual clock 100 ms and sleeps 2 ms, up to about fifty times
            // real time: a 60-second wait takes 600 rounds, a little over a second.
            if (clock) clock->advance(std::chrono::milliseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(clock ? 2 : 20));
        }
        return false;
    }

    // Polls for up to five seconds until the engine counts no threads. It is meant for after Stop;
    // with a download still running it would use up the whole time and return false.
    bool threadsEnd() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ZKVPB_GetThreadCount(&handle) != 0)
            if (std::chrono::steady_clock::now() > until) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    // The members exist before SetUp and last until after TearDown, so the message list and the
    // log capture are there for as long as the engine can report to them.
    ZKVPB_HANDLE handle;
    Messages messages;
    std::string dir;
    compat::LogCapture log;
};

// Follows one ordinary download from the messages to the bytes on disk. Twelve pictures at 5 a
// second run from 0 to 2.2 s, so they fall into three clock seconds, the last of them only partly
// filled.
TEST_F(DownloadSession, EndToEndRecordingMatchesTheSource) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    testsupport::DevSim sim(scenario(c.path));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string file = dir + "/x.zkv";
    tagZKVPB_DL dl = block(sim.port(), file);
    int id = 101;
    ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
    // ZKVPB_DL_Add also writes into the caller's block: the number of sources comes back as the 8
    // the scenario gives its recorder.
    EXPECT_EQ(dl.video_NbrOfSources, 8);
    ASSERT_TRUE(waitFor("Status=download_end")) << sim.log();
    const auto texts = messages.all();
    ASSERT_FALSE(texts.empty());
    // Comparing the find result with 0 requires the message to begin with this text; whatever
    // follows it is left open.
    EXPECT_EQ(texts.front().find("5:Status=download_first\nFile.Path=" + file +
                                 "\nDownload.TotalTime=00/00/00 00:00:10\nServer.Time=2024/01/02 03:04:05\nDVR.Percent=0\n"),
              0u)
        << texts.front();
    EXPECT_NE(texts.back().find("Status=download_end\nFile.Path=" + file), std::string::npos) << texts.back();
    EXPECT_NE(texts.back().find("DVR.Percent=100\n"), std::string::npos);
    EXPECT_GT(messages.count("Status=normal\n"), 0);
    // Pictures in seconds 5, 6 and 7: one whole stretch (5, 6) is reported.
    EXPECT_EQ(messages.count("Status=DataRange\nTime.Start=1704164645\nTime.End=1704164646\n"), 1);
    // The download is stopped and its thread gone before the tool opens the files, so they are no
    // longer changing.
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
    EXPECT_TRUE(threadsEnd());

    int status = -1;
    const std::string out = dir + "/x.h264";
    const std::string said = decode_test::run(kTool + " extract " + file + " " + out, true, &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(decode_test::readFile(out), decode_test::readFile(c.path)) << "the recording holds the source, byte for byte";
    // Sound follows every second picture, the first 200 ms after the first picture: its times
    // are moved back by that distance (the first two sounds read 0 and 400 ms from the first picture).
    const std::string times = decode_test::run(
        kTool + " dump " + file +
        " | python3 -c \"import json,sys; p=json.load(sys.stdin)['segments'][0]['packets']; v=[x['timestamp'] for x in p "
        "if x['kind']==8]; a=[x['timestamp'] for x in p if x['kind']==6]; print(a[0]-v[0], a[1]-v[0])\"");
    EXPECT_EQ(times, "0 400\n");
    // The two index files stand beside the recording under the same name with another extension.
    EXPECT_TRUE(fs::exists(dir + "/x.idx"));
    EXPECT_TRUE(fs::exists(dir + "/x.grp"));
}

// The readers of the other framings: the login reply's DownloadMethod (1: H.264 tag units,
// 3: private units naming their codec) or the solo marker (MPEG-4 user data) chooses them.
TEST_F(DownloadSession, EveryReaderRecordsTheSource) {
    struct Case {
        const char* what;
        const char* product;
        const char* recorder;
        const char* recording;
        const char* codec;
        const char* strip;
    };
    // The two DVR-8 methods differ just in the number in the login reply, while the solo row gives
    // no number and is told apart by its product name. The strip option makes the tool drop the
    // units that the framing added, so that the rest can be compared with the source.
    const Case cases[] = {
        {"DownloadMethod 1", "DVR-8", R"(, "download_method": 1)", R"("codec": "h264")", "h264", "--strip-tags"},
        {"DownloadMethod 3", "DVR-8", R"(, "download_method": 3)", R"("codec": "h264")", "h264", "--strip-private"},
        {"DownloadMethod 3, H.265", "DVR-8", R"(, "download_method": 3)", R"("codec": "h265")", "h265",
         "--strip-private"},
        {"solo marker", "SOLO-4", "", R"("framing": "user_data", "codec": "mpeg4")", "mpeg4", "--strip-tags"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Without this, the download_end of the case before would satisfy the wait below before
        // the new download has done anything.
        messages.texts.clear();
        const auto& c = decode_test::clip(k.codec, 176, 144, 12);
        testsupport::DevSim sim(recorderScenario(k.product, k.recorder, k.recording, c.path, ""));
        ASSERT_TRUE(sim.ok()) << sim.error();
        const std::string file = dir + "/r" + std::to_string(n++) + ".zkv";
        tagZKVPB_DL dl = block(sim.port(), file);
        int id = 101;
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
        ASSERT_TRUE(waitFor("Status=download_end")) << sim.log();
        EXPECT_EQ(messages.count("Status=download_first\nFile.Path=" + file), 1);
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
        EXPECT_TRUE(threadsEnd());
        int status = -1;
        const std::string out = file + ".es";
        const std::string said = decode_test::run(kTool + " extract " + file + " " + out + " " + k.strip, true, &status);
        ASSERT_EQ(status, 0) << said;
        EXPECT_EQ(decode_test::readFile(out), decode_test::readFile(c.path)) << "the recording holds the source";
        const std::string sound = file + ".ulaw";
        decode_test::run(kTool + " extract " + file + " " + sound + " --audio", true, &status);
        ASSERT_EQ(status, 0);
        // Twelve pictures with a sound block after every second one make 6 blocks of 320 bytes,
        // 1920 in all.
        EXPECT_EQ(decode_test::readFile(sound).size(), 6u * 320) << "every sound block after the first picture";
    }
}

// 4K recordings: key pictures of over 2 MB (well past the old limit of 819,199 bytes) come
// through every framing, and the recording holds the source's packets as ffprobe reads them.
TEST_F(DownloadSession, FourKKeyPicturesComeThroughEveryFraming) {
    // Noise keeps the encoders from squeezing the key pictures small: key, other, key.
    const std::string source = "-f lavfi -i testsrc2=s=3840x2160:r=25 -vf noise=alls=6 -frames:v 3 ";
    // A group length of 2 makes pictures 1 and 3 key pictures, and without B-frames the packets
    // keep the order of the pictures, so the two packet lists can be compared line by line.
    const std::string h264 = decode_test::makeFile(
        "uhd.h264", source + "-c:v libx264 -preset ultrafast -bf 0 -g 2 -qp 22 -pix_fmt yuv420p -f h264");
    const std::string mpeg4 = decode_test::makeFile("uhd.m4v", source + "-c:v mpeg4 -g 2 -q:v 2 -f m4v");
    // Prints one line a packet, its size and then its flags. The size shows a picture that was
    // cut, the flags show whether the key pictures are still marked.
    const std::string probe = "ffprobe -v error -show_entries packet=size,flags -of csv=p=0 ";
    struct Case {
        const char* what;
        const char* product;
        const char* productId;
        const char* recorder;
        const char* recording;
        const std::string* clip;
        const char* strip;
    };
    // The framing is named here instead of being left to the recorder's default. With chunks of
    // 65536 bytes, a key picture of over 2,000,000 bytes spans at least 31 of them. The strip
    // texts carry their own leading space, since some rows have none to add.
    const Case cases[] = {
        {"packets", "DVR-8", "R8", R"(, "stream_format": "MPEG4")", R"("framing": "packets", "codec": "mpeg4")", &mpeg4,
         ""},
        {"chunks", "DVR 16", "DVR16", R"(, "stream_format": "MPEG4")",
         R"("framing": "chunked", "codec": "mpeg4", "chunk": 65536)", &mpeg4, ""},
        {"H.264 tag units", "H264-TAG 8", "R8", "", R"("framing": "h264_tags", "codec": "h264")", &h264, " --strip-tags"},
        {"RTP extension", "NAS-8", "R8", "", R"("framing": "rtp_ext", "codec": "h264")", &h264, ""},
        {"user data", "SOLO-4", "R8", "", R"("framing": "user_data", "codec": "mpeg4")", &mpeg4, " --strip-tags"},
        {"private units", "DVR-8", "R8", R"(, "download_method": 3)", R"("framing": "private_units", "codec": "h264")",
         &h264, " --strip-private"},
    };
    // Checks the test's own material first: if an encoder made smaller key pictures, the cases
    // below would pass without touching the size they are about. stoul reads up to the comma and
    // so gets the first packet's size.
    for (const std::string* clip : {&h264, &mpeg4}) {
        const std::string packets = decode_test::runCached(probe + *clip);
        ASSERT_EQ(std::count(packets.begin(), packets.end(), '\n'), 3) << packets;
        ASSERT_GT(std::stoul(packets), 2000000u) << "the first key picture: " << packets;
    }
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        messages.clear();
        testsupport::DevSim sim(recorderScenario(k.product, k.recorder, k.recording, *k.clip, "", k.productId));
        ASSERT_TRUE(sim.ok()) << sim.error();
        const std::string file = dir + "/uhd" + std::to_string(n++) + ".zkv";
        tagZKVPB_DL dl = block(sim.port(), file);
        int id = 101;
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
        ASSERT_TRUE(waitFor("Status=download_end")) << sim.log();
        EXPECT_EQ(messages.count("Status=download_first\nFile.Path=" + file), 1);
        EXPECT_EQ(messages.count("no_record_data"), 0);
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
        EXPECT_TRUE(threadsEnd());
        int status = -1;
        const std::string out = file + (k.clip == &h264 ? ".h264" : ".m4v");
        // Extraction and probe run as one command, and the probe is skipped if the extraction
        // fails. Since the whole output is compared with the probe of the source, the extraction
        // may print nothing of its own.
        const std::string packets =
            decode_test::run(kTool + " extract " + file + " " + out + k.strip + " && " + probe + out, true, &status);
        ASSERT_EQ(status, 0) << packets;
        // The packet list comes before the byte comparison because its failure shows which picture
        // differs, which megabytes of unequal bytes would not.
        EXPECT_EQ(packets, decode_test::runCached(probe + *k.clip)) << "every picture, the key pictures whole";
        EXPECT_EQ(decode_test::readFile(out), decode_test::readFile(*k.clip));
    }
}

// Thumbnails every second: the first picture of each second (two of them P-frames) decoded as
// ffmpeg decodes it, handed over as RGB24 under "tag_second_channel_w_h.jpg"; a second download
// into the same folder finds them there.
TEST_F(DownloadSession, ThumbnailsAtTheIntervalMatchTheDecodeAndAreNotWrittenTwice) {
    // At 5 pictures a second the clip's three seconds begin with pictures 0, 5 and 10, so the
    // thumbnail of a second is compared with picture second * 5 of ffmpeg's own decode.
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    const std::string raw = dir + "/frames.rgb";
    int status = -1;
    decode_test::run("ffmpeg -nostdin -v error -i " + c.path + " -f rawvideo -pix_fmt rgb24 " + raw, true, &status);
    ASSERT_EQ(status, 0);
    const auto frames = decode_test::readFile(raw);
    const size_t size = 176 * 144 * 3;
    // Each decoded picture is 176 * 144 * 3 = 76032 bytes. Exactly twelve must be there, or the
    // offsets used below would point at the wrong picture or past the end.
    ASSERT_EQ(frames.size(), 12 * size);
    const std::string out = dir + "/thumbs";
    fs::create_directories(out);
    {
        std::lock_guard guard(Thumbnails::lock);
        Thumbnails::written.clear();
    }
    // The second run records to another file but shares the thumbnail folder. The map is cleared
    // before the loop and not inside it, so in the second run the entries checked are those of the
    // first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        messages.texts.clear();
        testsupport::DevSim sim(scenario(c.path));
        ASSERT_TRUE(sim.ok()) << sim.error();
        ASSERT_NO_FATAL_FAILURE(downloadWithThumbnails(sim, dir + "/t" + std::to_string(run) + ".zkv", out, "cam"));
        for (int second = 0; second < 3; ++second) {
            const std::string path = out + "/cam_" + std::to_string(1704164645 + second) + "_1_88_72.jpg";
            // One message a thumbnail in both runs: the first reports FileExist=0 for a file it
            // has just made, the second FileExist=1 for the one it found.
            EXPECT_EQ(messages.count("8:Status=NORMAL\nFileSaved=" + path + "\nFileExist=" + (run ? "1" : "0") + "\n"), 1)
                << path;
            // The guard ends with each pass of the loop. The one after the loop locks the same
            // mutex, which is not recursive, so the two must not overlap.
            std::lock_guard guard(Thumbnails::lock);
            ASSERT_EQ(Thumbnails::written.count(path), 1u) << path;
            const auto& p = Thumbnails::written[path];
            EXPECT_EQ(p.width, 176);
            EXPECT_EQ(p.height, 144);
            EXPECT_EQ(p.targetWidth, 88);
            ASSERT_EQ(p.rgb.size(), size);
            EXPECT_GE(psnr(p.rgb.data(), frames.data() + size_t(second) * 5 * size, size), 35.0) << "picture "
                                                                                                    << second * 5;
        }
        std::lock_guard guard(Thumbnails::lock);
        EXPECT_EQ(Thumbnails::written.size(), 3u) << "written once, found the second time";
    }
}

// A recording whose device clock jumps an hour ahead mid-download: the jump is a gap, not an
// hour of seconds to fill with the same picture; the thumbnails stay within the range's seconds.
TEST_F(DownloadSession, ThumbnailsOfADateJumpStayWithinTheRange) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    const std::string out = dir + "/jump-thumbs";
    fs::create_directories(out);
    // Six pictures at 5 a second reach into the second clock second before the jump, which is why
    // at least two thumbnails are expected.
    testsupport::DevSim sim(scenario(c.path, R"(, "jump_after": 6, "jump_seconds": 3600)"));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_NO_FATAL_FAILURE(downloadWithThumbnails(sim, dir + "/jump.zkv", out, "jump"));  // ten seconds
    const auto files = std::distance(fs::directory_iterator(out), fs::directory_iterator());
    EXPECT_GE(files, 2);
    // Ten seconds counted with both end points, from :05 to :15, are 11 clock seconds. The check
    // after this one looks 1800 s ahead, halfway through the jump, where filling the gap would
    // have left a file.
    EXPECT_LE(files, 11) << "at most one a second of the range";
    EXPECT_FALSE(fs::exists(out + "/jump_" + std::to_string(1704164645 + 1800) + "_1_88_72.jpg"))
        << "nothing inside the jump";
}

// A CGI download (ids above 200) goes on in x_1.zkv once x.zkv holds 30 MiB.
TEST_F(DownloadSession, CgiDownloadSwitchesFilesAtThirtyMebibytes) {
    const auto& c = decode_test::clip("h264", 640, 480, 12);
    const auto clipSize = decode_test::readFile(c.path).size();
    // Enough repeats to go just past 32 MiB: a clip of 100,000 bytes gives 335 + 1 repeats, 33.6
    // million bytes. That is beyond the switch at 30 MiB, yet far from the 60 MiB that a third
    // file would need.
    const int repeat = int(32u * 1024 * 1024 / clipSize) + 1;
    testsupport::DevSim sim(scenario(c.path, R"(, "fps": 25, "repeat": )" + std::to_string(repeat)));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string file = dir + "/x.zkv";
    tagZKVPB_DL dl = block(sim.port(), file, "2024/01/02 05:04:05");
    int id = 201;
    ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
    // Over 32 MiB pass through the session here, so the wait is longer than the usual 30 seconds.
    ASSERT_TRUE(waitFor("Status=download_end", nullptr, 120)) << sim.log();
    EXPECT_EQ(messages.count("5:Status=download_switch_file\nFile.Path=" + dir + "/x_1.zkv\n"), 1);
    EXPECT_EQ(messages.count("Status=normal"), 0) << "a CGI download reports no percentages on the way";
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 201), 1);
    EXPECT_GE(fs::file_size(file), 31457280u);
    // The switch need not come at the exact byte: the first file must hold the full 30 MiB,
    // 31457280 bytes, and may run over by less than two lengths of the clip.
    EXPECT_LT(fs::file_size(file), 31457280u + 2 * clipSize);
    ASSERT_TRUE(fs::exists(dir + "/x_1.zkv"));
    EXPECT_FALSE(fs::exists(dir + "/x_2.zkv"));
    int status = -1;
    const std::string out = dir + "/x.h264";
    const std::string said = decode_test::run(kTool + " extract " + file + " " + out, true, &status);
    ASSERT_EQ(status, 0) << said;
    const auto source = decode_test::readFile(c.path);
    const auto got = decode_test::readFile(out);
    // The tool is given just x.zkv, so a total equal to all repeats shows that it followed the
    // group on into x_1.zkv and that the switch lost no picture.
    ASSERT_EQ(got.size(), source.size() * size_t(repeat)) << "both segments together hold every picture";
    // The last stretch, as long as the clip, must equal the source, so the end of the second file
    // is right in content and not merely in length.
    EXPECT_TRUE(std::equal(source.begin(), source.end(), got.end() - long(source.size())));
    const auto group = decode_test::readFile(dir + "/x.grp");
    // The group index covers both files: its head counts two segments, and its record count must
    // agree with the bytes that follow the head.
    const auto head = ZKV::LoadGRPHead1(std::span<const uint8_t>(group));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->segments, 2u);
    EXPECT_EQ(size_t(head->records), (group.size() - head->recordsOffset) / ZKV::kZkvIndexRecordSize);
}

TEST_F(DownloadSession, SilenceGivesOneThreeSecondNoticeThenNoData) {
    testsupport::DevSim sim(R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
      "recorder": {"user": "admin", "password": "admin123", "status_lines": false,
        "product": {"Product-Name": "NAS-8", "Product-ID": "NAS8"},
        "download": {"form": "ok", "hold_ms": 60000}}})");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The clock is put in place before the download is added, so the thread measures the silence
    // with it from its start. waitFor moves it on, and nobody has to sit through the real seconds.
    compat::ManualClock clock;
    compat::ScopedClock scoped(clock);
    tagZKVPB_DL dl = block(sim.port(), dir + "/x.zkv");
    int id = 101;
    ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
    ASSERT_TRUE(waitFor("Status=no_record_data", &clock)) << sim.log();
    // The wait goes on past the notice until the download gives up, so a count of 1 shows that the
    // notice is not repeated every three seconds.
    EXPECT_EQ(messages.count("Status=download_timeout_3seconds\n"), 1);
    EXPECT_EQ(messages.count("download_end"), 0);
    const auto texts = messages.all();
    EXPECT_NE(texts.front().find("download_timeout_3seconds"), std::string::npos);
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 101), 1);
    EXPECT_TRUE(threadsEnd());
    EXPECT_FALSE(fs::exists(dir + "/x.zkv")) << "nothing recorded, nothing made";
}

TEST_F(DownloadSession, FailuresEndWithFinishedFiles) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    struct Case {
        const char* what;
        std::string extra;
        uint32_t hddLimit;
        bool manual;
        const char* expected;
    };
    // The stall leaves the connection open after a few pictures, so it is the engine's own time
    // limit that must end the download. The largest possible limit makes the free space on an
    // ordinary disk count as too little.
    const Case cases[] = {
        {"a stall", R"(, "stall_after": 5, "stall_ms": 60000)", 1, true, "Status=download_end"},
        {"low disk", "", 0xFFFFFFFFu, false, "Status=hdd_no_size\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        messages.texts.clear();
        testsupport::DevSim sim(scenario(c.path, k.extra));
        ASSERT_TRUE(sim.ok()) << sim.error();
        compat::ManualClock clock;
        // Optional, because just the stall needs the manual clock; the low-disk case runs on the
        // real one.
        std::optional<compat::ScopedClock> scoped;
        if (k.manual) scoped.emplace(clock);
        // k is a reference into the array, so the pointer difference is the row's index and names
        // the files 0.zkv and 1.zkv.
        const std::string file = dir + "/" + std::to_string(&k - cases) + ".zkv";
        tagZKVPB_DL dl = block(sim.port(), file);
        dl.HDDLimit = k.hddLimit;
        int id = 102;
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << sim.log();
        ASSERT_TRUE(waitFor(k.expected, k.manual ? &clock : nullptr)) << sim.log();
        // For the stall this message has been seen already and the wait returns at once; for low
        // disk it checks that the notice is followed by a proper end.
        ASSERT_TRUE(waitFor("Status=download_end", k.manual ? &clock : nullptr));
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 102), 1);
        EXPECT_TRUE(threadsEnd());
        int status = -1;
        const std::string dump = decode_test::run(kTool + " dump " + file, true, &status);
        EXPECT_EQ(status, 0) << "the recording is whole and readable: " << dump.substr(0, 300);
    }
}

TEST_F(DownloadSession, RefusedWritesAreReportedAndOnlyWrittenFramesIndexed) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    testsupport::DevSim sim(scenario(c.path));
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Files of this process may not grow past 24 KiB: a write beyond fails as on a full disk.
    struct sigaction ignore {};
    // By default SIGXFSZ kills the process when a write passes the limit. Ignored, the write fails
    // with an error instead, which the recorder can handle like one from a full disk.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    small.rlim_cur = 24 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string file = dir + "/x.zkv";
    tagZKVPB_DL dl = block(sim.port(), file);
    int id = 103;
    // The results are kept in variables rather than asserted here: an early return would leave the
    // limit and the ignored signal in force for the tests that follow.
    const int added = ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2);
    const bool ended = added == 1 && waitFor("Status=download_end");
    // The limit is restored before the signal. In the other order, a large write between the two
    // calls could still end the process.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_EQ(added, 1) << sim.log();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(log.contains("Fn_DW_Thread: Record error.")) << "the refused write is reported";
    EXPECT_EQ(ZKVPB_DL_Stop(&handle, 103), 1);
    int status = -1;
    const std::string dump = decode_test::run(kTool + " dump " + file, true, &status);
    ASSERT_EQ(status, 0) << dump.substr(0, 300);
    // Every packet written is indexed, and nothing else.
    size_t packets = 0, indexed = 0;
    // Counts packets and index records in the dump's text by a key that stands once in each.
    for (size_t at = dump.find("\"frame_number\""); at != std::string::npos; at = dump.find("\"frame_number\"", at + 1))
        ++packets;
    for (size_t at = dump.find("\"type_code\""); at != std::string::npos; at = dump.find("\"type_code\"", at + 1))
        ++indexed;
    EXPECT_GT(packets, 0u);
    // A full recording of this clip has 12 pictures and 6 sounds, 18 packets; fewer shows that the
    // limit really cut in. With 7 packets written, for example, the two indexes together must hold
    // 14 records.
    EXPECT_LT(packets, 18u);
    EXPECT_EQ(indexed, 2 * packets) << "the .idx and the .grp each hold one record per packet";
}

TEST_F(DownloadSession, NamesKeepFileAndStopping) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    {
        // A name without an extension ends the download before anything is recorded.
        testsupport::DevSim sim(scenario(c.path));
        ASSERT_TRUE(sim.ok()) << sim.error();
        tagZKVPB_DL dl = block(sim.port(), dir + "/noextension");
        int id = 104;
        // Add still returns 1: the bad name is found later, on the download thread, and reaches
        // the caller as a message.
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1);
        EXPECT_TRUE(waitFor("Status=no_record_data"));
        EXPECT_TRUE(log.contains("Fn_DW_Thread: CreateDWFile error."));
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 104), 1);
    }
    {
        // keepFile 0: every file goes at Stop.
        testsupport::DevSim sim(scenario(c.path));
        ASSERT_TRUE(sim.ok()) << sim.error();
        tagZKVPB_DL dl = block(sim.port(), dir + "/gone.zkv");
        dl.keepFile = 0;
        int id = 105;
        ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1);
        EXPECT_TRUE(waitFor("Status=download_end"));
        // The file must still be there once the download has ended, so that its absence after Stop
        // can be put down to Stop and not to a recording that was never made.
        EXPECT_TRUE(fs::exists(dir + "/gone.zkv"));
        EXPECT_EQ(ZKVPB_DL_Stop(&handle, 105), 1);
        for (const char* name : {"gone.zkv", "gone.idx", "gone.grp"}) EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
    }
    {
        // Stop ends a running download within a second, and the count of threads goes back to 0;
        // many times over, with the recorder sending at its own pace.
        testsupport::DevSim sim(scenario(c.path, R"(, "frame_delay_ms": 3)"));
        ASSERT_TRUE(sim.ok()) << sim.error();
        // Every round reuses the file name, and the four ids 106 to 109 take turns, so a slot or
        // file still held by an earlier round would get in the way of a later one.
        for (int i = 0; i < 40; ++i) {
            tagZKVPB_DL dl = block(sim.port(), dir + "/cycle.zkv");
            int id = 106 + i % 4;
            ASSERT_EQ(ZKVPB_DL_Add(&handle, &id, &dl, sizeof dl, 2), 1) << i;
            EXPECT_EQ(ZKVPB_GetThreadCount(&handle), 1);
            // Waits 0 to 18 ms in steps of 3, so Stop meets the download at different points, from
            // just started to well into the pictures. Four ids against seven waits give 28 pairs,
            // all reached within the 40 rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 7 * 3));
            const auto before = std::chrono::steady_clock::now();
            EXPECT_EQ(ZKVPB_DL_Stop(&handle, id), 1);
            EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << i;
            // Read directly after Stop, without the polling of threadsEnd: the thread must be gone
            // by the time Stop returns.
            EXPECT_EQ(ZKVPB_GetThreadCount(&handle), 0) << i;
        }
    }
}

}  // namespace
