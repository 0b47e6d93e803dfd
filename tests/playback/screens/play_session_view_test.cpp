// The timeline play view on a real engine session: devsim's recorder serves the download, the
// engine decodes it into the channel grid, and a download is transcoded into movie files that
// ffprobe and ffmpeg read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/ChannelView.h"
#include "tests/playback/screens/PlayViewFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kStart = 1704164645;  // 2024-01-02 03:04:05 UTC, the recording's start

// Keeps the session's updates as they pass to the view.
class WatchedPlayView : public PBTimeLinePlayView {
public:
    using PBTimeLinePlayView::PBTimeLinePlayView;
    std::vector<PBMultiCHPlayUpdate> updates;
    void updatePBMultiCHPlayView(const PBMultiCHPlayUpdate& u) override {
        updates.push_back(u);
        PBTimeLinePlayView::updatePBMultiCHPlayView(u);
    }
};

class PlaySessionView : public playviewtest::PlayViewTest {
protected:
    void SetUp() override {
        PlayViewTest::SetUp();
        pbLibraryValues().downloadResolutionIndex = 6;
        dir = decode_test::tempDir() + "/pbv-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        UtilityPB::shared().downloadFilePath = dir + "/download.zkv";
        PBTimeLinePlayView::setDocumentsDirectory(dir + "/Documents");
        fs::create_directories(dir + "/Documents");
        watched = kit::make<WatchedPlayView>(kit::Rect{0, 0, 800, 600}, controller.get());
        watched->pbTimeLinePlayController = controller.get();
        watched->initSubViews();
        grid = ChannelDynamicalView::create({0, 0, 800, 600}, &gridDelegate, 4, 3);
        grid->addCHNums({1}, false);
        watched->channelDynamicalView = grid.get();
        alert = std::make_shared<CommonAlertView>("Transcoding", std::nullopt, nullptr, nullptr, 0, "Cancel",
                                                  std::vector<std::string>{});
        timeline.progressAlert = alert.get();
    }
    void TearDown() override {
        watched->preRelease();
        watched.reset();
        pbHighPriorityQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(30));
        PlayViewTest::TearDown();
        EXPECT_EQ(ZKVPB::TC.load(), 0);
        if (mounted) std::system(("umount " + dir + "/Documents").c_str());
        fs::remove_all(dir);
    }
    void serve(int frames) {
        clip = &decode_test::clip("h264", 176, 144, frames);
        sim = pbtest::serveRecording(*clip, device, kStart);
        ASSERT_TRUE(sim->ok()) << sim->error();
    }
    // Downloads the first seconds as a DVR's channel 1, then transcodes head..tail.
    void downloadAndTranscode() {
        device.isDvr = true;
        timeline.head = double(kStart);
        timeline.tail = double(kStart + 3);
        timeline.onDidDownloadFile = [this] { watched->startTranscode(); };
        watched->enablePBDownloadState(false);
        ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 2, nullptr))
            << watched->errCode() << "\n" << sim->log();
        ASSERT_TRUE(mainUntil([&] { return timeline.count("didDownloadFile") > 0; })) << sim->log();
    }

    std::shared_ptr<WatchedPlayView> watched;
    ChannelDynamicalViewDelegate gridDelegate;
    std::shared_ptr<ChannelDynamicalView> grid;
    std::shared_ptr<CommonAlertView> alert;
    DeviceInfo device;
    std::string dir;
    const decode_test::Clip* clip = nullptr;
    std::unique_ptr<testsupport::DevSim> sim;
    bool mounted = false;
};

