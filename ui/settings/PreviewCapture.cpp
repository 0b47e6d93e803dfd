/*
 * Collects snapshots of a device's channels and hands their file names to the screen.
 * captueImageThread waits, logs in, reads the capability and the titles, and then runs either a
 * grid pass or a single picture. The login comes before the capability because it sets bHybridDVR,
 * which decides whether that record is read and how snapshotChannelValue marks a channel.
 * fetchSnapshot stores a reply in the cache folder and has it shrunk. The closing flag is looked
 * at between steps, so a request under way runs to its end first.
 */
#include "ui/settings/PreviewCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>

#include "app/AddrItem.h"
#include "app/AddrItemFields.h"
#include "app/FileUtilities.h"
#include "app/LoginReplies.h"
#include "app/MultiItem.h"
#include "app/PreviewHost.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "decode/view/PreviewSnapshot.h"
#include "device/CGIRecords.h"
#include "kit/Image.h"

namespace fs = std::filesystem;

namespace preview {

namespace {

// Both waiting loops look again after this time, so a closing screen is noticed about a second
// later at most.
constexpr auto kWaitPoll = std::chrono::seconds(1);
constexpr int kLoginCategory = 0, kCapabilityCategory = 10, kTitleCategory = 3, kTitleAction = 45;
constexpr int kSnapshotCategory = 20;
constexpr int kMaxChannel = 64;

// Without a flag pointer the run counts as not closing.
bool closing(const CaptureRun& run) { return run.isCloseView && run.isCloseView->load(); }

int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch()).count();
}

// A file that cannot be opened gives an empty vector, which shrinkSnapshotBytes answers with
// "keep".
std::vector<uint8_t> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A capability record owned by the entry: its heap parts go with it.
std::shared_ptr<ZKV::_tagZKV_Capability> newCapabilityRecord() {
    auto* cap = new (std::nothrow) ZKV::_tagZKV_Capability();
    if (!cap) return nullptr;
    // The heap parts are freed first, because freeCapabilityRecord still needs the record that the
    // delete then destroys.
    return std::shared_ptr<ZKV::_tagZKV_Capability>(cap, [](ZKV::_tagZKV_Capability* c) {
        ZKV::freeCapabilityRecord(c);
        delete c;
    });
}

// Step 4: the login, when the entry was never checked or is raced. False ends the capture.
bool loginCheck(PreviewHost& host, const std::shared_ptr<AddrItem>& device) {
    AddrItem& e = *device;
    // With connectMethod 3 and permissionStatus 1 the login is skipped; with connectMethod 0 it is
    // done on every run.
    if (e.connectMethod != 0 && e.permissionStatus != 255) return true;
    ZKV::_tagZKV_LOGINCGI login{};
    login.defaultMultiStream = 3;
    login.defaultSingleStream = 3;
    const int result = host.normalCGIRequest(kLoginCategory, 0, device, nullptr, &login);
    // The flag and the verdict are taken out before the record is freed, and the record is freed
    // before the result is tested, so the failing path releases it too.
    const uint8_t hybrid = login.bHybridDVR;
    const int verdict = app::checkOEMName(login.chOEMName);
    ZKV::freeLoginRecord(&login);
    if (result != 1) {
        vm_log_warning("captueImageThread: login of %s failed (%d)", e.name().c_str(), result);
        return false;
    }
    // The entry changes only after a successful login. A permissionStatus of 255 therefore
    // survives a failure, and the next run tries again.
    e.bHybridDVR = hybrid;
    e.permissionStatus = 1;
    if (verdict == 1) e.bOEMDevice = true;
    if (verdict == -64) {
        e.permissionStatus = 0;
        return false;
    }
    return true;
}


}  // namespace

std::optional<PixelSize> shrunkSnapshotSize(PixelSize picture, uint64_t fileBytes) {
    // The limits are exact: 102400 bytes or a width of 900 is still stored as received.
    if (fileBytes <= kShrinkAboveBytes || picture.width < kShrinkMinWidth || picture.height <= 0) return std::nullopt;
    PixelSize size = picture;
    // 1920 x 1080 becomes 960 x 540 and then 480 x 270. The lower bound of 1 keeps a very flat
    // picture from losing its height.
    while (size.width > kShrinkMaxWidth) {
        size.width /= 2;
        size.height = std::max(1, size.height / 2);
    }
    return size;
}

fs::path previewCacheFolder(const std::string& appPreviewTempPath) { return fs::path(appPreviewTempPath) / "preview"; }

int32_t snapshotChannelValue(int channel, const AddrItem& device) {
    // This range check also protects the index channel - 1 below. On a hybrid recorder, channel 3
    // with source type 1 becomes 0x10003.
    if (channel < 1 || channel > kMaxChannel || device.bHybridDVR != 1) return channel;
    const auto cap = device.pCapCGIData();
    if (cap && cap->bValid && cap->ch[channel - 1].sourceType == 1) return channel + kIPSourceChannel;
    return channel;
}

