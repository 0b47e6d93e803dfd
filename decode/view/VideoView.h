// The live video area of the phone: it shows one device's picture (one channel, or a composite
// of several) or a split layout of tiles, drawing the pictures the stream thread decodes into the
// channel records. The stream thread reports picture sizes (ImageInfo, GroupImageInfo) and posts
// drawings (UpdateView, UpdateViewLayer) to the main thread without waiting; everything else runs
// on the main thread.
//
// Locks: lockSync (one per area) is held across each drawing and each reallocation, always taken
// before a buffer's mutex, and never held by the stream thread while it waits for anything but a
// buffer's mutex; the main thread holds a buffer's mutex only for one drawing. Nothing here waits
// for the main thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "decode/view/HardwareDecode.h"
#include "decode/view/PictureOverlays.h"
#include "decode/view/PreviewSnapshot.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoDisplayView.h"
#include "decode/view/VideoSeams.h"
#include "kit/View.h"

namespace kit {
class ImageView;
class Label;
class ScrollView;
class ActivityIndicator;
class Timer;
}

namespace decode {

inline constexpr int kVideoTileCount = 72;

// The picture fitted into the landscape screen (hWindow wide, wWindow high).
kit::Rect landscapeRatioRect(double wWindow, double hWindow, int width, int height);

class VideoView : public kit::View, public HardwareDecodeDisplay {
public:
    // `records` is the channel table (g_video_ctl on the phone), which outlives the area.
    VideoView(const kit::Rect& frame, _tagVIDEOCHANNELS* records, VideoEnvironment env);
    ~VideoView() override;

    void setLiveView(std::weak_ptr<VideoViewControllerLink> live);
    // Tablet: the tablet tile this area draws for (its tiles' records are the tablet tile's).
    void setPadTile(std::weak_ptr<PadTileLink> pad) { padTile_ = std::move(pad); }
    std::shared_ptr<PadTileLink> padTile() const { return padTile_.lock(); }
    void setAddressbook(std::weak_ptr<AddressbookLink> book) { addressbook_ = std::move(book); }

    // Stream thread.
    void ImageInfo(int width, int height, int decIndex);
    void GroupImageInfo(int width, int height, int subCH, int decIndex);

    // Stream thread: posts UpdateView (tile null) or UpdateViewLayer to the main thread without
    // waiting, unless a drawing of the same picture is still queued there: a main thread that
    // falls behind draws the newest picture once instead of a growing queue of stale drawings.
    void postDraw(VideoDisplayView* tile);

    // Main thread.
    void UpdateView(kit::BitmapContext* hardwareContext);
    void UpdateViewLayer(VideoDisplayView* tile);
    void ResetContext(bool playback, bool relogin);
    // Tablet tile at the end of a logout: no record blink, hardware decoding off.
    void ResetContextForPad();
    void ResetServerInfo(bool relogin);
    void ResetBufferStatus(bool skip, bool reset);
    void resetViewLayerContent();
    void resetViewLayer();
    void UpdateSubLayer(const DeviceEntry* entry);
    void ShowJpegView(const std::string* path);
    void updateNVRViewImage(int tileNumber, const std::string& path);
    VideoDisplayView* getDVRIndepView(int index) const;
    void drawDVRChannelTitle(kit::Canvas& canvas, kit::Size size);

    // Zoom view: open or close it; the picture is then shown in `scaleView`.
    void setScaleModeOpen(bool open);
    void switchScaleMode(bool on);
    kit::ImageView* scaleView() const { return scaleView_.get(); }
    kit::ScrollView* imgScrollView() const { return imgScrollView_.get(); }

    // The cell sizes of the split layouts, from rectImage.
    void CalcCutSize();
    kit::Size size2Cut, size4Cut, size6Cut, size9Cut, size12Cut, size16Cut;

    // The command icon over the picture: its timers stop, its flags clear and it leaves.
    void ResetPtzDraw();
    std::shared_ptr<kit::Timer> cmdShowTimer, cmdSwitchTimer;
    bool bCmdShowTimerRun = false, bCmdSwitchTimerRun = false;
    uint8_t cmdImageIndex = 0;
    bool bDrawHotPtMark = false;
    bool bSnapshotIndex = false;
    std::shared_ptr<kit::ImageView> imgPtzCmd;

    // Local recording: the REC mark and its 0.5 s timer, which counts a single-channel
    // recording down and blinks the tiles' "rec" images in multi-channel recording.
    void startShowRecTimer();
    void stopShowRecTimer();
    void switchStatusTimer();
    kit::ImageView* recordMark() const { return imgRecStatus_.get(); }
    bool bShowRecTimerRun = false;
    bool bDisplayRecIcon = false;
    bool bShowGroupRecStatus = false;
    float iRecLeftTime = 0;
    bool bViewAnimation = false;

