// The playback session object: the blocks each start sends, the retries, the control tables,
// the engine message -> view notification table, the bounded release, and end to end against
// devsim's recorder (pictures, thumbnails) and the cutter (transcode).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "compat/Log.h"
#include "kit/Image.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "playback/engine/ZKVPBRecords.h"
#include "playback/engine/objects/DeviceInfo.h"
#include "playback/engine/objects/PBScreens.h"
#include "playback/engine/objects/PlayBack.h"
#include "playback/engine/objects/UtilityBase.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/playback/engine/CutterTestSupport.h"
#include "tests/playback/engine/objects/PBTestHost.h"
#include "tests/playback/engine/objects/PBTestTimeline.h"
#include "tests/support/DevSim.h"
#include "tools/decode/StreamFiles.h"

namespace {

namespace fs = std::filesystem;

// A play view that writes every notification down (main thread).
class RecordingView : public PBEditPlayView {
public:
    // Text form of the notifications in arrival order, so a test can compare a whole sequence at
    // once. Multi-channel pictures go to `multi` and leave no note, which keeps them out of those
    // comparisons.
    std::vector<std::string> notes;
    std::vector<PBMultiCHPlayUpdate> multi;
    std::vector<PBPlayUpdate> single;
    // When set, this text takes the place of the end time a range start would compute for itself;
    // empty leaves the computed one.
    std::optional<std::string> endText;
    // Null stands for a view without a timeline. A type 1 start sends a different block when there
    // is one: no end time, keepFile 0 and the timeline's own picture size.
    PBTimeLineController* timeline = nullptr;
    bool push = false;
    int resolution = 6;
    bool range = false;

    void note(const std::string& s) { notes.push_back(s); }
    void updateDownloadPos(int p) override { note("updateDownloadPos:" + std::to_string(p)); }
    void updatePBPlayView(const PBPlayUpdate& u) override {
        single.push_back(u);
        note("updatePBPlayView");
    }
    void updatePBMultiCHPlayView(const PBMultiCHPlayUpdate& u) override { multi.push_back(u); }
    void setPlayEndStateWithSliderMaxPos() override { note("setPlayEndStateWithSliderMaxPos"); }
    void setPlayEndStateWithSliderMinPos() override { note("setPlayEndStateWithSliderMinPos"); }
    void setPlayStateImages() override { note("setPlayStateImages"); }
    void showAudioIcon() override { note("showAudioIcon"); }
    void setChangedPlayPosState(bool b) override { note(std::string("setChangedPlayPosState:") + (b ? "1" : "0")); }
    void errFile() override { note("errFile"); }
    void endOfStream() override { note("endOfStream"); }
    void errDiskSpaceProc() override { note("errDiskSpaceProc"); }
    void errDownloadEnd() override { note("errDownloadEnd"); }
    void errRecData() override { note("errRecData"); }
    void finishDownload() override { note("finishDownload"); }
    // Uses at(), so a list with fewer than two times throws and fails the test instead of reading
    // past the end.
    void updatePBValidTimes(const std::vector<int64_t>& t) override {
        note("updatePBValidTimes:" + std::to_string(t.at(0)) + "," + std::to_string(t.at(1)));
    }
    void updateTranscodeProgress(int p) override { note("updateTranscodeProgress:" + std::to_string(p)); }
    // An empty optional is noted as "nil", which keeps a transcode that ended well apart from one
    // that carries a failure text.
    void finishTranscode(const std::optional<std::string>& f) override {
        note("finishTranscode:" + (f ? *f : std::string("nil")));
    }
    void updateSnapshotViewDisplayWithTimeInterval(double t) override {
        note("updateSnapshotView:" + std::to_string(int(t)));
    }
    int pbRecordResolutionVal() const override { return resolution; }
    std::optional<std::string> pbDLEndTime() const override { return endText; }
    bool getPushFlag() const override { return push; }
    PBTimeLineController* timeLineController() const override { return timeline; }
};

// Host answers set by the test. An empty optional means the host has nothing to offer, so a retry
// that asks for an address or a user gets a new value just where the test filled one in.
class SessionHost : public PBTestHost {
public:
    // Guards rtspCommands. The other answers are set by the test before it makes the call that
    // reads them.
    std::mutex lock;
    std::vector<RTSPPBInfo> rtspCommands;
    std::optional<std::string> ip;
    std::optional<int> hostPort, newPortForDownload;
    std::optional<std::string> user, pass;
    std::optional<bool> flag6;
    std::optional<bool> rtspAnswer = true;

    std::optional<bool> rtspPlaybackCommand(const RTSPPBInfo& info) override {
        std::lock_guard guard(lock);
        rtspCommands.push_back(info);
        return rtspAnswer;
    }
    std::optional<std::string> ipForPBTimelineSearch(Session) override { return ip; }
    std::optional<int> portForPBTimelineSearch(Session) override { return hostPort; }
    std::optional<std::string> usernameForPBTimelineSearch(Session) override { return user; }
    std::optional<std::string> passwordForPBTimelineSearch(Session) override { return pass; }
    // Code 6 is answered from the test's value; other codes get an empty optional, the same as a
    // host that does not know the flag.
    std::optional<bool> getSpecifiedFlagForPB(int code) override {
        if (code == 6) return flag6;
        return {};
    }
    // Copies the action numbers under the lock, so the comparison works on a snapshot and not on a
    // list that may still grow.
    std::vector<int> actions() {
        std::lock_guard guard(lock);
        std::vector<int> out;
        for (const auto& c : rtspCommands) out.push_back(c.actionID);
        return out;
    }
};

// The engine calls a session makes, recorded; adds answer from a list.
struct Recorder {
    // Controls arrive on the play-control queue thread while the test thread reads, so the hooks
    // and all() take this lock. Direct access to calls, as in calls.clear(), needs a moment when
    // no control is running, for example after drain().
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<tagZKVPB_DL> blocks;
    std::vector<int> addResults;  // consumed in order; 1 once empty
    // Runs at the start of a control, on the thread that makes it and before the call is recorded.
    // A test can block in here to play an engine that hangs.
    std::function<void()> onControl;

