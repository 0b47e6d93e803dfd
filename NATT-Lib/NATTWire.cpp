/*
 * Builds and parses the texts and byte records exchanged with the cloud servers, the control
 * connection and the tunnels. For a cloud request, cloudRequestPath and cloudRequestText make the
 * GET text, httpReplyBody cuts the body out of the reply, and applyCloudAnswer stores the result
 * in CloudFields, from which later paths are built. The order of requests therefore matters. On
 * the tunnel side, dispatchRecords pulls records from a ByteSource and hands them to a RecordSink,
 * while RelayChunkReader removes the relay framing so that its caller sees payload bytes only.
 */
#include "NATT-Lib/NATTWire.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/Url.h"
#include "compat/md5.h"

namespace natt {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Whole-text decimal of at most 9 digits; false otherwise.
bool parseSmallDecimal(std::string_view text, long& out) {
    // Nine digits keep the value at 999999999 or less, which fits even a 32-bit long. On failure
    // out is left alone.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// atoi-like: optional sign and leading digits, saturating instead of overflowing.
long leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Holding v at one above INT_MAX keeps the next multiplication well inside long long,
        // however many digits follow.
        if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
    }
    return static_cast<long>(negative ? -v : v);
}

// Splits at line feeds and skips empty lines. A carriage return stays at the end of its line. The
// views point into body, which must outlive them.
std::vector<std::string_view> nonEmptyLines(std::string_view body) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        if (end > start) lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Cuts the text to width - 1 bytes and writes no terminator; that comes from the zeros the record
// was filled with.
void writeText(uint8_t* field, size_t width, std::string_view text) {
    size_t n = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), n);
}

// A field with no terminator is read as width characters and not beyond.
std::string textAt(const uint8_t* field, size_t width) {
    const char* p = reinterpret_cast<const char*>(field);
    return std::string(p, strnlen(p, width));
}

// A "KEY=" answer: stores the key and the session id derived from `name` into `target`.
int keyAnswer(std::string_view body, std::string_view name, CloudFields& f, char (&target)[64]) {
    if (!startsWith(body, "KEY=")) return kCloudFailed;
    if (!copyText(f.key, body.substr(4))) return kCloudFailed;
    return copyText(target, sessionIdFor(name, f.key)) ? kCloudOk : kCloudFailed;
}

int urlAnswer(std::string_view body, char (&target)[80]) {
    if (!startsWith(body, "URL=")) return kCloudFailed;
    return copyText(target, body.substr(4)) ? kCloudOk : kCloudFailed;
}

// Region and rendezvous lists: the first line's key names the stored URL; with `uuid` a UUID
// line follows; then the cloud host list.
int listAnswer(std::string_view body, std::string_view firstKey, char (&firstTarget)[80], bool uuid, bool resetIndex,
               CloudFields& f) {
    const auto lines = nonEmptyLines(body);
    size_t i = 0;
    // Takes the current line only if it starts with key, so the lines must come in the fixed order
    // and a miss ends the parsing.
    auto next = [&](std::string_view key, std::string_view& value) {
        if (i >= lines.size() || !startsWith(lines[i], key)) return false;
        value = lines[i++].substr(key.size());
        return true;
    };
    std::string_view value;
    if (!next(firstKey, value) || !copyText(firstTarget, value)) return kCloudFailed;
    if (uuid) {
        if (!next("UUID=", value)) return kCloudFailed;
        // Exactly 36 characters are needed, so even a carriage return left on the line gives
        // kCloudBadUUID.
        if (value.size() != 36) return kCloudBadUUID;
        copyText(f.peerUUID, value);
    }
    if (!next("GlobalServerURLs:", value)) return kCloudFailed;
    if (!next("TotalNumber=", value)) return kCloudFailed;
    // Only the low byte of the number counts, and then the cap applies: 300 becomes 44, and -1
    // becomes 255, before kCloudHostMax limits them.
    const int count =
        std::min(static_cast<int>(static_cast<unsigned long>(leadingNumber(value)) & 0xFF), kCloudHostMax);
    for (int h = 0; h < count; ++h) {
        // The first five characters are dropped, so "URL1=host" stores "host".
        if (i >= lines.size() || !startsWith(lines[i], "URL") || lines[i].size() < 5) return kCloudFailed;
        if (!copyText(f.cloudHosts[h], lines[i++].substr(5))) return kCloudFailed;
    }
    // The count is stored only after all hosts were read. A failure before this keeps the old
    // count, though the first URL and some hosts may already be new.
    f.hostCount = static_cast<uint8_t>(count);
    if (resetIndex) f.currentHostIndex = 0;
    return kCloudOk;
}

}  // namespace

