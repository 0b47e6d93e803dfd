// The texts of the information panel that need no view: row titles by the kind of entry, the
// picture size, remaining relay or share time, quality and device time lines. The panel and
// the live view's line refreshers apply them; tests check them as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace livecontrols {

// What decides the rows of the entry shown.
struct InfoEntry {
    int deviceKind = 0;  // 0 reached by address, 2 shared
    int connectMethod = 0;
    int nattUsingMethod = 0;
    int shareTime = 0;
    bool onRelay() const { return connectMethod == 3 && nattUsingMethod == 1; }
    bool shared() const { return deviceKind == 2 && shareTime != 0; }
};

struct InfoTitles {
    std::string row1Title, row1Value, row2Title, row2Value;
    bool showResolution = true;  // NO while row 2 shows the connection type
    // A shared entry off the relay whose holder has no time yet starts counting from shareTime.
    bool startShareCountdown = false;
    bool operator==(const InfoTitles&) const = default;
};
InfoTitles infoItemTitles(const InfoEntry& entry, uint64_t holderDisplayRemaining);

// Row 1 means something only for entries reached by address, on the relay, or shared.
bool infoRow1Visible(const InfoEntry& entry);

// "%@(CH%d)", or the address alone for channel 0.
std::string infoAddressText(const std::string& address, int channel);

// Row 2 of the live view: a zero side gives "Unknown"; a picture that arrives as one field (twice
// its height below its width) shows its height doubled.
std::string infoResolutionText(int width, int height);
// Row 2 of a tile or sub item: "Unknown" when either side is below 1, no doubling.
std::string infoTileResolutionText(int width, int height);

// Quality 0..3 → "BEST", "HIGH", "NORMAL", "BASIC"; another value leaves the line as it is.
std::optional<std::string> infoQualityText(int quality);

struct DeviceTime {
    bool valid = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::string infoServerTimeText(const DeviceTime& time);

// Row 1 for relay and shared entries: nothing for other entries; "--" on the relay while no relay
// time is reported (0 or -1); else the holder's displayed time as "mm:ss" below an hour and
// "hh:mm:ss" from an hour on.
std::optional<std::string> infoRemainingText(const InfoEntry& entry, int64_t currentRemaining,
                                             uint64_t displayRemaining);
// "mm:ss" below 3600 s, "hh:mm:ss" from there on.
std::string remainingTimeText(uint64_t seconds);

// Row 1 of the phone's single device reached by address, with the channel the channel panel is
// told (0 when none applies).
struct SubChannelInput {
    std::string address;
    bool oneChannelShown = false;
    int curChannel = 0;
    int listMode = 0;
    int firstSplitChannel = 0;    // splitChannels[0]
    std::string channelList;      // comma-separated
};
struct SubChannelText {
    std::string text;
    std::string channel;  // as written after "CH", empty when none
    bool operator==(const SubChannelText&) const = default;
};
SubChannelText infoSubChannelText(const SubChannelInput& in);

}  // namespace livecontrols
