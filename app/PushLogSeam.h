// What the push log (PushlogViewController) uses of its opener, the home screen: the service's
// settings, the address book, the home screen's download playback and its return, the way back
// to the address book (PlaybackListHost) and the busy view. The home screen implements it; every operation has a harmless
// default. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/PlaybackListHost.h"

class AddrItem;

namespace kit {
class ViewController;
}

class PushLogHost : public PlaybackListHost {
public:
    virtual ~PushLogHost() = default;

    // Host (and ":port", 80 when none) of the push-log service (plain HTTP); empty: not set.
    virtual std::string pushLogServiceHost() { return {}; }
    // The application's device-token text (tokenIDStr); empty before registration.
    virtual std::string tokenIDStr() { return {}; }
    // lookForItemWithMac:withCloudFirst:withRow: of the address-book store.
    virtual std::shared_ptr<AddrItem> lookForItemWithMac(const std::string& mac, bool cloudFirst, int* row) {
        return nullptr;
    }

    // The download playback of `item`: the home screen's downloadParam becomes a zeroed window
    // of `channel` from `start` to `end` (UTC calendar fields), iPlayType 6, and
    // downloadPlayAction:withObj: (0, item) runs. False when the window could not be made (the
    // home screen then ran handleMemoryWarning).
    virtual bool startPushLogPlayback(const std::shared_ptr<AddrItem>& item, uint32_t channel, const int32_t start[6],
                                      const int32_t end[6]) {
        return false;
    }
    // Back from that playback: bDLPlayback NO, view state 25, iPBMode 0, releasePlayFileItem.
    virtual void returnFromPushLogPlayback() {}
    // closeNATTConnection: of a cloud or shared entry.
    virtual void closeNATTConnection(const std::shared_ptr<AddrItem>& item) {}
    // removeAddrItem:withUpdateDB:withReloadTable: YES, YES (an entry marked deleted).
    virtual void removeAddrItem(const std::shared_ptr<AddrItem>& item) {}

    // The application's activity view (kind 0 loading, 12 clearing) and its removal.
    virtual void showActivityView(int kind) {}
    virtual void removeActivityView() {}
};
