// The device status that rides on every live frame, read against what the live view last saw of
// the device. One pure function: it compares before it stores, so a status that did not change
// stores nothing and asks for no refresh. It runs on the stream thread under the record's lock
// and touches no view; the caller posts the refreshers it names and applies the layout count,
// the PTZ permission and the tile marks it returns.
//
// Field names of the frame record as the status reads them (base item 0x0F00 byte 0 is the
// number of users watching, byte 6 is 0 when the device asks for its clock to be set, byte 7
// is the PTZ channel byte; item 0x0F15 is the record-status item, 0x0F16 the NVR's digital-PTZ
// byte):
//   statusForm bTextMode, channel bMultiSubChannel, ptzChannel bStreamAttr, qualityIndex
//   bStreamLevel, onlineUserCount bStreamType, timeSynced bStreamFlag, timePresent bDeviceTime,
//   recordStatusCount/recordStatus bItem15Count/abItem15, nvrEptz bItem16Value,
//   switchChanged/switchState wControlChanged/wControlState, camInfo bExtText/szExtText.
#pragma once

#include <array>
#include <cstdint>

#include "app/LiveInfo.h"

namespace ZKV {
struct _tagZKV_BITSTREAM_PROPERTIES;
}

namespace liveview {

// The main-thread refreshers a frame's status asks for (bits of StatusOutcome::posts).
enum StatusRefresh : uint32_t {
    kRefreshPTZPanelStatus = 1u << 0,         // updatePTZPanelStatus: (tile or nil)
    kRefreshLiveSubChannel = 1u << 1,         // updateLiveSubChannel:
    kRefreshPlaybackPanelStatus = 1u << 2,    // updatePlaybackPanelStatus
    kRefreshFrameRateCtrlStatus = 1u << 3,    // updateFrameRateCtrlStatus: (entry)
    kRefreshFrameRateCtrlStatusDB = 1u << 4,  // updateFrameRateCtrlStatusDB: (entry)
    kRefreshLiveAlarmOut = 1u << 5,           // updateLiveAlarmOut: nil
    kRefreshLiveAlarmOutRelay = 1u << 6,      // updateLiveAlarmOut: self (relay panel)
    kRefreshLiveManualRecord = 1u << 7,
    kRefreshLiveCamInfo = 1u << 8,
    kRefreshDPTZRelateStatus2 = 1u << 9,  // of the PTZ bar
    kRefreshLiveIRControl = 1u << 10,
    kRefreshFaceStatus = 1u << 11,
    kRefreshLiveLED = 1u << 12,
    kRefreshHAStatus = 1u << 13,
    kRefreshLiveResolution = 1u << 14,
    kRefreshLiveQuality = 1u << 15,
    kRefreshLiveOnlineUser = 1u << 16,
    kRefreshSyncServerTime = 1u << 17,
    kRefreshLiveServerTime = 1u << 18,
    kRefreshDVRCHStatus = 1u << 19,
    kRefreshDVRCHStatus2 = 1u << 20,  // with the entry
    kRefreshNVRAudioStatus = 1u << 21,
    kRefreshDVRStatusIcon = 1u << 22,  // of the video area
    kRefreshNVREPTZStatus = 1u << 23,
    kRefreshMultiEPTZStatus = 1u << 24,
};

inline constexpr int kNvrServerFamily = 98;
inline constexpr int kLiteServerFamily = 0xFFFD;
// Pictures above this many pixels get the oversize mark.
inline constexpr int64_t kOversizePixels = 8355840;

// What the status reads of the device's entry.
struct StatusEntry {
    int webServerID = 0;
    bool isDVRServer = false;
    int isLoginMode = 0;
    int userLevelID = 0;
    int cgiAction = 0;
    bool bHybridDVR = false;
    int avOption = 1;
    bool isNeedDisplayOSD = false;
    int videoSupportCH = 1;
};

// One tile of a multi-device view that shows a channel of this recorder.
struct StatusSubSlot {
    uint8_t slot;   // frame slot (the sub item's position)
    uint8_t subCH;  // the recorder channel it shows (1-based)
};

// The view as the status sees it, with the few things it may change (marked in/out).
struct StatusView {
    int index = -1;               // sub-item index; -1 a single-device view
    bool hasTile = false;         // a tablet tile carries the frame
    bool shown = true;            // the frame's view is on screen
    bool tileSingleLevel1 = false;  // the tile is the single tile at display level 1
    int displayMode = 1;          // tiles shown (1: one channel)
    uint32_t displayCHMask = 0;   // the page shown
    bool infoPanelShow = false;
    int curSingleIndex = -1;
    bool isCurSubItem = false;    // multi-device view: the frame's sub item is the current one
    bool allSameDevice = false;
    int curAnimationView = 0;
    int thirdPanel = 0;           // 900 LED panel, 2600 relay panel
    int thirdPanelMode = 0;
    bool ledPanelPresent = false;
    bool channelPanelOpen = false;  // second panel 1800
    bool seqTimerRun = false;
    bool skipEPTZStatus = false;
    int videoWidth = 0;           // the video area's iVideoWidth
    const StatusSubSlot* subSlots = nullptr;  // multi-device view of a recorder
    int subSlotCount = 0;
    // In/out.
    bool ptzPermit = false;
    int presetSetType = 0;
    bool bFrameCtrlOff = true;  // the entry's
    std::array<uint8_t, 64> osd{};  // frame-slot marks (bit 1 loss, 2 cover, 4 oversize)
};

struct StatusOutcome {
    uint32_t posts = 0;       // StatusRefresh bits
    bool drop = false;        // the caller drops the frame
    int cutMode = 0;          // the layout count to hand to cutModeChange: (0 none)
    bool clearSwipeOnCut = false;  // a YES from that cutModeChange: clears swipeCount
    bool marksChanged = false;
    bool frameCtrlChanged = false;
};

// Reads the frame's status into `record` (the device's live record) and the view's in/out
// fields. Never throws and reads only inside the record's and frame's arrays, whatever the
// frame holds.
StatusOutcome interpretStatus(const ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame, app::_tagZKV_LiveCH& record,
                              const StatusEntry& entry, StatusView& view);

// A device time into the live record: a valid time is stored, an invalid one clears
// bTimeValid. True when what the information panel shows changed.
struct DeviceTime {
    int wYear, wMonth, wDay, wHour, wMinute, wSecond;
};
bool storeDeviceTime(app::_tagZKV_LiveCH& record, const DeviceTime& time);

// A frame's stream profile p (1..8; other values change nothing) into the channel row: the row's
// current profile (flag 45) follows it; with profile-dependent digital PTZ (flags 44 and 46) the
// digital PTZ state (flag 28) becomes element p - 1 of the row's profile values. True when that
// state changed.
bool applyStreamProfile(int profile, ZKV::_tagZKV_CapabilityCH& row);

// Tiles of a per-channel split that show live video: `displayMode` less the page's channels
// (display mask `mask`) that report video loss in the record; never below 0.
int liveTilesShowing(int displayMode, uint32_t mask, const app::_tagZKV_LiveCH& record, int videoSupportCH);

// The FIELD_QUALITY value of an entry: quality + 16·ivs + 32·recorder + 64·multi-login +
// 256·alarm-out duration + 65536·channels + 2^24·frame-control flag + 2^25·frame control off.
int64_t packedQualityField(int quality, int ivsSupport, int isDVRServer, int supportMultiLogin, int alarmOutDuration,
                           int videoSupportCH, int frameCtrlFlag, int frameCtrlOff);

}  // namespace liveview
