// A tablet tile's local recording and audio channels, through the real live view and real tiles
// with the wall stand-in: frames of device clips go into the tile's recordFrame under the live
// view's frame lock as the frame path hands them; files are checked with ffprobe. One run takes
// its frames from GStreamer's RTSP server through the real live client.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "compat/Log.h"
#include "decode/view/VideoDisplayView.h"
#include "frame_test_host.h"
#include "kit/Control.h"
#include "live/client/live_client.h"
#include "rtsp_server_peer.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"
#include "tests/live/view/pad_test_support.h"

namespace liveviewtest {
namespace {

using Frame = ZKV::_tagZKV_BITSTREAM_PROPERTIES;
using frame_test::runMainUntil;

class PadRecordHost : public frame_test::TestHost {
public:
    bool isPad() const override { return true; }
    bool isSupportH265HWDecode() const override { return h265Hardware; }
    bool h265Hardware = false;
};

// The tablet live panel and shell: what the tile asked of them.
class PanelNotes : public liveview::PadPanelLink, public liveview::PadShellLink {
public:
    void selectButton(int button, bool on) override { note("select " + std::to_string(button) + (on ? " 1" : " 0")); }
    void setAudioButtonImage(int image) override { note("audioImage " + std::to_string(image)); }
    void updateRecButtonMode(int mode) override { note("recButton " + std::to_string(mode)); }
    bool recSelectMode() const override { return recSelect; }
    void closeRecSelect() override { note("closeRecSelect"); }
    kit::Button* audioBtn() const override { return button.get(); }
    void note(const std::string& step) { steps.push_back(step); }
    std::vector<std::string> steps;
    bool recSelect = false;
    std::shared_ptr<kit::Button> button = std::make_shared<kit::Button>(kit::Rect{0, 0, 40, 40});
};

// The wall with the bottom bar's record (112) and PTZ (116) buttons.
class RecordWall : public PadWallHarness {
public:
    bool bottomBtnEnable(int button) const override { return enabled.count(button) != 0; }
    void enableBottomButton(int button, bool on) override {
        if (on) enabled.insert(button);
        else enabled.erase(button);
    }
    std::set<int> enabled{112};
};

// The real live view with a host of real slot pools and album, one tile showing `item`.
struct RecordRig {
    explicit RecordRig(const std::string& name, int channels = 1, int loginMode = 0) {
        folder = frame_test::testFolder("pad-record-" + name);
        host->folder = folder.string();
        view = std::make_shared<VideoViewController>(host, table.records.get());
        view->setPadWall(&wall);
        wall.panelLink = &panel;
        wall.shellLink = &panel;
        decode::VideoEnvironment env = tabletEnvironment();
        env.recordDuration = 3600;  // the single-channel countdown stays out of the way
        tile = MyPadVideoView::create({0, 0, 256, 192}, env, view, view);
        wall.grid[0] = tile;
        item->setUuid("pad-" + name);
        item->webServerID = 90;
        item->loginCH = 1;
        item->videoSupportCH = channels;
        item->isLoginMode = loginMode;
        item->isDVRServer = channels > 1 ? 1 : 0;
        tile->setPCurItem(item);
        if (loginMode == 2) tile->recordMode = 2;
    }
    ~RecordRig() {
        settle();
        wall.grid = {};
        tile.reset();
        view->setPadWall(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }

    // The frame path's hand-over: under the live view's frame lock.
    void feed(int index, const decode_tool::AccessUnit& unit, uint32_t stamp, int format = 1, uint8_t sub = 0,
              int width = 176, int height = 144) {
        Frame f = frame_test::clipFrame(unit, stamp, width, height);
        f.bStreamFormat = uint8_t(format);
        f.bMultiSubChannel = sub;
        std::lock_guard sync(view->lockThreadSync);
        tile->recordFrame(index, f);
    }
    decode::_tagVIDEOCHANNELS& ch(int index) { return tile->channelRecords()[index]; }
    std::vector<std::string> saved() {
        std::lock_guard guard(host->savedLock);
        return host->saved;
    }
    bool settle(size_t files = 0) {
        return runMainUntil([&] { return saved().size() >= files && view->workersRunning() == 0; }, 30);
    }
    std::vector<std::filesystem::path> movFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".mov") found.push_back(entry.path());
        return found;
    }

