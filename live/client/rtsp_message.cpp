/*
 * Turns the text at the front of a receive buffer into a message, and turns single header values
 * into numbers and small structs. parse_message comes first: it reads the start line, collects the
 * name/value pairs and returns the offset where a body would begin. get_header then finds a value,
 * which is handed to the reader for that header. Text that is kept is copied into strings, so a
 * parsed message does not depend on the buffer. Replies go the other way: add_header and
 * copy_headers fill a message and format_reply writes it out.
 */
#include "live/client/rtsp_message.h"

#include "live/client/live_scan.h"

namespace live {
namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Skips optional spaces, an optional CR and the mandatory LF at `i`.
bool endLine(std::string_view b, size_t& i) {
    while (i < b.size() && b[i] == ' ') ++i;
    if (i < b.size() && b[i] == '\r') ++i;
    if (i >= b.size() || b[i] != '\n') return false;
    ++i;
    return true;
}

// Fills the start-line fields of `out` and moves `i` to the first header line. On false, `out` may
// already hold some of the fields, so its content counts only after success.
bool parseStartLine(std::string_view b, size_t& i, message& out) {
    size_t firstSpace = b.find(' ');
    size_t firstSlash = b.find('/');
    if (firstSpace == std::string_view::npos && firstSlash == std::string_view::npos) return false;
    if (firstSlash < firstSpace) {
        out.is_response = true;
        while (i < b.size() && b[i] != '\0' && !isLineEnd(b[i]) && b[i] != ' ') ++i;
        if (i >= b.size() || b[i] != ' ') return false;
        out.protocol.assign(b.substr(0, i));
        while (i < b.size() && b[i] == ' ') ++i;
        // Room for three digits and the space after them is checked once here, which keeps the
        // reads up to b[i + 3] in bounds.
        if (i + 4 > b.size()) return false;
        int code = 0;
        for (int k = 0; k < 3; ++k) {
            char c = b[i + static_cast<size_t>(k)];
            if (c < '0' || c > '9') return false;
            code = code * 10 + (c - '0');
        }
        // The space is required even with no reason text, so "RTSP/1.0 200" directly followed by
        // CRLF is rejected, while "RTSP/1.0 200 " gives an empty reason.
        if (b[i + 3] != ' ') return false;
        out.code = code;
        i += 4;
        while (i < b.size() && b[i] == ' ') ++i;
        size_t start = i;
        while (i < b.size() && b[i] != '\0' && !isLineEnd(b[i])) ++i;
        std::string_view reason = b.substr(start, i - start);
        while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
        out.reason.assign(reason);
        return endLine(b, i);
    }
    out.is_response = false;
    // A request line is three space-separated tokens in this order. An empty token fails, and so
    // does a fourth one, because endLine then finds text where the line should end.
    std::string* tokens[3] = {&out.method, &out.uri, &out.protocol};
    for (int k = 0; k < 3; ++k) {
        while (i < b.size() && b[i] == ' ') ++i;
        size_t start = i;
        while (i < b.size() && b[i] != '\0' && !isLineEnd(b[i]) && b[i] != ' ') ++i;
        if (i == start) return false;
        tokens[k]->assign(b.substr(start, i - start));
    }
    return endLine(b, i);
}

}  // namespace

long parse_message(std::string_view b, message& out) {
    // Clears what an earlier parse left behind, so a reused message does not gather headers from
    // two inputs.
    out = message{};
    if (b.size() <= 3) return -1;
    size_t i = 0;
    if (!parseStartLine(b, i, out)) return -1;
    for (;;) {
        // Running out of bytes before the empty line gives the same -1 as malformed text, so the
        // result alone does not tell a caller whether more data would help.
        if (i >= b.size()) return -1;
        // The empty line ends the block.
        if (b[i] == '\n') return static_cast<long>(i + 1);
        if (b[i] == '\r') {
            if (i + 1 < b.size() && b[i + 1] == '\n') return static_cast<long>(i + 2);
            return -1;
        }
        if (b[i] == ' ' || b[i] == '\t') return -1;  // folded lines are not read
        size_t start = i;
        while (i < b.size() && b[i] != '\0' && !isLineEnd(b[i]) && b[i] != ' ' && b[i] != ':') ++i;
        std::string_view name = b.substr(start, i - start);
        while (i < b.size() && b[i] == ' ') ++i;
        // The name stops at the first ':', at a blank, at a line end or at a NUL. Blanks before
        // the colon are skipped, so "CSeq : 3" reads as name "CSeq" and value "3". Later colons
        // stay in the value, as in a URL.
        if (i >= b.size() || b[i] != ':') return -1;
        ++i;
        while (i < b.size() && (b[i] == ' ' || b[i] == '\t')) ++i;
        start = i;
        while (i < b.size() && b[i] != '\0' && !isLineEnd(b[i])) ++i;
        std::string_view value = b.substr(start, i - start);
        if (i < b.size() && b[i] == '\r') ++i;
        // The value also stops at a NUL or a lone CR, and neither is followed by LF here, so such
        // a line fails the whole message.
        if (i >= b.size() || b[i] != '\n') return -1;
        ++i;
        if (out.headers.size() >= kMaxHeaders) return -1;
        out.headers.emplace_back(std::string(name), std::string(value));
    }
}

