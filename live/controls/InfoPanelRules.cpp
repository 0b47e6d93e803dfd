/*
 * Turns connection facts and raw numbers into the panel's display strings, keeping no state
 * between calls. The titles, the visibility of row 1 and the remaining time all rest on the same
 * onRelay and shared tests, so a change to one of these rules has to be checked against the
 * others.
 */
#include "live/controls/InfoPanelRules.h"

#include <cstdio>

namespace livecontrols {

InfoTitles infoItemTitles(const InfoEntry& entry, uint64_t holderDisplayRemaining) {
    // Starts from the rows of an entry reached by address; the branches below overwrite just what
    // differs.
    InfoTitles t{"IP Address", "Unknown", "Resolution", "Unknown", true, false};
    if (entry.deviceKind == 0) return t;
    if (entry.onRelay()) {
        t.row1Title = "Remaining Time";
    } else {
        t.row2Title = "Connection Type";
        t.row2Value = "P2P";
        t.showResolution = false;
    }
    // This runs after the relay branch, so a shared entry off the relay shows both "Remaining
    // Time" and the P2P connection type.
    if (entry.shared()) {
        t.row1Title = "Remaining Time";
        // A countdown already under way, seen as a nonzero holder time, is not started again.
        t.startShareCountdown = !entry.onRelay() && holderDisplayRemaining == 0;
    }
    return t;
}

bool infoRow1Visible(const InfoEntry& entry) { return entry.deviceKind == 0 || entry.onRelay() || entry.shared(); }

std::string infoAddressText(const std::string& address, int channel) {
    return channel == 0 ? address : address + "(CH" + std::to_string(channel) + ")";
}

std::string infoResolutionText(int width, int height) {
    if (width == 0 || height == 0) return "Unknown";
    // 704 by 240 becomes "704*480", since 480 is still below 704; 704 by 480 stays as it is.
    if (height * 2 < width) height *= 2;
    return std::to_string(width) + "*" + std::to_string(height);
}

std::string infoTileResolutionText(int width, int height) {
    if (width < 1 || height < 1) return "Unknown";
    return std::to_string(width) + "*" + std::to_string(height);
}

std::optional<std::string> infoQualityText(int quality) {
    static const char* const names[] = {"BEST", "HIGH", "NORMAL", "BASIC"};
    if (quality < 0 || quality > 3) return std::nullopt;
    return names[quality];
}

std::string infoServerTimeText(const DeviceTime& t) {
    if (!t.valid) return "Unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

std::string remainingTimeText(uint64_t seconds) {
    char text[48];
    // 3599 seconds gives "59:59" and 3600 gives "01:00:00". Hours are not wrapped at 24, so 90000
    // gives "25:00:00".
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%02d:%02d", int(seconds / 60), int(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%02llu:%02d:%02d", static_cast<unsigned long long>(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

std::optional<std::string> infoRemainingText(const InfoEntry& entry, int64_t currentRemaining,
                                             uint64_t displayRemaining) {
    if (!entry.onRelay() && !entry.shared()) return std::nullopt;
    // The placeholder applies on the relay alone; a shared entry off the relay goes on to its
    // displayed time even when currentRemaining is 0.
    if (entry.onRelay() && (currentRemaining == 0 || currentRemaining == -1)) return "--";
    return remainingTimeText(displayRemaining);
}

SubChannelText infoSubChannelText(const SubChannelInput& in) {
    // The sources are tried in order: a current channel from 1 to 64 wins over the list modes, and
    // the bare address is the fallback.
    if (in.oneChannelShown && in.curChannel >= 1 && in.curChannel <= 64) {
        const std::string ch = std::to_string(in.curChannel);
        return {in.address + "(CH" + ch + ")", ch};
    }
    if (in.oneChannelShown && in.listMode == 1) {
        const std::string ch = std::to_string(in.firstSplitChannel);
        return {in.address + "(CH" + ch + ")", ch};
    }
    if (in.oneChannelShown && in.listMode == 2) {
        // A list of "5,7,9" gives "5". Without a comma, find returns npos and substr takes the
        // whole list.
        const std::string ch = in.channelList.substr(0, in.channelList.find(','));
        return {in.address + "(CH" + ch + ")", ch};
    }
    return {in.address, ""};
}

}  // namespace livecontrols
