/*
 * Carries what a login has read into the live view's channel records and keeps the view's count of
 * login threads. Each function accepts a null view and then has no effect on any view. The store
 * functions look up the channel's record first and leave quietly when there is none. Buffers
 * change owner on the way in, while countLock covers only the thread count.
 */
#include "app/DeviceLoginView.h"

#include <mutex>

#include "app/AddrItem.h"
#include "app/LiveViewSeam.h"

namespace app::login::liveview {

namespace {
// multiLoginThreadCount is read, changed and written back by the login's main-thread steps
// only; the lock keeps two changes from interleaving when a test drives them from workers.
std::mutex countLock;
}  // namespace

LiveCallbackSet callbacks(LiveViewLink* view) {
    LiveCallbackSet set;
    if (!view) return set;
    set.callbacks = view->liveCallbacks(false);
    set.getBitstreamForTimeCtrl = view->liveCallbacks(true).video;
    set.jpegCallbacks = view->jpegCallbacks();
    return set;
}

int addMultiLoginThreadCount(LiveViewLink* view, int delta) {
    if (!view) return 0;
    std::lock_guard guard(countLock);
    int count = view->multiLoginThreadCount() + delta;
    // The count never goes below zero, so a surplus decrement has no lasting effect.
    if (count < 0) count = 0;
    view->setMultiLoginThreadCount(count);
    return count;
}

void storeCapability(LiveViewLink* view, int ch, ZKV::_tagZKV_Capability& cap) {
    app::LiveCHRef record = view ? view->liveInfoRecord(ch) : app::LiveCHRef{};
    if (!record) return;
    ZKV::_tagZKV_Capability& held = record->capability;
    // The two list pointers are saved first because the assignment of `cap` overwrites the whole
    // record.
    ZKV::_tagZKV_AlarmItem* alarms = held.pAlarmItem;
    ZKV::_tagZKV_DoorItem* doors = held.pDoorItem;
    ZKV::freeCapabilityRecord(&held);
    held = cap;
    held.pAlarmItem = alarms;
    held.pDoorItem = doors;
    // The copy is shallow, so `cap` is emptied to leave the record as the only owner of the
    // buffers.
    cap = ZKV::_tagZKV_Capability{};
}

void storeWifiChannels(LiveViewLink* view, int ch, char* text) {
    app::LiveCHRef record = view ? view->liveInfoRecord(ch) : app::LiveCHRef{};
    if (!record) {
        // Ownership passes with the call, so the text is freed even without a record.
        delete[] text;
        return;
    }
    delete[] record->capability.pWiFiChannel;
    record->capability.pWiFiChannel = text;
}

void storePTZ(LiveViewLink* view, int ch, int16_t protocol, int16_t address) {
    app::LiveCHRef record = view ? view->liveInfoRecord(ch) : app::LiveCHRef{};
    if (!record) return;
    record->ptzProtocol = protocol;
    record->ptzAddress = address;
}

void markThermalColorBar(LiveViewLink* view, int ch) {
    app::LiveCHRef record = view ? view->liveInfoRecord(ch) : app::LiveCHRef{};
    if (record) record->bThermalColorBar = 1;
}

}  // namespace app::login::liveview
