// Device login and the two request forms of the readers: every request opens its own
// connection, sends one request and reads one reply; only a download request hands its open
// connection on to the frame reader.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stream/readers/ZKVReader.h"
#include "stream/readers/ZKVRequest.h"
#include "stream/readers/ZKVSocket.h"

namespace ZKV {
namespace {

constexpr const char* kUserAgent = "KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)";
// Written to the caller's buffer by ZKVcLiveReader::RequestAndRespondCmd when no usable HTTP reply
// came. It has the shape of a device answer, a number and then a text, so callers can parse it in
// the same way.
constexpr const char* kActionError = "-3\nERROR: Unknown action.\n";
// Receives that may come back empty-handed (interrupted, or readable but nothing there) before
// a read counts as failed.
constexpr int kMaxInterrupted = 100;

template <size_t N> void storeText(char (&field)[N], std::string_view value) {
    // N is the size of the field itself, so one byte is always left for the terminator: an 8-byte
    // field keeps 7 characters of a longer value.
    const size_t n = value.size() < N - 1 ? value.size() : N - 1;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // The length test has to come first: a string_view need not be terminated, and strncasecmp
    // could read past the end of a shorter text.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool isLoginRequest(std::string_view request) {
    return startsWith(request, "/Login.cgi") || startsWith(request, "/Login2.cgi");
}

int audioKindOf(std::string_view format) {
    // The longer names must be tested first, because "PCM" is a prefix of "PCM16" and that of
    // "PCM16_2". An unknown format gives 0, the value ParserReq1Data treats as not yet set.
    if (startsWithNoCase(format, "ULAW")) return 6;
    if (startsWithNoCase(format, "PCM16_2")) return 11;
    if (startsWithNoCase(format, "PCM16")) return 10;
    if (startsWithNoCase(format, "PCM")) return 7;
    return 0;
}

// The HTTP status of a reply header, or -1 when it is not one.
int httpStatus(std::string_view header) {
    // "HTTP/1.1 200" is 12 characters long with the status at offsets 9 to 11, so a shorter text
    // cannot hold one.
    if (!startsWith(header, "HTTP/1.") || header.size() < 12) return -1;
    const std::string code(header.substr(9, 3));
    for (char c : code)
        if (c < '0' || c > '9') return -1;
    return std::atoi(code.c_str());
}

// Reads the 14-byte binary reply of a protocol-class-3 device and its payload.
int readBinaryReply(int sock, std::string& payload) {
    std::string data;
    char chunk[2048];
    size_t wanted = 14;
    // Receives that bring nothing use up one of the 30 rounds, so a silent device cannot hold the
    // loop for ever. A closed connection ends it at once with 0.
    for (int waits = 0; waits < 30 && data.size() < wanted; ++waits) {
        const int n = CSocketAPI::RecvWithTimeout(sock, chunk, sizeof chunk, 15);
        if (n == 0) return 0;
        if (n < 0) continue;
        data.append(chunk, size_t(n));
        // Bytes 12 and 13 hold the payload length, low byte first: 0x10 and 0x01 make 272, so 286
        // bytes are wanted in all. The casts to uint8_t keep a byte of 0x80 or more from turning
        // negative. Bytes behind the payload are dropped below.
        if (data.size() >= 14) wanted = 14 + (uint8_t(data[12]) | uint8_t(data[13]) << 8);
    }
    if (data.size() < wanted) return 0;
    payload = data.substr(14, wanted - 14);
    return 1;
}

}  // namespace

std::string basicCredentials(const MediaDataRec& rec) {
    // Both name and password must be set; if either is missing, the credentials are those of an
    // empty name and an empty password.
    if (rec.userName[0] && rec.password[0]) return ZKV_Base64Encode(std::string(rec.userName) + ":" + rec.password);
    return ZKV_Base64Encode(":");
}

size_t headerEnd(std::string_view data) {
    const size_t at = data.find("\r\n\r\n");
    // The result is the offset of the first body byte. npos tells the reading loops that the
    // header is not complete yet.
    return at == std::string_view::npos ? at : at + 4;
}

bool containsNoCase(std::string_view text, std::string_view what) {
    if (what.size() > text.size()) return false;
    for (size_t i = 0; i + what.size() <= text.size(); ++i)
        if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) return true;
    return false;
}

