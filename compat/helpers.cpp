/*
 * Answers questions about devices from constant tables, and supplies small C-callable tools for
 * text, audio packets, dates, rounding and account syntax. The device predicates run an id through
 * lookup over a table of ranges, and the resolution functions share one numbering across names and
 * picture sizes. The packet list is the only part with shared mutable state, guarded by a mutex
 * inside each list; it owns its nodes until they are popped. The remaining functions work on their
 * arguments alone, apart from those that read the clock or log a bad pattern.
 */
#include "compat/helpers.h"

#include "compat/Clock.h"
#include "compat/Log.h"

#include <regex.h>
#include <strings.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using compat::_List;
using compat::_Node;

namespace {

// ---------------------------------------------------------------------------------------------
// Capability tables: one row per run of web-server ids; the first row holding the id gives the
// value (1 for the plain predicates).

constexpr uint16_t kLastId = 0xFFFF;

// Both ends are inclusive, so a single id is written with first equal to last.
struct IdRange {
    uint16_t first;
    uint16_t last;
    int value = 1;
};

// A linear scan where the first match wins, so if rows overlap the earlier one decides. The array
// reference lets the compiler supply N, which keeps the loop bound right when rows are added.
template <size_t N> int lookup(const IdRange (&table)[N], uint16_t id, int fallback) {
    for (const IdRange& row : table)
        if (id >= row.first && id <= row.last) return row.value;
    return fallback;
}

// For example, id 5 falls in {4, 6, 1} and gives 1, while id 17 is in no row and gives the
// caller's fallback, 0.
constexpr IdRange kFamily[] = {
    {1, 1, 1},   {4, 6, 1},   {2, 2, 2},   {7, 9, 2},   {14, 16, 2}, {3, 3, 3},   {10, 13, 3},
    {39, 40, 4}, {45, 47, 4}, {52, 53, 4}, {61, 61, 4}, {70, 70, 4}, {78, 78, 4}, {93, 93, 4},
};
constexpr IdRange kLiveChannelPath[] = {{39, 40}, {46, 47}, {52, 53}};
constexpr IdRange kLoginMode2[] = {{45, 45}, {61, 61}, {70, 70}, {78, 78}, {93, 93}};
constexpr IdRange kDvr[] = {
    {7, 9},   {18, 21}, {26, 31}, {34, 34}, {36, 37}, {39, 53}, {55, 57}, {61, 61},
    {66, 66}, {68, 68}, {70, 70}, {75, 76}, {78, 78}, {80, 81}, {85, 86}, {88, 88},
    {93, 93}, {96, 97}, {0xFFFE, 0xFFFE},
};
constexpr IdRange kJpegStream[] = {{1, 2}, {4, 16}};
constexpr IdRange kJpegDvr[] = {{7, 9}, {16, 16}};
// Ids missing here get 1 from server_video_channels, so single-channel devices need no row.
constexpr IdRange kVideoChannels[] = {
    // 16 channels
    {9, 9, 16}, {18, 18, 16}, {30, 30, 16}, {39, 39, 16}, {47, 47, 16}, {49, 49, 16},
    {52, 52, 16}, {55, 55, 16}, {66, 66, 16}, {75, 75, 16}, {80, 80, 16}, {0xFFFE, 0xFFFE, 16},
    // 8 channels
    {8, 8, 8}, {19, 19, 8}, {26, 26, 8}, {28, 28, 8}, {40, 40, 8}, {46, 46, 8}, {48, 48, 8},
    {53, 53, 8}, {56, 56, 8}, {68, 68, 8}, {76, 76, 8}, {81, 81, 8}, {85, 85, 8},
    // 4 channels
    {7, 7, 4}, {16, 16, 4}, {20, 21, 4}, {27, 27, 4}, {29, 29, 4}, {31, 31, 4}, {34, 34, 4},
    {36, 38, 4}, {41, 45, 4}, {50, 51, 4}, {57, 57, 4}, {61, 61, 4}, {70, 70, 4}, {78, 78, 4},
    {93, 93, 4},
};
constexpr IdRange kAudioChannels[] = {
    // 4 channels
    {18, 19, 4}, {27, 28, 4}, {30, 30, 4}, {34, 34, 4}, {38, 38, 4}, {44, 45, 4}, {48, 49, 4},
    {51, 51, 4}, {61, 61, 4}, {66, 66, 4}, {68, 68, 4}, {70, 70, 4}, {80, 81, 4}, {93, 93, 4},
    {0xFFFE, 0xFFFE, 4},
    // 2 channels
    {2, 2, 2}, {29, 29, 2}, {85, 85, 2},
    // 1 channel
    {1, 1, 1}, {4, 6, 1}, {21, 21, 1}, {23, 25, 1}, {32, 32, 1}, {35, 35, 1}, {42, 43, 1},
    {50, 50, 1}, {55, 57, 1}, {83, 83, 1},
};
constexpr IdRange kVgaResolutions[] = {{22, 23}, {58, 58}, {69, 69}, {71, 74}};
constexpr IdRange kHasAudio[] = {
    {18, 19}, {21, 21}, {23, 25}, {27, 30}, {32, 32}, {34, 35}, {38, 38}, {42, 45},
    {48, 51}, {55, 56}, {61, 61}, {66, 66}, {68, 68}, {70, 70}, {80, 81}, {83, 83},
    {85, 85}, {93, 93}, {0xFFFE, 0xFFFE},
};
constexpr IdRange kCameraPtz[] = {
    {24, 25}, {33, 33}, {58, 58}, {60, 60}, {64, 64}, {67, 67}, {69, 69}, {71, 74}, {79, 79}, {82, 84},
};
constexpr IdRange kDefaultH264[] = {{32, 35}, {38, 38}, {41, 45}, {48, 51}, {55, 85}, {93, 93}};
constexpr IdRange kPtzReduced[] = {{33, 33}, {58, 58}, {60, 60}, {64, 64}, {72, 72}, {79, 79}};
constexpr int kSupportedPtzTypes[] = {8, 11, 18, 26, 28, 29};
constexpr IdRange kDisplayOsd[] = {{66, 66}, {68, 68}, {75, 76}, {80, 81}};
constexpr IdRange kMultiLogin[] = {{48, 49}, {55, 56}, {66, 66}, {68, 68}, {75, 76}, {80, 81}, {85, 85}};
constexpr IdRange kIpcam[] = {
    {22, 23}, {32, 33}, {35, 35}, {58, 60}, {62, 65}, {69, 69}, {71, 74}, {77, 77}, {79, 79},
};
constexpr IdRange kDome[] = {{24, 25}, {67, 67}, {82, 84}};
constexpr IdRange kHasTalk[] = {{23, 23}, {32, 32}, {35, 35}, {79, 79}, {83, 83}};
// The last row is open-ended: every id from 48 up answers 1, including ids that no other table
// lists.
constexpr IdRange kHasTimestamp[] = {{32, 33}, {35, 35}, {48, kLastId}};
constexpr IdRange kJpegDecodeMode[] = {{1, 2, 3}, {4, 9, 3}, {14, 16, 3}};

// ---------------------------------------------------------------------------------------------
// Resolutions, indexed by code - 1.

struct ResolutionName {
    const char* upper;
    const char* lower;
    const char* alias;  // a second accepted name, or null
};

// The position is the code, so the order must not change and new entries go at the end: "QQVGA" is
// 1, "4MP" is 19. The codes in kSizeRules refer to the same positions.
constexpr ResolutionName kResolutions[] = {
    {"QQVGA", "qqvga", nullptr}, {"QCIF", "qcif", nullptr},     {"CGA", "cga", nullptr},
    {"QVGA", "qvga", nullptr},   {"CIF", "cif", nullptr},       {"4CGA", "4cga", nullptr},
    {"VGA", "vga", nullptr},     {"4CIF", "4cif", nullptr},     {"D1", "d1", nullptr},
    {"HD720P", "hd720p", "720p"}, {"WXGA", "wxga", nullptr},     {"SXVGA", "sxvga", nullptr},
    {"SXGA", "sxga", nullptr},   {"UXGA", "uxga", nullptr},     {"HD1080P", "hd1080p", "1080p"},
    {"QXGA", "qxga", nullptr},   {"5MP", "5mp", nullptr},       {"960H", "960h", nullptr},
    {"4MP", "4mp", nullptr},
};
constexpr int kResolutionCount = sizeof kResolutions / sizeof kResolutions[0];

// Picture sizes; the first row that fits gives the code, so exact heights come before "any".
constexpr int kAnyHeight = -1;
// Matches a width together with one exact height, or with any height when height is kAnyHeight.
struct SizeRule {
    int width;
    int height;
    int code;
};
// 320x240 stops at its exact row and gives 4, while 320x200 falls through to {320, any} and gives
// 3. Likewise 2592x1944 gives 17 and other heights at that width give 19; swapping such rows would
// hide the exact one.
constexpr SizeRule kSizeRules[] = {
    {160, 120, 1},          {176, kAnyHeight, 2},   {320, 228, 4},          {320, 240, 4},
    {320, kAnyHeight, 3},   {352, kAnyHeight, 5},   {640, 400, 6},          {640, kAnyHeight, 7},
    {704, kAnyHeight, 8},   {720, kAnyHeight, 9},   {1280, 720, 10},        {1280, 800, 11},
    {1280, 960, 12},        {1280, 1024, 13},       {1600, 1200, 14},       {1920, kAnyHeight, 15},
    {2048, kAnyHeight, 16}, {2592, 1944, 17},       {2592, kAnyHeight, 19}, {944, kAnyHeight, 18},
    {952, kAnyHeight, 18},  {960, kAnyHeight, 18},  {968, kAnyHeight, 18},  {976, kAnyHeight, 18},
};

// ---------------------------------------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";
// The pad is outside the alphabet, so safe_base64_value answers -1 for it and the decoder has to
// test for it separately.
constexpr char kBase64Pad = '_';

// Holds the mutex for the length of a scope, so early returns in the list functions can't leave it
// locked.
class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~MutexGuard() { pthread_mutex_unlock(&m_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    pthread_mutex_t& m_;
};

// With `lock` held. A set head with a null tail (never left by these functions) is appended to
// by walking from the head, and the tail is left as it is.
void appendLocked(_List* list, _Node* node) {
    node->next = nullptr;
    // The head alone tells whether the list is empty. Removing the last node leaves tail pointing
    // at it, so tail must not be read until head is known to be set; this branch then replaces the
    // stale pointer.
    if (!list->head) {
        list->head = node;
        list->tail = node;
    } else if (list->tail) {
        list->tail->next = node;
        list->tail = node;
    } else {
        _Node* last = list->head;
        while (last->next) last = last->next;
        last->next = node;
    }
}

// Both blocks go back through free, so a node passed to buffer_queue_push, and its data, must come
// from malloc or calloc.
void freeNode(_Node* node) {
    std::free(node->data);
    std::free(node);
}

// Gregorian after 1752, every fourth year before.
bool isLeapYear(int64_t calendarYear) {
    // So 1900 is a common year, 2000 a leap year, and 1700 a leap year under the older rule.
    if (calendarYear > 1752) return (calendarYear % 4 == 0 && calendarYear % 100 != 0) || calendarYear % 400 == 0;
    return calendarYear % 4 == 0;
}

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kSecondsPerDay = 86400;
// 400 * 365 = 146,000 days plus 97 leap days; the calendar repeats exactly after that many days.
constexpr int64_t kDaysPer400Years = 146097;

int monthDays(int64_t yearFrom1900, int month) {
    // The month counts from 0, so 1 is February. A month out of range has 0 days instead of
    // reading past the table.
    if (month < 0 || month > 11) return 0;
    if (month == 1 && isLeapYear(yearFrom1900 + 1900)) return 29;
    return kMonthDays[month];
}

// Leap years from 1 AD through `year` (Gregorian rule; only used for years after 1752).
int64_t gregorianLeapsThrough(int64_t year) { return year / 4 - year / 100 + year / 400; }

constexpr int kSyntaxError = 2209;

enum class SyntaxCheck { MinLength, NotAdmin, Pattern };
struct SyntaxRule {
    int number;  // bit number in the rule mask
    SyntaxCheck check;
    const char* pattern;  // POSIX basic regular expression, for Pattern rules
};
// verify_syntax_string tries the rules in this order and stops at the first failure, so the cheap
// length and name tests run before a pattern is compiled.
constexpr SyntaxRule kSyntaxRules[] = {
    {1, SyntaxCheck::MinLength, nullptr},
    {3, SyntaxCheck::NotAdmin, nullptr},
    {4, SyntaxCheck::Pattern, ".*[A-Z].*"},
    {5, SyntaxCheck::Pattern, ".*[a-z].*"},
    {6, SyntaxCheck::Pattern, ".*[0-9].*"},
    {7, SyntaxCheck::Pattern, ".*[][,.~!@$%^*+=();_].*"},
};
constexpr size_t kMinimumLength = 6;
// Bit n of a mask selects the rule numbered n: 10 is 2 + 8, bits 1 and 3; 242 is 2 + 16 + 32 + 64
// + 128, bits 1, 4, 5, 6 and 7.
constexpr int kUserNameRules = 10;   // rules 1, 3
constexpr int kPasswordRules = 242;  // rules 1, 4, 5, 6, 7

// A pattern that cannot be compiled fails the rule.
bool matchesPattern(const char* text, const char* pattern) {
    regex_t re;
    if (regcomp(&re, pattern, REG_NOSUB) != 0) {
        vm_log_warning("%s:error !!!!!!", "verify_string");
        return false;
    }
    // regexec answers 0 for a match. The expression is compiled anew on each call, so it must be
    // freed here on both outcomes.
    bool matched = regexec(&re, text, 0, nullptr, 0) == 0;
    regfree(&re);
    return matched;
}

bool rulePasses(const SyntaxRule& rule, const char* text) {
    switch (rule.check) {
    // Counts characters, not bytes, so six accented letters pass although they take more than six
    // bytes in UTF-8.
    case SyntaxCheck::MinLength: return compat::characterCount(text) >= kMinimumLength;
    // The comparison ignores case, so "Admin" and "ADMIN" are refused as well; a longer name such
    // as "admin2" passes.
    case SyntaxCheck::NotAdmin: return strcasecmp(text, "admin") != 0;
    case SyntaxCheck::Pattern: return matchesPattern(text, rule.pattern);
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Capability predicates

extern "C" int server_family(uint16_t id) { return lookup(kFamily, id, 0); }
extern "C" int server_live_channel_path(uint16_t id) { return lookup(kLiveChannelPath, id, 0); }
extern "C" int server_login_mode2(uint16_t id) { return lookup(kLoginMode2, id, 0); }
extern "C" int server_is_dvr(uint16_t id) { return lookup(kDvr, id, 0); }
extern "C" int server_is_jpeg_stream(uint16_t id) { return lookup(kJpegStream, id, 0); }
extern "C" int server_is_jpeg_dvr(uint16_t id) { return lookup(kJpegDvr, id, 0); }
extern "C" int server_video_channels(uint16_t id) { return lookup(kVideoChannels, id, 1); }
extern "C" int server_audio_channels(uint16_t id) { return lookup(kAudioChannels, id, 0); }
extern "C" int server_vga_resolutions(uint16_t id) { return lookup(kVgaResolutions, id, 0); }
extern "C" int product_code_is_cga(char ch) { return ch == 'M' || ch == 'A'; }
extern "C" int server_has_audio(uint16_t id) { return lookup(kHasAudio, id, 0); }
extern "C" int server_camera_ptz(uint16_t id) { return lookup(kCameraPtz, id, 0); }
extern "C" int server_default_h264(uint16_t id) { return lookup(kDefaultH264, id, 0); }
extern "C" int server_ptz_reduced(uint16_t id) { return lookup(kPtzReduced, id, 0); }

extern "C" int ptz_type_supported(int type) {
    for (int supported : kSupportedPtzTypes)
        if (type == supported) return 1;
    return 0;
}

extern "C" int server_display_osd(uint16_t id) { return lookup(kDisplayOsd, id, 0); }
extern "C" int server_multi_login(uint16_t id) { return lookup(kMultiLogin, id, 0); }
extern "C" int server_not_supported(uint16_t) { return 0; }
extern "C" int server_is_ipcam(uint16_t id) { return lookup(kIpcam, id, 0); }
extern "C" int server_is_dome(uint16_t id) { return lookup(kDome, id, 0); }
extern "C" int server_has_talk(uint16_t id) { return lookup(kHasTalk, id, 0); }
extern "C" int server_has_timestamp(uint16_t id) { return lookup(kHasTimestamp, id, 0); }
// An id without a row gives 6 here, not 0 as in most of these lookups; callers can't read the
// result as a plain yes or no.
extern "C" int server_jpeg_decode_mode(uint16_t id) { return lookup(kJpegDecodeMode, id, 6); }

// ---------------------------------------------------------------------------------------------
// Resolutions

extern "C" int resolution_code_from_name(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < kResolutionCount; ++i) {
        const ResolutionName& r = kResolutions[i];
        // The match is exact and covers only the lower-case name and the alias: "hd720p" and
        // "720p" both give 10, while "HD720P" gives 0.
        if (std::strcmp(name, r.lower) == 0 || (r.alias && std::strcmp(name, r.alias) == 0)) return i + 1;
    }
    return 0;
}

extern "C" const char* resolution_name_upper(int code) {
    return code >= 1 && code <= kResolutionCount ? kResolutions[code - 1].upper : nullptr;
}

extern "C" const char* resolution_name_lower(int code) {
    return code >= 1 && code <= kResolutionCount ? kResolutions[code - 1].lower : nullptr;
}

extern "C" int resolution_code_from_size(int width, int height) {
    // The width must match exactly as well; nothing is rounded to the nearest size, and an
    // unlisted one gives 0.
    for (const SizeRule& rule : kSizeRules)
        if (rule.width == width && (rule.height == kAnyHeight || rule.height == height)) return rule.code;
    return 0;
}

extern "C" int resolution_list_contains(int code, const char* list) {
    const char* name = resolution_name_lower(code);
    if (!name || !list || !*list) return 0;
    // next_token writes terminators into the text it splits, so the caller's constant list has to
    // be copied first.
    char* copy = strdup(list);
    if (!copy) return 0;

    auto isOneOf = [](const char* s, const char* a, const char* b) {
        return std::strcmp(s, a) == 0 || std::strcmp(s, b) == 0;
    };
    int found = 0;
    char* state = nullptr;
    for (char* token = next_token(copy, ",", &state); token && !found; token = next_token(nullptr, ",", &state)) {
        // The list may use either spelling of these two sizes, while `name` is the table's. For
        // code 10 and "vga,720p", "vga" fails the plain comparison, then "720p" matches through
        // this branch because name is "hd720p". Spaces around a name are not trimmed and prevent a
        // match.
        if (isOneOf(token, "720p", "hd720p"))
            found = isOneOf(name, "720p", "hd720p");
        else if (isOneOf(token, "1080p", "hd1080p"))
            found = isOneOf(name, "1080p", "hd1080p");
        else
            found = std::strcmp(token, name) == 0;
    }
    std::free(copy);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Text

extern "C" char* next_token(char* text, const char* separators, char** state) {
    // Works like strtok_r: the first call passes the text, later ones pass null and continue from
    // *state. Null separators count as none, so the whole remaining text is one token.
    if (!state) return nullptr;
    if (!separators) separators = "";
    char* p = text ? text : *state;
    if (!p) return nullptr;

    // Skipping a run of separators means empty fields are never returned: "a,,b" gives "a" and
    // then "b".
    p += std::strspn(p, separators);
    if (*p == '\0') {
        *state = nullptr;
        return nullptr;
    }
    char* token = p;
    // The token is ended in place by overwriting its separator. When the text ends instead, *state
    // becomes null, so the following call answers null without reading past the end.
    p += std::strcspn(p, separators);
    if (*p != '\0') {
        *p = '\0';
        *state = p + 1;
    } else {
        *state = nullptr;
    }
    return token;
}

extern "C" int safe_base64_encode(const unsigned char* source, int length, char* destination, int capacity) {
    if (length < 0 || !destination || (length > 0 && !source)) return 0;
    // Four characters for each started group of three bytes, plus the terminator: 4 bytes need 4 *
    // 2 + 1 = 9. The sum is done in 64 bits so a length near INT_MAX can't overflow, and nothing
    // is written if the space is too small.
    const int64_t needed = 4 * ((static_cast<int64_t>(length) + 2) / 3) + 1;
    if (capacity < needed) return 0;

    char* out = destination;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = uint32_t(source[i]) << 16 | uint32_t(source[i + 1]) << 8 | source[i + 2];
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = kBase64Alphabet[(v >> 6) & 63];
        *out++ = kBase64Alphabet[v & 63];
    }
    // One or two bytes are left over and the missing ones count as zero bits. The single byte 0x4D
    // gives the values 19 and 16, so the output is "TQ__".
    const int rest = length - i;
    if (rest > 0) {
        const uint32_t v = uint32_t(source[i]) << 16 | (rest == 2 ? uint32_t(source[i + 1]) << 8 : 0);
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : kBase64Pad;
        *out++ = kBase64Pad;
    }
    *out = '\0';
    return 1;
}

extern "C" int safe_base64_value(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '*') return 62;
    if (ch == '-') return 63;
    return -1;
}

extern "C" int safe_base64_decode_quad(const char* group, unsigned char* out) {
    // Counts pads from the end only. A pad before a real character stays in the loop below, where
    // its value of -1 makes the whole group yield 0 bytes.
    int pads = 0;
    while (pads < 4 && group[3 - pads] == kBase64Pad) ++pads;

    uint32_t v = 0;
    for (int i = 0; i < 4 - pads; ++i) {
        const int six = safe_base64_value(group[i]);
        if (six < 0) return 0;
        // The first character fills bits 23 to 18, the next 17 to 12, and so on. For "TQ__" that
        // is 19 << 18 | 16 << 12 = 0x4D0000.
        v |= uint32_t(six) << (18 - 6 * i);
    }
    // Two characters carry one byte, three carry two and four carry three; a lone character holds
    // only 6 bits and gives nothing.
    const int bytes = pads >= 3 ? 0 : 3 - pads;
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(v >> (16 - 8 * i));
    return bytes;
}

extern "C" int safe_base64_decode(const char* text, unsigned char* destination, int capacity) {
    if (!text) text = "";
    // With no destination the capacity counts as 0, so text that decodes to any byte gives -1 and
    // text that decodes to none gives 0.
    if (!destination || capacity < 0) capacity = 0;

    // The text is read as if four pads followed it, so the last group always completes and
    // decoding always ends on a short group.
    const char* p = text;
    int written = 0;
    for (;;) {
        char group[4];
        int filled = 0;
        while (filled < 4) {
            if (*p == '\0') {
                // p stays on the terminator, so every further read also sees the end and the group
                // fills up with pads.
                group[filled++] = kBase64Pad;
            } else {
                const char c = *p++;
                // Characters outside the alphabet, such as line breaks, are skipped and take no
                // place in the group.
                if (c == kBase64Pad || safe_base64_value(c) >= 0) group[filled++] = c;
            }
        }
        unsigned char bytes[3];
        const int n = safe_base64_decode_quad(group, bytes);
        // Checked before copying, so the destination is never overrun; groups decoded earlier have
        // already been written when -1 is returned.
        if (n > capacity - written) return -1;
        if (n > 0) std::memcpy(destination + written, bytes, n);
        written += n;
        // A group shorter than three bytes is the end, so text after a padded group is ignored. If
        // the length is a multiple of four without pads, an added group of pads yields 0 and stops
        // the loop.
        if (n < 3) return written;
    }
}

// ---------------------------------------------------------------------------------------------
// Audio packet list

extern "C" _List* buffer_queue_create(void) {
    // calloc leaves head, tail and capacity at zero, which is the empty list that appendLocked
    // expects.
    auto* list = static_cast<_List*>(std::calloc(1, sizeof(_List)));
    if (!list) return nullptr;
    if (pthread_mutex_init(&list->lock, nullptr) != 0) {
        std::free(list);
        return nullptr;
    }
    return list;
}

extern "C" int buffer_queue_destroy(_List* list) {
    if (!list) return 1;
    // Runs without taking the lock, so no other thread may be using the list any more; a mutex
    // that is still held must not be destroyed.
    for (_Node* node = list->head; node;) {
        // The link must be read before the node is freed.
        _Node* next = node->next;
        freeNode(node);
        node = next;
    }
    pthread_mutex_destroy(&list->lock);
    std::free(list);
    return 1;
}

extern "C" int buffer_queue_free_head(_List* list) {
    if (!list) return 1;
    _Node* node;
    {
        // Only the unlinking needs the lock; the node is freed after the block, so other threads
        // don't wait for that.
        MutexGuard guard(list->lock);
        node = list->head;
        // An empty list answers 0, while a null list answers 1 as buffer_queue_destroy does.
        if (!node) return 0;
        list->head = node->next;
    }
    freeNode(node);
    return 1;
}

extern "C" _Node* buffer_queue_pop(_List* list) {
    if (!list) return nullptr;
    MutexGuard guard(list->lock);
    _Node* node = list->head;
    if (node) {
        list->head = node->next;
        // The popped node belongs to the caller, who must free it and its data. Clearing the link
        // keeps it from leading back into the list.
        node->next = nullptr;
    }
    return node;
}

extern "C" int buffer_queue_push(_List* list, _Node* node) {
    // With a null list or node nothing is queued yet the answer is still 1, so the result doesn't
    // show whether the list took ownership.
    if (!list || !node) return 1;
    MutexGuard guard(list->lock);
    appendLocked(list, node);
    return 1;
}

extern "C" int buffer_queue_add(_List* list, int size) {
    if (!list || size < 0) return 0;
    auto* node = static_cast<_Node*>(std::calloc(1, sizeof(_Node)));
    if (!node) return 0;
    // One byte at least, so a zero-sized node still owns a real buffer.
    node->data = static_cast<unsigned char*>(std::calloc(size > 0 ? size : 1, 1));
    if (!node->data) {
        std::free(node);
        return 0;
    }
    node->length = size;
    node->capsize = size;
    // The node is allocated and filled before the lock is taken, which keeps the locked part
    // short.
    MutexGuard guard(list->lock);
    appendLocked(list, node);
    ++list->capacity;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Audio, calendar, rounding, geometry

extern "C" int16_t ulaw_to_linear(unsigned char byte) {
    // Mu-law bytes are stored inverted. After turning them back, bit 7 is the sign, bits 6 to 4
    // the exponent and bits 3 to 0 the mantissa.
    const unsigned u = static_cast<unsigned char>(~byte);
    // Undoes the bias of 132 that linear_to_ulaw adds: 0xCE inverts to 0x31, exponent 3 and
    // mantissa 1, giving ((8 + 132) << 3) - 132 = 988.
    const int magnitude = ((((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4)) - 132;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

extern "C" unsigned char linear_to_ulaw(int16_t sample) {
    constexpr int kBias = 132, kClip = 32635;
    int value = sample;
    const unsigned sign = value < 0 ? 0x80 : 0;
    // Negated as an int, because 32768, from the sample -32768, doesn't fit in 16 bits.
    if (value < 0) value = -value;
    if (value > kClip) value = kClip;
    // The clip leaves room for this: 32635 + 132 = 32767, still 15 bits. The bias also puts the
    // highest set bit at bit 7 or above, so every value has an exponent from 0 to 7.
    value += kBias;
    // Finds the highest set bit, starting from bit 14 for exponent 7. Sample 1000 becomes 1132,
    // whose top bit is 10, so the exponent is 3; the mantissa is (1132 >> 6) & 15 = 1 and the
    // result ~0x31 = 0xCE.
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(value & mask); mask >>= 1) --exponent;
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

extern "C" int datetime_is_valid(int year, int month, int day, int hour, int minute, int second) {
    // As unsigned, a negative value becomes huge and fails the upper limit, and month or day 0
    // wraps the same way after the subtraction. Months count from 1 here, and the day is tested
    // against 31 whatever the month.
    const auto u = [](int v) { return static_cast<unsigned>(v); };
    return u(year) < 10000 && u(month) - 1 < 12 && u(day) - 1 < 31 && u(hour) < 24 && u(minute) < 60 &&
           u(second) < 60;
}

extern "C" int datetime_compare(int year1, int month1, int day1, int hour1, int minute1, int second1,
                                int year2, int month2, int day2, int hour2, int minute2, int second2) {
    const int first[] = {year1, month1, day1, hour1, minute1, second1};
    const int second[] = {year2, month2, day2, hour2, minute2, second2};
    // Fields run from the largest unit to the smallest, so the first difference decides; the
    // values are not checked for being a real date.
    for (int i = 0; i < 6; ++i)
        if (first[i] != second[i]) return first[i] > second[i] ? 1 : -1;
    return 0;
}

extern "C" int days_in_month(int year, int month) { return monthDays(year, month); }

// Takes the year as an offset from 1900 and the month from 0, as struct tm does, but the day from
// 1. For 70, 0, 1 at midnight: 365 * 70 + 477 - 460 = 25,567 days, or 2,208,988,800 seconds.
extern "C" int64_t seconds_since_1900(int year, int month, int day, int hour, int minute, int second) {
    int64_t days = 0;
    if (year > 0) {
        // Every whole year counted here is after 1752, so the Gregorian count holds.
        days = 365 * int64_t(year) + gregorianLeapsThrough(1899 + int64_t(year)) - gregorianLeapsThrough(1899);
    }
    // Adds the full months before this one, with February sized for the given year.
    for (int m = 0; m < month && m < 12; ++m) days += monthDays(year, m);
    days += int64_t(day) - 1;
    return days * kSecondsPerDay + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}

extern "C" void datetime_from_seconds_since_1900(int64_t seconds, int* year, int* month, int* day, int* hour,
                                                 int* minute, int* second) {
    int64_t days = seconds / kSecondsPerDay;
    const int64_t rest = seconds % kSecondsPerDay;

    // Whole 400-year cycles first (all Gregorian), so a far date costs no long walk.
    int64_t y = 0;
    // The remainder is under 146,097 days, so the year walk below takes fewer than 400 steps
    // however far off the date is.
    if (days > 0) {
        y = days / kDaysPer400Years * 400;
        days %= kDaysPer400Years;
        for (int64_t length = isLeapYear(y + 1900) ? 366 : 365; days >= length;
             length = isLeapYear(y + 1900) ? 366 : 365) {
            days -= length;
            ++y;
        }
    }
    // December is never stepped past, so the month stays within 0 to 11. The remaining days count
    // from 0, hence the + 1 when the day is stored; the year and month use the same bases as
    // seconds_since_1900.
    int m = 0;
    while (m < 11 && days >= monthDays(y, m)) days -= monthDays(y, m++);

    *year = static_cast<int>(y);
    *month = m;
    *day = static_cast<int>(days) + 1;
    *hour = static_cast<int>(rest / 3600);
    *minute = static_cast<int>(rest % 3600 / 60);
    *second = static_cast<int>(rest % 60);
}

extern "C" int64_t current_utc_time(void) {
    const std::time_t now = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
    // The UTC fields are handed to mktime as if they were local time, so the result differs from
    // the real epoch time by the zone's standard offset: two hours east of UTC it is 7200 smaller.
    // If the split fails, the unshifted time is returned.
    std::tm parts{};
    if (!gmtime_r(&now, &parts)) return now;
    parts.tm_isdst = 0;  // read back as local standard time
    return std::mktime(&parts);
}

extern "C" int32_t round_half_away(float value) {
    // NaN has no integer value and converting it would be undefined, so it gives 0.
    if (std::isnan(value)) return 0;
    float whole;
    // Testing the fraction, instead of adding 0.5 and cutting, avoids a float sum that could
    // itself round up just below one half. 2.5 gives 3 and -2.5 gives -3.
    const float fraction = std::modf(value, &whole);
    double rounded = whole;
    if (fraction >= 0.5f)
        rounded += 1;
    else if (fraction <= -0.5f)
        rounded -= 1;
    // Compared as double, which holds both limits exactly where float can't. Values out of range,
    // infinities included, stop at the limits instead of reaching an undefined conversion.
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

extern "C" double point_distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

// ---------------------------------------------------------------------------------------------
// Account-name and password syntax

extern "C" int verify_syntax_string(const char* text, int rules) {
    if (!text) text = "";
    for (const SyntaxRule& rule : kSyntaxRules) {
        // Rules whose bit is clear are skipped, so a mask of 0 accepts any text; bits with no rule
        // in the table have no effect.
        if (((static_cast<unsigned>(rules) >> rule.number) & 1u) == 0) continue;
        if (!rulePasses(rule, text)) return kSyntaxError;
    }
    return 0;
}

extern "C" int check_password_syntax(const char* text, int level) {
    // Turns the 0-for-success result round into 1 for acceptable. A level other than 0 or 1
    // refuses every text.
    switch (level) {
    case 0: return verify_syntax_string(text, kUserNameRules) == 0;
    case 1: return verify_syntax_string(text, kPasswordRules) == 0;
    default: return 0;
    }
}

size_t compat::characterCount(std::string_view text) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two bytes 0xC3
    // 0xA9 add up to one character. The encoding itself is not validated.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}
