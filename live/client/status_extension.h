// The device-status block that devices put in the RTP header extension of live packets
// (RFC 3550 5.3.1): items "FF FE, length, type, value" telling the picture size, sub-channel and
// stream format, the device's clock, which cameras lost video, are covered, record or raise
// alarms, camera controls and a recorder's playback status. The parser fills a per-source
// record; the snapshot carries the latest status from packet to packet into every frame record.
// Pure functions over bytes and records; no input can make them read or write out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/client/frame_record.h"

namespace live {

constexpr size_t kStatusTextSize = 256;  // texts of at most 255 characters

struct StatusText {
    bool present = false;
    char text[kStatusTextSize] = {};
};

// What one status block said; cleared before each block.
struct DeviceStatusRecord {
    uint16_t wLengthLimit;            // item 0x0F0B: parsing stops at this offset (0 none)
    uint16_t wWidth, wHeight;         // item 0x0F00 bytes 1-2, 3-4
    uint8_t abStreamInfo[14];         // item 0x0F00 bytes 0..13 (byte 6 is 1 when the item is too short)
    bool bDeviceTime;
    ZKV::SYSTEMTIMERec stDeviceTime;
    uint8_t bTextMode;                // 2 after item 0x0F22
    StatusText vloss, vcover, record, denyCh, alarmOut, alarmOutCamera;
    char szChannel[kStatusTextSize];  // CHANNEL: text only
    StatusText extText;               // item 0x0F04
    bool bFrameRateCtrl, bFrameRateCtrlOn;
    uint16_t wControlChanged, wControlState;
    uint8_t bLedLevel, bShutterLevel, bIRIntensity, bCtrlStreamFormat;
    uint8_t bItem15Count;
    uint8_t abItem15[5][2];
    uint8_t bItem16Value;
    bool bItem17;
    uint8_t bItem17Value;
    bool bStatusValues;
    float fStatusValueA, fStatusValueB;
    bool bPlaybackStatus;
    ZKV::_tagPLAYBACK_STATUS stPlaybackStatus;
    bool bPlaybackPos;                // item 0x0F23
    int32_t nPlaybackState;
    ZKV::SYSTEMTIMERec stPlaybackTime;
    bool bPlaybackPosExt;             // it carried its two 16-bit values
    uint16_t wPlaybackPos1, wPlaybackPos2;
    uint32_t dwFrameTime;             // ms; set by the composer
};

// Parses a block of `length` bytes into `record` (cleared first). `channel` is for the log
// lines. Always 1; a malformed block ends the parse with what was read so far.
int ParserRTPExHeadOverRTSP(const uint8_t* block, size_t length, DeviceStatusRecord& record, int channel = 0);

// The status that goes into the frame records: the fields of the frame record as step by step
// the blocks set them, plus the raw level code (mapped at delivery).
struct StatusSnapshot {
    ZKV::_tagZKV_BITSTREAM_PROPERTIES fields{};
    uint8_t bLevelCode = 0;
};

// Updates the snapshot from a freshly parsed record. Video packets also set the picture size,
// level, attributes and field kind, and move the source's stream format (`sourceFormat`) by
// byte 12 of item 0x0F00; the snapshot's stream format then follows the source's. A change of
// the source's format is logged (not every packet that repeats it).
void TakeStatusSnapshot(const DeviceStatusRecord& record, bool video, uint8_t& sourceFormat, StatusSnapshot& snapshot,
                        int channel = 0);

// Copies the snapshot's status fields into a cleared frame record, by the rules of each field
// (every frame; only without a playback-position item; only with one).
void FillFrameStatus(const StatusSnapshot& snapshot, ZKV::_tagZKV_BITSTREAM_PROPERTIES& frame);

// Level code of item 0x0F00 byte 5 as the frame record carries it: 10 -> 3, 20 -> 2, 30 -> 1,
// anything else 0.
uint8_t MapStreamLevel(uint8_t code);
// "0101" -> 5: a text of 1..16 characters, bit i from the i-th character from the end being "1";
// any other length gives 0.
uint16_t BitString16(const char* text);
// The same without a length bound; bit (i mod 32).
uint32_t BitString32(const char* text);
// "1,3," -> bits 0 and 2: numbers 1..16 separated by ","; others ignored.
uint16_t ChannelListMask(const char* text);
// The numbers of such a list, each cut to a byte, in order, at most 16; answers the count.
int ChannelList(const char* text, uint8_t out[16]);

}  // namespace live
