// The legacy stream library's interfaces. Objects come from factory functions, are asked for
// another of their interfaces with QueryInterface and a 24-byte identifier, and are destroyed at
// once by Release: there is no reference count, and an object is released exactly once, by
// whoever created it. Results: 1 success, 0 or a negative code for failure.
#pragma once

#include <cstdint>
#include <cstring>

#include "decode/SystemTimeRec.h"

// A 24-byte interface identifier, compared byte for byte, the four trailing zero bytes included.
struct StreamIID {
    uint8_t bytes[24];
};
static_assert(sizeof(StreamIID) == 24);

inline bool operator==(const StreamIID& a, const StreamIID& b) { return std::memcmp(a.bytes, b.bytes, 24) == 0; }

inline constexpr StreamIID IID_IKorvelStream{{0x34, 0x12, 0xC9, 0x89, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x91, 0x64, 0x4A,
                                              0x82, 0x9C, 0x74, 0x73, 0x33, 0x30, 0xCB, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr StreamIID IID_IBaseConfig{{0x34, 0x12, 0xC9, 0x89, 0x00, 0x00, 0x00, 0x00, 0xCC, 0xCC, 0xBB, 0xBB,
                                            0x80, 0x12, 0x35, 0x84, 0x66, 0x11, 0xAD, 0x43, 0x00, 0x00, 0x00, 0x00}};
inline constexpr StreamIID IID_IStreamClient{{0x34, 0x12, 0xC9, 0x89, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x91, 0xAA, 0xAA,
                                              0x11, 0xAB, 0xCD, 0xEF, 0x99, 0x88, 0x77, 0xB9, 0x00, 0x00, 0x00, 0x00}};

// What GetFrame reports with a frame.
struct tagStreamFrameInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t streamFormat = 0;  // 1 H.264, 2 MPEG-4, 3 Motion JPEG (4: audio)
    uint8_t hasTime = 0;
    SYSTEMTIMERec time;  // only when hasTime
    uint16_t valueA = 0;
    uint16_t valueB = 0;
    uint16_t valueC = 0;
    float framesPerSecond = 0;  // 0 until measured
    uint8_t valueD = 0;
    int32_t qualityCode = 0;  // 2 when the session quality is 0, 4 when 2, else 3
    uint32_t timeCounterMs = 0;
};

// The video frame record handed to the video callback; the data is valid during the call only.
struct tagStreamFrame {
    const uint8_t* data = nullptr;
    SYSTEMTIMERec deviceTime;  // zero unless timePresent
    uint32_t length = 0;
    uint32_t status = 0;  // low 16 bits video-loss channels, high 16 covert ones; this library sends 0
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t valueA = 0;
    uint16_t valueB = 0;
    uint16_t valueC = 0;
    uint16_t reserved = 0;
    uint8_t videoMarker = 1;
    uint8_t qualityIndex = 0;  // 0 BEST .. 3 BASIC
    uint8_t timePresent = 0;
    uint8_t onlineUserCount = 0;  // value D
};

struct tagStreamAudioFrame {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// The callbacks of a channel, called on the stream manager's threads with its active-map lock
// held: a callback must not call back into the client. The value of a status call is always 0.
struct tagStreamCallbacks {
    void (*video)(int channel, const tagStreamFrame* frame, void* user) = nullptr;
    void (*audio)(int channel, const tagStreamAudioFrame* frame, void* user) = nullptr;
    void (*status)(int channel, int code, int value, void* user) = nullptr;
    void* user = nullptr;
};

// Status codes of the status callback.
constexpr int kStreamStatusDropped = -2;      // no data for 10 s: queued for one reconnection
constexpr int kStreamStatusReconnectFailed = -4;  // the stream is given up
constexpr int kStreamStatusNoData = -5;       // no data for 10 s (repeats while it lasts)

class IBase {
public:
    // 1 and the interface in *object when the object has it; else 0, *object untouched.
    virtual int QueryInterface(const StreamIID& iid, void** object) = 0;
    // Destroys the object at once.
    virtual void Release() = 0;

protected:
    ~IBase() = default;  // only Release destroys
};

class IBaseStream : public IBase {
public:
    virtual int GetVersion() = 0;
    virtual int IsVideoEnabled() = 0;
    virtual int IsAudioEnabled() = 0;
    virtual int IsH264() = 0;
    virtual int IsMPEG4() = 0;
    virtual int IsMJPEG() = 0;
    virtual int HasControlChannel() = 0;
    virtual int GetVideoSocket() = 0;
    virtual int GetAudioSocket() = 0;
    virtual int GetControlSocket() = 0;
    virtual void SetProxy(const char* proxy) = 0;
    virtual int Connect(const char* url, const char* user, const char* password) = 0;
    virtual int Disconnect() = 0;
    virtual int RecvControl() = 0;
    // 1, or -7 when the device closed the stream or the socket failed.
    virtual int Recv(int socket) = 0;
    virtual int Reserved17() = 0;
    virtual int SetRecvLength(int length) = 0;
    // 1 and a frame (valid until the next call), 0 none yet, negative for a broken stream.
    virtual int GetFrame(const uint8_t** data, uint32_t* length, tagStreamFrameInfo* info) = 0;
    virtual void SetChannel(int channel) = 0;
    virtual int Reserved21() = 0;

protected:
    ~IBaseStream() = default;
};

class IKorvelStream : public IBaseStream {
protected:
    ~IKorvelStream() = default;
};

class IBaseConfig : public IBase {
public:
    // A newer-interface CGI request answered from the legacy device; the reply is the
    // library's, given back with FreeBuffer.
    virtual int ConfigRequest(const char* credentials, const char* request, char** reply, int* length) = 0;
    virtual int FreeBuffer(char* buffer) = 0;
    virtual int Reserved4() = 0;
    virtual int Reserved5() = 0;

protected:
    ~IBaseConfig() = default;
};

class IStreamClient : public IBase {
public:
    // 1, or -1 (no memory), -2 (the stream did not connect), -3 (unknown scheme or URL),
    // -8 (no stream for the URL's kind).
    virtual int Open(int channel, const char* url, const char* user, const char* password,
                     const tagStreamCallbacks* callbacks) = 0;
    // 1 when the channel had a stream (closed by its thread at the next pass).
    virtual int Close(int channel) = 0;
    virtual int Request(int channel, const char* credentials, const char* request, char** reply, int* length) = 0;
    virtual int FreeBuffer(int channel, char* buffer) = 0;
    virtual int Reserved6() = 0;
    virtual int Reserved7(int channel) = 0;

protected:
    ~IStreamClient() = default;
};

// A new stream client, or null without memory; the caller releases it.
IStreamClient* CreateIStreamClient();