// Copies all or nothing: src must be shorter than capacity to leave room for the terminator, and
// text that does not fit leaves dst empty, not cut. With capacity 0 dst is not touched.
bool copyText(char* dst, size_t capacity, std::string_view src) {
    if (capacity == 0) return false;
    if (src.size() >= capacity) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src.data(), src.size());
    dst[src.size()] = '\0';
    return true;
}

std::string percentEncode(std::string_view text) {
    return compat::percentEncode(text);
}

// Accepts "host", "host:80", "[::1]" and "[::1]:80"; port stays 0 when none is given. A colon with
// no number after it or a port outside 1 to 65535 fails. host may already be written when false is
// returned.
bool splitHostPort(std::string_view text, std::string& host, int& port) {
    port = 0;
    std::string_view portText;
    if (startsWith(text, "[")) {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // Exactly one colon separates host and port. Text with several, such as "::1", goes to the
        // last branch and is taken whole as the host.
        size_t colon = text.find(':');
        host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
        if (portText.empty()) return false;
    } else {
        host = std::string(text);
    }
    if (host.empty()) return false;
    if (!portText.empty()) {
        long v = 0;
        if (!parseSmallDecimal(portText, v) || v < 1 || v > 65535) return false;
        port = static_cast<int>(v);
    }
    return true;
}

// ---- Cloud ------------------------------------------------------------------------------

std::string cloudRequestPath(int kind, const CloudQuery& q, const CloudFields& f) {
    // The path combines the caller's query with fields that earlier answers filled, so a kind that
    // carries sid needs a KEY request before it. Free text such as data, account and password is
    // percent-encoded; ids and UUIDs go in as they are.
    const std::string& own = q.ownUUID;
    const std::string peer = f.peerUUID;
    const std::string sid = f.sessionId;
    auto enc = percentEncode;
    std::string p;
    switch (kind) {
        // The KEY kinds differ in the name they send. applyCloudAnswer hashes the same name with
        // the returned key, so both switches must agree for each kind.
        case 0: p = "/cgi-bin/GetRelayKey.cgi?KEY=" + q.clientNameBase; break;
        case 2:
        case 8: p = "/cgi-bin/GetRelayKey.cgi?KEY=" + own; break;
        case 3:
        case 9:
        case 22:
        case 23:
        case 24: p = "/cgi-bin/GetRelayKey.cgi?KEY=" + peer; break;
        case 4: p = "/cgi-bin/GlobalLogin.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Server&UUID=" + own; break;
        case 5:
            p = "/cgi-bin/GlobalLogin.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Client&HOSTNAME=" + enc(q.data) +
                "&Captcha-input=" + enc(q.captchaInput) + "&Captcha-key=" + enc(q.captchaKey);
            break;
        case 6: p = "/cgi-bin/RegionLogin.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Server&UUID=" + own; break;
        case 7: p = "/cgi-bin/RegionLogin.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Client&UUID=" + peer; break;
        case 10: p = "/cgi-bin/NATTLogin.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Server&UUID=" + own; break;
        case 11: p = "/cgi-bin/NATTLogin.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Client&UUID=" + peer; break;
        case 12:
        case 13:
            p = "/cgi-bin/RelayLogin.cgi?SESSIONID=" + sid +
                (kind == 12 ? "&DEVICE-TYPE=Server&UUID=" + own : "&DEVICE-TYPE=Client&UUID=" + peer) +
                "&Username=" + enc(q.account) + "&Password=" + enc(q.password);
            break;
        case 14:
            p = "/cgi-bin/RelayServer.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Server&UUID=" + own + "&ID=" + enc(q.data);
            break;
        case 15:
            // This kind carries relaySessionId, which kind 23 fills, and not sessionId.
            p = "/cgi-bin/RelayServer.cgi?username=" + enc(q.account) + "&password=" + enc(q.password) +
                "&SESSIONID=" + std::string(f.relaySessionId) + "&DEVICE-TYPE=Client&UUID=" + peer +
                "&ID=" + enc(q.data) + "&IsSetting=" + std::to_string(q.settingMode) + "&PhoneID=" + enc(q.pushToken);
            break;
        case 16: p = "/cgi-bin/UpdateURLInfo.cgi?SESSIONID=" + sid + "&HOSTNAME=new_hostname&UUID=UID"; break;
        case 17: p = "/cgi-bin/isSessionIDValid.cgi?SESSIONID=" + sid; break;
        case 18: p = "/cgi-bin/GetAvailableZServer.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Server&UUID=" + own; break;
        case 19:
            p = "/cgi-bin/GetAvailableZServer.cgi?SESSIONID=" + sid + "&DEVICE-TYPE=Client&HOSTNAME=" + enc(q.data);
            if (q.settingMode) p += "&Captcha-input=" + enc(q.captchaInput) + "&Captcha-key=" + enc(q.captchaKey);
            break;
        case 20:
        case 21:
            p = "/cgi-bin/GetAvailableRelayServer.cgi?SESSIONID=" + sid +
                (kind == 20 ? "&DEVICE-TYPE=Server&UUID=" + own : "&DEVICE-TYPE=Client&UUID=" + peer) +
                "&Username=" + enc(q.account) + "&Password=" + enc(q.password);
            break;
        // Kinds 24, 25 and 26 form a chain: 24 fills sid, 25 sends it and fills
        // holePunchSessionId, and 26 sends both to get the peer's address and port.
        case 25: p = "/cgi-bin/RequestHolePunchConnect.cgi?SID=" + std::string(f.sid) + "&UUID=" + peer; break;
        case 26:
            p = "/cgi-bin/GetPeerNetInfo.cgi?SID=" + std::string(f.sid) + "&UUID=" + peer +
                "&HSID=" + std::string(f.holePunchSessionId);
            break;
        default: return {};
    }
    // A path that is too long comes back empty, just like an unknown kind, so one test for empty
    // covers both.
    return p.size() > kCloudPathMax ? std::string() : p;
}

