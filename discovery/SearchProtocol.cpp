/*
 * Builds the outgoing messages of the discovery protocol and turns replies into device records,
 * keeping no state between calls. Legacy messages have a fixed size with the code at byte 16;
 * framed ones carry a header with checksum and length before a body of key=value pairs; a third
 * form is XML text. Numbers travel low byte first, IPv4 addresses in network order. For a framed
 * reply isFramed recognises the magic, readFrame checks and splits the bytes, and
 * fillFromFramedReply consumes the result. A legacy reply goes through legacyRecordFromReply into
 * the same kind of record.
 */
#include "discovery/SearchProtocol.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/Log.h"

// Clearing the pointer makes a repeated call harmless. The text must come from malloc, as
// setRecordText provides it.
void freeRecordText(SearchDeviceRecord& record) {
    std::free(record.text);
    record.text = nullptr;
}

// The old text is freed first, so `text` must not point into it. If the allocation fails, the
// record is left without a text.
bool setRecordText(SearchDeviceRecord& record, std::string_view text) {
    freeRecordText(record);
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    record.text = copy;
    return true;
}

// Drops the text pointer without freeing it; a record that owns a text needs freeRecordText first.
void clearRecord(SearchDeviceRecord& record) { std::memset(&record, 0, sizeof record); }

// Cuts to size - 1 characters and zeroes the rest, so nothing of a longer old value remains:
// "abcdef" in a 4-byte field becomes "abc" and a terminator. `size` must be at least 1, or size -
// 1 wraps.
void copyField(char* field, size_t size, std::string_view value) {
    const size_t n = std::min(value.size(), size - 1);
    // An empty view may carry a null pointer, which memcpy must never see.
    if (n) std::memcpy(field, value.data(), n);
    std::memset(field + n, 0, size - n);
}

namespace discovery {
namespace {

// Writing single bytes keeps the wire order independent of the host and needs no alignment: 0x1234
// goes out as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
// shifted into the sign bit.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A fixed text field that may fill its width without a terminator.
std::string_view fieldText(const char* field, size_t size) { return {field, strnlen(field, size)}; }
template <size_t N> std::string_view fieldText(const char (&field)[N]) { return fieldText(field, N); }

// Copies a text into a wire field of `width` bytes; a text of exactly `width` characters fills
// it without a terminator, a longer one is cut.
void putText(uint8_t* p, size_t width, std::string_view text) {
    // A shorter text gets no padding here; the message must already be zeroed.
    std::memcpy(p, text.data(), std::min(text.size(), width));
}

void putAddress(uint8_t* p, std::string_view dotted) {
    char buffer[32] = {};
    std::memcpy(buffer, dotted.data(), std::min(dotted.size(), sizeof buffer - 1));
    in_addr a{};
    if (inet_pton(AF_INET, buffer, &a) == 1) std::memcpy(p, &a, 4);
}

std::string dotted(const uint8_t* p) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
    return buffer;
}

// Null means the code has no fixed name; legacyMessage then writes the record's own name, or none
// for 27 and 29.
const char* commandName(int code) {
    switch (code) {
    case 1: return "AV_SEARCH";
    case 2: return "AV_SET_IP";
    case 3: return "AV_RESET";
    case 4:
    case 5:
    case 6: return "AV_CMD";
    default: return nullptr;
    }
}

}  // namespace

// Fields a code does not use stay zero, because the message starts zeroed and each block below is
// chosen by code. A search (code 1) ends after name and code, without reading the record.
std::vector<uint8_t> legacyMessage(int code, const SearchLegacyRecord& r) {
    std::vector<uint8_t> m(kLegacySize, 0);
    m[16] = static_cast<uint8_t>(code);
    if (code == 1) {
        putText(m.data(), 16, "AV_SEARCH");
        return m;
    }
    if (const char* name = commandName(code)) putText(m.data(), 16, name);
    else if (code != 27 && code != 29) putText(m.data(), 16, fieldText(r.name));
    if (code == 24 || code == 26) m[17] = static_cast<uint8_t>(r.result);
    uint8_t mac[6] = {};
    // Parsed into a temporary, since parseMac may fail after storing some bytes; on failure bytes
    // 18 to 23 stay zero.
    if (parseMac(fieldText(r.mac), mac)) std::memcpy(&m[18], mac, 6);
    if ((code >= 2 && code <= 7) || (code >= 24 && code <= 27) || code == 29) {
        putText(&m[24], 16, fieldText(r.user));
        putText(&m[40], 16, fieldText(r.password));
    }
    // The parameter text of code 7 occupies bytes 56 to 86, over the places of the addresses and
    // port, so a message has one or the other. The limit of 31 leaves byte 87 zero as terminator.
    if (code == 7) {
        putText(&m[56], 31, fieldText(r.param));
    } else if (code != 27 && code != 29) {
        putAddress(&m[56], fieldText(r.address));
        putAddress(&m[60], fieldText(r.netmask));
        putAddress(&m[64], fieldText(r.gateway));
        putAddress(&m[68], fieldText(r.dns));
        put16(&m[72], r.port);
    }
    if (code == 25 || code == 26) std::memcpy(&m[76], r.block, sizeof r.block);
    return m;
}

