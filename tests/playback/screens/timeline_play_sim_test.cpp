// The timeline screen from a bar to moving pictures, through the controller and its own play
// view: devsim's recorder answers the day's search and serves a recording from the played time;
// the engine decodes it into the channel grid; the needle follows the played time; leaving
// closes the session, frees the controller once on the main loop and leaves no thread behind.
// A clip marked in edit mode, its handles dragged by a finger, goes the whole way to a mail:
// downloaded, converted, handed to the home screen's export and written to the mail outbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "compat/Log.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/engine/objects/UtilityPB.h"
#include "kit/Control.h"
#include "kit/DocumentInteraction.h"
#include "kit/MailComposer.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "playback/screens/EditTimeLineBKView.h"
#include "playback/screens/PBTimeLineController.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/screens/PBTimelinePosition.h"
#include "playback/screens/TimeLineView.h"
#include "playback/widgets/ChannelDynamicalView.h"
#include "playback/widgets/ChannelStateView.h"
#include "playback/widgets/ChannelView.h"
#include "playback/widgets/ComboView.h"
#include "playback/widgets/InfiniteScrollView.h"
#include "playback/widgets/CommonAlertView.h"
#include "ui/home/ClipExport.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"
#include "tests/playback/screens/DrawnPicture.h"
#include "tests/playback/screens/ScrollGate.h"
#include "tests/playback/screens/TimelineRig.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;

// Channel 1 recorded on 3 March 2024 from 10:00 to 10:30; the user plays it from 10:15.
constexpr PBCivil kPlayed{2024, 3, 3, 10, 15, 0};

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A second of moving pictures thirty times over, one frame every 40 ms as a recorder sends it: long
// enough for the needle to move on even when a loaded machine shows the first pictures late. The
// recorder plays from the asked time; channel 1 also holds half an hour two days before.
std::string scenario(const decode_test::Clip& clip) {
    return R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {"1": {"ranges": [["2024/03/01 10:00:00", "2024/03/01 10:30:00"],
                                         ["2024/03/03 10:00:00", "2024/03/03 10:30:00"]]}},
           "download": {"form": "ok", "recording": {"codec": "h264", "video": ")" +
           clip.path + R"(", "fps": 25, "repeat": 30, "frame_delay_ms": 40, "start": "request"}}}})";
}

// The host's side of a clip export: the download's file, and the converted movies handed to the
// home screen's export, whose mail is written (Send) to the outbox at once.
class ExportHost : public PBTestHost, public PBTimelineSearchDelegate, public ClipExportEnv {
public:
    ExportHost() { UtilityPB::shared().delegate = this; }
    ~ExportHost() override { UtilityPB::shared().delegate = nullptr; }
    std::optional<std::string> downloadFilePathForPBTimelineSearch(PBTimelineSearchDataSource::Session,
                                                                   PBTimelineSearchDataSource::Date,
                                                                   PBTimelineSearchDataSource::Date, int) override {
        if (clipFile.empty()) return {};
        return clipFile;
    }
    std::optional<void*> didTranscodeFileInDir(PBTimelineSearchDelegate::Session, const std::string& dir,
                                               const std::vector<std::string>& names,
                                               PBTimelineSearchDelegate::Date start, PBTimelineSearchDelegate::Date,
                                               int action) override {
        exporter.didTranscodeFiles(dir, names, start, action);
        return nullptr;
    }
    void presentMail(const std::string& subject, const std::string& file, const std::string& mime) override {
        auto composer = std::make_shared<kit::MailComposer>();
        composer->setSubject(subject);
        composer->addAttachmentFile(file, mime, std::filesystem::path(file).filename().string());
        composer->didFinish = [this](kit::MailComposer&, kit::MailComposer::Result result,
                                     const std::filesystem::path& message) {
            mailed = message;
            exporter.mailFinished(result);
        };
        composer->send();
    }
    std::string clipFile;
    std::filesystem::path mailed;
    ClipExport exporter{*this};
};

