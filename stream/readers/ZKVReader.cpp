/*
 * Implements the state and small shared services of the device stream readers: allocating,
 * resetting and copying a connection's records, answering a stop request, building request text
 * and mapping device kinds to protocols and source counts. A reader's CreateMediaData makes the
 * media object that owns the sockets and buffers, and the reader's base destructor deletes it. The
 * large records are raw zeroed memory, so they are released with free, and whatever they own has
 * to be deleted first. The OEM type is kept apart from the readers, in one process-wide atomic.
 */
#include "stream/readers/ZKVReader.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compat/Url.h"
#include "decode/H264Common.h"
#include "stream/readers/ZKVAssembly.h"
#include "stream/readers/ZKVRequest.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

constexpr size_t kAudioBufferSize = 24616;

template <class T> T* allocZeroed() { return static_cast<T*>(std::calloc(1, sizeof(T))); }

void markClosed(MediaDataRec* rec) {
    // Descriptor 0 is valid, so a record that is merely zeroed would look as if it held open
    // sockets, and closing them would close descriptor 0.
    for (int32_t& s : rec->sockets) s = -1;
}

struct ModelRow {
    const char* productId;
    const char* minor;
    int kind;
};
constexpr ModelRow kModels[] = {
#include "stream/readers/DeviceKinds.inc"
};

// Atomic, so one thread may set it while another reads it without a lock.
std::atomic<uint32_t> g_oemType{0};

}  // namespace

// --- Media objects.

MediaData::MediaData() = default;

// The sockets and the parser are reached through rec, so both go before rec is freed. The records
// come from calloc, hence free and not delete; frame_ releases itself.
MediaData::~MediaData() {
    closeSockets();
    delete assembler;
    if (rec) delete rec->h264;
    std::free(rec);
    std::free(video);
    std::free(audioBuffer);
}

void MediaData::closeSockets() {
    if (!rec) return;
    for (int32_t& s : rec->sockets) ZKV_CloseSocket(&s);
}

// Keeps the allocations and clears what they hold. The parser is deleted before the memset, which
// would otherwise wipe its owning pointer and leak it. The reader link and downloadParams keep
// their values.
void MediaData::Reset() {
    if (rec) {
        delete rec->h264;
        std::memset(static_cast<void*>(rec), 0, sizeof *rec);
        markClosed(rec);
    }
    if (video) std::memset(static_cast<void*>(video), 0, sizeof *video);
    if (frame_) std::memset(frame_.get(), 0, frameCapacity_);
    if (audioBuffer) std::memset(audioBuffer, 0, kAudioBufferSize);
    delete assembler;
    assembler = nullptr;
    haveVideoTime = haveAudioTime = false;
}

// A repeated call leaves an existing record as it is; the -1 source counts are set just when the
// record is first allocated.
int MediaData::Init() {
    if (!rec) {
        rec = allocZeroed<MediaDataRec>();
        if (!rec) return 0;
        markClosed(rec);
        rec->videoSources = -1;
        rec->audioSources = -1;
    }
    return 1;
}

void MediaData::CopyFrom(const MediaData& other) {
    if (!Init() || !other.rec) return;
    // The descriptors and the parser stay with the object that made them.
    const int32_t mine[3] = {rec->sockets[0], rec->sockets[1], rec->sockets[2]};
    H264Common* parser = rec->h264;
    std::memcpy(rec, other.rec, sizeof *rec);
    std::memcpy(rec->sockets, mine, sizeof mine);
    rec->h264 = parser;
    if (video && other.video) std::memcpy(video, other.video, sizeof *video);
    if (frame_ && other.frame_) {
        // A grown buffer can have a capacity of kMaxVideoFrame + 1, a length GrowFrameBuffer
        // refuses, so the count is cut to the limit first.
        const size_t n = std::min(other.frameCapacity_, size_t(kMaxVideoFrame));  // a frame's bytes at most
        if (GrowFrameBuffer(n)) std::memcpy(frame_.get(), other.frame_.get(), n);
    }
    if (audioBuffer && other.audioBuffer) std::memcpy(audioBuffer, other.audioBuffer, kAudioBufferSize);
}

// Allocates the VideoDataRec as well as the frame buffer. After a failed allocation the capacity
// is 0 and the pointer null, so a later call tries again.
uint8_t* MediaData::AllocFrameBuffer() {
    if (!video) video = allocZeroed<VideoDataRec>();
    if (!video) return nullptr;
    if (!frame_) {
        frame_.reset(new (std::nothrow) uint8_t[kFrameBufferSize]());
        frameCapacity_ = frame_ ? kFrameBufferSize : 0;
    }
    return frame_.get();
}

