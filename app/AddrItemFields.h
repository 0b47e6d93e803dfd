// The entry editor's copy and reset of an address-book entry, as one table of fields: the
// device data copied by copyAddrItem and cleared by resetAddrItem are the same list, so a field
// added to AddrItem is added here once and both follow.
#pragma once

#include <functional>
#include <memory>

#include "app/AddrItem.h"

namespace app {

// What the copy does with a title table handed from the source to the destination.
struct TitleHandOff {
    // handleDVRTitle: the destination takes the table (changed rows marked). Defaults to
    // takeDVRTitles.
    std::function<bool(AddrItem& dest, std::shared_ptr<DVRCameraTable> table)> handleDVRTitle;
    // writeDeviceChannelTitle: stores the destination's titles. Called when a row is marked.
    std::function<void(const AddrItem& dest)> writeTitles;
};

// handleDVRTitle:withData: — without a table the entry takes `table` and every channel is
// marked changed; otherwise each differing title is copied in and marked. True when any changed.
bool takeDVRTitles(AddrItem& item, std::shared_ptr<DVRCameraTable> table);

// copyAddrItem:withDest:withInitFlag:. `initFlag` copies the learnt login address, the
// resolution list and the format texts too; without it a title table of the source is handed
// to the destination (the source drops it) and the login reply text is copied.
void copyAddrItem(AddrItem& source, AddrItem& dest, bool initFlag, const TitleHandOff& titles = {});

// The four per-channel format texts emptied.
void clearFormatTexts(AddrItem& item);

// resetAddrItem: the entry forgets what it learnt from the device. Its identity (uuid, kind,
// name, address, port, user name and password) stays.
void resetAddrItem(AddrItem& item);

}  // namespace app
