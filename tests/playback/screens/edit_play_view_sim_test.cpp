// The range view on a real session: devsim's recorder serves a range whose pictures change
// colour each second, the engine plays it and writes a thumbnail a second, and the view follows
// it on the main loop the test thread runs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "playback/engine/ZKVPBEngine.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/UtilityBase.h"
#include "playback/screens/PBEditPlayFiles.h"
#include "playback/screens/PBEditPlayView.h"
#include "playback/screens/PBTimeLinePlayView.h"
#include "playback/widgets/ChannelPages.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestRecorder.h"
#include "tests/playback/screens/DrawnPicture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kStart = 1704164645;  // 2024-01-02 03:04:05 UTC, the recording's start

// name is what the graph's colour source is given, and r, g, b is what a decoded picture of that
// second should average. Full green goes by lime there, since ffmpeg's green is the darker 0, 128,
// 0.
struct Colour {
    const char* name;
    int r, g, b;
};
// One second each: red, green, blue, white.
constexpr Colour kColours[] = {{"red", 255, 0, 0}, {"lime", 0, 255, 0}, {"blue", 0, 0, 255}, {"white", 255, 255, 255}};

// The static's initialiser runs once, so the clip is encoded on the first call and later callers
// get the same one. Its four one-second sources are joined in the order of kColours: second s of
// the recording shows kColours[s].
const decode_test::Clip& colourClip() {
    static const decode_test::Clip clip = [] {
        std::string graph;
        std::string inputs;
        for (int i = 0; i < 4; ++i) {
            // For i = 0 this adds color=c=red:s=176x144:r=25:d=1[c0]; and inputs ends as
            // [c0][c1][c2][c3], the order in which concat joins them.
            graph += "color=c=" + std::string(kColours[i].name) + ":s=176x144:r=25:d=1[c" + std::to_string(i) + "];";
            inputs += "[c" + std::to_string(i) + "]";
        }
        graph += inputs + "concat=n=4[out0]";
        decode_test::Clip c;
        // Has to agree with s=176x144 in the graph above.
        c.width = 176;
        c.height = 144;
        c.path = decode_test::makeFile("colours.h264", "-f lavfi -i '" + graph + "' " + decode_test::encoderArgs("h264"));
        return c;
    }();
    return clip;
}

// "yyyy/MM/dd HH:mm:ss" as UTC seconds; -1 otherwise.
double shownSeconds(const std::string& text) {
    // A text with fewer than six numbers, such as a label still empty, gives -1, which lies below
    // the times the tests accept, so a waiting predicate simply goes on waiting.
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return -1;
    // tm counts years from 1900 and months from 0: 2024/01 becomes 124 and 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC whatever TZ says; mktime would shift the result by the zone
    // that the time zone test sets.
    return double(timegm(&tm));
}

// Linux lists one entry per thread of the process in /proc/self/task; the names starting with a
// dot are the directory's own entries and are not counted.
int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The mean colour of a picture.
std::array<int, 3> meanColour(const kit::Image& image) {
    // Four bytes a pixel, of which the alpha is left out. The sums are divided as whole numbers,
    // so the mean is rounded down, and the picture needs at least one pixel because n is the
    // divisor.
    const auto rgba = image.toRGBA();
    std::array<long, 3> sum{};
    const size_t n = rgba.size() / 4;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum[size_t(c)] += rgba[i * 4 + size_t(c)];
    return {int(sum[0] / long(n)), int(sum[1] / long(n)), int(sum[2] / long(n))};
}

