// One tile of the tablet's live wall: it shows one address-book entry logged in into it and
// owns that session's view status, its own 64 channel records (decode, record, draw), the
// permission flags behind the live panel's buttons, a status icon, two timers, per-channel
// recording and the choice of audio channels.
//
// Threads: the main thread runs everything unless a comment says otherwise. The live client's
// thread runs the frame path (under the live view's lockThreadSync) and the event hand-off; what
// it reads is atomic or copied under a lock. No stream thread waits for the main thread: what it
// needs there is posted, and posted work holds the tile weakly. The last reference to a tile is
// dropped on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/LoginHost.h"
#include "app/NATTQuota.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoSeams.h"
#include "decode/view/VideoView.h"
#include "live/view/FrameRules.h"
#include "live/view/PadSeams.h"

class AddrItem;
namespace kit {
class ImageView;
class Label;
class Timer;
}
namespace ZKV {
struct _tagZKV_BITSTREAM_PROPERTIES;
}

// The JPEG stream of a JPEG-stream entry, as the tile holds it.
class PadJpegStream {
public:
    virtual ~PadJpegStream() = default;
    virtual void Stop() = 0;
};

// The tile's own channel records; a base listed before VideoView, so they outlive it (the area's
// destructor clears their icons).
struct PadChannelTable {
    PadChannelTable();
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> subCH;
};

