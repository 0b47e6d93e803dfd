// The device stream readers: one class tree in namespace ZKV. A reader serves one connection
// to one device (a login, or one download); its media object holds the per-connection state
// in two large plain records. The playback engine creates a reader, calls CreateMediaData,
// drives it from one thread and destroys it; another thread may only set its exit event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "compat/WinEvent.h"
#include "decode/SystemTimeRec.h"
#include "stream/readers/ZKVUtil.h"
#include "stream/readers/ZkvRecord.h"

class H264Common;

namespace ZKV {

class FrameAssembler;
struct RTPExTagRecord;

class LiveReader;

// Per-connection state. Plain data: zeroed as a whole by Reset (sockets excepted: Reset marks
// them closed without closing them, so a caller closes them first).
struct MediaDataRec {
    // Request socket, the stream socket of the three-request download, the download socket;
    // -1 when closed.
    int32_t sockets[3];
    uint16_t deviceKind;  // 1-87
    uint32_t channel;     // also the "CH%d" of log lines
    char userName[32];
    char password[32];
    char address[128];
    uint32_t port;
    uint16_t reserved1;
    int32_t videoSources;  // -1 until known
    int32_t audioSources;
    uint8_t audioMode;
    uint8_t videoCodec;  // 0 MPEG-4, 1 Motion JPEG, 2 H.264, 3 H.265, 0xFF unknown
    uint8_t audioKind;   // packet kind codes of the recording files
    uint8_t frameIsVideo;
    char sessionId[64];
    char productName[32];
    char productId[32];
    char productIdMinor[32];
    char firmwareVersion[32];
    uint8_t reserved2[2];
    uint8_t frameDateValid;
    SYSTEMTIMERec frameDate;
    uint8_t replyHasStatusLines;  // the device sent "NSERVER: KORVEL": replies open with "0", "OK"
    uint8_t connectionLost;
    uint32_t tag0F07;
    uint32_t localConnection;  // reached through a local tunnel port
    ZKV_Stopwatch frameWatch;
    H264Common* h264;  // owned; made on first use (MediaData::H264Parser)
    // Video frame state.
    uint8_t frameType;
    uint8_t videoFrameReady;
    uint16_t width, height;
    uint8_t* videoFrame;
    uint32_t dwImageStrmLen;
    uint32_t nImageTimeStampItva;
    uint32_t previousVideoTimeStamp;
    uint32_t dwImageCurrTimeStamp;
    uint32_t lastPreJumpTimeStamp;
    uint8_t recordingEnabled;
    // Audio frame state.
    uint8_t audioFrameReady;
    uint8_t* audioFrame;
    uint32_t dwAudioStrmLen;
    uint32_t nAudioTimeStampItva;
    uint32_t previousAudioTimeStamp;
    uint32_t dwAudioCurrTimeStamp;
    // Stream bytes that arrived behind a reply header or a complete frame; consumed before
    // the socket is read again.
    uint8_t receiveArea[819212];
    uint8_t baRecvResideBuffer[819204];
    uint32_t resideLength;
    // Download state.
    uint64_t downloadSize;  // DOWNLOAD_SIZE
    uint64_t bytesReceived;
    uint8_t channelSelect[64];  // byte i = 1 selects channel i + 1
    uint32_t downloadSessionId;
    uint8_t recordChannel;
    uint8_t serverTimeMode;
    SYSTEMTIMERec positionDate;
    uint8_t DownloadMethod;
    uint8_t DownloadSizeSupport;
    uint8_t frameInfo[40];
    uint32_t maxWidth, maxHeight;
    uint32_t audioTimeStampOffset[64];
    uint32_t nvrTimeStamp;
    uint32_t DownloadMethodVer;
    SYSTEMTIMERec lastRequestedDate;
    uint32_t playbackTimeStamp;
    char channelList[64];       // when set, replaces the list built from channelSelect
    const char* cannedLogin;    // a complete login reply the engine already holds; not owned
    ZkvWriterState record;      // the recording writer's counters (ZkvRecord.h)
};

// Frame assembly state of the packetised streams. The assembled video frame itself is the media
// object's frame buffer (MediaData::AllocFrameBuffer).
struct VideoDataRec {
    uint8_t assembling;
    uint8_t receiveArea[1638415];
    int32_t received;
    int32_t leftOver;
    uint8_t inPacket;
    int32_t skip;
    int32_t packetLength;
    int32_t assembled;
};

// What the download session asks the device for.
struct DownloadRequest {
    SYSTEMTIMERec start;
    SYSTEMTIMERec end;
    uint8_t fileNumber;
    uint8_t channel;  // 1-based, for the older download request
    // Chunk state of the packetised streams.
    uint32_t chunkLength;
    uint8_t inChunk;
    uint32_t chunkReceived;
};

class MediaData {
public:
    MediaData();
    virtual ~MediaData();  // closes open sockets, frees every buffer
    MediaData(const MediaData&) = delete;
    MediaData& operator=(const MediaData&) = delete;

