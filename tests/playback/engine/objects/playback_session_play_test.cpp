// Playback sessions end to end: devsim's recorder serves the download, the real engine plays it,
// and the session hands pictures, thumbnails and the transcode's end to a test play view on the
// main loop, which the test thread runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/RunLoop.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityBase.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/CutterTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"
#include "tests/playback/engine/objects/PBTestTimeline.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;

// Records what a session hands over so that tests can wait for it and count it. The calls come on
// the main loop, which the test thread itself runs, so the vectors need no lock.
class PlayView : public PBEditPlayView {
public:
    // Null unless a test points it at the fixture's timeline; the thumbnail and transcode tests
    // leave it null.
    PBTestTimeline* timeline = nullptr;
    PBTimeLineController* timeLineController() const override { return timeline; }
    std::vector<PBMultiCHPlayUpdate> multi;
    std::vector<PBPlayUpdate> single;
    // The other calls as text, in order of arrival, so that one list serves them all.
    std::vector<std::string> notes;
    void updatePBMultiCHPlayView(const PBMultiCHPlayUpdate& u) override { multi.push_back(u); }
    void updatePBPlayView(const PBPlayUpdate& u) override { single.push_back(u); }
    void updateSnapshotViewDisplayWithTimeInterval(double t) override {
        // The time is cut to whole seconds, so kStart gives "snapshot:1704164645", which the
        // thumbnail test looks for.
        notes.push_back("snapshot:" + std::to_string(int64_t(t)));
    }
    void finishTranscode(const std::optional<std::string>& f) override {
        // A missing string is noted as "nil", which the transcode test takes as a good end, as
        // against "FAIL".
        notes.push_back("finishTranscode:" + f.value_or("nil"));
    }
    void updateTranscodeProgress(int) override { notes.push_back("progress"); }
    void setPlayEndStateWithSliderMaxPos() override { notes.push_back("end"); }
    // Compares whole notes, so "finishTranscode:nil" and "finishTranscode:FAIL" are counted apart.
    size_t count(const std::string& what) const { return size_t(std::count(notes.begin(), notes.end(), what)); }
};

// 4x4 block means of RGBA pictures: what a JPEG keeps of sharp colour edges (its colour is
// stored at half resolution), so colours and shapes are compared, not the encoder's loss.
std::vector<uint8_t> blockMeans(const std::vector<uint8_t>& pixels, int width, int height) {
    // The result is again packed RGBA, a quarter as wide and high. Only whole blocks count: a
    // picture of 146 by 120 gives 36 by 30 means, and its last two columns are left out.
    std::vector<uint8_t> out;
    for (int by = 0; by + 4 <= height; by += 4)
        for (int bx = 0; bx + 4 <= width; bx += 4)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) sum += pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)];
                // Sixteen bytes add up to at most 4,080, and the mean is cut to a whole number.
                out.push_back(uint8_t(sum / 16));
            }
    return out;
}

constexpr std::time_t kStart = 1704164645;  // 2024-01-02 03:04:05 UTC, the recording's start

// Gives each test its own folder, a simulated recorder and a recording play view. A test either
// leaves its session in the fixture, where TearDown releases it, or keeps a local one and releases
// it itself.
class PlaySessionObject : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left on the loop by an earlier test is run off before this test sets the shared
        // state.
        kit::RunLoop::main().runUntilIdle();  // the test thread is the main thread
        UtilityBase::globalInit();
        UtilityPB::shared().isRTSPPlayback = false;
        pbLibraryValues().downloadResolutionIndex = 6;
        dir = decode_test::tempDir() + "/pbo-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removed first, as a run that was cut short may have left the folder behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
        UtilityPB::shared().downloadFilePath = dir + "/download.zkv";
    }
    void TearDown() override {
        // The session is released, then dropped, and the loop is run once more so that work
        // already posted finishes while the view still exists. The folder goes last.
        if (session) session->preRelease();
        session.reset();
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(ZKVPB::TC.load(), 0);
        fs::remove_all(dir);
    }
    // Can be called again within a test: the new recorder is assigned over the old one, which then
    // goes. It returns void because ASSERT_TRUE needs that.
    void serve(const decode_test::Clip& c) {
        sim = pbtest::serveRecording(c, device, kStart);
        ASSERT_TRUE(sim->ok()) << sim->error();
    }
    // Runs the main loop until `pred` holds; bounded.
    template <class Pred> bool mainUntil(Pred pred, int seconds = 60) { return pbtest::mainUntil(pred, seconds); }

    PBTestHost host;
    DeviceInfo device;
    PBTestTimeline timeline;
    PlayView view;
    std::string dir;
    std::unique_ptr<testsupport::DevSim> sim;
    // Declared last, so it would be destroyed before the view, device and host declared above it.
    std::shared_ptr<PlayBack> session;
};

