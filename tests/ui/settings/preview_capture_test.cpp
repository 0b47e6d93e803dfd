// The preview's capture: its rules, the shrinking of large snapshots (sizes read back with
// ffprobe), and the capture thread against the simulated hybrid recorder
// (tools/devsim/scenarios/preview-nvr.json) over the real device session.
#include "ui/settings/PreviewCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "app/DeviceSession.h"
#include "app/FileUtilities.h"
#include "app/MultiItem.h"
#include "app/PreviewHost.h"
#include "device/CGIRecords.h"
#include "tests/app/session_support.h"
#include "tests/kit/test_peers.h"
#include "tests/support/DevSim.h"

namespace fs = std::filesystem;
using testpeers::TempDir;

namespace {

// A JPEG made by ffmpeg: `source` a lavfi source with its size, `quality` ffmpeg's -q:v.
fs::path makeJPEG(const TempDir& dir, const std::string& name, const std::string& source, int quality) {
    const fs::path out = dir / name;
    const int status = testpeers::shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i '" + source +
                                        "' -frames:v 1 -q:v " + std::to_string(quality) + " '" + out.string() + "'");
    return status == 0 ? out : fs::path();
}

// "WxH" of a picture, read by ffprobe.
std::string probedSize(const fs::path& file) {
    std::string out = testpeers::shellOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                             "-of csv=s=x:p=0 '" + file.string() + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

int64_t nowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

TEST(PreviewCaptureRules, ShrunkSizeKeepsProportions) {
    struct Case {
        preview::PixelSize picture;
        uint64_t bytes;
        std::optional<preview::PixelSize> want;
    };
    const Case cases[] = {
        {{1920, 1080}, 300000, preview::PixelSize{480, 270}},
        {{1280, 720}, 150000, preview::PixelSize{640, 360}},
        {{1080, 1920}, 300000, preview::PixelSize{540, 960}},  // portrait: not squashed
        {{1920, 1080}, 102400, std::nullopt},                  // not above 100 KB
        {{1920, 1080}, 92000, std::nullopt},
        {{900, 1600}, 300000, std::nullopt},                   // narrow enough already
        {{901, 500}, 300000, preview::PixelSize{450, 250}},
        {{3841, 2160}, 900000, preview::PixelSize{480, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height));
        EXPECT_EQ(preview::shrunkSnapshotSize(c.picture, c.bytes), c.want);
    }
}

TEST(PreviewCaptureRules, PassChannelsAndChannelValues) {
    struct Case {
        int mode, channels;
        std::vector<int> shot, want;
    };
    const Case cases[] = {
        {2, 4, {}, {1, 2, 3, 4}},
        {1, 8, {}, {}},                   // mode 1 visits only listed channels
        {1, 8, {6, 2, 12}, {2, 6}},       // in channel order, never past the device
        {3, 8, {1, 3, 4}, {2, 5, 6, 7, 8}},
        {6, 70, {}, {}},                  // filled below: 1..64
    };
    for (const Case& c : cases) {
        std::vector<int> want = c.want;
        if (c.channels > 64)
            for (int w = 1; w <= 64; ++w) want.push_back(w);
        EXPECT_EQ(preview::captureChannels(c.mode, c.channels, c.shot), want) << "mode " << c.mode;
    }

    AddrItem hybrid;
    hybrid.bHybridDVR = 1;
    EXPECT_EQ(preview::snapshotChannelValue(5, hybrid), 5);  // no capability data yet
    std::shared_ptr<ZKV::_tagZKV_Capability> cap(new ZKV::_tagZKV_Capability());
    cap->bValid = 1;
    cap->ch[4].sourceType = 1;
    hybrid.setPCapCGIData(cap);
    EXPECT_EQ(preview::snapshotChannelValue(5, hybrid), 0x10005);
    EXPECT_EQ(preview::snapshotChannelValue(4, hybrid), 4);
    EXPECT_EQ(preview::snapshotChannelValue(0, hybrid), 0);
    cap->bValid = 0;
    EXPECT_EQ(preview::snapshotChannelValue(5, hybrid), 5);
    cap->bValid = 1;
    hybrid.bHybridDVR = 0;
    EXPECT_EQ(preview::snapshotChannelValue(5, hybrid), 5);
}

// Sizes as stored, read back by ffprobe. Noise keeps the big ones above 100 KB.
TEST(PreviewCaptureShrink, StoredSizes) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* source;
        int quality;
        const char* want;
        preview::ShrinkResult result;
    };
    const Case cases[] = {
        {"large", "testsrc2=size=1920x1080:duration=1,noise=alls=12:allf=t", 5, "480x270", preview::ShrinkResult::Shrunk},
        {"medium", "testsrc2=size=1280x720:duration=1,noise=alls=12:allf=t", 5, "640x360", preview::ShrinkResult::Shrunk},
        {"near-limit", "testsrc2=size=1920x1080:duration=1", 4, "1920x1080", preview::ShrinkResult::Kept},
        {"portrait", "testsrc2=size=1080x1920:duration=1,noise=alls=12:allf=t", 5, "540x960", preview::ShrinkResult::Shrunk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = makeJPEG(dir, std::string(c.name) + ".jpg", c.source, c.quality);
        ASSERT_FALSE(file.empty());
        const auto bytes = fs::file_size(file);
        if (c.result == preview::ShrinkResult::Shrunk) {
            ASSERT_GT(bytes, preview::kShrinkAboveBytes);
        } else {
            ASSERT_LE(bytes, preview::kShrinkAboveBytes);
            ASSERT_GT(bytes, 60000u);
        }
        const std::string before = testpeers::readAll(file);
        EXPECT_EQ(preview::shrinkSnapshotFile(file), c.result);
        EXPECT_EQ(probedSize(file), c.want);
        if (c.result == preview::ShrinkResult::Kept) {
            EXPECT_EQ(testpeers::readAll(file), before);
        }
    }
    // Nothing but the pictures left in the folder.
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
}