long long contentLength(std::string_view header) {
    static constexpr std::string_view kName = "content-length";
    for (size_t i = 0; i + kName.size() <= header.size(); ++i) {
        if (strncasecmp(header.data() + i, kName.data(), kName.size()) != 0) continue;
        size_t at = i + kName.size();
        while (at < header.size() && (header[at] == ' ' || header[at] == ':')) ++at;
        size_t end = at;
        while (end < header.size() && header[end] >= '0' && header[end] <= '9') ++end;
        // At most 12 digits are accepted, which keeps the value well inside a long long. A missing
        // header, one without digits and a longer number all give -1, so callers can tell these
        // from a real length of 0.
        if (end == at || end - at > 12) return -1;
        return std::atoll(std::string(header.substr(at, end - at)).c_str());
    }
    return -1;
}

int copyOut(std::string_view data, char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    // A reply larger than the buffer is cut to fit, and no terminator is added. Callers have to
    // work with the returned count.
    const size_t n = data.size() < size_t(capacity) ? data.size() : size_t(capacity);
    std::memcpy(out, data.data(), n);
    return int(n);
}

int LiveReader::Login(MediaData* media) {
    MediaDataRec* r = media->rec;
    const uint32_t oem = ZKV_GetOemType();
    ReqCmdString request;
    // OEM types 3 to 5 log in through path 4, all others through path 0.
    request.SetPath(oem >= 3 && oem <= 5 ? 4 : 0);
    // A single parameter that does not fit clears this, and the login stops before a connection is
    // opened.
    int fits = 1;
    if (const char* name = ZKV_OemName(oem)) fits &= request.AddParam("Oemname", name);
    if (r->userName[0]) fits &= request.AddParam("Username", escapeParam(r->userName).c_str());
    if (r->password[0]) fits &= request.AddParam("Password", escapeParam(r->password).c_str());
    if (!fits) {
        ZKV_Log("???#%d ZKV CH%d: Login, request too long. \n", __LINE__, r->channel);
        return 0;
    }
    if (std::strcmp(r->address, "127.0.0.1") == 0) r->localConnection = 1;
    const uint32_t seconds = r->localConnection ? 15 : 10;
    std::vector<char> reply(2048);
    int length = int(reply.size());
    const int result = RequestAndRespondCmd(media, request.text().c_str(), int(request.text().size()), nullptr, 0,
                                            reply.data(), &length, seconds | seconds << 16);
    // The result is passed on unchanged, so the caller can tell a failed connection (-18) or a
    // refused HTTP status from a plain 0.
    if (result != 1) {
        ZKV_NoLog("#?%d LiveReader.Login: Login faild is %d. \n", __LINE__, result);
        return result;
    }
    // Half a pair is cleared completely, in line with basicCredentials, which sends neither unless
    // both are set. The request above has already used whichever one was there.
    if (!r->userName[0] || !r->password[0]) {
        r->userName[0] = '\0';
        r->password[0] = '\0';
    }
    if (!ParserReq1Data(reply.data(), length, media)) return 0;
    // The kind depends on the product numbers the parser has just stored, and the defaults depend
    // on the kind, so this order matters. The parser presets both source counts to -1; a count the
    // device did give, even 0, is kept.
    r->deviceKind = uint16_t(ZKV_DeviceKind(r->productId, r->productIdMinor));
    if (r->videoSources == -1) r->videoSources = ZKV_DefaultVideoSources(r->deviceKind);
    if (r->audioSources == -1) r->audioSources = ZKV_DefaultAudioSources(r->deviceKind);
    if (r->audioSources == 0 && r->audioMode == 1) r->audioMode = 0;
    return 1;
}

