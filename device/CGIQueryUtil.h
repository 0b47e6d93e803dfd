// Small helpers shared by the query builders: formatting, fixed text fields and the recorder
// redirect suffixes.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "device/CGIInfo.h"

namespace device {

const char* videoSourceWord(const ZKV::_tagZKV_CGIInfo& info);

namespace query {

inline std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, format);
    std::vsnprintf(out.data(), out.size(), format, ap);
    va_end(ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// A fixed text field up to its terminator (never past the array).
template <size_t N> std::string_view field(const char (&text)[N]) {
    return std::string_view(text, strnlen(text, N));
}
inline std::string_view cstr(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Channels 1..count as the devices list them: "1 2 3"; empty for none.
inline std::string channelList(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) out += ' ';
        out += std::to_string(i);
    }
    return out;
}

inline bool isHybridIP(const ZKV::_tagZKV_CGIInfo& info) { return info.bHybridDVR == 1 && info.bHybridSourceType == 1; }

// Suffix A: the channel behind a recorder, the direct path only for recordings.
inline std::string suffixA(const ZKV::_tagZKV_CGIInfo& info, int ch) {
    if (isHybridIP(info)) return fmt("&operate=redirect&nvr_channel=%d&video_path=direct", ch);
    if (info.wWebServerID == 98) {
        std::string s = fmt("&operate=redirect&nvr_channel=%d&video_source=%s", ch, videoSourceWord(info));
        if (info.nvrSource == 2) s += "&video_path=direct";
        return s;
    }
    return {};
}

// Suffix B: as A, but a recorder 98 always takes the direct path.
inline std::string suffixB(const ZKV::_tagZKV_CGIInfo& info, int ch) {
    if (isHybridIP(info)) return suffixA(info, ch);
    if (info.wWebServerID == 98)
        return fmt("&operate=redirect&nvr_channel=%d&video_source=%s&video_path=direct", ch, videoSourceWord(info));
    return {};
}

// The first `limit` bytes of `text`, never ending inside a UTF-8 sequence.
inline std::string_view cutUTF8(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace query
}  // namespace device
