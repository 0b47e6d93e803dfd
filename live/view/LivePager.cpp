/*
 * Works out where a channel, page or layout command leads, using only the values passed in.
 * resolveStep turns next or previous into an index or a layout code; pageStep takes a layout code
 * and combines the page count, the page mask and the first channel. pageChannelList then writes
 * the channels of that page as text, and pageSync goes the other way, from a channel to the page
 * that shows it. No state is kept between calls. The special masks in pageMask, firstChannel,
 * pageOfSingleMask, pageChannelList and pageSync describe the same pages, so a change to one has
 * to be carried to the others.
 */
#include "live/view/LivePager.h"

#include "decode/view/DisplayMask.h"

namespace liveview {

int layoutTiles(int code) {
    switch (code) {
    case kLayout4: return 4;
    case kLayout6: return 6;
    case kLayout9: return 9;
    case kLayout12: return 12;
    case kLayout16: return 16;
    case kLayout2: return 2;
    default: return 0;
    }
}

int layoutCodeOf(int tiles) {
    switch (tiles) {
    case 4: return kLayout4;
    case 6: return kLayout6;
    case 9: return kLayout9;
    case 12: return kLayout12;
    case 16: return kLayout16;
    default: return 0;  // 2 tiles: next and previous are not resolved there
    }
}

// The meaning of the result depends on the mode: a 0-based index in single view, a layout code
// otherwise.
int resolveStep(const StepInput& in) {
    const bool next = in.step == kStepNext;
    if (in.displayMode == 1) {
        if (in.multi) {
            if (in.subItemCount <= 0) return -1;
            // Wraps at both ends: with 4 sub items, next from 3 gives 0 and previous from 0 gives
            // 3.
            if (next) return in.curSingleIndex + 1 >= in.subItemCount ? 0 : in.curSingleIndex + 1;
            return in.curSingleIndex - 1 < 0 ? in.subItemCount - 1 : in.curSingleIndex - 1;
        }
        // curChannel is 1-based and the result 0-based, so channel 5 goes back to index 3, which
        // is channel 4. Channel 1, or 0 for none, wraps to the last channel.
        if (!next) return in.curChannel > 1 ? in.curChannel - 2 : in.videoSupportCH - 1;
        // The 1-based current channel is already the 0-based index of the following one: channel 5
        // gives index 5, channel 6. On a 16-channel device channel 16 wraps to 0.
        int t = in.curChannel;
        if (in.serverSpecialType == 1 && in.isLoginMode == 0)
            t = in.firstSplitChannel < in.videoSupportCH ? in.firstSplitChannel : 0;
        return t == in.videoSupportCH ? 0 : t;
    }
    // With several tiles shown the step repeats the code of the present layout, which pageStep
    // answers with another page.
    const int code = layoutCodeOf(in.displayMode);
    return code ? code : -1;
}

// Plain division drops a partly filled last page, hence the special cases. The result can be 0 for
// a small group, such as 3 / 4, and pageStep then falls back to page 0.
int pageCount(int tiles, const PagerInput& in) {
    const int g = in.groupCount;
    const int subs = in.subItemCount;
    switch (tiles) {
    case 4:
        if (!in.multi && in.deviceChannels == 8) return 2;
        if (g == 6) return 2;
        if (g == 9) return 3;
        // A multi-device view counts the pages its sub items need: with 8 of them two pages of
        // four are enough, with 9 it takes three.
        if (g == 12) return in.multi && subs < 9 ? 2 : 3;
        if (g == 16) return in.multi && subs < 13 ? 3 : 4;
        if (g == 48) return 9;
        return g / 4;
    case 6:
        // 64 channels in sixes leave 4 over after ten pages, so there are 11.
        if (!in.multi && in.deviceChannels == 64) return 11;
        if (g == 8 || g == 9) return 2;
        if (g == 16) return in.multi && subs < 13 ? 2 : 3;
        if (g == 48) return 6;
        return g / 6;
    case 9:
        if (g == 48) return 4;
        if (g == 64) return 8;
        if (g < 17) return 2;
        return g / 9;
    case 12:
        if (g > 12) return g == 48 ? 3 : g == 64 ? 6 : g / 12;
        return g / 12;
    case 16:
        if (g < 17) return 1;
        if (!in.multi && in.deviceChannels == 64) return 4;
        if (in.scrollBack && !in.multi && in.deviceChannels == 16) return 1;
        // Rounds up: a group of 36 gives (36 + 15) / 16 = 3 pages.
        return (g + 15) / 16;
    case 2: return 1;
    default: return 1;
    }
}

// Early pages are bit masks with bit 0 for channel 1. Later ones are codes: a base for the layout
// plus the 1-based page number, so page index 8 of the 4-tile layout is 0x40009.
uint32_t pageMask(int tiles, int p, const PagerInput& in) {
    const int g = in.groupCount;
    switch (tiles) {
    case 4:
        // The last page is moved back to fill all tiles and overlaps the one before: 0x3C shows
        // channels 3 to 6 of 6, and 0x1E0 channels 6 to 9 of 9.
        if (g == 6 && p == 1) return 0x3C;
        if (g == 9 && p == 2) return 0x1E0;
        // Page index 7 is the last that fits in 32 bits; shifting further would be undefined.
        return p < 8 ? 0xFu << (4 * p) : uint32_t(0x40000 + p + 1);
    case 6:
        if (p == 1 && g == 8) return 0xFC;
        if (p == 1 && g == 9) return 0x1F8;
        if (p == 2) return g <= 16 ? 0xFC00 : 0x3F000;
        return p < 5 ? 0x3Fu << (6 * p) : uint32_t(0x60000 + p + 1);
    case 9:
        if (p == 0) return 0x1FF;
        // Page index 1 ends on the last channel of a small group: channels 4 to 12 for 12, 8 to 16
        // for 16. Larger groups start at channel 10, without overlap.
        if (p == 1) return g == 12 ? 0xFF8 : g <= 16 ? 0xFF80 : 0x3FE00;
        if (p == 2) return 0x7FC0000;
        return uint32_t(0x90000 + p + 1);
    case 12:
        if (p == 0) return 0xFFF;
        if (p == 1) return 0xFFF000;
        return uint32_t(0xC0000 + p + 1);
    case 16:
        if (p == 0) return 0xFFFF;
        if (p == 1) return 0xFFFF0000;
        return uint32_t(0x100000 + p + 1);
    default: return 0x3;
    }
}

// The listed masks are pages that may not start at tiles * p + 1. For 64 channels in sixes the
// last page starts at 59 to fill six tiles, or at the regular 61 when scrolling back.
int firstChannel(int tiles, uint32_t mask, int p, const PagerInput& in) {
    switch (mask) {
    case 0x3C: return 3;
    case 0x1E0: return 6;
    case 0xFC: return 3;
    case 0x1F8: return 4;
    case 0xFC00: return 11;
    case 0x6000B: return in.scrollBack ? 61 : 59;
    case 0xFF8: return 4;
    case 0xFF80: return 8;
    case 0x90008: return in.scrollBack ? 64 : 56;
    case 0xC0006: return in.scrollBack ? 61 : 53;
    case 0x100003: return !in.multi && in.deviceChannels <= 36 && !in.scrollBack ? 21 : 33;
    default: break;
    }
    return tiles == 2 ? 1 : tiles * p + 1;
}

namespace {

// The page a single view came from, when its mask is one of those pages; -1 otherwise.
int pageOfSingleMask(int tiles, uint32_t m, const PagerInput& in) {
    // The mask is tried before the single index because overlapping pages make division ambiguous:
    // with 9 channels in fours, index 5 divides to page 1 although the view may have come from
    // 0x1E0, page 2.
    switch (tiles) {
    case 4:
        if (m == 0x3C) return 1;
        if (m == 0x1E0) return 2;
        break;
    case 6:
        if (m == 0x3F) return 0;
        if (m == 0xFC || m == 0x1F8 || m == 0xFC0) return 1;
        if (m == 0xFC00) return 2;
        if (m == 0x6000B && in.scrollBack) return 10;
        break;
    case 9:
        if (m == 0x1FF) return 0;
        if (m == 0xFF8 || m == 0xFF80) return 1;
        if (m == 0x90008 && in.scrollBack) return 7;
        break;
    case 12:
        if (m == 0xC0006 && in.scrollBack) return 5;
        break;
    case 16:
        if (m == 0xFFFF || in.groupCount <= 16) return 0;
        if (m == 0xFFFF0000) return 1;
        if (m == 0x100003) return 2;
        if (m == 0x100004) return 3;
        break;
    default: break;
    }
    return -1;
}

// The 9- and 16-tile layouts count real sub items or channels, not the group count, which is the
// size the layouts are cut from.
bool fitsOnePage(int tiles, const PagerInput& in) {
    const int g = in.groupCount;
    switch (tiles) {
    case 4: return in.displayMode != 1 && g < 5;
    case 6: return g < 7;
    case 9: return in.multi ? in.subItemCount <= 9 : in.deviceChannels < 10;
    case 12: return g <= 12;
    case 16: return in.multi ? in.subItemCount < 17 : in.deviceChannels < 17;
    case 2: return in.displayMode != 1 && g < 3;
    default: return false;
    }
}

}  // namespace

// There are three starting points: a single view returns to the page it belongs to, the layout
// already shown moves by a page, and a different layout opens at page 0.
PageStep pageStep(const PagerInput& in) {
    PageStep out;
    const int tiles = layoutTiles(in.code);
    if (tiles == 0) {
        out.nothing = true;
        return out;
    }
    const int count = pageCount(tiles, in);
    int p = 0;
    if (in.displayMode == 1) {
        p = pageOfSingleMask(tiles, in.mask, in);
        // Index 7 in the 4-tile layout gives page 1.
        if (p < 0) p = in.singleIndex >= 0 ? in.singleIndex / tiles : 0;
    } else if (in.displayMode == tiles) {
        if (fitsOnePage(tiles, in)) {
            out.nothing = true;
            return out;
        }
        switch (in.ask) {
        // Choosing the layout already shown moves forward like Next. With scroll-back, Next and
        // Previous take the page the view has already scrolled to.
        case PageAsk::Chosen: p = in.page + 1; break;
        case PageAsk::Next: p = in.scrollBack ? in.displayPage : in.page + 1; break;
        case PageAsk::Previous:
            p = in.scrollBack ? in.displayPage : (in.page <= 0 ? count - 1 : in.page - 1);
            break;
        }
    }
    // Also the forward wrap: from page 3 of 4, p becomes 4 and returns to 0.
    if (p < 0 || p >= count) p = 0;
    out.page = p;
    out.mask = pageMask(tiles, p, in);
    out.first = firstChannel(tiles, out.mask, p, in);
    return out;
}

std::string pageChannelList(int tiles, uint32_t mask, int first, int groupCount, int videoSupportCH, bool scrollBack,
                            bool playback) {
    const char* sep = playback ? ";" : " ";
    // A limit of 0 or less means no limit. join(61, 6, 64) stops after 64 and lists four channels.
    auto join = [&](int from, int n, int limit) {
        std::string s;
        for (int ch = from; ch < from + n && (limit <= 0 || ch <= limit); ++ch) {
            if (!s.empty()) s += sep;
            s += std::to_string(ch);
        }
        return s;
    };
    if (tiles == 2) return join(1, 2, 0);
    // A group of 3 or fewer lists only channels 1 and 2 on the first 4-tile page.
    if (tiles == 4 && mask == 0xF) return join(1, groupCount <= 3 ? 2 : 4, 0);
    // In playback most lists start from a number tied to the mask, and videoSupportCH does not
    // shorten them.
    if (playback) {
        switch (tiles) {
        case 4: return join(first, 4, 0);
        case 6: return join(first, 6, 0);
        case 9:
            switch (mask) {
            case 0x1FF: return join(1, groupCount <= 8 ? 8 : 9, 0);
            case 0xFF8: return join(4, 9, 0);
            case 0xFF80: return join(8, 9, 0);
            case 0x3FE00: return join(10, 9, 0);
            case 0x7FC0000: return join(19, 9, 0);
            case 0x90004: return join(28, 9, 0);
            default: return "";  // later 9-tile pages have no list in playback
            }
        case 12:
            if (mask == 0xFFF) return join(1, 12, 0);
            if (mask == 0xFFF000) return join(13, 12, 0);
            return join(25, 12, 0);
        case 16:
            if (mask == 0xFFFF) return join(1, 16, 0);
            if (mask == 0xFFFF0000) return join(17, 16, 0);
            return join(21, 16, 0);
        default: return "";
        }
    }
    // These layouts list a full page without regard to videoSupportCH; the remaining cases are cut
    // at the device's last channel.
    if ((tiles == 6 || tiles == 4) && !scrollBack) return join(first, tiles, 0);
    return join(first, tiles, videoSupportCH);
}

// The tests run from strongest to weakest: a multi-device view or login mode settles it before the
// device's family is considered.
bool switchUsesSession(const SwitchWayInput& in) {
    if (in.multi || in.isLoginMode != 0) return true;
    if (in.viewFlag != 0 || in.serverSpecialType == 1) return false;
    if (in.webServerID < 83) return in.multiLoginRecorder && in.target < 16;
    const int bits = in.shortNameBits;
    // Without bits 4 and 8 the session takes any target. With one of them, bit 1 or 2 must also be
    // set and the target be at most 15: bits 5 allow target 15 but not 16.
    if (!(bits & (4 | 8))) return true;
    return in.target <= 15 && (bits & (1 | 2));
}

PageSync pageSync(uint32_t m, int t, int g, int deviceChannels, bool scrollBack) {
    PageSync out{m, 0, false};
    const decode::MaskPage* row = decode::findMaskPage(m, deviceChannels);
    // A mask that is not a page comes back unchanged, with page 0.
    if (!row) return out;
    const int tiles = row->tiles;
    PagerInput in;
    in.groupCount = g;
    in.deviceChannels = deviceChannels;
    in.scrollBack = scrollBack;
    auto page = [&](int p) { return pageMask(tiles, p, in); };
    // Starting from the present mask means a channel that lies on two overlapping pages does not
    // make the view jump.
    uint32_t next = m;
    switch (tiles) {
    case 16:
        if (g > 16 && (t > 15 || m == 0xFFFF)) {
            if (deviceChannels == 64) next = page(t / 16);
            else if (t >= 16 && t <= 19) next = 0xFFFF0000;
            else if (t > 31) next = 0x100003;
        } else {
            next = 0xFFFF;
        }
        break;
    case 12:
        if (g == 64) {
            if (t > 59) next = 0xC0006;
        } else {
            next = page(t / 12);
        }
        break;
    case 9:
        if (g == 64) {
            if (t > 62) next = 0x90008;
        } else if (g == 16) {
            // Indexes 7 and 8 are on both 0x1FF and 0xFF80, so they keep whichever page is shown.
            if (t < 7) next = 0x1FF;
            else if (m == 0x1FF && t > 8) next = 0xFF80;
        } else if (g == 12) {
            if (t < 3) next = 0x1FF;
            else if (m == 0x1FF && t > 8) next = 0xFF8;
        } else {
            next = page(t / 9);
        }
        break;
    case 6:
        if (g == 16) {
            // Indexes 10 and 11 are on both 0xFC0 and 0xFC00. Coming from 0x3F they go to 0xFC0;
            // otherwise the present page stays.
            if (t < 6) next = 0x3F;
            else if (t <= 9 || (t <= 11 && m == 0x3F)) next = 0xFC0;
            else if (t > 11) next = 0xFC00;
        } else if (g == 64) {
            if (t > 60) next = 0x6000B;
        } else if (g == 8) {
            if (t <= 1) next = 0x3F;
            else if (m == 0x3F && t > 5) next = 0xFC;
        } else if (g == 9) {
            if (t < 3) next = 0x3F;
            else if (m == 0x3F && t > 5) next = 0x1F8;
        } else {
            next = page(t / 6);
        }
        break;
    case 4:
        if (g == 9) {
            // Unlike the overlapping cases above, this ignores the present mask: index 7 goes to
            // 0xF0 and index 8 to 0x1E0.
            next = t < 4 ? 0xF : t > 7 ? 0x1E0 : 0xF0;
        } else if (g == 6) {
            if (t <= 1) next = 0xF;
            else if (m == 0xF && t > 3) next = 0x3C;
        } else {
            next = page(t / 4);
        }
        break;
    default: break;
    }
    out.mask = next;
    out.changed = next != m;
    // The page number of the new mask within its layout.
    in.mask = next;
    // Searches with the same rules that built the mask, so page and mask agree. If nothing
    // matches, the page stays 0.
    for (int p = 0; p < 16; ++p)
        if (pageMask(tiles, p, in) == next) {
            out.page = p;
            break;
        }
    return out;
}

}  // namespace liveview
