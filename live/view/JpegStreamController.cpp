/*
 * Opens one channel of a JPEG-stream device through a stream client, relays the client's callbacks
 * to the live view and sends CGI requests built from the stored login. Play installs the callback
 * record before it opens the channel, and CGIRequest works on the client and login that Play left
 * behind. The client, the login, the stop marks and the count of calls in progress are shared
 * under lock_, the callback record under forwardLock_; neither lock is taken while the other is
 * held. Blocking client calls run outside both, so Stop can get in while the device is slow.
 */
#include "live/view/JpegStreamController.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "compat/Log.h"

namespace jpegstream {

namespace {

// A fixed field as text: up to its first zero byte.
template <size_t N> std::string fieldText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

// The data byte of a remote key, as the device's serial frame carries it.
std::optional<std::string> keyData(int key) {
    // The key is offset by 55 and written as two lower-case hex digits: key 3 gives 58, so "3a";
    // key 15 gives 70, so "46".
    if (key >= 0 && key <= 15) {
        char text[8];
        snprintf(text, sizeof text, "%02x", key + 55);
        return std::string(text);
    }
    switch (key) {
    case 18: return "1A";
    case 19: return "19";
    case 20: return "10";
    default: return std::nullopt;
    }
}

std::string cut(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace

std::string streamURL(const ZKV::_tagZKVJPG_CHANNEL& login) {
    const std::string address = fieldText(login.chIpAddr);
    const std::string port = fieldText(login.chPort);
    // The port is compared as a number, so "080" also counts as 80 and is left out.
    const std::string url =
        std::atoi(port.c_str()) == 80 ? "avhttp://" + address : "avhttp://" + address + ":" + port;
    return cut(url, 127);
}

std::optional<std::string> requestURL(const ZKV::_tagZKVJPG_CHANNEL& login, const ZKV::_tagZKVJPG_Request& request) {
    const std::string base = "http:" + fieldText(login.chIpAddr) + ":" + fieldText(login.chPort);
    if (request.kind == 1) {
        const auto data = keyData(request.key);
        // A key without a data text yields no URL, so CGIRequest returns false before it contacts
        // the device.
        if (!data) return std::nullopt;
        // Key 3 ends the URL with "data=02 3a 00".
        return cut(base + "/cgi-bin/guest/Serial.cgi?action=write&device=MASTER&data=02 " + *data + " 00", 255);
    }
    if (request.kind == 0) {
        // Values outside the known ones still give a valid setting: any resolution but 5 becomes
        // VGA, any quality but 0, 1 and 2 becomes BASIC.
        const char* resolution = request.resolution == 5 ? "QVGA" : "VGA";
        const char* quality = request.quality == 0 || request.quality == 1 ? "HIGH"
                              : request.quality == 2                         ? "NORMAL"
                                                                             : "BASIC";
        return cut(base + "/cgi-bin/guest/Config.cgi?action=set&Video.I0.Jpeg.Resolution=" + resolution +
                       "&Video.I0.Jpeg.Quality=" + quality,
                   255);
    }
    return std::nullopt;
}

}  // namespace jpegstream

JpegStreamController::JpegStreamController(ClientFactory factory) : factory_(factory) {}

// Stop does not wait for a Play or CGIRequest in progress, and both touch members when they
// return, so they must have ended before the controller is destroyed.
JpegStreamController::~JpegStreamController() { Stop(); }

bool JpegStreamController::Play(const ZKV::_tagZKVJPG_CHANNEL* login, const tagStreamCallbacks* callbacks) {
    if (!login) return false;
    {
        std::lock_guard guard(lock_);
        // A second Play is refused while a client is held; after a failed open the pointer is
        // empty again and Play may be retried.
        if (stopped_ || pZKVStreamObj) return false;
    }
    IStreamClient* raw = factory_ ? factory_() : nullptr;
    if (!raw) return false;
    // The last holder of the pointer releases the client, so a call still inside it keeps it alive
    // after Stop has let go.
    Client client(raw, [](IStreamClient* c) { c->Release(); });
    {
        std::unique_lock forward(forwardLock_);
        // A record set earlier through setViewCallFunc wins over the argument. It must be in place
        // before Open, since callbacks arriving without a record are dropped.
        if (!viewCallFunc_) {
            viewCallFunc_.reset(new (std::nothrow) tagStreamCallbacks(callbacks ? *callbacks : tagStreamCallbacks{}));
            if (!viewCallFunc_) return false;
        }
    }
    {
        std::lock_guard guard(lock_);
        // Stop may have run while the client was being made; returning here releases the client
        // unopened.
        if (stopped_) return false;
        pZKVStreamObj = client;
        loginData = *login;
        // Counted under the same lock that publishes the client, so a Stop that finds the client
        // also sees that Open is using it.
        ++users_;
    }
    const std::string url = jpegstream::streamURL(*login);
    const std::string user = std::string(login->chUserName, strnlen(login->chUserName, sizeof login->chUserName));
    const std::string password =
        std::string(login->chPassword, strnlen(login->chPassword, sizeof login->chPassword));
    // The client gets the controller as its user value, not the view's, so each callback passes
    // through forwardLock_ first.
    const tagStreamCallbacks forwarders{&forwardVideo, &forwardAudio, &forwardStatus, this};
    const int result = client->Open(login->nChannelNo, url.c_str(), user.c_str(), password.c_str(), &forwarders);
    if (result != 1) {
        vm_log("??? JPEG stream CH%d: Open=%d", login->nChannelNo, result);
        {
            std::lock_guard guard(lock_);
            // Stop may already have taken the pointer.
            if (pZKVStreamObj == client) pZKVStreamObj.reset();
        }
        {
            std::unique_lock forward(forwardLock_);
            viewCallFunc_.reset();
        }
    }
    endUse(client);
    return result == 1;
}

bool JpegStreamController::CGIRequest(const ZKV::_tagZKVJPG_Request* request) {
    if (!request) return false;
    Client client;
    ZKV::_tagZKVJPG_CHANNEL login{};
    {
        std::lock_guard guard(lock_);
        if (stopped_ || !pZKVStreamObj) return false;
        client = pZKVStreamObj;
        login = loginData;
    }
    const auto url = jpegstream::requestURL(login, *request);
    if (!url) return false;
    char credentials[128];
    snprintf(credentials, sizeof credentials, "%s:%s",
             std::string(login.chUserName, strnlen(login.chUserName, sizeof login.chUserName)).c_str(),
             std::string(login.chPassword, strnlen(login.chPassword, sizeof login.chPassword)).c_str());
    {
        std::lock_guard guard(lock_);
        // Checked again because Stop may have closed the channel since the client was copied; once
        // counted, the call holds off the close.
        if (stopped_) return false;
        ++users_;
    }
    char* reply = nullptr;
    int length = 0;
    const int result = client->Request(login.nChannelNo, credentials, url->c_str(), &reply, &length);
    // The reply goes back to the client that handed it out; its text is not read, only the result
    // code counts.
    if (reply) client->FreeBuffer(login.nChannelNo, reply);
    endUse(client);
    return result == 1;
}

void JpegStreamController::endUse(const Client& client) {
    bool closeNow = false;
    int channel = 0;
    {
        std::lock_guard guard(lock_);
        --users_;
        // With Open and a request both in progress, Stop sees a count of 2 and leaves the channel
        // open; the first to return brings it to 1, the second to 0 and closes. Setting closed_
        // under the lock lets one thread alone make the Close call.
        if (stopped_ && users_ == 0 && !closed_) closeNow = closed_ = true;
        channel = loginData.nChannelNo;
    }
    if (closeNow) client->Close(channel);
}

void JpegStreamController::Stop() {
    // No callback reaches the live view from here on; those under way end first.
    {
        std::unique_lock forward(forwardLock_);
        viewCallFunc_.reset();
    }
    Client client;
    bool closeNow = false;
    int channel = 0;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        // Emptying the member makes later requests fail, while the local pointer keeps the client
        // alive through Close.
        client = std::move(pZKVStreamObj);
        if (client && users_ == 0 && !closed_) closeNow = closed_ = true;
        channel = loginData.nChannelNo;
    }
    // A Play or a request still waiting for the device closes the channel when it returns.
    if (closeNow) client->Close(channel);
}

tagStreamCallbacks JpegStreamController::viewCallFunc() const {
    std::shared_lock forward(forwardLock_);
    return viewCallFunc_ ? *viewCallFunc_ : tagStreamCallbacks{};
}

// Waits for callbacks in progress before replacing the record. If the allocation fails the record
// is empty and callbacks are dropped.
void JpegStreamController::setViewCallFunc(const tagStreamCallbacks& callbacks) {
    std::unique_lock forward(forwardLock_);
    viewCallFunc_.reset(new (std::nothrow) tagStreamCallbacks(callbacks));
}

// The shared lock is held throughout the view's callback, so that callback must not call Stop or
// setViewCallFunc on this controller: they would wait for it to return. The same holds for audio
// and status.
void JpegStreamController::forwardVideo(int channel, const tagStreamFrame* frame, void* user) {
    auto* self = static_cast<JpegStreamController*>(user);
    std::shared_lock forward(self->forwardLock_);
    if (self->viewCallFunc_ && self->viewCallFunc_->video)
        self->viewCallFunc_->video(channel, frame, self->viewCallFunc_->user);
}

void JpegStreamController::forwardAudio(int channel, const tagStreamAudioFrame* frame, void* user) {
    auto* self = static_cast<JpegStreamController*>(user);
    std::shared_lock forward(self->forwardLock_);
    if (self->viewCallFunc_ && self->viewCallFunc_->audio)
        self->viewCallFunc_->audio(channel, frame, self->viewCallFunc_->user);
}

void JpegStreamController::forwardStatus(int channel, int code, int value, void* user) {
    auto* self = static_cast<JpegStreamController*>(user);
    std::shared_lock forward(self->forwardLock_);
    if (self->viewCallFunc_ && self->viewCallFunc_->status)
        self->viewCallFunc_->status(channel, code, value, self->viewCallFunc_->user);
}