TEST_F(PlaySessionView, CellPicturesEqualFFmpegsDecode) {
    serve(12);
    watched->enablePlaybackState(false);
    watched->enableUpdateTimeLinePosState();
    ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 1, nullptr))
        << watched->errCode() << "\n" << sim->log();
    ASSERT_TRUE(mainUntil([&] { return !watched->updates.empty() && watched->updates[0].image; }))
        << watched->updates.size();
    // The first picture went into channel 1's cell; the cell holds the latest one.
    ChannelStateView* cell = grid->channelStateViewFromChNum(1);
    ASSERT_TRUE(cell && cell->channelView());
    const kit::Image shown = cell->channelView()->contents();
    ASSERT_TRUE(shown);
    // The engine fits the picture into its output box with a fast bilinear scale; FFmpeg's
    // decode scaled the same way is the reference.
    const kit::Image first = *watched->updates[0].image;
    const int w = first.pixelWidth(), h = first.pixelHeight();
    const auto reference = decode_test::ffmpegPictures(
        clip->path, "rgba", w, h, 4,
        "trim=end_frame=1,scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=fast_bilinear");
    ASSERT_EQ(reference.size(), 1u) << w << "x" << h;
    const double psnr = decode_test::psnr(first.toRGBA(), reference[0], 4);
    EXPECT_GE(psnr, 40.0) << w << "x" << h;
    RecordProperty("psnr", std::to_string(psnr));
    const size_t last = watched->updates.size() - 1;
    if (watched->updates[last].image) {
        EXPECT_EQ(shown.toRGBA(), watched->updates[last].image->toRGBA());
    }
    // Label and timeline follow the played time.
    EXPECT_EQ(watched->updates[0].date, "2024/01/02 03:04:05");
    ASSERT_FALSE(timeline.positions.empty());
    EXPECT_EQ(timeline.positions[0], "2024/01/02 03:04:05");
    EXPECT_EQ(watched->serverTimeLabel->text(), watched->updates[last].date);

    // After the release nothing changes any more.
    watched->preRelease();
    const std::string label = watched->serverTimeLabel->text();
    const size_t positions = timeline.positions.size();
    watched->updatePBMultiCHPlayView(watched->updates[0]);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(watched->serverTimeLabel->text(), label);
    EXPECT_EQ(timeline.positions.size(), positions);
    EXPECT_EQ(ZKVPB::TC.load(), 0);
}

TEST_F(PlaySessionView, SliderIsLeftAloneWhileHeldAndUntilTheEngineTookTheSeek) {
    serve(12);
    watched->enablePlaybackState(false);
    ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 1, nullptr)) << sim->log();
    ASSERT_TRUE(mainUntil([&] { return !watched->updates.empty(); }));
    auto frame = [&](int percent, const char* date) { watched->updatePBPlayView({percent, date, std::nullopt}); };
    auto slider = [&] { return watched->pbPlayPos->value(); };
    watched->PBPlayViewBase::updateDownloadPos(40);
    frame(50, "A");
    EXPECT_DOUBLE_EQ(slider(), 20) << "a share of the downloaded part";

    watched->playPosDraggedEnter();
    frame(60, "B");
    EXPECT_EQ(watched->serverTimeLabel->text(), "B");
    EXPECT_DOUBLE_EQ(slider(), 20) << "held";
    watched->pbPlayPos->setValue(30);  // position 75
    watched->playPosChanged();
    EXPECT_TRUE(watched->getChangedPlayPosState());
    ASSERT_TRUE(mainUntil([&] { return !watched->getChangedPlayPosState(); }, 30)) << "the engine took it";

    watched->playPosDraggedExit();
    EXPECT_TRUE(watched->getChangedPlayPosState());
    frame(70, "C");
    EXPECT_EQ(watched->serverTimeLabel->text(), "C");
    EXPECT_DOUBLE_EQ(slider(), 30) << "released, but the seek is not applied yet";
    ASSERT_TRUE(mainUntil([&] { return !watched->getChangedPlayPosState(); }, 30));
    frame(80, "D");
    EXPECT_DOUBLE_EQ(slider(), 32);
}