    void push(const std::string& s) {
        std::lock_guard guard(lock);
        calls.push_back(s);
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return calls;
    }
    // The lambdas keep a pointer to this recorder, so the table must be taken out of
    // playBackEngineCalls() before the recorder dies. TearDown does that by putting the saved
    // table back.
    PlayBackEngineCalls install() {
        PlayBackEngineCalls c;
        c.add = [this](ZKVPB_HANDLE*, const int* id, tagZKVPB_DL* dl, int size, uint8_t) {
            std::lock_guard guard(lock);
            EXPECT_EQ(size, int(sizeof(tagZKVPB_DL)));
            // Copied before the source count is written below, so the copy shows what the session
            // sent. The copy is shallow: ch and loginReply still point at the session's memory, so
            // read the arrays and numbers from it, not those pointers.
            blocks.push_back(*dl);
            calls.push_back("add " + std::to_string(*id));
            int r = 1;
            // Takes the next answer off the list, so {-16, 1} refuses the first add and accepts
            // the second. An empty list accepts.
            if (!addResults.empty()) r = addResults.front(), addResults.erase(addResults.begin());
            // Fills in the engine's output field on success; a refused block goes back unchanged.
            if (r == 1) dl->video_NbrOfSources = 4;
            return r;
        };
        c.control = [this](ZKVPB_HANDLE*, int id, int code, intptr_t a, intptr_t b) {
            // Called before the recorder's lock is taken. If it were called under the lock, a test
            // that holds a control here would also block all() and the stop call on other threads.
            if (onControl) onControl();
            // For code 4 the first argument is the address of a time record, not a number. It is
            // turned into text during the call, so the log does not depend on how long that record
            // lives. The parts are not padded: 03:04:00 prints as 3:4:0.
            if (code == 4) {
                const auto* r = reinterpret_cast<const SYSTEMTIMERec*>(a);
                push("control " + std::to_string(id) + " 4 " + std::to_string(r->wHour) + ":" +
                     std::to_string(r->wMinute) + ":" + std::to_string(r->wSecond));
                return 1;
            }
            push("control " + std::to_string(id) + " " + std::to_string(code) + " " + std::to_string(a) + " " +
                 std::to_string(b));
            return 1;
        };
        // The value's meaning depends on the item: 6 passes the address of a time record, 5 the
        // address of a text, and the others used here a plain number. The last argument is not
        // recorded.
        c.extraControl = [this](ZKVPB_HANDLE*, int id, int item, intptr_t v, intptr_t) {
            std::string value = std::to_string(v);
            if (item == 6) {
                const auto* r = reinterpret_cast<const SYSTEMTIMERec*>(v);
                value = std::to_string(r->wHour) + ":" + std::to_string(r->wMinute) + ":" + std::to_string(r->wSecond);
            } else if (item == 5) {
                value = reinterpret_cast<const char*>(v);
            }
            push("extra " + std::to_string(id) + " " + std::to_string(item) + " " + value);
            return 1;
        };
        c.avControl = [this](ZKVPB_HANDLE*, int id, int flags, intptr_t, intptr_t) {
            push("av " + std::to_string(id) + " " + std::to_string(flags));
            return 1;
        };
        c.stop = [this](ZKVPB_HANDLE*, int id) {
            push("stop " + std::to_string(id));
            return 1;
        };
        return c;
    }
};

// 2024-01-02 03:04:05 UTC.
constexpr std::time_t kStart = 1704164645;

// Formats in the machine's own time zone, so expectations built from it hold wherever the tests
// run. Starts that send GMT are checked against fixed texts instead.
std::string localText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char s[64];
    std::strftime(s, sizeof s, "%Y/%m/%d %H:%M:%S", &tm);
    return s;
}

// The block as one line per field; a fresh UUID name prints as UUID.
std::string dump(const tagZKVPB_DL& dl) {
    // A UUID in text form is 32 hex digits and 4 hyphens, 36 characters in all. Replacing it makes
    // a name that differs on each run comparable with a fixed text.
    std::string file = std::regex_replace(std::string(dl.File), std::regex("[0-9A-Fa-f-]{36}"), "UUID");
    const std::string tmp = fs::temp_directory_path().string();
    // rfind with position 0 matches at the start of the name and nowhere else, so it is a prefix
    // test. The system's temporary directory differs between machines and becomes TMP.
    if (file.rfind(tmp, 0) == 0) file = "TMP" + file.substr(tmp.size());
    std::string s = std::string("Username=") + dl.Username + "\nPassword=" + dl.Password + "\nIP=" + dl.IP +
                    "\nport=" + std::to_string(dl.port) + "\nHDD=" + std::to_string(dl.HDD) +
                    "\nStartTime=" + dl.StartTime + "\nEndTime=" + dl.EndTime + "\nFile=" + file +
                    "\nHDDLimit=" + std::to_string(dl.HDDLimit) + "\ndisp=" + std::to_string(dl.disp) +
                    "\ndataFormat=" + std::to_string(dl.dataFormat) + "\nkeepFile=" + std::to_string(dl.keepFile) +
                    "\nskipdecode=" + std::to_string(dl.skipdecode) + "\noutput=" + std::to_string(dl.outputW) + "x" +
                    std::to_string(dl.outputH) + "\nkeepAspectRatio=" + std::to_string(dl.keepAspectRatio) +
                    "\ndownloadMethod=" + std::to_string(dl.downloadMethod) + "\nprefer=" +
                    std::to_string(dl.preferWidth) + "x" + std::to_string(dl.preferHeight) +
                    "\nch=" + (dl.ch ? dl.ch : "(null)") + "\nloginReply=" + (dl.loginReply ? dl.loginReply : "(null)");
    const auto& t = dl.thumbnail;
    // The thumbnail line appears when thumbnails are enabled, so a golden text without it also
    // checks that the start left them off.
    if (t.enable)
        s += "\nthumbnail=" + std::string(t.pChannels ? t.pChannels : "(null)") + " " + t.chOutDir + " " +
             std::to_string(t.nInterval) + " " + std::to_string(t.nWidth) + "x" + std::to_string(t.nHeight) + " " +
             std::to_string(t.bKeepAspect) + " " + t.chFileTag;
    return s + "\n";
}