// The recorder serves `Recording`'s clip.
template <const decode_test::Clip& (*Recording)()>
class TimelineSimOf : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();
        UtilityBase::globalInit();
        UtilityPB::shared().isRTSPPlayback = false;
        UtilityPB::shared().is16CutMode = false;
        pbLibraryValues().downloadResolutionIndex = 6;
        dir = decode_test::tempDir() + "/timeline-play-sim";
        fs::remove_all(dir);
        fs::create_directories(dir);
        UtilityPB::shared().downloadFilePath = dir + "/download.zkv";
        ASSERT_TRUE(sim.ok()) << sim.error();
        pbHost.port = sim.port();
        pointAtFourChannelRecorder(device, sim.port());
        device.pbTimelineSearchCHStrVal = "1";
    }
    void TearDown() override {
        rig.tearDown();
        UtilityPB::shared().topViewController = nullptr;
        kit::DocumentInteraction::setOutboxFolder({});
        fs::remove_all(dir);
    }

    // The best PSNR of `picture` against FFmpeg's decodes of the clip scaled to its size, over a
    // centre square (the whole pictures of the grid's cell are tens of megabytes a second).
    double bestPsnr(const kit::Image& picture) const {
        const int w = picture.pixelWidth(), h = picture.pixelHeight();
        const int side = std::min({w, h, 160}), x0 = (w - side) / 2, y0 = (h - side) / 2;
        const auto reference = decode_test::ffmpegPictures(
            clip.path, "rgba", side, side, 4,
            "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=fast_bilinear,crop=" +
                std::to_string(side) + ":" + std::to_string(side) + ":" + std::to_string(x0) + ":" + std::to_string(y0));
        const std::vector<uint8_t> whole = picture.toRGBA();
        std::vector<uint8_t> shown;
        for (int y = y0; y < y0 + side; ++y) {
            const auto row = whole.begin() + (size_t(y) * w + x0) * 4;
            shown.insert(shown.end(), row, row + size_t(side) * 4);
        }
        double best = -std::numeric_limits<double>::infinity();
        for (const auto& frame : reference) best = std::max(best, decode_test::psnr(shown, frame, 4));
        return best;
    }

    // The controller's own play view plays: no stand-in player. Active, as on the screen.
    std::shared_ptr<screens::PBTimeLineController> makeWithItsPlayView() {
        screens::PBTimeLineParts parts;
        parts.recordSearchThread = rig.searchThread.get();
        parts.sessionThread = rig.sessionThread.get();
        auto c = screens::PBTimeLineController::create(&device, rig.parent.get(), rig.parent->bounds(), nullptr, parts);
        rig.strong = c;
        rig.controller = c;
        if (!c || !c->pbTimeLinePlayView()) return nullptr;
        c->active = true;
        c->initSemaphore();
        return c;
    }

    const decode_test::Clip& clip = Recording();
    testsupport::DevSim sim{scenario(clip)};
    ExportHost pbHost;
    DeviceInfo device;
    std::string dir;
    TimelineRig rig;
};

const decode_test::Clip& patternClip() { return decode_test::clip("h264", 176, 144, 25); }
using TimelinePlaySim = TimelineSimOf<patternClip>;
using TimelineWideSim = TimelineSimOf<pbtest::limeWideClip>;