    // Record-select and remove-select marks on the tiles.
    bool bShowSelectMode = false;
    bool bShowRemoveMode = false;
    // Tiles are see-through for remove-select: the zoom picture is dimmed instead of them.
    void setBTransparentForRemove(bool on) { bTransparentForRemove = on; }
    bool bTransparentForRemove = false;
    void setScaleViewAlpha();
    // Tiles made transparent while a notification's snapshot fills the area.
    bool bRecoverVideoViewAlpha = false;
    void recoverAlpha();

    // Zoom view: its channel title, and whether its pan may switch channels.
    kit::Label* singleTitle() const { return lbSingleTitle_.get(); }
    bool bShowCHTitle = false;
    bool panGestureEnabled() const { return bPanGesture_; }
    void enablePanGesture(bool on) { bPanGesture_ = on; }

    // Hardware decoding of the single picture.
    HardwareDecode* getHWDecoder() const { return hwDecoder_.get(); }
    int getHWDecodeFrames() const;
    bool getHWDecodeFailStatus() const;
    void resetHWDecodeResource();
    bool showsHardwarePictures() const override { return bHwDecode; }
    void drawHardwarePicture(kit::BitmapContext& context) override { UpdateView(&context); }

    // The live view this area belongs to; tiles read it.
    std::shared_ptr<VideoViewControllerLink> liveView() const { return live_.lock(); }
    const VideoEnvironment& environment() const { return env_; }
    _tagVIDEOCHANNELS* records() const { return records_; }
    PreviewSnapshotWriter& snapshots() { return snapshots_; }
    int groupCount() const { return groupCount_; }

    // Read by the stream thread, written on the main thread.
    std::atomic<int> displayMode{1};
    std::atomic<bool> bPortraitOrientation{true};
    std::atomic<bool> bLandScapeRatio{false};
    std::atomic<bool> bHwDecode{false};
    std::atomic<bool> bPlayback{false};
    std::atomic<int> iVideoWidth{0}, iVideoHeight{0};
    std::atomic<uint8_t> bBufferReady{1};

    // Main thread.
    kit::Rect rectImage, rectImagePortrait, rectImageLandscape_ratio, rectImageLandscape_full;
    bool bShowLoading = false;
    bool bScaleModeOpen = false;
    bool bLoadScrollView = false;
    bool bResizeScaleView = false;
    int iScaleMode = 0;
    bool bZoomReset = false, bFirstScale = false;
    bool bGetFirstImage = false;
    int iFrameRate = 0, iDispFrameRate = 0;
    long lSeconds = 0;
    bool bFirstViewModeHandle = true;
    int displayPage = 0;

    // Under lockSync (tests read them through these).
    bool resetHandlePending() const;
    int resetSkipCount() const;
    bool resetScaleViewPending() const;
    // Contexts made by the single picture (for the allocation-free drawing benchmark).
    uint64_t contextsMade() const { return contexts_.contextsMade(); }

private:
    bool gatesOpen(const VideoViewControllerLink& live) const;
    bool tileVisible(VideoDisplayView& tile, const VideoViewControllerLink& live);
    void showInZoomView(const kit::Image& image, VideoDisplayView* tile);
    void showZoomTitle(VideoDisplayView* tile, const VideoViewControllerLink* live);
    void memoryWarning();
    void takeSnapshot(const kit::Image& image, const std::string& uuid, int channel);
    void ResetBufferStatusLocked(bool skip, bool reset);
    void initGroupView(const DeviceEntry* entry);

    _tagVIDEOCHANNELS* records_;
    VideoEnvironment env_;
    std::weak_ptr<VideoViewControllerLink> live_;
    std::weak_ptr<AddressbookLink> addressbook_;

    mutable std::mutex lockSync_;
    bool bResetBmpContext_ = false;  // under lockSync_
    bool bResetScaleView_ = false;
    bool bResetHandle_ = false;
    int iResetSkipCount_ = 3;
    int iCurSubChannel_ = 0;
    std::array<std::shared_ptr<VideoDisplayView>, kVideoTileCount> groupView_;  // under lockSync_
    int groupCount_ = 0;
    std::atomic<bool> singleDrawQueued_{false};

    PictureContexts contexts_;  // main thread, under lockSync_
    std::unique_ptr<HardwareDecode> hwDecoder_;
    std::shared_ptr<kit::ImageView> scaleView_;
    std::shared_ptr<kit::ScrollView> imgScrollView_;
    std::shared_ptr<kit::ActivityIndicator> spinner_;
    std::shared_ptr<kit::ImageView> imgRecStatus_;
    std::shared_ptr<kit::Timer> showRecTimer_;
    std::shared_ptr<kit::Label> lbSingleTitle_;
    bool bPanGesture_ = false;
    std::weak_ptr<PadTileLink> padTile_;
    PreviewSnapshotWriter snapshots_;
};

}  // namespace decode
