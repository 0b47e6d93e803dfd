// The timeline screen's modes and buttons against devsim's recorder, on the test clock: edit mode
// forces the minute scale and gives the old one back, locks winding where clips come by CGI
// download, and places the handles; the RTSP transport takes the low stream for fast play and
// the high one back after it; leaving waits for a running record search, within a bound; the
// clip's download takes the handles' (or the dialog's) range, and a cancel removes its files; a
// failed opening or a no-record notice closes the progress alert, and leaving the foreground
// cancels the export; a playback start shows the host's waiting indicator, a start from the
// calendar the split buttons of the restored split, and the audio button the sound of the
// channel shown alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <functional>
#include <optional>
#include <thread>
#include <sstream>

#include "kit/AlertController.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "kit/TestClock.h"
#include "kit/View.h"
#include "kit/ViewController.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/HostProtocol.h"
#include "playback/engine/objects/QueueThread.h"
#include "playback/engine/objects/UtilityPB.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimelinePosition.h"
#include "playback/screens/TimeLineView.h"
#include "playback/widgets/InfiniteScrollView.h"
#include "playback/widgets/ComboView.h"
#include "playback/widgets/CommonAlertView.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/screens/MainLoopWait.h"
#include "tests/playback/screens/PlayViewFixture.h"
#include "tests/playback/screens/ScrollGate.h"
#include "tests/playback/screens/TimelineRig.h"
#include "tests/support/DevSim.h"

