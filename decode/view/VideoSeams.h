// What the video area and its tiles use of their neighbours: the live view controller and its
// live state, the device entry shown, the address book's controller, the face-detection view,
// the playback screen, and the application's window sizes and preview folder. Each is a small
// interface whose operations all have a harmless default; the live view, home screen, analytics
// and playback implement them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Image.h"

namespace kit {
class BitmapContext;
class Responder;
class ViewController;
}

namespace decode {

class ScaleImageView;

// A channel's focus zone: byte 1 on, byte 2 columns, byte 3 rows, byte 4 selected cell (255 the
// whole picture); byte 0 unused here.
using FocusZone = std::array<uint8_t, 5>;

// The live state of one logged-in device slot, as far as the video area reads it.
struct LiveState {
    uint8_t hold = 0;          // non-zero: nothing is drawn
    uint8_t statusHidden = 0;  // non-zero: no per-cell status pictures
    uint8_t coverSuppress[2] = {0, 0};  // covert-view grants; either one shows a covered channel
    bool switchFlag = false;   // channels can be switched (set for recorders)
    uint8_t chMapKind = 0;     // 0 none, 1 per-cell channel bytes, 2 channel-list text
    uint8_t cellChannels[16] = {};
    std::string chListText;    // "1,2,3,4"
    uint8_t currentChannel = 0;  // 1-based, 0 none
    uint16_t vlossMask = 0, coverMask = 0, denyMask = 0;  // bit n-1 for channel n
    std::string vlossText, coverText, denyText;           // comma-separated channel numbers
    std::array<FocusZone, 64> focusZones{};               // per capability channel
    uint8_t swipeBlock = 0;  // 1 blocks swipe steps
    uint8_t pageToShow = 0;  // the page of the paged strip to show, from 0
    // The capability block: valid once the reply was parsed; per channel the PTZ flag (1: PTZ
    // commands accepted) and the function code (30 "dccs").
    bool capValid = false;
    std::array<uint8_t, 64> chPTZ{};
    std::array<uint8_t, 64> chFunction{};
};

// The parts of a device entry (AddrItem) the video area reads.
struct DeviceEntry {
    std::string uuid;
    int isLoginMode = 0;  // 0: one composite picture; else channels one by one (2: in tiles)
    int isNeedDrawBoardline = 0;
    int isNeedDisplayOSD = 0;
    int isDVRServer = 0;
    int bShowTitle = 0;
    int userLevelID = 0;
    int webServerId = 0;  // 0xFFFD: lightweight IP camera
    int videoSupportCH = 0;
    int loginCH = 1;      // live-state slot + 1
    int bWiFiNVR = 0;     // 1 for a Wi-Fi recorder
    bool hasCameraTable = false;  // pDVRCamera exists
    std::vector<std::string> cameraNames;  // pDVRCamera names by channel - 1
    int wProductShortName = 0;  // product bits: 1, 2, 4, 8
    int serverSpecialType = 0;
    bool bPermitRecord = false;  // a lightweight camera may record
    bool bHybridDVR = false;
};

inline constexpr int kLightweightCameraServerId = 0xFFFD;

// One channel of a multi-device view (MultiSubItem), as the tiles read it.
struct MultiSubEntry {
    bool bLogined = false;
    int subCH = 0;  // the channel of the child device, 1-based
    int refCH = 0;  // live-state slot + 1 of the child device
    const DeviceEntry* device = nullptr;  // the child device; outlives the view
};

// The tablet tile (one cell of the tablet's live panel): the area its own tiles and decoders
// belong to on the tablet. Main thread.
class PadTileLink {
public:
    virtual ~PadTileLink() = default;
    // 2 while the tile streams; its decoders draw only then.
    virtual int iViewStatus() const { return 0; }
    // The tile's device entry, or null.
    virtual const DeviceEntry* padEntry() const { return nullptr; }
    // The entry's active audio channel (1-based, 0 none).
    virtual int audioActiveCH() const { return 0; }
    virtual void setAudioActiveCH(int channel) {}
    // The channel (index 0..63) cannot be recorded now.
    virtual bool cantRecord(int index) const { return false; }
    virtual void stopRecord(int index) {}
    virtual bool switchAudioSelectMode() { return false; }
    virtual void relayGroupAudioPos() {}
    // The tile's record mode (as the live view's recordMode).
    virtual uint8_t getRecordMode() const { return 0; }
    // The page mask of the tile's own layout.
    virtual uint32_t getDisplayCHMask() const { return 0; }
};

// The face-detection view of the live view (analytics).
class FaceLiveLink {
public:
    virtual ~FaceLiveLink() = default;
    // Main thread: each single-view picture while the live view is in face-detection mode.
    virtual void updateLiveImage(const kit::Image& picture) {}
};

// The live view controller, parent of the video area. Read on the main thread unless said.
class VideoViewControllerLink {
public:
    virtual ~VideoViewControllerLink() = default;
    // Also read on decoder threads: implementations keep it in an atomic.
    virtual bool bReadyShow() const { return false; }
    virtual bool bCloseView() const { return false; }
    virtual bool bOpenPushCH() const { return false; }
    virtual bool bOpenSystemInfo() const { return false; }
    virtual bool bInfoPanelShow() const { return false; }
    virtual bool bFaceDetectMode() const { return false; }
    virtual std::shared_ptr<FaceLiveLink> faceLiveView() const { return nullptr; }
    // The device shown, or null for a multi-device view. Also read on the stream thread: each
    // answer is a snapshot of its own that later changes of the entry leave as it is.
    virtual std::shared_ptr<const DeviceEntry> curAddrItem() const { return nullptr; }
    virtual bool hasCurMultiItem() const { return false; }
    virtual int curAnimationView() const { return 0; }
    virtual uint32_t displayCHMask() const { return 0; }
    virtual bool bScrollBack() const { return false; }
    virtual int recordCount() const { return 0; }
    // The live state of a device slot (0-based), or null.
    virtual const LiveState* liveState(int slot) const { return nullptr; }
    virtual int getGroupCurrentIndex() const { return -1; }
    // The comma-separated channels of a page of a device of more than 16 channels, or "".
    virtual std::string cutModeToString(uint32_t mask) const { return {}; }
    virtual void viewUpdateInfoPos() {}
    virtual bool getViewOffset() const { return false; }
    virtual bool getViewOffset2() const { return false; }
    // The command dispatcher (action 2 switches channels and layouts).
    virtual void sendDeviceCommand(int action, int params, int from, bool vibration, bool seq, bool autoMove) {}

