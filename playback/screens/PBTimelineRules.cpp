/*
 * Turns channel lists, device abilities and handle positions into plain values, with no state kept
 * between calls. The split restore counts the list's items to choose the grid, then reads its
 * first channel to choose the page. For a clip handle, the x is snapped and clamped in points,
 * while the release functions work on times and return the whole new range.
 */
#include "playback/screens/PBTimelineRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Case-insensitive prefix: the host's lists hold digits, "," and "*" only, so a plain compare
// of ASCII letters is enough.
bool startsWith(std::string_view list, std::string_view prefix) {
    if (list.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(list[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The index of the first first-channel in `firsts` that the list starts with ("%d,"), or -1.
template <size_t N>
int firstPrefix(std::string_view list, const int (&firsts)[N]) {
    // The comma added to each number keeps 17 from matching a list that starts with "170,".
    for (size_t i = 0; i < N; ++i)
        if (startsWith(list, std::to_string(firsts[i]) + ",")) return int(i);
    return -1;
}

// The list's leading integer as the platform reads it: white space, a sign, digits; saturated.
int leadingInt(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    int64_t value = 0;
    // Capping at 2^31 in each step keeps the next multiplication inside 64 bits, however many
    // digits follow, and still lets the lowest int through.
    for (; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos)
        value = std::min<int64_t>(value * 10 + (s[pos] - '0'), int64_t(std::numeric_limits<int>::max()) + 1);
    value = negative ? -value : value;
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<PBGridSwitch> pbRestoredSplit(std::optional<std::string_view> hostList, int attachedCells) {
    if (!hostList) {
        const int type = attachedCells <= 4 ? 3 : attachedCells <= 6 ? 4 : attachedCells <= 9 ? 5 : 7;
        return PBGridSwitch{type, -1};
    }
    const std::string_view list = *hostList;
    // Items are commas plus one, so an empty list counts as one item and ends in the
    // single-channel case.
    const size_t items = size_t(std::count(list.begin(), list.end(), ',')) + 1;
    const bool emptyTail = list.find(",*,*") != std::string_view::npos;
    switch (items) {
        case 1:
            // The page is the listed channel number itself; "*" has no digits and gives 0.
            return PBGridSwitch{1, leadingInt(list)};
        case 4: {
            if (startsWith(list, "5,")) return PBGridSwitch{3, 1};
            if (startsWith(list, "9,")) return PBGridSwitch{3, 2};
            if (startsWith(list, "13,")) return PBGridSwitch{3, 3};
            static constexpr int kFirsts[] = {17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61};
            const int i = firstPrefix(list, kFirsts);
            // Pages count from 0 in steps of four channels: first channel 17 is index 0 and page
            // 4, 61 is index 11 and page 15. An unmatched list, such as one starting with 1, gives
            // page 0.
            return PBGridSwitch{3, i < 0 ? 0 : 4 + i};
        }
        case 6: {
            if (startsWith(list, "7,")) return PBGridSwitch{4, 1};
            // Two neighbouring empty cells are looked for before the table, so "13,14,15,16,*,*"
            // gets page 2 here and "61,62,63,64,*,*" page 10.
            if (emptyTail) return PBGridSwitch{4, startsWith(list, "61,") ? 10 : 2};
            static constexpr int kFirsts[] = {13, 19, 25, 31, 37, 43, 49, 55};
            const int i = firstPrefix(list, kFirsts);
            return PBGridSwitch{4, i < 0 ? 0 : 2 + i};
        }
        case 8:
            return PBGridSwitch{5, 0};
        case 9: {
            if (emptyTail) return PBGridSwitch{5, startsWith(list, "64,") ? 7 : 1};
            static constexpr int kFirsts[] = {10, 19, 28, 37, 46, 55};
            const int i = firstPrefix(list, kFirsts);
            return PBGridSwitch{5, i < 0 ? 0 : 1 + i};
        }
        case 16: {
            static constexpr int kFirsts[] = {17, 33, 49};
            const int i = firstPrefix(list, kFirsts);
            return PBGridSwitch{7, i < 0 ? 0 : 1 + i};
        }
        default:
            return std::nullopt;
    }
}

PBSplitButtons pbSplitButtons(int videoChannels, bool isDVR, bool noCGIDownload) {
    PBSplitButtons b;
    if (videoChannels < 5)
        b.hidden2x2 = true;
    else if (isDVR && !noCGIDownload)
        b.hidden2x2 = false;
    // Despite its name the result is the hidden flag: false only for a DVR with enough channels
    // and CGI download. With 8 channels such a DVR shows 2 x 3 and 3 x 3 and hides 4 x 4.
    const auto offered = [&](int channels) { return isDVR && videoChannels >= channels ? noCGIDownload : true; };
    b.hidden2x3 = offered(6);
    b.hidden3x3 = offered(8);
    b.hidden4x4 = offered(16);
    return b;
}

double pbSnappedHandleX(double x, double calibrationInterval, int style) {
    const double u = style == 1 ? calibrationInterval / 60 : calibrationInterval;
    // A zero, negative or NaN unit would make the division meaningless, so x comes back unsnapped.
    if (!(u > 0) || !std::isfinite(x)) return x;
    const double f = u * std::floor(x / u);
    // With a unit of 10, 25 lies 5 above 20 and goes to 30, while 24 goes back to 20.
    return x - f >= u / 2 ? f + u : f;
}

// Only the centre is limited, so half of the handle may stick out at either edge.
double pbClampedHandleCentre(double centreX, const kit::Rect& holder) {
    if (centreX < holder.minX()) return holder.minX();
    if (centreX > holder.maxX()) return holder.maxX();
    return centreX;
}

namespace {

// Whole seconds of a difference, cut toward zero; saturated so that no time converts out of range.
int64_t wholeSeconds(double d) {
    // NaN counts as no difference, because converting it to an integer is undefined.
    if (!(d == d)) return 0;
    return int64_t(std::clamp(std::trunc(d), -9e15, 9e15));
}

}  // namespace

PBClipRange pbReleasedHead(PBClipRange range, double released, double previous) {
    double f = released;
    const int64_t past = wholeSeconds(f - range.tail);
    // Whole seconds cut toward zero widen the snap: a head less than a second before the tail, or
    // 60.9 s past it, still qualifies.
    if (past >= 0 && past <= pb_clip::kSnapSeconds && std::abs(wholeSeconds(f - previous)) <= pb_clip::kSnapSeconds)
        f = range.tail;
    if (range.tail - f > pb_clip::kMaxSeconds) f = range.tail - pb_clip::kMaxSeconds;
    // With the tail at 200, a head moved from 290 to 300 gives 200 to 300, and one released at 450
    // is cut to 200 to 380. Moved from 190 to 240 it has snapped above, leaving an empty clip at
    // 200.
    if (f > range.tail) return {range.tail, std::min(f, range.tail + pb_clip::kMaxSeconds)};
    return {f, range.tail};
}

PBClipRange pbReleasedTail(PBClipRange range, double released, double previous) {
    double f = released;
    const int64_t before = wholeSeconds(range.head - f);
    if (before >= 0 && before <= pb_clip::kSnapSeconds && std::abs(wholeSeconds(f - previous)) <= pb_clip::kSnapSeconds)
        f = range.head;
    // Mirrors the head: with the head at 100, a tail released at 400 is pulled back to 280.
    if (f - range.head > pb_clip::kMaxSeconds) f = range.head + pb_clip::kMaxSeconds;
    if (f < range.head) return {std::max(f, range.head - pb_clip::kMaxSeconds), range.head};
    return {range.head, f};
}

std::string pbHandleTipText(const _TimeLineInfos& t) {
    char text[96];
    std::snprintf(text, sizeof text, " %04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.min, t.sec);
    return text;
}
