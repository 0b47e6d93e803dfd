// The legacy HTTP stream: logs in to a legacy device over HTTP, asks for its information and its
// "/Getvideo.cgi" stream, cuts the stream's units into frames, and reads and writes the
// device's configuration blocks through its control CGIs. Reached through IKorvelStream and
// IBaseConfig (both views of one object); Release destroys it. No lock of its own: the stream
// manager never lets two threads work on one stream at once.
#pragma once

#include <cstdint>
#include <memory>

#include "stream/legacy/KorvelDevice.h"
#include "stream/legacy/KorvelSerial.h"
#include "stream/legacy/KorvelSession.h"
#include "stream/legacy/StreamInterfaces.h"
#include "stream/legacy/StreamRuntime.h"

class CKorvelStream final : public IKorvelStream, public IBaseConfig, public KorvelDevice {
public:
    CKorvelStream();
    ~CKorvelStream() override;
    CKorvelStream(const CKorvelStream&) = delete;
    CKorvelStream& operator=(const CKorvelStream&) = delete;

    // IBase (both views)
    int QueryInterface(const StreamIID& iid, void** object) override;
    void Release() override;

    // IKorvelStream
    int GetVersion() override;
    int IsVideoEnabled() override;
    int IsAudioEnabled() override;
    int IsH264() override;
    int IsMPEG4() override;
    int IsMJPEG() override;
    int HasControlChannel() override;
    int GetVideoSocket() override;
    int GetAudioSocket() override;
    int GetControlSocket() override;
    void SetProxy(const char* proxy) override;
    // 1; -3 for a URL without "avhttp:" or a null credential; -2 when the login, the device
    // information or the stream request fails.
    int Connect(const char* url, const char* user, const char* password) override;
    int Disconnect() override;
    int RecvControl() override;
    int Recv(int socket) override;
    int Reserved17() override;
    int SetRecvLength(int length) override;
    int GetFrame(const uint8_t** data, uint32_t* length, tagStreamFrameInfo* info) override;
    void SetChannel(int channel) override;
    int Reserved21() override;

    // IBaseConfig
    int ConfigRequest(const char* credentials, const char* request, char** reply, int* length) override;
    int FreeBuffer(char* buffer) override;
    int Reserved4() override;
    int Reserved5() override;

    // KorvelDevice
    tagStreamSession* session() override;
    int streamFormat() const override { return streamFormat_; }
    int HttpRequest(const char* path, const uint8_t* body, int bodyLength, uint8_t* reply, int capacity,
                    int* replyLength, int sendTimeoutSec, int recvTimeoutSec) override;
    int SendControlCGI(int option, uint8_t* buffer, int* length) override;
    int SetControlCGI(int option, uint8_t* record, int* length) override;
    const uint8_t* infReply() const override { return infReply_; }
    const uint8_t* systemReply() const override { return systemReply_; }
    KorvelSerial& serial() override { return serial_; }

    // Turns video on with `streamFormat` and makes the session record and the frame buffer as
    // Connect does, without a device: units can then be put in the receive buffer and taken
    // with SetRecvLength and GetFrame.
    tagStreamSession& PrepareStream(int streamFormat);

private:
    int Login();
    int DeviceInfoAndStream();
    int RequestStream();
    tagStreamSession& EnsureSession();

    float frameCount_ = 1.0f;  // frames since the rate was last taken
    float framesPerSecond_ = 0;
    StreamTimer frameTimer_{};
    KorvelSerial serial_;
    int channel_ = 0;
    KorvelModel model_;
    std::unique_ptr<KorvelMediaData> media_;
    int streamFormat_ = 0;
    int videoOn_ = 0;
    int audioOn_ = 0;
    uint8_t infReply_[44] = {};
    uint8_t systemReply_[36] = {};
};

// A new legacy stream; its IKorvelStream view. Called through the stream manager's factory table.
IKorvelStream* CreateIKorvelStream();
