// The playback engine's C interface: one engine per playback object, up to 32 download
// sessions addressed by id, one clip-cutter channel, and four callbacks given once at
// initialisation through which everything the engine reports goes back.
//
// Calling order: ZKVPB_Create, ZKVPB_Initial, ZKVPB_DL_Add, any number of control calls,
// ZKVPB_DL_Stop, poll ZKVPB_GetThreadCount until 0, ZKVPB_Destroy. Functions may be called
// from any thread; the control functions block for up to 30 s and belong off the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagZKVPB_Audio;  // a sound record, filled by the audio pin
struct tagZKVPB_Image;  // a picture record, filled by the video pins

namespace ZKVPB {

using AudioCallback = void (*)(int id, tagZKVPB_Audio* audio, void* user);
using ImageCallback = void (*)(int id, tagZKVPB_Image* image, void* user);
// `text` is null or key=value lines, each ended by "\n", shorter than 512 bytes; valid until
// the callback returns.
using MessageCallback = void (*)(int id, int code, const char* text, void* user);
// Writes `path` as a JPEG from an RGB picture; non-zero when the file was written.
using ThumbnailWriter = int (*)(const char* path, const uint8_t* rgb, int width, int height, int targetWidth,
                                int targetHeight);

struct tagZKVPB_Init {
    AudioCallback audioCallback;  // null: no sound, the engine drops its audio pin
    ImageCallback imageCallback;
    MessageCallback messageCallback;
    void* user;                   // last argument of the three callbacks above
    uint32_t flags;               // stored, not interpreted
    intptr_t HWVideoDecode;
    uint8_t bSupportHWDecode;
    intptr_t pContext;
    uint32_t oemtype;
    ThumbnailWriter thumbnailWriter;
};
static_assert(sizeof(tagZKVPB_Init) == 80, "tagZKVPB_Init is part of the engine's calling convention");

struct _tagZKVPB_GetThumbnail {
    uint8_t enable;  // 1: write thumbnails while downloading
    char chReserved1[260];
    uint16_t wReserved;
    char chReserved2[128];
    char chReserved3[128];
    char chOutDir[260];
    int32_t nInterval;  // seconds; below 2 means every second
    int32_t nWidth;
    int32_t nHeight;
    uint8_t bKeepAspect;
    char chFileTag[260];  // first part of every thumbnail file name
    const char* pChannels;
};
static_assert(sizeof(_tagZKVPB_GetThumbnail) == 1064, "_tagZKVPB_GetThumbnail is nested in tagZKVPB_DL");

struct tagZKVPB_DL {
    char Username[32];
    char Password[32];
    char IP[128];
    uint16_t port;
    uint8_t downloadCH;  // 1-based channel of the older download request
    uint8_t HDD;         // disk number of the older download request; 255 from the playback objects
    char StartTime[32];  // "yyyy/MM/dd HH:mm:ss"
    char EndTime[32];
    char File[260];      // recording path with an extension; empty: a temporary name
    uint32_t HDDLimit;   // megabytes that must stay free
    uint8_t disp;        // 1: play while downloading
    uint8_t dataFormat;
    uint8_t keepFile;
    uint8_t skipdecode;
    int32_t outputW;
    int32_t outputH;
    bool keepAspectRatio;
    uint8_t downloadMethod;  // 1: play control goes to the device
    uint16_t wTargetCh;
    int32_t video_NbrOfSources;  // written back on success
    int32_t preferWidth;
    int32_t preferHeight;
    int32_t forwardSkipLevel;
    int32_t reserved[3];
    _tagZKVPB_GetThumbnail thumbnail;
    const char* ch;          // played channels, "1,2,5"; must not be null
    const char* loginReply;  // a login reply the host already holds, or null; not owned
};
static_assert(sizeof(tagZKVPB_DL) == 1648, "tagZKVPB_DL: callers pass its size and the engine checks it");
static_assert(offsetof(tagZKVPB_DL, thumbnail) == 568 && offsetof(tagZKVPB_DL, ch) == 1632,
              "tagZKVPB_DL field layout");

struct tagZKVPB_Cutter {
    char ZKVFile[260];  // source recording
    uint16_t chan;
    char Time[2][128];  // start and end of the cut, "yyyy MM dd HH mm ss"; empty start: from the beginning
    char OutFile[260];  // the last four characters choose the output: ".zkv", ".avi", ".mov", ".mp4"
    int32_t MinDisk;       // megabytes that must stay free; at least 1
    int32_t MaxSingleFile; // megabytes after which the output is split
    const char* channels;
};
static_assert(sizeof(tagZKVPB_Cutter) == 800, "tagZKVPB_Cutter is part of the engine's calling convention");

// Message codes of the message callback.
enum : int {
    ZKVPB_CALL_PLAY_FORWARD_END = 1,
    ZKVPB_CALL_PLAY_REWIND_END = 2,
    ZKVPB_CALL_END_OF_STREAM = 3,
    ZKVPB_CALL_BREAK_FILE = 4,
    ZKVPB_CALL_NOTIFY = 5,
    ZKVPB_CALL_CUTTER_NOTIFY = 7,
    ZKVPB_CALL_THUMBNAIL_NOTIFY = 8,
};

constexpr int kSessionSlots = 32;
constexpr int kCutterChannels = 18;
constexpr int kCutterChannel = 17;  // the channel the engine's callers use

// Slot 1..32 of a session id (101..132 and 201..216, the latter sharing slots 17..32), or -1.
int slotOfId(int id);

}  // namespace ZKVPB