// SetUp hooks the engine's calls and starts the recorder, a test opens the view on it, and
// TearDown takes these down in the opposite order. A test that keeps a view outside the view
// member has to call preRelease on it itself.
class RangeViewSim : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();  // the test thread is the main thread
        UtilityBase::globalInit();
        UtilityPB::shared().isRTSPPlayback = false;
        pbLibraryValues().downloadResolutionIndex = 6;
        // The directory carries the test's name, so tests do not share files, and it is emptied
        // first in case an earlier run left something in it.
        dir = decode_test::tempDir() + "/rv-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir + "/Documents");
        // The stem of this file, range_0001, is also the name under which the cut's export reaches
        // the host.
        UtilityPB::shared().downloadFilePath = dir + "/range_0001.zkv";
        PBTimeLinePlayView::setDocumentsDirectory(dir + "/Documents");
        // The seeks the sessions send, as UTC seconds.
        saved = playBackEngineCalls();
        // The hook notes the time of a seek and then passes the call on unchanged, so the engine
        // still seeks. It holds this, so it must not outlive the fixture: TearDown puts the saved
        // calls back.
        playBackEngineCalls().extraControl = [this, next = saved.extraControl](ZKVPB_HANDLE* h, int id, int code,
                                                                               intptr_t a, intptr_t b) {
            if (code == 6 && a) {
                const auto* r = reinterpret_cast<const SYSTEMTIMERec*>(a);
                std::tm tm{};
                tm.tm_year = r->wYear - 1900, tm.tm_mon = r->wMonth - 1, tm.tm_mday = r->wDay;
                tm.tm_hour = r->wHour, tm.tm_min = r->wMinute, tm.tm_sec = r->wSecond;
                // The lock lets the hook run on another thread than the test's, which reads the
                // list through seeksSent().
                std::lock_guard lock(seekMutex);
                seeks.push_back(timegm(&tm));
            }
            return next(h, id, code, a, b);
        };
        sim = pbtest::serveRecording(colourClip(), device, kStart);
        // A failure here skips the test's body but not TearDown, which then finds no view.
        ASSERT_TRUE(sim->ok()) << sim->error();
    }
    void TearDown() override {
        // view is null if SetUp failed or the test has already let it go. Otherwise preRelease
        // comes before the last reference is dropped, and the main loop then runs what the view
        // had posted.
        if (view) view->preRelease();
        view.reset();
        kit::RunLoop::main().runUntilIdle();
        // Only now, with the view gone, can the hooks be taken out; the counter is checked after
        // that, when no session should be left.
        playBackEngineCalls() = saved;
        EXPECT_EQ(ZKVPB::TC.load(), 0);
        // The last view's clean-up may still be removing its Thumbnail files.
        PBEditPlayFiles::shared().waitClearTemporaryDirectories();
        fs::remove_all(dir);
    }
    // Builds the view in the order it needs: subviews, layout, then playback of channel 1 over the
    // four seconds of the clip. A failed opening is reported but does not end the test, so the
    // caller gets the view back either way.
    std::shared_ptr<screens::PBEditPlayView> open(const kit::Rect& frame = {0, 0, 800, 600}) {
        auto v = kit::make<screens::PBEditPlayView>(frame);
        v->initSubViews();
        v->layoutIfNeeded();
        EXPECT_TRUE(v->initPlayBackWithDeviceInfo(device, 1, kStart, kStart + 4, nullptr)) << v->errCode() << sim->log();
        return v;
    }
    // Returns a copy, so that the caller can count and compare without holding the mutex while new
    // seeks come in.
    std::vector<std::time_t> seeksSent() {
        std::lock_guard lock(seekMutex);
        return seeks;
    }
    // Runs the main loop until pred holds or the seconds are over, and tells which. With a
    // predicate that is never true it serves as a pause during which the main loop still works.
    template <class Pred> bool mainUntil(Pred pred, int seconds = 60) { return pbtest::mainUntil(pred, seconds); }
    // The whole range came in: its thumbnails are there and the needle stands on it.
    bool downloaded() {
        // Progress not yet reported counts as 0. The end of the range stays 0 until an interval is
        // reported, and selectedDate is empty while the needle has no time, so the three together
        // mean that thumbnails can be asked for by second.
        return mainUntil([&] {
            return view->pbDownloadProgress().value_or(0) >= 1.0 && view->range().end() > 0 && view->selectedDate();
        });
    }

    PBTestHost host;
    DeviceInfo device;
    std::string dir;
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<screens::PBEditPlayView> view;
    // The engine's calls as they were before SetUp put its hook in.
    PlayBackEngineCalls saved;
    std::mutex seekMutex;
    std::vector<std::time_t> seeks;
};

