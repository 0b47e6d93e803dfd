// RTSP (and HTTP) messages as the live client reads them: the parser of one message's start
// line and header block, header lookup, and the readers of the header values the client uses
// (Transport, Session, Range, RTP-Info, WWW-Authenticate). Pure functions over text; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace live {

constexpr size_t kMaxHeaders = 32;
// Bodies above this are refused ("content-length is too large!").
constexpr uint32_t kMaxContentLength = 0x1000000;

struct message {
    bool is_response = false;
    std::string protocol;  // "RTSP/1.0", "HTTP/1.0", "IPCP/1.0", ...
    int32_t code = 0;      // status code of a response (sl.stat.code); 0 for a request
    std::string reason;
    std::string method;    // request only
    std::string uri;       // request only
    std::vector<std::pair<std::string, std::string>> headers;  // at most kMaxHeaders
};

// Parses the start line and headers at the front of `bytes`. Returns the offset after the
// empty line that ends the header block, or -1: fewer than 4 bytes, a malformed start line (a
// response needs a protocol token, a space, exactly three digits and a space), a folded header
// line (one that begins with a space or tab), a header line without ':', a missing line end,
// more than kMaxHeaders headers, or no empty line.
long parse_message(std::string_view bytes, message& out);

// The value of the first header of that name (any case), or null.
const std::string* get_header(const message& m, std::string_view name);
// Appends a header; -1 when kMaxHeaders are present.
int add_header(message& m, std::string_view name, std::string_view value);
// Appends every header of that name from `from`; returns how many.
int copy_headers(message& to, const message& from, std::string_view name);

// A reply in the client's format: "%s %d %s\r\n", one "%s: %s\r\n" per header, then
// "Content-Length: %d\r\n\r\n" for a body, else "\r\n".
std::string format_reply(const message& reply, int bodyLength);

// Content-Length: a decimal number of at most ten digits (blanks around it allowed); nullopt
// otherwise. The caller refuses values above kMaxContentLength.
std::optional<uint64_t> parse_content_length(std::string_view value);

struct TransportResponse {
    std::string endpoint;  // destination (multicast) or source address; may be empty
    uint16_t server_port = 0;
    uint8_t rtp_channel_id = 255;
    uint8_t rtcp_channel_id = 255;
};
// Reads the ';'-separated fields of a Transport answer. nullopt when it names neither a
// multicast destination and port pair, nor a server port, nor interleaved channel ids.
std::optional<TransportResponse> parseTransportResponse(std::string_view value);

struct SessionHeader {
    std::string id;      // up to the first ';'
    int32_t timeout = 0; // "; timeout = %d", when given
    bool has_timeout = false;
};
SessionHeader parseSessionHeader(std::string_view value);

// "npt = %f - %f", or "npt = %f -" (end 0). False when neither reads.
bool read_npt_range(std::string_view value, double& start, double& end);

struct RtpInfo {
    uint16_t seq = 0;
    uint32_t rtptime = 0;
    bool has_seq = false;
    bool has_rtptime = false;
};
// Fields up to the first ',' (the first stream's), separated by ';': "seq=%hu", "rtptime=%u".
RtpInfo read_rtp_info(std::string_view value);

struct AuthChallenge {
    int kind = 0;  // 1 Digest (realm and nonce), 2 Basic (realm)
    std::string realm;
    std::string nonce;
};
// Reads one WWW-Authenticate value ("Digest realm=..., nonce=..." or "Basic realm=..."), its
// parameters in any order, quoted or not. nullopt when it is neither.
std::optional<AuthChallenge> parseAuthChallenge(std::string_view value);

}  // namespace live