// Checks the first picture against ffmpeg's and the rest only for being there, and then that every
// update names channel 1.
TEST_F(PlaySessionObject, MultiChannelPicturesEqualTheSource) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    serve(c);
    view.timeline = &timeline;
    session = PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 10, &view, 1, nullptr);
    ASSERT_TRUE(session) << view.errCode() << "\n" << sim->log();
    // The view names a timeline, so its download is not marked to be kept.
    EXPECT_EQ(session->lastBlock().keepFile, 0);
    ASSERT_TRUE(mainUntil([&] { return view.multi.size() >= 12; })) << view.multi.size();
    // Without an output size the engine draws into its default box: the source scaled to it.
    ASSERT_TRUE(view.multi[0].image);
    // The size is taken from the picture itself, and ffmpeg scales to the same. Trimming at frame
    // 1 leaves just the first source picture, hence a single reference.
    const int w = view.multi[0].image->pixelWidth(), h = view.multi[0].image->pixelHeight();
    const auto reference = decode_test::ffmpegPictures(
        c.path, "rgba", w, h, 4, "trim=end_frame=1,scale=" + std::to_string(w) + ":" + std::to_string(h));
    ASSERT_EQ(reference.size(), 1u) << w << "x" << h;
    // A limit of 30 dB instead of equality, because two different scalers do not give identical
    // pixels.
    EXPECT_GE(decode_test::psnr(view.multi[0].image->toRGBA(), reference[0], 4), 30.0);
    for (size_t i = 1; i < 12; ++i) EXPECT_TRUE(view.multi[i].image) << i;
    for (const auto& u : view.multi) EXPECT_EQ(u.channel, 1);
    EXPECT_EQ(view.multi[0].date, "2024/01/02 03:04:05");
    // TearDown calls preRelease again on this session, so a second call must do no harm.
    session->preRelease();
    EXPECT_EQ(ZKVPB::TC.load(), 0);
}

// Sessions are stopped soon after they start, without waiting for a picture, and every tenth is
// also told to go forward first, so the stop meets them at different stages.
TEST_F(PlaySessionObject, StartStopCyclesLeaveNoThread) {
    const auto& c = decode_test::clip("h264", 176, 144, 12);
    serve(c);
    view.timeline = &timeline;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        auto s = PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 10, &view, 1, nullptr);
        ASSERT_TRUE(s) << view.errCode();
        if (i % 10 == 0) s->forward();
        kit::RunLoop::main().runUntilIdle();
        s->preRelease();
        // Checked straight after preRelease with no turn of the loop between, so preRelease must
        // have done all of this before it returned.
        ASSERT_EQ(ZKVPB::TC.load(), 0);
    }
    kit::RunLoop::main().runUntilIdle();
}

TEST_F(PlaySessionObject, EachSessionInARowOnTheSameRecorderShowsPictures) {
    // A small and a full-HD recording, each played twice: the full-HD one showed no picture (its
    // recorded frames carried the next frame's key mark).
    struct Case {
        int width, height;
    };
    for (const Case& k : {Case{176, 144}, Case{1920, 1080}}) {
        SCOPED_TRACE(k.width);
        const auto& c = decode_test::clip("h264", k.width, k.height, 12);
        serve(c);
        view.timeline = &timeline;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Pictures of the round before must not count for this one.
            view.multi.clear();
            auto s = PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 10, &view, 1, nullptr);
            ASSERT_TRUE(s) << view.errCode();
            // An update may come without a picture, so counting updates would not be enough. The
            // result is kept and checked only after the release, so that a failure leaves no
            // session running.
            const bool shown = mainUntil([&] {
                return std::any_of(view.multi.begin(), view.multi.end(), [](const auto& u) { return bool(u.image); });
            });
            s->preRelease();
            s.reset();
            kit::RunLoop::main().runUntilIdle();
            EXPECT_TRUE(shown) << sim->log();
            ASSERT_EQ(ZKVPB::TC.load(), 0);
        }
    }
}

