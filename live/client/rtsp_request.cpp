/*
 * Builds the text of the client's RTSP requests, and of the HTTP GET and POST that open a tunnel.
 * build_authorization makes complete header lines first, and the request builders paste them in
 * unchanged, so that argument must be empty or end in CRLF. setup_url and play_url choose the
 * target address from the control values. Nothing here is sent or remembered: the caller supplies
 * the CSeq number, the session id and the cookie each time.
 */
#include "live/client/rtsp_request.h"

#include <cstdio>

#include "compat/md5.h"

namespace live {
namespace {

// Ends its own line, so the extra CRLF that the RTSP builders add after it forms the empty line
// that closes the header block.
constexpr std::string_view kUserAgent = "User-Agent: KORVEL Application\r\n";

}  // namespace

std::optional<std::string> base64EncodeAscii(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return std::nullopt;
    return base64Encode(text);
}

std::string md5_hex(std::string_view text) {
    // md5_hex_lower gets a bare pointer without a length, and a string_view need not end in NUL,
    // so the text is copied to get a terminator.
    std::string copy(text);
    // Room for 32 hex digits and the terminating NUL.
    char out[33] = {};
    md5_hex_lower(out, copy.c_str());
    return out;
}

// Hashes user:realm:password and method:uri separately, then joins the two hex digests around the
// nonce and hashes again. The method and uri must be those of the request that carries the header,
// otherwise the server computes a different value. An answer made for DESCRIBE therefore does not
// fit a SETUP.
std::string digest_response(std::string_view user, std::string_view realm, std::string_view password,
                            std::string_view method, std::string_view uri, std::string_view nonce) {
    std::string ha1 = md5_hex(std::string(user) + ":" + std::string(realm) + ":" + std::string(password));
    std::string ha2 = md5_hex(std::string(method) + ":" + std::string(uri));
    return md5_hex(ha1 + ":" + std::string(nonce) + ":" + ha2);
}

// Returns one or two header lines, each ending in CRLF. A kind other than kAuthDigest takes the
// Basic branch, so a caller without credentials should pass an empty string to the builders
// instead of calling this.
std::string build_authorization(const Credentials& c, std::string_view method, std::string_view uri) {
    std::string out;
    if (c.kind == kAuthDigest) {
        out = "Authorization: Digest username=\"" + std::string(c.user) + "\", realm=\"" + std::string(c.realm) +
              "\", nonce=\"" + std::string(c.nonce) + "\", uri=\"" + std::string(uri) + "\", response=\"" +
              digest_response(c.user, c.realm, c.password, method, uri, c.nonce) + "\"\r\n";
    } else {
        // Basic credentials are sent as their UTF-8 bytes (RFC 7617), whatever they hold.
        out = "Authorization: Basic " + base64Encode(std::string(c.user) + ":" + std::string(c.password)) + "\r\n";
    }
    if (c.cloud_account) {
        // An account that is empty or holds non-ASCII bytes yields no value, and the line is then
        // left out while the Authorization line stays.
        if (auto account = base64EncodeAscii(*c.cloud_account)) out += "CloudAccount: " + *account + "\r\n";
    }
    return out;
}

std::string tunnel_cookie(int64_t seconds, int64_t microseconds, uint32_t counter, uint64_t nonce) {
    // The format writes 8 + 8 + 8 + 16 = 40 hex digits, so 48 bytes hold them and the NUL.
    char block[48];
    // The casts match the 32-bit %x fields and keep only the low 32 bits of each time value.
    // 500000 microseconds becomes "0007a120".
    std::snprintf(block, sizeof block, "%08x%08x%08x%016llx", static_cast<uint32_t>(seconds),
                  static_cast<uint32_t>(microseconds), counter, static_cast<unsigned long long>(nonce));
    return md5_hex(block).substr(0, 23);
}

// The GET side of the tunnel, which carries data from the server. It must use the same cookie as
// the POST, since the cookie is how the server pairs the two connections.
std::string tunnel_get_request(std::string_view suffix, std::string_view authorization, std::string_view cookie) {
    return "GET " + std::string(suffix) + " HTTP/1.0\r\n" + std::string(authorization) + std::string(kUserAgent) +
           "x-sessioncookie: " + std::string(cookie) +
           "\r\nAccept: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n";
}

// The POST side, which carries data to the server. Its Content-Length is a fixed number, not the
// size of anything measured here.
std::string tunnel_post_request(std::string_view suffix, std::string_view authorization, std::string_view cookie) {
    return "POST " + std::string(suffix) + " HTTP/1.0\r\n" + std::string(authorization) + std::string(kUserAgent) +
           "x-sessioncookie: " + std::string(cookie) +
           "\r\nContent-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
           "Connection: Keep-Alive\r\nContent-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n";
}

std::string options_request(std::string_view url, int cseq) {
    return "OPTIONS " + std::string(url) + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" +
           std::string(kUserAgent) + "\r\n";
}

std::string describe_request(std::string_view url, int cseq, std::string_view authorization) {
    return "DESCRIBE " + std::string(url) + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
           "\r\nAccept: application/sdp\r\n" + std::string(authorization) + std::string(kUserAgent) + "\r\n";
}

// Splits the SETUP address into prefix, separator and suffix, which setup_request joins again. A
// session control that is empty or "*" names no address of its own, so the presentation URL takes
// its place.
SetupUrl setup_url(std::string_view sessionControl, std::string_view url, std::string_view subsessionControl) {
    SetupUrl u;
    u.prefix = (!sessionControl.empty() && sessionControl != "*") ? std::string(sessionControl) : std::string(url);
    u.suffix.assign(subsessionControl);
    size_t colon = u.suffix.find(':');
    size_t slash = u.suffix.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        u.prefix.clear();
        return u;
    }
    bool prefixEndsWithSlash = !u.prefix.empty() && u.prefix.back() == '/';
    bool suffixStartsWithSlash = !u.suffix.empty() && u.suffix.front() == '/';
    if (!prefixEndsWithSlash && !suffixStartsWithSlash) u.separator = "/";
    return u;
}