std::vector<uint8_t> searchMessage() {
    SearchLegacyRecord none{};
    return legacyMessage(1, none);
}

// The cast matters where char is signed: byte 0xE9 must add 233, not -23. "AB" gives 65 + 66 =
// 131; larger sums keep their low 16 bits.
uint16_t bodyChecksum(std::string_view body) {
    uint32_t sum = 0;
    for (char c : body) sum += static_cast<uint8_t>(c);
    return static_cast<uint16_t>(sum & 0xFFFF);
}

namespace {
// Needs at least 32 zeroed bytes at `m`, since the gap after the magic is not written. Checksum
// and length are computed from `body`, ignoring those in `h`, and byte 25, where readFrame finds
// the result, goes out as 0.
void putHeader(uint8_t* m, const SearchFrameHeader& h, std::string_view body) {
    std::memcpy(m, kMagic.data(), kMagic.size());
    put16(m + 16, h.kind);
    std::memcpy(m + 18, h.mac, 6);
    m[24] = h.command;
    m[25] = 0;
    put16(m + 26, bodyChecksum(body));
    put32(m + 28, static_cast<uint32_t>(body.size()));
}
}  // namespace

std::vector<uint8_t> frameMessage(const SearchFrameHeader& header, std::string_view body) {
    std::vector<uint8_t> m(kFramePrefix + body.size(), 0);
    putHeader(m.data(), header, body);
    std::memcpy(m.data() + kFramePrefix, body.data(), body.size());
    return m;
}

// A frame header with no body, so checksum and length are 0, padded with zeros to the size of a
// legacy message. The MAC names the device being asked.
std::vector<uint8_t> queryMessage(const uint8_t mac[6]) {
    std::vector<uint8_t> m(kLegacySize, 0);
    SearchFrameHeader h;
    std::memcpy(h.mac, mac, 6);
    h.command = 7;
    putHeader(m.data(), h, {});
    return m;
}

// Address keys are sent for STATIC only. With DHCP, user u, password p, port 80 and no DNS or
// title, the body is Username=u&Password=p&NetworkType=DHCP&Port=80.
std::string command2Body(const SearchDeviceRecord& r) {
    std::string body = "Username=" + std::string(fieldText(r.user)) + "&Password=" + std::string(fieldText(r.password)) +
                       "&NetworkType=" + std::string(fieldText(r.networkType));
    const std::string_view type = fieldText(r.networkType);
    if (type == "PPPoE" || type == "PPPOE") {
        // For PPPoE, `ddns` must already hold finished key=value text, as it is appended
        // unchanged.
        body += "&" + std::string(fieldText(r.ddns));
    } else if (type == "STATIC") {
        body += "&IPAddress=" + std::string(fieldText(r.ip)) + "&Netmask=" + std::string(fieldText(r.netmask)) +
                "&Gateway=" + std::string(fieldText(r.gateway));
    }
    if (r.dns[0]) body += "&DNS=" + std::string(fieldText(r.dns));
    if (r.port >= 1) body += "&Port=" + std::to_string(r.port);
    if (r.title[0]) body += "&Device_Title=" + std::string(fieldText(r.title));
    return body;
}

namespace {
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_TOPSEE>\n";
}

std::string xmlSearchText() {
    return std::string(kXmlHead) +
           "<MESSAGE_HEADER Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\" Msg_code=\"1\" Msg_flag=\"0\"/>\n"
           "<MESSAGE_BODY>\n</MESSAGE_BODY>\n</XML_TOPSEE>";
}