std::string cloudRequestText(const std::string& path, const std::string& hostHeader) {
    return "GET " + path +
           " HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; "
           "Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\nHost: " +
           hostHeader + "\r\nConnection: Keep-Alive\r\n\r\n";
}

// These replies are a two-letter code for relayAnswerResult; applyCloudAnswer has no case for them
// and would return kCloudFailed.
bool cloudKindAnswersTwoBytes(int kind) { return kind == 14 || kind == 15; }

int relayAnswerResult(std::string_view a) {
    if (a == "AC") return kCloudRelayAC;
    if (a == "BZ") return kCloudRelayBZ;
    if (a == "NQ") return kCloudRelayNQ;
    if (a == "OK") return kCloudOk;
    return kCloudFailed;
}

// Keeps no state, so it can be run again as more bytes arrive. Until the blank line is there, the
// default result is returned.
HttpReplyScan scanHttpReply(std::string_view reply) {
    HttpReplyScan s;
    size_t end = reply.find("\r\n\r\n");
    if (end == std::string_view::npos) return s;
    s.headerComplete = true;
    s.bodyOffset = end + 4;
    std::string_view header = reply.substr(0, end);
    size_t sp1 = header.find(' ');
    if (sp1 != std::string_view::npos) {
        size_t sp2 = header.find(' ', sp1 + 1);
        std::string_view code =
            header.substr(sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp1 - 1);
        long v = 0;
        if (parseSmallDecimal(code, v)) s.status = static_cast<int>(v);
    }
    size_t cl = header.find("Content-Length");
    // 16 is the length of "Content-Length: " with its one space; the name is matched
    // case-sensitively.
    if (cl != std::string_view::npos && cl + 16 <= header.size()) {
        // The search runs in reply and not in header, because the line end of the last header line
        // lies just past header.
        std::string_view rest = reply.substr(cl + 16);
        size_t eol = rest.find("\r\n");
        long v = 0;
        if (eol != std::string_view::npos && parseSmallDecimal(rest.substr(0, eol), v)) {
            s.hasContentLength = true;
            s.contentLength = v;
            s.expectedTotal = s.bodyOffset + static_cast<size_t>(v);
        }
    }
    return s;
}