int LiveReader::ParserReq1Data(const char* reply, int length, MediaData* media) {
    MediaDataRec* r = media->rec;
    r->videoSources = -1;
    r->audioSources = -1;
    std::vector<std::string> lines;
    std::string line;
    // The loop runs one step past the end and supplies a line feed there, so a last line without
    // its own terminator is still stored. Both ';' and a line feed end a line, and empty lines are
    // dropped.
    for (int i = 0; i <= length; ++i) {
        const char c = i < length ? reply[i] : '\n';
        if (c == ';' || c == '\n') {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    size_t first = 0;
    // RequestAndRespondCmd sets this flag from the reply header. Such replies must open with the
    // lines "0" and "OK", which are then skipped; without the flag, parsing starts at the first
    // line.
    if (r->replyHasStatusLines) {
        if (lines.size() < 2 || lines[0] != "0" || lines[1] != "OK") return 0;
        first = 2;
    }
    for (size_t i = first; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        int number = 0;
        // This name may stand anywhere in the line, whereas the others must open it. Unknown lines
        // are skipped, and a reply without a session still returns 1.
        if (const size_t at = l.find("Session-ID="); at != std::string_view::npos) {
            storeText(r->sessionId, l.substr(at + 11));
        } else if (startsWith(l, "Product-Name=")) {
            storeText(r->productName, l.substr(13));
        } else if (startsWith(l, "Product-ID=")) {
            storeText(r->productId, l.substr(11));
        } else if (startsWith(l, "Product-ID-Minor=")) {
            storeText(r->productIdMinor, l.substr(17));
        } else if (startsWith(l, "Firmware-Version=")) {
            storeText(r->firmwareVersion, l.substr(17));
        } else if (startsWith(l, "Stream-Format=")) {
            const std::string_view v = l.substr(14);
            if (startsWith(v, "H264")) r->videoCodec = 2;
            else if (startsWith(v, "MPEG4")) r->videoCodec = 0;
            else if (startsWith(v, "MJPG")) r->videoCodec = 1;
        } else if (std::sscanf(lines[i].c_str(), "Video-NbrOfSources=%d", &number) == 1) {
            r->videoSources = number;
        } else if (std::sscanf(lines[i].c_str(), "Audio-NbrOfSources=%d", &number) == 1) {
            r->audioSources = number;
        } else if (r->audioKind == 0 && startsWith(l, "Audio-DownloadFormat=")) {
            // The first format that is recognised stays. An unknown one leaves 0, so a later line
            // can still set it.
            r->audioKind = uint8_t(audioKindOf(l.substr(21)));
        } else if (std::sscanf(lines[i].c_str(), "DownloadMethod=%d", &number) == 1) {
            // The '=' in the pattern keeps "DownloadMethodVer=" from matching here. This value and
            // DownloadSizeSupport later decide which download request ZKVDWReader1::Login builds
            // and how its reply is read.
            r->DownloadMethod = uint8_t(number);
        } else if (std::sscanf(lines[i].c_str(), "DownloadSizeSupport=%d", &number) == 1) {
            r->DownloadSizeSupport = uint8_t(number);
        } else if (std::sscanf(lines[i].c_str(), "DownloadMethodVer=%d", &number) == 1) {
            r->DownloadMethodVer = uint32_t(number);
        }
    }
    return 1;
}

int LiveReader::RequestAndRespondCmd(MediaData* media, const char* request, int requestLength, const char*, int,
                                     char* reply, int* replyLength, uint32_t timeouts) {
    MediaDataRec* r = media->rec;
    const int sendSeconds = int(timeouts & 0xFFFF);
    const int receiveSeconds = int(timeouts >> 16);
    // *replyLength is the buffer's capacity on entry and the number of bytes copied on return.
    // Clearing it now means that an early failure reports no bytes.
    const int capacity = replyLength ? *replyLength : 0;
    if (replyLength) *replyLength = 0;
    const std::string_view path(request, size_t(requestLength));
    // Devices of protocol class 3 get the bare path and answer with the 14-byte binary form; the
    // rest speak HTTP.
    const bool binary = ZKV_GetDeviceProtocol(r->deviceKind) == 3;

    std::string text;
    if (binary) {
        text = path;
    } else {
        text = "POST " + std::string(path) + " HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\nContent-Length: 0\r\n" +
               "User-Agent: " + kUserAgent + "\r\nHost: " + r->address + "\r\nConnection: Keep-Alive\r\n" +
               "Authorization: Basic " + basicCredentials(*r) + "\r\n\r\n";
    }

    std::string received;
    int& sock = r->sockets[0];
    // A login reply held in the record stands in for the network exchange: no connection is made,
    // and the text goes through the same header and body checks as a received one.
    const bool canned = r->cannedLogin && isLoginRequest(path);
    // The whole exchange is bounded too: a device dripping its reply a byte at a time keeps
    // every single read under its time-out.
    const compat::Nanos deadline = compat::now() + std::chrono::seconds(sendSeconds + 2 * receiveSeconds);
    // With 10 seconds each for sending and receiving, the exchange gets 30 seconds in all.
    auto late = [&] {
        if (compat::now() < deadline) return false;
        ZKV_Log("???#%d ZKV CH%d: RequestAndRespondCmd, the reply passed its overall deadline. \n", __LINE__,
                r->channel);
        return true;
    };
    if (canned) {
        received.assign(r->cannedLogin, strnlen(r->cannedLogin, kReplyWorkSize));
        if (binary) return startsWith(received, "ZKVf") ? 1 : 0;
    } else {
        if (!CSocketAPI::setupSocket642(&sock, r->address, uint16_t(r->port), 1, sendSeconds)) {
            ZKV_Log("zkv_data_reader line:%d socket connect fail!!\n", __LINE__);
            ZKV_CloseSocket(&sock);
            return -18;
        }
        if (CSocketAPI::SendWithTimeout(sock, text.data(), int(text.size()), sendSeconds) != int(text.size())) {
            ZKV_CloseSocket(&sock);
            return 0;
        }
        // Nothing is read here, so *replyLength stays 0 and the socket stays open in slot 0 for
        // the caller to take over. The test comes before the binary branch and so holds for both
        // protocols.
        if (startsWithNoCase(path, "/NetworkBk.cgi")) return 1;  // the stream follows on this socket
        if (binary) {
            std::string payload;
            const int ok = readBinaryReply(sock, payload);
            ZKV_CloseSocket(&sock);
            if (ok && replyLength) *replyLength = copyOut(payload, reply, capacity);
            return ok;
        }
        char chunk[2000];
        for (int reads = 0; reads < 100 && headerEnd(received) == std::string::npos && received.size() < kReplyWorkSize;
             ++reads) {
            // Limiting each read to the room left keeps the buffered reply within kReplyWorkSize.
            // A receive that fails only uses up one of the 100 reads.
            const size_t room = kReplyWorkSize - received.size();
            const int n = CSocketAPI::RecvWithTimeout(sock, chunk, int(room < sizeof chunk ? room : sizeof chunk),
                                                      receiveSeconds, deadline);
            // This is tested before the received bytes are used, so data arriving after the
            // deadline no longer counts.
            if (late()) {
                ZKV_CloseSocket(&sock);
                return 0;
            }
            if (n == 0) break;
            if (n > 0) received.append(chunk, size_t(n));
        }
    }

    const size_t bodyAt = headerEnd(received);
    if (bodyAt == std::string::npos) {
        ZKV_CloseSocket(&sock);
        return 0;
    }
    const std::string_view header(received.data(), bodyAt);
    const int status = httpStatus(header);
    if (status != 200) {
        ZKV_CloseSocket(&sock);
        // A header that is not HTTP gives 0; any status other than 200 is translated by
        // ZKV_StatusResult.
        return status < 0 ? 0 : ZKV_StatusResult(status);
    }
    if (containsNoCase(header, "NSERVER: KORVEL")) r->replyHasStatusLines = 1;
    const long long length = contentLength(header);
    // A reply without a body, or without a usable Content-Length, still counts as success. The
    // caller sees it as *replyLength 0.
    if (length <= 0) {
        ZKV_CloseSocket(&sock);
        return 1;
    }
    if (length > (long long)kReplyWorkSize) {
        ZKV_Log("???#%d ZKV CH%d: RequestAndRespondCmd, reply of %lld bytes refused. \n", __LINE__, r->channel, length);
        ZKV_CloseSocket(&sock);
        return 0;
    }
    // The reads for the header may have brought part of the body, or all of it, so the loop only
    // fetches what is missing. A stored login reply is not topped up, even if it is shorter than
    // its Content-Length.
    std::string body = received.substr(bodyAt);
    char chunk[2000];
    for (int interrupted = 0; (long long)body.size() < length && !canned;) {
        const int n = CSocketAPI::RecvWithTimeout(sock, chunk, sizeof chunk, receiveSeconds, deadline);
        // A connection closed before the full length is a failure. Up to 100 empty receives are
        // tolerated and the next one fails.
        if (n == 0 || (n < 0 && ++interrupted > kMaxInterrupted) || late()) {
            ZKV_CloseSocket(&sock);
            return 0;
        }
        if (n > 0) body.append(chunk, size_t(n));
    }
    if ((long long)body.size() > length) body.resize(size_t(length));
    if (replyLength) *replyLength = copyOut(body, reply, capacity);
    ZKV_CloseSocket(&sock);
    return 1;
}

int ZKVcLiveReader::RequestAndRespondCmd(MediaData* media, const char* request, int requestLength, const char*, int,
                                         char* reply, int* replyLength, uint32_t timeouts) {
    MediaDataRec* r = media->rec;
    int& sock = r->sockets[0];
    const int capacity = replyLength ? *replyLength : 0;
    if (replyLength) *replyLength = 0;
    const std::string whole(request, size_t(requestLength));
    // The part behind the '?' is sent as the form body of the POST: "/a.cgi?x=1" becomes path
    // "/a.cgi" and body "x=1". Without a '?' the body is empty.
    const size_t question = whole.find('?');
    const std::string path = whole.substr(0, question);
    const std::string body = question == std::string::npos ? std::string() : whole.substr(question + 1);
    if (path.size() > 127 || body.size() > 511) {
        ZKV_Log("???#%d ZKV CH%d: RequestAndRespondCmd, request too long. \n", __LINE__, r->channel);
        return 0;
    }
    // Kind 0 returns the raw reply, kind 1 may turn into a stream, and 255 covers every other
    // path. The value also goes to GetErrorStatus when something fails.
    int kind = 255;
    if (startsWith(path, "/cgi-bin/guest/Video.cgi")) kind = 0;
    else if (startsWith(path, "/cgi-bin/supervisor/NetworkBk.cgi") || startsWith(path, "/cgi-bin/power/NetworkBk.cgi")) kind = 1;
    // NetworkBk.cgi requests always get 15 seconds for connecting and sending, whatever the caller
    // passed; the receive time-out stays the caller's.
    const int sendSeconds = kind == 1 ? 15 : int(timeouts & 0xFFFF);
    const int receiveSeconds = int(timeouts >> 16);

    char text[1024];
    const std::string credentials = basicCredentials(*r);
    int n;
    if (!body.empty()) {
        n = std::snprintf(text, sizeof text,
                          "POST %s HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: %s\r\nHost: %s:%d\r\n"
                          "Content-Length: %u\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Connection: Keep-Alive\r\nAuthorization: Basic %s\r\n\r\n%s",
                          path.c_str(), kUserAgent, r->address, int(r->port), unsigned(body.size()), credentials.c_str(),
                          body.c_str());
    } else {
        n = std::snprintf(text, sizeof text,
                          "POST %s HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: %s\r\nHost: %s:%d\r\n"
                          "Content-Length: 0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Connection: Keep-Alive\r\nAuthorization: Basic %s\r\n\r\n",
                          path.c_str(), kUserAgent, r->address, int(r->port), credentials.c_str());
    }
    // snprintf returns the length the whole text would have had, so 1024 or more means it was cut
    // off. This check precedes the connection, so an incomplete request is never sent.
    if (n < 0 || n >= int(sizeof text)) {
        ZKV_Log("???#%d ZKV CH%d: RequestAndRespondCmd, request too long. \n", __LINE__, r->channel);
        return 0;
    }

    if (!CSocketAPI::setupSocket642(&sock, r->address, uint16_t(r->port), 1, sendSeconds)) {
        ZKV_Log("#%d ZKV CH%d: RequestAndRespondCmd, error=%d. \n", __LINE__, r->channel, errno);
        ZKV_CloseSocket(&sock);
        return 0;
    }
    // Every failure from here on reports the device's status through the callback.
    auto fail = [&](int result) {
        // The connection is closed before the callback is told. The result comes back unchanged,
        // which lets callers write `return fail(x)`.
        ZKV_CloseSocket(&sock);
        InvokeCallback(GetErrorStatus(kind, media), r->address, 0);
        return result;
    };
    auto stopAsked = [&]() {
        int stop = 0;
        if (!PeekMessage(&stop)) return false;
        ZKV_Log("#%d ZKV CH%d: RequestAndRespondCmd, error. \n", __LINE__, r->channel);
        return true;
    };

    constexpr int kChunk = 1400;
    for (int at = 0, chunks = 0; at < n && chunks < 500; ++chunks) {
        const int size = n - at < kChunk ? n - at : kChunk;
        if (CSocketAPI::SendWithTimeout(sock, text + at, size, sendSeconds) != size) return fail(0);
        at += size;
        if (callback_ && at < n) InvokeCallback(at * 100 / n, r->address, 0);
        if (stopAsked()) return fail(0);
    }
    // A caller that gives no reply buffer is done once the request is sent; the device's answer is
    // not waited for.
    if (!reply || !replyLength) {
        ZKV_CloseSocket(&sock);
        return 1;
    }
    // This request also counts as done once it is sent, and *replyLength stays 0.
    if (whole.find("Factory.cgi?action=net_test") != std::string::npos) {
        ZKV_CloseSocket(&sock);
        return 1;
    }

    auto actionError = [&]() {
        *replyLength = copyOut(kActionError, reply, capacity);
        // The text is put in the caller's buffer first, so even a failed exchange leaves an answer
        // that can be parsed, while the return value is -3.
        return fail(-3);
    };
    std::string received;
    char chunk[kChunk];
    for (int reads = 0; reads < 500 && headerEnd(received) == std::string::npos; ++reads) {
        if (received.size() >= kReplyWorkSize) return actionError();
        const int got = CSocketAPI::RecvWithTimeout(sock, chunk, kChunk, receiveSeconds);
        if (got == 0) return actionError();
        if (got > 0) received.append(chunk, size_t(got));
    }
    const size_t bodyAt = headerEnd(received);
    if (bodyAt == std::string::npos) return actionError();
    const std::string header = received.substr(0, bodyAt);
    const long long length = contentLength(header);
    // One extra receive of up to 200 bytes follows when the body is incomplete or its length
    // unknown. Its outcome is not checked: the branches below read on by their own rules, except
    // kind 0, which returns what is there.
    if (length < 0 || (long long)(received.size() - bodyAt) < length) {
        const int got = CSocketAPI::RecvWithTimeout(sock, chunk, 200, receiveSeconds);
        if (got > 0) received.append(chunk, size_t(got));
    }
    const size_t space = header.find(' ');
    const size_t space2 = space == std::string::npos ? space : header.find(' ', space + 1);
    // The status is the text between the first two blanks: in "HTTP/1.1 200 OK" they are at 8 and
    // 12, leaving "200".
    if (space2 == std::string::npos || header.substr(space + 1, space2 - space - 1) != "200") return actionError();

    if (kind == 0) {
        *replyLength = copyOut(received, reply, capacity);
        // The caller gets header and body together here, unlike in the other branches, which copy
        // out the body alone.
        ZKV_CloseSocket(&sock);
        InvokeCallback(100, r->address, 0);
        return 1;
    }
    if (length < 0) return fail(0);
    std::string content = received.substr(bodyAt);
    if (kind == 1 && whole.find("action=download") != std::string::npos) {
        // The stream follows on this socket, often in the same reads as the reply: the reply is
        // its Content-Length, the bytes behind it are the stream's first and go to the left-over
        // area, which the frame reader takes before the socket.
        for (int interrupted = 0; (long long)content.size() < length && content.size() < kReplyWorkSize;) {
            const int got = CSocketAPI::RecvWithTimeout(sock, chunk, kChunk, receiveSeconds);
            if (got == 0 || (got < 0 && ++interrupted > kMaxInterrupted)) break;
            if (got > 0) content.append(chunk, size_t(got));
        }
        // With a Content-Length of 60 and 1000 bytes read, the first 60 are the reply and the
        // other 940 go to the left-over area, as far as it has room. If the reads ended early, the
        // minimum keeps the split inside the data and the shorter reply is passed on.
        const size_t body = std::min(content.size(), size_t(length));
        const size_t early = std::min(content.size() - body, sizeof r->baRecvResideBuffer);
        std::memcpy(r->baRecvResideBuffer, content.data() + body, early);
        // takeDownloadReply reads this count as the bytes behind the reply. The socket is left
        // open on this return, since the caller takes it over.
        r->resideLength = uint32_t(early);
        *replyLength = copyOut(std::string_view(content).substr(0, body), reply, capacity);
        return 1;
    }
    if (whole.find("action=query&type=search_list") != std::string::npos ||
        whole.find("action=query&type=event_log") != std::string::npos) {
        for (int interrupted = 0;;) {
            // These lists are read until the device closes or the empty receives run out;
            // Content-Length serves only for the progress figure. A list that reaches the limit
            // fails as a whole instead of being handed on in part.
            if (content.size() >= kReplyWorkSize) {
                ZKV_Log("???#%d ZKV CH%d: RequestAndRespondCmd, reply over %zu bytes cut off. \n", __LINE__, r->channel,
                        kReplyWorkSize);
                return fail(0);
            }
            const size_t room = kReplyWorkSize - content.size();
            const int got = CSocketAPI::RecvWithTimeout(sock, chunk, int(room < sizeof chunk ? room : sizeof chunk),
                                                        receiveSeconds);
            if (got == 0 || (got < 0 && ++interrupted > kMaxInterrupted)) break;
            if (got > 0) content.append(chunk, size_t(got));
            if (callback_ && length > 0)
                InvokeCallback(int(std::min<size_t>(99, content.size() * 100 / size_t(length))), r->address, 0);
        }
    } else {
        // The length is checked before reading, so an oversized reply is refused without being
        // collected.
        if (length > (long long)kReplyWorkSize) return fail(0);
        for (int interrupted = 0; (long long)content.size() < length;) {
            const int got = CSocketAPI::RecvWithTimeout(sock, chunk, kChunk, receiveSeconds);
            if (got == 0 || (got < 0 && ++interrupted > kMaxInterrupted)) {
                ZKV_Log("#%d ZKV CH%d: RequestAndRespondCmd, error. \n", __LINE__, r->channel);
                return fail(0);
            }
            if (got > 0) content.append(chunk, size_t(got));
            // Progress is reported only while bytes are missing and so stays below 100: 512 of
            // 2048 bytes give 25. The 100 is left for the successful end.
            if (callback_ && (long long)content.size() < length)
                InvokeCallback(int(content.size() * 100 / size_t(length)), r->address, 0);
            if (stopAsked()) return fail(0);
        }
        if ((long long)content.size() > length) content.resize(size_t(length));
    }
    *replyLength = copyOut(content, reply, capacity);
    // The content has been copied out by now, so the caller can read the device's text even when
    // the checks below turn the result into a failure.
    if (content.empty()) return fail(0);

    const size_t lineEnd = content.find('\n');
    const std::string firstLine = content.substr(0, lineEnd);
    int result;
    // A first line starting with 0 succeeds only if the next line starts with "OK": "0\nOK" gives
    // 1, "0\nBusy" gives 0. Otherwise the number itself is the result, so "-5" gives -5, "3" gives
    // 3, and a line that does not start with a number gives 0.
    if (!firstLine.empty() && firstLine[0] == '0') {
        const std::string second = lineEnd == std::string::npos ? std::string() : content.substr(lineEnd + 1);
        result = startsWith(second, "OK") ? 1 : 0;
    } else {
        result = std::atoi(firstLine.c_str());
    }
    // Zero and negative results go through the failure callback; a positive number is returned to
    // the caller as it is.
    if (result < 1) return fail(result);
    ZKV_CloseSocket(&sock);
    InvokeCallback(100, r->address, 0);
    return result;
}

}  // namespace ZKV
