/*
 * Edits a recorder's free-channel text and turns plain device facts into PTZ, vendor and
 * video-setting decisions. The list edit runs split, then itemChannel on each piece, then joins
 * the pieces again. channelPTZDecision takes its preset kind from presetSetTypeFor only when the
 * capability is valid. Nothing is kept between calls, so they may come in any order.
 */
#include "live/view/LoginQueryRules.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "compat/helpers.h"

namespace liveview {

namespace {

// Empty pieces are dropped, so ",CH2,," gives just "CH2" and an empty text gives no items.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> items;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = std::min(text.find(separator, pos), text.size());
        if (end > pos) items.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return items;
}

// The channel number of a "CH%d" item, or -1.
int itemChannel(std::string_view item) {
    if (item.size() < 3 || (item.substr(0, 2) != "CH" && item.substr(0, 2) != "ch")) return -1;
    int n = 0;
    for (char c : item.substr(2)) {
        // Testing n before it is multiplied keeps it below 10010, so a long run of digits cannot
        // overflow.
        if (c < '0' || c > '9' || n > 1000) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string insertFreeChannel(std::string_view list, int channel) {
    std::vector<std::string> items;
    bool placed = false;
    for (std::string_view item : split(list, ',')) {
        const int n = itemChannel(item);
        if (n == channel) placed = true;
        // An unreadable item counts as -1, so it never triggers the insertion for a channel of 0
        // or more, yet it stays in the list. Adding 5 to "CH2,CH9" stops at 9 and gives
        // "CH2,CH5,CH9".
        if (!placed && n > channel) {
            items.push_back("CH" + std::to_string(channel));
            placed = true;
        }
        items.emplace_back(item);
    }
    if (!placed) items.push_back("CH" + std::to_string(channel));
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
    return joined;
}

int presetSetTypeFor(int type, int secondProtocol, bool nvrWithFunctions) {
    if (type == 18 || type == 29) return 1;
    if (type == 30) return secondProtocol == 29 || secondProtocol == 18 ? 1 : 2;
    if (type == 31 || type == 32) return 3;
    if (type != 0) return 2;
    return nvrWithFunctions ? 2 : kPresetUnchanged;
}

ChannelPTZDecision channelPTZDecision(const ChannelPTZFacts& f) {
    ChannelPTZDecision d;
    // Video loss and covering count only on a recorder, and the unlock lifts covering but not
    // video loss.
    const bool barred = f.recorder && (f.videoLoss || (f.covered && !f.covertUnlock));
    if (f.guest || barred || (f.nvr && f.cameraState == 3)) {
        d.refused = true;
        return d;
    }
    if (f.capValid) {
        d.presetSetType = presetSetTypeFor(f.type, f.secondProtocol, f.nvrWithFunctions);
    } else {
        d.unsupportedType = ptz_type_supported(f.dvrPTZType) == 0;
        d.presetSetType = f.dvrPTZType == 29 || f.dvrPTZType == 18 ? 1 : 2;
    }
    return d;
}

VendorMarks vendorMarks(std::string_view vendor) {
    VendorMarks m;
    // The length is tested first because a string_view need not end in a null. Unlike the next
    // test, this one ignores case.
    m.onvif = vendor.size() == 5 && strncasecmp(vendor.data(), "ONVIF", 5) == 0;
    m.otherMaker = vendor != "KORVEL";
    return m;
}

bool videoSettingRequest(const VideoSettingFacts& f, app::ResolutionRequest& r) {
    r = {};
    r.quality = f.quality;
    r.videoFormat = f.streamFormat;
    r.videoMode = f.videoMode;
    if (f.likeNVRStream) {
        if (f.sharedMultiLogin) return false;
        r.resolution = 9;
        return true;
    }
    const bool fixed = f.nvr || f.hybrid || f.guest || f.profile || !f.resolutionList;
    // Resolution 0 takes the other branch even when fixed.
    if (fixed && f.resolution != 0) {
        r.onlyQuality = 0;  // the byte of the use-resolution flag
        r.resolution = f.resolution == 4 || f.resolution == 5 ? 5 : 9;
    } else {
        r.onlyQuality = 1;
        r.resolution = f.resolution;
    }
    // Must follow the mapping above, which it overrides: an NVR's resolution 4 becomes 5 there,
    // but is sent as 4 when independent.
    if (f.independent) {
        r.unused = 1;  // the byte of the independent-resolution flag
        r.resolution = f.resolution;
    }
    if (f.hybrid) {
        r.onlyQuality = 0;
        r.onlyResolution = 1;  // the byte of the hybrid flag
    }
    return true;
}

}  // namespace liveview