uint8_t* MediaData::GrowFrameBuffer(size_t length) {
    if (length > kMaxVideoFrame || !AllocFrameBuffer()) return nullptr;
    if (length <= frameCapacity_) return frame_.get();
    // With 819,200 bytes held, a 900,000-byte frame gets 1,638,400 bytes, unless kMaxVideoFrame +
    // 1 is smaller. The length was checked against kMaxVideoFrame above, so this cap cannot fall
    // below it.
    const size_t capacity = std::min(std::max(length, 2 * frameCapacity_), size_t(kMaxVideoFrame) + 1);
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger) return nullptr;
    // Frees the old buffer, so frame pointers taken before a growth must not be used after it.
    // When the allocation above fails, the old buffer and its capacity stay in place.
    frame_ = std::move(bigger);
    frameCapacity_ = capacity;
    return frame_.get();
}

uint8_t* MediaData::AllocAudioBuffer() {
    if (!audioBuffer) audioBuffer = static_cast<uint8_t*>(std::calloc(1, kAudioBufferSize));
    return audioBuffer;
}

// Null before Init, because the record holds the parser. Reset deletes it, and the next call here
// makes a fresh one.
H264Common* MediaData::H264Parser() {
    if (rec && !rec->h264) rec->h264 = new (std::nothrow) H264Common();
    return rec ? rec->h264 : nullptr;
}

void ZKVaMediaData::Reset() {
    MediaData::Reset();
    // The request lies outside the media record, so the base Reset does not reach it.
    work = DownloadRequest{};
}

int ZKVaMediaData::Init() { return MediaData::Init(); }

// --- Readers.

DataReader::~DataReader() { delete media_; }

// Both events are auto-reset and start unsignalled: one successful wait consumes a signal.
LiveReader::LiveReader()
    : m_hExitEvent(CreateEvent(nullptr, false, false, nullptr)), m_hAckEvent(CreateEvent(nullptr, false, false, nullptr)) {}

LiveReader::~LiveReader() {
    CloseHandle(m_hExitEvent);
    CloseHandle(m_hAckEvent);
}

int LiveReader::CreateMediaData() {
    delete media_;
    // With nothrow a failed allocation leaves media_ null; a throwing new would leave it pointing
    // at the object just deleted, which the destructor would delete again.
    media_ = new (std::nothrow) MediaData();
    if (!media_) return 0;
    media_->reader = this;
    return media_->Init();
}

int LiveReader::IsFrameHead(const uint8_t*) { return 0; }

int LiveReader::ComposeImageFrame(MediaData*) { return 1; }

int LiveReader::ParserRTPExHeadOverRTSP(const uint8_t*, int, RTPExTagRecord*) { return 1; }

int ZKVcLiveReader::ParserRTPExHeadOverRTSP(const uint8_t* data, int length, RTPExTagRecord* record) {
    return ZKV_ParseRtpExTags(data, length, record);
}

int LiveReader::SetCallback(ZKV_Callback callback, void* user) {
    callback_ = callback;
    callbackUser_ = user;
    return 1;
}

ZKV_Callback LiveReader::GetCallback() { return callback_; }

// The callback's own result is dropped, and the answer is 1 even when no callback is set.
int LiveReader::InvokeCallback(int a, const char* b, int c) {
    if (callback_) callback_(a, b, c, callbackUser_);
    return 1;
}

int LiveReader::PeekMessage(int* stop) {
    // A zero timeout polls without blocking. Success consumes the exit event, so one stop request
    // is reported by one call; the caller has to act on *stop then, as the next call answers 0.
    if (WaitForSingleObject(m_hExitEvent, 0) != WAIT_OBJECT_0) return 0;
    ZKV_Log("#%d ZKV: PeekMessage, wait m_hExitEvent ok. \n", __LINE__);
    *stop = 1;
    SetEvent(m_hAckEvent);
    return 1;
}

int LiveReader::GetErrorStatus(int, MediaData*) { return 0; }

int LiveReader::PBCtrlCGI(MediaData*, int, intptr_t, intptr_t) { return 0; }

// The download readers keep the download work block beside the records.
static int createDownloadMedia(LiveReader* reader, MediaData*& media) {
    delete media;
    media = new (std::nothrow) ZKVaMediaData();
    if (!media) return 0;
    media->reader = reader;
    media->Init();
    return 1;
}

int ZKVbDWReader::CreateMediaData() { return createDownloadMedia(this, media_); }

int ZKVDWReader1::CreateMediaData() { return createDownloadMedia(this, media_); }

// --- Request text.

