// The live picture of a JPEG-stream device: one channel of the legacy stream library's client,
// opened with an "avhttp" URL, its frame, audio and status callbacks forwarded to the live
// view's, and the two CGI requests these devices understand (a remote key and the picture
// settings).
//
// Order: Play once, any number of CGIRequest, then Stop; a controller is not reopened. Play and
// CGIRequest block on the device (login thread, command thread); Stop runs on the main thread
// and returns without waiting for either: whichever of them ends last closes and releases the
// client. Once Stop has returned no callback reaches the live view.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "app/LiveStreamStart.h"
#include "live/view/MyPadVideoView.h"
#include "stream/legacy/StreamInterfaces.h"

// The two URLs of a controller, pure so they can be checked as tables.
namespace jpegstream {
// "avhttp://ADDRESS" when the port text reads 80, else "avhttp://ADDRESS:PORT"; at most 127
// characters.
std::string streamURL(const ZKV::_tagZKVJPG_CHANNEL& login);
// The CGI request for `request`, or nothing for a kind other than 0 and 1 and for remote keys
// without a data text of their own (16, 17, above 20, negative); at most 255 characters.
std::optional<std::string> requestURL(const ZKV::_tagZKVJPG_CHANNEL& login, const ZKV::_tagZKVJPG_Request& request);
}  // namespace jpegstream

class JpegStreamController final : public PadJpegStream {
public:
    // The stream client's factory; tests may hand in their own.
    using ClientFactory = IStreamClient* (*)();

    explicit JpegStreamController(ClientFactory factory = &CreateIStreamClient);
    // Stops when the owner forgot to.
    ~JpegStreamController() override;
    JpegStreamController(const JpegStreamController&) = delete;
    JpegStreamController& operator=(const JpegStreamController&) = delete;

    // Play:withCallback:. YES when the stream library accepted the channel; on NO nothing is
    // held. The callback record is copied.
    bool Play(const ZKV::_tagZKVJPG_CHANNEL* login, const tagStreamCallbacks* callbacks);
    // CGIRequest:. YES when the device answered with success.
    bool CGIRequest(const ZKV::_tagZKVJPG_Request* request);
    // Drops the callback record (the callbacks under way finish first, later ones are dropped),
    // then closes the channel and lets the client go; safe to call twice.
    void Stop() override;

    // The copied callback record (empty once stopped).
    tagStreamCallbacks viewCallFunc() const;
    void setViewCallFunc(const tagStreamCallbacks& callbacks);

private:
    using Client = std::shared_ptr<IStreamClient>;
    // A Play or CGIRequest call is done with the client: the last one after Stop closes it.
    void endUse(const Client& client);
    static void forwardVideo(int channel, const tagStreamFrame* frame, void* user);
    static void forwardAudio(int channel, const tagStreamAudioFrame* frame, void* user);
    static void forwardStatus(int channel, int code, int value, void* user);

    const ClientFactory factory_;
    std::mutex lock_;  // guards what follows up to the forwarding lock
    Client pZKVStreamObj;
    ZKV::_tagZKVJPG_CHANNEL loginData{};
    bool stopped_ = false;
    bool closed_ = false;
    int users_ = 0;  // calls inside Open or Request: the channel is closed after them

    // Forwarders hold it shared while they call the live view; Stop takes it alone to drop the
    // record, so it waits for the calls under way and none starts afterwards.
    mutable std::shared_mutex forwardLock_;
    std::unique_ptr<tagStreamCallbacks> viewCallFunc_;
};
