// The records the live client hands to the host's video and audio callbacks. A record and the
// bytes it points to are valid only during the callback; the host copies what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/client/live_client.h"

namespace ZKV {

// A device time: year, month (1..12), day of week (0 here), day of month, hour, minute,
// second, millisecond.
struct SYSTEMTIMERec {
    int16_t wYear;
    int16_t wMonth;
    int16_t wDayOfWeek;
    int16_t wDay;
    int16_t wHour;
    int16_t wMinute;
    int16_t wSecond;
    int16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIMERec) == 16);

// A recorder's playback status as the device reports it.
struct _tagPLAYBACK_STATUS {
    uint8_t bPresent;       // 1
    uint8_t bState;
    uint8_t bFlags;         // bit 0: the value carries the long form
    uint8_t bReserved;
    uint8_t abReserved[16];
    uint32_t dwValue;
    SYSTEMTIMERec stTime;
};
static_assert(sizeof(_tagPLAYBACK_STATUS) == 40);

// One video frame and the device's status at the time of it: 2008 bytes.
struct _tagZKV_BITSTREAM_PROPERTIES {
    uint8_t* pData;
    SYSTEMTIMERec stDeviceTime;
    SYSTEMTIMERec stPlaybackTime;
    float fStatusValueA;
    float fStatusValueB;
    int32_t nPlaybackState;
    uint32_t dwFrameLen;
    uint32_t dwTimeStamp;  // ms
    uint32_t dwAlarmOutBits;
    uint32_t dwAlarmOutCameraBits;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wVLossBits;
    uint16_t wVCoverBits;
    uint16_t wChannelBits;
    uint16_t wRecordBits;
    uint16_t wControlChanged;
    uint16_t wControlState;
    uint16_t wDenyChBits;
    uint8_t queue_full;
    uint8_t bFrameRateCtrl;
    uint8_t bFrameRateCtrlOn;
    uint8_t bFieldKind;
    uint8_t bIFrame;
    uint8_t bStreamLevel;
    uint8_t bStreamFlag;
    uint8_t bStreamAttr;
    uint8_t bMultiSubChannel;
    uint8_t bTextMode;
    uint8_t bPlaybackStatus;
    uint8_t bStreamType;
    uint8_t bRecord;
    uint8_t bExtText;
    uint8_t bLedLevel;
    uint8_t bCtrlStreamFormat;
    uint8_t bChannel;
    uint8_t bReserved1;
    uint8_t bDeviceTime;
    uint8_t bItem15Count;
    uint8_t abItem15[5][2];
    uint8_t abChannelList[16];
    char szExtText[256];
    char szVLoss[256];
    char szVCover[256];
    char szDenyCh[256];
    char szChannel[256];
    char szAlarmOut[256];
    char szAlarmOutCamera[256];
    _tagPLAYBACK_STATUS stPlaybackStatus;
    uint64_t pace_time;
    uint8_t bItem17;
    uint8_t bItem17Value;
    uint8_t bStreamFormat;  // 1 H.264, 2 MPEG-4, 3 Motion JPEG, 4 H.265; 0 unknown
    uint8_t bShutterLevel;
    uint8_t bItem16Value;
    uint8_t bIRIntensity;
    uint8_t queue_depth;
    uint8_t bStreamInfo13;
    uint8_t bPlaybackPos;
    uint8_t bPlaybackPosExt;
    uint8_t bStatusValues;
    uint8_t bReserved2;
    _tagZKV_BITSTREAM_PROPERTIES* pLink1;
    _tagZKV_BITSTREAM_PROPERTIES* pLink2;
};
static_assert(sizeof(_tagZKV_BITSTREAM_PROPERTIES) == 2008);
static_assert(offsetof(_tagZKV_BITSTREAM_PROPERTIES, stPlaybackStatus) == 1924);
static_assert(offsetof(_tagZKV_BITSTREAM_PROPERTIES, pace_time) == 1968);

}  // namespace ZKV

// One audio frame.
struct live_audio_frame {
    uint8_t* pAudio;
    uint32_t dwAudioLen;
    uint32_t dwAudioTimeStamp;  // ms
    uint8_t bAudioSubChannel;
};