    // The sub-item at `index` of the multi-device view shown, or null.
    virtual const MultiSubEntry* multiSubItem(int index) const { return nullptr; }
    virtual int multiSubItemCount() const { return 0; }
    // The live state of the device shown alone (getCurrentCHInfo), or null in a split view.
    virtual const LiveState* getCurrentCHInfo() const { return nullptr; }
    // 0 and 1 single-channel recording, 2 multi-channel recording and record select.
    virtual uint8_t recordMode() const { return 0; }
    virtual void startRecord(int index) {}
    virtual void stopRecord(int index) {}
    // The Wi-Fi recorder channel (1-based) the user is asked to remove.
    virtual void setWifiNVREditChannel(int channel) {}
    // The remove question's answer: (304, NO) confirmed, (304, YES) declined.
    virtual void handleAlertClick(int alertId, bool cancelClick) {}
    virtual void presentViewController(std::shared_ptr<kit::ViewController> controller, bool animated) {}
    // The controller itself, to which tiles pass the touches they do not keep while the tiles
    // lie on the paged strip; null: they go up the tile's own responder chain.
    virtual kit::Responder* touchResponder() { return nullptr; }

    // Tablet.
    virtual bool getTitleShowFlag() const { return true; }
    virtual int getCurrLevel() const { return 0; }
    virtual std::shared_ptr<PadTileLink> getSingleView() const { return nullptr; }
    virtual bool getRatioStatus() const { return false; }
    virtual std::shared_ptr<PadTileLink> getAudioView() const { return nullptr; }
    virtual void setAudioView(std::shared_ptr<PadTileLink> tile) {}
    virtual void audioCHCommand(int channel, bool lockFlag) {}
    // The live view's own view takes touches (YES) or not: off while the talk button is held,
    // so that no other touch reaches the tiles and the panels meanwhile.
    virtual void setViewTouches(bool on) {}