    std::filesystem::path folder;
    std::shared_ptr<PadRecordHost> host = std::make_shared<PadRecordHost>();
    DecodeTable table;
    RecordWall wall;
    PanelNotes panel;
    std::shared_ptr<VideoViewController> view;
    std::shared_ptr<MyPadVideoView> tile;
    std::shared_ptr<AddrItem> item = std::make_shared<AddrItem>();
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

struct Probe {
    std::string codec;
    std::vector<double> times;
    std::vector<bool> keys;
};
Probe probe(const std::string& path) {
    Probe p;
    p.codec = trimmed(decode_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                                       path + "'"));
    std::istringstream lines(decode_test::run(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 '" + path + "'"));
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (line.empty() || comma == std::string::npos) continue;
        p.times.push_back(std::stod(line.substr(0, comma)));
        p.keys.push_back(line.find('K', comma) != std::string::npos);
    }
    return p;
}

// The decoded size of every frame of each file, by ffmpeg, a hundred files to a run; what
// ffmpeg reports as errors is added to `errors`.
std::vector<std::vector<int>> decodedFrameBytes(const std::vector<std::filesystem::path>& files, std::string* errors) {
    std::vector<std::vector<int>> sizes(files.size());
    for (size_t from = 0; from < files.size(); from += 100) {
        const size_t to = std::min(files.size(), from + 100);
        std::string inputs, outputs;
        for (size_t i = from; i < to; ++i) {
            inputs += " -threads 1 -i '" + files[i].string() + "'";
            outputs += " -map " + std::to_string(i - from) + ":v:0 -f framecrc '" + files[i].string() + ".crc'";
        }
        *errors += decode_test::run("ffmpeg -v error -nostdin -y -filter_threads 1" + inputs + outputs, true);
        for (size_t i = from; i < to; ++i) {
            std::ifstream lines(files[i].string() + ".crc");
            for (std::string line; std::getline(lines, line);) {
                if (line.empty() || line[0] == '#') continue;
                std::istringstream fields(line);
                std::string field;
                for (int k = 0; k < 5 && std::getline(fields, field, ','); ++k) {}
                sizes[i].push_back(std::atoi(field.c_str()));
            }
        }
    }
    return sizes;
}

// ---------------------------------------------------------------------------- writing

TEST(PadRecording, OpensAtTheNextIFrameBridgesJumpsAndSplitsAtAFormatChange) {
    compat::LogCapture quiet;
    RecordRig r("format");
    const auto& h264 = view_test::deviceClip(false, 176, 144);  // a key frame every 4
    const auto& h265 = view_test::deviceClip(true, 176, 144);
    r.tile->startRecord(0);
    EXPECT_EQ(r.view->recordCount(), 1);
    EXPECT_EQ(r.panel.steps, std::vector<std::string>{"recButton 1"});
    // Started on P frames: nothing opens until the I frame.
    for (size_t i = 1; i < 4; ++i) r.feed(0, h264.units[i], 100 + 40 * uint32_t(i));
    EXPECT_EQ(r.ch(0).recSlot, -1);
    const uint32_t first = 1000;
    r.feed(0, h264.units[4], first);
    ASSERT_GE(r.ch(0).recSlot, 0);
    EXPECT_EQ(r.ch(0).lastTimeStamp, first);
    EXPECT_EQ(r.ch(0).recordVideoType, 8);
    // Written stamps: +40, +40, +10000 (kept), +10001 (bridged: 33 ms with no frame rate known).
    const std::vector<uint32_t> steps{40, 40, 10000, 10001, 40, 40};
    uint32_t stamp = first;
    for (size_t i = 0; i < steps.size(); ++i) r.feed(0, h264.units[(5 + i) % h264.units.size()], stamp += steps[i]);
    // The stream turns to H.265: the file is finished, the next one opens at an H.265 I frame.
    r.feed(0, h265.units[1], stamp += 40, 4);
    EXPECT_EQ(r.ch(0).recSlot, -1);
    for (const auto& unit : h265.units) r.feed(0, unit, stamp += 40, 4);
    EXPECT_GE(r.ch(0).recSlot, 0);
    EXPECT_EQ(r.ch(0).recordVideoType, 12);
    r.tile->stopRecord(0);
    EXPECT_EQ(r.view->recordCount(), 0);
    EXPECT_EQ(r.ch(0).recSlot, -1);
    ASSERT_TRUE(r.settle(2));
    const auto files = r.saved();
    ASSERT_EQ(files.size(), 2u);
    std::map<std::string, Probe> byCodec;
    for (const auto& file : files) {
        EXPECT_NE(file.find("_pad-format_0.mov"), std::string::npos) << file;
        Probe p = probe(file);
        byCodec[p.codec] = p;
    }
    ASSERT_EQ(byCodec.count("h264"), 1u);
    ASSERT_EQ(byCodec.count("hevc"), 1u);
    const Probe& a = byCodec["h264"];
    ASSERT_EQ(a.times.size(), 1 + steps.size());
    EXPECT_TRUE(a.keys[0]);
    const std::vector<double> gaps{0.040, 0.040, 10.0, 0.033, 0.040, 0.040};
    for (size_t i = 1; i < a.times.size(); ++i) EXPECT_NEAR(a.times[i] - a.times[i - 1], gaps[i - 1], 0.002) << i;
    const Probe& b = byCodec["hevc"];
    EXPECT_EQ(b.times.size(), h265.units.size());
    EXPECT_TRUE(b.keys[0]);
}

// A malformed frame fails the write: the channel stops with its alert and its file, so far, goes
// to the album. Opening failures (a path past the limit) stop the channel the same way. A disk
// that fills stops every channel it hits with one alert and keeps the record button off.
TEST(PadRecording, ErrorsStopTheChannelWithOneAlert) {
    compat::LogCapture quiet;
    RecordRig r("errors", 4, 2);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    r.tile->startRecord(0);
    r.tile->startRecord(1);
    EXPECT_EQ(r.tile->getRecordCHMask(), 0x3u);
    r.feed(0, clip.units[0], 1, 1, 1);
    r.feed(1, clip.units[0], 1, 1, 2);
    r.feed(0, clip.units[1], 41, 1, 1);
    ASSERT_GE(r.ch(0).recSlot, 0);
    Frame broken = frame_test::clipFrame(clip.units[2], 81, 176, 144);
    broken.dwFrameLen = 0;
    broken.bMultiSubChannel = 1;
    {
        std::lock_guard sync(r.view->lockThreadSync);
        r.tile->recordFrame(0, broken);
    }
    EXPECT_EQ(r.ch(0).recSlot, -2);  // fenced at once: nothing more is written
    r.feed(0, clip.units[3], 121, 1, 1);
    ASSERT_TRUE(runMainUntil([&] { return !r.view->recordAlerts.empty() && r.saved().size() == 1; }, 10));
    EXPECT_EQ(r.view->recordAlerts, std::vector<std::string>{"Record is aborted!"});
    EXPECT_EQ(r.ch(0).record, 0);
    EXPECT_EQ(r.ch(0).recSlot, -1);
    EXPECT_EQ(r.tile->getRecordCHMask(), 0x2u);
    EXPECT_EQ(r.view->recordCount(), 1);
    EXPECT_EQ(probe(r.saved()[0]).times.size(), 2u);
    EXPECT_EQ(r.tile->recErrIndex.load(), 0);

    // The disk fills under both channels: one alert, the record button stays off.
    r.view->recordAlerts.clear();
    r.view->bBaseAlertShow = false;
    r.tile->startRecord(0);
    r.feed(0, clip.units[4], 161, 1, 1);
    for (int index : {0, 1}) {
        r.ch(index).recErrCode = 3;
        r.tile->recErrIndex = index;
        r.tile->cancelRecord();
    }
    ASSERT_TRUE(r.settle(3));
    ASSERT_TRUE(runMainUntil([&] { return !r.view->recordAlerts.empty(); }, 5));
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(r.view->recordAlerts, std::vector<std::string>{"Disk is full!"});
    EXPECT_TRUE(r.view->bDiskFull);
    EXPECT_FALSE(r.tile->getRecordStatus());
    EXPECT_EQ(r.view->recordCount(), 0);
    EXPECT_EQ(r.wall.enabled.count(112), 0u);
    r.tile->enableRecordForPad();
    EXPECT_EQ(r.wall.enabled.count(112), 0u) << "enabled while the disk is full";
    r.view->bDiskFull = false;
    r.tile->enableRecordForPad();
    EXPECT_EQ(r.wall.enabled.count(112), 1u);

    // A record path past the limit fails the opening: the channel stops, no file is left.
    r.view->recordAlerts.clear();
    r.view->bBaseAlertShow = false;
    r.host->folder = (r.folder / std::string(250, 'd')).string();
    r.tile->startRecord(2);
    r.feed(2, clip.units[0], 1, 1, 3);
    EXPECT_EQ(r.ch(2).recSlot, -2);
    ASSERT_TRUE(runMainUntil([&] { return !r.view->recordAlerts.empty(); }, 5));
    EXPECT_EQ(r.view->recordAlerts, std::vector<std::string>{"Record is aborted!"});
    EXPECT_EQ(r.ch(2).recSlot, -1);
    EXPECT_EQ(r.view->recordCount(), 0);
}

// A recorder composing its channels in one stream switches the recorded channel: the file ends
// quietly (no alert), and it reaches the album.
TEST(PadRecording, AnotherSubChannelEndsTheFileQuietly) {
    compat::LogCapture quiet;
    RecordRig r("quiet", 4, 0);
    const auto& clip = view_test::deviceClip(false, 176, 144);
    r.tile->startRecord(0);
    r.feed(0, clip.units[0], 1, 1, 1);
    r.feed(0, clip.units[1], 41, 1, 1);
    r.feed(0, clip.units[2], 81, 1, 2);
    EXPECT_EQ(r.ch(0).recSlot, -2);
    ASSERT_TRUE(r.settle(1));
    // The interface step comes 0.1 s later: the record button back, nothing shown.
    ASSERT_TRUE(runMainUntil([&] { return r.panel.steps.size() == 2; }, 5));
    EXPECT_EQ(r.panel.steps.back(), "recButton 0");
    EXPECT_EQ(r.ch(0).recSlot, -1);
    EXPECT_EQ(r.ch(0).record, 0);
    EXPECT_EQ(r.view->recordCount(), 0);
    EXPECT_TRUE(r.view->recordAlerts.empty());
    EXPECT_EQ(probe(r.saved()[0]).times.size(), 2u);
}

// The user's stop while a frame holds the frame lock returns at once; the file is finished on a
// later turn of the main loop, and a new start waits until it is.
TEST(PadRecording, AStopWhileAFrameHoldsTheLockDoesNotWait) {
    compat::LogCapture quiet;
    RecordRig r("busy");
    const auto& clip = view_test::deviceClip(false, 176, 144);
    r.tile->startRecord(0);
    uint32_t stamp = 1;
    for (const auto& unit : clip.units) r.feed(0, unit, stamp += 40);
    ASSERT_GE(r.ch(0).recSlot, 0);
    std::unique_lock busy(r.view->lockThreadSync);
    r.tile->stopRecord(0);
    EXPECT_EQ(r.ch(0).record, 0);
    EXPECT_GE(r.ch(0).recSlot, 0);
    r.tile->startRecord(0);
    EXPECT_EQ(r.ch(0).record, 0) << "started over a file still open";
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(r.saved().empty());
    busy.unlock();
    ASSERT_TRUE(r.settle(1));
    EXPECT_EQ(r.ch(0).recSlot, -1);
    EXPECT_EQ(probe(r.saved()[0]).codec, "h264");
}

// A thousand starts and stops of the user on four channels while frames of all four flow from
// the stream thread (also run under ThreadSanitizer): each file holds its own channel's frames
// only, every file reaches the album once, no slot stays taken.
TEST(PadRecordingRace, StartsAndStopsOnSeveralChannelsWhileFramesFlow) {
    compat::LogCapture quiet;
    constexpr int kChannels = 4;
    RecordRig r("race", kChannels, 2);
    // Each channel's clip has its own picture size, so a frame of another channel shows.
    const std::array<kit::Size, kChannels> sizes{{{176, 144}, {160, 128}, {192, 144}, {208, 160}}};
    std::array<const view_test::DeviceClip*, kChannels> clips{};
    for (int c = 0; c < kChannels; ++c) clips[c] = &view_test::deviceClip(false, int(sizes[c].width), int(sizes[c].height));
    // Saved files move aside (their names are free again: a channel's files of one second
    // would otherwise run out of names).
    const std::filesystem::path done = r.folder / "done";
    std::filesystem::create_directories(done);
    std::vector<std::pair<std::filesystem::path, int>> files;  // moved file, channel
    auto moveSaved = [&] {
        const auto saved = r.saved();
        for (size_t i = files.size(); i < saved.size(); ++i) {
            const int c = saved[i][saved[i].size() - 5] - '0';
            files.emplace_back(done / (std::to_string(i) + "_" + std::to_string(c) + ".mov"), c);
            std::filesystem::rename(saved[i], files.back().first);
        }
    };
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> fed{0};
    std::thread stream([&] {
        for (uint32_t n = 0; !stop; ++n) {
            const int c = int(n % kChannels);
            const auto& clip = *clips[c];
            const uint32_t i = n / kChannels;
            r.feed(c, clip.units[i % clip.units.size()], 1 + 40 * i, 1, uint8_t(c + 1), int(sizes[c].width),
                   int(sizes[c].height));
            ++fed;
            std::this_thread::yield();  // frames arrive one by one, not back to back
        }
    });
    for (int round = 0; round < 1000; ++round) {
        const int c = round % kChannels;
        // The channel's last file is out of its record (a start before that is refused).
        ASSERT_TRUE(runMainUntil([&] { return r.ch(c).recSlot == -1; }, 20)) << "round " << round;
        r.tile->startRecord(c);
        ASSERT_EQ(r.ch(c).record, 1) << "round " << round;
        // Stop after 0 to ~3 key frames of the channel, moving with the round.
        const uint64_t until = fed + uint64_t(kChannels) * uint64_t((round / kChannels) % 13);
        while (fed < until) std::this_thread::yield();
        r.tile->stopRecord(c);
        kit::RunLoop::main().runUntilIdle();
        moveSaved();
    }
    ASSERT_TRUE(runMainUntil(
        [&] {
            for (int c = 0; c < kChannels; ++c)
                if (r.ch(c).recSlot != -1) return false;
            return r.view->workersRunning() == 0;
        },
        60));
    stop = true;
    stream.join();
    r.settle();
    EXPECT_FALSE(r.tile->getRecordStatus());
    EXPECT_EQ(r.view->recordCount(), 0);
    EXPECT_EQ(r.tile->getRecordCHMask(), 0u);
    moveSaved();
    EXPECT_TRUE(r.movFiles().empty()) << "a file that never reached the album";
    EXPECT_GT(files.size(), 300u);
    // Every frame decodes, without an error, at its channel's own size (YUV 4:2:0 bytes).
    std::vector<std::filesystem::path> paths;
    for (const auto& [file, c] : files) paths.push_back(file);
    std::string errors;
    const auto decoded = decodedFrameBytes(paths, &errors);
    EXPECT_TRUE(errors.empty()) << errors.substr(0, 400);
    for (size_t i = 0; i < files.size(); ++i) {
        const int c = files[i].second;
        ASSERT_TRUE(c >= 0 && c < kChannels) << files[i].first;
        ASSERT_FALSE(decoded[i].empty()) << files[i].first;
        for (int bytes : decoded[i])
            ASSERT_EQ(bytes, int(sizes[c].width * sizes[c].height * 3 / 2)) << files[i].first;
    }
    EXPECT_TRUE(r.view->recordAlerts.empty());
    std::vector<int> taken;
    for (int slot; (slot = r.host->pools.getValidSlot(false)) >= 0;) taken.push_back(slot);
    EXPECT_EQ(taken.size(), size_t(SlotPools::kSlots));
    for (int slot : taken) r.host->pools.freeSlot(false, slot);
}

// ---------------------------------------------------------------------------- questions

TEST(PadRecording, CantRecordAnswersEachBarOnItsOwn) {
    RecordRig r("cant", 20, 2);
    struct Case {
        const char* what;
        std::function<void(RecordRig&)> set;
        int index = 2;
        bool cant = true;
    };
    auto rec = [](RecordRig& r) { return r.view->liveRecord(1); };
    const std::vector<Case> cases = {
        {"recordable", [](RecordRig&) {}, 2, false},
        {"video loss in the mask", [&](RecordRig& r) { rec(r)->vlossMask = 1u << 2; }},
        {"video loss of another channel", [&](RecordRig& r) { rec(r)->vlossMask = 1u << 3; }, 2, false},
        {"video loss in the text", [&](RecordRig& r) { auto l = rec(r); l->listMode = 2; std::strcpy(l->vlossList, "1,3,17"); }},
        {"covered", [](RecordRig& r) { r.ch(2).osdStatus = decode::kOsdCovered; }},
        {"covered, cover unlocked", [&](RecordRig& r) { r.ch(2).osdStatus = decode::kOsdCovered; rec(r)->bCovertUnlock = 1; }, 2, false},
        {"over", [](RecordRig& r) { r.ch(2).osdStatus = decode::kOsdVideoOver; }},
        {"blocked in the mask", [&](RecordRig& r) { rec(r)->blockedMask = 1u << 2; }},
        {"blocked in the text", [&](RecordRig& r) { auto l = rec(r); l->listMode = 2; std::strcpy(l->blockedList, "3"); }},
        {"Motion JPEG", [](RecordRig& r) { r.ch(2).streamFmt = 3; }},
        {"H.265 in software", [](RecordRig& r) { r.ch(2).streamFmt = 4; }},
        {"H.265 in hardware", [](RecordRig& r) { r.ch(2).streamFmt = 4; r.host->h265Hardware = true; }, 2, false},
        {"at the channel count", [](RecordRig&) {}, 20},
        {"past the records", [](RecordRig&) {}, 64},
        {"negative", [](RecordRig&) {}, -1},
        {"lightweight camera without leave", [](RecordRig& r) { r.item->webServerID = 0xFFFD; r.tile->setPCurItem(r.item); }},
        {"lightweight camera with leave",
         [](RecordRig& r) { r.item->webServerID = 0xFFFD; r.item->bPermitRecord = true; r.tile->setPCurItem(r.item); }, 2, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 20; ++i) {
            r.ch(i).streamFmt = 1;
            r.ch(i).osdStatus = 0;
        }
        {
            auto l = rec(r);
            l->listMode = 0;
            l->vlossMask = l->blockedMask = 0;
            l->bCovertUnlock = 0;
            l->vlossList[0] = l->blockedList[0] = 0;
        }
        r.host->h265Hardware = false;
        r.item->webServerID = 90;
        r.item->bPermitRecord = false;
        r.tile->setPCurItem(r.item);
        c.set(r);
        EXPECT_EQ(r.tile->cantRecord(c.index), c.cant) << c.what;
    }
}

// What the live panel asks: any channel, one channel, the page shown; the record button.
TEST(PadRecording, TheRecordQuestionsFollowTheChannels) {
    RecordRig r("questions", 20, 2);
    EXPECT_FALSE(r.tile->getRecordStatus());
    r.tile->startRecord(17);  // channel 18
    EXPECT_TRUE(r.tile->getRecordStatus());
    EXPECT_TRUE(r.tile->getSubRecordStatus(17));
    EXPECT_FALSE(r.tile->getSubRecordStatus(16));
    EXPECT_FALSE(r.tile->getSubRecordStatus(64));
    EXPECT_EQ(r.tile->getRecord(17), 1);
    EXPECT_EQ(r.tile->getRecord(-1), 0);
    EXPECT_EQ(r.tile->getRecordCHMask(), 0u) << "no mask above 16 channels";
    // Above 16 channels the page's channel list decides.
    r.tile->displayCHMask = 0xF0000;  // channels 17-20
    EXPECT_TRUE(r.tile->recordCHisDisplay());
    r.tile->displayCHMask = 0xF;
    EXPECT_FALSE(r.tile->recordCHisDisplay());
    r.tile->stopRecord(17);
    EXPECT_FALSE(r.tile->getRecordStatus());
    EXPECT_EQ(r.panel.steps, (std::vector<std::string>{"recButton 1", "recButton 0"}));
    // Up to 16 channels the masks decide.
    r.item->videoSupportCH = 16;
    r.tile->setPCurItem(r.item);
    r.tile->startRecord(2);
    EXPECT_EQ(r.tile->getRecordCHMask(), 0x4u);
    EXPECT_TRUE(r.tile->recordCHisDisplay());
    r.tile->displayCHMask = 0x3;
    EXPECT_FALSE(r.tile->recordCHisDisplay());
    // Photo library access denied: the address book's message, nothing started.
    r.host->photoDenied = true;
    r.tile->startRecord(3);
    EXPECT_EQ(r.tile->getRecord(3), 0);
    EXPECT_EQ(r.host->deniedAlerts, std::vector<int>{0});
    // The record button of the bottom bar: off (and idle) unless hidden; on again.
    r.panel.steps.clear();
    r.tile->disableRecordForPad();
    EXPECT_EQ(r.wall.enabled.count(112), 0u);
    EXPECT_EQ(r.panel.steps, std::vector<std::string>{"recButton 0"});
    r.tile->enableRecordForPad();
    EXPECT_EQ(r.wall.enabled.count(112), 1u);
    r.tile->stopAllRecord();  // a logout: no interface step
    EXPECT_FALSE(r.tile->getRecordStatus());
    EXPECT_EQ(r.view->recordCount(), 0);
    EXPECT_EQ(r.panel.steps, std::vector<std::string>{"recButton 0"});
}

// ---------------------------------------------------------------------------- audio channels

TEST(PadAudio, ChannelListEditsAsATable) {
    RecordRig r("audio", 32, 2);
    struct Case {
        const char* list;
        int channel;  // 1-based
        bool on;
        const char* result;
    };
    const Case cases[] = {
        {"3,5,9", 5, false, "3,9"}, {"3,5,9", 3, false, "5,9"}, {"3,5,9", 9, false, "3,5"},
        {"7", 7, false, ""},        {"3,5,9", 4, false, "3,5,9"}, {"3,35", 3, false, "35"},
        {"", 4, true, "4"},         {"3,9", 5, true, "3,9,5"},    {"3,9", 9, true, "3,9"},
    };
    for (const Case& c : cases) {
        r.tile->setAudioCHStr(c.list);
        r.tile->setAudioCHStatus(c.channel - 1, c.on);
        EXPECT_EQ(r.tile->getAudioCHStr(), c.result) << c.list << (c.on ? " + " : " - ") << c.channel;
    }
    // Up to 16 channels: the mask.
    r.item->videoSupportCH = 16;
    r.tile->setPCurItem(r.item);
    r.tile->setAudioCHStatus(4, true);
    r.tile->setAudioCHStatus(0, true);
    r.tile->setAudioCHStatus(4, false);
    EXPECT_EQ(r.tile->getAudioCHMask(), 0x1u);
}

// The audio tile's button sits over the audio channel: at the tile's corner on the grid, over its
// cell or the picture when the tile is shown alone, hidden when the channel is not on screen.
TEST(PadAudio, TheAudioButtonFollowsTheAudioChannel) {
    RecordRig r("button", 4, 2);
    r.wall.audioView = r.tile;
    kit::Button& button = *r.panel.button;
    button.setHidden(true);
    r.tile->relayGroupAudioPos();
    EXPECT_TRUE(button.isHidden()) << "no active channel on the grid: left alone";
    r.tile->setAudioActiveCH(2);
    r.tile->relayGroupAudioPos();
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.center().x, 256 - 24);
    EXPECT_EQ(button.center().y, 10);