// A 16:9 recording keeps its shape in the timeline's channel grid: in a cell of the grid and in
// the cell enlarged over it, fitted with bars.
TEST_F(TimelineWideSim, AWideRecordingKeepsItsShapeInTheGridAndEnlarged) {
    std::shared_ptr<screens::PBTimeLineController> c = makeWithItsPlayView();
    ASSERT_TRUE(c);
    c->setSelectedDate(pbMoment(kPlayed));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    c->btnPlayPause(screens::PBPlaySender::Button);
    ChannelDynamicalView& grid = *c->channelDynamicalView();
    ChannelStateView* cell = grid.channelStateViewFromChNum(1);
    ASSERT_TRUE(cell && cell->channelView());
    ASSERT_TRUE(pbtest::mainUntil([&] { return bool(cell->channelView()->contents()); }, 60)) << sim.log();
    // Playing on, the recorder's play mode reported (a channel switch before it toggles the play).
    ASSERT_TRUE(pbtest::mainUntil([&] { return c->selectedTime() >= pbMoment(kPlayed) + 1; }, 60)) << sim.log();
    for (const bool enlarged : {false, true}) {
        SCOPED_TRACE(enlarged ? "enlarged" : "in the grid");
        if (enlarged) grid.switchChannelStateView(cell, false);
        rig.parent->layoutIfNeeded();
        // The next pictures of the recording come (the first ones, before the decoder has seen the
        // recording's size, may not have its shape).
        kit::Rect drawn;
        pbtest::mainUntil(
            [&] {
                drawn = pbtest::drawnColourRect(grid, pbtest::kLime);
                return std::abs(pbtest::aspectOf(drawn) - 16.0 / 9) < 0.02 * 16 / 9;
            },
            30);
        const kit::Rect frame = cell->frame();
        EXPECT_NEAR(pbtest::aspectOf(drawn), 16.0 / 9, 0.02 * 16 / 9)
            << drawn.width() << "x" << drawn.height() << " in a cell of " << frame.width() << "x" << frame.height();
        // Fitted: as wide or as high as the cell, within its borders.
        EXPECT_TRUE(std::abs(drawn.width() - frame.width()) <= 3 || std::abs(drawn.height() - frame.height()) <= 3)
            << drawn.width() << "x" << drawn.height();
    }
}

TEST_F(TimelinePlaySim, PlayOnABarShowsTheRecordingAndTheNeedleFollows) {
    const int threadsBefore = threadCount();
    std::shared_ptr<screens::PBTimeLineController> c = makeWithItsPlayView();
    ASSERT_TRUE(c);

    // The needle on the bar, then Play.
    const std::time_t played = pbMoment(kPlayed);
    c->setSelectedDate(played);
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    ASSERT_TRUE(c->recordUnderCursor());
    const double offsetAtStart = c->timelineInfiniteScrollView()->getContentOffsetBetweenBoundaries();
    c->btnPlayPause(screens::PBPlaySender::Button);

    ChannelStateView* cell = c->channelDynamicalView()->channelStateViewFromChNum(1);
    ASSERT_TRUE(cell && cell->channelView());
    auto picture = [&] { return cell->channelView()->contents(); };
    ASSERT_TRUE(pbtest::mainUntil([&] { return bool(picture()); }, 60)) << sim.log();
    const kit::Image first = picture();
    const std::vector<uint8_t> firstPixels = first.toRGBA();

    // The pictures move on, and the played time moves the needle (and the label) with them. The
    // pictures are compared with FFmpeg's afterwards: that takes seconds, and the main loop must
    // go on meanwhile for the needle to follow.
    ASSERT_TRUE(pbtest::mainUntil([&] { return picture().toRGBA() != firstPixels; }, 120)) << "the pictures move";
    const kit::Image later = picture();
    ASSERT_TRUE(pbtest::mainUntil([&] { return c->selectedTime() >= played + 2; }, 60))
        << c->selectedTime() - played << "\n" << sim.log();
    EXPECT_GT(c->timelineInfiniteScrollView()->getContentOffsetBetweenBoundaries(), offsetAtStart);
    EXPECT_EQ(c->timeLabel()->text().substr(0, 17), "2024/03/03 10:15:");
    EXPECT_GE(bestPsnr(first), 35.0) << first.pixelWidth() << "x" << first.pixelHeight();
    EXPECT_GE(bestPsnr(later), 35.0);

    // Done: the session closes, the controller is freed once, on the main loop, and no
    // thread of the session stays.
    c->preRelease();
    c.reset();
    rig.strong.reset();
    EXPECT_FALSE(rig.controller.expired()) << "freed on the main loop, after the jobs";
    ASSERT_TRUE(pbtest::mainUntil([&] { return rig.controller.expired(); }, 30));
    EXPECT_TRUE(pbtest::mainUntil([] { return ZKVPB::TC.load() == 0; }, 30)) << ZKVPB::TC.load();
    EXPECT_TRUE(pbtest::mainUntil([&] { return threadCount() <= threadsBefore; }, 30))
        << threadCount() << " threads, " << threadsBefore << " before";
}

