// The texts of the live client's RTSP requests, its authorisation headers and the pieces they
// are built from (SETUP URLs, the "video_ch" value). Pure functions over plain data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compat/Base64.h"

namespace live {

// Largest request texts: the buffers the device firmware and the client agree on. A longer
// request is refused rather than cut.
constexpr size_t kMaxRequest = 1023;
constexpr size_t kMaxSetParameterRequest = 2047;

// RFC 4648 Base64 with '=' padding, of any bytes.
using compat::base64Encode;
// The same, refusing (nullopt) an empty text or one holding a byte of 0x80 or above: the rule
// for the CloudAccount header and the HTTP tunnel's requests.
std::optional<std::string> base64EncodeAscii(std::string_view text);

// MD5 (RFC 1321) of the text as 32 lower-case hexadecimal characters.
std::string md5_hex(std::string_view text);
// RFC 2617 without qop: MD5(MD5(user:realm:password):nonce:MD5(method:uri)).
std::string digest_response(std::string_view user, std::string_view realm, std::string_view password,
                            std::string_view method, std::string_view uri, std::string_view nonce);

constexpr int kAuthBasic = 0;   // also 2: Basic after a Basic challenge
constexpr int kAuthDigest = 1;

struct Credentials {
    std::string_view user;
    std::string_view password;
    std::optional<std::string_view> cloud_account;  // sent Base64-encoded in "CloudAccount:"
    int kind = kAuthBasic;
    std::string_view realm;  // Digest only
    std::string_view nonce;  // Digest only
};
// The "Authorization: ...\r\n" line (and the "CloudAccount: ...\r\n" line when there is an
// account that Base64 accepts) for a request of `method` on `uri`.
std::string build_authorization(const Credentials& c, std::string_view method, std::string_view uri);

std::string options_request(std::string_view url, int cseq);
std::string describe_request(std::string_view url, int cseq, std::string_view authorization);

struct SetupUrl {
    std::string prefix, separator, suffix;
    std::string whole() const { return prefix + separator + suffix; }
};
// The SETUP target from the session's control path (unused when absent or "*"), the client's
// URL and the subsession's control path: a suffix that is itself a URL (':' before any '/')
// stands alone; otherwise "/" joins the two unless one side already has it.
SetupUrl setup_url(std::string_view sessionControl, std::string_view url, std::string_view subsessionControl);
// PLAY and TEARDOWN go to the session's control path unless it is absent or "*".
std::string play_url(std::string_view sessionControl, std::string_view url);

struct SetupTransport {
    bool tcp = true;       // "/TCP;unicast;interleaved=a-b", else ";unicast;client_port=a-b"
    bool raw = false;      // "RAW/RAW/UDP" of a subsession whose protocol is "UDP"
    int first = 0, second = 1;
};
std::string setup_request(const SetupUrl& target, int cseq, const SetupTransport& t, std::string_view sessionId,
                          std::string_view authorization);
std::string play_request(std::string_view url, int cseq, std::string_view sessionId, std::string_view authorization);
std::string teardown_request(std::string_view url, int cseq, std::string_view sessionId,
                             std::string_view authorization);
// One pair gives the closing blank line of the one-pair form; several pairs the lines form.
// Content-length counts each "key: value\r\n" line, not the closing "\r\n".
std::string set_parameter_request(std::string_view url, int cseq, std::string_view sessionId,
                                  std::string_view authorization,
                                  const std::vector<std::pair<std::string, std::string>>& pairs);

// RTSP over HTTP: the cookie that ties the GET and POST connections together (23 hexadecimal
// characters of the MD5 of the time, a process-wide counter and a random nonce, so that nobody
// can guess it and post into the tunnel), and the two HTTP requests.
std::string tunnel_cookie(int64_t seconds, int64_t microseconds, uint32_t counter, uint64_t nonce);
std::string tunnel_get_request(std::string_view suffix, std::string_view authorization, std::string_view cookie);
std::string tunnel_post_request(std::string_view suffix, std::string_view authorization, std::string_view cookie);

// The "video_ch" value: the explicit text when not empty, else the channels k+1 of the set bits
// k (0..15) of the mask, ascending, separated by single spaces.
std::string video_ch_value(uint16_t channelMask, std::string_view text);

}  // namespace live
