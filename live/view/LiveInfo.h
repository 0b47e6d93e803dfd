// The operations on the live state records as plain functions over the records: freeing what a
// record owns, resetting it, and storing the session's replies into it. The live view calls
// them under the block's lock; tests call them on records of their own.
#pragma once

#include "app/LiveInfo.h"

class AddrItem;

namespace liveview {

// Free a node with everything it owns. The image-settings node frees its child and option
// chains (each chain along its next pointers), then its three texts, then itself. The alarm
// and door nodes free the rest of their list too (the whole list from that node on), walking
// it rather than recursing, so a long list from a device cannot exhaust the stack.
void recursiveRemoveZirkItem(ZKV::_tagZKV_ZirkItem* item);
void recursiveRemoveAlarmItem(ZKV::_tagZKV_AlarmItem* item);
void recursiveRemoveDoorItem(ZKV::_tagZKV_DoorItem* item);

// Frees what the record owns, zeroes it and sets quality 2.
void resetLiveCH(app::_tagZKV_LiveCH& record);

// Stores a session reply: kind 0 the login reply (ZKV::_tagZKV_LOGINCGI*), kind 3 a recorder's
// configuration (ZKV::_tagZKV_DVRDATA*, when item.isDVRServer is 1) or a camera's PTZ address
// (int16_t*), kind -1 a recorder text (NUL-terminated, copied). Other kinds and null data are
// ignored.
void applyLiveInfo(int kind, const AddrItem& item, const void* data, app::_tagZKV_LiveCH& record);

// Whether channel n (1-based) is barred from sound: video loss, the third status set, an
// oversized picture (osdStatus bit 2 of its decode slot, passed in), or covert while covert
// channels are not unlocked.
bool channelBarred(const app::_tagZKV_LiveCH& record, int channel, uint8_t osdStatus);

}  // namespace liveview