// Shared setup for the session tests. Several settings live in process-wide objects (the engine
// table, UtilityPB, the library values), so SetUp gives them known values and TearDown puts back
// the engine table and the RTSP flag.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RunLoop::main().runUntilIdle();  // the test thread is the main thread
        UtilityBase::globalInit();
        // Taken before a test calls fake(), so that TearDown can give the next test the table this
        // one found.
        saved = playBackEngineCalls();
        UtilityPB::shared().downloadFilePath = "/data/dl/rec_0001.zkv";
        UtilityPB::shared().isRTSPPlayback = false;
        pbLibraryValues().downloadResolutionIndex = 6;
        device.setIpaddress("192.168.1.20");
        device.setPort("8080");
        device.setUsername("admin");
        device.setPasswd("admin123");
        // The directory carries the test's name, so tests do not meet each other's files; a
        // leftover from an aborted run is removed first.
        dir = decode_test::tempDir() + "/pbs-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Sessions are released while the test's engine table is still installed, so their stop
        // calls go to the recorder. Some tests have released their session already, so preRelease
        // must accept a second call.
        for (auto& s : sessions)
            if (s) s->preRelease();
        sessions.clear();
        // Must come before the table is restored and the members die: tasks still queued may use
        // the recorder or the view.
        drain();
        playBackEngineCalls() = saved;
        UtilityPB::shared().isRTSPPlayback = false;
        fs::remove_all(dir);
    }
    // Runs the queued controls, then the main loop's posts.
    void drain() {
        // The empty task returns after the tasks queued before it, which makes this a wait for
        // pending controls. The main loop runs second because a control may post to it. The queue
        // may not exist yet. Never call this while a test hook still holds a control, or it waits
        // forever.
        if (auto* q = UtilityBase::playControlQueueThread()) q->postAndWait([] {});
        kit::RunLoop::main().runUntilIdle();
    }
    void fake() { playBackEngineCalls() = rec.install(); }
    // Registers the session for release in TearDown. A refused start gives a null pointer, which
    // is stored as well and skipped there.
    std::shared_ptr<PlayBack> keep(std::shared_ptr<PlayBack> s) {
        sessions.push_back(s);
        return s;
    }
    // Starts a one-hour window. With type 1 and the device's CGI flag set the session gets number
    // 201; without that flag it gets 101, so set the flag before calling this.
    std::shared_ptr<PlayBack> multi(int type, const std::string& ch = "1,2,5") {
        return keep(PlayBack::initWithMultiCH(&device, ch, kStart, kStart + 3600, &view, type, nullptr));
    }
    // Values travel as text. The interval "1.5" reaches the engine's block as the whole number 1,
    // which the golden texts below check.
    PBDictionary thumbDict() {
        return {{"Thumbnail_Output_File_Path", dir + "/thumbs"}, {"Thumbnail_CH", "1"},
                {"Thumbnail_INTERVAL", "1.5"},                   {"Thumbnail_WIDTH", "160"},
                {"Thumbnail_HEIGHT", "120"},                     {"Thumbnail_Keep_Aspect_Ratio", "1"}};
    }

    PlayBackEngineCalls saved;
    SessionHost host;
    DeviceInfo device;
    RecordingView view;
    PBTestTimeline timeline;
    Recorder rec;
    std::string dir;
    // Declared last and so destroyed first, before the view, host and device the sessions work
    // with.
    std::vector<std::shared_ptr<PlayBack>> sessions;
};

// ---------------------------------------------------------------------------------------------
// What each start sends.

// The program's thumbnail writer saves the size the download asked for, not the decoded frame's.
TEST(SessionThumbnails, SavedAtTheAskedSize) {
    const std::string dir = decode_test::tempDir();
    // Three bytes per pixel: 1280 * 720 * 3 = 2764800 bytes of even grey. The content does not
    // matter, since the test looks at the saved size.
    std::vector<uint8_t> rgb(1280 * 720 * 3, 0x80);
    const std::string path = dir + "/thumb_1_1_144_81.jpg";
    ASSERT_EQ(PlayBack::onPlaybackThumbnail(path.c_str(), rgb.data(), 1280, 720, 144, 81), 1);
    const kit::Image saved = kit::Image::load(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.pixelWidth(), 144);
    EXPECT_EQ(saved.pixelHeight(), 81);
    std::filesystem::remove(path);
}

