// The live state of the live view: one record per device it shows (up to 16), filled by the
// login and capability replies of the device session, by the device-status block that rides on
// every live frame, and by the live view's own bookkeeping. Every panel of the live screen reads
// it. Plain data: fixed-size texts, inline records and a few owned heap pointers.
//
// Which record belongs to which device: record 0 for one device on the phone; record refCH - 1
// of the tile's sub item in a multi-device view; record loginCH - 1 of the tile's device on the
// tablet. Channel numbers are 1-based; bit n - 1 of a mask stands for channel n.
//
// Ownership: a record owns its dvrText, the capability record's heap parts (the Wi-Fi channel
// text, the three texts and the image-settings tree of every channel row, the alarm and door
// lists) and nothing else. Whoever copies a capability record into a record hands those
// pointers over with it: the source must not free them afterwards. The live view frees them
// when it resets the record.
//
// Threads: the login thread, the stream callbacks and the main thread all read and write the
// records; every access goes through LiveInfoBlock's lock (a leaf lock: no other lock is taken
// and nothing is waited for while it is held).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"

namespace app {

inline constexpr int kLiveInfoRecords = 16;
inline constexpr int kLiveImageInfoChannels = 64;

// Picture facts of one channel of a device (index channel - 1).
struct _tagZKV_ImageInfo {
    uint8_t imgFlag;
    uint8_t imgPad[3];
    int16_t imgWidth;   // width of the channel's last frame
    int16_t imgHeight;  // display height: the frame height, doubled for two-field frames
    int16_t imgValue1;  // two values of the frame's status block (recorders of family 98,
    int16_t imgValue2;  // hybrid recorders and profile devices), copied when marked valid
    float imgParamA;
    float imgParamB;
    void* imgUser;  // no owner; cleared with the record
};

struct _tagZKV_LiveCH {
    int64_t liveReserved;
    int32_t lifeTime;    // session life time in seconds; 0 unlimited; drives the life timer
    int32_t remainTime;  // set with lifeTime; counted down for multi-device sub logins
    int32_t liveValue;
    uint32_t alarmOutMask;        // local alarm outputs, bit n-1 = output n
    uint32_t cameraAlarmOutMask;  // the cameras' alarm outputs
    int16_t ptzAddress;           // recorder host id, or the camera's PTZ address
    int16_t ptzProtocol;          // 27 recorder PTZ, 26 the camera's own PTZ (8 also camera PTZ)
    int16_t videoWidth, videoHeight;
    int16_t timeYear, timeMonth, timeDay, timeHour, timeMinute, timeSecond;
    bool bDVRLayout;     // recorders (not family 31): swipe and scale rules read it
    bool bPAL;           // login reply "video-system" is "pal"
    bool bPendingLogin;  // a relogin of this device is queued
    bool bFirstFrame;    // multi-device view: the device's first picture was shown
    uint16_t displayMask;  // channels of the device-composed picture
    uint16_t vlossMask;
    uint16_t covertMask;
    uint16_t blockedMask;  // third status set: no audio, marked as blocked
    uint8_t bTimeValid;
    uint8_t cmdChannel;  // channel the single view's commands address (1-based, 0 none)
    uint8_t curChannel;  // channel whose frames the single view shows (1-based, 0 not known)
    uint8_t quality;
    uint8_t streamFormat;  // 1 H.264, 2 MPEG-4, 3 MJPEG, 4 H.265
    uint8_t listMode;      // 2 channels as text lists, 1 device-composed split, 0 masks only
    uint8_t viewFlag;
    uint8_t onlineUsers;
    uint8_t bInfoLabel;
    uint8_t bRecStatusValid;
    uint8_t bTimeSyncAsked;
    uint8_t liveTileCount;  // tiles of the split showing live video
    uint8_t sixCutPage;     // page of the 6-tile layout (0, 1, 2, or 10 scroll-back)
    uint8_t bCovertUnlock;  // covert channels are shown to this supervisor
    uint8_t bVlossImage;    // the device draws its own video-loss picture
    uint8_t downloadMethod;
    uint8_t swipeCount;
    uint8_t bVlossShown;  // the live view marks lost channels itself
    uint8_t bTickCounted;
    uint8_t bNewBuild;  // build date 20170511 or later
    uint8_t bAlarmOutCtrl;
    uint8_t bOEMDevice;
    uint8_t liveBytes[2];
    uint8_t splitChannels[16];
    char liveText[256];
    char firmwareVersion[64];
    char oemName[64];
    char channelList[256];
    char vlossList[256];
    char covertList[256];
    char blockedList[256];
    char alarmOutList[256];
    char cameraAlarmOutList[256];
    ZKV::_tagZKV_Capability capability;  // owns its heap parts, see above
    _tagZKV_ImageInfo imageInfo[kLiveImageInfoChannels];
    ZKV::_tagZKV_DVRDATA dvrData;
    char* dvrText;  // heap copy (new[]) of a recorder text; owned
    // Written by the login: a thermal camera's colour bar is present; the split count of a
    // recorder's first view (2, 4, 6, 9 or 16).
    uint8_t bThermalColorBar;
    uint8_t firstSplitCount;
};

struct _tagZKV_LiveInfo {
    _tagZKV_LiveCH ch[kLiveInfoRecords];
};

// One record of the block, held locked: test `if (rec)` before use. Moves, never copies.
class LiveCHRef {
public:
    LiveCHRef() = default;
    LiveCHRef(std::unique_lock<std::mutex> guard, _tagZKV_LiveCH* record)
        : guard_(std::move(guard)), record_(record) {}
    explicit operator bool() const { return record_ != nullptr; }
    _tagZKV_LiveCH* operator->() const { return record_; }
    _tagZKV_LiveCH& operator*() const { return *record_; }
    _tagZKV_LiveCH* get() const { return record_; }

private:
    std::unique_lock<std::mutex> guard_;
    _tagZKV_LiveCH* record_ = nullptr;
};

// The block of 16 records with its lock. Allocated zero-filled once with the live view and
// freed with it; its size never changes.
class LiveInfoBlock {
public:
    LiveInfoBlock() : info_(new _tagZKV_LiveInfo) { std::memset(info_.get(), 0, sizeof(_tagZKV_LiveInfo)); }

