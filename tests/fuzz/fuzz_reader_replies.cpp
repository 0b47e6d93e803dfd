// Fuzzes what the stream readers take from a recorder: a whole login reply (header, status,
// content length, body) read as the canned reply of a login, the login body parser alone, and
// the download reply with the stream bytes behind it. Input: 3 bytes of reader facts (mode,
// device kind, download flags), then the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "stream/readers/ZKVReader.h"
#include "stream/readers/ZKVRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0] % 3, kind = data[1] % 90, flags = data[2];
    const std::string reply(reinterpret_cast<const char*>(data + 3), size - 3);
    ZKV::LiveReader reader;
    if (!reader.CreateMediaData()) return 0;
    ZKV::MediaDataRec& r = *reader.media()->rec;
    std::strcpy(r.address, "127.0.0.1");
    r.port = 1;  // never reached: the canned reply stands in for the device
    r.replyHasStatusLines = flags & 1;
    switch (mode) {
    case 0: {
        const std::string canned = reply.c_str();  // the canned reply is a text
        r.cannedLogin = canned.c_str();
        reader.Login(reader.media());
        break;
    }
    case 1:
        reader.ParserReq1Data(reply.data(), int(reply.size()), reader.media());
        break;
    default:
        r.deviceKind = kind;
        r.DownloadMethod = (flags >> 1) & 3;
        r.DownloadSizeSupport = (flags >> 3) & 1;
        r.serverTimeMode = (flags >> 4) & 1;
        ZKV::takeDownloadReply(r, reply);
        if (r.resideLength > sizeof r.baRecvResideBuffer) __builtin_trap();
        break;
    }
    return 0;
}
