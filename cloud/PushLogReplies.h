// The push-log service's requests and replies as plain data: the key of a key exchange, the
// session id made from its reply, the request paths, and the decoding of a page or clear reply.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

// The request steps of the push log (threadAction).
enum PushLogStep : int {
    kPushLogKey = 0,        // key exchange before loading
    kPushLogFirstPage = 1,
    kPushLogNextPage = 2,
    kPushLogClearKey = 3,   // key exchange before clearing
    kPushLogClear = 4,
};

constexpr int kPushLogPageSize = 100;  // requestCount
constexpr const char* kPushLogAppID = "com_korvel_vistamoor_plus";
constexpr const char* kPushLogDownloadPlayBack = "DownloadPlayBack";

// Nine decimal digits made from a random number (100000000 to 999999999).
std::string pushLogKey(long randomValue);

// The session id of a key reply: standard Base64 of the 32 lower-case hex digits of
// MD5(key + "_" + reply cut at its first line break). Empty when the reply is unusable (empty,
// 64 characters or more, not UTF-8).
std::string pushLogSessionID(std::string_view key, std::string_view reply);

// The request paths; every space becomes "%20".
std::string pushLogKeyPath(std::string_view key);
std::string pushLogPagePath(int requestCount, std::string_view token, std::string_view serial,
                            std::string_view session);
std::string pushLogClearPath(std::string_view token, std::string_view session);

// One list entry of a page reply.
struct PushLogEntry {
    uint64_t serID = 0;
    std::string macAddr;
    uint32_t badgeNumber = 0;
    std::string machineName;
    std::string message;
    uint64_t serverTime = 0;
    std::string playMethod;
    uint32_t channel = 0;
};

struct PushLogReply {
    bool removeOK = false;  // step 4: the service said "0" or "OK"
    bool retryKey = false;  // step 2: the session expired
    int32_t loadCount = 0;  // "list.count"
    std::vector<PushLogEntry> entries;
};

// Decodes a page or clear reply of `step` (the text as the transfer gave it).
PushLogReply decodePushLogReply(std::string_view text, int step);

// An entry that offers a recording ("DownloadPlayBack", case ignored).
bool isDownloadPlayBack(std::string_view playMethod);

// "%d/%02d/%02d %02d:%02d:%02d" of a time in UTC.
std::string pushLogTimeText(uint64_t serverTime);

// The playback window of an entry: channel (1 for 0), from serverTime - 3 s to 180 s later,
// as UTC calendar fields (year, month 1-12, day, hour, minute, second).
struct PushLogPlayWindow {
    uint32_t channel = 1;
    int32_t start[6] = {};
    int32_t end[6] = {};
};
PushLogPlayWindow pushLogPlayWindow(uint64_t serverTime, uint32_t channel);

}  // namespace cloud
