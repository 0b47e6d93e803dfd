// The tunnel library's wire formats as pure functions over plain data: cloud CGI paths and
// answers, the rendezvous control records, tunnel records, relay chunk headers and the small
// decisions of the connect sequence. No sockets, threads or global state here, so each is
// tested as a table and fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace natt {

// ---- Texts of fixed capacity ------------------------------------------------------------

// Copies `src` into `dst` of `capacity` bytes (NUL included). False, leaving `dst` empty, when
// it does not fit.
bool copyText(char* dst, size_t capacity, std::string_view src);
template <size_t N>
bool copyText(char (&dst)[N], std::string_view src) {
    return copyText(dst, N, src);
}

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percentEncode(std::string_view text);

// Splits "host", "host:port", "[v6]:port" or a bare IPv6 address. `port` is 0 when none is given.
// False for an empty host or a port that is not 1..65535.
bool splitHostPort(std::string_view text, std::string& host, int& port);

// ---- Cloud CGI requests -----------------------------------------------------------------

constexpr int kCloudKinds = 27;  // 0..26
constexpr size_t kCloudPathMax = 511;
constexpr size_t kCloudReplyMax = 1024;
constexpr int kCloudHostMax = 100;
constexpr int kCloudReplyReads = 11;

// Answer codes of NATT_CloudRequest.
enum CloudResult {
    kCloudOk = 1,
    kCloudFailed = -1,
    kCloudConnectTimeout = -2,
    kCloudBadUUID = -3,
    kCloudRelayAC = -5,
    kCloudRelayBZ = -6,
    kCloudRelayNoAnswer = -7,
    kCloudUnknown = -8,
    kCloudCaptcha = -9,
    kCloudRelayNQ = -10,
    kCloudRegistered = -11,
    kCloudServerUnknown = -99,
};

// The session fields that cloud answers fill (widths are capacities with the NUL).
struct CloudFields {
    char key[64] = "";
    char sessionId[64] = "";
    char sid[64] = "";
    char relaySessionId[64] = "";
    char peerUUID[64] = "";
    char regionServerURL[80] = "";
    char rendezvousServerURL[80] = "";
    char loginServerURL[80] = "";
    char relayServerURL[80] = "";
    char holePunchSessionId[64] = "";
    char peerAddress[80] = "";
    int peerPort = 0;
    char cloudHosts[kCloudHostMax][80] = {};
    uint8_t currentHostIndex = 0;
    uint8_t hostCount = 0;
};

// What a request's path is filled with besides the cloud fields.
struct CloudQuery {
    std::string clientNameBase;  // kind 0
    std::string ownUUID;         // device-role kinds
    std::string account, password, pushToken, captchaInput, captchaKey;
    int settingMode = 0;
    std::string data;  // HOSTNAME (kinds 5, 19) or ID (kinds 14, 15)
};

// The kind's CGI path and query, caller texts (account, password, token, captcha, host name,
// ID) percent-encoded. Empty for kind 1, kinds above 26 and paths over 511 characters.
std::string cloudRequestPath(int kind, const CloudQuery& query, const CloudFields& fields);
// The whole HTTP request for `path`; `hostHeader` may be empty.
std::string cloudRequestText(const std::string& path, const std::string& hostHeader);

// Kinds 14 and 15 answer two raw bytes instead of an HTTP reply.
bool cloudKindAnswersTwoBytes(int kind);
int relayAnswerResult(std::string_view twoBytes);

// Progress of an HTTP reply held in a buffer.
struct HttpReplyScan {
    bool headerComplete = false;  // "\r\n\r\n" seen
    size_t bodyOffset = 0;        // just past "\r\n\r\n"
    int status = 0;               // number between the first and second space
    bool hasContentLength = false;
    long contentLength = 0;
    size_t expectedTotal = 0;  // bodyOffset + contentLength when both are known
};
HttpReplyScan scanHttpReply(std::string_view reply);

// The body of a complete reply: -1 for a status other than 200, a missing or bad Content-Length
// or a body shorter than Content-Length; otherwise 1 and `body` cut at Content-Length. A body of
// 4 bytes or less answers 0 (only kind 16 accepts it).
int httpReplyBody(std::string_view reply, std::string_view& body);

// MD5 hex digest of "<name>_<key>", Base64 (RFC 4648) encoded: 44 characters.
std::string sessionIdFor(std::string_view name, std::string_view key);

// Reads the body of a kind's answer into `fields`. Fields written before a later check fails
// stay written. Answers a CloudResult.
int applyCloudAnswer(int kind, std::string_view body, const CloudQuery& query, CloudFields& fields);

// ---- Rendezvous control records ---------------------------------------------------------

constexpr size_t kRouteRequestSize = 196;
constexpr size_t kClientRegisterSize = 268;
constexpr size_t kRelayRequestSize = 452;
constexpr size_t kControlRecordMax = 1024;
constexpr const char* kClientVersion = "v1.0.5.180910";

// Size of a received record of `type`: 3 -> 108, 6 -> 40, 16 -> 20, 20 -> 140; 0 for any other.
size_t controlRecordSize(int32_t type);
int32_t readLE32(const uint8_t* p);
int64_t readLE64(const uint8_t* p);
void writeLE32(uint8_t* p, int32_t v);