TEST_F(PlaySessionView, PlayAtTheStartAfterRewindingIgnoresTheLateRewindEnd) {
    serve(12);
    watched->enablePlaybackState(false);
    ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 1, nullptr)) << sim->log();
    PlayBack* session = watched->playBack();
    ASSERT_TRUE(session);
    watched->PBPlayViewBase::updateDownloadPos(100);
    watched->btnRewind();
    EXPECT_FALSE(watched->isPlay);
    watched->setPlayEndStateWithSliderMinPos();
    EXPECT_TRUE(watched->isPlayEnd);
    watched->btnForward();  // at an end: nothing
    EXPECT_EQ(session->forwardSpeed(), 0);

    watched->btnPlayPause();
    EXPECT_TRUE(watched->isPlay);
    EXPECT_TRUE(watched->isReplay);
    EXPECT_FALSE(watched->isPlayEnd);
    EXPECT_TRUE(watched->isSkipCBEndMsg);
    // The engine's notice that rewinding reached the start comes after the press.
    PlayBack::onPlaybackMessage(0, ZKVPB_CALL_PLAY_REWIND_END, nullptr, session->initRecord().user);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(watched->isPlayEnd);
    EXPECT_FALSE(watched->isSkipCBEndMsg);
    // A later one is a real end again.
    PlayBack::onPlaybackMessage(0, ZKVPB_CALL_PLAY_REWIND_END, nullptr, session->initRecord().user);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(watched->isPlayEnd);
}

// Playing catches up with the download on a slow link: the engine reports the end, but the
// download goes on. A press there pauses (or plays on) where the play is; it does not start the
// recording over (the host's hold while it hands a clip on presses the same button).
TEST_F(PlaySessionView, PressingPauseWhereThePlayWaitsForTheDownloadPauses) {
    serve(12);
    watched->enablePlaybackState(false);
    ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 1, nullptr)) << sim->log();
    PlayBack* session = watched->playBack();
    ASSERT_TRUE(session);
    // The short recording downloads at once; the download then stands as still arriving.
    ASSERT_TRUE(mainUntil([&] { return session->downloadEndState(); }, 30)) << sim->log();
    session->setDownloadEndStateThread(false);
    watched->PBPlayViewBase::updateDownloadPos(40);
    ASSERT_TRUE(watched->isPlay);
    watched->setPlayEndStateWithSliderMaxPos();
    ASSERT_TRUE(watched->isPlayEnd);

    watched->btnPlayPause();
    EXPECT_FALSE(watched->isPlay) << "paused";
    EXPECT_FALSE(watched->isReplay);
    EXPECT_FALSE(watched->isPlayEnd);
    watched->btnPlayPause();
    EXPECT_TRUE(watched->isPlay) << "plays on";
    EXPECT_FALSE(watched->isReplay);

    // Once the download has ended, the end is the recording's: the press starts it over.
    session->setDownloadEndStateThread(true);
    watched->setPlayEndStateWithSliderMaxPos();
    watched->btnPlayPause();
    EXPECT_TRUE(watched->isPlay);
    EXPECT_TRUE(watched->isReplay);
}

TEST_F(PlaySessionView, DownloadThenTranscodeGivesMoviesNamedForTheChannel) {
    serve(100);  // 4 s
    downloadAndTranscode();
    ASSERT_TRUE(mainUntil([&] { return !delegate.reports.empty(); })) << sim->log();
    const fs::path out = PBTimeLinePlayView::transcodeDir();
    EXPECT_EQ(delegate.dir, out.string());
    EXPECT_EQ(delegate.fileAction, 2);
    const std::string name = watched->getBKPlaybackFileName().value_or("?.zkv");
    const std::string base = name.substr(0, name.size() - 4);
    ASSERT_EQ(delegate.reports[0], std::vector<std::string>{base + "_CH1"});
    const std::string movie = (out / (base + "_CH1.mov")).string();
    EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                               movie),
              "h264\n");
    const double duration = std::atof(
        decode_test::run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + movie).c_str());
    EXPECT_NEAR(duration, 3.0, 1.0);
    int status = -1;
    const std::string errors = decode_test::run("ffmpeg -v error -i " + movie + " -f null -", true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    // The progress reached full, the alert goes after half a second and the controls come back.
    EXPECT_EQ(timeline.progress->progress(), 1.0);
    EXPECT_EQ(timeline.count("removePBMultiCHDownloadFile"), 1u);
    ASSERT_TRUE(mainUntil([&] { return !watched->isPBDownloadState(); }, 10));
    EXPECT_EQ(timeline.count("enableTimeLineView"), 1u);
}

