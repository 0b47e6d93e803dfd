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
#include "decode/view/ScaleViews.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoDisplayView.h"
#include "decode/view/VideoSeams.h"
#include "kit/Gesture.h"
#include "kit/ScrollView.h"
#include "kit/View.h"

namespace kit {
class Button;
class ImageView;
class Label;
class ScrollView;
class ActivityIndicator;
class Timer;
}

namespace decode {

inline constexpr int kVideoTileCount = 72;

// A named icon shown over the pictures: drawn in its view's tint (white over video).
kit::Image overlayIcon(std::string_view name);

// The picture fitted into the landscape screen (hWindow wide, wWindow high).
kit::Rect landscapeRatioRect(double wWindow, double hWindow, int width, int height);

class VideoView : public kit::View,
                  public HardwareDecodeDisplay,
                  public kit::ScrollViewDelegate,
                  public kit::GestureRecognizerDelegate {
public:
    // `records` is the channel table (g_video_ctl on the phone), which outlives the area.
    VideoView(const kit::Rect& frame, _tagVIDEOCHANNELS* records, VideoEnvironment env);
    ~VideoView() override;

    void setLiveView(std::weak_ptr<VideoViewControllerLink> live);
    // Tablet: the tablet tile this area draws for (its tiles' records are the tablet tile's).
    void setPadTile(std::weak_ptr<PadTileLink> pad);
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
    // Virtual: the tablet tile draws its group views its own way.
    virtual void UpdateViewLayer(VideoDisplayView* tile);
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
    // YES turns zoom on or off; either way a loaded zoom picture is taken away (rebuilt at the
    // next picture while zoom is on).
    void switchScaleMode(bool toggle);
    kit::ImageView* scaleView() const { return scaleView_.get(); }
    // The live view's zoom scroll view, or the area's own while the live view has none.
    ScaleImageView* imgScrollView() const;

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
    virtual void setScaleViewAlpha();
    // Tiles made transparent while a notification's snapshot fills the area.
    bool bRecoverVideoViewAlpha = false;
    void recoverAlpha();

    // Zoom view: its channel title, and whether its pan may switch channels.
    kit::Label* singleTitle() const { return lbSingleTitle_.get(); }
    bool bShowCHTitle = false;
    bool panGestureEnabled() const { return bEnableGesture; }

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
    std::atomic<bool> bFirstViewModeHandle{true};  // also read by cutModeChange off the main thread
    int displayPage = 0;

    // Under lockSync (tests read them through these).
    bool resetHandlePending() const;
    int resetSkipCount() const;
    bool resetScaleViewPending() const;
    // Contexts made by the single picture (for the allocation-free drawing benchmark).
    uint64_t contextsMade() const { return contexts_.contextsMade(); }

    // ------------------------------------------------------------ layouts (VideoView+Layout.cpp)
    // The layout rectangle of a layout (2, 6, 12 their own; every other value the 4:3 one).
    virtual kit::Rect getCurrentRect(int layout) const;
    void calcGroupLayerSize(bool animate, bool full);
    void layoutOnScrollView(int mode);
    void resetScrollViewPos();
    ScrollBackView* getBackScrollView() const { return myVideoScrollView_.get(); }
    // Any thread: the display mode of a composed picture of n channels; YES when it changed.
    bool cutModeChange(int n);
    void updateGroupMode(int mode);
    void exchangeSingleMode(int leaving, int coming, bool swipe, bool gesture);
    void swap(int leaving, int coming);
    void OnOrientationChange(bool portrait, bool byDevice);
    void showLandscapeCmdButton(bool show);
    void updateLandscapeCmdImage();
    void switchLandScapeRatio();
    void ResetCALayers();
    void clearGroupResource();
    void resetTitle();
    void resetAnimationFlag();
    void updateGroupIconAfterMode();
    // Main thread: the tile at `index`, or null.
    VideoDisplayView* tileAt(int index) const;
    kit::Button* landscapeMenuButton() const { return cmdLandscapeMenu_.get(); }
    int iAnimationIndex = -1;
    int iTopSubViewIndex = 0;
    int iScrollPages = 0;
    int iScrollCmd = 0;
    bool bInitGroupView = false;
    bool bScaleModeEnable = false;

    // The phone's split grid over a recorder's composed picture (none while the tiles are laid
    // out for the live view).
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;

    // ------------------------------------------------------------ marks (VideoView+Marks.cpp)
    virtual void updateGroupIcon(bool show);
    virtual void udpateGroupIconPos();
    void updateDVRStatusIcon();
    // State 2 connecting, 1 failed.
    void updateMultiSubItemStatus(int index, int status);
    void showActivityIndicator(bool show);
    void showMyActivityIndicator(bool show);
    void resetActivityPos();
    void updateRecStatus(bool on, int index);
    void updateRecSelectStatus(bool on);
    void applyRecSelect();
    void updateRemoveSelectStatus(bool on);
    void resetOtherAddView(VideoDisplayView* keep);
    void handleRotateForWiFiNVR(bool rotated);
    void updateDVRTitle();
    void updateDVRTitle2(int index);
    void hideDVRTitle(bool hide);
    void updateMultiSubItemTitle(int index, const std::string& title);
    // The status icon of channel record i (its view lives in the record), or null.
    kit::ImageView* statusIcon(int index) const;

    // ------------------------------------------------------------ talk and command icons (VideoView+Talk.cpp)
    void switchAudioOut(bool show);
    void ButtonTouchDown(int tag);
    void ButtonClicked(int tag);
    void cancelAudioOut();
    void ptzButtonTouchDown(int tag);
    void ptzButtonPressed(int tag);
    void ptzButtonTouchUpOutSize(int tag) { stopPTZCommand(); }
    void ptzButtonTouchCancel(int tag) { stopPTZCommand(); }
    void stopPTZCommand();
    void ShowPTZIcon(int action, int code, bool gesture);
    void updateAutoMoveIcon(bool on);
    kit::Button* talkButton() const { return cmdAudioOut_.get(); }
    bool bAudioOutStart = false;
    bool bSpeakerAniTimerRun = false;
    uint8_t audioOutImageIndex = 0;
    bool bPTZActionStart = false;
    bool bMaxZoomIndex = false, bMaxZoomAsce = true;
    int iPtzCmdIndex = 0, iAutoMoveIconIndex = 0;
    kit::Point startTouchPosition, endTouchPosition;

    // ------------------------------------------------------------ gestures and zoom (VideoView+Gestures.cpp)
    void openScaleMode();
    void closeScaleMode();
    bool getScaleMode() const { return bScaleModeOpen; }
    void resetScaleViewSize() { bResizeScaleView = true; }
    virtual kit::ImageView* getScaleView() const { return bLoadScrollView ? scaleView_.get() : nullptr; }
    virtual void changeScrollViewContentInset(kit::ScrollView& view, double scale);
    void enablePanGesture(bool on);
    void enableTapGesture(bool on);
    void enableTapDouble(bool on);
    bool canTapDouble() const;
    void doubleTapView();
    void panGestureAction(kit::PanGestureRecognizer& pan);
    void enableScrollView(bool on);
    void enableScrollAction(kit::Point p);
    void setScrollViewOffset(bool animated);
    kit::PanGestureRecognizer* panRecognizer() const { return pan_.get(); }
    kit::TapGestureRecognizer* doubleTapRecognizer() const { return tapDouble_.get(); }
    bool bEnableGesture = false, bEnableTapGesture = false, bEnableDoubleTap = false;

    // kit::ScrollViewDelegate (the paged strip) and kit::GestureRecognizerDelegate (the pan).
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewDidEndZooming(kit::ScrollView& scrollView, kit::View* view, double scale) override;
    kit::View* viewForZooming(kit::ScrollView& scrollView) override;
    bool gestureRecognizerShouldBegin(kit::GestureRecognizer& recognizer) override;
    bool shouldRecognizeSimultaneously(kit::GestureRecognizer&, kit::GestureRecognizer&) override { return true; }

private:
    // Layout helpers.
    uint32_t pageMask() const;
    std::shared_ptr<const DeviceEntry> shownDevice() const;
    bool channelInPage(int index, uint32_t mask, const DeviceEntry* device) const;
    bool groupWayOfWorking() const;
    void removeSingleTitle();
    // The record mode: the tablet tile's, else the live view's (0 without one).
    uint8_t currentRecordMode() const;
    // Record select while the layout moves: the REC mark and the tiles' blink stop, and the
    // view counts as animating for `seconds`.
    void pauseRecordBlink(bool visibleTilesOnly, double seconds);
    void talkButtonToFront();
    // Runs `fn` on this area `seconds` from now on the main loop, unless the area is gone.
    void later(double seconds, void (VideoView::*fn)());
    void createButtons();
    void createRecognizers();
    void speakerTick();
    void iconTick(bool hide);
    void setStatusIcon(int index, const std::string& name, VideoDisplayView* tile, bool paged);
    void removeStatusIcon(int index);
    bool isTalkButtonShown() const;

    bool gatesOpen(const VideoViewControllerLink& live) const;
    bool tileVisible(VideoDisplayView& tile, const VideoViewControllerLink& live);
    void showInZoomView(const kit::Image& image, VideoDisplayView* tile);
    void showZoomTitle(VideoDisplayView* tile, const VideoViewControllerLink* live);
    void memoryWarning();
    void takeSnapshot(const kit::Image& image, const std::string& uuid, int channel);
    void ResetBufferStatusLocked(bool skip, bool reset);
    void initGroupView(const DeviceEntry* entry);

protected:
    // Sizes the zoom picture's view and the scroll view's content to `view` and sets the fit's
    // zoom limits, insets and zoom.
    void applyZoomFit(ScaleImageView& scroll, const ZoomFit& fit, kit::Size view);

    // The tablet tile (a subclass) draws, zooms and decodes with the same state.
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
    std::shared_ptr<ScaleImageView> imgScrollView_;
    std::shared_ptr<ScrollBackView> myVideoScrollView_;
    std::shared_ptr<kit::Button> cmdLandscapeMenu_, cmdAudioOut_;
    std::shared_ptr<kit::Timer> cmdAudioOutTimer_;
    std::shared_ptr<kit::PanGestureRecognizer> pan_;
    std::shared_ptr<kit::TapGestureRecognizer> tap_, tapDouble_;
    std::shared_ptr<kit::ActivityIndicator> spinner_;
    std::shared_ptr<kit::ImageView> imgRecStatus_;
    std::shared_ptr<kit::Timer> showRecTimer_;
    std::shared_ptr<kit::Label> lbSingleTitle_;
    std::weak_ptr<PadTileLink> padTile_;
    PreviewSnapshotWriter snapshots_;
};

}  // namespace decode