    // The whole block, locked for as long as the guard lives.
    class Locked {
    public:
        Locked(std::mutex& lock, _tagZKV_LiveInfo* info) : guard_(lock), info_(info) {}
        _tagZKV_LiveInfo* operator->() const { return info_; }
        _tagZKV_LiveInfo& operator*() const { return *info_; }
        // Record `index` (0-based), or null outside 0..15.
        _tagZKV_LiveCH* record(int index) const {
            return index >= 0 && index < kLiveInfoRecords ? &info_->ch[index] : nullptr;
        }

    private:
        std::unique_lock<std::mutex> guard_;
        _tagZKV_LiveInfo* info_;
    };

    Locked lock() const { return Locked(lock_, info_.get()); }
    // Record `index` (0-based) locked, or empty outside 0..15.
    LiveCHRef lockRecord(int index) const {
        if (index < 0 || index >= kLiveInfoRecords) return {};
        return LiveCHRef(std::unique_lock<std::mutex>(lock_), &info_->ch[index]);
    }

private:
    mutable std::mutex lock_;
    std::unique_ptr<_tagZKV_LiveInfo> info_;
};

// The live audio format of the running session (48 bytes as the session keeps it): written by
// the event callback, zeroed by the login thread at every login pass.
struct LiveAudioInfo {
    uint8_t kind;  // 1 video only, 3 audio and video
    uint8_t channels;
    uint16_t sampleRate;
    char codec[32];  // "AMR", "MPEG4-GENERIC" or empty
    uint8_t spare[12];
};
static_assert(sizeof(LiveAudioInfo) == 48);

class LiveAudioInfoHolder {
public:
    LiveAudioInfo get() const {
        std::lock_guard guard(lock_);
        return info_;
    }
    void set(const LiveAudioInfo& info) {
        std::lock_guard guard(lock_);
        info_ = info;
    }
    void clear() { set(LiveAudioInfo{}); }
    bool codecIs(const char* name) const {
        std::lock_guard guard(lock_);
        return std::strncmp(info_.codec, name, sizeof info_.codec) == 0;
    }

private:
    mutable std::mutex lock_;
    LiveAudioInfo info_{};
};

// Process-wide: the session's audio format.
inline LiveAudioInfoHolder g_live_audio_info;

}  // namespace app