// A session that names its recording anew while the export converts (a playback started
// meanwhile) does not lose the export: the finish looks for the movies the start asked for.
TEST_F(PlaySessionView, TheExportKeepsTheNameItStartedWith) {
    serve(100);
    std::string started;
    timeline.onDidDownloadFile = [&] {
        watched->startTranscode();
        started = watched->getBKPlaybackFileName().value_or("?.zkv");
        watched->setBKPlaybackFileName(std::string("another-session.zkv"));
    };
    device.isDvr = true;
    timeline.head = double(kStart);
    timeline.tail = double(kStart + 3);
    watched->enablePBDownloadState(false);
    ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 2, nullptr)) << sim->log();
    ASSERT_TRUE(mainUntil([&] { return !delegate.reports.empty(); }, 60)) << sim->log();
    ASSERT_EQ(delegate.reports[0], std::vector<std::string>{started.substr(0, started.size() - 4) + "_CH1"});
    EXPECT_TRUE(fs::exists(PBTimeLinePlayView::transcodeDir() / (delegate.reports[0][0] + ".mov")));
}

// A conversion that ends without a movie under the export's name tells the user, instead of
// closing the progress alert on nothing (here the channel text names no channel the cutter used).
TEST_F(PlaySessionView, AnExportThatLeftNoMovieShowsTheDownloadFailure) {
    host.alertTexts = {{kPBAlertDownloadFailed, "Download failed!"}, {kPBAlertOK, "OK"}};
    auto window = std::make_shared<kit::Window>(kit::Rect{0, 0, 320, 480});
    window->setRootViewController(timeline.presenter);
    window->makeKeyAndVisible();
    serve(100);
    timeline.onDidDownloadFile = [&] {
        watched->setBKPlaybackInfoChannel(std::string("CH"));
        watched->startTranscode();
    };
    device.isDvr = true;
    timeline.head = double(kStart);
    timeline.tail = double(kStart + 3);
    watched->enablePBDownloadState(false);
    ASSERT_TRUE(watched->initPlayBackMultiCH(&device, "1", kStart, kStart + 10, 2, nullptr)) << sim->log();
    ASSERT_TRUE(mainUntil([&] { return shownAlert() != ""; }, 60)) << sim->log();
    EXPECT_EQ(shownAlert(), "Download failed!");
    EXPECT_TRUE(delegate.reports.empty());
    watched->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
}

TEST_F(PlaySessionView, AFullDiskShowsTheStorageAlertAndLeavesNoOutput) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small file system needs root";
    mounted = std::system(("mount -t tmpfs -o size=8m tmpfs " + dir + "/Documents").c_str()) == 0;
    if (!mounted) GTEST_SKIP() << "no tmpfs mount here";
    host.alertTexts = {{kPBAlertStorage, "Storage space is insufficient."}, {kPBAlertOK, "OK"}};
    auto window = std::make_shared<kit::Window>(kit::Rect{0, 0, 320, 480});
    window->setRootViewController(timeline.presenter);
    window->makeKeyAndVisible();
    serve(100);
    downloadAndTranscode();
    ASSERT_TRUE(mainUntil([&] { return shownAlert() != ""; })) << sim->log();
    EXPECT_EQ(shownAlert(), "Storage space is insufficient.");
    EXPECT_TRUE(delegate.reports.empty());
    EXPECT_FALSE(fs::exists(PBTimeLinePlayView::transcodeDir()));
    watched->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
}

}  // namespace
