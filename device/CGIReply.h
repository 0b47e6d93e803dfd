// Reading and judging a device's reply: the socket read with a time limit, the status mapping
// of a text reply, the checks of a download's header and the refinement of a parsed result.
// Pure functions except socket_read_timeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace device {

// One wait of up to `ms` milliseconds (program clock; 0 waits without limit) for `fd` to be
// readable, then one read of at most `size` bytes. Answers the bytes read (above 0), 0 for a
// time-out, a closed connection or a failed wait, -1 for a failed read. Never closes `fd`.
int socket_read_timeout(int fd, char* buffer, int size, int ms);

// Writes all of `data`, each wait for room bounded by `ms` (program clock). True when sent.
bool socket_write_all(int fd, const char* data, size_t size, int ms, size_t chunk = 0);

struct StatusInput {
    std::string_view reply;  // the whole reply as read, headers included
    int category;
    int action;
    bool hasEntry;
    uint8_t entryDeviceKind;
    bool conDirect;
    uint16_t webServerID;
};

struct StatusResult {
    int code = 0;            // result when not parsed and not retried
    bool retry = false;      // repeat once on the tunnel socket
    bool parse = false;      // 200 OK: the body starts at bodyOffset
    bool acceptedTalk = false;  // a lightweight camera accepted the talk request: keep the socket
    size_t bodyOffset = 0;
};
// Status mapping of a text reply (everything but the downloads).
StatusResult mapReplyStatus(const StatusInput& in);

// True when the reply names this device family (a 401 then means a wrong account).
bool isFamilyReply(std::string_view reply);

// Offset just past the first CR LF CR LF, or npos.
size_t headerEnd(std::string_view reply);

// Content-Length of a header block ("Content-Length:", "content-length:" or "CONTENT-LENGTH:"),
// -1 when absent or unreadable.
long long contentLength(std::string_view header);

struct DownloadHeader {
    int code = 0;              // 1 go on, else the result
    long long length = 0;      // announced body length
    size_t bodyOffset = 0;
};
// Checks of a download's header once the header end is in `reply`. `snapshot` is category 20;
// `d1Preview` its VideoCGI.d1Preview.
DownloadHeader checkDownloadHeader(std::string_view reply, bool snapshot, int d1Preview);

// The result refined by the body text (searched ignoring case); `ruleCmdIdx` and `ruleType`
// are the block's rule_info fields. The talk request's socket handling is the engine's.
int refineResult(int category, int action, int ruleCmdIdx, int ruleType, int parserResult, std::string_view body);

// True when the body of this request is decoded as UTF-8 (others are taken byte for byte).
bool bodyIsUTF8(int category, int action);
bool validUTF8(std::string_view text);

}  // namespace device