namespace {

using namespace std::chrono_literals;
using screens::PBLeaveSender;
using screens::PBPlaySender;
using screens::PBTimeLineController;

// Channel 1 records on 3 March 2024 from 10:00 to 10:30; `delay` holds minute searches back.
std::string scenario(int searchDelayMs) {
    return R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "search_delay_ms": {"record_min": )" +
           std::to_string(searchDelayMs) + R"(},
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {"1": {"ranges": [["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]}}}})";
}

// The host's side: RTSP commands and the waiting indicator.
class Host : public playviewtest::PictureHost, public PBTimelineSearchDelegate {
public:
    Host() { UtilityPB::shared().delegate = this; }
    ~Host() override { UtilityPB::shared().delegate = nullptr; }
    std::optional<bool> rtspPlaybackCommand(const RTSPPBInfo& info) override {
        paths.push_back(info.actionID == RTSPPBInfo::kRecordPath ? info.recordPath : -1);
        if (info.actionID == RTSPPBInfo::kSeek) seeks.push_back(info.playtime);
        return true;
    }
    std::optional<std::optional<std::string>> getSpecifiedStringForPB(int code) override {
        if (code == 0 && hostList) return std::optional<std::string>(hostList);
        return PBTestHost::getSpecifiedStringForPB(code);
    }
    bool showPBLoading(bool on) override {
        loading = on;
        loadingAsked.push_back(on);
        return true;
    }
    std::optional<std::string> downloadFilePathForPBTimelineSearch(PBTimelineSearchDataSource::Session,
                                                                   PBTimelineSearchDataSource::Date start,
                                                                   PBTimelineSearchDataSource::Date end, int ch) override {
        asked.push_back({std::chrono::system_clock::to_time_t(start), std::chrono::system_clock::to_time_t(end), ch});
        return filePath;
    }
    bool willDownloadFileForPBTimelineSearch(PBTimelineSearchDelegate::Session) override { return ++willDownload; }
    bool cancelDownloadFileForPBTimelineSearch(PBTimelineSearchDelegate::Session) override { return ++cancelled; }
    std::optional<bool> PhotoAlbumAccessDenied() override { return albumDenied; }
    bool pushExternalTimeLayoutWithTimeStrVal(PBTimelineSearchDelegate::Session, const std::string& range,
                                              const std::string& info) override {
        timePages.push_back(range + " @ " + info);
        return timePageOpens;
    }
    bool albumDenied = false;
    bool timePageOpens = true;
    std::vector<std::string> timePages;  // the range and the information text of each page asked for
    struct Asked {
        std::time_t start, end;
        int ch;
        friend bool operator==(const Asked&, const Asked&) = default;
    };
    std::vector<Asked> asked;
    std::optional<std::string> filePath;
    int willDownload = 0, cancelled = 0;
    std::vector<int> paths;  // record paths sent, -1 for other commands
    std::vector<std::string> seeks;  // the times of the seeks sent
    std::optional<std::string> hostList;
    bool loading = false;
    std::vector<bool> loadingAsked;
};

// The play view as the buttons see it: a session that plays, winds and pauses.
class Transport : public screens::PBTransportPlayer {
public:
    bool hasPlayingSession() const override { return session; }
    bool isPlaying() const override { return playing; }
    int playMode() const override { return mode; }
    void togglePlayPause(bool imagesOnly) override {
        if (imagesOnly) return;
        ++toggles;
        if (mode != 1 && mode != 2) {
            mode = 1;
            playing = true;
        } else {
            playing = !playing;
        }
    }
    void rewind() override {
        ++winds;
        mode = 3;
    }
    void forward() override {
        ++winds;
        mode = 4;
    }
    void handleEdit() override { ++edits; }
    void setControlToolbarEnabled(bool on) override { toolbar = on; }
    bool session = true, playing = false, toolbar = true;
    int mode = 1, toggles = 0, winds = 0, edits = 0;
};

class TimelineModes : public ::testing::Test {
protected:
    void TearDown() override {
        rig.tearDown();
        UtilityPB::shared().isRTSPPlayback = false;
        UtilityPB::shared().is16CutMode = false;
        pbLibraryValues().downloadResolutionIndex = 6;
        pbLibraryValues().layoutWidth = 1024;
        pbLibraryValues().layoutHeight = 768;
    }
    // The simulator starts on the real clock, before the test clock stops it.
    // `device` is a four-channel recorder playing channel 1 unless `adjust` changes it.
    std::shared_ptr<PBTimeLineController> make(int searchDelayMs = 0, bool withPlayView = false,
                                               const std::function<void(DeviceInfo&)>& adjust = {}) {
        if (!sim) sim.emplace(scenario(searchDelayMs));
        EXPECT_TRUE(sim->ok()) << sim->error();
        if (!clock) {
            clock.emplace();
            clock->clock().setWall(std::chrono::system_clock::from_time_t(pbMoment({2024, 3, 4, 12, 0, 0})));
        }
        host.port = sim->port();
        pointAtFourChannelRecorder(device, sim->port());
        device.pbTimelineSearchCHStrVal = "1";
        if (adjust) adjust(device);
        screens::PBTimeLineParts parts;
        parts.transport = &transport;
        auto c = rig.make(device, player, parts, withPlayView);
        auto& b = c->buttons;
        for (auto* slot : {&b.editBtn, &b.cutBtn, &b.calibrationBtn, &b.playpauseBtn, &b.rewindBtn, &b.forwardBtn,
                           &b.resolutionBtnYEQ})
            *slot = std::make_shared<kit::Button>();
        b.cutBtn->setHidden(true);
        return c;
    }
    // Lets the sessions the controller queued end before the next step.
    void settle(PBTimeLineController& c) {
        ASSERT_TRUE(runMainUntil([&] { return !c.cgiTreadRunning() && c.playbackControl().idle(); }));
    }

    class Player : public PBMultiCHPlayer {
    public:
        struct Open {
            std::string channels;
            std::time_t start, end;
            int type;
            friend bool operator==(const Open&, const Open&) = default;
        };
        bool initPlayBackMultiCH(const std::string& channels, std::time_t start, std::time_t end, int type) override {
            {
                std::lock_guard lock(m);
                opens.push_back({channels, start, end, type});
            }
            holding = hold.load();
            while (hold) std::this_thread::sleep_for(1ms);
            holding = false;
            return !fail;
        }
        int errCode() const override { return fail ? -18 : 1; }
        std::vector<Open> opened() {
            std::lock_guard lock(m);
            return opens;
        }
        std::mutex m;
        std::vector<Open> opens;
        std::atomic<bool> fail{false};
        std::atomic<bool> hold{false}, holding{false};  // the device keeps the opening waiting
        void deallocPlayBack() override {}
        int switchChannel(const std::string&, int) override { return 0; }
        void switchAudioChannel(int) override {}
    };

    std::optional<testsupport::DevSim> sim;  // goes after the test clock: it waits on the clock
    std::optional<kit::TestClock> clock;
    Host host;
    DeviceInfo device;
    Player player;
    Transport transport;
    TimelineRig rig;
    std::weak_ptr<PBTimeLineController>& controller = rig.controller;
};

TEST_F(TimelineModes, EditModeForcesTheMinuteScaleAndGivesTheOldOneBack) {
    struct Case {
        int scale;
        int inEdit, saved, after;
    };
    for (const Case k : {Case{0, 2, 0, 0}, Case{1, 2, 1, 1}, Case{2, 2, 1, 2}}) {
        SCOPED_TRACE(k.scale);
        auto c = controller.lock() ? controller.lock() : make();
        c->updateTimelineCalibration(k.scale);
        c->enableEditMode(true);
        EXPECT_TRUE(c->isEditMode());
        EXPECT_EQ(c->layoutStyle(), k.inEdit);
        // Entered at the minute scale, the saved scale of the previous round is left alone.
        EXPECT_EQ(c->bkLayoutStyle(), k.saved);
        EXPECT_FALSE(c->buttons.cutBtn->isHidden());
        EXPECT_EQ(c->buttons.calibrationBtn->alpha(), 0);
        EXPECT_FALSE(c->buttons.playpauseBtn->isEnabled());
        EXPECT_FALSE(transport.toolbar);
        c->disableEditMode(true);
        EXPECT_FALSE(c->isEditMode());
        EXPECT_EQ(c->layoutStyle(), k.after);
        EXPECT_TRUE(c->buttons.cutBtn->isHidden());
        EXPECT_EQ(c->buttons.calibrationBtn->alpha(), 1);
        EXPECT_TRUE(c->buttons.playpauseBtn->isEnabled());
        EXPECT_TRUE(transport.toolbar);
    }
}

// The transport edit mode locks looks locked: pressing it does nothing, so it must not look
// as ready as before.
TEST_F(TimelineModes, TheTransportEditModeLocksLooksLocked) {
    device.isSupportCGIDownloadPB = true;
    // The buttons as the screen makes them, with the host's pictures.
    auto c = rig.make(device, player, {}, true);
    ASSERT_TRUE(c);
    c->hideButtons(false);
    auto& b = c->buttons;
    auto ink = [](kit::Button& button) {
        double sum = 0;
        for (uint8_t alpha : [&] {
                 std::vector<uint8_t> rgba = kit::renderToImage(button, 1).toRGBA(), out;
                 for (size_t i = 3; i < rgba.size(); i += 4) out.push_back(rgba[i]);
                 return out;
             }())
            sum += alpha;
        return sum;
    };
    const double play = ink(*b.playpauseBtn), rewind = ink(*b.rewindBtn);
    ASSERT_GT(play, 0);
    c->enableEditMode(false);
    ASSERT_FALSE(b.playpauseBtn->isEnabled());
    EXPECT_LT(ink(*b.playpauseBtn), 0.6 * play);
    EXPECT_LT(ink(*b.rewindBtn), 0.6 * rewind);
    c->disableEditMode(false);
    EXPECT_EQ(ink(*b.playpauseBtn), play);
}

TEST_F(TimelineModes, EditModeLocksWindingOnlyWithCGIDownloadPlayback) {
    struct Case {
        bool cgi, testNoCGI, locked;
    };
    auto c = make();
    for (const Case k : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << k.cgi << k.testNoCGI);
        device.isSupportCGIDownloadPB = k.cgi;
        device.testNotSupportCGIDownloadPB = k.testNoCGI;
        c->enableEditMode(false);
        EXPECT_EQ(c->buttons.rewindBtn->isEnabled(), !k.locked);
        EXPECT_EQ(c->buttons.forwardBtn->isEnabled(), !k.locked);
        c->disableEditMode(false);
        EXPECT_TRUE(c->buttons.rewindBtn->isEnabled());
        EXPECT_TRUE(c->buttons.forwardBtn->isEnabled());
    }
}

TEST_F(TimelineModes, EditModePausesPlaybackOrStopsTheViewAndTogglesWithTheButton) {
    auto c = make();
    transport.playing = true;
    c->btnEdit();  // playing: paused through the play button
    EXPECT_TRUE(c->isEditMode());
    EXPECT_EQ(transport.toggles, 1);
    EXPECT_FALSE(transport.playing);
    EXPECT_EQ(transport.edits, 0);
    c->btnEdit();  // leaving resumes
    EXPECT_FALSE(c->isEditMode());
    EXPECT_TRUE(transport.playing);
    transport.playing = false;
    c->btnEdit();  // not playing: the play view only stops its pictures
    EXPECT_EQ(transport.edits, 1);
    c->disableEditMode(false);
}

TEST_F(TimelineModes, HandlesSitOnTheRangeOrOutsideAtTheBounds) {
    auto c = make();
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    settle(*c);
    c->enableEditMode(false);
    ASSERT_EQ(c->layoutStyle(), 2);
    // The default clip: 30 s either side of the needle.
    const double needle = TimeLineView::timeIntervalFromTimeLineInfos({10, 15, 0, 3, 0, 3, 2024});
    EXPECT_EQ(c->headEditTimeInterval(), needle - 30);
    EXPECT_EQ(c->tailEditTimeInterval(), needle + 30);
    EXPECT_EQ(c->headDLTimeInterval(), needle - 30);
    EXPECT_EQ(c->tailDLTimeInterval(), needle + 30);
    // 10 s either side lies on the 640-point strip (a minute is 1024 points wide here).
    constexpr int kNormal = 1, kOutside = 2;
    EditTimeLineBKView& strip = *c->timelineBKView();
    c->setEditTimeIntervals(needle - 10, needle + 10);
    c->updateEditViews();
    EXPECT_EQ(strip.headEditViewBKState(), kNormal);
    EXPECT_EQ(strip.tailEditViewBKState(), kNormal);
    EXPECT_NEAR(strip.headEditViewCenter().x, 320 - 1024 / 6.0, 1);
    EXPECT_NEAR(strip.tailEditViewCenter().x, 320 + 1024 / 6.0, 1);
    // A clip that starts before the left view's minute: the head waits at the left bound.
    c->setEditTimeIntervals(needle - 120, needle + 10);
    c->updateEditViews();
    EXPECT_EQ(strip.headEditViewBKState(), kOutside);
    EXPECT_EQ(strip.headEditViewCenter().x, c->leftEditViewXBound());
    EXPECT_EQ(strip.tailEditViewBKState(), kNormal);
    // One past the right view's minute: the tail at the right bound.
    c->setEditTimeIntervals(needle - 10, needle + 150);
    c->updateEditViews();
    EXPECT_EQ(strip.tailEditViewBKState(), kOutside);
    EXPECT_EQ(strip.tailEditViewCenter().x, c->rightEditViewXBound());
    c->disableEditMode(false);
}

TEST_F(TimelineModes, HandlesDraggedByFingersSnapToSecondsAndKeepTheClip) {
    // The window lays the screen out for the main screen (kit::Screen's phone by default).
    auto window = kit::make<kit::Window>(kit::Screen::main().bounds());
    rig.parent = window;
    auto c = make();
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    clock->advance(std::chrono::milliseconds(600));  // the screen takes touches once faded in
    kit::SyntheticTouches fingers{*window, &*clock};
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    settle(*c);
    c->enableEditMode(false);
    const double needle = TimeLineView::timeIntervalFromTimeLineInfos({10, 15, 0, 3, 0, 3, 2024});
    c->setEditTimeIntervals(needle - 10, needle + 10);
    c->updateEditViews();
    EditTimeLineBKView& strip = *c->timelineBKView();
    window->layoutIfNeeded();
    const double perSecond = c->currTimeLinePlusView()->getIntervalCalibration();
    const double centre = strip.frame().size.width / 2;
    const double row = strip.frame().origin.y + strip.tailEditViewCenter().y;
    auto at = [&](double x) { return kit::Point{x, row}; };

    // The tail, dragged 6.3 s to the right, lands on the whole second before.
    fingers.down(1, at(strip.tailEditViewCenter().x));
    EXPECT_TRUE(c->isTouchedTailEditView());
    fingers.move(1, at(strip.tailEditViewCenter().x + 6.3 * perSecond));
    EXPECT_NEAR(c->tailEditTimeInterval(), needle + 16, 1);
    fingers.up(1);
    EXPECT_FALSE(c->isTouchedTailEditView());
    EXPECT_EQ(c->tailEditTimeInterval(), needle + 16);
    EXPECT_EQ(c->tailDLTimeInterval(), needle + 16);
    EXPECT_NEAR(strip.tailEditViewCenter().x, centre + 16 * perSecond, 1);
    // The head, 2.6 s to the right, rounds up to the next second; the tail stays.
    fingers.drag(at(strip.headEditViewCenter().x), at(strip.headEditViewCenter().x + 2.6 * perSecond));
    EXPECT_EQ(c->headEditTimeInterval(), needle - 7);
    EXPECT_EQ(c->headDLTimeInterval(), needle - 7);
    EXPECT_EQ(c->tailEditTimeInterval(), needle + 16);
    EXPECT_LE(c->headEditTimeInterval(), c->tailEditTimeInterval());
    c->disableEditMode(false);
}

TEST_F(TimelineModes, DownloadTakesTheHandlesRangeOrTheDialogsText) {
    auto c = make();
    const double head = TimeLineView::timeIntervalFromTimeLineInfos({10, 14, 30, 3, 0, 3, 2024});
    c->setEditTimeIntervals(head, head + 60);
    host.filePath = "/nowhere/clip.zkv";
    ASSERT_TRUE(c->startPBMultiCHDownload());
    EXPECT_EQ(host.asked.back(), (Host::Asked{std::time_t(head), std::time_t(head + 60), 0}));
    EXPECT_EQ(UtilityPB::shared().downloadFilePath, "/nowhere/clip.zkv");
    EXPECT_EQ(host.willDownload, 1);
    EXPECT_TRUE(c->isDisableTimeLineView());
    EXPECT_FALSE(c->timelineBKView()->isUserInteractionEnabled());
    settle(*c);
    EXPECT_EQ(player.opened().back(), (Player::Open{"1", std::time_t(head), std::time_t(head + 60), 2}));

    // The dialog's text: a whole start replaces the head, a short end keeps the tail's handle.
    ASSERT_TRUE(c->startPBMultiCHDownload(std::string("2024/03/03 10:00:05\n|\n2024/03/03 10:01")));
    const double typed = TimeLineView::timeIntervalFromTimeLineInfos({10, 0, 5, 3, 0, 3, 2024});
    EXPECT_EQ(c->headDLTimeInterval(), typed);
    EXPECT_EQ(c->tailDLTimeInterval(), head + 60);
    EXPECT_EQ(c->headEditTimeInterval(), head);  // the handles stay
    settle(*c);
    EXPECT_EQ(player.opened().back(), (Player::Open{"1", std::time_t(typed), std::time_t(head + 60), 2}));

    // No file from the host: nothing starts.
    c->stopPBMultiCHDownload();
    settle(*c);
    host.filePath.reset();
    const size_t opens = player.opened().size();
    EXPECT_FALSE(c->startPBMultiCHDownload());
    settle(*c);
    EXPECT_EQ(player.opened().size(), opens);
    EXPECT_EQ(host.willDownload, 2);
    EXPECT_FALSE(c->isDisableTimeLineView());
}

TEST_F(TimelineModes, CancellingMidDownloadRemovesItsOwnFilesAndNothingElse) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("timeline-cancel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> own{"clip.zkv", "clip.idx", "clip.grp"};
    const std::vector<std::string> others{"clip.zkv.bak", "other.zkv", "other.idx", "clip.mov"};
    for (const auto& name : own) std::ofstream(dir / name) << "partial";
    for (const auto& name : others) std::ofstream(dir / name) << "keep";
    auto c = make();
    kit::ProgressView progress;
    c->setTranscodeProgressView(&progress);
    host.filePath = (dir / "clip.zkv").string();
    ASSERT_TRUE(c->startPBMultiCHDownload());
    settle(*c);
    c->updateDownloadProgress(40);
    EXPECT_FLOAT_EQ(progress.progress(), 0.4f);
    c->updateDownloadProgress(101);
    EXPECT_FLOAT_EQ(progress.progress(), 0.4f);
    c->cancelDownload();
    EXPECT_FALSE(c->isDownloading());
    EXPECT_FALSE(c->isDisableTimeLineView());
    ASSERT_TRUE(runMainUntil([&] { return !c->removingDownloadFiles(); }));
    settle(*c);
    for (const auto& name : own) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(host.cancelled, 1);
    fs::remove_all(dir);
}

TEST_F(TimelineModes, ADownloadThatCannotOpenShowsTheErrorAfterACancel) {
    auto c = make();
    player.fail = true;
    host.filePath = "/nowhere/clip.zkv";
    c->setEditTimeIntervals(1000, 1060);
    ASSERT_TRUE(c->startPBMultiCHDownload());
    settle(*c);
    ASSERT_TRUE(runMainUntil([&] { return !player.opened().empty(); }));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(c->downloadFailed());
    EXPECT_TRUE(c->isDownloading());
    clock->advance(310ms);
    EXPECT_TRUE(c->downloadFailed());
    EXPECT_FALSE(c->isDownloading());
    EXPECT_FALSE(c->isDisableTimeLineView());
}

// The export dialog over the handles' range: its buttons, and what each choice starts.
class TimelineExport : public TimelineModes {
protected:
    void SetUp() override {
        window = kit::make<kit::Window>(kit::Rect{0, 0, 375, 667});
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        UtilityPB::shared().topViewController = [this] { return presenter.get(); };
    }
    void TearDown() override {
        UtilityPB::shared().topViewController = nullptr;
        TimelineModes::TearDown();
    }
    // The controller with a 60-s clip from 10:14:30 and the dialog open.
    std::shared_ptr<PBTimeLineController> openDialog(bool withPlayView = false) {
        auto c = make(0, withPlayView);
        c->setEditTimeIntervals(head, head + 60);
        host.filePath = "/nowhere/clip.zkv";
        c->btnCut();
        clock->advance(400ms);  // the show animation
        return c;
    }
    static void press(CommonAlertView& alert, int index) {
        alert.button(index)->sendActions(unsigned(kit::ControlEvent::TouchDown));
        kit::RunLoop::main().runUntilIdle();
    }
    const double head = TimeLineView::timeIntervalFromTimeLineInfos({10, 14, 30, 3, 0, 3, 2024});
    std::shared_ptr<kit::ViewController> presenter = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::Window> window;
};

TEST_F(TimelineExport, TheDialogShowsTheRangeAndTheThreeWays) {
    auto c = openDialog();
    CommonAlertView* dialog = c->transcodeAlertView();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->visible());
    EXPECT_EQ(dialog->titleLabel()->text(), "Export time range");
    EXPECT_EQ(dialog->messageLabel()->text(), "2024/03/03 10:14:30\n|\n2024/03/03 10:15:30");
    ASSERT_EQ(dialog->numberOfButtons(), 4);
    const char* titles[] = {"Cancel", "Email", "Other App", "Photo Album"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog->button(i)->title(), titles[i]) << i;

    // Cancel starts nothing; the next dialog replaces this one.
    press(*dialog, 0);
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(c->transcodeProgressAlertView(), nullptr);
    c->btnCut();
    EXPECT_NE(c->transcodeAlertView(), dialog);

    // Leaving the foreground presses the open dialog's cancel: it closes and nothing starts.
    clock->advance(400ms);
    CommonAlertView* second = c->transcodeAlertView();
    ASSERT_TRUE(second->visible());
    c->handleAppResignActive();
    clock->advance(200ms);
    EXPECT_FALSE(second->visible());
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(c->transcodeProgressAlertView(), nullptr);
    c->btnCut();

    // Leaving the screen takes the open dialog (in its own window) with it.
    clock->advance(400ms);
    auto open = std::static_pointer_cast<CommonAlertView>(c->transcodeAlertView()->shared_from_this());
    ASSERT_TRUE(open->visible());
    c.reset();
    ASSERT_TRUE(rig.release());
    EXPECT_FALSE(open->visible());
    EXPECT_EQ(open->bkWindow(), nullptr);
}

TEST_F(TimelineExport, MailOverTwentyMebibytesIsWarnedAndTheDialogStays) {
    struct Case {
        int64_t bytes;
        bool warned;
    } cases[] = {{0, false}, {20'971'520, false}, {20'971'521, true}, {64 * 1024 * 1024 + 5, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes);
        {
            auto c = openDialog();
            c->setManualDownloadSize(k.bytes);
            CommonAlertView* dialog = c->transcodeAlertView();
            press(*dialog, 1);
            if (k.warned) {
                ASSERT_NE(c->mailSizeAlert(), nullptr);
                EXPECT_EQ(presenter->presentedViewController(), c->mailSizeAlert());
                const std::string mib = std::to_string(k.bytes / (1024 * 1024));
                EXPECT_EQ(c->mailSizeAlert()->message(),
                          "Your mail size is " + mib + "MB, may exceed the recipient server's limits");
                EXPECT_TRUE(dialog->visible());
                EXPECT_TRUE(host.asked.empty());
                EXPECT_EQ(c->transcodeProgressAlertView(), nullptr);
                presenter->dismiss(false);
            } else {
                EXPECT_EQ(c->mailSizeAlert(), nullptr);
                EXPECT_EQ(c->faIndex(), 1);
                ASSERT_NE(c->transcodeProgressAlertView(), nullptr);
                EXPECT_EQ(c->transcodeProgressAlertView()->titleLabel()->text(), "Downloading");
                ASSERT_EQ(host.asked.size(), 1u);
                EXPECT_EQ(host.asked.back(), (Host::Asked{std::time_t(head), std::time_t(head + 60), 0}));
                EXPECT_TRUE(c->isDownloading());
                settle(*c);
                c->stopPBMultiCHDownload();
                settle(*c);
            }
        }
        host.asked.clear();
        ASSERT_TRUE(rig.release());
    }
}

TEST_F(TimelineExport, AnAlbumTheUserDeniedStartsNothing) {
    for (const bool denied : {true, false}) {
        SCOPED_TRACE(denied);
        host.albumDenied = denied;
        {
            auto c = openDialog();
            press(*c->transcodeAlertView(), 3);
            EXPECT_EQ(host.asked.empty(), denied);
            EXPECT_EQ(host.willDownload, denied ? 0 : 1);
            EXPECT_EQ(c->transcodeProgressAlertView() != nullptr, !denied);
            EXPECT_EQ(c->faIndex(), denied ? 0 : 3);
            EXPECT_EQ(c->isDownloading(), !denied);
            settle(*c);
            if (!denied) c->stopPBMultiCHDownload();
            settle(*c);
        }
        host.asked.clear();
        host.willDownload = 0;
        ASSERT_TRUE(rig.release());
    }
}

// The progress alert's cancel, pressed by the user or by leaving the foreground.
TEST_F(TimelineExport, TheProgressAlertsCancelStopsTheDownloadAndRemovesItsFiles) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("timeline-export-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        void (*cancel)(PBTimeLineController&, CommonAlertView&);
    } const cases[] = {
        {"its button", [](PBTimeLineController&, CommonAlertView& progress) { press(progress, 0); }},
        {"leaving the foreground", [](PBTimeLineController& c, CommonAlertView&) { c.handleAppResignActive(); }}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::create_directories(dir);
        {
            auto c = openDialog();
            host.filePath = (dir / "clip.zkv").string();
            press(*c->transcodeAlertView(), 2);
            EXPECT_EQ(c->faIndex(), 2);
            CommonAlertView* progress = c->transcodeProgressAlertView();
            ASSERT_NE(progress, nullptr);
            clock->advance(400ms);
            EXPECT_TRUE(progress->visible());
            // The progress bar is the alert's own view; the download moves it.
            ASSERT_NE(c->transcodeProgressView(), nullptr);
            EXPECT_EQ(progress->extendView(), c->transcodeProgressView());
            settle(*c);
            for (const char* name : {"clip.zkv", "clip.idx", "clip.grp", "other.zkv"})
                std::ofstream(dir / name) << "partial";
            c->updateDownloadProgress(55);
            EXPECT_FLOAT_EQ(c->transcodeProgressView()->progress(), 0.55f);

            k.cancel(*c, *progress);
            EXPECT_FALSE(c->isDownloading());
            EXPECT_TRUE(progress->visible());  // closed 0.3 s after the cancel
            clock->advance(310ms);
            EXPECT_FALSE(progress->visible());
            ASSERT_TRUE(runMainUntil([&] { return !c->removingDownloadFiles(); }));
            settle(*c);
            for (const char* name : {"clip.zkv", "clip.idx", "clip.grp"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
            EXPECT_TRUE(fs::exists(dir / "other.zkv"));
            EXPECT_EQ(host.cancelled, 1);

            // A second export reuses the alert with the bar back at 0.
            c->btnCut();
            press(*c->transcodeAlertView(), 1);
            EXPECT_EQ(c->transcodeProgressAlertView(), progress);
            EXPECT_FLOAT_EQ(c->transcodeProgressView()->progress(), 0.f);
            settle(*c);
            c->stopPBMultiCHDownload();
            settle(*c);
        }
        fs::remove_all(dir);
        host.cancelled = 0;
        ASSERT_TRUE(rig.release());
    }
}

// Once downloaded, the alert tells of the conversion; the next export's says "Downloading" again.
TEST_F(TimelineExport, TheProgressAlertIsRetitledWhileConverting) {
    host.alertTexts = {{kPBAlertDownloading, "Downloading"}, {kPBAlertTranscoding, "Transcoding"}};
    auto c = openDialog();
    press(*c->transcodeAlertView(), 1);
    CommonAlertView* progress = c->transcodeProgressAlertView();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->titleLabel()->text(), "Downloading");
    settle(*c);
    c->updateDownloadProgress(100);
    c->didDownloadFile();  // as the play view reports the end of the download
    EXPECT_TRUE(c->bTranscodeProc());
    EXPECT_EQ(progress->titleLabel()->text(), "Transcoding");
    EXPECT_FLOAT_EQ(c->transcodeProgressView()->progress(), 0.f);
    c->closeProgressView();  // as the play view ends the conversion

    c->btnCut();
    press(*c->transcodeAlertView(), 1);
    EXPECT_EQ(c->transcodeProgressAlertView(), progress);
    EXPECT_EQ(progress->titleLabel()->text(), "Downloading");
    settle(*c);
    c->stopPBMultiCHDownload();
    settle(*c);
}

// A download that cannot open closes the progress alert, and the error shows once the alert has
// gone; without a progress alert it shows at once. Before, the alert stayed over the error.
TEST_F(TimelineExport, ADownloadThatCannotOpenClosesTheProgressAlertBeforeTheError) {
    host.alertTexts = {{kPBAlertDownloadFailed, "Download failed!"}, {kPBAlertOK, "OK"}};
    struct Case {
        const char* name;
        bool throughDialog;
        std::chrono::milliseconds errorAfter;  // after the cancel that follows the failure
    } const cases[] = {{"through the dialog", true, 300ms}, {"without the progress alert", false, 0ms}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        {
            auto c = openDialog(true);
            player.fail = true;
            player.hold = true;  // the failure comes once the progress alert is up
            CommonAlertView* progress = nullptr;
            if (k.throughDialog) {
                press(*c->transcodeAlertView(), 1);
                progress = c->transcodeProgressAlertView();
                clock->advance(400ms);
                ASSERT_TRUE(progress && progress->visible());
            } else {
                c->transcodeAlertView()->dismissWithClickedButtonIndex(0, false);
                ASSERT_TRUE(c->startPBMultiCHDownload());
            }
            player.hold = false;
            // The play controller's cancel has run: the play view left its download mode.
            ASSERT_TRUE(runMainUntil([&] { return !c->pbTimeLinePlayView()->isPBDownloadState(); }));
            auto shown = [&] {
                auto* alert = dynamic_cast<kit::AlertController*>(presenter->presentedViewController());
                return alert ? alert->alertTitle() : "";
            };
            clock->advance(310ms);
            EXPECT_TRUE(c->downloadFailed());
            EXPECT_FALSE(c->isDownloading());
            if (k.errorAfter > 0ms) {
                EXPECT_EQ(shown(), "");
                clock->advance(150ms);
                EXPECT_FALSE(progress->visible());
                EXPECT_EQ(shown(), "");
                clock->advance(k.errorAfter - 150ms + 10ms);
            }
            EXPECT_EQ(shown(), "Download failed!");
            presenter->dismiss(false);
            kit::RunLoop::main().runUntilIdle();
        }
        player.fail = false;
        ASSERT_TRUE(rig.release());
    }
}

// The session's no-record notice during an export closes the progress alert.
TEST_F(TimelineExport, ANoRecordNoticeDuringAnExportClosesTheProgressAlert) {
    auto c = openDialog(true);
    press(*c->transcodeAlertView(), 1);
    CommonAlertView* progress = c->transcodeProgressAlertView();
    clock->advance(400ms);
    ASSERT_TRUE(progress && progress->visible());
    settle(*c);
    c->pbTimeLinePlayView()->errRecData();
    clock->advance(150ms);
    EXPECT_FALSE(progress->visible());
    c->stopPBMultiCHDownload();
    settle(*c);
}

TEST_F(TimelineExport, TheHostsTimePageRangeHoldsForTheNextDialogOnly) {
    auto c = openDialog();
    const std::string typed = "2024/03/03 10:20:00\n|\n2024/03/03 10:21:00";
    c->setManualDownloadTime(typed);  // no time page open: ignored
    c->btnCut();
    EXPECT_EQ(c->transcodeAlertView()->messageLabel()->text(), "2024/03/03 10:14:30\n|\n2024/03/03 10:15:30");

    c->isExternalTimeLayout = true;
    c->setManualDownloadTime(typed);
    c->btnCut();
    EXPECT_EQ(c->transcodeAlertView()->messageLabel()->text(), typed);
    // The download takes the dialog's range; the dialog then forgets it.
    press(*c->transcodeAlertView(), 1);
    const double from = TimeLineView::timeIntervalFromTimeLineInfos({10, 20, 0, 3, 0, 3, 2024});
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked.back(), (Host::Asked{std::time_t(from), std::time_t(from + 60), 0}));
    settle(*c);
    c->stopPBMultiCHDownload();
    settle(*c);
    c->btnCut();
    EXPECT_EQ(c->transcodeAlertView()->messageLabel()->text(), "2024/03/03 10:14:30\n|\n2024/03/03 10:15:30");
    c->isExternalTimeLayout = false;
}

// The combo's rows as the user sees them, and the code the download then asks for.
TEST_F(TimelineExport, TheResolutionComboChoosesTheDownloadsStream) {
    host.alertTexts = {{18, "Res Low"}, {19, "Res High"}};
    auto c = openDialog();
    CommonAlertView* dialog = c->transcodeAlertView();
    // A clear 240 x 50 view in the dialog, the one-row combo centred in it.
    kit::View* holder = dialog->extendView();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->frame().size, (kit::Size{240, 50}));
    ComboView* combo = c->resolutionComboView();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->superview(), holder);
    EXPECT_EQ(combo->frame().origin, (kit::Point{0, 10}));
    EXPECT_EQ(combo->comboTableView().rowHeight(), 30);
    EXPECT_EQ(combo->dropDownCount(), 2);
    EXPECT_TRUE(combo->isDropDownModal());
    ASSERT_NE(c->resolutionPullUpLabel(), nullptr);
    EXPECT_EQ(c->resolutionPullUpLabel()->text(), "Res High");
    EXPECT_EQ(playviewtest::PictureHost::idOf(c->resolutionPullUpLabel()->superview()->contents()), 67);
    EXPECT_EQ(c->getPBMultiCHDLResolution(), 0);