// Follows one thumbnail from the options through the file on disk to the session's cache, which
// gives a picture out once and loads it again when it is next asked for.
TEST_F(PlaySessionObject, RangeThumbnailsAreWrittenAndHandedOutOnce) {
    const auto& c = decode_test::clip("h264", 176, 144, 50);
    serve(c);
    // The stem of this name, range_0001, comes back at the front of the thumbnail's file name.
    UtilityPB::shared().downloadFilePath = dir + "/range_0001.zkv";
    const std::string thumbs = dir + "/thumbs";
    fs::create_directories(thumbs);
    { std::ofstream(thumbs + "/stale.jpg") << "old"; }
    const PBDictionary dict = {{"Thumbnail_Output_File_Path", thumbs}, {"Thumbnail_CH", "1"},
                               {"Thumbnail_INTERVAL", "1"},            {"Thumbnail_WIDTH", "160"},
                               {"Thumbnail_HEIGHT", "120"},            {"Thumbnail_Keep_Aspect_Ratio", "1"}};
    session = PlayBack::initWithDeviceInfo(&device, 1, kStart, kStart + 10, &view, dict, nullptr);
    ASSERT_TRUE(session) << view.errCode() << "\n" << sim->log();
    EXPECT_FALSE(fs::exists(thumbs + "/stale.jpg")) << "the folder is made anew";
    // The pictures (drawn into the engine's large default box) come slowly under the thread
    // checker: the first one is enough here.
    ASSERT_TRUE(mainUntil([&] { return !view.single.empty(); })) << view.single.size();
    EXPECT_EQ(view.single[0].date, "2024/01/02 03:04:05");
    ASSERT_TRUE(view.single[0].image);

    // The first second's thumbnail: the first picture as a JPEG of the asked box's size, the
    // picture's shape kept.
    const std::string name = "range_0001_" + std::to_string(kStart) + "_1_160_120.jpg";
    ASSERT_TRUE(mainUntil([&] { return fs::exists(thumbs + "/" + name); })) << name;
    const std::string size = decode_test::run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                                              thumbs + "/" + name);
    // Height is the limit: 176 by 144 scaled to 120 high is 146.67 wide, cut to 146, while filling
    // the width of 160 would need a height of about 131. Only seven characters are compared
    // because the tool's output ends in a line break.
    EXPECT_EQ(size.substr(0, 7), "146,120") << size;
    const kit::Image jpeg = kit::Image::load(thumbs + "/" + name);
    ASSERT_TRUE(jpeg);
    const auto reference = decode_test::ffmpegPictures(c.path, "rgba", 146, 120, 4, "scale=146:120");
    ASSERT_FALSE(reference.empty());
    EXPECT_GE(decode_test::psnr(blockMeans(jpeg.toRGBA(), 146, 120), blockMeans(reference[0], 146, 120), 4), 30.0);

    // Asked for: nil, then the picture once, then nil again (and loaded anew).
    const double key = double(kStart);
    ASSERT_TRUE(mainUntil([&] { return session->thumbnailPath(std::to_string(kStart)).has_value(); }));
    // The engine's notice may have cached it already: then it is handed out once and the next
    // request loads it anew.
    const std::string loaded = "snapshot:" + std::to_string(kStart);
    // Whichever way this goes, the last request made found nothing and so asked for a new load.
    if (session->getThumbnailWithTimeInterval(key)) {
        EXPECT_FALSE(session->getThumbnailWithTimeInterval(key));
    }
    // Notices may have come in already, so the wait is for one more than the count so far.
    const size_t loads = view.count(loaded);
    ASSERT_TRUE(mainUntil([&] { return view.count(loaded) > loads; }));
    kit::Image got = session->getThumbnailWithTimeInterval(key);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.pixelWidth(), 146);
    EXPECT_FALSE(session->getThumbnailWithTimeInterval(key)) << "handed out once";
    // The empty answer just above started another load, so a second new notice must come before
    // the picture can be had again.
    ASSERT_TRUE(mainUntil([&] { return view.count(loaded) > loads + 1; }));
    EXPECT_TRUE(session->getThumbnailWithTimeInterval(key));
    EXPECT_FALSE(session->getThumbnailWithTimeInterval(-1));
}

// Transcodes a recording written by the test itself, not the download, while the session's own
// recorder is being served.
TEST_F(PlaySessionObject, TranscodeEndsWithFinishNil) {
    const auto& c = decode_test::clip("h264", 176, 144, 100);
    serve(c);
    session = PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 10, &view, 2, nullptr);
    ASSERT_TRUE(session);
    cuttertest::RecordingSpec spec;
    spec.channels = {{1, c.width, c.height, &c.units}};
    spec.frames = 100;  // 4 s from 03:04:00
    const std::string source = dir + "/src.zkv";
    ASSERT_TRUE(cuttertest::writeRecording(source, spec));
    const std::string out = dir + "/out/clip.mp4";
    // The options are all text. The source starts at 03:04:00, and the range runs from there
    // (kStart - 5) to 03:04:03 (kStart - 2), within its four seconds.
    PBDictionary dict = {{"Transcode_ZKV_File", source},
                         {"Transcode_Output_File", out},
                         {"Transcode_CH", "1"},
                         {"Transcode_Start_Time", std::to_string(kStart - 5)},
                         {"Transcode_End_Time", std::to_string(kStart - 2)},
                         {"Transcode_Min_Disk_Size", "1"},
                         {"Transcode_Max_File_Size", "100"}};
    // Without the channel the request is refused, and the refusal must not get in the way of the
    // full request that follows.
    PBDictionary missing = dict;
    missing.erase("Transcode_CH");
    EXPECT_FALSE(session->internalInitTranscodeWithDictionary(missing));
    ASSERT_TRUE(session->internalInitTranscodeWithDictionary(dict)) << view.errCode();
    // Waits for either ending, so a failed transcode is reported at once and not only when the
    // time runs out.
    ASSERT_TRUE(mainUntil([&] { return view.count("finishTranscode:nil") + view.count("finishTranscode:FAIL") > 0; }));
    EXPECT_EQ(view.count("finishTranscode:nil"), 1u);
    EXPECT_GT(view.count("progress"), 0u);
    // The test does not create the out folder itself, and it looks only for the stem "clip" in the
    // listing, not for the full name.
    const std::string files = decode_test::run("ls " + dir + "/out");
    EXPECT_NE(files.find("clip"), std::string::npos) << files;
}

}  // namespace
