// The legacy device's session: the record a stream keeps from its login and device information
// (sockets, identity, RS-485 masters and slaves, the unit-reading state), the option codes of
// the control CGIs, the CGI path table and the request-path builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "stream/legacy/KorvelFraming.h"

// Option codes of "/GetSysCfg.cgi" and "/SetSysCfg.cgi" ("Option" carries the name).
enum KorvelOption : int {
    kOptionAll = 0,
    kOptionInf = 1,
    kOptionIp = 2,
    kOptionSecure = 3,
    kOptionDns = 4,
    kOptionSmtp = 5,
    kOptionFtp = 6,
    kOptionPppoe = 7,
    kOptionSystem = 8,
    kOptionSntp = 9,
    kOptionImg = 10,
    kOptionRs485 = 11,
    kOptionAlarm = 12,
    kOptionOnline = 13,
    kOptionDvrLive = 14,
    kOptionDvrOsd = 15,
    kOptionDvrRec = 16,
    kOptionPeri = 17,
    kOptionDvrHdd = 24,      // "/GetDvrHDD.cgi", no name
    kOptionSearchPlay = 41,  // "/SearchPlayBack.cgi", no name
};
// The name of an option code 0..17; empty for any other.
std::string_view KorvelOptionName(int option);

// The CGI path table by index (46 paths).
enum KorvelCgi : int {
    kCgiLogin = 0,
    kCgiGetSysCfg = 2,
    kCgiSetSysCfg = 3,
    kCgiRs485Cmd = 5,
    kCgiSetResolution = 17,
    kCgiSetQuality = 18,
    kCgiGetVideo = 21,
    kCgiGetDeviceInfo = 22,
    kCgiGetDvrHdd = 24,
    kCgiGetColor = 27,
    kCgiSetColor = 28,
    kCgiSearchPlayBack = 41,
    kCgiCount = 46,
};
std::string_view KorvelCgiPath(int index);

// A request path: a CGI path and its parameters, in a 1024-byte buffer. The first parameter
// added is always a text one ("?name=value"); later ones are "&name=value".
class CmdString {
public:
    static constexpr size_t kCapacity = 1024;
    explicit CmdString(std::string_view path);
    virtual ~CmdString() = default;
    void AddText(const char* name, const char* value);
    void AddNumber(const char* name, int value);
    const char* c_str() const { return buffer_.get(); }
    int count() const { return count_; }

private:
    void append(std::string_view text);
    std::unique_ptr<char[]> buffer_;
    size_t length_ = 0;
    int count_ = 0;
};

// An RS-485 master or slave of the device.
struct tagStreamSerialPort {
    uint8_t type = 0;
    uint8_t id = 0;
    uint8_t spare[2] = {};
    uint32_t baud = 2400;
};

// The record of a playback search ("/SearchPlayBack.cgi", option 41).
struct tagStreamSearchRecord {
    uint8_t timeSearch = 0;  // 1: by time; 0: by event, of the channel and type below
    uint8_t spare[3] = {};
    int32_t channelNum = 0;
    int32_t eventType = 0;
};

// What a stream knows of its device. Text fields are zero-terminated; each capacity includes
// the terminator, and a longer value is cut to its field.
struct tagStreamSession {
    int requestSocket = 0;  // 0 = none
    int thirdSocket = 0;
    int videoSocket = 0;
    int audioSocket = 0;
    uint16_t deviceKind = 0;  // from the model table
    char userName[32] = {};
    char password[32] = {};
    char host[100] = {};
    uint32_t port = 0;
    int videoSources = -1;  // -1 = not yet known
    int audioSources = -1;
    uint8_t resolution = 0;  // index 0..3
    uint8_t quality = 0;
    char sessionId[64] = {};
    char productName[32] = {};
    char productId[32] = {};
    char productIdMinor[32] = {};
    char deviceTitle[32] = {};
    char firmwareVersion[32] = {};
    char serverLanguage[32] = {};
    char capability[32] = {};
    uint32_t capabilityWord = 0;  // from the "INF" reply
    uint8_t vIndep = 0;
    uint8_t mac[6] = {};
    uint8_t videoSystem = 0;  // 0 NTSC, 1 PAL
    uint8_t userLevel = 0;    // 0 supervisor, 1 power user, 2 user, 3 guest
    uint32_t rs485Level = 0;  // from "USERLEVEL"
    uint8_t newHeader = 0;    // 1: the new unit header was asked for
    uint8_t serverIdentified = 0;
    uint32_t lifeTimeMs = 0;  // 0 = unlimited
    uint8_t masterCount = 0;
    tagStreamSerialPort masters[2];
    uint8_t slaveCount = 0;
    tagStreamSerialPort slaves[16];
    char bootVersion[20] = {};
    char version2041[20] = {};
    char fpgaVersion[20] = {};
    uint8_t multiChannel = 0;
    KorvelFrameState frame;  // the unit-reading state
};

// What the model table says of a product (its Product-ID and, for some, its Product-ID-Minor).
struct KorvelModel {
    int kind = 17;        // 1..54; 17 for a product the table does not list
    int groupA = -1;      // 0..2: its place in model group A (the new unit header); -1 outside
    bool groupB = false;  // asks for "CH" 2
    bool channelOne = false;  // asks for "CH" 1
};
KorvelModel KorvelLookupModel(const char* productId, const char* productIdMinor);

// Whether a 4-character firmware text is at least `version` (as the devices compare them: a
// text of another length counts as at least).
bool KorvelFirmwareAtLeast(const char* firmware, const char* version);

// Parses a login reply into the session (both source counts start at -1) and the stream
// format; 1, or 0 when a reply from an identified server lacks its "0" and "OK" lines.
int KorvelParseLoginReply(tagStreamSession& session, int* streamFormat, const char* text, size_t length);

// Parses a device-information reply into the session. `model` says which "RETR" type applies;
// `retrAllowed` is false when the "INF" capability forbids it.
void KorvelParseDeviceInfoReply(tagStreamSession& session, const char* text, size_t length, const KorvelModel& model,
                                bool retrAllowed);

// The video and audio source counts a device kind has when its login does not say.
int KorvelVideoSourcesOfKind(int kind);
int KorvelAudioSourcesOfKind(int kind);

// The session record and, with video on, the frame assembly buffer; made by the first Connect,
// dropped by Disconnect.
class KorvelMediaData {
public:
    explicit KorvelMediaData(bool video);
    virtual ~KorvelMediaData();
    tagStreamSession session{};
    std::unique_ptr<KorvelFrameBuffer> frameBuffer;  // null without video
};