// The pointer refers into m.headers. Adding a header may reallocate that vector, so the pointer
// must not be used after add_header or after `m` is parsed into again.
const std::string* get_header(const message& m, std::string_view name) {
    for (const auto& [n, v] : m.headers)
        if (equalsNoCase(n, name)) return &v;
    return nullptr;
}

int add_header(message& m, std::string_view name, std::string_view value) {
    if (m.headers.size() >= kMaxHeaders) return -1;
    m.headers.emplace_back(std::string(name), std::string(value));
    return 0;
}

// `to` and `from` must be different messages, since appending to the vector being walked would
// invalidate the loop. Copying stops when `to` is full, and the count then covers only what was
// added.
int copy_headers(message& to, const message& from, std::string_view name) {
    int count = 0;
    for (const auto& [n, v] : from.headers) {
        if (!equalsNoCase(n, name)) continue;
        if (add_header(to, n, v) < 0) break;
        ++count;
    }
    return count;
}

// Writes only the header block; the body has to be sent separately. A length of zero or less
// leaves out Content-Length.
std::string format_reply(const message& reply, int bodyLength) {
    std::string out = reply.protocol + " " + std::to_string(reply.code) + " " + reply.reason + "\r\n";
    for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
    if (bodyLength > 0)
        out += "Content-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
    else
        out += "\r\n";
    return out;
}

std::optional<uint64_t> parse_content_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Ten digits reach at most 9999999999, which is more than 32 bits hold but far below the limit
    // of uint64_t, so the sum cannot overflow. Leading zeros count towards the ten.
    if (value.empty() || value.size() > 10) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

// Collects the fields in any order and decides only after the last one, because "unicast" may come
// after the ports or the destination. For "RTP/AVP/TCP;unicast;interleaved=0-1" the first field
// matches nothing and is ignored, and the result has channels 0 and 1 and an empty endpoint.
std::optional<TransportResponse> parseTransportResponse(std::string_view value) {
    TransportResponse r;
    bool unicast = false, haveServerPort = false, haveInterleaved = false, havePorts = false;
    std::string source, destination;
    uint16_t port1 = 0, port2 = 0;
    while (!value.empty()) {
        size_t end = value.find(';');
        std::string_view field = value.substr(0, end);
        value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
        if (field.empty()) continue;
        uint16_t p = 0;
        uint32_t a = 0, b = 0;
        if (scanAll(field, "server_port=%hu", {&p})) {
            r.server_port = p;
            haveServerPort = true;
        } else if (field.substr(0, 7) == "source=") {
            source.assign(field.substr(7));
        } else if (scanAll(field, "interleaved=%u-%u", {&a, &b})) {
            // Channel ids travel in one byte, so a pair with either number above 255 is ignored
            // and both ids keep their default of 255.
            if (a <= 255 && b <= 255) {
                r.rtp_channel_id = static_cast<uint8_t>(a);
                r.rtcp_channel_id = static_cast<uint8_t>(b);
                haveInterleaved = true;
            }
        } else if (field == "unicast") {
            unicast = true;
        } else if (field.substr(0, 12) == "destination=") {
            destination.assign(field.substr(12));
        } else if (scanAll(field, "port=%hu-%hu", {&port1, &port2})) {
            havePorts = true;
        }
    }
    // The multicast form is tested first and needs all three conditions. Its endpoint is the group
    // address and server_port takes the first port of the pair, replacing any server_port field.
    if (!unicast && !destination.empty() && havePorts) {
        r.endpoint = destination;
        r.server_port = port1;
        return r;
    }
    if (haveServerPort || haveInterleaved) {
        r.endpoint = source;
        return r;
    }
    return std::nullopt;
}