// Returns 1 with body set, 0 when at most 4 body bytes are there, and -1 for an incomplete header,
// a status other than 200, no length or a body still too short. Bytes beyond Content-Length are
// cut off.
int httpReplyBody(std::string_view reply, std::string_view& body) {
    HttpReplyScan s = scanHttpReply(reply);
    if (!s.headerComplete || s.status != 200 || !s.hasContentLength) return -1;
    std::string_view received = reply.substr(s.bodyOffset);
    if (received.size() <= 4) return 0;
    if (received.size() < static_cast<size_t>(s.contentLength)) return -1;
    body = received.substr(0, static_cast<size_t>(s.contentLength));
    return 1;
}

// The MD5 of name_key is written as 32 lowercase hex digits, and those digits, not the 16 raw
// bytes, are Base64-encoded. That gives 44 characters, which with the terminator fit the 64-byte
// buffer.
std::string sessionIdFor(std::string_view name, std::string_view key) {
    std::string text = std::string(name) + "_" + std::string(key);
    char hex[33];
    md5_hex_lower(hex, text.c_str());
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(hex), 32);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Stores the answer to a request of this kind in f and returns its result code. q must carry the
// names the request was built from, since the KEY kinds hash them. A failing answer may leave some
// fields already changed.
int applyCloudAnswer(int kind, std::string_view body, const CloudQuery& q, CloudFields& f) {
    body = body.substr(0, body.find('\0'));  // the answer is a text
    switch (kind) {
        case 0: return keyAnswer(body, q.clientNameBase, f, f.sessionId);
        case 2:
        case 8: return keyAnswer(body, q.ownUUID, f, f.sessionId);
        case 3:
        case 9:
        case 22: return keyAnswer(body, std::string(f.peerUUID), f, f.sessionId);
        // Kinds 23 and 24 write to fields of their own, so sessionId survives them.
        case 23: return keyAnswer(body, std::string(f.peerUUID), f, f.relaySessionId);
        case 24: return keyAnswer(body, std::string(f.peerUUID), f, f.sid);
        case 4:
            // Refusals are tested before the list, which would turn them into a plain
            // kCloudFailed. Matching is case-sensitive: kind 5 looks for "Unknown", kinds 4, 18
            // and 19 for "unknown".
            if (startsWith(body, "unknown")) return kCloudServerUnknown;
            return listAnswer(body, "RegionServerUrl=", f.regionServerURL, false, false, f);
        case 5:
            if (startsWith(body, "ERROR: Captcha error!!")) return kCloudCaptcha;
            if (startsWith(body, "Unknown")) return kCloudUnknown;
            return listAnswer(body, "RegionServerUrl=", f.regionServerURL, true, false, f);
        case 6:
        case 7: return urlAnswer(body, f.rendezvousServerURL);
        case 10:
        case 11: return urlAnswer(body, f.loginServerURL);
        case 12:
        case 13:
        case 20:
        case 21: return urlAnswer(body, f.relayServerURL);
        case 16: return kCloudOk;
        case 17: return startsWith(body, "Result=") ? kCloudOk : kCloudFailed;
        case 18:
            if (startsWith(body, "unknown")) return kCloudServerUnknown;
            return listAnswer(body, "ZServerURL=", f.rendezvousServerURL, false, true, f);
        case 19:
            if (startsWith(body, "ERROR: Captcha error!!")) return kCloudCaptcha;
            if (startsWith(body, "unknown")) return kCloudUnknown;
            if (startsWith(body, "registered")) return kCloudRegistered;
            return listAnswer(body, "ZServerURL=", f.rendezvousServerURL, true, true, f);
        case 25:
            if (startsWith(body, "result=") || !startsWith(body, "SessionID=")) return kCloudFailed;
            return copyText(f.holePunchSessionId, body.substr(10)) ? kCloudOk : kCloudFailed;
        case 26: {
            if (startsWith(body, "result=")) return kCloudFailed;
            const auto lines = nonEmptyLines(body);
            if (lines.size() < 2 || !startsWith(lines[0], "URL=") || !startsWith(lines[1], "Port="))
                return kCloudFailed;
            if (!copyText(f.peerAddress, lines[0].substr(4))) return kCloudFailed;
            std::string_view port = lines[1].substr(5);
            // nonEmptyLines leaves a carriage return on the line, and parseSmallDecimal would
            // refuse the port because of it.
            if (!port.empty() && port.back() == '\r') port.remove_suffix(1);
            long v = 0;
            if (!parseSmallDecimal(port, v) || v < 1 || v > 65535) return kCloudFailed;
            f.peerPort = static_cast<int>(v);
            return kCloudOk;
        }
        default: return kCloudFailed;
    }
}