// At the minute scale the three views show the minute before, the selected one and the one after;
// a drag across into the next minute shows that minute's neighbours, and a release over its
// recording plays from the needle's second of the new minute.
TEST_F(TimelinePlaySim, AtTheMinuteScaleADragAcrossAMinuteShowsAndStartsTheNewMinute) {
    timelinetest::ScopedOpenScrollGate gate;
    std::shared_ptr<screens::PBTimeLineController> c = makeWithItsPlayView();
    ASSERT_TRUE(c);
    c->setSelectedDate(pbMoment({2024, 3, 3, 10, 15, 30}));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    c->updateTimelineCalibration(2);
    ASSERT_TRUE(runMainUntil([&] { return !c->cgiTreadRunning(); }));
    auto minutes = [&] {
        const auto& v = c->recordViews();
        return std::vector<int>{v.leftTimeLinePlusView->getCurrTimeLineInfos().min,
                                v.currTimeLinePlusView->getCurrTimeLineInfos().min,
                                v.rightTimeLinePlusView->getCurrTimeLineInfos().min};
    };
    EXPECT_EQ(minutes(), (std::vector<int>{14, 15, 16}));
    EXPECT_TRUE(c->recordUnderCursor());

    // The finger drags the timeline past the minute's end, then on to 10:16:20, and lets go.
    InfiniteScrollView* scroller = c->timelineInfiniteScrollView();
    InfiniteScrollModel& model = scroller->model();
    model.scrollViewWillBeginDragging();
    const kit::Point o = scroller->mainScrollView().contentOffset();
    scroller->mainScrollView().setContentOffset({model.nextBoundary() + 10, o.y});
    EXPECT_EQ(minutes(), (std::vector<int>{15, 16, 17})) << "the views after the swap";
    TimeLinePlusView* centre = c->currTimeLinePlusView();
    scroller->setContentOffsetFromPrevBoundary(centre->posForTime({10, 16, 20, 3, 0, 3, 2024}).x, false);
    model.scrollViewDidEndDragging(false);
    const std::time_t released = pbMoment({2024, 3, 3, 10, 16, 20});
    EXPECT_EQ(c->selectedTime(), released);
    EXPECT_EQ(minutes(), (std::vector<int>{15, 16, 17}));
    EXPECT_EQ(centre->getCurrTimeLineInfos().hour, 10);
    // Each view's picture is its own minute's: labels 10:15-10:16, 10:16-10:17, 10:17-10:18.
    for (TimeLinePlusView* view : {c->recordViews().leftTimeLinePlusView, centre, c->recordViews().rightTimeLinePlusView})
        EXPECT_TRUE(showsItsOwnMinute(*view, c->recordViews().mins)) << view->getCurrTimeLineInfos().min;

    // The playback starts there: the recorder is asked for the recording from 10:16:20.
    std::string download;
    ASSERT_TRUE(pbtest::mainUntil([&] {
        for (const std::string& request : sim.captured())
            if (request.find("action=download") != std::string::npos) download = request;
        return !download.empty();
    }, 30)) << sim.log();
    EXPECT_NE(download.find("start_time=2024 3 3 10 16 20&"), std::string::npos) << download;
}

// The one attachment of a written mail, decoded.
std::string attachmentOf(const std::string& mail, const fs::path& scratch) {
    const size_t part = mail.find("Content-Disposition: attachment");
    if (part == std::string::npos) return {};
    const size_t body = mail.find("\r\n\r\n", part);
    const size_t end = mail.find("\r\n--", body);
    if (body == std::string::npos || end == std::string::npos) return {};
    std::string lines = mail.substr(body + 4, end - body - 4);
    std::erase(lines, '\r');  // base64 -d takes line feeds only
    std::ofstream(scratch, std::ios::binary) << lines;
    return decode_test::run("base64 -d '" + scratch.string() + "'");
}

