// Snapshots of the live pictures into the album. The run's tiles are chosen on the main thread,
// and each pass reads its tile's marks and picture there too (the tile state belongs to the
// main thread); the worker only waits for the album, one save at a time.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/DisplayMask.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoDisplayView.h"
#include "decode/view/VideoView.h"
#include "kit/Control.h"
#include "kit/RunLoop.h"
#include "live/view/VideoViewController.h"

namespace {

// Saves a JPEG still of the shown channels, one pass after another. snapshotAction lists the
// passes and starts a worker; for each pass snapshotThread posts snapshotPicture to the main
// thread, blocks on a future for the bytes and hands them to the host once its media count is down
// to zero. bSnapshotRun admits one run at a time, and finishSnapshotThread, posted last, clears
// it. An empty result skips the save, yet the pass still counts as done.
constexpr auto kAlbumPoll = std::chrono::milliseconds(500);
constexpr double kJpegQuality = 0.9;

// The displayed channels of a device whose channels come one by one, in the order the run
// takes them: ascending bits of the display mask, or the device's channel list for devices
// whose channels come as lists.
std::vector<int> shownChannels(uint32_t mask, int deviceChannels, const std::string& list) {
    std::vector<int> out;
    if (deviceChannels > 16) {
        // The text may hold gaps and repeats: "3,,5,3" gives 3 and 5, because the empty field
        // reads as 0 and fails the range test, and the second 3 is already in the result.
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find(',', at);
            if (end == std::string::npos) end = list.size();
            const int ch = std::atoi(list.substr(at, end - at).c_str());
            if (ch >= 1 && ch <= decode::kVideoChannelCount &&
                std::find(out.begin(), out.end(), ch) == out.end())
                out.push_back(ch);
            at = end + 1;
        }
        return out;
    }
    // Bit 0 stands for channel 1, so a mask of binary 101 gives channels 1 and 3.
    for (int ch = 1; ch <= 16; ++ch)
        if (mask >> (ch - 1) & 1) out.push_back(ch);
    return out;
}

}  // namespace

void VideoViewController::snapshotAction() {
    if (host_->isPhotoAlbumDenied()) {
        host_->DisplayDeviceSettingDenied(0);
        return;
    }
    // The exchange sets the flag and reads its old value in one step, so a second tap during a run
    // leaves that run's count and passes alone. The album check must stay above it: returning
    // there with the flag set would block later snapshots.
    if (bSnapshotRun.exchange(true)) return;
    if (myView) {
        myView->ShowPTZIcon(34, 0, false);
        if (bScrollBack_)
            if (auto* strip = myView->getBackScrollView()) strip->scrollEnabled = false;
    }
    std::vector<SnapshotPass> passes = snapshotPasses();
    iSnapShotleftCount = int(passes.size());
    // An empty list still starts the worker, because the worker's last post is what clears
    // bSnapshotRun and gives the strip its scrolling back.
    startViewWorker([passes = std::move(passes)](VideoViewController& self) { self.snapshotThread(passes); });
}

// A pass is tile, record index and channel. Tile -1 means the picture of the whole view, and
// channel 0 means that snapshotPicture makes no loss or covert check. A multi item is tried first,
// then a single device in login mode 2, then any other device.
std::vector<VideoViewController::SnapshotPass> VideoViewController::snapshotPasses() const {
    std::vector<SnapshotPass> passes;
    const int tiles = currentDisplayMode();
    if (auto multi = curMultiItem()) {
        const auto& subs = multi->subItems;
        if (tiles <= 1) {
            const int i = curSingleIndex;
            if (i >= 0 && size_t(i) < subs.size()) {
                auto item = subs[size_t(i)]->childItem.lock();
                const bool recorder = item && item->isDVRServer == 1;
                passes.push_back({i, subs[size_t(i)]->refCH - 1, recorder ? int(subs[size_t(i)]->subCH) : 0});
            }
            return passes;
        }
        const uint32_t mask = displayCHMask();
        for (size_t i = 0; i < subs.size() && i < size_t(decode::kVideoChannelCount); ++i) {
            const auto& sub = subs[i];
            if (sub->refCH == 0) continue;
            auto item = sub->childItem.lock();
            const bool recorder = item && item->isDVRServer == 1;
            // Only recorder channels are filtered by the display mask. The test i < 32 keeps the
            // shift inside the 32-bit mask.
            if (recorder && i < 32 && !(mask >> i & 1)) continue;
            passes.push_back({int(i), sub->refCH - 1, recorder ? int(sub->subCH) : 0});
        }
        return passes;
    }
    auto item = liveCurAddrItem();
    if (!item) return passes;
    const bool recorder = item->isDVRServer == 1;
    if (item->isLoginMode == 2 && tiles > 1) {
        std::string list;
        // strnlen bounds the copy if the field is full and has no terminator. The lock ends with
        // this statement, before the list is parsed.
        if (auto record = liveInfo_.lockRecord(0)) list.assign(record->channelList, strnlen(record->channelList, sizeof record->channelList));
        for (int ch : shownChannels(displayCHMask(), item->videoSupportCH, list)) passes.push_back({ch - 1, 0, ch});
        return passes;
    }
    if (item->isLoginMode == 2) {
        const int current = getGroupCurrentIndex();
        if (current >= 0) passes.push_back({current, 0, recorder ? current + 1 : 0});
        return passes;
    }
    int channel = 0;
    if (recorder)
        if (auto record = liveInfo_.lockRecord(0)) channel = record->curChannel;
    passes.push_back({-1, 0, channel});
    return passes;
}