std::vector<int> captureChannels(int mode, int videoSupportCH, const std::vector<int>& shotCHArr) {
    std::vector<int> out;
    // A channel count of zero or less leaves the list empty.
    const int last = std::min(videoSupportCH, kMaxChannel);
    for (int w = 1; w <= last; ++w) {
        const bool listed = std::find(shotCHArr.begin(), shotCHArr.end(), w) != shotCHArr.end();
        // With 4 channels and shotCHArr {2, 3}, mode 1 visits 2 and 3, mode 3 visits 1 and 4, and
        // the other modes visit all four. A listed channel above the count is not visited.
        if ((mode == 1 && !listed) || (mode == 3 && listed)) continue;
        out.push_back(w);
    }
    return out;
}

std::optional<std::string> fetchSnapshot(PreviewHost& host, const std::shared_ptr<AddrItem>& device,
                                         const fs::path& folder, int action, int channel, bool* openFailed) {
    const std::string name = decode::previewFileName(device->uuid(), static_cast<uint32_t>(wallSeconds()), channel);
    const fs::path file = folder / name;
    FILE* fp = std::fopen(file.c_str(), "wb");
    if (!fp) {
        vm_log_warning("captueImageThread: cannot open %s", file.c_str());
        if (openFailed) *openFailed = true;
        return std::nullopt;
    }
    int32_t value = snapshotChannelValue(channel, *device);
    const int result = host.normalCGIRequest(kSnapshotCategory, action, device, &value, fp);
    // Buffered bytes may reach the disk only on closing, so a failed fclose means an incomplete
    // picture, and the size is final only after it.
    const bool closed = std::fclose(fp) == 0;
    // On an error file_size returns the largest value and not 0, which is why the condition tests
    // ec as well, after the call.
    std::error_code ec;
    // A reply without a byte is no picture either: nothing of it stays in the cache.
    if (result != 1 || !closed || fs::file_size(file, ec) == 0 || ec) {
        vm_log_warning("captueImageThread: snapshot of %s channel %d failed (%d)", device->name().c_str(), channel, result);
        fs::remove(file, ec);
        return std::nullopt;
    }
    {
        // The lock covers only the shrinking; the request above runs without it, so a slow device
        // does not hold it. A failed rewrite still returns the name, since the received picture is
        // intact.
        std::lock_guard guard(device->lockSnapshotSync);
        if (shrinkSnapshotFile(file) == ShrinkResult::WriteFailed)
            vm_log_warning("captueImageThread: %s kept as received", name.c_str());
    }
    return name;
}

std::optional<std::vector<uint8_t>> shrinkSnapshotBytes(std::span<const uint8_t> jpeg) {
    // The cheap size test comes first, so small pictures are never decoded. Each later failure
    // also returns nothing, which makes the caller keep the original.
    if (jpeg.size() <= kShrinkAboveBytes) return std::nullopt;
    const kit::Image picture = kit::Image::decode(jpeg);
    if (picture.isNull()) return std::nullopt;
    const auto size = shrunkSnapshotSize({picture.pixelWidth(), picture.pixelHeight()}, jpeg.size());
    if (!size) return std::nullopt;
    const kit::Image smaller = picture.scaled({double(size->width), double(size->height)}, 1);
    if (smaller.isNull()) return std::nullopt;
    std::vector<uint8_t> out = smaller.encodeJPEG(kShrinkQuality);
    if (out.empty()) return std::nullopt;
    return out;
}

ShrinkResult shrinkSnapshotFile(const fs::path& file) {
    std::error_code ec;
    const uint64_t bytes = fs::file_size(file, ec);
    // The size on disk decides before the file is read into memory. An unreadable size counts as
    // Kept.
    if (ec || bytes <= kShrinkAboveBytes) return ShrinkResult::Kept;
    const std::vector<uint8_t> original = readWhole(file);
    const auto smaller = shrinkSnapshotBytes(original);
    if (!smaller) return ShrinkResult::Kept;
    std::string error;
    if (!kit::writeFileAtomically(file.string(), *smaller, &error)) {
        vm_log_warning("captueImageThread: %s", error.c_str());
        return ShrinkResult::WriteFailed;
    }
    return ShrinkResult::Shrunk;
}

