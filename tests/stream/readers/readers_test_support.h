// Shared by the reader tests: a recorder scenario for devsim and readers aimed at it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "stream/readers/ZKVReader.h"
#include "tests/support/DevSim.h"
#include "tests/support/LoopbackListener.h"

namespace readerstest {

using testsupport::Listener;

// The recorder section of a scenario (JSON members, without braces) served on the device port.
inline std::string recorderScenario(const std::string& recorder) {
    return R"({"listeners": [{"name": "http", "protocol": "device", "port": 0}], "http": {"routes": []},
               "recorder": {)" +
           recorder + "}}";
}

// The usual account and an 8-channel recorder.
inline const char* kRecorder = R"("user": "admin", "password": "admin123", "session_id": "4711",
    "product": {"Product-Name": "DVR 8CH", "Product-ID": "DVR8", "Firmware-Version": "1050"},
    "video_sources": 8, "audio_sources": 2, "stream_format": "H264", "audio_format": "ULAW",
    "download_method": 1, "download_size_support": 1, "download_method_ver": 2)";

// A reader of type T with its media record aimed at 127.0.0.1:port with the given account.
template <class T = ZKV::LiveReader>
std::unique_ptr<T> readerFor(int port, const char* user = "admin", const char* password = "admin123") {
    auto reader = std::make_unique<T>();
    if (!reader->CreateMediaData()) return nullptr;
    ZKV::MediaDataRec* r = reader->media()->rec;
    std::strncpy(r->userName, user, sizeof r->userName - 1);
    std::strncpy(r->password, password, sizeof r->password - 1);
    std::strcpy(r->address, "127.0.0.1");
    r->port = uint32_t(port);
    r->channel = 1;
    return reader;
}

inline ZKV::ZKVaMediaData* downloadMedia(ZKV::LiveReader& reader) {
    return static_cast<ZKV::ZKVaMediaData*>(reader.media());
}

// The reply's header ends; what follows (for requests with a body).
inline std::string bodyOf(const std::string& request) {
    const size_t at = request.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : request.substr(at + 4);
}

// A date record of year..second.
inline SYSTEMTIMERec date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIMERec t{};
    t.wYear = int16_t(y);
    t.wMonth = int16_t(mo);
    t.wDay = int16_t(d);
    t.wHour = int16_t(h);
    t.wMinute = int16_t(mi);
    t.wSecond = int16_t(s);
    return t;
}


inline std::string firstLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

}  // namespace readerstest