    // Dropped down: low, then high; the row chosen is what the download asks for.
    struct Case {
        int row;
        const char* label;
        int code;
    } cases[] = {{0, "Res Low", 6}, {1, "Res High", 0}, {0, "Res Low", 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        combo->selectRow(0);
        ASSERT_EQ(combo->comboState(), 1);
        combo->selectRow(k.row + 1);
        EXPECT_EQ(combo->comboState(), 0);
        EXPECT_EQ(c->getPBMultiCHDLResolution(), k.code);
        EXPECT_EQ(c->resolutionPullUpLabel()->text(), k.label);
    }

    // A new dialog starts at high again, unless it comes back from the host's time page.
    c->btnCut();
    clock->advance(400ms);
    EXPECT_EQ(c->getPBMultiCHDLResolution(), 0);
    EXPECT_EQ(c->resolutionPullUpLabel()->text(), "Res High");
    c->resolutionComboView()->selectRow(0);
    c->resolutionComboView()->selectRow(1);
    c->isExternalTimeLayout = true;
    c->btnCut();
    clock->advance(400ms);
    EXPECT_EQ(c->getPBMultiCHDLResolution(), 6);
    EXPECT_EQ(c->resolutionPullUpLabel()->text(), "Res Low");
    c->isExternalTimeLayout = false;
}

// The shading, as text: each mask's frame and alpha, and the cursor line's alpha.
std::string shading(PBTimeLineController& c) {
    std::ostringstream out;
    for (kit::View* mask : {c.timelineBackgroundMaskViewLeft(), c.timelineBackgroundMaskViewRight()}) {
        const kit::Rect f = mask->frame();
        out << f.minX() << ".." << f.maxX() << " y " << f.minY() << " h " << f.height() << " a " << mask->alpha()
            << "; ";
    }
    out << "cursor " << c.pbIndicator()->alpha();
    return out.str();
}

TEST_F(TimelineExport, TheTimelineIsShadedOutsideTheClipWhileTheDialogIsOpen) {
    auto c = openDialog(true);
    press(*c->transcodeAlertView(), 0);
    clock->advance(400ms);
    EditTimeLineBKView* strip = c->timelineBKView();
    strip->setHeadEditViewX(300);
    strip->setTailEditViewX(420);
    const kit::Rect background = c->timelineBackgroundView()->frame();
    const kit::Rect border = strip->borderEditViewFrame();
    const double head = strip->headEditViewCenter().x, tail = strip->tailEditViewCenter().x;
    ASSERT_LT(background.minX(), head);
    ASSERT_LT(tail, background.maxX());
    std::ostringstream band;
    band << " y " << border.minY() << " h " << border.height();
    EXPECT_EQ(c->pbIndicator()->alpha(), 1);

    // Opened: the left mask runs from the timeline's left edge to the head's centre, the right
    // one from the tail's centre to the right edge; the cursor line goes.
    c->btnCut();
    clock->advance(200ms);
    std::ostringstream shown;
    shown << background.minX() << ".." << head << band.str() << " a 0.8; " << tail << ".." << background.maxX()
          << band.str() << " a 0.8; cursor 0";
    EXPECT_EQ(shading(*c), shown.str());

    // Each way out of the dialog but an export takes the shading away: cancel, the album the
    // user denied, the progress alert's cancel (the download keeps it).
    auto alphas = [&] {
        std::ostringstream out;
        out << c->timelineBackgroundMaskViewLeft()->alpha() << " " << c->timelineBackgroundMaskViewRight()->alpha()
            << " cursor " << c->pbIndicator()->alpha();
        return out.str();
    };
    struct Way {
        const char* name;
        int button;
        bool albumDenied;
        std::string after;
    } const ways[] = {{"cancel", 0, false, "0 0 cursor 1"},
                      {"album denied", 3, true, "0 0 cursor 1"},
                      {"other app", 2, false, "0.8 0.8 cursor 0"}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        host.albumDenied = w.albumDenied;
        c->btnCut();
        clock->advance(400ms);
        ASSERT_EQ(alphas(), "0.8 0.8 cursor 0");
        press(*c->transcodeAlertView(), w.button);
        clock->advance(400ms);
        EXPECT_EQ(alphas(), w.after);
    }
    settle(*c);
    press(*c->transcodeProgressAlertView(), 0);
    clock->advance(400ms);
    EXPECT_EQ(alphas(), "0 0 cursor 1");
    ASSERT_TRUE(runMainUntil([&] { return !c->removingDownloadFiles(); }));
    settle(*c);
}

// The dialog's time line asks the host for its time page with the range, the channel and the
// resolution; a host without one gives the dialog back as it was.
TEST_F(TimelineExport, TheTimeLineOpensTheHostsTimePage) {
    auto c = openDialog();
    c->resolutionComboView()->selectRow(0);
    c->resolutionComboView()->selectRow(1);  // low
    CommonAlertView* dialog = c->transcodeAlertView();
    ASSERT_NE(dialog->timeButton(), nullptr);
    dialog->timeButton()->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(host.timePages.size(), 1u);
    EXPECT_EQ(host.timePages[0], "2024/03/03 10:14:30\n|\n2024/03/03 10:15:30 @ 0:6");
    EXPECT_TRUE(c->isExternalTimeLayout);
    EXPECT_FALSE(dialog->visible());

    // The page's range comes back; the dialog opens again with it and with low resolution.
    const std::string typed = "2024/03/03 10:20:00\n|\n2024/03/03 10:30:00";
    c->setManualDownloadTime(typed);
    c->btnCut();
    c->isExternalTimeLayout = false;
    EXPECT_EQ(c->transcodeAlertView()->messageLabel()->text(), typed);
    EXPECT_EQ(c->getPBMultiCHDLResolution(), 6);

    // No page from the host: the same dialog at once, the layout flag down.
    host.timePageOpens = false;
    clock->advance(400ms);
    dialog = c->transcodeAlertView();
    dialog->timeButton()->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(host.timePages.size(), 2u);
    EXPECT_EQ(host.timePages[1], typed + " @ 0:6");
    EXPECT_FALSE(c->isExternalTimeLayout);
    ASSERT_NE(c->transcodeAlertView(), dialog);
    clock->advance(400ms);
    EXPECT_TRUE(c->transcodeAlertView()->visible());
    EXPECT_EQ(c->transcodeAlertView()->messageLabel()->text(), typed);
    EXPECT_EQ(c->getPBMultiCHDLResolution(), 6);
}

TEST_F(TimelineModes, RoundingFollowsTheScale) {
    auto c = make();
    const double head = TimeLineView::timeIntervalFromTimeLineInfos({10, 17, 42, 3, 0, 3, 2024});
    struct Case {
        int scale;
        _TimeLineInfos head, tail;
    };
    for (const Case& k : {Case{0, {10, 0, 0, 3, 0, 3, 2024}, {10, 0, 0, 3, 0, 3, 2024}},
                          Case{1, {10, 17, 0, 3, 0, 3, 2024}, {10, 18, 0, 3, 0, 3, 2024}},
                          Case{2, {10, 17, 42, 3, 0, 3, 2024}, {10, 18, 42, 3, 0, 3, 2024}}}) {
        SCOPED_TRACE(k.scale);
        c->updateTimelineCalibration(k.scale);
        c->setEditTimeIntervals(head, head + 60);
        c->updateEditTimeIntervals();
        EXPECT_EQ(c->headEditTimeInterval(), TimeLineView::timeIntervalFromTimeLineInfos(k.head));
        EXPECT_EQ(c->tailDLTimeInterval(), TimeLineView::timeIntervalFromTimeLineInfos(k.tail));
    }
}

TEST_F(TimelineModes, DeleteAndAudioModesMoveTheLandscapeBottomControls) {
    auto c = make();  // 640 x 480: landscape
    c->enableDeleteMode(false);
    EXPECT_TRUE(c->isDeleteMode());
    EXPECT_FALSE(c->isForwardBottomCtrlViewsLandscape());
    c->disableDeleteMode(false);
    EXPECT_FALSE(c->isDeleteMode());
    EXPECT_TRUE(c->isForwardBottomCtrlViewsLandscape());
    // The first leave of audio mode comes while the screen opens: the controls stay back.
    c->enableAudioMode(false);
    EXPECT_TRUE(c->isAudioMode());
    c->disableAudioMode(false);
    EXPECT_FALSE(c->isAudioMode());
    EXPECT_FALSE(c->isForwardBottomCtrlViewsLandscape());
    c->enableAudioMode(false);
    c->disableAudioMode(false);
    EXPECT_TRUE(c->isForwardBottomCtrlViewsLandscape());
    // Audio type 1 has no audio mode; type 2 does not exist.
    c->switchAudioType(2);
    EXPECT_EQ(c->audioType(), 0);
    c->switchAudioType(1);
    c->enableAudioMode(false);
    EXPECT_FALSE(c->isAudioMode());
}

TEST_F(TimelineModes, EditButtonShowsForOneChannel) {
    auto c = make();
    c->supportEdit(true);
    EXPECT_FALSE(c->buttons.editBtn->isHidden());  // "1": one channel played
    EXPECT_TRUE(c->buttons.cutBtn->isHidden());
    c->addChannel("2");
    c->updateEditBtns();
    EXPECT_TRUE(c->buttons.editBtn->isHidden());
    // Enlarging one of the grid's channels shows it, the grid again hides it.
    ChannelDynamicalView& grid = *c->channelDynamicalView();
    ChannelStateView* cell = grid.channelStateViewFromChNum(2);
    ASSERT_NE(cell, nullptr);
    grid.switchChannelStateView(cell, false);
    ASSERT_EQ(grid.channelSwitchState(), 1);
    EXPECT_FALSE(c->buttons.editBtn->isHidden());
    grid.switchFullCutFromChannelStateView(cell, false);
    ASSERT_EQ(grid.channelSwitchState(), 0);
    EXPECT_TRUE(c->buttons.editBtn->isHidden());
    c->supportEdit(false);
    EXPECT_TRUE(c->buttons.editBtn->isHidden());
    settle(*c);
}

// The audio button shows whether the grid's audio mode is on; with one channel it follows the
// selected speaker and rests without one. The strip's play button takes the play view's picture.
TEST_F(TimelineModes, AudioAndPlayButtonPicturesFollowTheirState) {
    auto c = make(0, true);
    ASSERT_NE(c->pbTimeLinePlayView(), nullptr);
    kit::Button& audio = *c->pbTimeLinePlayView()->audioBtn;
    auto shown = [](const kit::Image& image) { return playviewtest::PictureHost::idOf(image); };
    c->switchAudioType(0);
    EXPECT_EQ(shown(audio.image(kit::StateNormal)), 57);
    c->enableAudioMode(false);
    c->updateAudioBtnImage();
    EXPECT_EQ(shown(audio.image(kit::StateNormal)), 58);
    EXPECT_EQ(shown(audio.image(kit::StateHighlighted)), 58);
    c->disableAudioMode(false);
    c->updateAudioBtnImage();
    EXPECT_EQ(shown(audio.image(kit::StateNormal)), 57);

    c->switchAudioType(1);
    EXPECT_FALSE(audio.isEnabled());
    EXPECT_TRUE(audio.image(kit::StateNormal).isNull());
    c->updateAudioBtnImage();  // a recorder without a chosen speaker: off
    EXPECT_EQ(shown(audio.image(kit::StateNormal)), 18);

    c->setPlayPauseBtnImage(pbHostImage(36));
    EXPECT_EQ(shown(c->buttons.playpauseBtn->backgroundImage(kit::StateNormal)), 36);
    EXPECT_EQ(shown(c->buttons.playpauseBtn->backgroundImage(kit::StateHighlighted)), 36);
    settle(*c);
}

// The control toolbar's row in 16-cut mode: gravity after the delete button (or at the start),
// the split chain centred 1 pt low, each after the one before; the resolution button 6 pt after
// the last shown split, or 8 pt after gravity while the 2x2 split is hidden, centred 2 pt low.
TEST_F(TimelineModes, ToolbarRowFollowsTheShownButtons) {
    UtilityPB::shared().is16CutMode = true;
    auto c = make(0, true);
    auto& b = c->buttons;
    ASSERT_TRUE(b.gravityBtn && b.deleteBtn && b.settingPanelBtn && b.closeBtn && b.split2x2Btn && b.split2x3Btn &&
                b.split3x3Btn && b.split4x4Btn);
    ASSERT_FALSE(b.deleteBtn->isHidden());  // a recorder
    b.resolutionBtnYEQ->setFrame({0, 0, 40, 30});
    b.resolutionBtnYEQ->setHidden(false);
    const double height = c->pbTimeLinePlayView()->ctrlToolbar->frame().height();
    auto centredY = [&](const kit::Button& button, double lower) { return (height - button.frame().height()) / 2 + lower; };

    c->layoutToolbarRow();
    EXPECT_EQ(b.gravityBtn->frame().x(), b.deleteBtn->frame().maxX() + 6);
    EXPECT_EQ(b.resolutionBtnYEQ->frame().x(), b.gravityBtn->frame().maxX() + 8);  // no split shown
    EXPECT_EQ(b.resolutionBtnYEQ->frame().y(), centredY(*b.resolutionBtnYEQ, 2));

    b.split2x2Btn->setHidden(false);
    b.split3x3Btn->setHidden(false);
    c->layoutToolbarRow();
    EXPECT_EQ(b.split2x2Btn->frame().x(), b.gravityBtn->frame().maxX() + 6);
    EXPECT_EQ(b.split2x3Btn->frame().x(), b.split2x2Btn->frame().maxX() + 6);
    EXPECT_EQ(b.split3x3Btn->frame().x(), b.split2x3Btn->frame().maxX() + 6);
    for (auto* split : {&b.split2x2Btn, &b.split2x3Btn, &b.split3x3Btn, &b.split4x4Btn})
        EXPECT_EQ((*split)->frame().y(), centredY(**split, 1));
    EXPECT_EQ(b.resolutionBtnYEQ->frame().x(), b.split3x3Btn->frame().maxX() + 6);  // the last shown

    // Without the delete and settings buttons the row starts at the edge.
    b.deleteBtn->setHidden(true);
    c->layoutToolbarRow();
    EXPECT_EQ(b.gravityBtn->frame().x(), 6);
    EXPECT_EQ(b.split2x2Btn->frame().x(), b.gravityBtn->frame().maxX() + 6);
    settle(*c);
}

TEST_F(TimelineModes, RTSPWindingTakesTheLowStreamAndPlayGivesTheHighOneBack) {
    pbLibraryValues().downloadResolutionIndex = 0;  // high resolution
    UtilityPB::shared().isRTSPPlayback = true;
    auto c = make();
    ASSERT_EQ(c->pbRecordResolutionVal(), 0);
    c->btnRewind();
    EXPECT_EQ(host.paths, std::vector<int>{0});
    EXPECT_FALSE(c->resolutionButtonEnabled());
    EXPECT_EQ(transport.winds, 0);  // the wind waits for the stream switch
    clock->advance(290ms);
    EXPECT_EQ(transport.winds, 0);
    clock->advance(20ms);
    EXPECT_EQ(transport.winds, 1);
    EXPECT_EQ(transport.mode, 3);

    c->btnPlayPause(PBPlaySender::Button);
    EXPECT_EQ(transport.toggles, 1);
    EXPECT_TRUE(c->resolutionButtonEnabled());
    clock->advance(590ms);
    EXPECT_EQ(host.paths, std::vector<int>{0});
    clock->advance(20ms);
    EXPECT_EQ(host.paths, (std::vector<int>{0, 1}));

    // Forward the same way; the play view reporting normal play recovers 0.2 s later.
    c->btnForward();
    EXPECT_EQ(host.paths, (std::vector<int>{0, 1, 0}));
    clock->advance(310ms);
    EXPECT_EQ(transport.mode, 4);
    c->RecoverResStatus();
    EXPECT_TRUE(c->resolutionButtonEnabled());
    clock->advance(190ms);
    EXPECT_EQ(host.paths.size(), 3u);
    clock->advance(20ms);
    EXPECT_EQ(host.paths, (std::vector<int>{0, 1, 0, 1}));
}

// RTSP playback follows the finger by seeks: every 0.5 s while the timeline is held, to the time
// under the needle, and once more where it is let go over a recording; none over an empty stretch.
TEST_F(TimelineModes, RTSPDragSeeksEveryHalfSecondAndWhereItIsLetGoOverARecording) {
    timelinetest::ScopedOpenScrollGate gate;
    UtilityPB::shared().isRTSPPlayback = true;
    auto c = make();
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_TRUE(runMainUntil([&] { return !c->cgiTreadRunning() && c->recordUnderCursor(); }));
    InfiniteScrollView& scroller = *c->timelineInfiniteScrollView();
    auto needleTo = [&](const PBCivil& at) {
        TimeLinePlusView* centre = c->currTimeLinePlusView();
        scroller.setContentOffsetFromPrevBoundary(
            centre->posForTime(pbTimeLineInfosOf(pbMoment(at))).x - centre->getReservedWidth(), false);
    };

    scroller.model().scrollViewWillBeginDragging();
    needleTo({2024, 3, 3, 10, 5, 0});
    for (int step = 0; step < 4; ++step) clock->advance(500ms);
    ASSERT_EQ(host.seeks.size(), 4u) << "held still for 2 s";
    const PBCivil t = pbCivil(pbScrolledDate(c->selectedTime(), c->currTimeLinePlusView()->timeForPos(
        {scroller.getContentOffsetBetweenBoundaries() + c->currTimeLinePlusView()->getReservedWidth(), 0}), 0));
    const std::string at = std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
                           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
    EXPECT_EQ(host.seeks, std::vector<std::string>(4, at));
    scroller.model().scrollViewDidEndDragging(false);
    EXPECT_EQ(host.seeks, std::vector<std::string>(5, at)) << "one where it is let go";
    clock->advance(1500ms);
    EXPECT_EQ(host.seeks.size(), 5u) << "none once let go";

    scroller.model().scrollViewWillBeginDragging();
    needleTo({2024, 3, 3, 10, 45, 0});
    scroller.model().scrollViewDidEndDragging(false);
    clock->advance(1s);
    EXPECT_EQ(host.seeks.size(), 5u) << "none over an empty stretch";
}

TEST_F(TimelineModes, WindingWithoutTheResolutionHandOver) {
    struct Case {
        const char* name;
        bool rtsp;
        int resolution;
        bool buttonShown;
        int mode;
        std::vector<int> paths;
        bool waits;
    };
    for (const Case& k : {Case{"CGI", false, 0, true, 1, {}, false},
                          Case{"low resolution", true, 6, true, 1, {}, true},
                          Case{"no resolution button", true, 0, false, 1, {}, false},
                          Case{"already winding", true, 0, true, 3, {}, false}}) {
        SCOPED_TRACE(k.name);
        pbLibraryValues().downloadResolutionIndex = k.resolution;
        UtilityPB::shared().isRTSPPlayback = k.rtsp;
        ASSERT_TRUE(rig.release());
        transport = Transport{};
        transport.mode = k.mode;
        auto c = make();
        c->buttons.resolutionBtnYEQ->setHidden(!k.buttonShown);
        host.paths.clear();
        c->btnRewind();
        EXPECT_EQ(host.paths, k.paths);
        EXPECT_EQ(transport.winds, k.waits ? 0 : 1);
        clock->advance(310ms);
        EXPECT_EQ(transport.winds, 1);
    }
}

// What the play view's Play after an ended playback asks before it starts anew at the needle
// (the real controller answered no: Play only replayed the ended session from its start).
TEST_F(TimelineModes, ARecordingIsAvailableUnderTheNeedleOnceTheDaysRecordsCame) {
    auto c = make();
    const PBTimeLineControllerPort& port = *c;
    EXPECT_FALSE(port.checkMinAvailable());  // no records yet
    struct Case {
        PBCivil needle;
        bool available;
    };
    for (const Case& k : {Case{{2024, 3, 3, 10, 15, 0}, true}, Case{{2024, 3, 3, 11, 0, 0}, false},
                          Case{{2024, 3, 3, 9, 50, 0}, false}, Case{{2024, 3, 3, 10, 25, 0}, true}}) {
        SCOPED_TRACE(testing::Message() << k.needle.hour << ":" << k.needle.minute);
        c->setSelectedDate(pbMoment(k.needle));
        settle(*c);
        EXPECT_EQ(port.checkMinAvailable(), k.available);
    }
}

TEST_F(TimelineModes, PlayPressStartsWithoutASessionAndIsIgnoredWhenNotValid) {
    auto c = make();
    c->initSemaphore();
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    settle(*c);
    transport.session = false;
    c->btnPlayPause(PBPlaySender::Button);  // no session: playback starts at the needle
    EXPECT_EQ(transport.toggles, 0);
    settle(*c);
    EXPECT_FALSE(c->playbackOccupiedFlag());
    transport.session = true;
    c->btnPlayPause(PBPlaySender::Button);
    EXPECT_EQ(transport.toggles, 1);

    // RTSP, 16-cut, one channel enlarged that the host's list lacks: the press is ignored.
    UtilityPB::shared().isRTSPPlayback = true;
    UtilityPB::shared().is16CutMode = true;
    auto* grid = c->channelDynamicalView();
    ASSERT_TRUE(grid);
    grid->switchChannelStateView(grid->channelStateViewFromChNum(1), false);
    ASSERT_EQ(grid->channelSwitchState(), 1);
    host.hostList = "2,3,*,*";
    EXPECT_FALSE(c->cmdValid());
    c->btnPlayPause(PBPlaySender::Button);
    EXPECT_EQ(transport.toggles, 1);
    host.hostList = "2,1,*,*";
    EXPECT_TRUE(c->cmdValid());
    c->btnPlayPause(PBPlaySender::Button);
    EXPECT_EQ(transport.toggles, 2);
}

TEST(TimelineCmdValid, OnlyTheEnlargedChannelOfTheHostListBlocksNothing) {
    struct Case {
        bool rtsp, cut16, single;
        std::optional<std::string> list;
        int enlarged;
        bool valid;
    };
    for (const Case& k : {Case{false, true, true, "2,3", 1, true}, Case{true, false, true, "2,3", 1, true},
                          Case{true, true, false, "2,3", 1, true}, Case{true, true, true, std::nullopt, 1, true},
                          Case{true, true, true, "2,3", 1, false}, Case{true, true, true, "2,3,*,*", 3, true},
                          Case{true, true, true, "12,*", 1, false}, Case{true, true, true, "", 1, false}}) {
        SCOPED_TRACE(k.list.value_or("none") + " " + std::to_string(k.enlarged));
        EXPECT_EQ(screens::pbCmdValid(k.rtsp, k.cut16, k.single, k.list, k.enlarged), k.valid);
    }
}

TEST_F(TimelineModes, BackDuringASearchLeavesAfterIt) {
    auto c = make(3000);
    std::vector<PBLeaveSender> left;
    c->finishLeaving = [&](PBLeaveSender s) { left.push_back(s); };
    EXPECT_FALSE(c->handleWaitThread(PBLeaveSender::Back));  // nothing running: the caller leaves
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_TRUE(c->cgiTreadRunning());
    EXPECT_TRUE(c->handleWaitThread(PBLeaveSender::Back));
    EXPECT_FALSE(c->active.load());
    EXPECT_TRUE(host.loading);
    EXPECT_TRUE(c->handleWaitThread(PBLeaveSender::Back));  // one wait
    clock->advance(1s);
    EXPECT_TRUE(left.empty());
    ASSERT_TRUE(runMainUntil([&] { return !c->cgiTreadRunning(); }, 20000));
    clock->advance(200ms);
    EXPECT_EQ(left, std::vector<PBLeaveSender>{PBLeaveSender::Back});
    EXPECT_FALSE(c->leaveWaitTimedOut());
    EXPECT_FALSE(host.loading);
}

TEST_F(TimelineModes, ASearchThatNeverEndsGivesTheErrorWithinTheBound) {
    auto c = make(120000);
    std::vector<PBLeaveSender> left;
    c->finishLeaving = [&](PBLeaveSender s) { left.push_back(s); };
    c->active = true;
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    ASSERT_TRUE(c->handleWaitThread(PBLeaveSender::LiveButton));
    clock->advance(screens::PBLeaveWait::kLimit - 200ms);
    EXPECT_TRUE(left.empty());
    clock->advance(400ms);
    EXPECT_EQ(left, std::vector<PBLeaveSender>{PBLeaveSender::LiveButton});
    EXPECT_TRUE(c->leaveWaitTimedOut());
    EXPECT_FALSE(host.loading);
    EXPECT_TRUE(c->cgiTreadRunning());
    // The recorder goes (on the real clock): the search ends and the release can complete.
    clock.reset();
    sim.reset();
}

// The playback's waiting indicator is the host's: asked for when a start begins and given back
// once the session has opened, or when the screen leaves while the device still keeps the start.
TEST_F(TimelineModes, APlaybackStartShowsTheHostsIndicatorUntilItOpensOrTheScreenLeaves) {
    auto c = make();
    c->initSemaphore();
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 0}));
    settle(*c);
    host.loadingAsked.clear();
    ASSERT_EQ(c->startPBMultiCHResult(), 1);
    settle(*c);
    EXPECT_EQ(host.loadingAsked, (std::vector<bool>{true, false}));

    player.hold = true;
    ASSERT_EQ(c->startPBMultiCHResult(), 1);
    ASSERT_TRUE(runMainUntil([&] { return player.holding.load(); }));
    EXPECT_TRUE(host.loading);
    c->preRelease();
    EXPECT_FALSE(host.loading);
    player.hold = false;
}

