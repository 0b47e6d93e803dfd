// What the live view's frame callback and relogin use of the home screen's device session and of
// the application, beyond LiveViewHost: the decoder and recorder pools, the full login thread,
// the tunnel connections of a relogin, the relay status identifier and a few application facts.
// The home screen's host implements it beside LiveViewHost (the live view finds it on the same
// object); every operation has a harmless default, so a live view whose host lacks it decodes
// without hardware, relogs nothing through the tunnel and starts no full login.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/AddrItem.h"

class AddrItem;
class LoginTileLink;
class MultiSubItem;
namespace ZKV {
struct _tagZKV_BITSTREAM_PROPERTIES;
}

namespace liveview {

class LiveSessionHost {
public:
    virtual ~LiveSessionHost() = default;

    // getValidSlot: the lowest free slot of the decoder pool (true) or the recorder pool, now
    // taken; -1 when the pool is full. Any thread.
    virtual int getValidSlot(bool decoder) { return -1; }
    // freeSlot:withSlot: for the recorder pool (the decoder pool's is LiveViewHost's). Any thread.
    virtual void freeRecorderSlot(int slot) {}

    // The session's full login of an entry (loginThread:), on a thread of the session's own;
    // `subItem` is the multi-device tile, null for the single device. Main thread.
    virtual void startLoginThread(const std::shared_ptr<AddrItem>& item, const std::shared_ptr<MultiSubItem>& subItem) {}
    // The same for a tablet tile (LoginArg::forTile). Main thread.
    virtual void startPadLoginThread(const std::shared_ptr<LoginTileLink>& tile) {}
    // closeNATTDirect: closes the entry's direct tunnel socket before a relogin. Worker thread.
    virtual void closeNATTDirect(const std::shared_ptr<AddrItem>& item) {}
    // connectToNATTAction:withRetSocket: a tunnel connection to the entry; the socket is the
    // caller's. False when none could be made. Worker thread.
    virtual bool connectToNATTAction(const std::shared_ptr<AddrItem>& item, int* socket) { return false; }
    // The session's relayStatusDeviceID (at most 127 bytes). Any thread.
    virtual void setRelayStatusDeviceID(const std::string& id) {}
    // The cloud state's relay-time counter (currentRemainingTime = 0). Main thread.
    virtual void clearCurrentRemainingTime() {}
    // The cloud state's relay allowance forgotten (resetQuatoInfo): alerts, times, result code.
    // Main thread.
    virtual void resetQuatoInfo() {}
    // The relay time the single device's information panel shows (the cloud state's
    // displayRemainingTime and lastUpdateTime), counted down to wall second `now` by its
    // frames; YES when it moved. Any thread.
    virtual bool countDownRelayTime(uint32_t shareTime, int64_t now) { return false; }
    // Shows the application's activity view (kind 0, loading). Main thread.
    virtual void showActivityView() {}

    // The home screen sets the device's clock from ours (syncServerTimeThread:) on a worker of
    // its own. Any thread.
    virtual void syncServerTimeThread(const std::shared_ptr<AddrItem>& item) {}
    // The home screen carries out the answer to the firmware prompt raised for the shown entry
    // (null when none is shown): accepted, the entry's upgrade starts; declined, the version is
    // skipped. Main thread.
    virtual void handleAutoUpgradeFW(const std::shared_ptr<AddrItem>& item, bool accepted) {}

    // The frame pacer's input (the application's pTimeCtrlCB): true when the pacer took the
    // frame and will hand it to GetBitstream with `user` at its time. Stream thread.
    virtual bool feedPacer(int channel, ZKV::_tagZKV_BITSTREAM_PROPERTIES* frame, void* user) { return false; }

    // Application facts. Any thread.
    virtual bool isSupportH265HWDecode() const { return false; }
    virtual int cpuCount() const { return 2; }
    // The application's temporary folder, where live recordings are written.
    virtual std::string appBackupTempPath() const { return "/tmp"; }

    // --- The login-time queries after the first picture (cgiThread:) and their results.
    // The session's request dispatcher (normalCGIRequest:withActionID:withObj:withInParam:
    // withRet:): inputs and result records as it takes them; -1 when there is no session.
    // Worker thread.
    virtual int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) {
        return -1;
    }
    // handleDVRTitle:withData: the entry takes a recorder's channel titles; true when one
    // changed. Worker thread.
    virtual bool handleDVRTitle(const std::shared_ptr<AddrItem>& item, std::shared_ptr<app::DVRCameraTable> titles) {
        return false;
    }
    // displayHDDInfo: the damaged-disk notice (the entry's name, a line feed and the message).
    // Main thread.
    virtual void displayHDDInfo(const std::string& text) {}
    // saveLoginCGIDB: the entry's row written with what the queries learned. Main thread.
    virtual void saveLoginCGIDB(const std::shared_ptr<AddrItem>& item) {}
    // writeAddrItremDB:withMode: the entry's row written (4: after a logout, 6: its stream
    // path). Main thread.
    virtual void writeAddrItremDB(const std::shared_ptr<AddrItem>& item, int mode) {}
    // A tile's entry deleted while it was shown: its logo and face files removed and, unless
    // it upgrades firmware, the entry removed from the address book. Main thread.
    virtual void removeDeletedEntry(const std::shared_ptr<AddrItem>& item) {}
    // updateAudioDB: one column of the entry's row (mode 10: its audio and mute support). Main
    // thread.
    virtual void updateAudioDB(const std::shared_ptr<AddrItem>& item, int mode) {}
    // writeDeviceChannelTitle: the entry's channel titles stored. Main thread.
    virtual void writeDeviceChannelTitle(const std::shared_ptr<AddrItem>& item) {}
    // The application's firmware-notice setting (fmUpdateNotify). Any thread.
    virtual bool fmUpdateNotify() const { return false; }
    // The session's bVideoUpgradeFWAlert: sets it and answers what it was. Main thread.
    virtual bool exchangeVideoUpgradeFWAlert(bool shown) { return true; }
    // DisplayUpgradeAlert: the upgrade prompt for the entry shown live. Main thread.
    virtual void displayUpgradeAlert(const std::shared_ptr<AddrItem>& item) {}
};

}  // namespace liveview