std::vector<uint8_t> buildRouteRequest(std::string_view peerUUID, std::string_view rendezvousURL, std::string_view sid);
struct ClientRegister {
    std::string localAddress;  // dotted text, at most 31 characters
    int localPort = 0;
    std::string clientNameBase;
    std::string clientId;
    std::string clientName = "Talmiro";
    std::string version = kClientVersion;
};
std::vector<uint8_t> buildClientRegister(const ClientRegister& r);
std::vector<uint8_t> buildRelayRequest(std::string_view clientId, std::string_view peerUUID, std::string_view account,
                                       std::string_view password, std::string_view pushToken);
// "v1.0.5.180910" -> 1*10000000 + 0*10000 + 5; 0 when fewer than three numbers.
int32_t versionNumber(std::string_view version);

// Type 6: sub-code and host text. Type 20: verdict and relay server URL.
struct ControlAnswer {
    int32_t type = 0;
    int32_t code = 0;  // sub-code (6) or verdict (20)
    std::string text;  // host (6) or relay server URL (20)
};
// Reads a complete record of `size` bytes; false when it is not a type 6 or type 20 record of
// its exact size.
bool parseControlAnswer(const uint8_t* record, size_t size, ControlAnswer& out);

// ---- Tunnel records ---------------------------------------------------------------------

constexpr int32_t kRecordOpenLength = 28;
constexpr int32_t kRecordClose = -99999;
constexpr int32_t kRecordOpenAnswer = -99998;
constexpr int32_t kRecordKeepAlive = -99997;
constexpr int32_t kChallengeAccepted = -99996;
constexpr int32_t kChallengeRejected = -99995;
constexpr int32_t kRecordMax = 4096;
constexpr int32_t kRecordPayloadMax = kRecordMax - 8;  // 4088

// What follows a record's two header fields, decided by the first field.
enum class RecordKind { Data, Close, OpenAnswer, KeepAlive, Bad };
struct RecordShape {
    RecordKind kind = RecordKind::Bad;
    int32_t rest = 0;  // bytes after the 8-byte header
};
// First field above 4096, or below 9 and not one of the codes: Bad (the tunnel ends).
RecordShape recordShape(int32_t first);

std::vector<uint8_t> buildOpenRecord(int32_t connectionId, int32_t devicePort, int32_t localSocket);
std::vector<uint8_t> buildCloseRecord(int32_t connectionId);
std::vector<uint8_t> buildKeepAliveRecord();
// Header and payload (1..4088 bytes) of one data record.
void buildDataHeader(uint8_t header[8], int32_t connectionId, int32_t payloadLength);

// Receives a tunnel-record stream: the dispatcher's view of the device.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void onData(int32_t connectionId, const uint8_t* payload, int32_t length) = 0;
    virtual void onClose(int32_t connectionId) = 0;
    // False ends the stream (the link died or the tunnel is to stop).
    virtual bool keepGoing() = 0;
};
// A byte stream read in exact pieces; false when the bytes cannot be had.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool readExact(uint8_t* buffer, size_t length) = 0;
};
// Reads records from `source` until it fails, a record is bad or the sink says stop. Answers
// true when the sink asked to stop, false on a read failure or protocol error.
bool dispatchRecords(ByteSource& source, RecordSink& sink);

// ---- Relay chunk stream -----------------------------------------------------------------

constexpr size_t kRelayStatusMin = 61;
constexpr size_t kRelayStatusMax = 1024;

struct RelayStatus {
    char account[33] = "";
    uint64_t remainingTime = 0;
    uint64_t remainingData = 0;
    uint64_t third = 0;
    int status = 0;
};
// An 8-byte chunk header: "KRV0" data or "KRV1" status (then a 4-byte body length follows).
enum class ChunkMagic { Data, Status, Unknown };
ChunkMagic chunkMagic(const uint8_t header[8]);
// A status body of `length` bytes is accepted only within 61..1024 bytes.
bool relayStatusLengthValid(int32_t length);
bool parseRelayStatus(const uint8_t* body, size_t length, RelayStatus& out);

// Turns the relay's chunk stream into the tunnel-record stream. Reads headers from `raw` as
// needed; a chunk of 3 bytes or less, an unknown magic or a bad status length ends the stream.
class RelayChunkReader final : public ByteSource {
public:
    using StatusFn = void (*)(void* context, const RelayStatus& status);
    RelayChunkReader(ByteSource& raw, StatusFn onStatus, void* context)
        : raw_(raw), onStatus_(onStatus), context_(context) {}
    bool readExact(uint8_t* buffer, size_t length) override;
    // Reads one header; answers the chunk's count, -1 for an unknown magic or a bad status
    // length, 0 when the read failed.
    int32_t readHeader();
    int32_t counter = 0;  // bytes left in the current chunk

private:
    ByteSource& raw_;
    StatusFn onStatus_;
    void* context_;
};

// ---- Decisions of the connect sequence --------------------------------------------------

// The control time-out after a connect with `argumentMs`: (argument, or 58000 for 0) - 2000,
// compared as unsigned, replaces the current value only when smaller.
uint32_t lowerControlTimeout(uint32_t currentMs, uint32_t argumentMs);

// Hole-punch datagram text: "<seconds>-mobile_<hole-punch session id>".
std::string holePunchDatagram(int64_t seconds, std::string_view holePunchSessionId);

// The winner of a connect once the attempts are over.
enum class PathChoice { None, UDT, Relay };
PathChoice choosePath(int method, bool udtAnswered, bool udtValid, bool relayAnswered, bool relayValid);

// Registry key: "<prefix>_<code>". Never cut: a 63-character device id keeps its codes apart.
std::string registryKey(std::string_view prefix, int code);

}  // namespace natt