// ---- Control records --------------------------------------------------------------------

size_t controlRecordSize(int32_t type) {
    // For types 6 and 20 the size includes the 4-byte type, as parseControlAnswer expects; 0 means
    // the type is not known here.
    switch (type) {
        case 3: return 108;
        case 6: return 40;
        case 16: return 20;
        case 20: return 140;
        default: return 0;
    }
}

// Works byte by byte, so alignment and host byte order do not matter. The unsigned casts keep a
// top byte of 0x80 or more from being shifted into the sign bit of an int.
int32_t readLE32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int64_t readLE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}

void writeLE32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// Offsets 4, 68 and 132 each begin a 64-byte field for at most 63 characters; longer text is cut
// without notice. The last field ends at 196, which kRouteRequestSize must cover.
std::vector<uint8_t> buildRouteRequest(std::string_view peerUUID, std::string_view rendezvousURL,
                                       std::string_view sid) {
    std::vector<uint8_t> r(kRouteRequestSize, 0);
    writeLE32(&r[0], 2);
    writeText(&r[4], 64, peerUUID);
    writeText(&r[68], 64, rendezvousURL);
    writeText(&r[132], 64, sid);
    return r;
}

// The client id goes in twice, at 72 and 200, and the version both as text and as a number. The
// last write ends at 268, so the record must not be smaller.
std::vector<uint8_t> buildClientRegister(const ClientRegister& c) {
    std::vector<uint8_t> r(kClientRegisterSize, 0);
    writeLE32(&r[0], 5);
    writeText(&r[4], 32, c.localAddress);
    writeLE32(&r[36], c.localPort);
    writeText(&r[40], 32, c.clientNameBase);
    writeText(&r[72], 64, c.clientId);
    writeText(&r[136], 32, c.clientName);
    writeText(&r[168], 32, c.version);
    writeText(&r[200], 64, c.clientId);
    writeLE32(&r[264], versionNumber(c.version));
    return r;
}

// The push token takes 256 bytes from offset 196, so the record needs at least 452. Account and
// password keep at most 31 characters each.
std::vector<uint8_t> buildRelayRequest(std::string_view clientId, std::string_view peerUUID, std::string_view account,
                                       std::string_view password, std::string_view pushToken) {
    std::vector<uint8_t> r(kRelayRequestSize, 0);
    writeLE32(&r[0], 18);
    writeText(&r[4], 64, clientId);
    writeText(&r[68], 64, peerUUID);
    writeText(&r[132], 32, account);
    writeText(&r[164], 32, password);
    writeText(&r[196], 256, pushToken);
    return r;
}

// "V1.2.3" becomes 1 * 10000000 + 2 * 10000 + 3 = 10020003. The first character is dropped
// whatever it is. Fewer than three parts, or a part that does not start with a digit, gives 0;
// text after the digits and a fourth part are ignored.
int32_t versionNumber(std::string_view version) {
    if (version.empty()) return 0;
    version.remove_prefix(1);
    long parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t dot = version.find('.');
        const std::string_view part = version.substr(0, dot);
        if (part.empty() || part[0] < '0' || part[0] > '9') return 0;
        parts[i] = leadingNumber(part);
        version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
        if (i < 2 && dot == std::string_view::npos) return 0;
    }
    return static_cast<int32_t>(parts[0] * 10000000 + parts[1] * 10000 + parts[2]);
}

