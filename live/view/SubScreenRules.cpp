/*
 * Answers channel questions for split views from the live record and from plain facts: which
 * channels a page shows, whether a channel can be used or recorded, and which channel a recorder
 * can add. The channel strings are built in two steps, where shown turns a layout and its page
 * mask into a list and cgiPlayShowCHStr falls back to the caller's full list when it gives none.
 * Channels are 1-based throughout, and nothing here changes the record.
 */
#include "live/view/SubScreenRules.h"

#include <cstring>

#include "decode/view/TileTouchRules.h"

namespace liveview {

namespace {

// Looks in the text list or in the bit mask, as `lists` says. The mask covers channels 1 to 16
// only, with channel 3 at bit 2 (0x4); the range test also keeps the shift valid.
bool listed(const char* list, size_t size, uint16_t mask, bool lists, int channel) {
    // strnlen stops at the array's size, so a list that fills its array without a terminator is
    // not read past its end.
    if (lists) return decode::channelListHas(std::string_view(list, strnlen(list, size)), channel);
    return channel >= 1 && channel <= 16 && (mask & (1u << (channel - 1))) != 0;
}

// first..last joined by ",", numbers beyond `channels` written as "*", then `stars` more "*".
std::string range(int first, int last, int channels, int stars = 0) {
    std::string s;
    for (int ch = first; ch <= last; ++ch) {
        if (!s.empty()) s += ',';
        // A channel the device lacks keeps its place as "*": 13 to 16 with 14 channels and 2 stars
        // gives "13,14,*,*,*,*".
        s += ch <= channels ? std::to_string(ch) : "*";
    }
    for (int i = 0; i < stars; ++i) s += ",*";
    return s;
}

// Reads a mask that holds the layout in its high 16 bits and a 1-based page number in its low 16.
// For layout 4, 0x40009 is page 9, channels 33 to 36. Another layout or a page outside
// firstPage..lastPage gives nothing, so the caller can try its next case.
std::optional<std::string> page(uint32_t mask, int mode, int firstPage, int lastPage, int channels) {
    const uint32_t p = mask & 0xFFFF;
    if ((mask >> 16) != uint32_t(mode) || p < uint32_t(firstPage) || p > uint32_t(lastPage)) return std::nullopt;
    return range(mode * int(p) - mode + 1, mode * int(p), channels);
}

// Low channels come as a bit mask of the page, higher ones as layout and page number, so each case
// tests the bit patterns first. Each list has as many entries as the layout has tiles, filled up
// with "*". No value means the page has no list of its own.
std::optional<std::string> shown(int mode, uint32_t mask, int n, int curChannel) {
    switch (mode) {
    case 1: return std::to_string(curChannel == 0 ? 1 : curChannel);
    case 4:
        // Bit groups for channels 5 to 32: i = 1 is mask 0xF0, channels 5 to 8. Numbered pages 9
        // to 16 then carry on from 33 to 64.
        for (int i = 1; i < 8; ++i)
            if (mask == 0xFu << (4 * i)) return range(4 * i + 1, 4 * i + 4, n);
        if (auto s = page(mask, 4, 9, 16, n)) return s;
        // Any other mask counts as the first page, but only when the device has more channels than
        // the layout shows.
        return n >= 5 ? std::optional(range(1, 4, n)) : std::nullopt;
    case 6:
        if (mask == 0xFC00) return range(13, 16, n, 2);
        // With 8 channels this is "7,8,*,*,*,*"; with 9, three numbers and three stars.
        if (mask == 0xFC0) return n == 8 ? range(7, 8, n, 4) : n == 9 ? range(7, 9, n, 3) : range(7, 12, n);
        if (mask == 0x3F000) return n < 17 ? range(13, 16, n, 2) : range(13, 18, n);
        if (mask == 0xFC0000) return range(19, 24, n);
        if (mask == 0x3F000000) return range(25, 30, n);
        if (auto s = page(mask, 6, 6, 10, n)) return s;
        // Page 11 would run to channel 66, so it stops at 64 and two stars fill the six tiles.
        if (mask == (6u << 16) + 11) return range(61, 64, n, 2);
        return n >= 7 ? std::optional(range(1, 6, n)) : std::nullopt;
    case 9:
        if (mask == 0xFF80) return range(10, 16, n, 2);
        if (mask == 0x3FE00) return n < 17 ? range(10, 16, n, 2) : range(10, 18, n);
        if (mask == 0x7FC0000) return range(19, 27, n);
        if (auto s = page(mask, 9, 4, 7, n)) return s;
        // Page 8 starts at channel 64, leaving eight tiles to fill with stars.
        if (mask == (9u << 16) + 8) return range(64, 64, n, 8);
        return n >= 10 ? std::optional(range(1, 9, n)) : std::nullopt;
    case 16:
        if (mask == 0xFFFF) return n >= 17 ? std::optional(range(1, 16, n)) : std::nullopt;
        if (mask == 0xFFFF0000) return range(17, 32, n);
        // Page 3 has a list only for 64 or 36 channels; other counts leave it to the fallback.
        if (mask == (16u << 16) + 3) {
            if (n == 64) return range(33, 48, n);
            if (n == 36) return range(33, 36, n, 12);
            return std::nullopt;
        }
        if (mask == (16u << 16) + 4) return range(49, 64, n);
        return std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace

// One listMode decides for all three marks: 2 reads the text lists, any other value the 16-channel
// masks.
ChannelListMarks channelListMarks(const app::_tagZKV_LiveCH& r, int channel) {
    const bool lists = r.listMode == 2;
    return {listed(r.vlossList, sizeof r.vlossList, r.vlossMask, lists, channel),
            listed(r.blockedList, sizeof r.blockedList, r.blockedMask, lists, channel),
            listed(r.covertList, sizeof r.covertList, r.covertMask, lists, channel)};
}

// Video loss rules a channel out first. A covert mark needs bCovertUnlock, which does not lift the
// too-large mark or a denied channel. Covertness is taken from `marks`, not from the record's
// covert list.
bool channelValid(const app::_tagZKV_LiveCH& r, int channel, uint8_t marks) {
    const ChannelListMarks m = channelListMarks(r, channel);
    if (m.lost) return false;
    const bool usable = !(marks & kMarkTooLarge) && !m.denied;
    if (!(marks & kMarkCovert)) return usable;
    return r.bCovertUnlock && usable;
}

bool multiSingleRecordEnabled(const MultiRecordFacts& f) {
    if (!f.logined) return false;
    // The channel and mark checks apply to recorders only; the login and stream format checks
    // apply to every device.
    if (f.recorder) {
        if (!f.channelUsable) return false;
        const bool covertBlocks = (f.marks & kMarkCovert) && !f.covertUnlock;
        if (covertBlocks || (f.marks & (kMarkTooLarge | kMarkSubFailed))) return false;
    }
    if (f.liteCamera && !f.permitRecord) return false;
    return f.streamFormat == 1 || (f.streamFormat == 4 && f.hardwareH265);
}

// Returns the first "CH<n>" item of the free list whose number is also in the video-loss list, or
// 0. With "CH3,CH5" and only 5 in the loss list, the result is 5.
int wifiNVRAddChannel(std::string_view freeList, std::string_view vlossList) {
    size_t start = 0;
    while (start < freeList.size()) {
        // The last item has no comma, so npos is cut to the list's end; start then passes the size
        // and the loop ends.
        const size_t end = std::min(freeList.find(',', start), freeList.size());
        const std::string_view item = freeList.substr(start, end - start);
        if (item.size() > 2 && item.substr(0, 2) == "CH") {
            int n = 0;
            bool digits = true;
            for (char c : item.substr(2)) {
                // The limit on n stops a long run of digits before it can overflow the int; such
                // an item is skipped, not cut short.
                if (c < '0' || c > '9' || n > 1000) {
                    digits = false;
                    break;
                }
                n = n * 10 + (c - '0');
            }
            if (digits && n > 0 && decode::channelListHas(vlossList, n)) return n;
        }
        start = end + 1;
    }
    return 0;
}

// Only these counts, and 16 or more, have a full list; 10, for example, gives no value.
std::optional<std::string> cgiPlayCHStr(int channels) {
    switch (channels) {
    case 2: case 4: case 6: case 8: case 9: case 12: return range(1, channels, channels);
    default: return channels >= 16 ? std::optional(range(1, channels, channels)) : std::nullopt;
    }
}

// The result can still be empty, when neither the page nor `all` has a list.
std::optional<std::string> cgiPlayShowCHStr(int displayMode, uint32_t mask, int channels, int curChannel,
                                            const std::optional<std::string>& all) {
    if (auto s = shown(displayMode, mask, channels, curChannel)) return s;
    return all;
}

}  // namespace liveview