    r.wall.level = 1;
    r.wall.singleView = r.tile;
    r.tile->displayMode = 1;
    r.tile->rectImage = kit::Rect{100, 50, 400, 300};
    r.view->liveRecord(1)->curChannel = 2;
    r.tile->relayGroupAudioPos();
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.center().x, 500 - 24);
    EXPECT_EQ(button.center().y, 60);
    EXPECT_TRUE(r.tile->currentAudioCHForNewMode());
    r.view->liveRecord(1)->curChannel = 3;
    r.tile->relayGroupAudioPos();
    EXPECT_TRUE(button.isHidden());
    EXPECT_FALSE(r.tile->currentAudioCHForNewMode());

    // The audio button of the live panel: the one tile shown alone, with the new audio mode.
    r.tile->isAudioEnable = true;
    r.tile->isAudioNewMode = true;
    r.panel.steps.clear();
    r.tile->updateAudioButtonStatus();
    r.view->liveRecord(1)->curChannel = 2;
    r.tile->updateAudioButtonStatus();
    r.tile->displayMode = 4;
    r.tile->updateAudioButtonStatus();
    EXPECT_EQ(r.panel.steps, (std::vector<std::string>{"audioImage 0", "audioImage 1", "audioImage 2"}));

    // Whether a shown channel is an audio channel.
    r.tile->audioCHMask = 0x4;  // channel 3
    r.tile->displayCHMask = 0x3;
    EXPECT_FALSE(r.tile->audioCHValidForNewMode());
    r.tile->displayCHMask = 0xF;
    EXPECT_TRUE(r.tile->audioCHValidForNewMode());
    r.tile->displayMode = 1;
    EXPECT_FALSE(r.tile->audioCHValidForNewMode());  // current channel 2
    r.view->liveRecord(1)->curChannel = 3;
    EXPECT_TRUE(r.tile->audioCHValidForNewMode());

