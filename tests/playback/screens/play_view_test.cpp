// The play views without a session: slider arithmetic, play-state pictures, alerts, modes of
// the controls, the transcode's output names and the timeline play controller.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/ChannelView.h"
#include "tests/playback/screens/PlayViewFixture.h"

namespace {

namespace fs = std::filesystem;
using playviewtest::PictureHost;
using playviewtest::PlayViewTest;

// Table test of the slider arithmetic as a static call, so it needs no view or fixture. The
// position is the slider value divided by the downloaded share, with the fraction dropped and a
// stop at 100: 30 / 0.4 gives 75, 39 / 0.4 = 97.5 gives 97, and 50 lies beyond the downloaded 40
// and gives 100.
TEST(PlaySlider, PositionIsAShareOfTheDownloadedPart) {
    struct Case {
        double value, progress;
        // Empty means there is no position to seek to, which differs from 0, the start of the
        // recording. Comparing optionals keeps the two apart: a zero slider gives 0 when some part
        // is downloaded, and nothing when the share is 0.
        std::optional<int> pos;
    };
    const std::vector<Case> cases = {
        {30, 0.4, 75},  {39, 0.4, 97},  {40, 0.4, 100}, {50, 0.4, 100}, {100, 0.4, 100}, {25, 0.5, 50},
        {100, 1.0, 100}, {0, 1.0, 0},   {0, 0.4, 0},
        // Nothing downloaded yet: no position at all (instead of a division by zero).
        {30, 0.0, std::nullopt}, {0, 0.0, std::nullopt}, {30, -1, std::nullopt},
        // Values no slider gives stay in range.
        {-1e300, 0.5, 0}, {1e300, 1.0, 1000000}, {1e300, 0.5, 100}, {std::nan(""), 0.5, std::nullopt},
        {1, 1e-300, std::nullopt}, {1e300, 1e300, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PBPlayViewBase::sliderPosition(c.value, c.progress), c.pos) << c.value << " at " << c.progress;
}

// The channel list is a comma-separated text and getCHNum takes a zero-based index into it, so
// index 2 of "1,2,5" is channel 5. An index outside the list, negative ones included, gives 0
// instead of failing, so callers can take 0 as "no channel". An empty text counts as no channels,
// not as one empty item.
TEST_F(PlayViewTest, ChannelListItems) {
    view->chStrVal = "1,2,5";
    EXPECT_EQ(view->getCHCnt(), 3);
    EXPECT_EQ(view->getCHNum(0), 1);
    EXPECT_EQ(view->getCHNum(2), 5);
    EXPECT_EQ(view->getCHNum(3), 0);
    EXPECT_EQ(view->getCHNum(-1), 0);
    view->chStrVal = "";
    EXPECT_EQ(view->getCHCnt(), 0);
}

TEST_F(PlayViewTest, ControllerLinksAndSetsUpItsView) {
    EXPECT_EQ(view->pbTimeLinePlayController, controller.get());
    EXPECT_EQ(view->timeLineControllerPort(), &timeline);
    EXPECT_EQ(view->timeLineController(), &timeline);
    ASSERT_TRUE(view->pbPlayPos);
    // The play slider sits inside the download bar, so hiding or dimming the bar also affects the
    // slider. Its range ends at 100, the scale on which sliderPosition expects its value.
    EXPECT_EQ(view->pbPlayPos->superview(), view->pbDownloadPos.get());
    EXPECT_EQ(view->pbPlayPos->maximumValue, 100);
    EXPECT_TRUE(view->playToolbar->isHidden());
    EXPECT_TRUE(view->stateImageView->isHidden());
    // The strip's transport buttons stand for the control row: no second row above them, also
    // once the controls are shown.
    view->showCtrlViews();
    EXPECT_EQ(view->ctrlView->alpha(), 0);
    EXPECT_EQ(view->ctrlView->hitTest(view->ctrlView->bounds().center(), nullptr), nullptr)
        << "nothing of the row takes a touch";
    EXPECT_FALSE(view->scaleBarButtonItem->isEnabled());
    // The two pictures differ on purpose: the status picture shows the current state, playing,
    // while the button shows what a press would do, pause.
    EXPECT_EQ(view->stateImageID(), pbimage::kStatePlay);
    EXPECT_EQ(view->playImageID(), pbimage::kPauseFace);
    ASSERT_TRUE(view->serverTimeLabelBKView);
    EXPECT_TRUE(view->serverTimeLabelBKView->isHidden());
    EXPECT_EQ(PictureHost::idOf(view->serverTimeLabelBKView->contents()), pbimage::kTimeLabelBacking);

    controller->btnCancel();  // not in download mode: the view stays, the screen is unlocked
    EXPECT_EQ(timeline.count("enableTimeLineView"), 1u);
    EXPECT_EQ(timeline.count("enableChannelInfiniteScrollView"), 1u);
    EXPECT_EQ(timeline.count("stopPBWaitingView"), 1u);
}

// Runs one sequence of codes through the same view, so each row depends on the rows before it: the
// second 9 reloads nothing only because the first 9 already set picture 48. Reordering or removing
// rows changes the expected reloads.
TEST_F(PlayViewTest, PlayStateCodesChooseTheStatusPicture) {
    struct Step {
        int code;
        int picture;  // status picture afterwards
        bool reloaded;
    };
    // 9 -> 16x; 9 again does not reload; 3 only becomes the mode; 1 is play (and restores the
    // resolution); 22 -> rewind 32x; 17 -> rewind 1x.
    const std::vector<Step> steps = {{9, 48, true}, {9, 48, false}, {3, 48, false}, {1, 43, true},
                                     {1, 43, false}, {22, 55, true}, {17, 50, true}, {6, 45, true}};
    for (const auto& s : steps) {
        // The host counts how often each picture is asked for. Taking the count before the call
        // shows whether this step loaded the picture, whatever earlier steps or the set-up had
        // loaded.
        const int before = host.asked[s.picture];
        view->updatePlayStateImages(s.code);
        EXPECT_EQ(view->stateImageID(), s.picture) << s.code;
        EXPECT_EQ(host.asked[s.picture] > before, s.reloaded) << s.code;
        // The mode takes on the code in every row, even for 3, which leaves the status picture at
        // 48. Picture and mode therefore can't be derived from each other.
        EXPECT_EQ(view->getPlayMode(), s.code);
    }
    EXPECT_EQ(timeline.count("RecoverResStatus"), 2u);
}

// Follows one update through three phases: dropped before playing mode, shown in the label and on
// the timeline during it, and dropped again after preRelease.
TEST_F(PlayViewTest, FramesNeedThePlayingModeAndStopAfterRelease) {
    PBMultiCHPlayUpdate u{40, "2024/01/02 03:04:05", 1, 1, "CH1", std::nullopt};
    view->updatePBMultiCHPlayView(u);  // controls not in playing mode yet
    EXPECT_EQ(view->serverTimeLabel->text(), "");
    view->enablePlaybackState(false);
    EXPECT_EQ(timeline.count("hideButtons:NO"), 1u);
    EXPECT_EQ(view->playToolbar->alpha(), 1);
    EXPECT_TRUE(view->playToolbar->isHidden());  // over the timeline strip it would cover it
    view->enableUpdateTimeLinePosState();
    view->updatePBMultiCHPlayView(u);
    EXPECT_EQ(view->serverTimeLabel->text(), "2024/01/02 03:04:05");
    // Exactly one position is expected, so the update that came before playing mode was discarded
    // and not kept for later delivery.
    EXPECT_EQ(timeline.positions, std::vector<std::string>{"2024/01/02 03:04:05"});
    EXPECT_EQ(view->getPlayMode(), 1);

    view->preRelease();
    // A new time makes a late write visible: had the released view still taken the update, the
    // label would end in 06 and the timeline would hold a second position. The download progress
    // and the disk space error after it must have no effect either.
    u.date = "2024/01/02 03:04:06";
    view->updatePBMultiCHPlayView(u);
    view->updateDownloadPos(50);
    view->errDiskSpaceProc();
    EXPECT_EQ(view->serverTimeLabel->text(), "2024/01/02 03:04:05");
    EXPECT_EQ(timeline.positions.size(), 1u);
    EXPECT_EQ(shownAlert(), "");
}

// Download progress counts only between enablePBDownloadState and disablePBDownloadState. Whole
// percents come in: 30 moves the bar to 0.3 but goes to the timeline controller as 30, and only
// 100 reports the file as downloaded. Leaving the mode swaps the dimming, with the buttons back at
// 1 and the bar at 0.3.
TEST_F(PlayViewTest, DownloadModeDimsTheControlsAndLeavingItResetsTheTimeline) {
    view->updateDownloadPos(30);  // not in download mode: ignored
    EXPECT_EQ(view->pbDownloadPos->progress(), 0);
    view->enablePBDownloadState(false);
    EXPECT_TRUE(view->isPBDownloadState());
    EXPECT_EQ(view->playpauseBtn->alpha(), 0.3);
    EXPECT_EQ(view->serverTimeLabel->alpha(), 0);
    EXPECT_EQ(view->pbDownloadPos->alpha(), 1);
    view->updateDownloadPos(30);
    EXPECT_DOUBLE_EQ(view->pbDownloadPos->progress(), 0.3);
    EXPECT_EQ(timeline.downloads, std::vector<int>{30});
    EXPECT_EQ(timeline.count("didDownloadFile"), 0u);
    view->updateDownloadPos(100);
    EXPECT_EQ(timeline.count("didDownloadFile"), 1u);
    view->disablePBDownloadState(false);
    EXPECT_FALSE(view->isPBDownloadState());
    EXPECT_EQ(view->playpauseBtn->alpha(), 1);
    EXPECT_EQ(view->pbDownloadPos->alpha(), 0.3);
    EXPECT_EQ(timeline.count("resetPBTimeLineInfos"), 1u);
    EXPECT_EQ(timeline.count("showTimelineBackgroundMaskViews"), 1u);
    view->disablePBDownloadState(false);  // only in download mode
    EXPECT_EQ(timeline.count("resetPBTimeLineInfos"), 1u);
}

// Covers the three ways an error reaches the user: from the view's stored code, from a code handed
// to the delayed show, and from the session's own notices. Each alert is dismissed and the main
// loop run until idle before the next step, so that no check reads the title of an earlier alert.
TEST_F(PlayViewTest, ErrorCodesChooseTheirAlertText) {
    host.alertTexts = {{kPBAlertNoRecord, "No record data!"},       {kPBAlertServerBusy, "The server is busy!"},
                       {kPBAlertUserLevel, "Invalid user level"},   {kPBAlertDownloadFailed, "Download failed!"},
                       {kPBAlertStorage, "Storage space is insufficient."}, {kPBAlertVideoFormat, "Cannot play"},
                       {kPBAlertNetwork, "The network isn't available!"}, {kPBAlertOK, "OK"}};
    auto window = std::make_shared<kit::Window>(kit::Rect{0, 0, 320, 480});
    auto root = timeline.presenter;  // alerts need a presenter in a window
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Code 1 stands for success and shows nothing. Codes -16 and -17 share the "no record" text,
    // while -3 and 0 both give the download failure, so 0 must not be taken for success here.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, ""}, {-16, "No record data!"}, {-17, "No record data!"}, {-15, "The server is busy!"},
        {-9, "Invalid user level"}, {-3, "Download failed!"}, {0, "Download failed!"}};
    for (const auto& [code, text] : cases) {
        view->setErrCode(code);
        view->errCodeProcShow();
        // The cast gives null when nothing is presented, which the check below turns into an empty
        // title, the value expected for code 1.
        auto* alert = dynamic_cast<kit::AlertController*>(root->presentedViewController());
        EXPECT_EQ(alert ? alert->alertTitle() : "", text) << code;
        view->dismissErrorAlertViews();
        kit::RunLoop::main().runUntilIdle();
    }
    // A failed opening's error shows after its delay even when a session opened since has set
    // the view's code to success.
    view->setErrCode(-18);
    view->errCodeDelayShow(-18);
    view->setErrCode(1);
    // The alert is due only after a delay, so the main loop is run again and again with short
    // sleeps until something is presented. After five seconds the loop gives up without failing by
    // itself; the title check after it then reports the missing alert.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !root->presentedViewController() && std::chrono::steady_clock::now() < until;) {
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The text belongs to -18, the code passed to the delayed show. Had the view's stored code
    // been read when the delay ended, it would have been 1 and no alert would have appeared.
    EXPECT_EQ(shownAlert(), "Download failed!");
    view->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
    // The session's own notices go to the timeline controller on a phone.
    view->errDiskSpaceProc();
    EXPECT_EQ(shownAlert(), "Storage space is insufficient.");
    view->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
    // A broken recording cannot be played: that is what it says, not "storage".
    view->errFile();
    EXPECT_EQ(shownAlert(), "Cannot play");
    view->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
    view->errRecData();
    EXPECT_EQ(timeline.count("hideDownloadAlertView"), 1u);
    EXPECT_EQ(shownAlert(), "No record data!");
    view->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
    // During an external alert nothing is shown.
    UtilityPB::shared().externalAlertStatus = [] { return true; };
    view->errDownloadEnd();
    EXPECT_EQ(shownAlert(), "");
    UtilityPB::shared().externalAlertStatus = nullptr;
    view->errDownloadEnd();
    EXPECT_EQ(shownAlert(), "The network isn't available!");
    view->dismissErrorAlertViews();
    kit::RunLoop::main().runUntilIdle();
}

// Outside RTSP playback the buttons do nothing here. With the RTSP flag set, both the error and
// the download-end alert pop the playback container, making two calls. With the pad flag as well,
// the disk space alert closes the playback through btnCloseCGIPlayback instead.
TEST_F(PlayViewTest, AlertButtonsInRTSPPlaybackLeaveTheScreen) {
    view->alertClicked(PBTimeLinePlayView::AlertKind::Error);  // not RTSP: nothing
    view->alertClicked(PBTimeLinePlayView::AlertKind::DownloadEnd);
    EXPECT_EQ(timeline.count("popPlaybackContainer"), 0u);
    UtilityPB::shared().isRTSPPlayback = true;
    view->alertClicked(PBTimeLinePlayView::AlertKind::Error);
    view->alertClicked(PBTimeLinePlayView::AlertKind::DownloadEnd);  // the controller does not take it
    EXPECT_EQ(timeline.count("popPlaybackContainer"), 2u);
    UtilityPB::shared().isPad = true;
    view->alertClicked(PBTimeLinePlayView::AlertKind::DiskSpace);
    EXPECT_EQ(timeline.count("btnCloseCGIPlayback"), 1u);
    view->alertClicked(PBTimeLinePlayView::AlertKind::NoRecord);  // no session: nothing
    EXPECT_EQ(timeline.count("btnCloseCGIPlayback"), 1u);
    // Both flags live on the shared object and outlast this view, so they are put back for
    // whatever runs next.
    UtilityPB::shared().isRTSPPlayback = false;
    UtilityPB::shared().isPad = false;
}

// In an RTSP session the first value of an update is a word of flags and not a percentage. The two
// updates below carry the same status code 9 and differ in their flags, which decide whether that
// code, the time and the cover take effect.
TEST_F(PlayViewTest, RTSPFlagWordsChooseWhatAFrameUpdates) {
    UtilityPB::shared().isRTSPPlayback = true;
    host.rtspAnswer = true;
    DeviceInfo device;
    // The start is 1704153600 (2024-01-02 00:00:00 UTC) plus 3 * 3600 + 4 * 60 + 5 = 11045
    // seconds, which is the 03:04:05 expected in the label before any frame has arrived.
    ASSERT_TRUE(view->initPlayBackMultiCH(&device, "1", 1704164645, 1704164655, 1, nullptr));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(view->playBack() && view->playBack()->isRTSPPBMode());
    EXPECT_EQ(view->serverTimeLabel->text(), "2024/01/02 03:04:05") << "the start is shown at once";
    ChannelDynamicalViewDelegate gridDelegate;
    auto grid = ChannelDynamicalView::create({0, 0, 352, 240}, &gridDelegate, 4, 3);
    grid->addCHNums({1}, false);
    view->channelDynamicalView = grid.get();
    view->enablePlaybackState(false);
    view->enableUpdateTimeLinePosState();
    const int state = view->stateImageID();
    const kit::Image picture = kit::Image::blank(4, 4, 1, kit::Color::white());

    // Flag word 4: covered; the picture goes to its cell, the label and status stay.
    view->updatePBMultiCHPlayView({4, "2024/01/02 03:05:00", 1, 9, "CH1", picture});
    EXPECT_TRUE(timeline.cover);
    EXPECT_EQ(timeline.count("updateUIForCover"), 1u);
    EXPECT_EQ(view->serverTimeLabel->text(), "2024/01/02 03:04:05");
    EXPECT_EQ(view->stateImageID(), state);
    EXPECT_TRUE(timeline.positions.empty());
    EXPECT_TRUE(grid->channelStateViewFromChNum(1)->channelView()->contents());
    // Flag word 3: uncovered, time and status both.
    view->updatePBMultiCHPlayView({3, "2024/01/02 03:05:01", 1, 9, "CH1", std::nullopt});
    EXPECT_FALSE(timeline.cover);
    EXPECT_EQ(timeline.count("updateUIForCover"), 2u);
    EXPECT_EQ(view->serverTimeLabel->text(), "2024/01/02 03:05:01");
    EXPECT_EQ(view->stateImageID(), 48);
    EXPECT_EQ(timeline.positions, std::vector<std::string>{"2024/01/02 03:05:01"});
    // The view was given a plain pointer to the grid, which this test owns and destroys on return.
    // The link is cut first so that the release and the fixture's clean-up can't reach a destroyed
    // grid.
    view->channelDynamicalView = nullptr;
    view->preRelease();
    UtilityPB::shared().isRTSPPlayback = false;
}

TEST_F(PlayViewTest, AudioOfASingleChannelDeviceTogglesAndTellsTheTimeline) {
    view->btnAudioUpInside();
    EXPECT_TRUE(view->isAudioOn());
    EXPECT_EQ(PictureHost::idOf(view->floatAudioBtn->image(kit::StateNormal)), pbimage::kAudioOn);
    view->btnAudioUpInside();
    // Only the last two calls are compared, so calls recorded while the view was set up don't
    // matter. Picture 19 goes with audio on and 18 with audio off.
    EXPECT_FALSE(view->isAudioOn());
    EXPECT_EQ((std::vector<std::string>{"setAudioBtnImage:19", "setAudioBtnImage:18"}),
              std::vector<std::string>(timeline.calls.end() - 2, timeline.calls.end()));
    // A DVR lets the timeline choose the channel.
    view->isMultiCH = true;
    view->btnAudioUpInside();
    EXPECT_EQ(timeline.count("btnAudio"), 1u);
}

// Each press moves one channel on, and the press after the last channel turns audio off. With
// "2,5" the three presses give channel 2, channel 5 and then silence.
TEST_F(PlayViewTest, AudioOfADVRWithServer98StepsThroughThePlayedChannels) {
    DeviceInfo device;
    device.webServerID = 98;
    device.isDvr = true;
    view->pbDeviceInfo = &device;
    view->isMultiCH = true;
    view->chStrVal = "2,5";
    // The base behaviour (the timeline view hands DVR audio to its controller).
    std::vector<std::pair<int, bool>> seen;
    for (int i = 0; i < 3; ++i) {
        // Naming the base class bypasses the override in the timeline view, which for a
        // multi-channel device would only pass the press to its controller.
        view->PBPlayViewBase::btnAudioUpInside();
        // audioCH counts from 1 within the channel list and is not a channel number: 2 means the
        // second item, here channel 5. Below 1 no channel is chosen, recorded as 0.
        seen.emplace_back(view->audioCH < 1 ? 0 : view->getCHNum(view->audioCH - 1), view->isAudioOn());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{2, true}, {5, true}, {0, false}}));
}

