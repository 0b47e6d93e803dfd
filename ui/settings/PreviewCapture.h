// The capture thread of the channel preview (captueImageThread) and its rules: which channels a
// pass visits, the channel value of a snapshot request, and the shrinking of large pictures.
// The thread delivers one JPEG file per channel, from the shared 300-second cache in
// "<appPreviewTempPath>/preview" or fetched from the device, named "<uuid>_<seconds>_<channel>.jpg".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class AddrItem;
class MultiSubItem;
class PreviewHost;

namespace preview {

// Pictures above this many bytes and at least kShrinkMinWidth wide are stored halved.
constexpr uint64_t kShrinkAboveBytes = 102400;
constexpr int kShrinkMinWidth = 901;
constexpr int kShrinkMaxWidth = 900;
constexpr double kShrinkQuality = 0.9;
// Marks a hybrid recorder's channel whose source is an IP camera.
constexpr int32_t kIPSourceChannel = 0x10000;

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size a snapshot of `fileBytes` bytes is stored at; nothing when it is stored as received.
// Both sides are halved (integer halves) until the width is at most 900, so a portrait picture
// keeps its proportions (1080 x 1920 becomes 540 x 960).
std::optional<PixelSize> shrunkSnapshotSize(PixelSize picture, uint64_t fileBytes);

// The cache folder inside the application's preview folder.
std::filesystem::path previewCacheFolder(const std::string& appPreviewTempPath);

// The value of the snapshot request for channel `channel` of `device`: the channel, with
// kIPSourceChannel added when the device is a hybrid recorder whose valid capability record
// lists the channel's source as "ip". Channel 0 is never marked.
int32_t snapshotChannelValue(int channel, const AddrItem& device);

// The channels a grid pass visits in `mode`, in order: 1 up to the device's channel count (at
// most 64); mode 1 only those of `shotCHArr`, mode 3 only those not in it.
std::vector<int> captureChannels(int mode, int videoSupportCH, const std::vector<int>& shotCHArr);

// The outcome of shrinking one cached snapshot.
enum class ShrinkResult {
    Kept,      // small enough, or not a picture we can read: stored as received
    Shrunk,    // replaced by the smaller picture
    WriteFailed,  // the smaller picture could not be written; the original stays
};
// Shrinks the snapshot file in place when shrunkSnapshotSize asks for it. The smaller picture is
// written under a temporary name and renamed over the original, so a failed write keeps it.
ShrinkResult shrinkSnapshotFile(const std::filesystem::path& file);
// The same rule on bytes in memory: the JPEG to store instead, or nothing to keep them.
std::optional<std::vector<uint8_t>> shrinkSnapshotBytes(std::span<const uint8_t> jpeg);

// Fetches one snapshot of `channel` (the request's `action`: 1 a channel, 2 the face, 3 the plate
// picture) into a new file of the cache folder `folder`, shrunk when large; its name, or none when
// the request failed (nothing stays behind). `openFailed` (optional) tells a file that could not be
// made. Worker thread.
std::optional<std::string> fetchSnapshot(PreviewHost& host, const std::shared_ptr<AddrItem>& device,
                                         const std::filesystem::path& folder, int action, int channel,
                                         bool* openFailed = nullptr);

// What the capture thread reads of its screen, fixed when it starts, and how it reports.
struct CaptureRun {
    int mode = 1;
    std::shared_ptr<AddrItem> curItem;        // all modes but 0
    std::shared_ptr<MultiSubItem> curSubItem;  // mode 0
    std::vector<int> shotCHArr;
    // The screen's isCloseView and isCaptureThreadRun; they outlive the thread.
    const std::atomic<bool>* isCloseView = nullptr;
    std::atomic<bool>* isCaptureThreadRun = nullptr;
    // updateCaptureImage: a file name of the cache folder, or none (single-image modes).
    std::function<void(const std::optional<std::string>&)> deliver;
    // updateTitle, after the channel titles were read.
    std::function<void()> updateTitle;
};

// captueImageThread: the whole capture on the caller's thread; returns once it ended.
void captueImageThread(PreviewHost& host, const CaptureRun& run);

}  // namespace preview
