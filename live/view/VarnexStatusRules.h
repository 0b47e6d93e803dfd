// The status that rides on the frames of a JPEG-stream device (picture size, quality, users,
// device time, loss and cover words) into the device's live record. Pure: the live view applies
// the refreshes it answers on the main thread.
#pragma once

#include <cstdint>

#include "app/LiveInfo.h"
#include "stream/legacy/StreamInterfaces.h"

namespace liveview {

struct VarnexStatusView {
    bool hasTile = false;         // a tablet tile carries the frame
    bool refreshAllowed = true;   // the panels that show these values follow them
    bool timeAllowed = false;     // the information panel shows the device time
};

// Stores what changed and answers the StatusRefresh bits to post. The loss and cover words are
// written on every frame.
uint32_t interpretVarnexStatus(const tagStreamFrame& frame, app::_tagZKV_LiveCH& record, const VarnexStatusView& view);

}  // namespace liveview