TEST_F(TimelinePlaySim, AClipMarkedInEditModeIsMailedAsAConvertedMovie) {
    auto window = kit::make<kit::Window>(kit::Screen::main().bounds());
    auto presenter = std::make_shared<kit::ViewController>();
    window->setRootViewController(presenter);
    window->makeKeyAndVisible();
    rig.parent = window;
    UtilityPB::shared().topViewController = [&] { return presenter.get(); };
    PBTimeLinePlayView::setDocumentsDirectory(dir + "/Documents");
    fs::create_directories(dir + "/Documents");
    kit::DocumentInteraction::setOutboxFolder(dir + "/Outbox");
    pbHost.clipFile = dir + "/clip.zkv";
    device.isDvr = true;

    std::shared_ptr<screens::PBTimeLineController> c = makeWithItsPlayView();
    ASSERT_TRUE(c);
    c->setSelectedDate(pbMoment(kPlayed));
    // The screen takes touches once it has faded in.
    ASSERT_TRUE(runMainUntil([&] {
        return !c->recordViews().mins.empty() && !c->cgiTreadRunning() && !c->isAnimatedTimeLineController();
    })) << sim.log();

    // Channel 1 enlarged: the edit button shows, and turns edit mode on. (An H.264 recording
    // allows editing; the play view says so once it plays, and nothing played here yet.)
    c->supportEdit(true);
    ChannelDynamicalView& grid = *c->channelDynamicalView();
    ChannelStateView* cell = grid.channelStateViewFromChNum(1);
    ASSERT_NE(cell, nullptr);
    grid.switchChannelStateView(cell, false);
    ASSERT_EQ(grid.channelSwitchState(), 1);
    auto& b = c->buttons;
    ASSERT_FALSE(b.editBtn->isHidden());
    b.editBtn->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
    ASSERT_TRUE(c->isEditMode());
    ASSERT_FALSE(b.cutBtn->isHidden());

    // Three seconds of the recording between the handles, each dragged by a finger from where edit
    // mode put it (half a minute either side of the needle); the cut button's dialog, then Email.
    window->layoutIfNeeded();
    // The strip takes no touches while its controls fade in after the layout.
    ASSERT_TRUE(runMainUntil([&] { return !c->isTimelineCtrlViewsAnimated(); }));
    EditTimeLineBKView& strip = *c->timelineBKView();
    const double perSecond = c->currTimeLinePlusView()->getIntervalCalibration();
    const double needleX = strip.bounds().width() / 2;
    kit::SyntheticTouches fingers{*window};
    auto drag = [&](kit::Point from, double toX) {
        fingers.drag(strip.convertPointTo(from, window.get()), strip.convertPointTo({toX, from.y}, window.get()));
    };
    drag(strip.headEditViewCenter(), needleX);
    drag(strip.tailEditViewCenter(), needleX + 3 * perSecond);
    const double head = TimeLineView::timeIntervalFromTimeLineInfos({10, 15, 0, 3, 0, 3, 2024});
    EXPECT_EQ(c->headEditTimeInterval(), head);
    EXPECT_EQ(c->tailEditTimeInterval(), head + 3);
    b.cutBtn->sendActions(unsigned(kit::ControlEvent::TouchUpInside));
    CommonAlertView* dialog = c->transcodeAlertView();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->messageLabel()->text(), "2024/03/03 10:15:00\n|\n2024/03/03 10:15:03");
    ASSERT_TRUE(runMainUntil([&] { return dialog->visible(); }));
    // The low resolution from the dialog's combo: the device is asked for the small stream.
    ComboView* combo = c->resolutionComboView();
    ASSERT_NE(combo, nullptr);
    combo->selectRow(0);
    combo->selectRow(1);
    ASSERT_EQ(c->resolutionPullUpLabel()->text(), "Resolution Low");
    sim.clearCaptured();
    dialog->button(1)->sendActions(unsigned(kit::ControlEvent::TouchDown));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(c->faIndex(), ClipExport::kMail);
    CommonAlertView* progress = c->transcodeProgressAlertView();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(c->isDownloading());
    // Another screen's alert meanwhile (the home screen's mail-size question, say): the progress
    // alert steps back to the main window until it has gone, then comes forward again. Before,
    // its window stayed key over the other alert.
    ASSERT_TRUE(runMainUntil([&] { return progress->visible(); }));
    c->beginExternalAlertView();
    EXPECT_TRUE(progress->bkWindow()->isHidden());
    EXPECT_TRUE(window->isKeyWindow());
    c->endExternalAlertView();
    EXPECT_FALSE(progress->bkWindow()->isHidden());
    EXPECT_TRUE(progress->bkWindow()->isKeyWindow());

    // Downloaded, converted, exported and written: the outbox holds the mail with the movie.
    ASSERT_TRUE(pbtest::mainUntil([&] { return !pbHost.mailed.empty(); }, 120)) << sim.log();
    ASSERT_TRUE(fs::exists(pbHost.mailed));
    EXPECT_EQ(pbHost.mailed.parent_path(), fs::path(dir + "/Outbox"));
    std::stringstream text;
    text << std::ifstream(pbHost.mailed, std::ios::binary).rdbuf();
    // Named after the clip's start, the head handle's time.
    EXPECT_NE(text.str().find("20240303101500_CH1.mov"), std::string::npos);
    EXPECT_NE(text.str().find("Content-Type: video/quicktime"), std::string::npos);
    const std::string movie = attachmentOf(text.str(), dir + "/mailed.b64");
    ASSERT_FALSE(movie.empty());
    const fs::path copy = dir + "/mailed.mov";
    std::ofstream(copy, std::ios::binary) << movie;
    EXPECT_EQ(decode_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                               copy.string() + "'"),
              "h264\n");
    const double duration = std::atof(
        decode_test::run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + copy.string() + "'").c_str());
    EXPECT_NEAR(duration, 3.0, 1.0);
    int downloads = 0;
    for (const std::string& request : sim.captured()) {
        if (request.find("action=download") == std::string::npos) continue;
        ++downloads;
        EXPECT_NE(request.find("&MaxResolution-X=800&MaxResolution-Y=600"), std::string::npos) << request;
    }
    EXPECT_GE(downloads, 1) << sim.log();
    // The progress alert goes, the export is over, the timeline and the grid take touches again,
    // the export file went with the sent mail, the download's own files too.
    EXPECT_TRUE(pbtest::mainUntil([&] { return !progress->visible(); }, 10));
    EXPECT_FALSE(c->isDownloading());
    EXPECT_FALSE(c->isDisableTimeLineView());
    EXPECT_TRUE(grid.isUserInteractionEnabled());
    EXPECT_TRUE(pbHost.exporter.exportFile().empty());
    EXPECT_TRUE(pbtest::mainUntil([&] { return !fs::exists(dir + "/clip.zkv"); }, 10));

    c->disableEditMode(false);
}