    // --- Split layouts, gestures, status marks, talk and command icons. Main thread. The
    // defaults serve an area without a live view.
    // The live-state slot of a tile: a sub-entry's refCH - 1, 0 for one device, -1 for neither.
    virtual int getCHIndexFromViewIndex(int viewIndex) const {
        if (hasCurMultiItem()) {
            const MultiSubEntry* sub = multiSubItem(viewIndex);
            return sub ? sub->refCH - 1 : -1;
        }
        return curAddrItem() ? 0 : -1;
    }
    // The channel may be shown (not restricted, its OSD flags allow it); `sub` null for a device.
    virtual bool channelValid(const MultiSubEntry* sub, int index) const { return true; }
    // getCurrentAddrItem: the device shown alone, or null.
    virtual std::shared_ptr<const DeviceEntry> currentAddrEntry() const { return curAddrItem(); }
    // getCurrentCHInfo:'s channel index of the device shown alone (-1 none).
    virtual int currentCHIndex() const { return getGroupCurrentIndex(); }
    virtual bool bPTZSwipeOn() const { return false; }
    virtual bool ptzFunctionPermit() const { return false; }
    virtual void setBPTZFunctionPermit(bool on) {}
    virtual bool joystickCmd() const { return false; }
    virtual void setBJoystickCmd(bool on) {}
    // bAudioOutMode: talk is on.
    virtual bool audioOutMode() const { return false; }
    virtual void setBPushNotifyCmd(bool on) {}
    virtual int getSecondPanel() const { return 0; }
    virtual int getThirdPanel() const { return 0; }
    // livePanel closeRecSelect:.
    virtual void closeRecSelect(bool apply) {}
    virtual void removeSecondPanel(bool animated) {}
    virtual void closeDropView(bool animated) {}
    virtual void toggleSecondPanel(int panel, bool animated) {}
    virtual void changeDropStatus(int status, int item) {}
    virtual void toggleLivePanel() {}
    virtual void snapshotAction() {}
    // Talk: the button shown or taken away; pressed (YES) or released (NO); ended.
    virtual void audioOutSwitch(bool on) {}
    virtual void audioOutActionSwitch(bool on) {}
    virtual void closeAudioOut() {}
    virtual void speakerCommand() {}
    virtual void disableRecord() {}
    virtual void disablePtzCommand() {}
    virtual bool getRecordStatus() const { return false; }
    virtual void updateWiFiNVRIcon() {}
    // Re-lays the area for a ratio change (OnOrientationChange NO, NO under lockThreadSync).
    virtual void landscapeScaleChange() {}
    // The first layout of the login is set up (the tiles then cover the composed picture).
    virtual bool bLayoutReady() const { return false; }
    // The live view's zoom scroll view; null while it has none (the area then keeps its own).
    virtual std::shared_ptr<ScaleImageView> imgScrollView() const { return nullptr; }
};

// The address book's controller (home screen), parent of the live view.
class AddressbookLink {
public:
    virtual ~AddressbookLink() = default;
    // Posted to the main thread, not waited for, when a picture buffer cannot be allocated.
    virtual void handleMemoryWarning() {}
    virtual bool bDLPlayback() const { return false; }
    virtual int livePushChannel() const { return 0; }
};

// The playback screen that draws hardware-decoded playback pictures.
class PlaybackScreenLink {
public:
    virtual ~PlaybackScreenLink() = default;
    // Main thread: makes a picture of `context`; the caller keeps the context.
    virtual void hardwareDecodeDrawWithContext(kit::BitmapContext& context, int channel) {}
};

// The playback services of the address book's controller.
class PlaybackHostLink {
public:
    virtual ~PlaybackHostLink() = default;
    // Main thread: the open playback screen, or null.
    virtual std::shared_ptr<PlaybackScreenLink> getPlaybackController() const { return nullptr; }
};

// Application facts the video area reads (window sizes, folders, settings). The program fills
// every field from one place, VistamoorAppDelegate::videoEnvironment(), handed over by the live
// view's host; the defaults below only serve views built on their own (tests, tools).
struct VideoEnvironment {
    float wWindow = 320, hWindow = 480;  // shorter and longer side of the window
    float fStatusHeight = 20;
    float bottomPadding = 0;
    float padRightHeightReduce = 0;  // tablet: taken from the height while the live panel shows
    bool isPad = false;
    bool notchedPhone = false;
    bool hwDecode = false;                 // the hardware-decoding setting
    // H.265 can be decoded in hardware: the stand-in decoder session counts as hardware.
    bool isSupportH265HWDecode = true;
    float recordDuration = 0;              // the recording-duration setting, seconds
    std::filesystem::path appPreviewTempPath;  // previews go in its "preview" folder
    // Keeps only the newest preview of an entry's channel (the application's clean-up).
    std::function<void(const std::filesystem::path& folder, const std::string& uuid, int channel)>
        manageChannelPreviewFile;
    bool ptzGesture = true;  // the user allows gestures (appSettings ptzGesture)
    // validImageFile:withCH:withFlag:: the file of a channel's last preview, or "" (none).
    std::function<std::string(const std::string& uuid, int channel)> validImageFile;
};

}  // namespace decode