// Types 6 and 20 are accepted only at their exact size, which keeps the text fields inside the
// record: 8 + 32 = 40 and 76 + 64 = 140. With 4 bytes or more, out.type is set even when the
// result is false.
bool parseControlAnswer(const uint8_t* record, size_t size, ControlAnswer& out) {
    if (size < 4) return false;
    out.type = readLE32(record);
    if (out.type == 6 && size == 40) {
        out.code = readLE32(record + 4);
        out.text = textAt(record + 8, 32);
        return true;
    }
    if (out.type == 20 && size == 140) {
        out.code = readLE32(record + 4);
        out.text = textAt(record + 76, 64);
        return true;
    }
    return false;
}

// ---- Tunnel records ---------------------------------------------------------------------

RecordShape recordShape(int32_t first) {
    // The named values are matched before the length test. A data record announces its payload
    // plus 8, so 9 is the smallest and means one payload byte. rest counts what follows the first
    // word and the connection id.
    if (first > kRecordMax) return {};
    switch (first) {
        case kRecordClose: return {RecordKind::Close, 4};
        case kRecordOpenAnswer: return {RecordKind::OpenAnswer, 20};
        case kRecordKeepAlive: return {RecordKind::KeepAlive, 0};
        default: break;
    }
    if (first >= 9) return {RecordKind::Data, first - 8};
    return {};
}

std::vector<uint8_t> buildOpenRecord(int32_t connectionId, int32_t devicePort, int32_t localSocket) {
    std::vector<uint8_t> r(28, 0);
    writeLE32(&r[0], kRecordOpenLength);
    writeLE32(&r[4], connectionId);
    writeLE32(&r[8], 16);
    writeLE32(&r[12], devicePort);
    writeLE32(&r[16], localSocket);
    writeLE32(&r[20], connectionId);
    writeLE32(&r[24], 0);
    return r;
}

// The id is repeated after the first 8 bytes; those 4 bytes are the rest that recordShape gives
// for a close.
std::vector<uint8_t> buildCloseRecord(int32_t connectionId) {
    std::vector<uint8_t> r(12, 0);
    writeLE32(&r[0], kRecordClose);
    writeLE32(&r[4], connectionId);
    writeLE32(&r[8], connectionId);
    return r;
}

std::vector<uint8_t> buildKeepAliveRecord() {
    std::vector<uint8_t> r(8, 0);
    writeLE32(&r[0], kRecordKeepAlive);
    writeLE32(&r[4], kRecordKeepAlive);
    return r;
}

// The counterpart of recordShape: 100 payload bytes are announced as 108. payloadLength must be at
// least 1, since 8 is not read as data, and at most kRecordMax - 8.
void buildDataHeader(uint8_t header[8], int32_t connectionId, int32_t payloadLength) {
    writeLE32(header, payloadLength + 8);
    writeLE32(header + 4, connectionId);
}

// Returns true only when the sink wants no more; a failed read or a malformed record returns
// false. Each record is a length or type word, the connection id and then rest bytes.
bool dispatchRecords(ByteSource& source, RecordSink& sink) {
    uint8_t buffer[kRecordMax];
    for (;;) {
        if (!source.readExact(buffer, 4)) return false;
        const int32_t first = readLE32(buffer);
        // This limit also keeps a data body inside buffer, since its rest is at most kRecordMax -
        // 8.
        if (first > kRecordMax) return false;
        if (!source.readExact(buffer, 4)) return false;
        const int32_t id = readLE32(buffer);
        const RecordShape shape = recordShape(first);
        if (shape.kind == RecordKind::Bad) return false;
        // The body is read even for kinds the sink is not told about; otherwise the next record
        // would be read from the middle of this one.
        if (shape.rest > 0 && !source.readExact(buffer, static_cast<size_t>(shape.rest))) return false;
        // onData gets a pointer into buffer, which the next record overwrites, so the sink must
        // use or copy the bytes before it returns.
        if (shape.kind == RecordKind::Close)
            sink.onClose(id);
        else if (shape.kind == RecordKind::Data)
            sink.onData(id, buffer, shape.rest);
        if (!sink.keepGoing()) return true;
    }
}

// ---- Relay chunks -----------------------------------------------------------------------

ChunkMagic chunkMagic(const uint8_t header[8]) {
    if (std::memcmp(header, "KRV0", 4) == 0) return ChunkMagic::Data;
    if (std::memcmp(header, "KRV1", 4) == 0) return ChunkMagic::Status;
    return ChunkMagic::Unknown;
}