// Compares the complete block of each kind of start with a fixed text, so a change to one field
// shows up as a difference in one line.
TEST_F(Session, EachStartSendsItsGoldenBlock) {
    fake();
    // The host's login reply must arrive in the block unchanged. It ends in two line breaks of its
    // own and dump() adds one more, hence the "\r\n\r\n\n" in the golden texts.
    host.cannedLogin = "HTTP/1.1 200 OK\r\n\r\n";
    const std::string common = "Username=admin\nPassword=admin123\nIP=192.168.1.20\nport=8080\nHDD=255\n";
    const std::string tail = "HDDLimit=64\n";
    struct Case {
        const char* name;
        std::function<std::shared_ptr<PlayBack>()> start;
        std::string golden;
    };
    // Type 1 sends its times in local time. Type 2, the range starts and the manual download send
    // GMT, so their golden texts hold fixed times.
    const std::string local = localText(kStart), localEnd = localText(kStart + 3600);
    const std::vector<Case> cases = {
        {"type 1, no timeline", [&] { return multi(1); },
         common + "StartTime=" + local + "\nEndTime=" + localEnd + "\nFile=TMP/UUID.zkv\n" + tail +
             "disp=1\ndataFormat=0\nkeepFile=1\nskipdecode=1\noutput=0x0\nkeepAspectRatio=1\ndownloadMethod=0\n"
             "prefer=800x600\nch=1,2,5\nloginReply=HTTP/1.1 200 OK\r\n\r\n\n"},
        {"type 1 on the timeline, CGI download",
         [&] {
             // The timeline's record value 5 leads to 1280x720, where the first case without a
             // timeline asks for 800x600. The end time stays empty although the start was given
             // one.
             view.timeline = &timeline;
             timeline.record = 5;
             device.isSupportCGIDownloadPB = true;
             return multi(1);
         },
         common + "StartTime=" + local + "\nEndTime=\nFile=TMP/UUID.zkv\n" + tail +
             "disp=1\ndataFormat=0\nkeepFile=0\nskipdecode=1\noutput=0x0\nkeepAspectRatio=1\ndownloadMethod=1\n"
             "prefer=1280x720\nch=1,2,5\nloginReply=HTTP/1.1 200 OK\r\n\r\n\n"},
        {"type 2, resolution 3 asks for 800x600",
         [&] {
             view.timeline = &timeline;
             timeline.multiDL = 3;
             return multi(2);
         },
         common + "StartTime=2024/01/02 03:04:05\nEndTime=2024/01/02 04:04:05\nFile=/data/dl/rec_0001.zkv\n" + tail +
             "disp=0\ndataFormat=0\nkeepFile=1\nskipdecode=1\noutput=0x0\nkeepAspectRatio=1\ndownloadMethod=0\n"
             "prefer=800x600\nch=1,2,5\nloginReply=HTTP/1.1 200 OK\r\n\r\n\n"},
        {"range with thumbnails",
         [&] {
             // 600 s are asked for, but the block ends 180 s after the start: 03:04:05 becomes
             // 03:07:05, not 03:14:05. The view's resolution 4 gives 1280x1024, and the
             // thumbnails' file tag is the download file's name without its extension.
             view.range = true;
             view.resolution = 4;
             return keep(PlayBack::initWithDeviceInfo(&device, 3, kStart, kStart + 600, &view, thumbDict(), nullptr));
         },
         common + "StartTime=2024/01/02 03:04:05\nEndTime=2024/01/02 03:07:05\nFile=/data/dl/rec_0001.zkv\n" + tail +
             "disp=1\ndataFormat=0\nkeepFile=1\nskipdecode=1\noutput=0x0\nkeepAspectRatio=0\ndownloadMethod=0\n"
             "prefer=1280x1024\nch=3\nloginReply=HTTP/1.1 200 OK\r\n\r\n\nthumbnail=1 " + dir +
             "/thumbs 1 160x120 1 rec_0001\n"},
        {"range, the view's end text",
         [&] {
             // The view's text wins over the computed end, so the block ends at 03:05:00 and not
             // at 03:07:05. The view's default resolution 6 gives 800x600.
             view.endText = "2024/01/02 03:05:00";
             return keep(PlayBack::initWithDeviceInfo(&device, 3, kStart, kStart + 600, &view, thumbDict(), nullptr));
         },
         common + "StartTime=2024/01/02 03:04:05\nEndTime=2024/01/02 03:05:00\nFile=/data/dl/rec_0001.zkv\n" + tail +
             "disp=1\ndataFormat=0\nkeepFile=1\nskipdecode=1\noutput=0x0\nkeepAspectRatio=0\ndownloadMethod=0\n"
             "prefer=800x600\nch=3\nloginReply=HTTP/1.1 200 OK\r\n\r\n\nthumbnail=1 " + dir +
             "/thumbs 1 160x120 1 rec_0001\n"},
        {"manual download through the tunnel's port",
         [&] {
             // The session is started normally first; dlMultiCH then sends a second block, and
             // that is the one lastBlock() returns. The address is changed after the start, and
             // the host's port 40001 replaces the device's 8080 in the new block.
             auto s = multi(1, "1");
             device.setIpaddress("127.0.0.1");
             host.hostPort = 40001;
             EXPECT_TRUE(s->dlMultiCH(&device, "2,4", kStart, kStart + 60));
             return s;
         },
         "Username=admin\nPassword=admin123\nIP=127.0.0.1\nport=40001\nHDD=255\n"
         "StartTime=2024/01/02 03:04:05\nEndTime=2024/01/02 03:05:05\nFile=/data/dl/rec_0001.zkv\n" + tail +
             "disp=0\ndataFormat=0\nkeepFile=1\nskipdecode=1\noutput=0x0\nkeepAspectRatio=1\ndownloadMethod=0\n"
             "prefer=800x600\nch=2,4\nloginReply=HTTP/1.1 200 OK\r\n\r\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change the view, timeline, device and host, so these are put back before each
        // start. Without that, the CGI flag from the second case would change what later ones
        // send.
        view = RecordingView();
        timeline = PBTestTimeline();
        device.isSupportCGIDownloadPB = false;
        device.setIpaddress("192.168.1.20");
        host.hostPort.reset();
        auto s = c.start();
        ASSERT_TRUE(s);
        EXPECT_EQ(dump(s->lastBlock()), c.golden);
        // An accepted start leaves the engine's answer, 1, in the view.
        EXPECT_EQ(view.errCode(), 1);
        s->preRelease();
    }
    // The range start's window and its background texts.
    EXPECT_EQ(pbLibraryValues().playbackWindowSeconds.load(), 600);
}

TEST_F(Session, StartsRecordTheirCallbacksAndBackgroundTexts) {
    fake();
    host.oemStyle = 7;
    device.isDvr = true;
    PBHWDecodingParams hw{true, 11, 22};
    // Type 2 without the CGI flag, so the session gets number 101. The hardware decoding values 11
    // and 22 are arbitrary markers that must come back from the init record below.
    auto s = keep(PlayBack::initWithMultiCH(&device, "1,2,5", kStart, kStart + 60, &view, 2, &hw));
    ASSERT_TRUE(s);
    const tagZKVPB_Init& init = s->initRecord();
    EXPECT_EQ(init.flags, 0x1FE0000u);
    EXPECT_EQ(init.oemtype, 7u);
    EXPECT_EQ(init.bSupportHWDecode, 1);
    EXPECT_EQ(init.HWVideoDecode, 11);
    EXPECT_EQ(init.pContext, 22);
    EXPECT_EQ(init.imageCallback, &PlayBack::onPlaybackMultiChannelImage);
    // This multi-channel start asked for no thumbnails, so no writer is registered.
    EXPECT_EQ(init.thumbnailWriter, nullptr);
    EXPECT_EQ(view.getBKPlaybackInfoChannel(), "CH1+CH2+CH5");
    EXPECT_EQ(view.getBKPlaybackInfoTime(), "2024/01/02 03:04:05");
    EXPECT_EQ(s->chNum(), 101);
    EXPECT_EQ(s->pbType(), 2);

    // Refusals: nothing to start with.
    EXPECT_FALSE(PlayBack::initWithMultiCH(&device, "", kStart, kStart + 60, &view, 1, nullptr));
    EXPECT_FALSE(PlayBack::initWithMultiCH(&device, "1", std::nullopt, kStart + 60, &view, 1, nullptr));
    EXPECT_FALSE(PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 60, nullptr, 1, nullptr));
    EXPECT_FALSE(PlayBack::initWithDeviceInfo(&device, 0, kStart, kStart + 60, &view, thumbDict(), nullptr));
    PBDictionary missing = thumbDict();
    // One absent key is enough to refuse the whole start; no default height is filled in.
    missing.erase("Thumbnail_HEIGHT");
    EXPECT_FALSE(PlayBack::initWithDeviceInfo(&device, 1, kStart, kStart + 60, &view, missing, nullptr));
    EXPECT_FALSE(PlayBack::initWithMultiCH(nullptr, "1", kStart, kStart + 60, &view, 1, nullptr));
    EXPECT_EQ(view.errCode(), -16);
    // The engine's refusal: nil, the view keeps the code.
    rec.addResults = {-5};
    EXPECT_FALSE(PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 60, &view, 1, nullptr));
    EXPECT_EQ(view.errCode(), -5);
    // Channel n sets bit n - 1: 1, 2 and 5 give 0x1 + 0x2 + 0x10 = 0x13, and 32 gives 0x80000000.
    // Channels 33 and 0 have no bit in the 32-bit value and are ignored.
    EXPECT_EQ(PlayBack::getCHBitVal("1,2,5,32,33,0"), 0x80000013u);
}

