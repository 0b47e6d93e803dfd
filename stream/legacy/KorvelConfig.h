// The legacy device's binary configuration blocks and the "Config.cgi" categories read from
// and written to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class KorvelDevice;
struct tagStreamSession;

enum KorvelBlock : int {
    kBlockInf,
    kBlockIp,
    kBlockSecure,
    kBlockDns,
    kBlockSmtp,
    kBlockFtp,
    kBlockPppoe,
    kBlockSystem,
    kBlockSntp,
    kBlockRs485,
    kBlockAlarm,
    kBlockDvrLive,
    kBlockDvrRec,
    kBlockOnline,
    kBlockCount,
};

struct KorvelBlockInfo {
    int option;
    int size;
    int allOffset;  // where the block stands in the "ALL" reply
};
extern const KorvelBlockInfo kKorvelBlocks[kBlockCount];

// The blocks of one request, zeroed until read.
struct KorvelBlocks {
    static constexpr int kLargest = 772;
    uint8_t data[kBlockCount][kLargest] = {};
    bool oneBlock = false;  // read with one "ALL" request (firmware 1024 on)
    uint8_t* operator[](KorvelBlock block) { return data[block]; }
    const uint8_t* operator[](KorvelBlock block) const { return data[block]; }
};

// Reads one block into `blocks`: 1, or -2 when the device did not answer.
int KorvelReadBlock(KorvelDevice& device, KorvelBlocks& blocks, KorvelBlock block);
// Reads what "Config.cgi" needs: 1, or -2.
int KorvelLoadConfig(KorvelDevice& device, const tagStreamSession& session, KorvelBlocks& blocks);
// Appends the key=value lines of "action=get"; 1.
int KorvelConfigGet(const tagStreamSession& session, const KorvelBlocks& blocks, std::string_view request,
                    std::string& reply);
// Applies "action=set&..." and writes the changed blocks: 1 or -3.
int KorvelConfigSet(KorvelDevice& device, const tagStreamSession& session, KorvelBlocks& blocks,
                    std::string_view request);

// A zero-terminated text within a field of `size` bytes (the field need not hold a zero).
std::string KorvelFieldText(const uint8_t* field, size_t size);
// Stores at most size - 1 characters and zeroes the rest of the field.
void KorvelSetFieldText(uint8_t* field, size_t size, std::string_view value);
// User levels (0 guest, 10 user, 20 power user, else supervisor) and life times in minutes.
const char* KorvelLevelName(int level);
const char* KorvelLifetimeName(int32_t minutes);  // null for an unnamed value
// Words compared without case over the word's own length; false when none matches.
bool KorvelParseLevel(std::string_view word, uint8_t* level);
bool KorvelParseLifetime(std::string_view word, int32_t* minutes);
bool KorvelWordIs(std::string_view value, std::string_view word);
int32_t KorvelReadLE32(const uint8_t* bytes);
void KorvelWriteLE32(uint8_t* bytes, uint32_t value);