using ZKVPB::_tagZKVPB_GetThumbnail;
using ZKVPB::tagZKVPB_Cutter;
using ZKVPB::tagZKVPB_DL;
using ZKVPB::tagZKVPB_Init;
using ZKVPB::ZKVPB_CALL_BREAK_FILE;
using ZKVPB::ZKVPB_CALL_CUTTER_NOTIFY;
using ZKVPB::ZKVPB_CALL_END_OF_STREAM;
using ZKVPB::ZKVPB_CALL_NOTIFY;
using ZKVPB::ZKVPB_CALL_PLAY_FORWARD_END;
using ZKVPB::ZKVPB_CALL_PLAY_REWIND_END;
using ZKVPB::ZKVPB_CALL_THUMBNAIL_NOTIFY;

class CZKVPB;

// The caller's handle: its only member points to the engine.
struct ZKVPB_HANDLE {
    CZKVPB* engine = nullptr;
};

// Results: 1 success, 0 refusal, -1 bad id or lock time-out, other negatives as stated.
int ZKVPB_Create(ZKVPB_HANDLE* handle);
int ZKVPB_Initial(ZKVPB_HANDLE* handle, const tagZKVPB_Init* init);
// `size` must be sizeof(tagZKVPB_DL). Negative device-login codes come back unchanged. On
// success `video_NbrOfSources` of `dl` holds the device's value. `startAudio` 2 starts muted.
int ZKVPB_DL_Add(ZKVPB_HANDLE* handle, const int* id, tagZKVPB_DL* dl, int size, uint8_t startAudio);
// -1 for a bad id or when the session's lock is not obtained within 30 s; 0 empty slot.
int ZKVPB_DL_Control(ZKVPB_HANDLE* handle, int id, int code, intptr_t arg2, intptr_t arg3);
int ZKVPB_DL_ExtraControl(ZKVPB_HANDLE* handle, int id, int item, intptr_t value, intptr_t ignored);
// Bit 0 of `flags`: sound on; bit 1: pictures on.
int ZKVPB_DL_AVControl(ZKVPB_HANDLE* handle, int id, int flags, intptr_t ignored1, intptr_t ignored2);
int ZKVPB_DL_Stop(ZKVPB_HANDLE* handle, int id);
// -1 parameter error, -2 output name not ".zkv", ".avi", ".mov" or ".mp4" after a base name.
int ZKVPB_VideoCutter(ZKVPB_HANDLE* handle, const tagZKVPB_Cutter* cutter);
int ZKVPB_Stop(ZKVPB_HANDLE* handle, int channel);
int ZKVPB_GetThreadCount(ZKVPB_HANDLE* handle);
// Ends every session and the cutter; the handle then points to nothing.
int ZKVPB_Destroy(ZKVPB_HANDLE* handle);
