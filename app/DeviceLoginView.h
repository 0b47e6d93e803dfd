// What the login does to the live view (LiveViewLink), gathered in one place: a missing view
// (null) answers as a closed, idle view would. Internal to DeviceLogin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/LiveStreamStart.h"
#include "device/CGIRecords.h"

class AddrItem;
class LiveViewLink;

namespace app::login::liveview {

// The stream callbacks of the view, the paced video callback among them.
LiveCallbackSet callbacks(LiveViewLink* view);
// Adds `delta` to multiLoginThreadCount and answers the new count.
int addMultiLoginThreadCount(LiveViewLink* view, int delta);

// --- The live record of login channel `ch` (1 to 16), each written under the record's lock.
// Moves the capability read by the login into the record: the record's earlier capability is
// freed, its alarm and door lists (filled by other requests) are kept, `cap` is left empty.
void storeCapability(LiveViewLink* view, int ch, ZKV::_tagZKV_Capability& cap);
// Replaces the record's Wi-Fi channel text with `text` (a new[] text; taken over).
void storeWifiChannels(LiveViewLink* view, int ch, char* text);
void storePTZ(LiveViewLink* view, int ch, int16_t protocol, int16_t address);
void markThermalColorBar(LiveViewLink* view, int ch);

}  // namespace app::login::liveview