    // Audio selection without any cell to choose on ends at once.
    r.panel.steps.clear();
    EXPECT_FALSE(r.tile->switchAudioSelectMode());
    EXPECT_FALSE(r.tile->getAudioSelectMode());
    EXPECT_EQ(r.panel.steps, std::vector<std::string>{"select 115 0"});
}

// Audio selection on the cells of a channel-per-tile device: the audio channels' cells show the
// audio icon and the shell's button steps aside; switched off, the icons go.
TEST(PadAudio, SelectionMarksTheAudioChannelsCells) {
    RecordRig r("select", 4, 2);
    r.tile->displayMode = 4;
    r.tile->displayCHMask = 0xF;
    r.tile->UpdateSubLayer(r.tile->padEntry());
    ASSERT_GE(r.tile->groupCount(), 4);
    for (int i = 0; i < 4; ++i) r.tile->tileAt(i)->setHidden(false);
    r.wall.audioView = r.tile;
    r.tile->isAudioEnable = true;
    r.tile->audioCHMask = 0x5;  // channels 1 and 3
    r.panel.button->setHidden(false);
    EXPECT_TRUE(r.tile->switchAudioSelectMode());
    EXPECT_TRUE(r.tile->getAudioSelectMode());
    std::vector<int> icons;
    for (int i = 0; i < 4; ++i) icons.push_back(r.tile->tileAt(i)->getIconStatus());
    EXPECT_EQ(icons, (std::vector<int>{decode::kIconAudio, 0, decode::kIconAudio, 0}));
    EXPECT_TRUE(r.panel.button->isHidden());
    EXPECT_FALSE(r.tile->switchAudioSelectMode());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.tile->tileAt(i)->getIconStatus(), 0) << i;
    EXPECT_EQ(r.panel.steps, (std::vector<std::string>{"select 115 1", "select 115 0"}));
    // No audio channel on screen: selection does not start.
    r.tile->audioCHMask = 0;
    EXPECT_FALSE(r.tile->switchAudioSelectMode());
}