    // Zeroes both records and the audio buffer; open sockets are not closed.
    virtual void Reset();
    // Allocates the media data record when absent. 1, or 0 when memory is short.
    virtual int Init();
    // Init, then copies the other object's records and audio buffer where both have them.
    void CopyFrom(const MediaData& other);
    // The video frame buffer: kFrameBufferSize bytes at first, zeroed; null when memory is short.
    uint8_t* AllocFrameBuffer();
    // Room for a frame of `length` bytes (at most kMaxVideoFrame): the buffer grows, at least
    // doubling, and keeps its largest size, so a recording of large frames allocates only while
    // it grows. What it held is not kept. Null when memory is short or the frame too long.
    uint8_t* GrowFrameBuffer(size_t length);
    size_t frameBufferSize() const { return frameCapacity_; }
    uint8_t* AllocAudioBuffer();
    // The record's H.264 parser, made on first use; null when memory is short.
    H264Common* H264Parser();

    LiveReader* reader = nullptr;
    MediaDataRec* rec = nullptr;
    VideoDataRec* video = nullptr;
    uint8_t* audioBuffer = nullptr;  // 24,616 bytes
    uint8_t downloadParams[80] = {};
    // The download readers' frame assembly (ZKVAssembly.h), made by the first ComposeImageFrame.
    FrameAssembler* assembler = nullptr;
    bool haveVideoTime = false;
    bool haveAudioTime = false;

    static constexpr size_t kFrameBufferSize = 819200;

protected:
    void closeSockets();

private:
    std::unique_ptr<uint8_t[]> frame_;
    size_t frameCapacity_ = 0;
};

class ZKVaMediaData : public MediaData {
public:
    void Reset() override;
    int Init() override;
    DownloadRequest work{};
};

// Progress and status reports: (value, text, extra, user).
using ZKV_Callback = int (*)(int value, const char* text, int extra, void* user);

// What a server-time download reports when the recorder sends a status (0 or 19) in place of a
// picture: the callback gets (kServerStatusRecordSize, the record's bytes, the status).
struct ServerStatusRecord {
    uint8_t kind = 1;
    uint8_t state = 0;  // 2 for status 19, else 0
    uint8_t dateValid = 1;
    uint8_t reserved1 = 0;
    SYSTEMTIMERec date{};  // the frame date (the server's)
    uint8_t reserved2[1156] = {};
};
constexpr int kServerStatusRecordSize = 1176;
static_assert(sizeof(ServerStatusRecord) == kServerStatusRecordSize, "the status record is 1,176 bytes");

class DataReader {
public:
    virtual ~DataReader();
    // Called once after construction.
    virtual int CreateMediaData() { return 1; }
    MediaData* media() const { return media_; }

protected:
    MediaData* media_ = nullptr;
};

// The 1,024-byte request text: a path by index and its query parameters, appended as given.
// Callers escape values that may hold "&", "=", "#" or spaces (escapeParam).
class ReqCmdString {
public:
    static constexpr size_t kCapacity = 1024;
    void SetPath(int index);
    // 0 when the parameter does not fit: the text stays as it was.
    int AddParam(const char* name, const char* value);
    int AddParamInt(const char* name, int value);
    void ClearParams() { count_ = 0; }
    const std::string& text() const { return text_; }

private:
    int append(const std::string& piece);
    std::string text_;
    int count_ = 0;
    int path_ = 0;
};

// Percent-encodes every byte but the unreserved characters and ",", so that a user name,
// password or channel list cannot add or cut parameters.
std::string escapeParam(const std::string& value);

class LiveReader : public DataReader {
public:
    LiveReader();
    ~LiveReader() override;

    int CreateMediaData() override;
    virtual int IsFrameHead(const uint8_t* buffer);
    virtual int Login(MediaData* media);
    virtual int ComposeImageFrame(MediaData* media);
    // The RTP-extension tags at the start of `data` into `record` (zeroed by the caller); 1.
    virtual int ParserRTPExHeadOverRTSP(const uint8_t* data, int length, RTPExTagRecord* record);
    // A request over a fresh connection. `reply` (capacity *replyLength on entry) receives the
    // body, *replyLength its length. `timeouts`: send seconds in the low 16 bits, receive
    // seconds in the next 16. Results: 1; 0 failure; -1..-16 device statuses 201..216 (401 is
    // -2); -18 no connection.
    virtual int RequestAndRespondCmd(MediaData* media, const char* request, int requestLength, const char* body,
                                     int bodyLength, char* reply, int* replyLength, uint32_t timeouts);
    virtual int SetCallback(ZKV_Callback callback, void* user);
    virtual ZKV_Callback GetCallback();
    virtual int InvokeCallback(int a, const char* b, int c);
    // 1 (and *stop = 1, and the acknowledge event set) when a stop was asked for; 0 otherwise.
    virtual int PeekMessage(int* stop);
    virtual int GetErrorStatus(int requestKind, MediaData* media);
    // The recording writer (ZkvRecord.h). Record appends the frame the media record holds
    // (video when frameIsVideo) to `zkv`, its index record to `idx` and `grp` (either may be
    // null); NewRecordFile starts the next segment; EndRecord finishes the current one and,
    // given the ".grp", the recording. 1 done; 0 no file given; kRecordWriteError or
    // kRecordDiskFull when a write was refused, and then nothing of the frame was kept.
    virtual int NewRecordFile(FILE* grp, MediaData* media);
    virtual int Record(const char* path, FILE* zkv, FILE* idx, FILE* grp, MediaData* media);
    virtual int EndRecord(FILE* zkv, FILE* grp, MediaData* media);
    virtual int PBCtrlCGI(MediaData* media, int type, intptr_t arg1, intptr_t arg2);