TEST_F(RangeViewSim, ARangePlaysAndTheTimelineFollowsIt) {
    view = open();
    // While it plays, the needle stands on the second the server-time label shows (both change
    // in the same main-loop task).
    std::string seen;
    // Both bounds are exclusive, so the label has to show kStart + 1, + 2 or + 3: a view that
    // stays on the first second does not pass. seen keeps the last label within the bounds for the
    // failure message.
    EXPECT_TRUE(mainUntil([&] {
        const std::string shown = view->serverTimeLabel->text();
        const double label = shownSeconds(shown);
        const auto needle = view->timeAtEditX(view->centrePosition());
        if (!(label > double(kStart) && label < double(kStart + 4)) || !needle) return false;
        seen = shown;
        return *needle == label;
    })) << seen << "\n" << sim->log();
    EXPECT_TRUE(view->shownPicture());
    ASSERT_TRUE(mainUntil([&] { return view->range().end() > 0; }));
    EXPECT_EQ(view->range().start(), double(kStart));
    EXPECT_GE(view->timelineEditView()->barRects().size(), 1u);
}

TEST_F(RangeViewSim, TwoPageTurnsWithinTheDelayRestartOnceOnTheSecondPagesChannel) {
    // Set before open(), because the view takes its channel count from the device it is given
    // there.
    device.videoChCount = 4;
    // The channel of every session the engine is asked to add.
    std::mutex openedMutex;
    std::vector<std::string> opened;
    // This hook sits on top of whatever add was and holds the test's locals by reference. The
    // view, whose sessions call it, therefore has to be released before the test returns.
    playBackEngineCalls().add = [&, next = playBackEngineCalls().add](ZKVPB_HANDLE* h, const int* id, tagZKVPB_DL* dl,
                                                                      int size, uint8_t audio) {
        {
            std::lock_guard lock(openedMutex);
            opened.push_back(dl && dl->ch ? dl->ch : "?");
        }
        return next(h, id, dl, size, audio);
    };
    auto openedNow = [&] {
        std::lock_guard lock(openedMutex);
        return opened;
    };
    view = open();
    ASSERT_TRUE(mainUntil([&] { return bool(view->shownPicture()); })) << sim->log();
    ASSERT_TRUE(view->channelPicker());
    EXPECT_EQ(view->channelPicker()->channelTotalCnt(), 4);
    EXPECT_FALSE(view->channelBtn()->isHidden());

    // The main loop does not run between the two calls, so the second turn comes before the delay
    // of the first can end.
    view->channelPageTurned("2");
    view->channelPageTurned("3");
    EXPECT_FALSE(view->shownPicture()) << "a turn clears the picture";
    // The first opening is the view's own on channel 1, so two openings mean that the restart has
    // happened.
    ASSERT_TRUE(mainUntil([&] { return openedNow().size() >= 2 && view->shownPicture(); })) << sim->log();
    // Long enough for a second restart to show, were there one.
    mainUntil([&] { return openedNow().size() > 2; }, 3);
    // Page 2 must not appear: the second turn replaces the pending restart instead of adding one.
    EXPECT_EQ(openedNow(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(view->chStrVal, "3");
    view->preRelease();  // before the recorder of sessions goes
    view.reset();
}

// The range's times are the device's clock read as UTC seconds: the request, the needle and
// the frames' dates agree whatever the program's own zone is.
TEST_F(RangeViewSim, ARangePlaysInTheDevicesClockWhateverTheZone) {
    // getenv points into the environment, which setenv may change, so the value is copied at once.
    // Afterwards saved only tells whether TZ was set.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    // One zone on each side of UTC: in January Berlin is an hour ahead and New York five behind. A
    // time read as local anywhere on the way would be 3600 or 18000 seconds off, far outside the
    // four-second range.
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        view = open();
        EXPECT_TRUE(mainUntil([&] {
            const double label = shownSeconds(view->serverTimeLabel->text());
            const auto needle = view->timeAtEditX(view->centrePosition());
            return view->shownPicture() && label >= double(kStart) && needle && *needle == label;
        })) << view->serverTimeLabel->text() << "\n" << sim->log();
        EXPECT_EQ(view->range().start(), double(kStart));
        view->preRelease();
        view.reset();
        // Runs out what the old view posted, so that none of it is left for the next zone.
        kit::RunLoop::main().runUntilIdle();
    }
    // A TZ that was not set is removed again instead of being left in place with no value.
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(RangeViewSim, ReleaseSeeksOnABarAndNotBetweenBars) {
    view = open();
    ASSERT_TRUE(mainUntil([&] { return view->shownPicture() && view->range().end() > 0; })) << sim->log();
    ASSERT_TRUE(mainUntil([&] { return view->pbDownloadProgress().value_or(0) >= 1.0; })) << "the whole range";
    // A later recording after a gap: [start + 20, start + 30].
    view->updatePBValidTimes({kStart + 20, kStart + 30});
    kit::RunLoop::main().runUntilIdle();
    // The later interval has joined the range, which now runs to + 30 with a gap after the first
    // recording.
    ASSERT_EQ(view->range().end(), double(kStart + 30));
    struct Case {
        const char* name;
        double at;
        std::optional<std::time_t> seek;
    };
    // The gap holds + 12, so a release there must send nothing. A release at + 30, where the
    // recording ends, seeks to + 29, which still has pictures to play.
    for (const Case c : {Case{"on the first bar", double(kStart + 2), kStart + 2},
                         Case{"between the bars", double(kStart + 12), std::nullopt},
                         Case{"at the very end", double(kStart + 30), kStart + 29}}) {
        SCOPED_TRACE(c.name);
        mainUntil([] { return false; }, 1);  // earlier seeks have reached the engine
        // Counted after the pause, so that a late seek of the case before is not taken for this
        // one's.
        const size_t before = seeksSent().size();
        view->timelineWillBeginDragging();
        view->scrollTimelineTo(c.at);
        view->timelineDidEndDragging(false);
        if (c.seek) {
            ASSERT_TRUE(mainUntil([&] { return seeksSent().size() > before; }, 20));
        }
        // The wait above ends at the first seek; this further second gives a second one time to
        // show. Where no seek is due, it is the time in which a wrong one would arrive.
        mainUntil([] { return false; }, 1);
        const auto sent = seeksSent();
        ASSERT_EQ(sent.size(), before + (c.seek ? 1 : 0)) << "one seek for one release";
        if (c.seek) {
            EXPECT_EQ(sent.back(), *c.seek);
        }
    }
}

TEST_F(RangeViewSim, EachSecondsThumbnailShowsThatSecondsColour) {
    view = open();
    ASSERT_TRUE(mainUntil([&] {
        return view->pbDownloadProgress().value_or(0) >= 1.0 && view->range().end() > 0 && view->selectedDate();
    })) << sim->log();
    // Dragging the needle to the range's second second puts seconds -5..+9 of it on the strip.
    view->timelineWillBeginDragging();
    view->scrollTimelineTo(double(kStart + 1));
    // The middle item holds the needle's second, kStart + 1, so second s stands at middle - 1 + s:
    // red at middle - 1, white at middle + 2.
    const int middle = PBDisplayQueue::kStripItems / 2;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(kColours[s].name);
        const int item = middle - 1 + s;
        ASSERT_EQ(view->thumbnailStrip().itemSecond(item), double(kStart + s));
        // The picture comes some time after its item has been given its second, so the item is
        // asked until it has one.
        ASSERT_TRUE(mainUntil([&] { return bool(view->snapshotItem(item)->image()); }, 60));
        const auto mean = meanColour(view->snapshotItem(item)->image());
        // Encoding and the conversion from YUV shift the colours a little. 24 allows for that, yet
        // two colours of the clip differ by 255 in at least one component and cannot be confused.
        EXPECT_NEAR(mean[0], kColours[s].r, 24);
        EXPECT_NEAR(mean[1], kColours[s].g, 24);
        EXPECT_NEAR(mean[2], kColours[s].b, 24);
    }
    // Seconds off the recording show nothing and were never asked for.
    EXPECT_FALSE(view->snapshotItem(0)->image());
    EXPECT_LE(view->displayQueue().highWater(), PBDisplayQueue::kMaxPending);
    view->timelineDidEndDragging(false);
}

// While the needle is dragged the main picture previews the second under it: the strip's
// centre thumbnail, whichever way the drag goes.
TEST_F(RangeViewSim, DraggingPreviewsTheCentredSecondInTheMainPicture) {
    view = open();
    ASSERT_TRUE(downloaded()) << sim->log();
    view->timelineWillBeginDragging();
    // One drag goes forward, back by two seconds and forward by three, so a preview that worked in
    // one direction alone would fail.
    for (int s : {1, 2, 0, 3}) {
        SCOPED_TRACE(kColours[s].name);
        view->scrollTimelineTo(double(kStart + s));
        // Declared outside the predicate so that the failure message can show the last mean; it
        // stays 0,0,0 if no picture came.
        std::array<int, 3> mean{};
        // The picture of the step before may still be up at first. It differs by 255 in some
        // component, so the predicate waits for the new one.
        EXPECT_TRUE(mainUntil([&] {
            if (!view->shownPicture()) return false;
            mean = meanColour(view->shownPicture());
            return std::abs(mean[0] - kColours[s].r) < 24 && std::abs(mean[1] - kColours[s].g) < 24 &&
                   std::abs(mean[2] - kColours[s].b) < 24;
        })) << mean[0] << "," << mean[1] << "," << mean[2];
    }
    view->timelineDidEndDragging(false);
}

// In edit mode the thumbnails of the seconds between the handles are marked; out of it none is.
TEST_F(RangeViewSim, InEditModeTheStripMarksTheSecondsOfTheCut) {
    view = open();
    ASSERT_TRUE(downloaded()) << sim->log();
    const kit::Color mark = kit::Color::rgb255(253, 131, 8).withAlpha(0.8);
    for (const bool editing : {true, false}) {
        SCOPED_TRACE(editing ? "edit mode" : "normal mode");
        if (editing) view->enableEditMode(false);
        else view->disableEditMode(false);
        const double head = view->range().head(), tail = view->range().tail();
        // With an empty cut no item would be marked, and the edit round would prove nothing.
        ASSERT_LT(head, tail);
        view->timelineWillBeginDragging();
        view->scrollTimelineTo(double(kStart + (editing ? 1 : 2)));
        int marked = 0;
        for (int i = 0; i < PBDisplayQueue::kStripItems; ++i) {
            const double t = view->thumbnailStrip().itemSecond(i);
            // The tail's own second is outside the cut: with the head at second 0 and the tail at
            // 4, the items of 0, 1, 2 and 3 are marked.
            const bool inCut = editing && head <= t && t < tail;
            EXPECT_EQ(view->snapshotItem(i)->borderColor() == mark, inCut) << "item " << i << " at " << t - kStart;
            marked += inCut;
        }
        // Holds only while the whole cut is on the strip, which the scroll to the range's second
        // second sees to.
        EXPECT_EQ(marked, editing ? int(tail - head) : 0);
        view->timelineDidEndDragging(false);
    }
}

// A tap on a thumbnail of a recorded second seeks there and plays; one on a second without
// record does nothing.
TEST_F(RangeViewSim, ATapOnAThumbnailSeeksToItsSecond) {
    // The touches are sent to a window, so the view has to be laid out inside one.
    auto window = kit::make<kit::Window>(kit::Rect{0, 0, 800, 600});
    window->makeKeyAndVisible();
    view = open();
    window->addSubview(view);
    ASSERT_TRUE(downloaded()) << sim->log();
    view->timelineWillBeginDragging();
    view->scrollTimelineTo(double(kStart + 3));
    window->layoutIfNeeded();
    kit::SyntheticTouches fingers{*window};
    const int middle = PBDisplayQueue::kStripItems / 2;
    struct Case {
        const char* name;
        int item;
        bool seeks;
    };
    // With the needle at + 3, item middle + 3 is second + 6, past the recording, and middle - 2 is
    // + 1. The case without a seek goes first because it expects the needle still at + 3, and the
    // other one moves it.
    for (const Case c : {Case{"after the recording", middle + 3, false}, Case{"on the recording", middle - 2, true}}) {
        SCOPED_TRACE(c.name);
        mainUntil([] { return false; }, 1);  // earlier seeks have reached the engine
        const size_t before = seeksSent().size();
        kit::ImageView& item = *view->snapshotItem(c.item);
        // Read before the tap, because the seek moves the needle and the strip's seconds go with
        // it.
        const double second = view->thumbnailStrip().itemSecond(c.item);
        const kit::Rect b = item.bounds();
        fingers.tap(item.convertPointTo({b.midX(), b.midY()}, window.get()));
        if (c.seeks) {
            ASSERT_TRUE(mainUntil([&] { return seeksSent().size() > before; }, 20));
            EXPECT_EQ(double(seeksSent().back()), second);
            EXPECT_EQ(view->selectedDate(), second);
            EXPECT_TRUE(view->isPlay);
        } else {
            mainUntil([] { return false; }, 1);
            EXPECT_EQ(seeksSent().size(), before);
            EXPECT_EQ(view->selectedDate(), double(kStart + 3));
        }
    }
    view->timelineDidEndDragging(false);
    view->removeFromSuperview();
}

// A 16:9 recording keeps its shape on a phone held upright: the picture is fitted, with bars.
TEST_F(RangeViewSim, AWideRecordingKeepsItsShapeOnAnUprightPhone) {
    // Takes the place of the recorder SetUp started. The new one is serving before the old one
    // goes, since the right side is evaluated first, and device is passed again for the new one.
    sim = pbtest::serveRecording(pbtest::limeWideClip(), device, kStart);
    ASSERT_TRUE(sim->ok()) << sim->error();
    const kit::Rect screen = kit::Screen::main().bounds();
    // The check on the width below needs an upright screen, where the width limits the fitted
    // picture.
    ASSERT_LT(screen.width(), screen.height());
    view = open(screen);
    ASSERT_TRUE(mainUntil([&] { return bool(view->shownPicture()); })) << sim->log();
    view->layoutIfNeeded();
    const kit::Rect drawn = pbtest::drawnColourRect(*view, pbtest::kLime);
    EXPECT_NEAR(pbtest::aspectOf(drawn), 16.0 / 9, 0.02 * 16 / 9) << drawn.width() << "x" << drawn.height();
    // A screen 360 wide, for example, gives a picture 360 by 202.5, with bars above and below.
    EXPECT_NEAR(drawn.width(), screen.width(), 2) << "as wide as the screen";
}

TEST_F(RangeViewSim, OpeningsAndClosingsWithThumbnailsFlowingLeaveNoThread) {
    {
        // Warm the process-wide pieces (queues made once) before counting.
        auto v = open();
        mainUntil([&] { return bool(v->shownPicture()); }, 30);
        v->preRelease();
    }
    kit::RunLoop::main().runUntilIdle();
    // Taken after one full opening and closing, so threads that start once and stay are part of
    // the baseline.
    const int baseline = threadCount();
    // Ten of the 200 rounds wait for a picture and start a drag; the others close the view
    // straight after opening it, while the session may still be starting.
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        auto v = open();
        // Every few rounds the thumbnails flow before the view goes.
        if (i % 20 == 0) {
            mainUntil([&] { return bool(v->shownPicture()); }, 30);
            v->timelineWillBeginDragging();
            v->scrollTimelineTo(double(kStart + 1));
        }
        kit::RunLoop::main().runUntilIdle();
        v->preRelease();
        v.reset();
        kit::RunLoop::main().runUntilIdle();
        ASSERT_EQ(ZKVPB::TC.load(), 0);
    }
    // A thread may need a moment to end after its session has gone. Fewer than the baseline is
    // fine too, as one counted there may have ended since.
    EXPECT_TRUE(mainUntil([&] { return threadCount() <= baseline; }, 10)) << threadCount() << " vs " << baseline;
}

}  // namespace

