// Shared by the frame and relogin tests: a home-screen host with real slot pools, and a live
// view over a channel table and a video area of its own.
#pragma once

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/AddrItem.h"
#include "app/LiveViewSeam.h"
#include "app/SlotPools.h"
#include "compat/Clock.h"
#include "decode/view/VideoView.h"
#include "kit/RunLoop.h"
#include "live/client/frame_record.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"
#include "live_test_support.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/decode/view/ViewTestSupport.h"

namespace frame_test {

class TestHost : public LiveViewHost, public liveview::LiveSessionHost {
public:
    std::mutex& lockLiveLogin() override { return loginLock; }
    void freeDecoderSlot(int slot) override { pools.freeSlot(true, slot); }
    int getValidSlot(bool decoder) override { return pools.getValidSlot(decoder); }
    void freeRecorderSlot(int slot) override { pools.freeSlot(false, slot); }
    void hideActivityView() override { ++hides; }
    void closeNATTConnection(const std::shared_ptr<AddrItem>&) override { ++tunnelCloses; }
    std::string appBackupTempPath() const override { return folder; }
    void saveMedia(const std::string& path) override {
        std::lock_guard guard(savedLock);
        saved.push_back(path);
    }

    void saveMediaPicture(std::vector<uint8_t> jpeg) override {
        std::lock_guard guard(savedLock);
        pictures.push_back(std::move(jpeg));
    }
    bool isPhotoAlbumDenied() const override { return photoDenied; }
    void DisplayDeviceSettingDenied(int kind) override { deniedAlerts.push_back(kind); }

    // The cloud record's relay allowance, as the home screen's host keeps it.
    void resetQuatoInfo() override { ++quotaResets; }
    bool countDownRelayTime(uint32_t shareTime, int64_t now) override {
        return liveview::countDownRelayTime(cloud, shareTime, now);
    }
    uint64_t displayRemainingTime() const override { return cloud.displayRemainingTime; }
    bool bDLPlayback() const override { return dlPlayback; }
    void closePlaybackView(bool animated) override { ++playbackCloses; }
    void popLiveView(bool) override { ++liveViewPops; }

    void updateAudioDB(const std::shared_ptr<AddrItem>&, int mode) override {
        std::lock_guard guard(savedLock);
        dbWrites.push_back(mode);
    }

    SlotPools pools;
    std::mutex loginLock;
    std::atomic<int> hides{0}, tunnelCloses{0};
    std::string folder = std::filesystem::temp_directory_path().string();
    std::mutex savedLock;
    std::vector<std::string> saved;
    std::vector<int> dbWrites;  // write modes of the entry's row
    std::vector<std::vector<uint8_t>> pictures;  // snapshots for the album
    bool photoDenied = false;
    struct {
        std::atomic<int32_t> lastUpdateTime{0};
        std::atomic<uint64_t> displayRemainingTime{0};
    } cloud;
    std::atomic<int> quotaResets{0}, playbackCloses{0}, liveViewPops{0};
    std::atomic<bool> dlPlayback{false};
    std::vector<int> deniedAlerts;  // main thread
};

// A live view with its video area, over a channel table of its own.
struct LiveScreen {
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> records{new decode::_tagVIDEOCHANNELS[decode::kVideoChannelCount]};
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<std::atomic<bool>> viewDeleted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<VideoViewController> view;

    // `own`: a host of the test's own (a subclass), else a plain TestHost.
    explicit LiveScreen(const std::filesystem::path& folder, kit::Rect area = {0, 0, 480, 270},
                        std::shared_ptr<TestHost> own = nullptr) {
        if (own) host = std::move(own);
        decode::initVideoChannels(records.get(), decode::kVideoChannelCount);
        host->folder = folder.string();
        // Deleted wherever the last holder lets go (a device callback's thread, say); the
        // channel table the view reads goes only after that.
        view = std::shared_ptr<VideoViewController>(new VideoViewController(host, records.get()),
                                                    [deleted = viewDeleted](VideoViewController* v) {
                                                        delete v;
                                                        deleted->store(true);
                                                    });
        decode::VideoEnvironment env;
        env.appPreviewTempPath = folder;
        view->myView = std::make_shared<decode::VideoView>(area, records.get(), env);
        view->myView->setLiveView(std::static_pointer_cast<decode::VideoViewControllerLink>(view));
        view->liveCallbacks(false);  // registers the view's callback token
    }
    ~LiveScreen() {
        view->stopRelogin();
        // The query worker of a first picture holds the view; it ends before the table goes.
        view->setBCloseView(true);
        view->waitCommandsIdle(std::chrono::seconds(20));
        kit::RunLoop::main().runUntilIdle();
        view->myView->snapshots().waitIdle();
        for (int i = 0; i < decode::kVideoChannelCount; ++i) view->freeChannelResource(i);
        view.reset();
        view_test::runMainUntil([&] { return viewDeleted->load(); }, 20);
    }
};

// A device entry that logs channel 1 in to the simulator's RTSP port (path "h264"), shown by `view`.
inline std::shared_ptr<AddrItem> streamingEntry(VideoViewController& view, const std::string& name, int rtspPort) {
    auto item = std::make_shared<AddrItem>();
    item->setName(name);
    item->setUuid("sim-" + name);
    item->webServerID = 40;  // decoded in software
    item->loginState = 1;
    livetest::LoginOptions o;
    o.port = rtspPort;
    o.path = "h264";
    item->setPLoginStruct(std::make_shared<live_login_info>(livetest::makeLogin(1, o)));
    view.setCurAddrItem(item);
    return item;
}

// A folder of the test's own under the temporary folder.
inline std::filesystem::path testFolder(const std::string& name) {
    auto f = std::filesystem::path(decode_test::tempDir()) / name;
    std::filesystem::create_directories(f);
    return f;
}

// A frame of a device clip as the live client hands it to the frame callback.
inline ZKV::_tagZKV_BITSTREAM_PROPERTIES clipFrame(const decode_tool::AccessUnit& unit, uint32_t stamp, int width,
                                                   int height) {
    ZKV::_tagZKV_BITSTREAM_PROPERTIES f;
    std::memset(&f, 0, sizeof f);
    f.pData = const_cast<uint8_t*>(unit.data.data());
    f.dwFrameLen = uint32_t(unit.data.size());
    f.dwTimeStamp = stamp;
    f.wWidth = uint16_t(width);
    f.wHeight = uint16_t(height);
    f.bIFrame = unit.key;
    f.bStreamFormat = 1;
    f.bStreamFlag = 1;
    return f;
}

// Runs the main loop's work until a condition holds (the video area tests' helper).
using view_test::runMainUntil;

}  // namespace frame_test