    // 1 parsed (fields set), 0 refused.
    int ParserReq1Data(const char* reply, int length, MediaData* media);

    HANDLE m_hExitEvent = nullptr;
    HANDLE m_hAckEvent = nullptr;

protected:
    ZKV_Callback callback_ = nullptr;
    void* callbackUser_ = nullptr;
    uint32_t word_ = 0;
};

class ZKVaLiveReader : public LiveReader {};
class ZKVbLiveReader : public ZKVaLiveReader {};

// Devices that take the three-request download and send a chunked stream.
class ZKVbDWReader : public ZKVbLiveReader {
public:
    int CreateMediaData() override;
    int Login(MediaData* media) override;
    int ComposeImageFrame(MediaData* media) override;
};

// Requests in the one-shot form.
class ZKVcLiveReader : public LiveReader {
public:
    int ParserRTPExHeadOverRTSP(const uint8_t* data, int length, RTPExTagRecord* record) override;
    int RequestAndRespondCmd(MediaData* media, const char* request, int requestLength, const char* body,
                             int bodyLength, char* reply, int* replyLength, uint32_t timeouts) override;
};

// The common CGI download reader: NetworkBk.cgi download and DownloadCtrl.cgi.
class ZKVDWReader1 : public ZKVcLiveReader {
public:
    int CreateMediaData() override;
    // 1; 0 request failed or refused; -1 server-time mode without "SESSION-ID:".
    int Login(MediaData* media) override;
    // 1 for "0 OK"; the device's nonzero code; 0 when the request failed.
    int PBCtrlCGI(MediaData* media, int type, intptr_t arg1, intptr_t arg2) override;
    int ComposeImageFrame(MediaData* media) override;
};

// The download readers' ComposeImageFrame (ZKVCompose.cpp): after the download request, reads
// what the download socket holds (at most kDownloadReadSize a call) and hands out at most one frame:
// 1 (videoFrameReady or audioFrameReady tell whether a frame is complete), -1 nothing usable
// (no frame start, no data yet, or a server-time status report, which goes to the callback),
// -2 the device closed the stream in order and every frame has been handed out, or a private
// unit header outside server-time mode could not be parsed (logged), 0 a fatal error (logged;
// the download socket closed, connectionLost set). In server-time mode each picture's server
// part fills the media record's frame information block (status at byte 1, date at 24-39).
// The byte-pair exchanged packet stream:
//   ZKVDWReader1::ComposeImageFrame, ZKVbDWReader::ComposeImageFrame (in chunks).
class ZKVdDWReader : public ZKVDWReader1 {
public:
    int ComposeImageFrame(MediaData* media) override;
};
class ZKVeDWReader : public ZKVDWReader1 {
public:
    int ComposeImageFrame(MediaData* media) override;
};
class ZKVNasDWReader : public ZKVDWReader1 {
public:
    int ComposeImageFrame(MediaData* media) override;
};
class ZKVNewDWReader_v1 : public ZKVDWReader1 {
public:
    int ComposeImageFrame(MediaData* media) override;
};

// Device kinds whose recorders send the NAS stream, and those that send H.264 tag units.
bool ZKV_IsNasKind(int kind);
bool ZKV_IsH264TagKind(int kind);
// Protocol class 0-4 of a device kind.
int ZKV_GetDeviceProtocol(int kind);
// Device kind 1-87 of the login's product texts; 17 when the model table has no row.
int ZKV_DeviceKind(const char* productId, const char* productIdMinor);
// Source counts assumed when the login reply names none.
int ZKV_DefaultVideoSources(int kind);
int ZKV_DefaultAudioSources(int kind);
// "Oemname" of an OEM type, or null (shared with the timeline search's login).
const char* ZKV_OemName(uint32_t oemType);
// The OEM type the engine was last initialised with; read by the device login.
void ZKV_SetOemType(uint32_t oemType);
uint32_t ZKV_GetOemType();
// Device status of an HTTP status: 201..216 -> -1..-16, 401 -> -2, anything else 0.
int ZKV_StatusResult(int httpStatus);

// Date of the download requests: its six numbers separated by single spaces.
std::string ZKV_RequestDate(const SYSTEMTIMERec& date);

}  // namespace ZKV
