/*
 * Implements the client object that a host program drives through the IStreamClient interface.
 * Open creates the stream manager on first use, gathers the URL, login and options in one
 * parameter block and passes it on; until then the other calls answer without a manager. Request,
 * FreeBuffer and Reserved7 borrow the channel's active stream through the manager and ask it for
 * its configuration interface. Each of these calls takes the client lock first, so they run one at
 * a time.
 */
#include "stream/legacy/CStreamClient.h"

#include <cstring>
#include <mutex>
#include <new>

#include "stream/legacy/KorvelEmulation.h"

namespace {

IBaseConfig* configOf(IKorvelStream* stream) {
    // Null covers both a missing stream and one that does not offer the interface, so callers test
    // just the result.
    void* config = nullptr;
    if (!stream || stream->QueryInterface(IID_IBaseConfig, &config) != 1) return nullptr;
    return static_cast<IBaseConfig*>(config);
}

}  // namespace

IStreamClient* CreateIStreamClient() { return new (std::nothrow) CStreamClient; }

CStreamClient::CStreamClient() { lock_.Create(); }

CStreamClient::~CStreamClient() {
    std::lock_guard guard(lock_);
    manager_.reset();
    options_.clear();
}

int CStreamClient::QueryInterface(const StreamIID& iid, void** object) {
    std::lock_guard guard(lock_);
    if (!(iid == IID_IStreamClient) || !object) return 0;
    *object = static_cast<IStreamClient*>(this);
    return 1;
}

// No references are counted: QueryInterface hands out this same object without adding one, so a
// single Release ends it for every holder.
void CStreamClient::Release() { delete this; }

int CStreamClient::Open(int channel, const char* url, const char* user, const char* password,
                        const tagStreamCallbacks* callbacks) {
    std::lock_guard guard(lock_);
    if (!manager_) {
        manager_.reset(new (std::nothrow) CStreamLive);
        if (!manager_) return -1;
    }
    CopyBoundedText(params_.url, url);
    CopyBoundedText(params_.userName, user);
    CopyBoundedText(params_.password, password);
    for (const auto& [name, value] : options_[channel]) {
        if (name == "image_decode")
            params_.imageDecode = value == "ON" ? 1 : 0;
        else if (name == "audio_decode")
            params_.audioDecode = value == "ON" ? 1 : 0;
        else if (name == "proxyname")
            CopyBoundedText(params_.proxyName, value.c_str());
    }
    // A null record leaves the callbacks of the previous Open in force, because the member is what
    // the manager receives.
    if (callbacks) callbacks_ = *callbacks;
    return manager_->Open(channel, params_, &callbacks_);
}

int CStreamClient::Close(int channel) {
    std::lock_guard guard(lock_);
    return manager_ ? manager_->Close(channel) : 1;
}

int CStreamClient::Request(int channel, const char* credentials, const char* request, char** reply, int* length) {
    std::lock_guard guard(lock_);
    // The outputs are cleared before any exit: with no active stream the call returns 1 and the
    // caller finds a null reply of length 0, nothing to free.
    if (reply) *reply = nullptr;
    if (length) *length = 0;
    if (!manager_) return 0;
    int result = 1;  // a channel without an active stream: no reply
    manager_->withActiveStream(channel, [&](IKorvelStream* stream) {
        IBaseConfig* config = configOf(stream);
        result = config ? config->ConfigRequest(credentials, request, reply, length) : 0;
    });
    return result;
}

int CStreamClient::FreeBuffer(int channel, char* buffer) {
    std::lock_guard guard(lock_);
    if (!buffer) return 1;
    bool freed = false;
    if (manager_) {
        manager_->withActiveStream(channel, [&](IKorvelStream* stream) {
            if (IBaseConfig* config = configOf(stream)) {
                config->FreeBuffer(buffer);
                freed = true;
            }
        });
    }
    // The channel closed or dropped since the request: the reply outlived its stream. Every
    // stream this library makes allocates its replies as the legacy one does.
    if (!freed) KorvelFreeBuffer(buffer);
    return 1;
}

int CStreamClient::Reserved6() { return 0; }

int CStreamClient::Reserved7(int channel) {
    std::lock_guard guard(lock_);
    if (!manager_) return 0;
    int result = 1;
    manager_->withActiveStream(channel, [&](IKorvelStream* stream) {
        IBaseConfig* config = configOf(stream);
        result = config ? config->Reserved5() : 0;
    });
    return result;
}