TEST_F(Session, RetriesAskTheHostOnce) {
    fake();
    struct Case {
        const char* name;
        // Answers of successive adds. After the list runs out an add succeeds, so a case that
        // expects failure also proves that no further attempt was made: {-18, -18} would pass on a
        // third try.
        std::vector<int> results;
        int alert;  // the alert the host says yes to
        std::function<void()> prepare;
        std::vector<std::string> expectIPs, expectUsers;
        std::vector<int> expectHDD;
        bool ok;
    };
    // Results -1 and -18 raise alert 10 and lead to a new address; -2 raises alert 1 and leads to
    // new credentials. In the fourth case the host agrees to alert 10 alone, so -2 gets no second
    // attempt. An old recorder is tried with disk value 255, then 1, then 2, without an alert
    // being agreed to.
    const std::vector<Case> cases = {
        {"-1: a new address", {-1, 1}, 10, [&] { host.ip = "10.0.0.9", host.hostPort = 9000; },
         {"192.168.1.20", "10.0.0.9"}, {"admin", "admin"}, {255, 255}, true},
        {"-18: a new address, still failing", {-18, -18}, 10, [&] { host.ip = "10.0.0.9"; },
         {"192.168.1.20", "10.0.0.9"}, {"admin", "admin"}, {255, 255}, false},
        {"-2: new credentials", {-2, 1}, 1, [&] { host.user = "op", host.pass = "pw"; },
         {"192.168.1.20", "192.168.1.20"}, {"admin", "op"}, {255, 255}, true},
        {"-2 but the host says no", {-2}, 10, [] {}, {"192.168.1.20"}, {"admin"}, {255}, false},
        {"old recorder: disk by disk", {-16, -16, 1}, 0,
         [&] {
             device.isOldDVR = true;
             device.totalHDDCnt = 3;
         },
         {"192.168.1.20", "192.168.1.20", "192.168.1.20"}, {"admin", "admin", "admin"}, {255, 1, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.setIpaddress("192.168.1.20");
        device.setPort("8080");
        device.setUsername("admin");
        device.isOldDVR = false;
        // Answers from the previous case must go, or a later retry would pick up an address or a
        // user that its own case never set.
        host.ip.reset(), host.hostPort.reset(), host.user.reset(), host.pass.reset();
        c.prepare();
        const int alert = c.alert;
        host.retry = [alert](int id) { return id == alert; };
        // The blocks pile up over the whole test, so they are cleared to make the count below
        // belong to this case.
        rec.blocks.clear();
        rec.addResults = c.results;
        auto s = keep(PlayBack::initWithMultiCH(&device, "1", kStart, kStart + 60, &view, 2, nullptr));
        EXPECT_EQ(bool(s), c.ok);
        ASSERT_EQ(rec.blocks.size(), c.expectIPs.size());
        for (size_t i = 0; i < rec.blocks.size(); ++i) {
            EXPECT_EQ(std::string(rec.blocks[i].IP), c.expectIPs[i]) << i;
            EXPECT_EQ(std::string(rec.blocks[i].Username), c.expectUsers[i]) << i;
            EXPECT_EQ(int(rec.blocks[i].HDD), c.expectHDD[i]) << i;
        }
    }
    // The first case moved to port 9000, while the last one uses the port set again at the top of
    // the loop.
    EXPECT_EQ(rec.blocks.back().port, 8080);
}

TEST_F(Session, RangePushRetryAsksForHighQuality) {
    fake();
    // The setup for this retry is a host flag 6 that says yes, a view opened from a push, and a
    // first answer of -16. The second block then asks for 2592x1944 where the first asked for 800
    // wide, and the view is marked.
    host.flag6 = true;
    view.push = true;
    rec.addResults = {-16, 1};
    auto s = keep(PlayBack::initWithDeviceInfo(&device, 1, kStart, kStart + 60, &view, thumbDict(), nullptr));
    ASSERT_TRUE(s);
    ASSERT_EQ(rec.blocks.size(), 2u);
    EXPECT_EQ(rec.blocks[0].preferWidth, 800);
    EXPECT_EQ(rec.blocks[1].preferWidth, 2592);
    EXPECT_EQ(rec.blocks[1].preferHeight, 1944);
    EXPECT_TRUE(view.isPushHQ);
}

// ---------------------------------------------------------------------------------------------
// Controls.

TEST_F(Session, LocalControlTable) {
    fake();
    auto s = multi(2, "1");
    // Drops the add recorded by the start, leaving just the controls.
    rec.calls.clear();
    // Speed levels run 1 to 4 and wrap to 1, so the fifth press sends 1 again. In the recorded
    // text the last two numbers are the direction (0 forward, 1 rewind) and the level.
    for (int i = 0; i < 5; ++i) s->forward();
    drain();
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 101 0 0 1", "control 101 0 0 2", "control 101 0 0 3",
                                                   "control 101 0 0 4", "control 101 0 0 1"}));
    rec.calls.clear();
    // Carries on from level 1 left by the five presses. Pausing lowers the level by one, a press
    // while paused sends a single-picture step and keeps the level, and resume sends normal speed
    // but remembers the level: the next forward goes from 2 to 3.
    s->forward(), s->forward();  // level 3
    s->pause();                  // level 2
    s->forward();                // one picture
    // Checked before drain(): the level changes in the call itself, while the engine control is
    // sent later by the queue thread.
    EXPECT_EQ(s->forwardSpeed(), 2);
    s->resume();
    s->forward();  // level 3
    s->rewind(), s->rewind();
    s->pause();
    s->rewind();
    drain();
    // The rewind half follows the same pattern: levels 1 and 2, a pause that drops to 1, then a
    // one-picture step backwards. Changing direction has reset the forward level to 0.
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 101 0 0 2", "control 101 0 0 3", "control 101 1 255 255",
                                                   "control 101 2 0 255", "control 101 0 0 0", "control 101 0 0 3",
                                                   "control 101 0 1 1", "control 101 0 1 2", "control 101 1 255 255",
                                                   "control 101 2 1 255"}));
    EXPECT_EQ(s->forwardSpeed(), 0);
    EXPECT_EQ(s->rewindSpeed(), 1);
    EXPECT_TRUE(s->rewindState());
    EXPECT_TRUE(s->downloadEndState()) << "rewinding counts as ended";

    rec.calls.clear();
    // Seven calls, of which five reach the engine. The seek and the resolution change must leave
    // no entry in the list below.
    s->play();
    s->forwardWithSpeed(3);
    s->setSliderValue(40, false);
    s->setAudioCH(2);
    s->setAudioOnState(true);
    s->seek(kStart + 7);  // type 2: no seek
    s->resolutionForWidth(640, 480);  // local: nothing
    drain();
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 101 0 0 0", "control 101 0 0 3", "extra 101 0 40",
                                                   "extra 101 4 2", "av 101 3"}));
    EXPECT_EQ(view.notes, (std::vector<std::string>{"setChangedPlayPosState:0"}));
}

