/*
 * Connect logs in, asks for the device information and then requests the stream; each step leaves
 * what the next one needs (session id, firmware version, model) in the session record or the
 * object. Logins, information and control CGIs go through HttpRequest, which opens and closes a
 * connection of its own each time, while the video socket stays open. Recv moves bytes from a
 * socket into the record's receive buffer, and GetFrame takes assembled frames out of it.
 * Disconnect destroys the record, so calls that need a session fail until Connect or PrepareStream
 * makes a new one.
 */
#include "stream/legacy/CKorvelStream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compat/Log.h"
#include "stream/legacy/KorvelEmulation.h"

namespace {

// Bounds both the head with its first body part and a whole reply, because one work buffer serves
// the two in turn.
constexpr size_t kWorkSize = 51200;
// This much of a body goes out in the same send as the head.
constexpr int kFirstBodyPart = 900;

// The CGI part of a request path: logs leave out the query, which can carry the password.
int cgiLength(const char* path) { return static_cast<int>(std::strcspn(path, "?")); }
constexpr int kBodyChunk = 1400;
constexpr const char* kUserAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";

template <size_t N>
void copyText(char (&field)[N], const char* value) {
    // Cuts a text too long for the field and still terminates it; a null value clears the field.
    std::snprintf(field, N, "%s", value ? value : "");
}

// The decimal number at `text` (after blanks); -1 when there is none.
long numberAt(const std::string& text, size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // A longer run of digits saturates, so an absurd Content-Length comes out as 2147483647
        // and fails HttpRequest's size check.
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return value;
}

// The integer after `key` and one separator character in a text reply; `fallback` when absent.
int textValue(std::string_view text, std::string_view key, int fallback) {
    const size_t at = text.find(key);
    // At least one character must follow the separator: "CON=" gives the fallback, "CON=90" gives
    // 90. Text there that is not a number gives 0, not the fallback.
    if (at == std::string_view::npos || at + key.size() + 1 >= text.size()) return fallback;
    return std::atoi(std::string(text.substr(at + key.size() + 1, 12)).c_str());
}

}  // namespace

CKorvelStream::CKorvelStream() = default;

// Release ends here too, so a stream dropped while connected still closes its sockets.
CKorvelStream::~CKorvelStream() { Disconnect(); }