std::vector<uint8_t> VideoViewController::snapshotPicture(const SnapshotPass& pass) const {
    if (!myView) return {};
    if (pass.channel > 0) {
        auto record = liveInfo_.lockRecord(pass.recordIndex);
        if (record) {
            const std::string lossList(record->vlossList, strnlen(record->vlossList, sizeof record->vlossList));
            // In list mode 2 the lost channels are text; otherwise they are bits, channel 5 being
            // bit 4. In the bit form a channel above 16 counts as not lost.
            const bool loss = record->listMode == 2 ? decode::charArrayHasValue(lossList, pass.channel)
                                                    : pass.channel <= 16 && (record->vlossMask >> (pass.channel - 1) & 1);
            if (loss) return {};
            // Marks exist per tile, so for tile -1 osd stays 0 and only the loss test above can
            // refuse the picture.
            const bool onTile = pass.tile >= 0 && pass.tile < decode::kVideoChannelCount;
            const uint8_t osd = onTile ? records_[pass.tile].osdStatus.load() : uint8_t(0);
            if ((osd & decode::kOsdCovered) && !record->bCovertUnlock) return {};
            if (osd & decode::kOsdVideoOver) return {};
        }
    }
    kit::Image picture;
    // While zoomed, the zoom view's image is taken whatever tile the pass names.
    if (myView->getScaleMode()) {
        if (kit::ImageView* zoom = myView->getScaleView()) picture = zoom->image();
    } else if (pass.tile >= 0) {
        if (decode::VideoDisplayView* tile = myView->getDVRIndepView(pass.tile)) picture = tile->contents();
    } else {
        picture = myView->contents();
    }
    if (picture.isNull()) return {};
    std::string error;
    std::vector<uint8_t> jpeg = picture.encodeJPEG(kJpegQuality, &error);
    if (jpeg.empty())
        vm_log_error("??? snapshot: the picture of tile %d was not encoded: %s", pass.tile, error.c_str());
    return jpeg;
}

// Must run off the main thread: it blocks until the main thread has answered each post, and it
// sleeps while the album is busy.
void VideoViewController::snapshotThread(std::vector<SnapshotPass> passes) {
    auto waitForAlbum = [this] {
        while (host_->mediaProcessCount() > 0) compat::sleepFor(kAlbumPoll);
    };
    for (const SnapshotPass& pass : passes) {
        // A main loop that ends first drops the call with its promise: the run ends there.
        auto fetched = std::make_shared<std::promise<std::vector<uint8_t>>>();
        std::future<std::vector<uint8_t>> picture = fetched->get_future();
        postToMain([pass, fetched](VideoViewController& self) { fetched->set_value(self.snapshotPicture(pass)); });
        std::vector<uint8_t> jpeg;
        try {
            jpeg = picture.get();
        } catch (const std::future_error&) {
            return;
        }
        --iSnapShotleftCount;
        if (jpeg.empty()) continue;
        waitForAlbum();
        host_->saveMediaPicture(std::move(jpeg));
    }
    // Waits for the last save too, so the run is not reported as finished while the host still
    // counts media in work.
    waitForAlbum();
    postToMain([](VideoViewController& self) { self.finishSnapshotThread(); });
}

void VideoViewController::finishSnapshotThread() {
    if (myView) {
        myView->ResetPtzDraw();
        if (bScrollBack_)
            if (auto* strip = myView->getBackScrollView()) strip->scrollEnabled = true;
    }
    iSnapShotleftCount = 0;
    // Cleared last, so a new run is admitted only after the count and the strip are restored.
    bSnapshotRun = false;
}
