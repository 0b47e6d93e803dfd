// Pieces of the readers' HTTP requests shared by the login, the one-shot form and the
// download requests; the playback's record search reads its replies' headers with them too.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "stream/readers/ZKVReader.h"

namespace ZKV {

// Size of the work buffer a reply is read into.
constexpr size_t kReplyWorkSize = 131072;

// Base64 of "user:password" when both are set, else of a lone ":".
std::string basicCredentials(const MediaDataRec& rec);
// Offset just past "\r\n\r\n", or npos.
size_t headerEnd(std::string_view data);
// The Content-Length value of a header; -1 when absent or not a number.
long long contentLength(std::string_view header);
bool containsNoCase(std::string_view text, std::string_view what);
// Copies at most `capacity` bytes of `data` into `out` and answers the count.
int copyOut(std::string_view data, char* out, int capacity);

// Reads a download reply body into the record: 1 accepted, 0 not "0 OK", -1 server-time mode
// without "SESSION-ID:". Stream bytes inside the body go into the left-over area in front of
// those already there (the ones that came behind the body). Sockets are the caller's.
int takeDownloadReply(MediaDataRec& rec, std::string_view reply);

inline bool inList(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

}  // namespace ZKV