// The view must remember its frame when entering full screen: it grows from 768 x 432 at y 64 to
// the whole 768 x 1024 layout area, and must return to exactly the first frame.
TEST_F(PlayViewTest, FullScreenTakesTheLayoutAreaAndGivesItBack) {
    pbLibraryValues().layoutWidth = 768;
    pbLibraryValues().layoutHeight = 1024;  // portrait
    view->setFrame({0, 64, 768, 432});
    view->switchFullscreen();  // only in playing mode
    EXPECT_FALSE(view->isFullscreenState);
    view->enablePlaybackState(false);
    view->switchFullscreen();
    EXPECT_TRUE(view->isFullscreenState);
    EXPECT_EQ(view->frame(), (kit::Rect{0, 0, 768, 1024}));
    EXPECT_EQ(view->ctrlToolbar->alpha(), 0);
    EXPECT_DOUBLE_EQ(view->serverTimeLabel->alpha(), 0.7);
    EXPECT_FALSE(view->serverTimeLabelBKView->isHidden());
    EXPECT_EQ(timeline.count("hideTimelineBKView"), 1u);
    // The state flag and the frame change at once, but the animation runs on. The second switch
    // waits for its end, and the restored frame is likewise checked only after the way back has
    // finished.
    ASSERT_TRUE(mainUntil([&] { return !view->isFullscreenAnimated; }, 10));
    view->switchFullscreen();
    ASSERT_TRUE(mainUntil([&] { return !view->isFullscreenAnimated; }, 10));
    EXPECT_FALSE(view->isFullscreenState);
    EXPECT_EQ(view->frame(), (kit::Rect{0, 64, 768, 432}));
    EXPECT_EQ(view->ctrlToolbar->alpha(), 1);
    EXPECT_TRUE(view->serverTimeLabelBKView->isHidden());
    EXPECT_EQ(timeline.count("showTimelineBKView"), 1u);
    // The layout size is shared by the whole library, so the portrait values are replaced by
    // landscape ones before the next test.
    pbLibraryValues().layoutWidth = 1024;
    pbLibraryValues().layoutHeight = 768;
}

