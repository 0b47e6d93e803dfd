#include "stream/legacy/CKorvelStream.h"

#include "stream/legacy/KorvelEmulation.h"

CKorvelStream::CKorvelStream() = default;

CKorvelStream::~CKorvelStream() { Disconnect(); }

int CKorvelStream::QueryInterface(const StreamIID& iid, void** object) {
    if (iid == IID_IKorvelStream) {
        *object = static_cast<IKorvelStream*>(this);
        return 1;
    }
    if (iid == IID_IBaseConfig) {
        *object = static_cast<IBaseConfig*>(this);
        return 1;
    }
    return 0;
}

void CKorvelStream::Release() { delete this; }

int CKorvelStream::GetVersion() { return 3333; }
int CKorvelStream::IsVideoEnabled() { return videoOn_ == 1 ? 1 : 0; }
int CKorvelStream::IsAudioEnabled() { return audioOn_ == 1 ? 1 : 0; }
int CKorvelStream::IsH264() { return streamFormat_ == 1 ? 1 : 0; }
int CKorvelStream::IsMPEG4() { return streamFormat_ == 2 ? 1 : 0; }
int CKorvelStream::IsMJPEG() { return streamFormat_ == 3 ? 1 : 0; }
int CKorvelStream::HasControlChannel() { return 0; }

int CKorvelStream::GetVideoSocket() { return videoOn_ && media_ ? media_->session.videoSocket : 0; }
int CKorvelStream::GetAudioSocket() { return audioOn_ && media_ ? media_->session.audioSocket : 0; }
int CKorvelStream::GetControlSocket() { return videoOn_ && media_ ? media_->session.thirdSocket : 0; }

void CKorvelStream::SetProxy(const char*) {}

tagStreamSession& CKorvelStream::EnsureSession() {
    if (!media_) media_ = std::make_unique<KorvelMediaData>(videoOn_ != 0);
    return media_->session;
}

tagStreamSession* CKorvelStream::session() { return media_ ? &media_->session : nullptr; }

int CKorvelStream::Connect(const char*, const char*, const char*) { return -2; }

int CKorvelStream::Disconnect() {
    if (media_) {
        tagStreamSession& s = media_->session;
        if (videoOn_) CloseSocketSlot(&s.videoSocket);
        if (audioOn_) CloseSocketSlot(&s.audioSocket);
        if (videoOn_) CloseSocketSlot(&s.thirdSocket);
        media_.reset();
    }
    return 1;
}

int CKorvelStream::RecvControl() { return 0; }
int CKorvelStream::Recv(int) { return -7; }
int CKorvelStream::Reserved17() { return 1; }
int CKorvelStream::SetRecvLength(int) { return 1; }
int CKorvelStream::GetFrame(const uint8_t**, uint32_t*, tagStreamFrameInfo*) { return 0; }
void CKorvelStream::SetChannel(int channel) { channel_ = channel; }
int CKorvelStream::Reserved21() { return 1; }

int CKorvelStream::ConfigRequest(const char* credentials, const char* request, char** reply, int* length) {
    return KorvelConfigRequest(*this, credentials, request, reply, length);
}
int CKorvelStream::FreeBuffer(char* buffer) { return KorvelFreeBuffer(buffer); }
int CKorvelStream::Reserved4() { return 0; }
int CKorvelStream::Reserved5() { return 0; }

int CKorvelStream::HttpRequest(const char*, const uint8_t*, int, uint8_t*, int, int*, int, int) { return 0; }
int CKorvelStream::SendControlCGI(int, uint8_t*, int*) { return 0; }
int CKorvelStream::SetControlCGI(int, uint8_t*, int*) { return 0; }

int CKorvelStream::Login() { return 0; }
int CKorvelStream::DeviceInfoAndStream() { return 0; }
int CKorvelStream::RequestStream() { return 0; }
int CKorvelStream::ReadUnits() { return 0; }

IKorvelStream* CreateIKorvelStream() { return new CKorvelStream(); }
