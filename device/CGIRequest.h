// Building a device request: the category and action table (path and query from the request
// block), the request text with its headers, and the per-request limits. Pure functions of
// their arguments, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/CGIInfo.h"
#include "device/CGIQueries.h"

namespace device {

// What an unlisted action of a category does.
enum class Unlisted : uint8_t { Bare, None, Any };

// One row of the category table. The path of a few categories depends on the block; those
// rows carry a null `path` and are resolved by buildCGIPathQuery.
struct CGICategory {
    int id;
    const char* path;
    Unlisted unlisted;
};
// The row of `id`, or null outside 0..42.
const CGICategory* cgiCategory(int id);

// "record", "live" or "mobile".
const char* videoSourceWord(const ZKV::_tagZKV_CGIInfo& info);

// Path (or whole request target) and query of the block's category and action. `returnData`
// is the caller's result record (the capability request reads an earlier capability record
// from it, the detection switches their enable bytes). `env` carries what the queries take
// from outside the block. Answers 1, -5 when no request is defined or the parameters reject
// one, or -60 for a serial zoom or focus step during a PTZ scroll.
int buildCGIPathQuery(const ZKV::_tagZKV_CGIInfo& info, const void* returnData, std::string& path,
                      std::string& query, const QueryEnvironment& env = QueryEnvironment{});

// The space and "#" rewrite: only a query holding a space has its spaces and "#" encoded.
std::string rewriteQuerySpaces(std::string_view query);

// Percent-encoding of a text value: URL-query allowed characters pass except those that would
// change the query's structure ("&", "=", "?", "#", "+"), every other byte becomes %XX.
std::string urlQueryEncode(std::string_view text);
// Minimal escaping of a raw text value inserted into a query or login path: "%", "&", "#", "?",
// "=", space and control bytes are percent-encoded, everything else passes as stored.
std::string escapeQueryValue(std::string_view text);

// The device's value encoding ("%" first, then , ! @ $ ^ [ ] * + = ( )), mended to encode "&",
// "#", "?" and space too, so a value can never add query parameters.
std::string stringWithURLEncode(std::string_view text);

// Standard Base64 (RFC 4648, "=" padding, no line breaks).
std::string base64Encode(std::string_view data);

// The request as sent: request line, headers and, for uploads, the multipart body. The data
// of a font upload is `Zirk.pCode` with `Zirk.value` bytes; the photo is read from
// `LOGOInfo.path`. Answers 1, -5 (a target or Host that cannot travel in a request line, or
// a request too long for the request buffer) or -10.
int composeCGIRequest(const ZKV::_tagZKV_CGIInfo& info, const std::string& path, const std::string& query,
                      std::string& out);

// True for the multipart uploads (category 22 action 62, category 32 actions 39 and 58).
bool isMultipartUpload(int category, int action);
// True for the binary downloads (19, 20, 23, 26, 33, 36).
bool isBinaryDownload(int category);
// Bytes of the reply buffer: 1,536,000 for the large replies, else 10,240.
int replyBufferSize(int category, int action);
// Time limit of each read in milliseconds.
struct ReadLimitInput {
    bool hasEntry;
    uint8_t entryDeviceKind;
    uint8_t entryConnectMethod;
    bool conDirect;
    int category;
    uint8_t blockConnectMethod;
};
int readTimeLimitMs(const ReadLimitInput& in);

constexpr int kRequestBufferSize = 10240;
constexpr int kPathBufferSize = 256;
constexpr int kQueryBufferSize = 204800;
constexpr int kLargeReplySize = 1536000;
constexpr const char* kUserAgent = "KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)";
constexpr const char* kUploadBoundary = "---DATA_UPLOAD---";

}  // namespace device