void ReqCmdString::SetPath(int index) {
    static const char* const kPaths[] = {"/Login.cgi", "/Getvideo.cgi", "/Getdeviceinfo.cgi", "/NetworkBk.cgi",
                                         "/Login2.cgi"};
    // An index outside 0 to 4 falls back to the first path.
    path_ = (index >= 0 && index < 5) ? index : 0;
    text_ = kPaths[path_];
    count_ = 0;
}

int ReqCmdString::append(const std::string& piece) {
    // Refusing at equality keeps the text to at most 1,023 bytes, which leaves room for a
    // terminating NUL within kCapacity. A refused piece does not count, so the next one still gets
    // the right separator.
    if (text_.size() + piece.size() >= kCapacity) return 0;
    text_ += piece;
    ++count_;
    return 1;
}

int ReqCmdString::AddParam(const char* name, const char* value) {
    // The first parameter gets "?", later ones "&": after SetPath(1), adding a=1 and b=2 gives
    // "/Getvideo.cgi?a=1&b=2". A null value is sent as an empty one.
    return append(std::string(count_ == 0 ? "?" : "&") + name + "=" + (value ? value : ""));
}

int ReqCmdString::AddParamInt(const char* name, int value) {
    return append(std::string(count_ == 0 ? "?" : "&") + name + "=" + std::to_string(value));
}

std::string escapeParam(const std::string& value) { return compat::percentEncode(value, ","); }

// --- Device tables.

int ZKV_GetDeviceProtocol(int kind) {
    if (inList(kind, {1, 4, 5, 6})) return 1;
    if (inList(kind, {2, 7, 8, 9, 14, 15, 16})) return 2;
    if (inList(kind, {3, 10, 11, 12, 13})) return 3;
    if (inList(kind, {39, 40, 45, 46, 47, 52, 53, 61, 66, 68, 70, 75, 76, 78, 80, 81, 85, 86})) return 4;
    return 0;
}

// The product id must match exactly, the minor text without regard to case. The fallback 17 is
// itself a listed kind: it gives protocol 0, 16 video sources and 4 audio sources.
int ZKV_DeviceKind(const char* productId, const char* minor) {
    if (!productId) return 17;
    for (const ModelRow& row : kModels) {
        if (std::strcmp(row.productId, productId) != 0) continue;
        // A row with an empty minor accepts any minor, and the first match wins, so rows naming a
        // minor must stand before the general row of the same product.
        if (row.minor[0] && (!minor || strcasecmp(row.minor, minor) != 0)) continue;
        return row.kind;
    }
    return 17;
}

int ZKV_DefaultVideoSources(int kind) {
    if (inList(kind, {7, 20, 21, 27, 29, 31, 34, 36, 37, 38, 41, 42, 43, 44, 45, 50, 51, 57, 61, 70, 78})) return 4;
    if (inList(kind, {8, 19, 26, 28, 40, 46, 48, 53, 56, 68, 76, 81, 85, 86})) return 8;
    if (inList(kind, {9, 17, 18, 30, 39, 47, 49, 52, 55, 66, 75, 80})) return 16;
    return 1;
}

int ZKV_DefaultAudioSources(int kind) {
    if (inList(kind, {1, 4, 5, 6, 21, 23, 24, 25, 32, 35, 42, 43, 55, 56, 63, 79, 83, 84, 87})) return 1;
    if (inList(kind, {2, 27, 29, 85, 86})) return 2;
    if (inList(kind, {17, 18, 19, 28, 30, 34, 38, 44, 45, 48, 49, 70, 78})) return 4;
    return 0;
}

const char* ZKV_OemName(uint32_t oemType) {
    static const char* const kNames[] = {"KorvelDVR", "Velko", "Pelmar", "DURVAX", "QomaDVR"};
    // Types 2 to 6 map to entries 0 to 4.
    return (oemType >= 2 && oemType <= 6) ? kNames[oemType - 2] : nullptr;
}

void ZKV_SetOemType(uint32_t oemType) { g_oemType.store(oemType); }

uint32_t ZKV_GetOemType() { return g_oemType.load(); }

// 202 and 401 both give -2, and 216 gives -16. A plain 200 gives 0, just like an unlisted status,
// so 0 alone does not prove success.
int ZKV_StatusResult(int httpStatus) {
    if (httpStatus >= 201 && httpStatus <= 216) return -(httpStatus - 200);
    if (httpStatus == 401) return -2;
    return 0;
}

// The numbers are not padded: 5 March 2024, 09:07:00 becomes "2024 3 5 9 7 0".
std::string ZKV_RequestDate(const SYSTEMTIMERec& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute, d.wSecond);
    return text;
}

}  // namespace ZKV
