// The relay panel's decisions over plain data: which of the device's relay and alarm-output
// items are on (from the status the device streams), what a tap sends, how the items page,
// and where the arrows go. The panel (LiveRelayView) and the fuzz target both walk these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Geometry.h"

namespace ZKV {
struct _tagZKV_AlarmItem;
}

namespace livecontrols {

// The alarm-output status of the live record: bits for channels 1-16 (bit n-1 = channel n), or
// comma-separated channel lists when `listMode` is 2.
struct RelayStatus {
    uint32_t alarmOutMask = 0;
    uint32_t cameraAlarmOutMask = 0;
    std::string alarmOutList;
    std::string cameraAlarmOutList;
    int listMode = 0;
};

// One item of the device's list, in list order.
struct RelayItem {
    std::string kind;     // "Local", "Camera" or another box
    std::string channel;  // "CH" and a number
    std::string name;     // shown under the button
    uint8_t state = 0;    // 1 on, as last shown
};

// The items of the capability record's list, copied; the list may be empty.
std::vector<RelayItem> relayItems(const ZKV::_tagZKV_AlarmItem* head);

// The number of a "CH%d" text; 0 when it does not read as one.
int relayChannel(std::string_view channelText);

// Whether an item is on: "Local" items read the local bits or list, "Camera" items the camera
// ones (kinds compared on their first 5 / 6 letters, any case); any other kind is off.
bool relayItemOn(std::string_view kind, std::string_view channelText, const RelayStatus& status);

// The parameter of action 24 for a tap on the item at `position` (0-based): on when it is off
// (position + 256), off when it is on (position).
int relaySwitchParameter(int position, uint8_t state);

// Pages of four items; at least one.
inline constexpr int kRelayItemsPerPage = 4;
int relayTotalLevel(int items);

// Where one item's button and its name go, on a panel whose page is `pageWidth` wide.
inline constexpr double kRelayButtonSize = 44;
kit::Rect relayButtonFrame(int position, double pageWidth);
kit::Rect relayLabelFrame(int position, double pageWidth);

// The arrows on page `level` of `totalLevel`: the left one at the visible page's left edge from
// the second page on (left of the visible area on the first), the right one at its right edge,
// hidden on the last page.
struct RelayArrows {
    kit::Rect left, right;
    bool rightHidden = false;
};
inline constexpr double kRelayArrowWidth = 16;
RelayArrows relayArrows(int level, int totalLevel, double pageWidth, double panelHeight);

}  // namespace livecontrols
