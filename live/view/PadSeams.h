// What a tablet tile (MyPadVideoView) uses of its neighbours: the tablet's live view, the wall
// of sixteen tiles that the live view lays out, the tablet shell (root container) and the
// tablet live panel. Every operation has a harmless default so a test overrides only what it
// looks at. Main thread unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/LiveInfo.h"
#include "kit/Geometry.h"
#include "kit/Image.h"

class AddrItem;
class LiveViewHost;
class MyPadVideoView;
namespace kit {
class Button;
}

namespace liveview {

class LiveSessionHost;

// The tablet shell (BKController).
class PadShellLink {
public:
    virtual ~PadShellLink() = default;
    // Bit set of running shell animations; 2 and 4 block tile touches.
    virtual int padAnimation() const { return 0; }
    virtual void setAppAnimationStatus(int bit, bool on) {}
    virtual int videoTouchCount() const { return 0; }
    virtual void setVideoTouchCount(int count) {}
    // The floating audio button, or null.
    virtual kit::Button* audioBtn() const { return nullptr; }
    virtual kit::Image vlossImage() const { return {}; }
    virtual kit::Image coverImage() const { return {}; }
    virtual kit::Image szOverImage() const { return {}; }
    virtual bool playMode() const { return false; }
};

// The tablet live panel (LivePanelViewForPad).
class PadPanelLink {
public:
    virtual ~PadPanelLink() = default;
    virtual void selectButton(int button, bool on) {}
    // 0 off, 1 on, 2 several channels.
    virtual void setAudioButtonImage(int image) {}
    // 0 idle, 1 recording.
    virtual void updateRecButtonMode(int mode) {}
    virtual bool recSelectMode() const { return false; }
    virtual void closeRecSelect() {}
    virtual void enableButton(int button, bool on) {}
    virtual bool getButtonHideStatus(int button) const { return false; }
    virtual bool getSwitchStatus() const { return false; }
    virtual bool isHideFlag() const { return false; }
};

// The wall of tablet tiles the live view lays out: its level, its single and audio tiles, its
// select modes, its tile table and bottom bar.
class PadWallLink {
public:
    virtual ~PadWallLink() = default;
    // 0 the grid of tiles, 1 one tile shown large.
    virtual int getCurrLevel() const { return 0; }
    virtual std::shared_ptr<MyPadVideoView> getSingleView() const { return nullptr; }
    virtual void switchToLevel1(const std::shared_ptr<MyPadVideoView>& tile) {}
    virtual bool getLogoutSelectMode() const { return false; }
    virtual bool getAudioSelectMode() const { return false; }
    virtual bool getRatioStatus() const { return false; }
    virtual bool getTitleShowFlag() const { return true; }
    virtual std::shared_ptr<MyPadVideoView> getAudioView() const { return nullptr; }
    // Makes the tile the audio tile (the previous one's audio closed); null clears it.
    virtual void setAudioView(const std::shared_ptr<MyPadVideoView>& tile) {}
    virtual void switchAudioMode() {}
    // Returns a login channel (1..16) to the free pool.
    virtual void reBackChannelNo(int loginCH) {}
    // The first other tile, not selected and not hidden, containing `point` (wall coordinates).
    virtual std::shared_ptr<MyPadVideoView> CheckTouchOtherViewBoundary(const MyPadVideoView& from,
                                                                        kit::Point point) const {
        return nullptr;
    }
    virtual void exChangeViewPos(int a, int b) {}
    virtual void updateUIForLoginStatusChanged() {}
    virtual void updateUIForAudioStatusChanged(bool on) {}
    virtual void updateBottombar() {}
    // The root container lets the bottom bar take touches, or not, while its animations run.
    virtual void enablePadBottomBar(bool on) {}
    virtual bool bottomBtnEnable(int button) const { return false; }
    virtual void enableBottomButton(int button, bool on) {}
    // Cells the wall shows at level 0 (4, 9 or 16).
    virtual int getDisplayMode() const { return 16; }
    // The sixteen tiles in grid order. Any thread: the live client's event thread finds a
    // tile by its login channel here.
    virtual std::vector<std::shared_ptr<MyPadVideoView>> tiles() const { return {}; }
    virtual PadShellLink* shell() const { return nullptr; }
    virtual PadPanelLink* livePanelForPad() const { return nullptr; }
};

// The tablet's live view as its tiles use it. VideoViewController implements it.
class PadLiveLink {
public:
    virtual ~PadLiveLink() = default;
    // The lock under which the stream callbacks read tile statuses (statuses 5 and 7 are set
    // under it). Never held while waiting for the main thread.
    virtual std::mutex& padLockThreadSync() = 0;
    // The live record of a login channel (1..16); empty when out of range.
    virtual app::LiveCHRef liveRecord(int loginCH) { return {}; }
    // The session's services (lockLiveLogin, slot pools, media saver, tunnels).
    virtual LiveViewHost* padHost() const { return nullptr; }
    virtual LiveSessionHost* padSessionHost() const { return nullptr; }
    // The wall, the shell and the panel; null while there is none (a phone, a test).
    virtual PadWallLink* wall() const { return nullptr; }