TEST_F(Session, SeekTypes) {
    fake();
    auto range = keep(PlayBack::initWithDeviceInfo(&device, 1, kStart, kStart + 60, &view, thumbDict(), nullptr));
    // Set between the two starts on purpose: the range session above is already running as number
    // 101, and the next one becomes the CGI session 201.
    device.isSupportCGIDownloadPB = true;
    auto cgi = multi(1, "1");
    ASSERT_TRUE(range && cgi);
    rec.calls.clear();
    // The same moment travels two ways: the range session sends an extra control with item 6, the
    // CGI session a control with code 4. The recorder turns both time records into text.
    range->seek(kStart + 7);  // 03:04:12 GMT, seconds kept
    cgi->seek(kStart + 7);    // local time, seconds dropped
    drain();
    std::tm tm{};
    const std::time_t t = kStart + 7;
    localtime_r(&t, &tm);
    EXPECT_EQ(rec.all(), (std::vector<std::string>{
                             "extra 101 6 3:4:12",
                             "control 201 4 " + std::to_string(tm.tm_hour) + ":" + std::to_string(tm.tm_min) + ":0"}));
}

TEST_F(Session, CGIControlsKeepOnlyTheLatestQueued) {
    fake();
    device.isSupportCGIDownloadPB = true;
    auto s = multi(1, "1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chNum(), 201);
    rec.calls.clear();
    // The first request holds the queue thread until the presses are in.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, go = false;
    // Holds the first control until go is set. Later controls find held already true and pass
    // straight through, so the hook blocks once.
    rec.onControl = [&] {
        std::unique_lock lock(m);
        if (held) return;
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    };
    s->forward();
    {
        // Waits until the queue thread is inside the first control. Otherwise the next two presses
        // could overtake it and replace it in the queue.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    // The second of these presses replaces the first, which has not started yet. Three presses
    // therefore reach the engine as two controls.
    s->forward(), s->forward();
    EXPECT_EQ(s->playCtrlThreadCnt(), 2) << "one running, one queued";
    {
        std::lock_guard lock(m);
        // Must be set before drain(), which waits for the queue thread that is still held in the
        // hook.
        go = true;
    }
    cv.notify_all();
    drain();
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 201 2 0 0", "control 201 2 0 0"}));
    EXPECT_EQ(s->playCtrlThreadCnt(), 0);
    // The hook refers to this test's local variables, so it must be gone before they are, and
    // before TearDown can cause another control.
    rec.onControl = nullptr;
    rec.calls.clear();
    s->pause();
    // Drained after each call, because a request still waiting in the queue would be replaced by
    // the next one and never appear in the list.
    drain();
    s->rewind();
    drain();
    s->resolutionForWidth(640, 480);
    drain();
    s->play();
    drain();
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 201 1 0 0", "control 201 3 0 0", "control 201 8 640 480",
                                                   "control 201 0 0 0"}));
}

TEST_F(Session, RTSPControlsGoToTheHost) {
    fake();
    device.isSupportCGIDownloadPB = true;
    // Set before the start, since it decides whether the start adds an engine session or sends the
    // host a command.
    UtilityPB::shared().isRTSPPlayback = true;
    auto s = multi(1, "1,2");
    ASSERT_TRUE(s);
    EXPECT_TRUE(rec.blocks.empty()) << "no engine session in RTSP mode";
    ASSERT_EQ(host.rtspCommands.size(), 1u);
    EXPECT_EQ(host.rtspCommands[0].videoCH, "1,2");
    EXPECT_EQ(host.rtspCommands[0].playtime, localText(kStart));
    EXPECT_FALSE(host.rtspCommands[0].recordPath);
    // The command carries the session's own init record by address, so the host side reaches the
    // same callbacks an engine session would.
    EXPECT_EQ(host.rtspCommands[0].cbInfo, &s->initRecord());
    s->play(), s->pause(), s->forward(), s->rewind();
    // In RTSP mode the result is 0 although the command was sent, so 0 does not mean a refusal
    // here as it does for a local session.
    EXPECT_EQ(s->switchToChannel("3", 0), 0);
    s->switchToChannel("3", -1);
    s->setAudioCH(2);
    s->setAudioOnState(false);
    s->resume();  // as in CGI mode
    drain();
    // Action 0 is the start; play, pause, forward and rewind follow as 4 to 7. The switch gives 8,
    // or 11 when its second argument is -1, and both audio calls give 9. Resume is absent here
    // because it goes to the engine as a control on 201.
    EXPECT_EQ(host.actions(), (std::vector<int>{0, 4, 5, 6, 7, 8, 11, 9, 9}));
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 201 0 0 0"}));
    drain();
    EXPECT_EQ(view.notes, (std::vector<std::string>{"showAudioIcon"}));
    // Releasing sends the host action 1 and makes no engine stop call.
    s->preRelease();
    EXPECT_EQ(host.actions().back(), 1);
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"control 201 0 0 0"})) << "session 201 is not stopped";
    UtilityPB::shared().isRTSPPlayback = false;
}