// ---------------------------------------------------------------------------- the live client

class PadLiveRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Live_Init(nullptr); }
};

// The frame path's stand-in for this run: GStreamer's server carries no device status, so the
// frames get the picture size, format and time stamp a device would give them.
struct LiveFeed {
    RecordRig* rig = nullptr;
    std::atomic<uint32_t> frames{0};
    std::atomic<bool> lastWasKey{true};
    // Set on the stream thread: frames seen while recording before the file opened, and then.
    std::atomic<int> skipped{0}, written{0};
    std::atomic<uint32_t> openedAt{0};
};
LiveFeed* g_feed = nullptr;

int feedVideo(int, Frame* frame, void*) {
    LiveFeed& feed = *g_feed;
    frame->wWidth = 320;
    frame->wHeight = 240;
    frame->bStreamFormat = 1;
    frame->dwTimeStamp = 1 + feed.frames++ * 40;
    std::lock_guard sync(feed.rig->view->lockThreadSync);
    decode::_tagVIDEOCHANNELS& ch = feed.rig->ch(0);
    const bool recording = ch.record == 1;
    const bool wasOpen = ch.recSlot >= 0;
    feed.rig->tile->recordFrame(0, *frame);
    // Stamps only grow: the frame was written when the record's last stamp is its own.
    const bool written = ch.recSlot >= 0 && ch.lastTimeStamp == frame->dwTimeStamp;
    if (!wasOpen && written) feed.openedAt = frame->dwTimeStamp;
    if (recording && !written && feed.written == 0) ++feed.skipped;
    if (written) ++feed.written;
    feed.lastWasKey = frame->bIFrame != 0;
    return 0;
}