void captueImageThread(PreviewHost& host, const CaptureRun& run) {
    const int mode = run.mode;
    // These modes answer exactly once, with a name or with none. The grid modes deliver names
    // only, and a channel that fails is left out.
    const bool single = mode == 0 || mode == 8 || mode == 9;
    bool deliveredSingle = false;
    auto deliver = [&](const std::optional<std::string>& name) {
        if (single) deliveredSingle = true;
        if (run.deliver) run.deliver(name);
    };

    // 1. The address book must not change under us.
    if (mode != 8 && mode != 9)
        while (host.cloudSyncProcess() && !closing(run)) compat::sleepFor(kWaitPoll);

    // 2. The device and the cache folder.
    std::shared_ptr<AddrItem> device = mode == 0 ? (run.curSubItem ? run.curSubItem->childItem.lock() : nullptr)
                                                 : run.curItem;
    const fs::path folder = previewCacheFolder(host.appPreviewTempPath());
    std::error_code ec;
    // The error is not looked at here: without a folder, fetchSnapshot cannot open its file and
    // reports that.
    fs::create_directories(folder, ec);

    // The steps sit in a lambda so that an early return from one of them still reaches the end
    // part, which closes the tunnel and clears the running flags.
    [&] {
        if (!device) return;
        AddrItem& e = *device;
        // 3. A playback that is opening the tunnel keeps it; wait until no playback is open.
        if ((mode == 0 || mode == 1) && e.connectMethod == 3 && e.deviceKind != 0 && e.cloudPBTConnecting == 1) {
            e.noCloseNATTofPBT = 1;
            while (host.timelineSearchRefCnt() > 0 && !closing(run)) compat::sleepFor(kWaitPoll);
        }
        // 4. Login check. A screen that is going needs nothing more.
        if (closing(run) || !loginCheck(host, device)) return;
        // 5. A hybrid recorder tells which channels are IP cameras.
        if (e.bHybridDVR == 1 && !e.pCapCGIData()) {
            auto cap = newCapabilityRecord();
            if (!cap) return;
            int32_t channels = 0;  // the whole device
            host.normalCGIRequest(kCapabilityCategory, 0, device, &channels, cap.get());
            // The record is stored whatever the request returned; snapshotChannelValue tests
            // bValid before using it.
            e.setPCapCGIData(std::move(cap));
        }
        // 6. A recorder's channel titles.
        if (e.isDVRServer == 1 && !e.pDVRCamera() && e.userLevelID != 3) {
            auto titles = app::newDVRCameraTable();
            if (host.normalCGIRequest(kTitleCategory, kTitleAction, device, nullptr, titles->data()) == 1) {
                // The table is handed over only after a successful request; otherwise it is
                // dropped and the entry stays as it was.
                app::takeDVRTitles(e, titles);
                host.writeDeviceChannelTitle(e);
                if (!closing(run) && run.updateTitle) run.updateTitle();
            }
        }
        if (closing(run)) return;
        const std::string uuid = e.uuid();
        if (mode >= 1 && mode <= 7) {
            // 7. The grid: cached pictures first, then the missing ones one after the other.
            const std::vector<int> channels = captureChannels(mode, e.videoSupportCH, run.shotCHArr);
            for (int w : channels) {
                if (closing(run)) return;
                if (auto name = validImageFile(folder, uuid, w, true, wallSeconds())) deliver(*name);
            }
            for (int w : channels) {
                if (closing(run)) return;
                // The cache is asked again for each channel, because a picture delivered in the
                // first pass may have expired while the requests before it ran.
                if (validImageFile(folder, uuid, w, true, wallSeconds())) continue;
                bool openFailed = false;
                auto name = fetchSnapshot(host, device, folder, 1, w, &openFailed);
                // A file that cannot be made ends the pass, as the next channels would write to
                // the same folder. A failed request skips just its own channel.
                if (openFailed) return;
                // A picture that arrives while the screen closes is not delivered, but its file
                // stays in the cache.
                if (name && !closing(run)) deliver(*name);
            }
            return;
        }
        if (!single) return;
        // 9. One picture.
        int channel = 0;
        if (mode == 0 && run.curSubItem) {
            const int sub = run.curSubItem->subCH;
            // A subCH outside 1 to 64 leaves the channel at 0.
            if (sub >= 1 && sub <= kMaxChannel) channel = sub;
        }
        // Only mode 0 may answer from the cache; modes 8 and 9 request a new picture each time.
        if (mode == 0) {
            if (auto name = validImageFile(folder, uuid, channel, true, wallSeconds())) {
                deliver(*name);
                return;
            }
        }
        // Only modes 0, 8 and 9 get this far, so the last branch is mode 8, the plate picture.
        const int action = mode == 0 ? 1 : mode == 9 ? 2 : 3;
        deliver(fetchSnapshot(host, device, folder, action, channel, nullptr));
    }();
    // Covers the early returns, such as a missing device or a failed login: the screen still gets
    // its one answer.
    if (single && !deliveredSingle) deliver(std::nullopt);

    // 10. End.
    if ((mode == 0 || mode == 1) && device && device->connectMethod == 3) host.closeNATTDirect(device);
    // Modes 2 to 7 leave this flag of the host untouched.
    if (single || mode == 1) host.setIsPreviewSnapshotRun(false);
    // Cleared after the tunnel and the host's flag are dealt with, so whoever sees false finds
    // both done.
    if (run.isCaptureThreadRun) *run.isCaptureThreadRun = false;
    vm_log("captueImageThread end");
}

}  // namespace preview