TEST_F(Session, SwitchChannelsRefusesLongLists) {
    fake();
    auto s = multi(1, "1");
    rec.calls.clear();
    EXPECT_EQ(s->switchToChannel("1,2,3", 0), 1);
    // A list of 64 characters is refused as a whole, not cut short: nothing of it appears in the
    // recorded calls.
    EXPECT_EQ(s->switchToChannel(std::string(64, '1'), 0), 0);
    drain();
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"extra 101 5 1,2,3"}));
}

// ---------------------------------------------------------------------------------------------
// Messages.

TEST_F(Session, EngineMessagesBecomeViewNotifications) {
    fake();
    host.oemStyle = 1;
    auto s = multi(1, "1");
    ASSERT_TRUE(s);
    // The pointer the start stored in its init record. The engine hands it back with each message,
    // and the tests do the same.
    void* user = s->initRecord().user;
    struct Case {
        int code;
        // Null for the plain codes. Codes 5 and 7 carry lines of Key=value, and a key that is
        // missing changes the outcome, as the cases with no percent show.
        const char* text;
        std::vector<std::string> notes;
    };
    // For code 5, a download end counts as finished at 100 percent; 70 or no percent at all is an
    // error. A normal status with a percent above 0 also reports a finished download, while 0 just
    // moves the position. A data range needs both ends, and its end grows by one second:
    // 1704164700 is reported as 1704164701.
    const std::vector<Case> cases = {
        {1, nullptr, {"setPlayEndStateWithSliderMaxPos"}},
        {2, nullptr, {"setPlayEndStateWithSliderMinPos"}},
        {3, nullptr, {"endOfStream"}},
        {4, nullptr, {"errFile"}},
        {16, nullptr, {"errDownloadEnd"}},
        {0, "Status=normal\n", {}},
        {6, "Status=normal\n", {}},
        {17, "Status=normal\n", {}},
        {5, "Status=normal\nDVR.Percent=40\n", {"finishDownload", "updateDownloadPos:40"}},
        {5, "Status=normal\nDVR.Percent=0\n", {"updateDownloadPos:0"}},
        {5, "Status=normal\n", {}},
        {5, "Status=download_first\nDVR.Percent=3\n", {"updateDownloadPos:3"}},
        {5, "Status=download_first\n", {}},
        {5, "Status=download_switch_file\nDVR.Percent=50\n", {"updateDownloadPos:50"}},
        {5, "Status=download_end\nDVR.Percent=100\n", {"setPlayStateImages", "finishDownload", "updateDownloadPos:100"}},
        {5, "Status=download_end\nDVR.Percent=70\n", {"errDownloadEnd", "updateDownloadPos:70"}},
        {5, "Status=download_end\n", {"errDownloadEnd"}},
        {5, "Status=no_record_data\n", {"errRecData"}},
        {5, "Status=hdd_no_size\n", {"errDiskSpaceProc"}},
        {5, "Status=get_audio\n", {"showAudioIcon"}},
        {5, "Status=DataRange\nStart=1704164645\nEnd=1704164700\n", {"updatePBValidTimes:1704164645,1704164701"}},
        {5, "Status=DataRange\nStart=1704164645\n", {}},
        {5, "Status=whatever\n", {}},
        {7, "Status=NORMAL\nPercent=25\n", {"updateTranscodeProgress:25"}},
        {7, "Status=FILE_CUT\nPercent=50\n", {"updateTranscodeProgress:50"}},
        {7, "Status=NORMAL\n", {}},
        {7, "Status=END\n", {"finishTranscode:nil"}},
        {7, "Status=FAIL\n", {"finishTranscode:FAIL"}},
        {7, "Status=DISK_FULL\n", {"finishTranscode:DISK_FULL"}},
        {7, "Status=OPEN_FAIL\n", {"finishTranscode:OPEN_FAIL"}},
        {7, "Status=CLOSE_FAIL\n", {"finishTranscode:CLOSE_FAIL"}},
        {7, "Status=UNKNOWN\n", {"finishTranscode:UNKNOWN"}},
        {7, "get_audio", {}},
    };
    // Code 7 reports the transcode: END finishes with no text, while the failures pass their
    // status name on. All cases run on one session, so just the notes are cleared between them.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + (c.text ? c.text : ""));
        view.notes.clear();
        PlayBack::onPlaybackMessage(201, c.code, c.text, user);
        // The callback only queues the notification; the view hears of it when the main loop runs.
        drain();
        EXPECT_EQ(view.notes, c.notes);
    }
    EXPECT_TRUE(s->downloadEndState()) << "the download end was stored on the engine's thread";

    // A rewind end right after the view set its skip flag is swallowed once.
    view.notes.clear();
    // The rewind end message is dropped and the flag is cleared with it, so the next such message
    // would get through.
    view.isSkipCBEndMsg = true;
    PlayBack::onPlaybackMessage(101, 2, nullptr, user);
    drain();
    EXPECT_TRUE(view.notes.empty());
    EXPECT_FALSE(view.isSkipCBEndMsg);
    // Released: nothing.
    s->setIsRelease(true);
    PlayBack::onPlaybackMessage(101, 1, nullptr, user);
    drain();
    EXPECT_TRUE(view.notes.empty());
    // Put back so that TearDown finds the session in its normal, unreleased state.
    s->setIsRelease(false);
}