SessionHeader parseSessionHeader(std::string_view value) {
    SessionHeader s;
    size_t semi = value.find(';');
    s.id.assign(value.substr(0, semi));
    if (semi != std::string_view::npos) {
        int32_t t = 0;
        // The scanned part starts at the ';' itself, which is why the pattern begins with one. If
        // it does not match, the id is still returned and has_timeout stays false.
        if (scanAll(value.substr(semi), "; timeout = %d", {&t})) {
            s.timeout = t;
            s.has_timeout = true;
        }
    }
    return s;
}

// Scans into locals, so `start` and `end` are unchanged when false is returned. The closed form is
// tried before the open one.
bool read_npt_range(std::string_view value, double& start, double& end) {
    double a = 0, b = 0;
    if (scanAll(value, "npt = %g - %g", {&a, &b})) {
        start = a;
        end = b;
        return true;
    }
    std::string dash;
    // `dash` is read only to require the '-' after the start time; its content is not used.
    if (scanAll(value, "npt = %g %[-]", {&a, &dash})) {
        start = a;
        end = 0;
        return true;
    }
    return false;
}

RtpInfo read_rtp_info(std::string_view value) {
    RtpInfo info;
    // With no comma, find gives npos and substr keeps the whole value.
    value = value.substr(0, value.find(','));
    while (!value.empty()) {
        size_t end = value.find(';');
        std::string_view field = value.substr(0, end);
        value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
        while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
        uint16_t seq = 0;
        uint32_t t = 0;
        if (scanAll(field, "seq=%hu", {&seq})) {
            info.seq = seq;
            // The flags separate a missing field from a real 0, which is a valid sequence number
            // and timestamp.
            info.has_seq = true;
        } else if (scanAll(field, "rtptime=%u", {&t})) {
            info.rtptime = t;
            info.has_rtptime = true;
        }
    }
    return info;
}

std::optional<AuthChallenge> parseAuthChallenge(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && value[i] == ' ') ++i;
    size_t start = i;
    while (i < value.size() && value[i] != ' ') ++i;
    std::string_view scheme = value.substr(start, i - start);
    AuthChallenge c;
    if (equalsNoCase(scheme, "Digest"))
        c.kind = 1;
    else if (equalsNoCase(scheme, "Basic"))
        c.kind = 2;
    else
        return std::nullopt;
    bool haveRealm = false, haveNonce = false;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',' || value[i] == '\t')) ++i;
        start = i;
        while (i < value.size() && value[i] != '=' && value[i] != ',' && value[i] != ' ') ++i;
        std::string_view name = value.substr(start, i - start);
        while (i < value.size() && value[i] == ' ') ++i;
        // A word without '=' is dropped and the loop goes on. Each round passes at least one
        // character, so the loop ends.
        if (i >= value.size() || value[i] != '=') continue;
        ++i;
        while (i < value.size() && value[i] == ' ') ++i;
        std::string param;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash is dropped and the character after it is kept as it is, so an
                // escaped quote does not end the string. The bounds test keeps the read below
                // inside the value when the backslash is last.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                param.push_back(value[i++]);
            }
            if (i >= value.size()) return std::nullopt;  // unterminated quote
            ++i;
        } else {
            start = i;
            while (i < value.size() && value[i] != ',' && value[i] != ' ') ++i;
            param.assign(value.substr(start, i - start));
        }
        if (equalsNoCase(name, "realm")) {
            c.realm = param;
            haveRealm = true;
        } else if (equalsNoCase(name, "nonce")) {
            c.nonce = param;
            haveNonce = true;
        }
    }
    // The realm is required for both schemes, the nonce only for Digest. Presence is tracked by
    // flags, so an empty quoted realm still counts as given.
    if (!haveRealm) return std::nullopt;
    if (c.kind == 1 && !haveNonce) return std::nullopt;
    return c;
}

}  // namespace live