// The engine's log line of a playback opened at `when`.
std::string startOf(std::time_t when) {
    const PBCivil t = pbCivil(when);
    char text[48];
    std::snprintf(text, sizeof text, "Start=%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// The finger on the timeline: the needle put on a time of the centre day while dragging.
void moveNeedleTo(screens::PBTimeLineController& c, const PBCivil& at) {
    TimeLinePlusView* centre = c.currTimeLinePlusView();
    const double x = centre->posForTime(pbTimeLineInfosOf(pbMoment(at))).x - centre->getReservedWidth();
    c.timelineInfiniteScrollView()->setContentOffsetFromPrevBoundary(x, false);
}

// Scrubbing over a playing recording: the playback's position reports keep coming but do not
// move the timeline under the finger; letting go over the recording plays from there (after the
// settle's pause), letting go over an empty stretch ends the playback.
TEST_F(TimelinePlaySim, ADragOverThePlaybackHoldsAndPlaysFromWhereItIsLetGo) {
    timelinetest::ScopedOpenScrollGate gate;
    compat::LogCapture log;
    std::shared_ptr<screens::PBTimeLineController> c = makeWithItsPlayView();
    ASSERT_TRUE(c);
    const std::time_t played = pbMoment(kPlayed);
    c->setSelectedDate(played);
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    c->btnPlayPause(screens::PBPlaySender::Button);
    ASSERT_TRUE(pbtest::mainUntil([&] { return c->selectedTime() >= played + 1; }, 60)) << sim.log();
    PBTimeLinePlayView& view = *c->pbTimeLinePlayView();
    InfiniteScrollView& scroller = *c->timelineInfiniteScrollView();

    // Held at 10:05 while the playback reports a newer position.
    const PBCivil scrubbed{2024, 3, 3, 10, 5, 0};
    scroller.model().scrollViewWillBeginDragging();
    moveNeedleTo(*c, scrubbed);
    const double held = scroller.getContentOffsetBetweenBoundaries();
    const std::string shown = view.serverTimeLabel->text();
    ASSERT_TRUE(pbtest::mainUntil([&] { return view.serverTimeLabel->text() != shown; }, 30)) << "the playback goes on";
    EXPECT_EQ(scroller.getContentOffsetBetweenBoundaries(), held);

    // Let go on the recording: the playback starts again there, and the needle follows it.
    scroller.model().scrollViewDidEndDragging(false);
    const std::time_t letGo = c->selectedTime();
    EXPECT_NEAR(double(letGo), double(pbMoment(scrubbed)), 2) << "the needle's time, to a point of the strip";
    ASSERT_TRUE(pbtest::mainUntil([&] { return log.contains(startOf(letGo)); }, 30)) << sim.log();
    ASSERT_TRUE(pbtest::mainUntil([&] { return c->selectedTime() >= letGo + 1; }, 60));
    EXPECT_LT(c->selectedTime(), letGo + 60);

    // Let go over the empty stretch after the recording: the playback ends and the needle stays.
    const PBCivil empty{2024, 3, 3, 10, 45, 0};
    scroller.model().scrollViewWillBeginDragging();
    moveNeedleTo(*c, empty);
    scroller.model().scrollViewDidEndDragging(false);
    EXPECT_TRUE(pbtest::mainUntil([] { return ZKVPB::TC.load() == 0; }, 30)) << ZKVPB::TC.load() << " engine threads";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_NEAR(double(c->selectedTime()), double(pbMoment(empty)), 2);
    EXPECT_FALSE(log.contains(startOf(c->selectedTime()))) << "nothing plays there";
}

// Two days back: the day views rotate twice under the finger; letting go on that day's recording
// asks the recorder for its minutes, shows its bars and plays it.
TEST_F(TimelinePlaySim, DraggingTwoDaysBackReachesThatDaysRecordingAndPlaysIt) {
    timelinetest::ScopedOpenScrollGate gate;
    compat::LogCapture log;
    std::shared_ptr<screens::PBTimeLineController> c = makeWithItsPlayView();
    ASSERT_TRUE(c);
    c->setSelectedDate(pbMoment(kPlayed));
    ASSERT_TRUE(runMainUntil([&] { return !c->recordViews().mins.empty() && !c->cgiTreadRunning(); })) << sim.log();
    sim.clearCaptured();

    InfiniteScrollView& scroller = *c->timelineInfiniteScrollView();
    InfiniteScrollModel& model = scroller.model();
    model.scrollViewWillBeginDragging();
    for (int day = 0; day < 2; ++day) {
        const kit::Point o = scroller.mainScrollView().contentOffset();
        scroller.mainScrollView().setContentOffset({model.prevBoundary() - 10, o.y});
    }
    ASSERT_EQ(pbCivil(c->selectedTime()).day, 1);
    const PBCivil target{2024, 3, 1, 10, 15, 0};
    moveNeedleTo(*c, target);
    model.scrollViewDidEndDragging(false);

    ASSERT_TRUE(pbtest::mainUntil(
        [&] {
            for (const std::string& request : sim.captured())
                if (request.find("record_min") != std::string::npos &&
                    request.find("start_time=2024%2003%2001") != std::string::npos)
                    return true;
            return false;
        },
        30))
        << sim.log();
    ASSERT_TRUE(pbtest::mainUntil([&] { return c->recordUnderCursor(); }, 30)) << "the day's bars";
    const std::time_t letGo = c->selectedTime();
    EXPECT_NEAR(double(letGo), double(pbMoment(target)), 2) << "the needle's time, to a point of the strip";
    ASSERT_TRUE(pbtest::mainUntil([&] { return log.contains(startOf(letGo)); }, 30)) << sim.log();
    ChannelStateView* cell = c->channelDynamicalView()->channelStateViewFromChNum(1);
    ASSERT_TRUE(cell && cell->channelView());
    EXPECT_TRUE(pbtest::mainUntil([&] { return bool(cell->channelView()->contents()); }, 60)) << sim.log();
    EXPECT_TRUE(pbtest::mainUntil([&] { return c->selectedTime() > letGo; }, 60)) << "the needle follows";
}

}  // namespace
