// The stream client: the library's one face to the live view. Opens a channel's stream with an
// "avhttp:" URL and a callback record, sends CGI requests to the channel's device and closes the
// channel; its stream manager does the work. Every operation runs under one recursive lock.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "stream/legacy/CStreamLive.h"
#include "stream/legacy/StreamInterfaces.h"
#include "stream/legacy/StreamRuntime.h"

class CStreamClient final : public IStreamClient {
public:
    CStreamClient();
    // Destroys the manager first (stopping its threads and releasing every stream).
    ~CStreamClient();
    CStreamClient(const CStreamClient&) = delete;
    CStreamClient& operator=(const CStreamClient&) = delete;

    int QueryInterface(const StreamIID& iid, void** object) override;
    void Release() override;
    int Open(int channel, const char* url, const char* user, const char* password,
             const tagStreamCallbacks* callbacks) override;
    int Close(int channel) override;
    // Runs on the caller's thread with the active-map lock held, kept so because a stream has no
    // lock of its own and a request changes the session its frames are read with (resolution,
    // quality): frame reading on every channel of this client waits until the device answers
    // or the request times out (its 10 s to send and 10 s to receive, per device request).
    int Request(int channel, const char* credentials, const char* request, char** reply, int* length) override;
    int FreeBuffer(int channel, char* buffer) override;
    int Reserved6() override;
    int Reserved7(int channel) override;

private:
    tagStreamClientParams params_{};
    tagStreamCallbacks callbacks_{};
    std::unique_ptr<CStreamLive> manager_;
    StreamMutex lock_;
    // Per channel: option name -> value ("image_decode", "audio_decode": "ON"; "proxyname").
    std::map<int, std::map<std::string, std::string>> options_;
};