// The upper bound protects the fixed body buffer in readHeader, and the signed comparison refuses
// negative lengths.
bool relayStatusLengthValid(int32_t length) {
    return length >= static_cast<int32_t>(kRelayStatusMin) && length <= static_cast<int32_t>(kRelayStatusMax);
}

// Reads up to the status byte at offset 60, so kRelayStatusMin must be at least 61. An account of
// the full 32 characters needs 33 bytes in out.account.
bool parseRelayStatus(const uint8_t* body, size_t length, RelayStatus& out) {
    if (length < kRelayStatusMin) return false;
    const std::string account = textAt(body + 4, 32);
    std::memcpy(out.account, account.data(), account.size());
    out.account[account.size()] = '\0';
    out.remainingTime = static_cast<uint64_t>(readLE64(body + 36));
    out.remainingData = static_cast<uint64_t>(readLE64(body + 44));
    out.third = static_cast<uint64_t>(readLE64(body + 52));
    out.status = body[60];
    return true;
}

// Returns the count of payload bytes that follow, 0 when a read fails, and -1 for an unknown magic
// or a bad status length. A status block sits between header and payload; it goes to onStatus_,
// and the count is still returned.
int32_t RelayChunkReader::readHeader() {
    uint8_t header[8];
    if (!raw_.readExact(header, 8)) return 0;
    const int32_t count = readLE32(header + 4);
    switch (chunkMagic(header)) {
        case ChunkMagic::Data: return count;
        case ChunkMagic::Status: {
            uint8_t lengthBytes[4];
            if (!raw_.readExact(lengthBytes, 4)) return 0;
            const int32_t length = readLE32(lengthBytes);
            if (!relayStatusLengthValid(length)) return -1;
            uint8_t body[kRelayStatusMax];
            if (!raw_.readExact(body, static_cast<size_t>(length))) return 0;
            RelayStatus status;
            if (parseRelayStatus(body, static_cast<size_t>(length), status) && onStatus_) onStatus_(context_, status);
            return count;
        }
        case ChunkMagic::Unknown: break;
    }
    return -1;
}

// Fills buffer across chunk borders; counter keeps what is left of the current chunk between
// calls. With 100 left, a read of 120 takes 100, reads the next header and takes 20 more. On
// failure buffer may be partly filled.
bool RelayChunkReader::readExact(uint8_t* buffer, size_t length) {
    while (length > 0) {
        if (counter <= 0) {
            const int32_t count = readHeader();
            // Covers the 0 and -1 of readHeader and also ends the read on chunks of 1 to 3 bytes.
            if (count <= 3) return false;
            counter = count;
        }
        const size_t n = std::min(length, static_cast<size_t>(counter));
        if (!raw_.readExact(buffer, n)) return false;
        counter -= static_cast<int32_t>(n);
        buffer += n;
        length -= n;
    }
    return true;
}

// ---- Decisions --------------------------------------------------------------------------

uint32_t lowerControlTimeout(uint32_t currentMs, uint32_t argumentMs) {
    // Takes 2 s off the argument, with 0 standing for 58000: 0 gives 56000 and 30000 gives 28000.
    // The result is never above currentMs.
    const uint32_t candidate = (argumentMs == 0 ? 58000u : argumentMs) - 2000u;
    return candidate < currentMs ? candidate : currentMs;
}

// An id "abc" at second 1700000000 gives "1700000000-mobile_abc".
std::string holePunchDatagram(int64_t seconds, std::string_view holePunchSessionId) {
    return std::to_string(static_cast<int>(seconds)) + "-mobile_" + std::string(holePunchSessionId);
}

PathChoice choosePath(int method, bool udtAnswered, bool udtValid, bool relayAnswered, bool relayValid) {
    // Method 3 wants a path to have answered as well as be valid; other methods look at validity
    // alone. In both cases UDT goes before the relay.
    if (method == 3) {
        if (udtAnswered && udtValid) return PathChoice::UDT;
        if (relayAnswered && relayValid) return PathChoice::Relay;
        return PathChoice::None;
    }
    if (udtValid) return PathChoice::UDT;
    if (relayValid) return PathChoice::Relay;
    return PathChoice::None;
}

std::string registryKey(std::string_view prefix, int code) { return std::string(prefix) + "_" + std::to_string(code); }

}  // namespace natt