namespace {

// Keeps what the host is handed when a cut is ready. action is -1 until then, so a test can wait
// for the number it chose.
class ExportHost : public PBTimelineSearchDelegate {
public:
    std::string dir;
    std::vector<std::string> names;
    int action = -1;
    std::optional<void*> didTranscodeFileInDir(Session, const std::string& d, const std::vector<std::string>& n, Date,
                                               Date, int a) override {
        dir = d, names = n, action = a;
        // An optional that holds a null pointer, which is not the same as an empty one.
        return nullptr;
    }
};

TEST_F(RangeViewSim, ACutGivesWholeClipsHeldUntilTheHostIsDone) {
    ExportHost exportHost;
    UtilityPB::shared().delegate = &exportHost;
    view = open();
    view->bkPBDirPath = dir;  // the controller's, from the host's download path
    ASSERT_TRUE(mainUntil([&] {
        return view->pbDownloadProgress().value_or(0) >= 1.0 && view->range().end() > 0 && view->selectedDate();
    })) << sim->log();
    // The handles are not moved, so the cut is the range from head to tail as edit mode finds it.
    view->enableEditMode(false);
    view->cutChoice(3);  // the album
    ASSERT_TRUE(mainUntil([&] { return exportHost.action == 3; }, 120));
    // The delegate is a local of this test, so it is taken out as soon as its report has come.
    UtilityPB::shared().delegate = nullptr;
    ASSERT_EQ(exportHost.names, std::vector<std::string>{"range_0001"});
    const fs::path folder = exportHost.dir;
    const fs::path clip = folder / "range_0001.mov";
    // p=0 leaves the bare number in ffprobe's output. No output gives 0, which the comparison with
    // the cut's length then rejects.
    const double seconds = std::atof(
        decode_test::run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + clip.string() + "'").c_str());
    EXPECT_NEAR(seconds, view->range().tail() - view->range().head(), 1.0);
    EXPECT_EQ(view->handedExport(), folder);

    // Every cleaner spares it while the host works: a new view's clean-up, a new cut's, the
    // view's tear-down.
    const fs::path documents = screens::PBEditPlayView::documents();
    TranscodeExports::shared().clearIdle(documents);
    view->preRelease();
    view.reset();
    // The tear-down's clean-up may still be running; without this wait the file could be seen
    // before a cleaner had reached it.
    PBEditPlayFiles::shared().waitClearTemporaryDirectories();
    EXPECT_TRUE(fs::exists(clip));
    // Ends the hold. The clearIdle call that spared the folder above now has to leave nothing of
    // it.
    TranscodeExports::shared().hostFinished(folder);
    EXPECT_FALSE(TranscodeExports::shared().held(folder));
    TranscodeExports::shared().clearIdle(documents);
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