// A smaller picture that cannot be written leaves the original as it was; bytes that are no
// picture are kept as received.
TEST(PreviewCaptureShrink, FailuresKeepTheOriginal) {
    TempDir dir;
    const fs::path file = makeJPEG(dir, "big.jpg", "testsrc2=size=1920x1080:duration=1,noise=alls=12:allf=t", 5);
    ASSERT_FALSE(file.empty());
    const std::string before = testpeers::readAll(file);
    ASSERT_GT(before.size(), preview::kShrinkAboveBytes);
    // The temporary name the write goes through is taken by a folder, so the write fails.
    const fs::path blocker = file.string() + ".tmp-" + std::to_string(::getpid());
    fs::create_directory(blocker);
    EXPECT_EQ(preview::shrinkSnapshotFile(file), preview::ShrinkResult::WriteFailed);
    EXPECT_EQ(testpeers::readAll(file), before);
    fs::remove(blocker);

    const fs::path junk = dir / "junk.jpg";
    std::ofstream(junk, std::ios::binary) << std::string(200000, 'x');
    EXPECT_EQ(preview::shrinkSnapshotFile(junk), preview::ShrinkResult::Kept);
    EXPECT_EQ(fs::file_size(junk), 200000u);
    EXPECT_EQ(preview::shrinkSnapshotFile(dir / "missing.jpg"), preview::ShrinkResult::Kept);
}

namespace {

// The home screen as the capture sees it: the real session, a preview folder, and what it was told.
struct CaptureHost final : PreviewHost {
    explicit CaptureHost(DeviceSession& session, fs::path root) : session(session), root(std::move(root)) {}
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& entry, void* in, void* ret) override {
        return session.normalCGIRequest(category, action, entry, in, ret);
    }
    void startTask(std::function<void()> work) override { session.startTask(std::move(work)); }
    std::string appPreviewTempPath() const override { return root.string(); }
    void setIsPreviewSnapshotRun(bool on) override { snapshotRun = on; }
    void writeDeviceChannelTitle(const AddrItem&) override { ++titlesWritten; }
    void closeNATTDirect(const std::shared_ptr<AddrItem>&) override { ++tunnelsClosed; }

    DeviceSession& session;
    fs::path root;
    bool snapshotRun = true;
    int titlesWritten = 0, tunnelsClosed = 0;
};

class PreviewCaptureSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<testsupport::DevSim>(testsupport::readFile(VM_DEVSIM_SCENARIOS "/preview-nvr.json"));
        ASSERT_TRUE(sim->ok()) << sim->error();
        entry = testsupport::makeSimulatedEntry(sim->port());
        entry->isDVRServer = 1;
        entry->videoSupportCH = 8;
        folder = preview::previewCacheFolder(root.path().string());
    }

    // Runs the capture of `mode` to its end on this thread; the deliveries in order, each with the
    // number of snapshot requests the device had seen when it was made.
    struct Delivery {
        std::optional<std::string> name;
        size_t snapshotsBefore;
    };
    std::vector<Delivery> capture(int mode, std::vector<int> shot = {}, std::shared_ptr<MultiSubItem> sub = nullptr) {
        std::vector<Delivery> out;
        preview::CaptureRun run;
        run.mode = mode;
        run.curItem = entry;
        run.curSubItem = std::move(sub);
        run.shotCHArr = std::move(shot);
        run.isCloseView = &closing;
        run.isCaptureThreadRun = &running;
        run.deliver = [&](const std::optional<std::string>& name) { out.push_back({name, snapshotTargets().size()}); };
        run.updateTitle = [&] { ++titleUpdates; };
        running = true;
        preview::captueImageThread(host, run);
        EXPECT_FALSE(running);
        return out;
    }
    std::vector<std::string> snapshotTargets() const {
        std::vector<std::string> out;
        for (std::string& t : testsupport::capturedTargets(*sim))
            if (t.find("Video.cgi") != std::string::npos) out.push_back(std::move(t));
        return out;
    }
    static int channelOf(const std::string& name) { return parsePreviewName(name)->channel; }
    std::vector<int> deliveredChannels(const std::vector<Delivery>& d) const {
        std::vector<int> out;
        for (const auto& x : d)
            if (x.name) out.push_back(channelOf(*x.name));
        return out;
    }
    // A cached picture of `channel` written `age` seconds ago.
    void cache(int channel, int64_t age) {
        fs::create_directories(folder);
        std::ofstream(folder / (entry->uuid() + "_" + std::to_string(nowSeconds() - age) + "_" +
                                std::to_string(channel) + ".jpg"))
            << "cached";
    }

    TempDir root;
    fs::path folder;
    std::shared_ptr<testsupport::TestHost> sessionHost = std::make_shared<testsupport::TestHost>();
    std::shared_ptr<testsupport::ScriptedTunnel> tunnel = std::make_shared<testsupport::ScriptedTunnel>();
    DeviceSession session{sessionHost, tunnel};
    CaptureHost host{session, root.path()};
    std::unique_ptr<testsupport::DevSim> sim;
    std::shared_ptr<AddrItem> entry;
    std::atomic<bool> closing{false}, running{false};
    int titleUpdates = 0;
};

}  // namespace

// A first grid: login, the hybrid recorder's capability and titles, then every channel fetched;
// IP channels carry the hybrid mark, big pictures are stored smaller.
TEST_F(PreviewCaptureSim, FirstGridFetchesEveryChannel) {
    const auto delivered = capture(2);
    EXPECT_EQ(deliveredChannels(delivered), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << sim->log();
    EXPECT_EQ(entry->bHybridDVR, 1);
    EXPECT_EQ(entry->permissionStatus, 1);
    ASSERT_TRUE(entry->pCapCGIData());
    EXPECT_EQ(entry->pCapCGIData()->ch[4].sourceType, 1);
    ASSERT_TRUE(entry->pDVRCamera());
    EXPECT_STREQ((*entry->pDVRCamera())[4].title, "Gate");
    EXPECT_EQ(host.titlesWritten, 1);
    EXPECT_EQ(titleUpdates, 1);

    const std::vector<std::string> snapshots = snapshotTargets();
    ASSERT_EQ(snapshots.size(), 8u);
    for (int w = 1; w <= 8; ++w) {
        const bool ip = w == 5 || w == 6 || w == 8;
        const std::string want = (ip ? "nvr_channel=" : "channel=") + std::to_string(w);
        EXPECT_NE(snapshots[w - 1].find(want), std::string::npos) << snapshots[w - 1];
        if (!ip) {
            EXPECT_EQ(snapshots[w - 1].find("nvr_channel"), std::string::npos) << snapshots[w - 1];
        }
    }
    // large, medium, small, portrait as the scenario serves them.
    const char* sizes[] = {"480x270", "640x360", "1920x1080", "540x960"};
    for (int w = 1; w <= 4; ++w) EXPECT_EQ(probedSize(folder / *delivered[w - 1].name), sizes[w - 1]) << w;
}

// Fresh cached pictures are delivered before any request; only the missing (or stale) ones are
// fetched; a full cache asks nothing.
TEST_F(PreviewCaptureSim, CachedPicturesFirstAndOnlyMissingFetched) {
    entry->permissionStatus = 1;
    entry->connectMethod = 2;
    for (int w : {1, 2, 3, 5, 6, 7, 8}) cache(w, 10);
    cache(4, 400);  // stale
    const auto delivered = capture(2);
    ASSERT_EQ(deliveredChannels(delivered), (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 4})) << sim->log();
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(delivered[i].snapshotsBefore, 0u) << i;
    const auto snapshots = snapshotTargets();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].find("channel=4"), std::string::npos);
    EXPECT_EQ(snapshots[0].find("nvr_channel"), std::string::npos);

    sim->clearCaptured();
    const auto again = capture(2);
    EXPECT_EQ(again.size(), 8u);
    EXPECT_TRUE(snapshotTargets().empty());
}