int CKorvelStream::QueryInterface(const StreamIID& iid, void** object) {
    if (!object) return 0;
    // The casts matter: the two interfaces are separate base subobjects, so a bare `this` stored
    // as void* would not serve for both. No reference is counted, and an unknown id leaves *object
    // untouched.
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

// Nothing counts references, so one call ends both views however often QueryInterface was used.
// The object must have come from new, as in CreateIKorvelStream.
void CKorvelStream::Release() { delete this; }

int CKorvelStream::GetVersion() { return 3333; }
int CKorvelStream::IsVideoEnabled() { return videoOn_ == 1 ? 1 : 0; }
int CKorvelStream::IsAudioEnabled() { return audioOn_ == 1 ? 1 : 0; }
int CKorvelStream::IsH264() { return streamFormat_ == 1 ? 1 : 0; }
int CKorvelStream::IsMPEG4() { return streamFormat_ == 2 ? 1 : 0; }
int CKorvelStream::IsMJPEG() { return streamFormat_ == 3 ? 1 : 0; }
int CKorvelStream::HasControlChannel() { return 0; }

// 0 stands for "no socket" here, both when video is off and when there is no session.
int CKorvelStream::GetVideoSocket() { return videoOn_ && media_ ? media_->session.videoSocket : 0; }
int CKorvelStream::GetAudioSocket() { return audioOn_ && media_ ? media_->session.audioSocket : 0; }
int CKorvelStream::GetControlSocket() { return videoOn_ && media_ ? media_->session.thirdSocket : 0; }

void CKorvelStream::SetProxy(const char*) {}

tagStreamSession& CKorvelStream::EnsureSession() {
    // The record is made once and kept across retries. videoOn_ must be set before the call,
    // because it decides both how the record is built and whether a frame buffer is made.
    if (!media_) media_ = std::make_unique<KorvelMediaData>(videoOn_ != 0);
    if (videoOn_ && !media_->frameBuffer) media_->frameBuffer = std::make_unique<KorvelFrameBuffer>();
    return media_->session;
}

tagStreamSession& CKorvelStream::PrepareStream(int streamFormat) {
    videoOn_ = 1;
    streamFormat_ = streamFormat;
    return EnsureSession();
}

// Null before Connect or PrepareStream and again after Disconnect, so callers test it first.
tagStreamSession* CKorvelStream::session() { return media_ ? &media_->session : nullptr; }

// --- the request engine ---------------------------------------------------------------------

int CKorvelStream::HttpRequest(const char* path, const uint8_t* body, int bodyLength, uint8_t* reply, int capacity,
                               int* replyLength, int sendTimeoutSec, int recvTimeoutSec) {
    tagStreamSession* s = session();
    if (!s || !path) return 0;
    // A null body drops its length as well, so no Content-Length is announced for bytes that will
    // not follow.
    if (!body || bodyLength < 0) bodyLength = 0;

    std::string pair = ":";
    // Both parts must be present; with either one empty, the header is still sent, for the bare
    // pair ":".
    if (s->userName[0] && s->password[0]) pair = std::string(s->userName) + ":" + s->password;
    const std::string credentials = Base64Encode(pair).value_or("");

    std::string head = "GET ";
    head += path;
    head += " HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\n";
    if (bodyLength > 0) {
        // The whole body goes out, so the header announces all of it.
        head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
        head += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    head += kUserAgent;
    head += "Host: ";
    head += s->host;
    head += "\r\nConnection: Keep-Alive\r\n";
    head += "Authorization: Basic " + credentials + "\r\n\r\n";
    // Tested before connecting: the copies into the work buffer below rely on the head and the
    // first body part fitting.
    if (head.size() + std::min(bodyLength, kFirstBodyPart) > kWorkSize) {
        vm_log_warning("legacy stream: request %.*s too long", cgiLength(path), path);
        return 0;
    }

    // Uses requestSocket rather than the video socket, so a control CGI can run while the stream
    // is open.
    if (!TcpConnect(&s->requestSocket, s->host, static_cast<int>(s->port), 1, recvTimeoutSec)) return 0;
    const int sock = s->requestSocket;
    // Every failure once connected must close the slot, since the connection serves just this one
    // exchange.
    auto fail = [&] {
        CloseSocketSlot(&s->requestSocket);
        return 0;
    };

    const int first = std::min(bodyLength, kFirstBodyPart);
    std::vector<uint8_t> work(kWorkSize + 1, 0);
    std::memcpy(work.data(), head.data(), head.size());
    if (first > 0) std::memcpy(work.data() + head.size(), body, static_cast<size_t>(first));
    const int firstLength = static_cast<int>(head.size()) + first;
    if (SendAll(sock, work.data(), firstLength, sendTimeoutSec) != firstLength) return fail();
    // A body of 3000 bytes goes out as 900 with the head, then 1400, then 700. A short send ends
    // the request.
    for (int sent = first; sent < bodyLength;) {
        const int n = std::min(kBodyChunk, bodyLength - sent);
        if (SendAll(sock, body + sent, n, sendTimeoutSec) != n) return fail();
        sent += n;
    }

    std::fill(work.begin(), work.end(), 0);
    size_t received = 0;
    size_t headerEnd = std::string::npos;
    // The header must end within 100 reads of up to 2000 bytes and within kWorkSize, which bounds
    // a device that never sends the blank line.
    for (int call = 0; call < 100 && headerEnd == std::string::npos; ++call) {
        const size_t room = std::min<size_t>(2000, kWorkSize - received);
        if (room == 0) break;
        const int n = RecvSome(sock, work.data() + received, static_cast<int>(room), recvTimeoutSec);
        if (n <= 0) return fail();
        // The blank line can be split between two reads, so the search steps back three bytes:
        // with 500 bytes already seen it resumes at 497.
        const size_t from = received >= 3 ? received - 3 : 0;
        received += static_cast<size_t>(n);
        const std::string_view seen(reinterpret_cast<const char*>(work.data()), received);
        headerEnd = seen.find("\r\n\r\n", from);
    }
    if (headerEnd == std::string::npos) return fail();

    std::string header(reinterpret_cast<const char*>(work.data()), headerEnd + 4);
    // Header names may come in any case. Only this copy is changed; the body bytes in the work
    // buffer stay as received.
    UpperCaseInPlace(header.data(), header.size());
    // The number after the first space is the status: "HTTP/1.1 200 OK" gives 200. Without one it
    // is -1, which ends in result 0 below.
    const size_t space = header.find(' ');
    const long status = space == std::string::npos ? -1 : numberAt(header, space + 1);
    if (header.find("NSERVER: KORVEL") != std::string::npos) s->serverIdentified = 1;

    if (status != 200) {
        CloseSocketSlot(&s->requestSocket);
        // Statuses 201 to 216 become -1 to -16, so 204 gives -4. A 401 shares -2 with 202, and
        // other statuses give 0.
        if (status >= 201 && status <= 216) return -static_cast<int>(status - 200);
        if (status == 401) return -2;
        return 0;
    }
    const size_t lengthAt = header.find("CONTENT-LENGTH");
    // 15 skips the 14 letters of the name and the colon. A missing header counts as length 0, a
    // success with an empty reply; a header without a number gives -1 and fails.
    const long announced = lengthAt == std::string::npos ? 0 : numberAt(header, lengthAt + 15);
    if (announced <= 0) {
        CloseSocketSlot(&s->requestSocket);
        if (announced < 0) return 0;
        if (replyLength) *replyLength = 0;
        return 1;
    }
    // Without a reply buffer only the work buffer's size limits the body; it is still read to the
    // end and checked.
    if (static_cast<size_t>(announced) > kWorkSize || (reply && announced > capacity)) {
        vm_log_warning("legacy stream: reply of %ld bytes to %.*s too long", announced, cgiLength(path), path);
        return fail();
    }
    const size_t bodyStart = headerEnd + 4;
    // The reads for the header may have brought the start of the body along: 700 bytes received
    // with a 180-byte header leave 520, which move to the front.
    size_t got = received - bodyStart;
    std::memmove(work.data(), work.data() + bodyStart, got);
    // Read to the announced length (and one byte past, to see a longer body that came along).
    while (got < static_cast<size_t>(announced)) {
        // Asks for all the room left, not just the missing bytes, so surplus data shows up as
        // `got` above the announced length. The room is never zero, because got is below
        // announced, which is at most kWorkSize.
        const int n = RecvSome(sock, work.data() + got, static_cast<int>(kWorkSize - got), recvTimeoutSec);
        if (n <= 0) return fail();
        got += static_cast<size_t>(n);
    }
    CloseSocketSlot(&s->requestSocket);
    // A body longer than announced is refused whole; the caller's buffer and length are written
    // only after this test.
    if (got != static_cast<size_t>(announced)) {
        vm_log_warning("legacy stream: reply to %.*s longer than announced (%zu, %ld)", cgiLength(path), path, got,
                       announced);
        return 0;
    }
    if (reply) std::memcpy(reply, work.data(), got);
    if (replyLength) *replyLength = static_cast<int>(got);
    return 1;
}

// --- connecting -----------------------------------------------------------------------------

int CKorvelStream::Connect(const char* url, const char* user, const char* password) {
    // Format 3 (IsMJPEG) stands until the login reply or the model sets another. Failures below
    // leave the session record in place for a retry; Disconnect or the destructor frees it.
    videoOn_ = 1;
    streamFormat_ = 3;
    tagStreamSession& s = EnsureSession();
    // A retried stream starts its sockets and its unit reading afresh.
    CloseSocketSlot(&s.videoSocket);
    CloseSocketSlot(&s.audioSocket);
    CloseSocketSlot(&s.thirdSocket);
    s.frame = KorvelFrameState{};
    // The frame buffer outlives a retry, so a unit half assembled from the old connection must not
    // be continued with bytes from the new one.
    if (media_->frameBuffer) media_->frameBuffer->assembled = 0;

    if (!url || !std::strstr(url, "avhttp:")) return -3;
    std::string host;
    int port = 80;
    if (!SplitStreamUrl(url, &host, &port, nullptr)) return -3;
    // Null is refused, but an empty name or password passes, and Login then leaves that parameter
    // out.
    if (!user || !password) return -3;
    copyText(s.host, host.c_str());
    s.port = static_cast<uint32_t>(port);
    copyText(s.userName, user);
    copyText(s.password, password);

    // HttpRequest's finer codes end here: whatever went wrong in the login, the caller sees -2.
    if (Login() != 1) return -2;
    if (DeviceInfoAndStream() != 1) return -2;
    return 1;
}

int CKorvelStream::Login() {
    tagStreamSession& s = media_->session;
    CmdString cmd(KorvelCgiPath(kCgiLogin));
    if (s.userName[0]) cmd.AddText("Username", s.userName);
    if (s.password[0]) cmd.AddText("Password", s.password);
    // The extra zero byte keeps the text terminated even when the reply fills all 2048 bytes.
    std::vector<uint8_t> reply(2048 + 1, 0);
    int length = 0;
    const int result = HttpRequest(cmd.c_str(), nullptr, 0, reply.data(), 2048, &length, 15, 15);
    if (result != 1) return result;
    // The credentials count only as a pair: if one is empty, both are cleared for the requests
    // that follow.
    if (!s.userName[0] || !s.password[0]) {
        s.userName[0] = '\0';
        s.password[0] = '\0';
    }
    if (!KorvelParseLoginReply(s, &streamFormat_, reinterpret_cast<const char*>(reply.data()),
                               static_cast<size_t>(length))) {
        vm_log_warning("legacy stream: login reply of %s not understood", s.host);
        return 0;
    }
    // Needs the product ids that the login reply has just filled in; the rest of the connect
    // sequence branches on this model.
    model_ = KorvelLookupModel(s.productId, s.productIdMinor);
    s.deviceKind = static_cast<uint16_t>(model_.kind);
    // These kinds are set to format 1 (IsH264) whatever the login reply said.
    if (model_.kind == 34 || model_.kind == 35 || model_.kind == 38) streamFormat_ = 1;
    // -1 marks a count still unset, which the model's kind then supplies; a known count is kept.
    if (s.videoSources == -1) s.videoSources = KorvelVideoSourcesOfKind(model_.kind);
    if (s.audioSources == -1) s.audioSources = KorvelAudioSourcesOfKind(model_.kind);
    return 1;
}

// Runs after Login, whose session id, firmware version and model it uses. The configuration blocks
// come first because the capability word read from one of them decides how the information reply
// is parsed.
int CKorvelStream::DeviceInfoAndStream() {
    tagStreamSession& s = media_->session;
    CmdString cmd(KorvelCgiPath(kCgiGetDeviceInfo));
    cmd.AddText("Cookie", s.sessionId);
    const bool groupA = model_.groupA >= 0;
    if (groupA && KorvelFirmwareAtLeast(s.firmwareVersion, "1035")) {
        int length = sizeof infReply_;
        // This block is required where it is asked for: without it the connect fails. The system
        // block further down only supplies a title, so its failure is passed over.
        if (SendControlCGI(kOptionInf, infReply_, &length) != 1) return -14;
        // Copied rather than read through a cast, since a byte array guarantees no alignment for
        // the wider type.
        std::memcpy(&s.capabilityWord, infReply_ + 20, sizeof s.capabilityWord);
    }
    if (KorvelFirmwareAtLeast(s.firmwareVersion, "1024")) {
        int length = sizeof systemReply_;
        if (SendControlCGI(kOptionSystem, systemReply_, &length) == 1) {
            // The title is eight bytes with no promised terminator; the ninth, zero byte supplies
            // it.
            char title[9] = {};
            std::memcpy(title, systemReply_ + 20, 8);
            copyText(s.deviceTitle, title);
        }
    }
    // Must agree with the request: GetFrame uses this flag to tell KorvelAssemble which unit
    // header to expect, so the flag and NEWHR are set together.
    s.newHeader = 0;
    if (groupA && KorvelFirmwareAtLeast(s.firmwareVersion, "1046")) {
        cmd.AddNumber("NEWHR", 2);
        s.newHeader = 1;
    }
    // Resolution codes 0 to 3 send 1, 0, 1, 0 and larger ones send 0. Quality 0 to 2 goes out as
    // it is, larger values as 1.
    static constexpr int kResolutionParameter[4] = {1, 0, 1, 0};
    cmd.AddNumber("RES", s.resolution < 4 ? kResolutionParameter[s.resolution] : 0);
    cmd.AddNumber("QUA", s.quality < 3 ? s.quality : 1);
    // The first match wins, so a model in groupA sends CH=0 even if another flag is set; a model
    // matching none sends no CH.
    if (groupA) cmd.AddNumber("CH", 0);
    else if (model_.channelOne) cmd.AddNumber("CH", 1);
    else if (model_.groupB) cmd.AddNumber("CH", 2);

    std::vector<uint8_t> reply(4096 + 1, 0);
    int length = 0;
    if (HttpRequest(cmd.c_str(), nullptr, 0, reply.data(), 4096, &length, 10, 10) != 1) return 0;
    // Below firmware 1035 this is true without a look at the capability word; from 1035 on, the
    // word's lowest bit decides: 7 allows, 6 does not.
    const bool retrAllowed = !KorvelFirmwareAtLeast(s.firmwareVersion, "1035") || (s.capabilityWord & 1);
    KorvelParseDeviceInfoReply(s, reinterpret_cast<const char*>(reply.data()), static_cast<size_t>(length), model_,
                               retrAllowed);
    return RequestStream();
}

// Does not use HttpRequest, which would wait for a complete reply and close the connection.
// Nothing is read here, so the device's answer, HTTP header included, is left in the video socket
// for Recv.
int CKorvelStream::RequestStream() {
    tagStreamSession& s = media_->session;
    if (!videoOn_) return 0;
    std::string request = "GET /Getvideo.cgi?Cookie=";
    request += s.sessionId;
    request += " HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\nAccept-Encoding: gzip, deflate\r\n";
    request += kUserAgent;
    request += "Host: ";
    request += s.host;
    request += "\r\nConnection: Keep-Alive\r\n\r\n";
    const int length = static_cast<int>(request.size());
    // A stream request that did not go out is no stream either.
    if (!TcpConnect(&s.videoSocket, s.host, static_cast<int>(s.port), 1, 10) ||
        SendAll(s.videoSocket, request.data(), length, 15) != length) {
        CloseSocketSlot(&s.videoSocket);
        CloseSocketSlot(&s.audioSocket);
        return 0;
    }
    return 1;
}

int CKorvelStream::Disconnect() {
    // The socket slots live inside the record, so they are closed before it is destroyed. A second
    // call finds no record and also returns 1.
    if (media_) {
        tagStreamSession& s = media_->session;
        if (videoOn_) CloseSocketSlot(&s.videoSocket);
        if (audioOn_) CloseSocketSlot(&s.audioSocket);
        if (videoOn_) CloseSocketSlot(&s.thirdSocket);
        CloseSocketSlot(&s.requestSocket);
        media_.reset();
    }
    return 1;
}

// --- control CGIs ---------------------------------------------------------------------------

int CKorvelStream::SendControlCGI(int option, uint8_t* buffer, int* length) {
    tagStreamSession* s = session();
    if (!s || !buffer || !length || *length < 0) return 0;
    std::string_view path = KorvelCgiPath(kCgiGetSysCfg);
    if (option == kOptionImg) path = KorvelCgiPath(kCgiGetColor);
    if (option == kOptionDvrHdd) path = KorvelCgiPath(kCgiGetDvrHdd);
    CmdString cmd(path);
    if (option != kOptionImg && option != kOptionDvrHdd) {
        const std::string name(KorvelOptionName(option));
        // An option without a name is refused before any connection is made.
        if (name.empty()) return 0;
        cmd.AddText("Option", name.c_str());
        cmd.AddNumber("Size", *length);
    }
    cmd.AddText("Cookie", s->sessionId);
    constexpr int kReplySize = 25000;
    // The reply lands in a buffer of its own first, so its size cannot overrun the caller's, and
    // the zero fill gives defined bytes behind a short reply.
    std::vector<uint8_t> reply(kReplySize + 1, 0);
    int replyLength = 0;
    if (HttpRequest(cmd.c_str(), nullptr, 0, reply.data(), kReplySize, &replyLength, 10, 10) != 1) return 0;

    // These kinds get a fixed 33 bytes, or fewer if the caller has less room; *length stays as it
    // was.
    if (s->deviceKind >= 7 && s->deviceKind <= 9 && option == kOptionDvrHdd) {
        std::memcpy(buffer, reply.data(), static_cast<size_t>(std::min(33, *length)));
        return 1;
    }
    // This kind answers in text, which becomes three bytes. BRI and HUE are signed and shifted by
    // 128: -28 is stored as 100, and a missing one as 0. CON is stored unshifted, 128 when
    // missing.
    if (s->deviceKind == 2 && option == kOptionImg) {
        if (*length < 3) return 0;
        const std::string_view text(reinterpret_cast<const char*>(reply.data()), static_cast<size_t>(replyLength));
        buffer[1] = static_cast<uint8_t>(textValue(text, "CON", 128));
        buffer[0] = static_cast<uint8_t>(textValue(text, "BRI", -128) + 128);
        buffer[2] = static_cast<uint8_t>(textValue(text, "HUE", -128) + 128);
        return 1;
    }
    // Only a reply that fits whole is copied, never a cut one; *length then becomes its size.
    if (replyLength <= *length) {
        std::memcpy(buffer, reply.data(), static_cast<size_t>(replyLength));
        *length = replyLength;
    }
    return 1;
}

int CKorvelStream::SetControlCGI(int option, uint8_t* record, int* length) {
    tagStreamSession* s = session();
    if (!s || !record || !length || *length < 0) return 0;
    std::string_view path = KorvelCgiPath(kCgiSetSysCfg);
    if (option == kOptionImg) path = KorvelCgiPath(kCgiSetColor);
    if (option == kOptionSearchPlay) path = KorvelCgiPath(kCgiSearchPlayBack);
    CmdString cmd(path);
    if (option == kOptionSearchPlay) {
        // The record must hold the whole structure, since it is copied out in full before its
        // fields are read.
        if (*length < static_cast<int>(sizeof(tagStreamSearchRecord))) return 0;
        tagStreamSearchRecord search;
        std::memcpy(&search, record, sizeof search);
        if (search.timeSearch) {
            cmd.AddText("searchType", "time");
        } else {
            cmd.AddText("searchType", "event");
            cmd.AddNumber("channelNum", search.channelNum);
            cmd.AddNumber("eventType", search.eventType);
        }
    } else if (option != kOptionImg) {
        const std::string name(KorvelOptionName(option));
        if (name.empty()) return 0;
        cmd.AddText("Option", name.c_str());
    }
    cmd.AddText("Cookie", s->sessionId);
    // Reverses the shift made in SendControlCGI: a stored 100 goes out as -28. The caller's record
    // is changed too, keeping the low byte of the shifted value, here 228.
    if (option == kOptionImg && s->deviceKind == 2) {
        if (*length < 3) return 0;
        const int brightness = record[0] - 128;
        const int hue = record[2] - 128;
        record[0] = static_cast<uint8_t>(brightness);
        record[2] = static_cast<uint8_t>(hue);
        cmd.AddNumber("CON", record[1]);
        cmd.AddNumber("BRI", brightness);
        cmd.AddNumber("HUE", hue);
    }
    // The image and search options carry everything in the query; the others send the record
    // itself as the body.
    const bool withBody = option != kOptionImg && option != kOptionSearchPlay;
    const int result = HttpRequest(cmd.c_str(), withBody ? record : nullptr, withBody ? *length : 0, nullptr, 0,
                                   nullptr, 10, 10);
    // Negative status codes are folded into 0, so callers learn only whether the write was
    // accepted.
    return result == 1 ? 1 : 0;
}

// --- frames ---------------------------------------------------------------------------------

int CKorvelStream::RecvControl() { return 0; }

int CKorvelStream::Recv(int socket) {
    tagStreamSession* s = session();
    if (!s) return -7;
    KorvelFrameState& st = s->frame;
    // Moves the unread tail to the front to make room: with fill 1000 and readPosition 700, 300
    // bytes move and fill becomes 300.
    if (st.readPosition > 0) {
        const int tail = st.fill - st.readPosition;
        std::memmove(st.receive, st.receive + st.readPosition, static_cast<size_t>(tail));
        st.fill = tail;
        st.readPosition = 0;
    }
    const int room = KorvelFrameState::kReceiveCapacity - st.fill;
    if (room <= 0) return 1;  // the buffer waits for GetFrame
    ssize_t n;
    // Never blocks, even if the socket has nothing to read; a call interrupted by a signal is
    // simply repeated.
    do {
        n = recv(socket, st.receive + st.fill, static_cast<size_t>(room), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return 1;  // nothing after all: no end of stream
    // 0 means the peer closed the connection. Unread bytes are dropped along with it, so frames
    // still wanted must be taken before this call.
    if (n <= 0) {
        st.fill = st.readPosition = 0;
        return -7;
    }
    st.fill += static_cast<int>(n);
    return 1;
}

int CKorvelStream::Reserved17() { return 1; }

int CKorvelStream::SetRecvLength(int length) {
    tagStreamSession* s = session();
    if (!s) return 1;
    KorvelFrameState& st = s->frame;
    // For bytes put into the receive buffer directly. A negative length counts as 0 and the sum is
    // capped at the capacity, so later reads stay inside the buffer.
    const int fill = std::max(0, length) + std::max(0, st.readPosition);
    st.fill = std::min(fill, static_cast<int>(KorvelFrameState::kReceiveCapacity));
    st.readPosition = 0;
    return 1;
}

// Returns 1 with a frame, 0 when the assembly succeeded but no frame is ready yet, and -1 without
// a session or frame buffer; other results come straight from KorvelAssemble.
int CKorvelStream::GetFrame(const uint8_t** data, uint32_t* length, tagStreamFrameInfo* info) {
    tagStreamSession* s = session();
    if (!s || !media_->frameBuffer) return -1;
    KorvelFrameState& st = s->frame;
    const int result = KorvelAssemble(st, *media_->frameBuffer, s->newHeader == 1, streamFormat_, &s->quality);
    if (result != 1) return result;
    if (!st.frameReady) return 0;

    frameCount_ += 1.0f;
    // The rate changes only when the timer's interval has passed; in between, each frame reports
    // the last figure, which is 0 until the first interval ends.
    if (frameTimer_.IntervalPassed(1000)) {
        framesPerSecond_ = frameCount_;
        frameCount_ = 0;
    }
    // Hands out the session's own pointer without copying the frame, so the caller must not free
    // it.
    if (data) *data = st.frameData;
    if (length) *length = st.frameLength;
    if (info) {
        const KorvelUnitHeader& u = st.unit;
        *info = tagStreamFrameInfo{};
        info->width = st.width;
        info->height = st.height;
        info->streamFormat = streamFormat_;
        info->hasTime = u.hasTime ? 1 : 0;
        // Without a time in the unit, the field keeps the value from the reset above, and hasTime
        // says so.
        if (u.hasTime) info->time = u.time;
        info->valueA = u.valueA;
        info->valueB = u.valueB;
        info->valueC = u.valueC;
        info->framesPerSecond = framesPerSecond_;
        info->valueD = u.valueD;
        // Quality 0 reports 2, 2 reports 4, and anything else 3. It is read after KorvelAssemble,
        // which was given a pointer to it.
        info->qualityCode = s->quality == 0 ? 2 : s->quality == 2 ? 4 : 3;
        info->timeCounterMs = u.timeCounterMs;
    }
    return 1;
}

void CKorvelStream::SetChannel(int channel) { channel_ = channel; }
int CKorvelStream::Reserved21() { return 1; }

int CKorvelStream::ConfigRequest(const char* credentials, const char* request, char** reply, int* length) {
    // Passes the stream itself along, so the configuration code can send its requests through this
    // object's session.
    return KorvelConfigRequest(*this, credentials, request, reply, length);
}
int CKorvelStream::FreeBuffer(char* buffer) { return KorvelFreeBuffer(buffer); }
int CKorvelStream::Reserved4() { return 0; }
int CKorvelStream::Reserved5() { return 0; }

IKorvelStream* CreateIKorvelStream() { return new CKorvelStream(); }
