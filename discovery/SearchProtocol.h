// The LAN discovery messages: the 204-byte legacy message, the framed message (a 32-byte
// header, a reserved word and a body of key=value pairs joined by "&"), the other vendor's XML
// camera texts, and the record of one found device that replies fill and requests are built
// from. Pure functions over bytes; the engine (DeviceSearch.h) does the sending and waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/SearchDeviceRecord.h"

// Frees the record's text (if any) and leaves none.
void freeRecordText(SearchDeviceRecord& record);
// Replaces the record's text by a copy of `text` (freeing the old one); false when the copy
// cannot be made (the record then has no text).
bool setRecordText(SearchDeviceRecord& record, std::string_view text);
// Zeroes the record; its text must have been freed or handed on before.
void clearRecord(SearchDeviceRecord& record);
// Copies `value` into a fixed text field, cut to the field's size less the terminator.
void copyField(char* field, size_t size, std::string_view value);
template <size_t N> void copyField(char (&field)[N], std::string_view value) { copyField(field, N, value); }

namespace discovery {

constexpr int kRequestPort = 7777;  // every request of the device family
constexpr int kReplyPort = 3332;    // every reply of the device family
constexpr int kXmlPort = 3001;      // the other vendor's cameras
constexpr size_t kLegacySize = 204;
constexpr size_t kHeaderSize = 32;
constexpr size_t kFramePrefix = 36;          // header plus the reserved word
constexpr size_t kMinFramedReply = 41;
constexpr size_t kReplyBuffer = 512;         // bytes read of a reply
constexpr size_t kContentReplyBuffer = 10240;  // while waiting for a command-12 reply
constexpr size_t kMaxRequestBody = 255;
constexpr size_t kXmlBuffer = 10240;
constexpr std::string_view kMagic = "KORVEL-v1000";

// The library's text form of one legacy request or reply.
struct SearchLegacyRecord {
    uint8_t typeId;
    int8_t result;
    char name[16];  // network type or command name
    char user[16];
    char password[16];
    char address[32];
    uint16_t port;
    uint16_t option;
    char mac[32];
    char netmask[32];
    char gateway[32];
    char dns[32];
    char param[32];  // code 7's parameter; the camera's second DNS server
    uint8_t block[128];
};

struct SearchFrameHeader {
    uint16_t kind = 240;  // bytes 16-17: 240 in requests; 29 in the code-29 reply form
    uint8_t mac[6] = {};
    uint8_t command = 0;
    uint8_t result = 0;
    uint16_t checksum = 0;
    uint32_t length = 0;
};

// --- Building requests.
// The legacy message of `code` from `record` (names, account and fields by the code's rules).
std::vector<uint8_t> legacyMessage(int code, const SearchLegacyRecord& record);
// The search: "AV_SEARCH", code 1, every other byte zero.
std::vector<uint8_t> searchMessage();
// The sum of the body's bytes modulo 65536.
uint16_t bodyChecksum(std::string_view body);
// A framed request: header (magic, kind, MAC, command, result 0, checksum and length of the
// body), the reserved word, the body.
std::vector<uint8_t> frameMessage(const SearchFrameHeader& header, std::string_view body);
// The query of one device (command 7): 204 bytes, the header then zeros.
std::vector<uint8_t> queryMessage(const uint8_t mac[6]);
// The body of framed command 2 from the record.
std::string command2Body(const SearchDeviceRecord& record);
// The camera search text (178 bytes) and set text.
std::string xmlSearchText();
std::string xmlSetText(const SearchLegacyRecord& record);

// --- Reading replies.
// Six hexadecimal numbers separated by colons; false when the text is not one.
bool parseMac(std::string_view text, uint8_t mac[6]);
std::string macText(const uint8_t mac[6]);
// Framed: the magic at 0-11 and a zero byte 12.
bool isFramed(const uint8_t* data, size_t size);
enum class FrameCheck { ok, tooShort, truncated, checksumError };
// Reads a framed reply's header and body; `minimum` is the shortest length taken.
FrameCheck readFrame(const uint8_t* data, size_t size, SearchFrameHeader& header, std::string_view& body,
                     size_t minimum = kMinFramedReply);
// Fills a cleared record from a legacy search reply (bytes beyond `size` read as zero).
void fillFromLegacyReply(SearchDeviceRecord& record, const uint8_t* data, size_t size);
// A legacy datagram in the library's text form (bytes beyond `size` read as zero).
SearchLegacyRecord legacyRecordFromReply(const uint8_t* data, size_t size);
// The legacy-search mapping from the library's text form into a found-device record.
void fillFromLegacyRecord(SearchDeviceRecord& record, const SearchLegacyRecord& legacy);
// A framed search or query reply: clears the record, then the header and the body's pairs.
void fillFromFramedReply(SearchDeviceRecord& record, const SearchFrameHeader& header, std::string_view body);
// The body's pairs into the record by the key table, left to right; an empty segment is
// skipped, a segment without "=" or with an empty value ends the reading.
void applyBodyPairs(SearchDeviceRecord& record, std::string_view body);
// The value of `key` in a body (later pairs win); empty when missing. Malformed segments are
// skipped (the code-29 reply form).
std::string bodyValue(std::string_view body, std::string_view key);
// Command 12's reply: 2 with the part after the first empty line, 1 with the whole body, 0
// for an empty body.
int commandContent(std::string_view body, std::string& content);
// The camera attribute `name`: the text between the two double quotes after the first
// "name=", at most 31 characters; empty when missing.
std::string xmlAttribute(std::string_view text, std::string_view name);

}  // namespace discovery
