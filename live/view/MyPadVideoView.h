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
    virtual void Stop() {}
};

// The tile's own channel records; a base listed before VideoView, so they outlive it (the area's
// destructor clears their icons).
struct PadChannelTable {
    PadChannelTable();
    std::unique_ptr<decode::_tagVIDEOCHANNELS[]> subCH;
};

class MyPadVideoView : private PadChannelTable,
                       public decode::VideoView,
                       public decode::PadTileLink,
                       public LoginTileLink {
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
    std::atomic<int32_t> lastUpdateTime{0};
    std::atomic<int32_t> iNetworkRet{0};
    std::atomic<uint64_t> currentRemainingTime{0}, currentRemainingQuota{0}, displayRemainingTime{0};
    std::atomic<bool> isOwnQuatoAccount{false};
    std::atomic<uint8_t> nattRetCode{0};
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
    // Event thread: a live-client event of the tile's login channel.
    void updateLiveStatus(int code, void* data);
    void resetStatus();
    // The icon overlay (code of the table: 1, 2, 8, 16, 32; 0 none).
    void setIconView(uint8_t code);
    void resetIconView();
    uint8_t iconStatus = 0;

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
    // Main thread: the stream format cannot be shown (the alert, then the logout).
    void handleStreamFormatError();
    // Main thread: the live panel's record button follows the stream.
    void enableRecordForPad();
    void disableRecordForPad();
    // Draw flags of channel 0: a decoded picture waits (set by the frame path, under lockSync_);
    // a layer reset is pending (under lockSync_; resetViewLayerContent sets it); the session's
    // first picture was drawn. The first two are the area's own flags, which its resets clear.
    std::atomic<uint8_t>& bPadBufferReady = bBufferReady;
    bool& bPadResetHandle = bResetHandle_;
    std::atomic<bool> bShowFirstImage{false};
    // Main thread: the landscape picture rectangle of the channel shown, then rectImage and the
    // cut sizes.
    void calcRatioImageSize();
    // Main thread: the rectangle of a layout of `cells` in the tile (the split's aspect while the
    // tile is shown large with the ratio kept).
    kit::Rect getCurrentRect(int cells) const override;
    // Main thread: the layer's gravity (and the group views' layout) for the wall's level;
    // `keepAspect` recomputes the ratio rectangle of a single group view. YES above level 0.
    bool setLayerGravity(bool keepAspect);
    // Counts of draws queued by the frame path (tests and benchmarks watch them).
    std::atomic<uint64_t> padDrawsQueued{0};
    // The tile's frame counter, under the live view's lockThreadSync.
    liveview::FrameRate padFrameRate;

    // ------------------------------------------------------------ drawing and zoom (+Draw.cpp, +Zoom.cpp)
    void resetBmpContext();

    // ------------------------------------------------------------ recording and audio (+Record.cpp, +Audio.cpp)
    // Stream thread: writes the frame into channel `index`'s open recording, opening it at an I frame.
    void recordFrame(int index, const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame);
    bool cantRecord(int index) const override;
    void stopRecord(int index) override;
    void stopAllRecord();
    void cancelAllRecord();
    int audioActiveCH() const override { return audioActiveCH_.load(); }
    void setAudioActiveCH(int channel) override { audioActiveCH_.store(channel); }
    bool switchAudioSelectMode() override;
    void relayGroupAudioPos() override;

    // ------------------------------------------------------------ device data and touches (+DeviceData.cpp, +Touches.cpp)
    // Main thread: the permission flags from the entry and its live record.
    void updateInfoFromCGIData();

protected:
    std::weak_ptr<liveview::PadLiveLink> padLive_;

    // ---- session
    std::atomic<int> viewStatus_{0};
    mutable std::mutex itemLock_;
    std::shared_ptr<AddrItem> curItem_;                  // under itemLock_
    std::shared_ptr<const decode::DeviceEntry> entry_;   // under itemLock_, rebuilt with curItem_
    std::atomic<uint8_t> pushCH_{0};
    std::atomic<bool> bLayoutReady_{false};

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
    bool shownAlone() const;
    mutable std::mutex streamDataLock_;
    std::unique_ptr<ZKV::_tagZKV_BITSTREAM_PROPERTIES> pStreamData;  // under streamDataLock_

    // ---- drawing and zoom

    // ---- recording and audio
    std::atomic<int> audioActiveCH_{0};

    // ---- device data and touches
};