// A tile holds its own relay allowance (NATTQuotaState), which the tunnel's reports update.
class MyPadVideoView : private PadChannelTable,
                       public decode::VideoView,
                       public decode::PadTileLink,
                       public LoginTileLink,
                       public NATTQuotaState {
public:
    // initWithFrame: then setPadTile (itself) and setLiveView; the way tiles are made.
    static std::shared_ptr<MyPadVideoView> create(const kit::Rect& frame, decode::VideoEnvironment env,
                                                  std::weak_ptr<liveview::PadLiveLink> live,
                                                  std::weak_ptr<decode::VideoViewControllerLink> area);
    MyPadVideoView(const kit::Rect& frame, decode::VideoEnvironment env);
    ~MyPadVideoView() override;

    std::shared_ptr<liveview::PadLiveLink> padLive() const { return padLive_.lock(); }
    // The wall of the live view, or null.
    liveview::PadWallLink* wall() const;
    decode::_tagVIDEOCHANNELS* channelRecords() const { return subCH.get(); }

    // ------------------------------------------------------------ properties (any thread)
    int iViewStatus() const override { return viewStatus_.load(); }
    void setIViewStatus(int status) override;
    // The entry shown (copied under a lock), or null.
    std::shared_ptr<AddrItem> pCurItem() const override;
    void setPCurItem(std::shared_ptr<AddrItem> item);
    int pushCH() const override { return pushCH_.load(); }
    void setPushCH(int channel) override { pushCH_.store(static_cast<uint8_t>(channel)); }
    bool bLayoutReady() const override { return bLayoutReady_.load(); }
    void setBLayoutReady(bool on) { bLayoutReady_.store(on); }

    int splitIndex = 0;
    uint8_t initIndex = 0;
    std::atomic<bool> bHiddenFlag{false};
    std::atomic<uint32_t> displayCHMask{0};
    std::atomic<uint32_t> audioCHMask{0};
    std::atomic<uint32_t> recordCHMask{0};
    std::atomic<uint8_t> recordMode{0};
    std::atomic<int32_t> recErrIndex{-1};
    std::atomic<int32_t> iNetworkRet{0};
    bool isCurrViewSelected = false;
    std::atomic<bool> isPTZFunctionPermit{false}, isPTZOtherPermit{false}, isSupportStreamPath{false},
        isRecordEnable{false}, isCutEnable{false}, isChannelEnable{false}, isAudioEnable{false},
        isSpeakerEnable{false}, isAudioNewMode{false}, isSettingEnable{false}, isIVSEnable{false},
        isPlaybackEnable{false}, isScenarioEnable{false}, isZoomEnable{false}, isHAEnable{false},
        isFaceEnable{false}, isLRPEnable{false};
    std::atomic<bool> isAudioOn{true};
    std::atomic<bool> isSeqTimerRun{false};
    std::atomic<bool> isSkipAudioCHStatus{false}, isSkipEPTZStatus{false};
    std::atomic<bool> isFreeForPause{false};
    std::atomic<bool> isAutoClose{false};
    std::atomic<bool> isFormatNoSupport{false};
    std::atomic<uint8_t> presetSetType{0};
    std::shared_ptr<PadJpegStream> jpegStreamController;  // main thread

    // decode::PadTileLink
    const decode::DeviceEntry* padEntry() const override;
    uint32_t getDisplayCHMask() const override { return displayCHMask.load(); }
    uint8_t getRecordMode() const override { return recordMode.load(); }

    // ------------------------------------------------------------ session (+Session.cpp)
    void setSnapshotFlags() override;
    void resetLayout() override;
    void doLogoutAction() override;
    void handleLoginOK() override;
    void handleLoginFail() override;
    bool bRecoverVideoViewAlpha() const override { return decode::VideoView::bRecoverVideoViewAlpha; }
    void recoverAlpha() override { decode::VideoView::recoverAlpha(); }
    // Event thread: a live-client event of the tile's login channel. It writes the entry's
    // handshake and tunnel flags and the view status here and posts the rest to the main thread.
    void updateLiveStatus(int code, void* data);
    void resetStatus();
    // The icon overlay (code of the table: 1, 2, 8, 16, 32; 0 none).
    void setIconView(uint8_t code);
    // Removes the icon; the layer's dimming stays when `keepDimming`.
    void resetIconView(bool keepDimming = false);
    uint8_t iconStatus = 0;
    // Hides a visible icon while a code is set.
    void handleHideStatus();
    bool getLayerTransparent() const { return bLayerTransparent_; }
    kit::ImageView* iconView() const { return iconView_.get(); }

    // Cell number and title.
    void initLabel(int index);
    void updateTitle();
    void showTitle(bool show);
    kit::Label* titleLabel() const { return titleLabel_.get(); }
    void hideSubViewsForAnimation(bool hideTitle);
    // After a size change: group layers, title, icon, recording mark and group icons re-placed.
    void reLayoutSubViews();

    // The session: login, layout, logout, outcomes.
    void initLogin(const std::shared_ptr<AddrItem>& item);
    // -1 takes the entry's isLoginMode; 2 splits by channel, anything else shows one picture.
    void initDisplayMode(int mode);
    void switchLogoutMode(bool on);
    bool switchAudioMode(bool on);
    bool logoutValid() const;
    void updateViewStatusFlagWithLoginOK();
    void handleOkRelogin();
    void handleReloginFail();
    void handleReloginMessage();
    void handleLogoutEnd();
    void handleCloseFromAdvance() {}
    // The lightweight camera's resolution switch: swaps its stream path and logs out to log in
    // again on it. False when it cannot now.
    bool handleKorvelLiteResolution();
    void handleReloginForKorvelLite();
    void handleStreamFormatError();
    // Logs out so that the logout's end relogs the tile.
    void testForRelogin();
    void resetForRelogin();

    // Timers on the program clock: 1 the icon timer (5 s), 2 the session lifetime.
    void createTimer(int kind);
    void resetTimer(int kind);
    void closeTimer(int kind);
    bool timerRunning(int kind) const;
    // The live view learned a new session lifetime.
    void handleLifeTimeUpdated();
    void lifeTimer();
    void resetStatusTimer();

    std::atomic<bool> bInitStatus{false};
    std::atomic<bool> bTestRelogin{false};

    // ------------------------------------------------------------ frame path (+Frame.cpp)
    // Stream thread, under lockThreadSync: a video frame for this tile (status 2).
    void updateLiveImage(const ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame);
    // Stream thread: frees the picture buffers of a tile that cannot draw (index -1: all).
    void freeBufferForPause(int index);
    // Frees every decoder slot and buffer of the tile and resets its records (logout end, reset).
    // No frame may be decoding: the status has left 2 under the live view's lockThreadSync.
    void freeLiveResource();
    // The tile's decode size for a picture of width x height (the resize for performance).
    kit::Size curSize() const;
    void setSize(kit::Size size);
    // JPEG stream thread: a picture of a JPEG-stream entry (always channel 0), status 2.
    void updateLiveMirexImage(const uint8_t* data, int length, int width, int height);
    // Narrows `*width` to what the tile's cell can show; YES when it did.
    bool reSizeToDecodeForPerformance(int* width) const;
    void resetBufferReadyFlag();
    void resetSkipPFrameFlag();
    // Per-channel accessors (index 0..63; other indexes answer nothing and change nothing).
    decode::_tagVIDEOCHANNELS* getSubCH(int index) const;
    uint8_t getOsdStatus(int index) const;
    void setOsdStatus(int index, uint8_t bits, bool set);
    int getDecSlot(int index) const;
    uint8_t getSubViewStatus(int index) const;
    void setSubViewStatus(int index, uint8_t status);
    // The picture size of the channel shown (per-channel entries: the live state's current one).
    void getWidth(int* width, int* height) const;
    // The last frame record, its data pointer and length cleared (they die with the callback).
    ZKV::_tagZKV_BITSTREAM_PROPERTIES lastStreamData() const;
    // Main thread: the landscape picture rectangle of the channel shown, then rectImage and the
    // cut sizes.
    void calcRatioImageSize();
    // Main thread: the layer's gravity (and the group views' layout) for the wall's level;
    // `keepAspect` recomputes the ratio rectangle of a single group view. YES above level 0.
    bool setLayerGravity(bool keepAspect);
    // Counts of draws queued by the frame path (tests and benchmarks watch them).
    std::atomic<uint64_t> padDrawsQueued{0};
    // The tile's frame counter, under the live view's lockThreadSync.
    liveview::FrameRate padFrameRate;

    // ------------------------------------------------------------ drawing and zoom (+Draw.cpp, +Zoom.cpp)
    // Any thread: the contexts over the pictures are rebuilt before the next draw.
    void resetBmpContext();
    // Draws channel 0's waiting picture (context null) or a hardware-decoded picture with the
    // device's overlays into the tile, or into the zoom view while it is open.
    void UpdateDepViewForPad(kit::BitmapContext* context);
    // Draws the waiting picture of one group view (a channel with a stream of its own).
    void UpdateInDepViewForPad(decode::VideoDisplayView* view);
    void drawHardwarePicture(kit::BitmapContext& context) override { UpdateDepViewForPad(&context); }
    void UpdateViewLayer(decode::VideoDisplayView* view) override { UpdateInDepViewForPad(view); }
    // The zoom view shows `picture` of channel record `index`; built and fitted on its first one.
    void drawScaleMode(const kit::Image& picture, int index);
    // The area's insets and zoom snapping; panning as this tile's own live record allows.
    void changeScrollViewContentInset(kit::ScrollView& view, double scale) override;
    // The tile's bounds, or at level 1 with the ratio kept the largest rectangle of the layout's
    // aspect centred in them.
    kit::Rect getCurrentRect(int cells) const override;
    void updateGroupIcon(bool show) override;
    void udpateGroupIconPos() override;
    // The first picture of the session was drawn.
    bool bShowFirstImage = false;

    // ------------------------------------------------------------ recording and audio (+Record.cpp, +Audio.cpp)
    // Stream thread, under lockThreadSync: writes the frame into channel `index`'s recording,
    // opening its file at an I frame. A failure fences the channel off at once (recSlot -2: nothing
    // more is written) and posts its clean-up; no wait for the main thread.
    void recordFrame(int index, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame);
    // Channel index 0..63. A stop never closes a file while a frame may be writing it: the file is
    // finished under lockThreadSync, taken without waiting and retried on the main loop.
    void startRecord(int index);
    void stopRecord(int index) override;
    // The channel of recErrIndex: an error stop with its alert; a quiet stop (another sub-channel).
    void cancelRecord();
    void cancelRecord2();
    // Logout: every recording stops without interface updates. Relogin: each one stops as the user's.
    // Like every main-thread operation here, never called with lockThreadSync held.
    void stopAllRecord();
    void cancelAllRecord();
    // "<index>&<text>": the mark of channel index goes and the text is shown; empty: no message.
    void updateRecordUIStatus(const std::string& message);
    bool cantRecord(int index) const override;
    bool getRecordStatus() const;
    bool getSubRecordStatus(int index) const;
    uint8_t getRecord(int index) const;
    uint32_t getRecordCHMask() const { return recordCHMask.load(); }
    bool recordCHisDisplay() const;
    void disableRecordForPad();
    void enableRecordForPad();

    // Audio channels: a mask up to 16 channels, above that a list of 1-based numbers joined by ",".
    uint32_t getAudioCHMask() const { return audioCHMask.load(); }
    std::string getAudioCHStr() const;
    void setAudioCHStr(std::string list);
    void setAudioCHStatus(int index, bool on);
    bool audioCHValidForNewMode() const;
    bool currentAudioCHForNewMode() const;
    int audioActiveCH() const override { return audioActiveCH_.load(); }
    void setAudioActiveCH(int channel) override { audioActiveCH_.store(channel); }
    bool switchAudioSelectMode() override;
    bool getAudioSelectMode() const { return bAudioSelectMode_; }
    void updateAudioButtonStatus();
    void relayGroupAudioPos() override;
    // The live state's current channel of the tile's device (1-based, 0 none).
    int liveCurrentChannel() const;

    // ------------------------------------------------------------ device data and touches (+DeviceData.cpp, +Touches.cpp)
    // Main thread: the device data read at login applied to the tile: the permission flags, a
    // recorder's titles, record mode and audio channels, the lifetime timer.
    void updateInfoFromCGIData();
    // Main thread: a Wi-Fi recorder's add-camera icon, on the first listed channel that reports
    // video loss.
    void handleWiFiNVRIcon();

    // Touches: a tile is dragged over the grid (exchanging places with the tile it reaches) and
    // flies back when released; a tap opens it alone (streaming) or logs it in again (waiting
    // for a new login). While the shell animates (bits 2 and 4) touches are ignored.
    void setTouchedHighlight(bool on);
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;
    // The end of a selected tile's touch; null `touches`: whichever touch it follows.
    void touchEndedByHand(const kit::TouchSet* touches);
    // The end of the fly-back animation.
    void animationDidStop(bool finished);
    // The end of the exchange animation, told to the tile pushed aside; `dragged` pushed it.
    void animationFinished(const std::string& name, bool finished, const std::shared_ptr<MyPadVideoView>& dragged);
    static constexpr const char* kExchangeAnimation = "exchange view position";
    bool isCurrViewAnimated = false;  // flying back to standbyCenter
    bool isMoveHideSubView = false;   // its sub-views were hidden for the drag
    const kit::Touch* touchID = nullptr;  // the touch being followed (compared, never read)
    kit::Point prevPoint, standbyCenter;

protected:
    std::weak_ptr<liveview::PadLiveLink> padLive_;
    static constexpr bool validIndex(int index) { return index >= 0 && index < decode::kVideoChannelCount; }
    // The landscape height a full-screen picture may use: the live panel, while shown, takes its
    // share.
    double landscapeHeight() const;

    // ---- session
    std::atomic<int> viewStatus_{0};
    mutable std::mutex itemLock_;
    std::shared_ptr<AddrItem> curItem_;                  // under itemLock_
    std::shared_ptr<const decode::DeviceEntry> entry_;   // under itemLock_, rebuilt with curItem_
    std::atomic<uint8_t> pushCH_{0};
    std::atomic<bool> bLayoutReady_{false};
    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::ImageView> iconView_;
    bool bLayerTransparent_ = false;
    // Each timer's generation: a firing whose generation has passed (closed, or the tile reused)
    // does nothing.
    std::shared_ptr<kit::Timer> iconTimer_, lifeTimer_;
    uint64_t iconTimerGen_ = 0, lifeTimerGen_ = 0;
    bool bIconTimerRun_ = false, bLifeTimerRun_ = false;
    void setUpTile();
    std::weak_ptr<MyPadVideoView> weakSelf() const;
    void setStatusLocked(int status);
    void logoutForRelogin(int status);
    bool shownAlone() const;
    void postToSelf(void (MyPadVideoView::*step)());

    // ---- frame path
    mutable std::mutex sizeLock_;
    kit::Size curSize_{};  // under sizeLock_
    // Decodes one frame of channel `index` into its push buffer (software); false: no picture.
    bool decodeSoftware(int index, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame, int webServerID,
                        decode::VideoDisplayView* group);
    // Software buffers of channel `index` at width x height; false when memory ran out.
    bool sizeBuffers(int index, int width, int height, bool resized, decode::VideoDisplayView* group);
    // Closes channel `index`'s decoder and returns its slot to the pool.
    void closeDecoder(int index);
    // The group view of channel `index`, held for the caller (null when there is none).
    std::shared_ptr<decode::VideoDisplayView> holdGroupView(int index) const;
    void pictureReady(decode::_tagVIDEOCHANNELS& record, decode::VideoDisplayView* group);
    void postRatioImageSize();
    void refreshResolutionIfShown();
    mutable std::mutex streamDataLock_;
    std::unique_ptr<ZKV::_tagZKV_BITSTREAM_PROPERTIES> pStreamData;  // under streamDataLock_

    // ---- drawing and zoom
    // Under lockSync_: whether a draw may go on after a layer reset (this tile's own counter).
    bool passDrawCounter();
    // The tile's entry and its live record as they are now (copies).
    std::shared_ptr<const decode::DeviceEntry> drawEntry() const;
    decode::LiveState drawLiveState(const decode::DeviceEntry& entry) const;
    // Under lockSync_: overlays into channel 0's picture, then shows it.
    void drawSinglePicture(kit::BitmapContext& context, decode::PictureBuffer* buffer, const decode::DeviceEntry& entry,
                           const decode::LiveState& state);
    void firstPictureSteps(const decode::DeviceEntry& entry);
    // Channel 0's last drawn picture size (under lockSync_).
    kit::Size drawnSize_{};

    // ---- recording and audio
    std::atomic<int> audioActiveCH_{0};
    mutable std::mutex audioLock_;
    std::string audioCHStr_;  // under audioLock_
    bool bAudioSelectMode_ = false;

    std::shared_ptr<const decode::DeviceEntry> recordEntry() const;
    void stopChannelRecord(int index);
    void finishRecordFile(int index);
    void fenceRecording(int index, int code, bool otherChannel);
    void cancelRecordAt(int index, int code);
    void cancelRecord2At(int index);
    void updateRecordUIStatusLater(const std::string& message);
    bool isAudioChannel(int channel) const;

    // ---- device data and touches
    // The end of a touch the tile follows; `byHand`: not from the window (no icon resizing).
    void endTouch(const kit::TouchSet* touches, bool byHand);
    void endSelection();  // unselected, highlight and the shell's drag bit off, re-laid out
    void flyBack();
};