// Several values travel in fields named for other uses: the serial number in `block`, the DHCP
// value in `name` and DNS2 in `param`. `block` is raw bytes, so it is read up to its first zero or
// its full width.
std::string xmlSetText(const SearchLegacyRecord& r) {
    auto q = [](std::string_view v) { return std::string(v); };
    return std::string(kXmlHead) +
           "<MESSAGE_HEADER Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\" Msg_code=\"2\" Msg_flag=\"0\"/>\n"
           "<MESSAGE_BODY>\n<IPC_SERIALNUMBER SerialNumber=\"" +
           q(fieldText(reinterpret_cast<const char*>(r.block), sizeof r.block)) + "\"/>\n<LANConfig MacAddress=\"" +
           q(fieldText(r.mac)) + "\" DHCP=\"" + q(fieldText(r.name)) + "\" IPAddress=\"" + q(fieldText(r.address)) +
           "\" NetMask=\"" + q(fieldText(r.netmask)) + "\" Gateway=\"" + q(fieldText(r.gateway)) + "\" DNS1=\"" +
           q(fieldText(r.dns)) + "\" DNS2=\"" + q(fieldText(r.param)) + "\"/>\n</MESSAGE_BODY>\n</XML_TOPSEE>";
}

// Groups may have one digit, so 0:1:2:a:b:c is accepted. On false, `mac` may be partly written and
// must not be used.
bool parseMac(std::string_view text, uint8_t mac[6]) {
    unsigned v[6];
    char buffer[32] = {};
    std::memcpy(buffer, text.data(), std::min(text.size(), sizeof buffer - 1));
    int used = 0;
    if (std::sscanf(buffer, "%x:%x:%x:%x:%x:%x%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &used) != 6) return false;
    for (int i = 0; i < 6; ++i) {
        // %x takes more than two digits: a group 1ff reads as 511 and is refused rather than cut
        // to a byte.
        if (v[i] > 255) return false;
        mac[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

// Lower-case with two digits per byte, a form parseMac reads back to the same six bytes.
std::string macText(const uint8_t mac[6]) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return buffer;
}

// The size test has to come first, or memcmp could read past the end of a short message.
bool isFramed(const uint8_t* data, size_t size) {
    return size > kMagic.size() && std::memcmp(data, kMagic.data(), kMagic.size()) == 0 && data[12] == 0;
}

// `body` becomes a view into `data`, which must outlive it. The header is filled in even when the
// result is truncated or checksumError, so callers must look at the result first.
FrameCheck readFrame(const uint8_t* data, size_t size, SearchFrameHeader& h, std::string_view& body, size_t minimum) {
    // The second test also keeps the later size - kFramePrefix from wrapping, whatever `minimum`
    // is.
    if (size < minimum || size < kFramePrefix) return FrameCheck::tooShort;
    h.kind = get16(data + 16);
    std::memcpy(h.mac, data + 18, 6);
    h.command = data[24];
    h.result = data[25];
    h.checksum = get16(data + 26);
    h.length = get32(data + 28);
    // A reply declaring more body than came is dropped rather than read past its end.
    if (h.length > size - kFramePrefix) return FrameCheck::truncated;
    body = std::string_view(reinterpret_cast<const char*>(data) + kFramePrefix, h.length);
    // An empty body is accepted with any checksum value; fillFromFramedReply passes that field on
    // as `option`.
    if (h.length != 0 && bodyChecksum(body) != h.checksum) {
        vm_log_warning("???Checksum Error");
        return FrameCheck::checksumError;
    }
    return FrameCheck::ok;
}

SearchLegacyRecord legacyRecordFromReply(const uint8_t* data, size_t size) {
    uint8_t m[kLegacySize] = {};
    std::memcpy(m, data, std::min(size, kLegacySize));
    SearchLegacyRecord r{};
    // The name and the text from byte 76 may fill their width unterminated: cut to the field.
    copyField(r.name, fieldText(reinterpret_cast<const char*>(m), 16));
    // Byte 17 is kept in both readings, unsigned as a type and signed as a result: 200 gives
    // typeId 200 and result -56.
    r.typeId = m[17];
    r.result = static_cast<int8_t>(m[17]);
    copyField(r.mac, macText(&m[18]));
    copyField(r.address, dotted(&m[56]));
    copyField(r.netmask, dotted(&m[60]));
    copyField(r.gateway, dotted(&m[64]));
    copyField(r.dns, dotted(&m[68]));
    r.port = get16(&m[72]);
    r.option = get16(&m[74]);
    const std::string_view text = fieldText(reinterpret_cast<const char*>(&m[76]), 128);
    // One byte is held back so that the zeroed record still ends the text.
    std::memcpy(r.block, text.data(), std::min(text.size(), sizeof r.block - 1));
    return r;
}

// Updates a record in place: an empty name or block keeps the previous `networkType` or `ddns`,
// while user and password are emptied. Fields not assigned here, such as `text` and `framed`, keep
// their values.
void fillFromLegacyRecord(SearchDeviceRecord& d, const SearchLegacyRecord& r) {
    d.user[0] = d.password[0] = '\0';
    d.typeId = r.typeId;
    d.port = r.port;
    d.option = r.option;
    if (r.name[0]) copyField(d.networkType, fieldText(r.name));
    copyField(d.ip, fieldText(r.address));
    copyField(d.netmask, fieldText(r.netmask));
    copyField(d.gateway, fieldText(r.gateway));
    copyField(d.dns, fieldText(r.dns));
    copyField(d.mac, fieldText(r.mac));
    if (r.block[0]) copyField(d.ddns, fieldText(reinterpret_cast<const char*>(r.block), sizeof r.block));
}

void fillFromLegacyReply(SearchDeviceRecord& record, const uint8_t* data, size_t size) {
    fillFromLegacyRecord(record, legacyRecordFromReply(data, size));
}

// The record is cleared first, so a text it owns must be freed beforehand. The magic stands in
// `networkType` until a NetworkType pair replaces it, which is why the body is applied last.
void fillFromFramedReply(SearchDeviceRecord& r, const SearchFrameHeader& h, std::string_view body) {
    clearRecord(r);
    copyField(r.networkType, kMagic);
    r.framed = 1;
    r.typeId = 0;
    r.command = h.result;
    r.option = h.checksum;
    applyBodyPairs(r, body);
}

// Works through the pairs in order, so a repeated key takes its last value, and keys not listed
// are passed over. Splitting at the first '=' lets a value contain further ones.
void applyBodyPairs(SearchDeviceRecord& r, std::string_view body) {
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view segment = body.substr(at, end - at);
        at = end + 1;
        if (segment.empty()) {
            if (end == body.size()) break;
            continue;
        }
        const size_t eq = segment.find('=');
        // A segment without '=' or with an empty value ends the reading but keeps what came
        // before: Port=80&DNS=&Title=x sets the port and never reaches the title.
        if (eq == std::string_view::npos || eq + 1 == segment.size()) return;
        const std::string_view key = segment.substr(0, eq), value = segment.substr(eq + 1);
        if (key == "MAC") copyField(r.mac, value);
        else if (key == "IPAddress") copyField(r.ip, value);
        else if (key == "Mask") copyField(r.netmask, value);
        else if (key == "Gateway") copyField(r.gateway, value);
        else if (key == "DNS") copyField(r.dns, value);
        else if (key == "Port") r.port = std::atoi(std::string(value).c_str());
        else if (key == "NetworkType") copyField(r.networkType, value);
        else if (key == "DDNS") copyField(r.ddns, value);
        else if (key == "DEVICE_TYPE") copyField(r.deviceType, value);
        else if (key == "Title") copyField(r.title, value);
        else if (key == "Cloud") { if (value == "InActive") r.cloud = 0; }
        else if (key == "CloudLoginName") {
            // A login name also turns `cloud` on, so between this pair and Cloud=InActive the
            // later one decides.
            copyField(r.cloudLoginName, value);
            r.cloud = 1;
        } else if (key == "Internet") r.internet = value == "InActive" ? 0 : 1;
        else if (key == "Wireless-Device") r.wireless = 1;
    }
}

// Unlike applyBodyPairs, this skips a segment without '=' and goes on: for key A, A=1&B&A=2 gives
// 2. A missing key and an empty value both give an empty string.
std::string bodyValue(std::string_view body, std::string_view key) {
    std::string found;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view segment = body.substr(at, end - at);
        at = end + 1;
        const size_t eq = segment.find('=');
        if (eq == std::string_view::npos) continue;
        if (segment.substr(0, eq) == key) found = std::string(segment.substr(eq + 1));
    }
    return found;
}

// Returns 0 for an empty body, 2 when a blank line was found and the content is what follows it,
// and 1 when the whole body is the content. With 2 the content can still be empty.
int commandContent(std::string_view body, std::string& content) {
    content.clear();
    if (body.empty()) return 0;
    const size_t blank = body.find("\r\n\r\n");
    if (blank != std::string_view::npos) {
        content = std::string(body.substr(blank + 4));
        return 2;
    }
    content = std::string(body);
    return 1;
}

// The opening quote is searched for after the '=', so spaces between them are allowed, which
// quotedValue does not accept. Values are cut to 31 characters, and a missing attribute looks the
// same as an empty one.
std::string xmlAttribute(std::string_view text, std::string_view name) {
    const std::string pattern = std::string(name) + "=";
    const size_t at = text.find(pattern);
    if (at == std::string_view::npos) return {};
    const size_t open = text.find('"', at + pattern.size());
    if (open == std::string_view::npos) return {};
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open + 1, std::min<size_t>(close - open - 1, 31)));
}

}  // namespace discovery