TEST_F(PadLiveRecording, AStartOnAPFrameOpensAtTheNextIFrameOfTheLiveStream) {
    compat::LogCapture quiet;
    peers::RtspServerOptions options;
    options.mounts = {{"/live/h264", {"h264"}}};
    peers::RtspServerPeer server(options);
    ASSERT_NE(server.port(), 0) << server.error();
    RecordRig r("live");
    LiveFeed feed;
    feed.rig = &r;
    g_feed = &feed;
    livetest::LoginOptions o;
    o.port = server.port();
    o.path = "h264";
    live_login_info info = livetest::makeLogin(1, o);
    live_callbacks callbacks = r.view->liveCallbacks(false);
    callbacks.video = &feedVideo;
    ASSERT_EQ(Live_Login(&info, &callbacks), 1);
    ASSERT_TRUE(runMainUntil([&] { return feed.frames > 10 && !feed.lastWasKey; }, 30)) << "no P frame came";
    r.tile->startRecord(0);
    ASSERT_TRUE(runMainUntil([&] { return feed.written >= 40; }, 30)) << "no I frame opened the file";
    r.tile->stopRecord(0);
    ASSERT_TRUE(r.settle(1));
    EXPECT_EQ(Live_Logout(1, 0), 1);
    server.stop();
    g_feed = nullptr;
    const auto saved = r.saved();
    ASSERT_EQ(saved.size(), 1u);
    const Probe p = probe(saved[0]);
    EXPECT_EQ(p.codec, "h264");
    ASSERT_FALSE(p.times.empty());
    EXPECT_TRUE(p.keys[0]) << "the file starts with the I frame";
    EXPECT_EQ(int(p.times.size()), feed.written.load());
    EXPECT_GT(feed.openedAt.load(), 0u);
    // The stream's own clock: 40 ms a frame from the I frame that opened it.
    for (size_t i = 1; i < p.times.size(); ++i) ASSERT_NEAR(p.times[i] - p.times[i - 1], 0.040, 0.002) << i;
    std::printf("skipped %d P frames before the I frame at %u ms\n", feed.skipped.load(), feed.openedAt.load());
}

}  // namespace
}  // namespace liveviewtest