// Uses the same choice as the prefix in setup_url, without a track part, so the request addresses
// the whole session.
std::string play_url(std::string_view sessionControl, std::string_view url) {
    return (!sessionControl.empty() && sessionControl != "*") ? std::string(sessionControl) : std::string(url);
}

std::string setup_request(const SetupUrl& target, int cseq, const SetupTransport& t, std::string_view sessionId,
                          std::string_view authorization) {
    std::string out = "SETUP " + target.prefix + target.separator;
    if (!t.raw) out += target.suffix;
    out += " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nTransport: ";
    out += t.raw ? "RAW/RAW/UDP" : "RTP/AVP";
    // For RTP over TCP with the numbers 0 and 1 the line reads
    // "RTP/AVP/TCP;unicast;interleaved=0-1". Over UDP the same two fields are ports, as in
    // "RTP/AVP;unicast;client_port=5000-5001".
    out += t.tcp ? "/TCP;unicast" : ";unicast";
    out += t.tcp ? ";interleaved" : ";client_port";
    out += "=" + std::to_string(t.first) + "-" + std::to_string(t.second) + "\r\n";
    // Before the server has assigned a session there is no id to send, so the line is left out.
    // Passing the id on later calls adds further tracks to the same session.
    if (!sessionId.empty()) out += "Session: " + std::string(sessionId) + "\r\n";
    out += std::string(authorization) + std::string(kUserAgent) + "\r\n";
    return out;
}

// The Session line is always written, so an id from an earlier SETUP answer is needed. It should
// be the bare id, as parseSessionHeader returns it, without the timeout part.
std::string play_request(std::string_view url, int cseq, std::string_view sessionId, std::string_view authorization) {
    // The play range starts at 0 with an open end.
    return "PLAY " + std::string(url) + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nSession: " +
           std::string(sessionId) + "\r\nRange: npt=0.000-\r\n" + std::string(authorization) +
           std::string(kUserAgent) + "\r\n";
}

std::string teardown_request(std::string_view url, int cseq, std::string_view sessionId,
                             std::string_view authorization) {
    return "TEARDOWN " + std::string(url) + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nSession: " +
           std::string(sessionId) + "\r\n" + std::string(authorization) + std::string(kUserAgent) + "\r\n";
}

// The pairs become "key: value" lines in the order given, and a repeated key is written once for
// each pair.
std::string set_parameter_request(std::string_view url, int cseq, std::string_view sessionId,
                                  std::string_view authorization,
                                  const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string body;
    size_t length = 0;
    for (const auto& [key, value] : pairs) {
        body += key + ": " + value + "\r\n";
        length += key.size() + value.size() + 4;
    }
    body += "\r\n";
    return "SET_PARAMETER " + std::string(url) + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nSession: " +
           std::string(sessionId) + "\r\n" + std::string(authorization) + std::string(kUserAgent) +
           "Content-length: " + std::to_string(length) + "\r\n\r\n" + body;
}

// A non-empty `text` wins and the mask is then ignored. Otherwise bit k stands for channel k + 1,
// so the mask 0x0005 gives "1 3", and a mask of 0 gives an empty string.
std::string video_ch_value(uint16_t channelMask, std::string_view text) {
    if (!text.empty()) return std::string(text);
    std::string out;
    for (int k = 0; k < 16; ++k) {
        if (!(channelMask & (1u << k))) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(k + 1);
    }
    return out;
}

}  // namespace live