// After a start from the calendar in 16-cut mode the split buttons are those of the restored
// split: the 2x2 split from five channels (a recorder downloading by CGI shows it, otherwise it
// stays as it was), the larger ones only on recorders with their channels that download by CGI.
TEST_F(TimelineModes, TheCalendarsStartShowsTheSplitButtonsTheRestoredSplitAllows) {
    UtilityPB::shared().is16CutMode = true;
    struct Case {
        const char* name;
        int channels;
        bool dvr, cgi, testNoCGI;
        bool hidden2x2, hidden2x3, hidden3x3, hidden4x4;
    } const cases[] = {
        {"four-channel recorder", 4, true, true, false, true, true, true, true},
        {"six channels", 6, true, true, false, false, false, true, true},
        {"eight channels", 8, true, true, false, false, false, false, true},
        {"sixteen channels", 16, true, true, false, false, false, false, false},
        {"no CGI download", 16, true, false, false, false, true, true, true},
        {"CGI download off for tests", 16, true, true, true, false, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make(0, true, [&](DeviceInfo& d) {
            d.videoChCount = k.channels;
            d.isDvr = k.dvr;
            d.isSupportCGIDownloadPB = k.cgi;
            d.testNotSupportCGIDownloadPB = k.testNoCGI;
            d.pbTimelineSearchCHStrVal = "1,2,3,4";
        });
        auto& b = c->buttons;
        ASSERT_TRUE(b.split2x2Btn && b.split2x3Btn && b.split3x3Btn && b.split4x4Btn);
        // Shown before: a button the rule leaves alone stays shown.
        for (auto* split : {&b.split2x2Btn, &b.split2x3Btn, &b.split3x3Btn, &b.split4x4Btn}) (*split)->setHidden(false);
        b.resolutionBtnYEQ->setHidden(false);
        int page = 0;
        c->pbCalendarControllerDidSelectedTime(pbMoment({2024, 3, 3, 10, 15, 0}), std::string("1,2,3,4"));
        c->didClickedButtonOKForPBCalendarController(&page);
        EXPECT_EQ(c->channelDynamicalView()->getCurrentSwitchType(), 3);
        EXPECT_EQ(b.split2x2Btn->isHidden(), k.hidden2x2);
        EXPECT_EQ(b.split2x3Btn->isHidden(), k.hidden2x3);
        EXPECT_EQ(b.split3x3Btn->isHidden(), k.hidden3x3);
        EXPECT_EQ(b.split4x4Btn->isHidden(), k.hidden4x4);
        EXPECT_TRUE(b.resolutionBtnYEQ->isHidden());
        settle(*c);
        c.reset();
        ASSERT_TRUE(rig.release());
    }
}

// The audio button shows the sound of the channel shown alone: a table over the grid's cells,
// each enlarged in turn, its sound toggled; back in the grid it shows the grid's audio mode, also
// after a one-channel start from the calendar was followed by one with several channels.
TEST_F(TimelineModes, TheAudioButtonFollowsTheEnlargedChannelsSound) {
    auto c = make(0, true, [](DeviceInfo& d) {
        d.pbTimelineSearchCHStrVal = "1,2,3,4";
        d.supportAudioChStrVal = "1,2,4";
    });
    kit::Button& audio = *c->pbTimeLinePlayView()->audioBtn;
    auto shown = [&] { return playviewtest::PictureHost::idOf(audio.image(kit::StateNormal)); };
    ChannelDynamicalView& grid = *c->channelDynamicalView();
    struct Case {
        int channel;
        bool sound;  // the channel has sound
    } const cases[] = {{1, true}, {2, true}, {3, false}, {4, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        ChannelStateView* cell = grid.channelStateViewFromChNum(k.channel);
        ASSERT_NE(cell, nullptr);
        grid.switchChannelStateView(cell, false);
        ASSERT_EQ(grid.channelSwitchState(), 1);
        if (k.sound) {
            EXPECT_EQ(shown(), 19) << "enlarged, its sound is on";
            c->btnAudio();
            EXPECT_EQ(shown(), 18);
            c->updateAudioBtnImage();
            EXPECT_EQ(shown(), 18);
            c->btnAudio();
            c->updateAudioBtnImage();
            EXPECT_EQ(shown(), 19);
        } else {
            EXPECT_FALSE(audio.isEnabled());
            c->updateAudioBtnImage();
            EXPECT_EQ(shown(), 18) << "a channel without sound";
        }
        grid.switchFullCutFromChannelStateView(cell, false);
        ASSERT_EQ(grid.channelSwitchState(), 0);
        c->updateAudioBtnImage();
        EXPECT_EQ(shown(), 57);
        EXPECT_TRUE(audio.isEnabled()) << "the grid's audio mode stays reachable";
    }

    int page = 0;
    const std::time_t at = pbMoment({2024, 3, 3, 10, 15, 0});
    c->pbCalendarControllerDidSelectedTime(at, std::string("2"));
    c->didClickedButtonOKForPBCalendarController(&page);
    ASSERT_EQ(grid.channelSwitchState(), 1);
    c->pbCalendarControllerDidSelectedTime(at, std::string("1,2"));
    c->didClickedButtonOKForPBCalendarController(&page);
    ASSERT_EQ(grid.attachedChannelStateViewCnt(), 2);
    EXPECT_EQ(c->audioType(), 0);
    c->updateAudioBtnImage();
    EXPECT_EQ(shown(), 57);
    settle(*c);
}

}  // namespace
