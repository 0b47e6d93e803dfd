// The lightweight cameras' own HTTP interface (web-server id 65533): a few fixed paths that
// answer XML, requests posted as a SOAP envelope carrying the enciphered account. The two
// request operations are class members of CGICommand; the functions below are the pure parts
// they are made of, usable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace device {

constexpr uint16_t kLiteWebServerID = 65533;

// Command codes.
enum LiteCommand : int {
    kLiteLogin = 0,
    kLiteMediaStreamConfig = 3,
    kLiteZoomTele = 4,
    kLiteSystemVersion = 17,
    kLiteUserID = 42,
};

// The one camera model that may not record names itself with this text in its fsVersion.
constexpr std::string_view kLiteNoRecordModel = "LC-T100";

// The envelope namespace of the SOAP 1.2 working text of December 2001, which the cameras expect.
constexpr std::string_view kLiteSoapNamespace = "http://www.w3.org/2001/12/soap-envelope";

struct LiteAccount {
    std::string ipAddress;
    std::string port;
    std::string userName;
    std::string password;
    std::string userEncrypt;
    std::string passwordEncrypt;
};

// A request ready for the URL loader. `url` is empty when the command has none.
struct LiteRequest {
    std::string url;
    std::string method = "GET";
    std::string authorization;  // "Basic ..." or empty
    bool closeConnection = false;  // sends the cameras' "Connnection: Close" header
    std::string body;
};
// `random` is the number of the zoom command's URL. The account of the user-id probe is
// percent-encoded, so it cannot change the request.
LiteRequest liteRequest(int command, const LiteAccount& account, std::string_view param, unsigned random);

// The SOAP envelope: the XML declaration, then the header with the enciphered account (escaped
// for XML) and the body with `param` as given (an XML fragment or nothing).
std::string liteSoapEnvelope(std::string_view userEncrypt, std::string_view passwordEncrypt, std::string_view param);

// The value between the first two double quotes after `key` (searched ignoring case), when the
// closing quote stands within `limit` characters of the key's end and the value is not empty.
std::optional<std::string_view> liteQuotedValue(std::string_view text, std::string_view key, size_t limit);

// What a 200 reply changes in the entry.
struct LiteEffect {
    std::optional<std::string> loginData;  // the login reply to keep
    std::optional<int> rtspPort;
    std::optional<bool> permitRecord;
};
// Result of a 200 reply to `command`: 1 success, 0 (user-id probe without an id), -7 the reply
// lacks what the command needs. Fills `effect` only on success.
int liteReply200(int command, std::string_view body, LiteEffect& effect);
// Result of another status: -2 refused (401, 403, and 400 for the user-id probe), else -20.
int liteReplyStatus(int command, long status);

}  // namespace device