TEST_F(Session, PicturesReachTheViewOnTheMainLoop) {
    fake();
    auto s = multi(1, "1");
    ASSERT_TRUE(s);
    // Four bytes per pixel, 4 pixels wide, 2 rows: 32 bytes.
    std::vector<uint8_t> pixels(4 * 4 * 2, 0);  // 4 x 2 pixels
    // The fourth byte of each pixel stays 0, yet the view's picture must be opaque: the pixel
    // below is expected with alpha 255.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 200, pixels[i + 1] = 100, pixels[i + 2] = 50;
    tagZKVPB_Image image{};
    image.pixels = pixels.data();
    image.width = image.outWidth = 4;
    // Deliberately different from outHeight. The picture must take its rows from outHeight, since
    // the buffer holds just 2; reading 3 would run past its end.
    image.height = 3;
    image.outHeight = 2;
    image.percent = 42;
    image.channel = 0;
    // Indexed by the channel number that starts at 1. Channel 0 of the image is reported as
    // channel 1, and its status 2 comes from this entry.
    image.multi[1] = 2;
    image.streamFormat = 8;
    // Eight values in the order of the Win32 SYSTEMTIME: year, month, weekday, day, hour, minute,
    // second, millisecond. The first 2 is the weekday, Tuesday, and the second one the day.
    image.date = {2024, 1, 2, 2, 3, 4, 5, 0};
    std::strcpy(image.title, "Door");
    PlayBack::onPlaybackMultiChannelImage(101, &image, s->initRecord().user);
    EXPECT_TRUE(view.multi.empty()) << "nothing before the main loop runs";
    // A hardware-decoded frame: texts, no picture.
    tagZKVPB_Image hw = image;
    hw.pixels = nullptr;
    hw.width = -1;
    PlayBack::onPlaybackMultiChannelImage(101, &hw, s->initRecord().user);
    drain();
    ASSERT_EQ(view.multi.size(), 2u);
    const auto& u = view.multi[0];
    EXPECT_EQ(u.progress, 42);
    EXPECT_EQ(u.date, "2024/01/02 03:04:05");
    EXPECT_EQ(u.channel, 1);
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.title, "Door");
    ASSERT_TRUE(u.image);
    EXPECT_EQ(u.image->pixelWidth(), 4);
    EXPECT_EQ(u.image->pixelHeight(), 2);
    EXPECT_EQ(u.image->pixel(1, 1), (kit::RGBA8{200, 100, 50, 255}));
    EXPECT_FALSE(view.multi[1].image);
    EXPECT_EQ(view.multi[1].date, u.date);
    // Video off: pictures dropped, hardware frames still counted.
    s->setVideoOffState(true);
    PlayBack::onPlaybackMultiChannelImage(101, &image, s->initRecord().user);
    drain();
    // Still the two updates from before: the picture sent while video is off adds none.
    EXPECT_EQ(view.multi.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Release.

// Releases `s` on another thread while the test clock moves a second at a time; true when the
// release returned within 200 s of that clock.
bool releaseOnTestClock(PlayBack& s) {
    kit::TestClock clock;
    // Written by the release thread and read by the loop below, hence atomic.
    std::atomic<bool> done{false};
    std::thread release([&] {
        s.preRelease();
        done = true;
    });
    // Each turn moves the test clock one second and then gives the release thread 5 ms of real
    // time to notice and reach its next wait. Even 200 simulated seconds cost about one real
    // second.
    for (int i = 0; i < 200 && !done; ++i) {
        clock.advance(std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    release.join();
    return done;
}

TEST_F(Session, ReleaseIsBoundedWhenAControlOrAnEngineThreadHangs) {
    fake();
    auto s = multi(2, "1");
    ASSERT_TRUE(s);
    rec.calls.clear();
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, leave = false;
    // Unlike a one-time hold, this blocks whatever control arrives until leave is set, like an
    // engine call that does not return.
    rec.onControl = [&] {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return leave; });
    };
    s->forward();
    {
        // The release must find the queue thread already inside the control; without this wait it
        // might start before the control does.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    s->forward();  // queued behind it: cancelled by the release, never waited for
    auto calls = playBackEngineCalls();
    // Created before the first release and kept to the end of the test, so it catches the messages
    // of both releases.
    compat::LogCapture log;
    EXPECT_TRUE(releaseOnTestClock(*s));
    EXPECT_TRUE(log.contains("play-control queue thread is still in an engine control")) ;
    {
        std::lock_guard lock(m);
        // Lets the held control return, which drain() below depends on.
        leave = true;
    }
    cv.notify_all();
    drain();
    // The stop comes first because the release did not wait for the held control, and that control
    // is recorded when its hook returns. The second press is missing: it was cancelled in the
    // queue.
    EXPECT_EQ(rec.all(), (std::vector<std::string>{"stop 101", "control 101 0 0 1"})) << "the held control records on return";
    EXPECT_EQ(s->playCtrlThreadCnt(), 0);

    // An engine thread that never stops.
    rec.onControl = nullptr;
    // A fresh table whose thread count never falls to 0, so the release has to give up waiting by
    // itself. It is installed before the next session starts.
    auto stuck = rec.install();
    stuck.threadCount = [](ZKVPB_HANDLE*) { return 1; };
    playBackEngineCalls() = stuck;
    auto t = multi(2, "1");
    ASSERT_TRUE(t);
    EXPECT_TRUE(releaseOnTestClock(*t));
    EXPECT_TRUE(log.contains("1 engine thread(s)")) ;
}

// A clip's cutter runs for as long as the clip takes, on a queue thread that holds the session;
// a view released meanwhile (and gone after) is not written to when the cutter returns.
TEST_F(Session, ATranscodeEndingAfterItsViewLetTheSessionGoLeavesTheViewAlone) {
    fake();
    std::promise<void> entered;
    std::promise<int> finish;
    // A shared future because the engine table holds its functions in copyable wrappers; a lambda
    // that captured a plain std::future could not be copied into one.
    std::shared_future<int> result = finish.get_future().share();
    // Replaces the cutter in the installed table. It reports that it has been entered and then
    // blocks until the test supplies a result. A promise can be set once, so the cutter must run a
    // single time here.
    playBackEngineCalls().cutter = [&entered, result](ZKVPB_HANDLE*, const tagZKVPB_Cutter*) {
        entered.set_value();
        return result.get();
    };
    auto s = multi(1, "1");
    ASSERT_TRUE(s);
    // The times are seconds since 1970 as text and span three seconds. The replaced cutter never
    // opens a file, so no source clip is created.
    const PBDictionary request = {{"Transcode_ZKV_File", dir + "/src.zkv"},
                                  {"Transcode_Output_File", dir + "/out/clip.mov"},
                                  {"Transcode_CH", "1"},
                                  {"Transcode_Start_Time", std::to_string(kStart)},
                                  {"Transcode_End_Time", std::to_string(kStart + 3)},
                                  {"Transcode_Min_Disk_Size", "1"},
                                  {"Transcode_Max_File_Size", "100"}};
    // Runs on a thread of its own because the call does not return until the cutter does.
    std::thread transcode([&] { EXPECT_TRUE(s->internalInitTranscodeWithDictionary(request)); });
    // Makes sure the cutter is running before the session is released; released earlier, the test
    // would not cover a cutter that ends late.
    entered.get_future().wait();
    s->preRelease();
    // The start left 1 in the view and the cutter will also return 1, so a late write would go
    // unseen without a different value here.
    view.setErrCode(42);  // what the view holds once it let the session go
    finish.set_value(1);
    // Joined before the check, so a late write to the view would already have happened by then.
    transcode.join();
    EXPECT_EQ(view.errCode(), 42);
}

}  // namespace