// Without a session a press still flips isPlay, the manual pause mark and the status picture
// together, whereas forward changes nothing. Code that reads isPlay therefore learns what the user
// wants, not that an engine is running.
TEST_F(PlayViewTest, PlayPauseWithoutASessionOnlyFlipsTheIntent) {
    EXPECT_TRUE(view->isPBTimelinePlay());
    view->btnPlayPause();
    EXPECT_FALSE(view->isPlay);
    EXPECT_TRUE(view->bManualPause);
    EXPECT_EQ(view->stateImageID(), pbimage::kStatePause);
    view->btnPlayPause();
    EXPECT_TRUE(view->isPlay);
    EXPECT_FALSE(view->bManualPause);
    EXPECT_EQ(view->stateImageID(), pbimage::kStatePlay);
    view->btnForward();  // no session: nothing
    EXPECT_TRUE(view->isPlay);
}

// ---------------------------------------------------------------------------------------------
// Output names of a transcode.

class TranscodeNames : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's directory.
        // Ids are reused, so leftovers under the same name are removed before the directory is
        // created.
        dir = fs::temp_directory_path() / ("pbnames-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the next call looks at it. Different bodies let a test tell which file ended up
    // under which name.
    void touch(const std::string& name, const std::string& body = "x") { std::ofstream(dir / name) << body; }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        // A file that can't be opened reads as an empty text, so a missing output shows up as a
        // failed comparison.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

// Names come back without their extension: first the plain one, then _1, _2 and so on up to the
// first number with no file. Here _2 is missing, so the search ends there and never gets to _3.
TEST_F(TranscodeNames, DVROutputsAreListedWhileTheyFollowOneAnother) {
    touch("base_CH2.mov");
    touch("base_CH2_1.mov");
    touch("base_CH2_3.mov");  // after a gap: not listed
    EXPECT_EQ(PBTranscodeOutputs::dvrNames(dir, "base", "CH2"), (std::vector<std::string>{"base_CH2", "base_CH2_1"}));
    EXPECT_TRUE(PBTranscodeOutputs::dvrNames(dir, "other", "CH2").empty());
}

// Unlike dvrNames, this call changes the directory: base_CH1.mov becomes base.mov and
// base_CH1_1.mov becomes base_1.mov. The contents are compared to show that the movies themselves
// moved along with the listed names, and a file with another base stays as it was.
TEST_F(TranscodeNames, CameraOutputsLoseTheirChannelPart) {
    touch("base_CH1.mov", "first");
    touch("base_CH1_1.mov", "second");
    touch("unrelated_CH1.mov");
    EXPECT_EQ(PBTranscodeOutputs::cameraNames(dir, "base"), (std::vector<std::string>{"base", "base_1"}));
    EXPECT_EQ(read("base.mov"), "first");
    EXPECT_EQ(read("base_1.mov"), "second");
    EXPECT_TRUE(fs::exists(dir / "unrelated_CH1.mov"));
}

// Without their channel part both files would be called base.mov, and a plain rename would
// overwrite one movie with the other. The second takes the next free number instead.
TEST_F(TranscodeNames, TwoOutputsAimedAtOneNameBothSurvive) {
    touch("base_CH1.mov", "one");
    touch("base_CH2.mov", "two");
    const auto names = PBTranscodeOutputs::cameraNames(dir, "base");
    EXPECT_EQ(names, (std::vector<std::string>{"base", "base_1"}));
    // Joining the two contents checks the order as well as the survival: channel 1's movie must be
    // base and channel 2's base_1.
    EXPECT_EQ(read("base.mov") + read("base_1.mov"), "onetwo");
}

}  // namespace