    // ---- session (login, relogin, logout)
    // Starts the login thread of the tile's entry (the live view's pad login).
    virtual void startPadLoginThread(const std::shared_ptr<MyPadVideoView>& tile) {}
    // Queues a new login of the tile.
    virtual void reloginForPad(const std::shared_ptr<MyPadVideoView>& tile) {}
    // Live_Logout / Live_SetParameter through the live view's calls, under lockLiveLogin.
    virtual int liveLogout(int loginCH, int manualFree) { return 0; }
    virtual void setLiveParameter(int loginCH, const std::vector<std::pair<std::string, std::string>>& kv) {}
    // Closes the screens over a tile shown alone: with `all` also the drop view and the second
    // panel. Answers how long (ms) the closing takes before a logout may follow.
    virtual int closePadTileScreens(bool all) { return 0; }
    // An alert with one OK button that does nothing.
    virtual void presentPadAlert(const std::string& title, const std::string& message) {}
    // The address book: the entry written back (writeAddrItremDB:withMode:); a deleted entry's
    // logo and face files removed and, unless it upgrades firmware, the entry removed.
    virtual void writePadEntry(const std::shared_ptr<AddrItem>& item, int mode) {}
    virtual void removeDeletedPadEntry(const std::shared_ptr<AddrItem>& item) {}

    // ---- frame path

    // ---- recording and audio
    // saveRecordFile: of the tablet: a slot below 0 does nothing; otherwise the converter is
    // closed, the slot freed and a finished file handed to the photo library.
    virtual void savePadRecordFile(int recSlot) {}
    // recordCount of all tiles together: `delta` added.
    virtual void addPadRecordCount(int delta) {}
    // bDiskFull: set by the first disk-full error, until the user clears it.
    virtual bool padDiskFull() const { return false; }
    virtual void setPadDiskFull(bool on) {}
    // The PTZ panel is the open second panel; its stream button (1017).
    virtual bool padPTZPanelOpen() const { return false; }
    virtual void enablePadPTZStreamButton(bool on) {}
    // A record alert: no title, the message, one OK that does nothing.
    virtual void showPadRecordAlert(const std::string& message) {}

    // ---- device data and touches
    // audioCHCommand:withLockFlag: for a tile's entry: the device sends the audio of `channel`.
    virtual void padAudioCHCommand(const MyPadVideoView& tile, int channel, bool lockFlag) {}
    // The open panels follow a tile's new device data: the information panel's firmware
    // version, and the PTZ panel's buttons when it is the open second panel.
    virtual void padDeviceDataApplied(const MyPadVideoView& tile) {}
};

}  // namespace liveview
