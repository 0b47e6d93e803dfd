// "Config.cgi" of the newer interface over the legacy device's configuration blocks.
#include "stream/legacy/KorvelConfig.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "compat/Log.h"
#include "stream/legacy/KorvelDevice.h"
#include "stream/legacy/KorvelSession.h"
#include "stream/legacy/StreamRuntime.h"

// Indexed by KorvelBlock: option number, size in bytes, and offset within the reply that carries
// the whole configuration. Blocks need not touch: RS485 starts at 972 although SNTP ends at 924 +
// 36 = 960, so offsets cannot be summed from sizes.
const KorvelBlockInfo kKorvelBlocks[kBlockCount] = {
    {kOptionInf, 44, 0},        {kOptionIp, 24, 44},        {kOptionSecure, 196, 68}, {kOptionDns, 12, 264},
    {kOptionSmtp, 440, 276},    {kOptionFtp, 104, 716},     {kOptionPppoe, 68, 820},  {kOptionSystem, 36, 888},
    {kOptionSntp, 36, 924},     {kOptionRs485, 124, 972},   {kOptionAlarm, 24, 1096}, {kOptionDvrLive, 772, 1120},
    {kOptionDvrRec, 132, 1912}, {kOptionOnline, 120, 2044},
};

namespace {

// Serves as the buffer size and as the largest reply length accepted.
constexpr int kAllCapacity = 25000;
constexpr int kAllMinimum = 2044;  // through the DVRREC block
// 2044 plus the 120 bytes of the ONLINE block.
constexpr int kAllWithOnline = 2164;

// Blocks read one by one below firmware 1024; INF, SYSTEM and SNTP are never read then.
constexpr KorvelBlock kSeparateReads[] = {kBlockIp,    kBlockSecure, kBlockDns,   kBlockSmtp,    kBlockFtp,
                                          kBlockPppoe, kBlockRs485,  kBlockAlarm, kBlockDvrLive, kBlockDvrRec};
// Blocks written after "set", in this order (IP last, after the picture requests).
constexpr KorvelBlock kWriteOrder[] = {kBlockPppoe,  kBlockDns, kBlockSmtp,  kBlockSntp,   kBlockInf,
                                       kBlockSystem, kBlockFtp, kBlockAlarm, kBlockDvrRec, kBlockRs485};

// Text fields that "get" reports and "set" replaces as they stand.
struct TextField {
    // Keys keep their "=", because the parameter loop of KorvelConfigSet passes them that way.
    std::string_view key;
    KorvelBlock block;
    uint16_t offset;
    uint16_t size;
};
// GetNetwork and SetNetwork share these rows, so a changed offset moves reading and writing
// together. Sizes include the terminator: a field of 16 holds 15 characters when written.
constexpr TextField kTextFields[] = {
    {"Network.DNSUpdate.Username=", kBlockSmtp, 104, 16},
    {"Network.DNSUpdate.Password=", kBlockSmtp, 120, 16},
    {"Network.DNSUpdate.Domain=", kBlockSmtp, 328, 48},
    {"Network.DNSUpdate.DNSName=", kBlockSmtp, 88, 16},
    {"Network.SMTP.MailServer=", kBlockSmtp, 8, 64},
    {"Network.SMTP.Authentication.Username=", kBlockSmtp, 376, 32},
    {"Network.SMTP.Authentication.Password=", kBlockSmtp, 408, 32},
    {"Network.FTP.Username=", kBlockFtp, 36, 16},
    {"Network.FTP.Password=", kBlockFtp, 52, 16},
    {"Network.FTP.Server=", kBlockFtp, 4, 32},
    {"Network.FTP.Directory=", kBlockFtp, 68, 32},
};

// The position is the value stored in byte 22 of the IP block, so the order must not change.
constexpr const char* kBootProtos[] = {"STATIC", "PPPOE", "DHCP"};
// The position is the value of byte 3 of the ALARM block; the codes in SetNotification must agree
// with it.
constexpr const char* kMethods[] = {"NONE", "EMAIL", "FTP", "BOTH"};
// The position is the day code stored per timer from byte 87 of the DVRREC block.
constexpr const char* kDayCodes[] = {"OFF", "SUN", "MON",     "TUE",     "WED",  "THU",
                                     "FRI", "SAT", "MON-FRI", "SAT-SUN", "DAILY"};
constexpr int kSenderFirst = 15;      // characters of the sender in the SMTP block
constexpr int kSenderContinued = 27;  // and in the SNTP block
constexpr int kSmtpSender = 72;
// 8 + 27 characters + a terminator reaches 36, the end of the SNTP block.
constexpr int kSntpSender = 8;
constexpr int kReceivers = 4;
constexpr int kReceiverSize = 48;
// 136 + 4 * 48 = 328, where the Domain field begins; a fifth receiver would overwrite it.
constexpr int kSmtpReceivers = 136;
constexpr int kMaskBytes = 24;

// Low byte first: 0x90 0x1F reads as 0x1F90, which is 8080.
uint16_t ReadLE16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
void WriteLE16(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// Null for a key outside the table, which SetNetwork takes as the sign to try its other keys.
const TextField* FindTextField(std::string_view key) {
    for (const auto& field : kTextFields) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

// Appends reply lines to a string it does not own, each ended by a newline.
struct Lines {
    std::string& out;
    // The format is argument 2 because the hidden object pointer counts as the first. A line is
    // cut at 511 characters; use text() for values without a known bound.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        out += line;
        out += '\n';
    }
    void text(std::string_view key, const std::string& value) {
        out.append(key);
        out += value;
        out += '\n';
    }
};

std::string Dotted(const uint8_t* bytes) {
    // Room for the longest form, 15 characters, and the terminator.
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string YesNo(bool yes) { return yes ? "YES" : "NO"; }

// The address of a stored "<address>" text, or the text itself without brackets.
std::string_view Address(std::string_view text) {
    // "name <box>" gives "box"; without the closing bracket, "name <box" gives "box" as well.
    const size_t open = text.find('<');
    if (open == std::string_view::npos) return text;
    const size_t close = text.find('>', open + 1);
    return text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
}

// Any other kind yields 0, so the per-channel loops of GetDvr write no lines for it.
int ChannelsOfKind(int kind) {
    switch (kind) {
    case 9: return 16;
    case 8: return 8;
    case 7: return 4;
    default: return 0;
    }
}

void GetNetwork(const tagStreamSession& session, const KorvelBlocks& blocks, Lines& lines) {
    const uint8_t* ip = blocks[kBlockIp];
    const uint8_t* smtp = blocks[kBlockSmtp];
    auto field = [&](std::string_view key) {
        // Used without a null test: every key handed to field() must stand in kTextFields.
        const TextField* f = FindTextField(key);
        lines.text(key, KorvelFieldText(blocks[f->block] + f->offset, f->size));
    };
    lines.text("Network.IPAddress=", Dotted(ip + 4));
    // The block stores address, mask and router in that order, at 4, 8 and 12; the reply lists the
    // router before the mask.
    lines.text("Network.DefaultRouter=", Dotted(ip + 12));
    lines.text("Network.SubnetMask=", Dotted(ip + 8));
    lines.add("Network.WebPort=%u", ReadLE16(ip + 16));
    lines.add("Network.BootProto=%s", ip[22] < std::size(kBootProtos) ? kBootProtos[ip[22]] : "");
    const uint8_t* pppoe = blocks[kBlockPppoe];
    // Firmware 1052 changed the layout: user name at 4 and password at 36, 32 bytes each, where
    // before they were at 36 and 52 with 16 bytes each. Offset 36 thus means a different field on
    // each side, and SetNetwork must choose by the same test.
    const bool newPppoe = KorvelFirmwareAtLeast(session.firmwareVersion, "1052");
    lines.text("Network.PPPOE.Username=", KorvelFieldText(pppoe + (newPppoe ? 4 : 36), newPppoe ? 32 : 16));
    lines.text("Network.PPPOE.Password=", KorvelFieldText(pppoe + (newPppoe ? 36 : 52), newPppoe ? 32 : 16));
    lines.text("Network.DNSServer1=", Dotted(blocks[kBlockDns] + 4));
    lines.text("Network.DNSUpdate.Enabled=", YesNo(smtp[5] == 1));
    field("Network.DNSUpdate.Username=");
    field("Network.DNSUpdate.Password=");
    field("Network.DNSUpdate.Domain=");
    field("Network.DNSUpdate.DNSName=");
    std::string sender = KorvelFieldText(smtp + kSmtpSender, kSenderFirst + 1);
    const std::string more = KorvelFieldText(blocks[kBlockSntp] + kSntpSender, kSenderContinued + 1);
    // The continuation is joined only to a first part that is full. A 20-character sender is
    // stored as 15 + 5 and joined again, while a 10-character one ignores whatever the SNTP block
    // holds. Firmware 1027 is above 1024, so that block has been read.
    if (KorvelFirmwareAtLeast(session.firmwareVersion, "1027") && !more.empty() && sender.size() == kSenderFirst)
        sender += more;
    lines.text("Network.SMTP.Sender=", sender + " <" + sender + ">");
    field("Network.SMTP.MailServer=");
    std::string receivers;
    for (int r = 0; r < kReceivers; ++r) {
        const std::string stored = KorvelFieldText(smtp + kSmtpReceivers + kReceiverSize * r, kReceiverSize);
        // Empty slots leave no entry. A stored "<box>" is reported as "box <box>;", a form
        // SetReceivers takes back, since it cuts at ";" and keeps the part from "<".
        if (stored.empty()) continue;
        receivers.append(Address(stored)).append(" ").append(stored).append(";");
    }
    lines.text("Network.SMTP.Receivers=", receivers);
    // The byte uses 2 for on, unlike the DNS update byte beside it, which uses 1.
    lines.text("Network.SMTP.Authentication.Enabled=", YesNo(smtp[4] == 2));
    field("Network.SMTP.Authentication.Username=");
    field("Network.SMTP.Authentication.Password=");
    // The INF block is loaded only with the whole configuration; without it there is no address to
    // report.
    if (blocks.oneBlock) {
        const uint8_t* mac = blocks[kBlockInf] + 36;
        lines.add("Network.eth0.MACAddress=%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    }
    field("Network.FTP.Username=");
    field("Network.FTP.Password=");
    lines.add("Network.FTP.Port=%u", ReadLE16(blocks[kBlockFtp] + 100));
    field("Network.FTP.Server=");
    field("Network.FTP.Directory=");
}

void GetNotification(const KorvelBlocks& blocks, Lines& lines) {
    const uint8_t* alarm = blocks[kBlockAlarm];
    // Byte 3 is both switch and method: a value of 2 gives Alarm=ENABLE here and Method=FTP below,
    // and 0 gives DISABLE and NONE.
    lines.add("Notification.Trigger.Alarm=%s", alarm[3] != 0 ? "ENABLE" : "DISABLE");
    lines.add("Notification.Trigger.Duration=%u", ReadLE16(alarm + 6));
    lines.add("Notification.Number=%u", alarm[2]);
    lines.add("Notification.Method=%s", alarm[3] < std::size(kMethods) ? kMethods[alarm[3]] : "");
    lines.add("Notification.MediaType=JPEG");
}

void GetAccount(const KorvelBlocks& blocks, Lines& lines) {
    const uint8_t* secure = blocks[kBlockSecure];
    lines.add("Account.Maxuser=%u", secure[2]);
    // The four bytes are printed as numbers, not as characters: 1, 2, 3, 4 appear as "1234".
    lines.add("Account.LocalPassword=%u%u%u%u", secure[4], secure[5], secure[6], secure[7]);
    int number = 0;
    // Five slots held as parallel arrays: names from 8, passwords from 88, one level byte each
    // from 168 and four lifetime bytes each from 176, which ends at 196, the block size.
    for (int i = 0; i < 5; ++i) {
        const std::string name = KorvelFieldText(secure + 8 + 16 * i, 16);
        if (name.empty()) continue;
        // Counts used slots, so with slots 0 and 3 filled the reply has User1 and User2; the
        // number is not the slot index.
        ++number;
        lines.add("Account.User%d.Username=%s", number, name.c_str());
        lines.add("Account.User%d.Password=%s", number, KorvelFieldText(secure + 88 + 16 * i, 16).c_str());
        lines.add("Account.User%d.Level=%s", number, KorvelLevelName(secure[168 + i]));
        // A lifetime that matches no known name gets no line at all, not an empty one.
        if (const char* lifetime = KorvelLifetimeName(KorvelReadLE32(secure + 176 + 4 * i))) {
            lines.add("Account.User%d.Lifetime=%s", number, lifetime);
        }
    }
}

void GetDvr(const tagStreamSession& session, const KorvelBlocks& blocks, Lines& lines) {
    const uint8_t* rec = blocks[kBlockDvrRec];
    const uint8_t* live = blocks[kBlockDvrLive];
    const uint8_t* alarm = blocks[kBlockAlarm];
    const uint8_t* rs485 = blocks[kBlockRs485];
    // The reply covers the channels of the device's kind, while the blocks keep 16 places per
    // setting whatever the kind.
    const int channels = ChannelsOfKind(session.deviceKind);
    for (int d = 0; d < 7; ++d) {
        // Written in hexadecimal with 0x, which SetTimer can read back since it parses in base 16.
        // Start times fill 94 to 107 and end times 108 to 121, two bytes a day.
        lines.add("DVR.Timer.Record.D%d.StartTime=0x%x", d + 1, ReadLE16(rec + 94 + 2 * d));
        lines.add("DVR.Timer.Record.D%d.EndTime=0x%x", d + 1, ReadLE16(rec + 108 + 2 * d));
        const uint8_t day = rec[87 + d];
        lines.add("DVR.Timer.Record.D%d.Date=%s", d + 1, day < std::size(kDayCodes) ? kDayCodes[day] : "");
    }
    for (int c = 0; c < channels; ++c) {
        const int n = c + 1;
        lines.add("DVR.Camera.CH%d.Title=%s", n, KorvelFieldText(live + 116 + 6 * c, 6).c_str());
        lines.add("DVR.Camera.CH%d.Brightness=%u", n, live[4 + c]);
        lines.add("DVR.Camera.CH%d.Contrast=%u", n, live[20 + c]);
        // Stored after Hue (52 against 36), though listed before it.
        lines.add("DVR.Camera.CH%d.Sue=%u", n, live[52 + c]);
        lines.add("DVR.Camera.CH%d.Hue=%u", n, live[36 + c]);
        lines.add("DVR.Camera.CH%d.Cov=%s", n, live[84 + c] == 1 ? "YES" : "NO");
        lines.add("DVR.Camera.CH%d.Record=%s", n, rec[20 + c] == 1 ? "YES" : "NO");
    }
    // The record settings are a working record that starts zeroed.
    lines.add("DVR.Record.SupportImageSize=");
    lines.add("DVR.Record.ImageSize=FRAME");
    lines.add("DVR.Record.ManualRecordIPS=0");
    lines.add("DVR.Record.EventRecordIPS=0");
    lines.add("DVR.Record.TimerRecordIPS=0");
    lines.add("DVR.Record.ManualRecord=NO");
    lines.add("DVR.Record.EventRecord=NO");
    lines.add("DVR.Record.TimerRecord=NO");
    lines.add("DVR.Record.GroupFix=FIX");
    lines.add("DVR.Record.Quality=");
    lines.add("DVR.Record.Overwrite=NO");
    // This bit only selects the wording: the same stored polarity is named as a contact (N.C.,
    // N.O.) or as a level (HIGH, LOW).
    const bool contacts = (session.capabilityWord & 1) != 0;
    for (int c = 0; c < channels; ++c) {
        const int n = c + 1;
        lines.add("DVR.Detection.CH%d.Detect=%s", n, live[308 + c] == 1 ? "ON" : "OFF");
        lines.add("DVR.Detection.CH%d.LS=%u", n, live[324 + c]);
        lines.add("DVR.Detection.CH%d.SS=%u", n, live[340 + c]);
        lines.add("DVR.Detection.CH%d.TS=%u", n, live[356 + c]);
        lines.add("DVR.Detection.CH%d.RE=%u", n, live[372 + c]);
        const uint8_t polarity = alarm[8 + c];
        const char* name = polarity == 1   ? (contacts ? "N.C." : "HIGH")
                           : polarity == 0 ? (contacts ? "N.O." : "LOW")
                                           : "OFF";
        lines.add("DVR.Detection.CH%d.Alarm=%s", n, name);
        std::string mask;
        // Each channel has 24 mask bytes. The last one, for channel 16, ends at 388 + 16 * 24 =
        // 772, the end of the live block.
        for (int b = 0; b < kMaskBytes; ++b) {
            // Two digits, a comma and the terminator; the last byte goes without the comma.
            char hex[4];
            snprintf(hex, sizeof hex, b + 1 < kMaskBytes ? "%.2X," : "%.2X", live[388 + kMaskBytes * c + b]);
            mask += hex;
        }
        lines.add("DVR.Detection.CH%d.MaskArea=%s", n, mask.c_str());
    }
    if (blocks.oneBlock) {
        // The time record too is a working record that starts zeroed.
        lines.add("DVR.Misc.DaylightSaving.Enable=NO");
        lines.add("DVR.Misc.DaylightSaving.DaylightStart=%.2d-%.2d-%d %d:%d", 0, 0, 0, 0, 0);
        lines.add("DVR.Misc.DaylightSaving.DaylightEnd=%.2d-%.2d-%d %d:%d", 0, 0, 0, 0, 0);
        lines.add("DVR.Misc.DaylightSaving.AdjustTime=%d:%d", 0, 0);
        lines.add("DVR.Misc.DateFormat=0");
    }
    for (int c = 0; c < channels; ++c) {
        const int n = c + 1;
        lines.add("DVR.Device.CH%d.DeviceType=%s", n, rs485[28 + c] == 1 ? "PTZ" : "CAMERA");
        lines.add("DVR.Device.CH%d.ID=%u", n, rs485[12 + c]);
        lines.add("DVR.Device.CH%d.Protocol=%s", n, rs485[44 + c] == 1 ? "P-D" : "NORMAL");
        // Four bytes per channel from 60, so 16 channels end at 124, the block size. The cast
        // makes the signed result fit %u.
        lines.add("DVR.Device.CH%d.Rate=%u", n, static_cast<uint32_t>(KorvelReadLE32(rs485 + 60 + 4 * c)));
    }
}

void GetVideo(const tagStreamSession& session, Lines& lines) {
    lines.add("Video.Number=1");
    lines.add("Video.I0.System=%s", session.videoSystem == 1 ? "PAL" : "NTSC");
    // Two session values share each name: 1 and 3 are VGA, 0 and 2 are QVGA; anything else gives
    // an empty value.
    const char* resolution = session.resolution == 1 || session.resolution == 3   ? "VGA"
                             : session.resolution == 0 || session.resolution == 2 ? "QVGA"
                                                                                  : "";
    lines.add("Video.I0.Jpeg.Resolution=%s", resolution);
    const char* quality = session.quality == 0   ? "HIGH"
                          : session.quality == 1 ? "NORMAL"
                          : session.quality == 2 ? "BASIC"
                                                 : "";
    lines.add("Video.I0.Jpeg.Quality=%s", quality);
}

// A whole number at the start of `value` (an optional sign, then digits in `base`).
bool ParseNumber(std::string_view value, long* number, int base = 10) {
    // Copied because strtol needs a terminator, which a view into the request does not have.
    const std::string text(value);
    char* end = nullptr;
    errno = 0;
    const long parsed = strtol(text.c_str(), &end, base);
    // Fails when no digit was found or the number overflows, leaving *number alone. Text after the
    // digits is ignored: "80abc" gives 80.
    if (end == text.c_str() || errno != 0) return false;
    *number = parsed;
    return true;
}

bool ParseDotted(std::string_view value, uint8_t* bytes) {
    unsigned parts[4];
    char tail;
    const std::string text(value);
    if (sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) return false;
    for (unsigned part : parts) {
        if (part > 255) return false;
    }
    // Written only after all four parts passed, so a bad address leaves the stored one whole.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(parts[i]);
    return true;
}

// The index of the first word `value` begins with, or -1.
template <size_t N>
int WordIndex(std::string_view value, const char* const (&words)[N]) {
    // Matches by beginning and takes the first hit, so a word that starts with another listed word
    // must stand before it.
    for (size_t i = 0; i < N; ++i) {
        if (KorvelWordIs(value, words[i])) return static_cast<int>(i);
    }
    return -1;
}

// "<prefix><number>.<rest>": the number (0 when there is none) and the rest.
bool SplitChannel(std::string_view key, std::string_view prefix, int* channel, std::string_view* rest) {
    // With the prefix "DVR.Camera.CH", the key "DVR.Camera.CH3.Title=" gives channel 3 and
    // "Title=".
    if (key.substr(0, prefix.size()) != prefix) return false;
    key.remove_prefix(prefix.size());
    int number = 0;
    size_t digits = 0;
    // At most six digits are taken, which keeps the number well inside an int. With no digits the
    // channel is 0, which the callers refuse as out of range.
    while (digits < key.size() && std::isdigit(static_cast<unsigned char>(key[digits])) && digits < 6) {
        number = number * 10 + (key[digits] - '0');
        ++digits;
    }
    *channel = digits == 0 ? 0 : number;
    key.remove_prefix(digits);
    *rest = key.substr(0, 1) == "." ? key.substr(1) : key;
    return true;
}

// Collects what one "set" request changes. The setters edit the blocks in memory and mark them;
// nothing is sent until KorvelConfigSet has finished the parameter loop.
struct SetState {
    const tagStreamSession& session;
    KorvelBlocks& blocks;
    unsigned marked = 0;
    int result = 1;
    bool stop = false;    // a key that ends the parameter loop
    bool refuse = false;  // nothing at all is written
    int resolution = -1;  // codes of the picture requests, -1 when not given
    int quality = -1;
    // One bit per KorvelBlock value, so marking a block twice still writes it once.
    void mark(KorvelBlock block) { marked |= 1u << block; }
    bool isMarked(KorvelBlock block) const { return (marked >> block & 1) != 0; }
    // Ends the loop, but blocks marked so far are still written and the code is returned
    // afterwards. Only `refuse` holds back the writes.
    void endWith(int code) {
        result = code;
        stop = true;
    }
};

void SetSender(SetState& state, std::string_view value) {
    uint8_t* smtp = state.blocks[kBlockSmtp];
    uint8_t* sntp = state.blocks[kBlockSntp];
    if (value.empty()) {
        KorvelSetFieldText(smtp + kSmtpSender, kSenderFirst + 1, "");
        KorvelSetFieldText(sntp + kSntpSender, kSenderContinued + 1, "");
        return;
    }
    const std::string_view address = Address(value);
    // The first 15 characters go to the SMTP block. On firmware before 1027 the rest is dropped;
    // from there on up to 27 more go to the SNTP block, 42 in all.
    KorvelSetFieldText(smtp + kSmtpSender, kSenderFirst + 1, address.substr(0, kSenderFirst));
    state.mark(kBlockSmtp);
    if (KorvelFirmwareAtLeast(state.session.firmwareVersion, "1027")) {
        const std::string_view more = address.size() > kSenderFirst ? address.substr(kSenderFirst) : "";
        // Written even when there is no remainder, so that the end of an earlier, longer sender
        // does not stay behind.
        KorvelSetFieldText(sntp + kSntpSender, kSenderContinued + 1, more);
        state.mark(kBlockSntp);
    }
}

void SetReceivers(SetState& state, std::string_view value) {
    uint8_t* smtp = state.blocks[kBlockSmtp];
    // All four slots are cleared first: a shorter list removes the receivers it leaves out.
    std::memset(smtp + kSmtpReceivers, 0, kReceivers * kReceiverSize);
    for (int r = 0; r < kReceivers && !value.empty(); ++r) {
        const size_t end = value.find(';');
        const std::string_view entry = value.substr(0, end);
        const size_t open = entry.find('<');
        // An entry without "<" still uses up its slot, which stays empty. Otherwise the text from
        // "<" on is stored, brackets included, up to 47 characters.
        if (open != std::string_view::npos) {
            KorvelSetFieldText(smtp + kSmtpReceivers + kReceiverSize * r, kReceiverSize, entry.substr(open));
        }
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    state.mark(kBlockSmtp);
}

// Changes the fields of one network parameter. In most branches a value that cannot be read leaves
// the old field but still marks the block, which then goes back unchanged. An unknown key matches
// no branch and changes nothing.
void SetNetwork(SetState& state, std::string_view key, std::string_view value) {
    uint8_t* ip = state.blocks[kBlockIp];
    long number = 0;
    if (const TextField* field = FindTextField(key)) {
        KorvelSetFieldText(state.blocks[field->block] + field->offset, field->size, value);
        state.mark(field->block);
    } else if (key == "Network.BootProto=") {
        if (const int proto = WordIndex(value, kBootProtos); proto >= 0) ip[22] = static_cast<uint8_t>(proto);
        state.mark(kBlockIp);
    } else if (key == "Network.IPAddress=" || key == "Network.DefaultRouter=" || key == "Network.SubnetMask=") {
        const int offset = key == "Network.IPAddress=" ? 4 : key == "Network.SubnetMask=" ? 8 : 12;
        ParseDotted(value, ip + offset);
        state.mark(kBlockIp);
    } else if (key == "Network.WebPort=") {
        if (ParseNumber(value, &number)) WriteLE16(ip + 16, static_cast<uint32_t>(number));
        state.mark(kBlockIp);
    } else if (key == "Network.DNSServer1=") {
        ParseDotted(value, state.blocks[kBlockDns] + 4);
        state.mark(kBlockDns);
    } else if (key == "Network.PPPOE.Username=" || key == "Network.PPPOE.Password=") {
        // An empty value is ignored, so the stored PPPoE login cannot be cleared by this key.
        if (value.empty()) return;
        const bool newLayout = KorvelFirmwareAtLeast(state.session.firmwareVersion, "1052");
        const bool user = key == "Network.PPPOE.Username=";
        // The same two layouts as in GetNetwork, selected by firmware 1052.
        const int offset = newLayout ? (user ? 4 : 36) : (user ? 36 : 52);
        KorvelSetFieldText(state.blocks[kBlockPppoe] + offset, newLayout ? 32 : 16, value);
        state.mark(kBlockPppoe);
    } else if (key == "Network.DNSUpdate.Enabled=") {
        if (KorvelWordIs(value, "YES")) state.blocks[kBlockSmtp][5] = 1;
        if (KorvelWordIs(value, "NO")) state.blocks[kBlockSmtp][5] = 0;
        state.mark(kBlockSmtp);
    } else if (key == "Network.SMTP.Authentication.Enabled=") {
        if (KorvelWordIs(value, "YES")) state.blocks[kBlockSmtp][4] = 2;
        if (KorvelWordIs(value, "NO")) state.blocks[kBlockSmtp][4] = 0;
        state.mark(kBlockSmtp);
    } else if (key == "Network.SMTP.Sender=") {
        SetSender(state, value);
    } else if (key == "Network.SMTP.Receivers=") {
        SetReceivers(state, value);
    } else if (key == "Network.FTP.Port=") {
        // An unreadable FTP port becomes 1, whereas an unreadable web port keeps its old value.
        WriteLE16(state.blocks[kBlockFtp] + 100, ParseNumber(value, &number) ? static_cast<uint32_t>(number) : 1);
        state.mark(kBlockFtp);
    } else if (key == "Network.eth0.MACAddress=") {
        // The INF block is only read with the whole configuration; writing one never read
        // would overwrite the device's other INF fields with zeros.
        if (!state.blocks.oneBlock) {
            // Both calls are needed: endWith alone would still let the blocks marked earlier be
            // written.
            state.refuse = true;
            state.endWith(-3);
            return;
        }
        unsigned mac[6];
        const std::string text(value);
        const int parsed =
            sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4], &mac[5]);
        // Replaces only the bytes that were read: "AA:BB" changes the first two. An empty value
        // makes sscanf return a negative count, and the loop does not run.
        for (int i = 0; i < parsed; ++i) state.blocks[kBlockInf][36 + i] = static_cast<uint8_t>(mac[i]);
        state.mark(kBlockInf);
    }
}

void SetNotification(SetState& state, std::string_view key, std::string_view value) {
    uint8_t* alarm = state.blocks[kBlockAlarm];
    long number = 0;
    if (key == "Notification.Trigger.Alarm=") {
        // Only DISABLE acts here, as the byte also holds the method and ENABLE names none.
        // Parameters apply in order, so DISABLE followed by Method=FTP ends with 2, which is
        // enabled.
        if (KorvelWordIs(value, "DISABLE")) alarm[3] = 0;
    } else if (key == "Notification.Trigger.Duration=") {
        if (ParseNumber(value, &number)) WriteLE16(alarm + 6, static_cast<uint32_t>(number));
    } else if (key == "Notification.Number=") {
        if (ParseNumber(value, &number)) alarm[2] = static_cast<uint8_t>(number);
    } else if (key == "Notification.Method=") {
        static constexpr const char* kOrder[] = {"FTP", "EMAIL", "BOTH", "NONE"};
        // Runs parallel to kOrder and gives the positions in kMethods: FTP is 2, EMAIL 1, BOTH 3,
        // NONE 0.
        static constexpr uint8_t kCodes[] = {2, 1, 3, 0};
        if (const int word = WordIndex(value, kOrder); word >= 0) alarm[3] = kCodes[word];
    } else {
        // Leaves before the mark, so an unknown key does not cause a write of the block.
        return;
    }
    state.mark(kBlockAlarm);
}

void SetTimer(SetState& state, std::string_view key, std::string_view value) {
    int timer = 0;
    std::string_view field;
    SplitChannel(key, "DVR.Timer.Record.D", &timer, &field);
    state.mark(kBlockDvrRec);
    // Seven timers; outside that range d would point at bytes of other fields.
    if (timer < 1 || timer > 7) {
        state.endWith(-3);
        return;
    }
    uint8_t* rec = state.blocks[kBlockDvrRec];
    const int d = timer - 1;
    long number = 0;
    if (field == "StartTime=" || field == "EndTime=") {
        // Base 16 with or without the prefix: "0x1730" and "1730" both store 0x1730.
        if (ParseNumber(value, &number, 16))
            WriteLE16(rec + (field == "StartTime=" ? 94 : 108) + 2 * d, static_cast<uint32_t>(number));
    } else if (field == "Date=") {
        for (size_t code = 0; code < std::size(kDayCodes); ++code) {
            // Compared as a whole, unlike other words: matching by beginning would take "MON-FRI"
            // for "MON". Upper case is required for the same reason.
            if (value == kDayCodes[code]) rec[87 + d] = static_cast<uint8_t>(code);
        }
    }
}

void SetCamera(SetState& state, std::string_view key, std::string_view value) {
    int channel = 0;
    std::string_view field;
    SplitChannel(key, "DVR.Camera.CH", &channel, &field);
    // Checked against the 16 places in the block, not against the channels the device really has.
    if (channel < 1 || channel > 16) {
        state.endWith(-3);
        return;
    }
    if (field == "Record=") {
        uint8_t* record = state.blocks[kBlockDvrRec] + 20 + channel - 1;
        if (KorvelWordIs(value, "YES")) *record = 1;
        if (KorvelWordIs(value, "NO")) *record = 0;
        state.mark(kBlockDvrRec);
    } else if (field == "Title=" || field == "Brightness=" || field == "Contrast=" || field == "Sue=" ||
               field == "Hue=" || field == "Cov=") {
        // The live block is never written: refused, while the rest of the request goes on.
        state.result = -3;
    }
}

void SetDetection(SetState& state, std::string_view key, std::string_view value) {
    int channel = 0;
    std::string_view field;
    SplitChannel(key, "DVR.Detection.CH", &channel, &field);
    if (channel < 1 || channel > 16) {
        state.endWith(-3);
        return;
    }
    if (field == "Alarm=") {
        uint8_t* polarity = state.blocks[kBlockAlarm] + 8 + channel - 1;
        // Both wordings are accepted whatever the device's capability bit says; GetDvr picks the
        // one to report.
        if (KorvelWordIs(value, "LOW") || KorvelWordIs(value, "N.O.")) *polarity = 0;
        if (KorvelWordIs(value, "HIGH") || KorvelWordIs(value, "N.C.")) *polarity = 1;
        if (KorvelWordIs(value, "OFF")) *polarity = 2;
        state.mark(kBlockAlarm);
    } else if (field == "Detect=" || field == "LS=" || field == "SS=" || field == "TS=" || field == "RE=" ||
               field == "MaskArea=") {
        // Detection settings live in the live block, which is not in kWriteOrder. The request ends
        // with -3, but its other parameters are still applied.
        state.result = -3;
    }
}

void SetUnit(SetState& state, std::string_view key, std::string_view value) {
    int channel = 0;
    std::string_view field;
    SplitChannel(key, "DVR.Device.CH", &channel, &field);
    state.mark(kBlockRs485);
    if (channel < 1 || channel > 16) {
        state.endWith(-3);
        return;
    }
    // Per-channel arrays of 16: ID from 12, type from 28, protocol from 44, then four-byte rates
    // from 60. Channel 3 has its ID at 14 and its rate at 68.
    uint8_t* rs485 = state.blocks[kBlockRs485];
    const int c = channel - 1;
    long number = 0;
    if (field == "DeviceType=") {
        if (KorvelWordIs(value, "CAMERA")) rs485[28 + c] = 0;
        if (KorvelWordIs(value, "PTZ")) rs485[28 + c] = 1;
    } else if (field == "ID=") {
        if (ParseNumber(value, &number)) rs485[12 + c] = static_cast<uint8_t>(number);
    } else if (field == "Protocol=") {
        if (KorvelWordIs(value, "P-D")) rs485[44 + c] = 1;
        if (KorvelWordIs(value, "NORMAL")) rs485[44 + c] = 0;
    } else if (field == "Rate=") {
        if (ParseNumber(value, &number)) KorvelWriteLE32(rs485 + 60 + 4 * c, static_cast<uint32_t>(number));
    }
}

void SetOne(SetState& state, std::string_view key, std::string_view value) {
    // Only the beginning of the key decides who handles it; the handler then looks at the rest.
    if (key.starts_with("Network.")) {
        SetNetwork(state, key, value);
    } else if (key.starts_with("Notification.")) {
        SetNotification(state, key, value);
    } else if (key.starts_with("DVR.Timer.Record.D")) {
        SetTimer(state, key, value);
    } else if (key.starts_with("DVR.Camera.CH")) {
        SetCamera(state, key, value);
    } else if (key.starts_with("DVR.Detection.CH")) {
        SetDetection(state, key, value);
    } else if (key.starts_with("DVR.Device.CH")) {
        SetUnit(state, key, value);
    } else if (key == "General.DeviceTitle=") {
        // The SYSTEM block is loaded only with the whole configuration, so writing it otherwise
        // would replace fields that were never read.
        if (!state.blocks.oneBlock) {
            state.refuse = true;
            state.endWith(-3);
            return;
        }
        uint8_t* system = state.blocks[kBlockSystem];
        // Cut at the first space: "Front Door" becomes "Front". At most 8 characters are kept, and
        // clearing 9 bytes leaves a terminator after them.
        const std::string_view title = value.substr(0, value.find(' '));
        std::memset(system + 20, 0, 9);
        std::memcpy(system + 20, title.data(), std::min<size_t>(title.size(), 8));
        state.mark(kBlockSystem);
    } else if (key == "Video.I0.Jpeg.Resolution=") {
        static constexpr const char* kWords[] = {"QVGA", "CIF", "VGA", "4CIF"};
        // Codes of the device request, where VGA is 0 and QVGA 1. They are not the session values
        // that GetVideo prints, so the two must not be mixed.
        static constexpr int kCodes[] = {1, 1, 0, 0};
        // Only remembered: KorvelConfigSet sends it after the blocks, and a repeated key leaves
        // the last valid word in force.
        if (const int word = WordIndex(value, kWords); word >= 0) state.resolution = kCodes[word];
    } else if (key == "Video.I0.Jpeg.Quality=") {
        static constexpr const char* kWords[] = {"BEST", "HIGH", "NORMAL", "BASIC"};
        static constexpr int kCodes[] = {0, 0, 1, 2};
        if (const int word = WordIndex(value, kWords); word >= 0) state.quality = kCodes[word];
    }
    // The record-settings and time-record keys only touch working records that no one reads.
}

bool PictureRequest(KorvelDevice& device, const tagStreamSession& session, int cgi, const char* name, int code) {
    CmdString path(KorvelCgiPath(cgi));
    // The session id goes along as a parameter only when the session has one.
    if (session.sessionId[0] != '\0') path.AddText("Cookie", session.sessionId);
    path.AddText(name, std::to_string(code).c_str());
    return device.HttpRequest(path.c_str(), nullptr, 0, nullptr, 0, nullptr, 10, 10) == 1;
}

bool WriteBlock(KorvelDevice& device, KorvelBlocks& blocks, KorvelBlock block) {
    // A local copy, because the call takes the length by pointer and the table is constant.
    int length = kKorvelBlocks[block].size;
    if (device.SetControlCGI(kKorvelBlocks[block].option, blocks[block], &length) == 1) return true;
    vm_log("?# configuration block %d not written", kKorvelBlocks[block].option);
    return false;
}

}  // namespace

int KorvelReadBlock(KorvelDevice& device, KorvelBlocks& blocks, KorvelBlock block) {
    int length = kKorvelBlocks[block].size;
    // Cleared first, so that a short reply leaves zeros and not the bytes of an earlier read.
    std::memset(blocks[block], 0, KorvelBlocks::kLargest);
    if (device.SendControlCGI(kKorvelBlocks[block].option, blocks[block], &length) != 1) return -2;
    return 1;
}

int KorvelLoadConfig(KorvelDevice& device, const tagStreamSession& session, KorvelBlocks& blocks) {
    // Records which way the blocks were loaded. The getters and setters use it to leave alone INF
    // and SYSTEM when they were not read.
    blocks.oneBlock = KorvelFirmwareAtLeast(session.firmwareVersion, "1024");
    if (!blocks.oneBlock) {
        for (KorvelBlock block : kSeparateReads) {
            // Stops at the first failure; blocks read before it stay filled, so the caller must go
            // by the return value.
            if (KorvelReadBlock(device, blocks, block) != 1) return -2;
        }
        return 1;
    }
    std::vector<uint8_t> all(kAllCapacity);
    // Passes the capacity in and brings the reply's length back.
    int length = kAllCapacity;
    if (device.SendControlCGI(kOptionAll, all.data(), &length) != 1) return -2;
    // A reply that does not reach through the last block would be cut into garbage.
    if (length < kAllMinimum || length > kAllCapacity) {
        vm_log("?# configuration reply of %d bytes is too short", length);
        return -2;
    }
    for (int block = 0; block < kBlockOnline; ++block) {
        std::memcpy(blocks.data[block], all.data() + kKorvelBlocks[block].allOffset, kKorvelBlocks[block].size);
    }
    // The ONLINE block may be missing or partial: a reply of 2100 bytes fills its first 56. The
    // upper limit keeps the copy within the block's 120 bytes.
    if (length > kAllMinimum && length <= kAllWithOnline) {
        std::memcpy(blocks[kBlockOnline], all.data() + kAllMinimum, length - kAllMinimum);
    }
    return 1;
}

int KorvelConfigGet(const tagStreamSession& session, const KorvelBlocks& blocks, std::string_view request,
                    std::string& reply) {
    // Categories are looked for anywhere in the request, so one request may name several. The
    // lines are appended to the reply, and the result is 1 even when no category matched.
    const bool every = request.find("category=*") != std::string_view::npos;
    auto wants = [&](std::string_view category) { return every || request.find(category) != std::string_view::npos; };
    Lines lines{reply};
    if (wants("Network.")) GetNetwork(session, blocks, lines);
    if (wants("Notification.")) GetNotification(blocks, lines);
    if (wants("Account.")) GetAccount(blocks, lines);
    if (wants("General.") && blocks.oneBlock) {
        lines.add("General.TurboStep=%u", blocks[kBlockInf][43]);
        lines.text("General.DeviceTitle=", KorvelFieldText(blocks[kBlockSystem] + 20, 8));
    }
    if (wants("Properties.") && blocks.oneBlock) {
        // The precision stops after four characters, even if no terminator follows them.
        lines.add("Properties.Firmware.Version.Kernel=%.4s", session.firmwareVersion);
        lines.add("Properties.Image.Resolution=VGA,QVGA");
        lines.add("Properties.Image.Format=JPEG");
    }
    if (wants("DVR.")) GetDvr(session, blocks, lines);
    if (wants("Video.")) GetVideo(session, lines);
    return 1;
}

// Applies a "set" request to blocks that must already be loaded: they are written back whole, so
// every field the request does not name comes from that load. All parameters are handled first,
// and the device is contacted only after that.
int KorvelConfigSet(KorvelDevice& device, const tagStreamSession& session, KorvelBlocks& blocks,
                    std::string_view request) {
    const size_t first = request.find('&');
    // The part before the first "&" is skipped; with nothing after it there is nothing to set.
    if (first == std::string_view::npos || first + 1 >= request.size()) return -3;
    SetState state{session, blocks};
    std::string_view rest = request.substr(first + 1);
    while (!rest.empty() && !state.stop) {
        const size_t end = rest.find('&');
        const std::string_view parameter = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Split at the first "=", so a value, such as a password, may contain more of them. A
        // parameter without one is passed over.
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        SetOne(state, parameter.substr(0, equals + 1), parameter.substr(equals + 1));
    }
    // Drops valid parameters too, before anything is sent: the device is left as it was.
    if (state.refuse) return -3;
    for (KorvelBlock block : kWriteOrder) {
        // The first failed write ends the request. Blocks written before it stay changed on the
        // device, as nothing is rolled back.
        if (state.isMarked(block) && !WriteBlock(device, blocks, block)) return -3;
    }
    if (state.resolution >= 0 && !PictureRequest(device, session, kCgiSetResolution, "RES", state.resolution))
        return -3;
    if (state.quality >= 0 && !PictureRequest(device, session, kCgiSetQuality, "QUA", state.quality)) return -3;
    // This block holds the address and web port, so it goes out when no further request has to
    // reach the device.
    if (state.isMarked(kBlockIp) && !WriteBlock(device, blocks, kBlockIp)) return -3;
    // May be -3 although the writes succeeded, when a parameter was refused or ended the loop.
    return state.result;
}

std::string KorvelFieldText(const uint8_t* field, size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    // Stops at the terminator or at the field's size, so a field filled to its last byte is read
    // without running on.
    return std::string(text, strnlen(text, size));
}

void KorvelSetFieldText(uint8_t* field, size_t size, std::string_view value) {
    // Clears the whole field so nothing of a longer old text remains, then leaves the last byte
    // zero as terminator. The size must be at least 1, or size - 1 would wrap.
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}

const char* KorvelLevelName(int level) {
    switch (level) {
    case 0: return "GUEST";
    case 10: return "USER";
    case 20: return "POWER USER";
    // Every level other than 0, 10 and 20 is named SUPERVISOR, including the 30 that
    // KorvelParseLevel stores for it.
    default: return "SUPERVISOR";
    }
}

namespace {
// Lifetimes are kept in minutes, with -1 for no limit; one table serves both directions.
struct Lifetime {
    const char* name;
    int32_t minutes;
};
constexpr Lifetime kLifetimes[] = {{"1 MIN", 1},   {"5 MIN", 5},    {"10 MIN", 10},
                                   {"1 HOUR", 60}, {"1 DAY", 1440}, {"INFINITE", -1}};
}  // namespace

const char* KorvelLifetimeName(int32_t minutes) {
    for (const auto& lifetime : kLifetimes) {
        if (lifetime.minutes == minutes) return lifetime.name;
    }
    return nullptr;
}

bool KorvelWordIs(std::string_view value, std::string_view word) {
    // Compares without regard to case and only as far as the word goes: "yes" and "YES1" both
    // match "YES". The size test comes first, so the comparison stays inside a value that has no
    // terminator.
    return value.size() >= word.size() && strncasecmp(value.data(), word.data(), word.size()) == 0;
}

bool KorvelParseLevel(std::string_view word, uint8_t* level) {
    static constexpr const char* kWords[] = {"SUPERVISOR", "POWER USER", "USER", "GUEST"};
    // Parallel to kWords; *level is written only when a word matched.
    static constexpr uint8_t kLevels[] = {30, 20, 10, 0};
    const int index = WordIndex(word, kWords);
    if (index < 0) return false;
    *level = kLevels[index];
    return true;
}

bool KorvelParseLifetime(std::string_view word, int32_t* minutes) {
    for (const auto& lifetime : kLifetimes) {
        // Matching by beginning is enough here, since no name in the table begins with another:
        // "10 MIN" does not start with "1 MIN".
        if (KorvelWordIs(word, lifetime.name)) {
            *minutes = lifetime.minutes;
            return true;
        }
    }
    return false;
}

int32_t KorvelReadLE32(const uint8_t* bytes) {
    // The top byte is widened to unsigned before its shift, so that a set high bit does not
    // overflow an int. Four bytes of 0xFF give -1, the INFINITE lifetime.
    return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

void KorvelWriteLE32(uint8_t* bytes, uint32_t value) {
    // Low byte first, the reverse of KorvelReadLE32: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