// Which channels each grid mode asks for; a 4-channel device never for channel 5.
TEST_F(PreviewCaptureSim, ChannelsAskedByModeAndChannelCount) {
    struct Case {
        int mode, channels;
        std::vector<int> shot, want;
    };
    const Case cases[] = {
        {2, 4, {}, {1, 2, 3, 4}},
        {1, 8, {2, 5}, {2, 5}},
        {3, 8, {1, 3, 4}, {2, 5, 6, 7, 8}},
        {7, 3, {}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        sim->clearCaptured();
        fs::remove_all(folder);
        entry->videoSupportCH = c.channels;
        host.snapshotRun = true;
        const auto delivered = capture(c.mode, c.shot);
        EXPECT_EQ(deliveredChannels(delivered), c.want);
        EXPECT_EQ(host.snapshotRun, c.mode != 1);  // mode 1 set it at its start; the others did not
        std::vector<int> asked;
        for (const std::string& t : snapshotTargets()) asked.push_back(std::stoi(t.substr(t.rfind('=') + 1)));
        EXPECT_EQ(asked, c.want);
    }
}

// One picture (mode 0): a multi view's IP channel fetched with the mark; a failed fetch
// delivers none and leaves no file; a closing screen gets nothing more.
TEST_F(PreviewCaptureSim, SinglePictureAndFailures) {
    auto sub = std::make_shared<MultiSubItem>();
    sub->childItem = entry;
    sub->subCH = 5;
    auto delivered = capture(0, {}, sub);
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(delivered[0].name);
    EXPECT_EQ(channelOf(*delivered[0].name), 5);
    EXPECT_EQ(probedSize(folder / *delivered[0].name), "640x360");
    ASSERT_EQ(snapshotTargets().size(), 1u);
    EXPECT_NE(snapshotTargets()[0].find("nvr_channel=5"), std::string::npos);

    // The cached picture serves the next visit.
    sim->clearCaptured();
    delivered = capture(0, {}, sub);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].name);
    EXPECT_TRUE(snapshotTargets().empty());

    // A device that refuses the picture.
    sub->subCH = 7;
    entry->bHybridDVR = 0;
    const std::string failing = std::string(testsupport::readFile(VM_DEVSIM_SCENARIOS "/preview-nvr.json"));
    std::string scenario = failing;
    scenario.replace(scenario.find("\"default\": \"medium\""), 19, "\"default\": \"medium\", \"fail\": [7]");
    sim = std::make_unique<testsupport::DevSim>(scenario);
    ASSERT_TRUE(sim->ok()) << sim->error();
    entry->loginPort = sim->port();
    entry->setPort(std::to_string(sim->port()));
    delivered = capture(0, {}, sub);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0].name);
    for (const auto& f : fs::directory_iterator(folder))
        EXPECT_EQ(f.path().filename().string().find("_7.jpg"), std::string::npos) << f.path();

    // The screen is closing: no grid delivery and no request.
    sim->clearCaptured();
    fs::remove_all(folder);
    closing = true;
    EXPECT_TRUE(capture(2).empty());
    EXPECT_TRUE(snapshotTargets().empty());
}

// A login the device refuses ends the capture: nothing fetched; the single page hears none.
TEST_F(PreviewCaptureSim, RefusedLoginEndsTheCapture) {
    entry->setPassword("wrong");
    EXPECT_TRUE(capture(2).empty());
    EXPECT_TRUE(snapshotTargets().empty());
    auto sub = std::make_shared<MultiSubItem>();
    sub->childItem = entry;
    sub->subCH = 1;
    const auto single = capture(0, {}, sub);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FALSE(single[0].name);
    EXPECT_TRUE(snapshotTargets().empty());
}
