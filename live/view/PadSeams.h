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

    // ---- what the bottom bar asks of the container
    virtual void setPlayMode(bool on) {}
    // The address-book zone slides out (the live view takes the full zone) or back.
    virtual void slideAddressBook(bool hide) {}
    // The home screen leaves the live view for the playback of `item`.
    virtual void openPlaybackFromLive(const std::shared_ptr<AddrItem>& item) {}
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
    // What the wall asks of the bar: the switch button's state (switchBtnStatus: 0 address
    // book shown, 1 video over the full width, 2 "back" at level 1) and click, the bar's
    // relayout after the level changed or a button's state did, the logout button's off image.
    virtual int switchBtnStatus() const { return 0; }
    virtual void doSwitchButtonClick() {}
    virtual void updateForLevelChanged() {}
    virtual void relayoutButtons() {}
    virtual bool getButtonEnableStatus(int button) const { return false; }
    virtual void resetButtonImage(int button) {}
    // The bar takes touches, or not, while the root container's animations run.
    virtual void enableBar(bool on) {}
};

// The wall of tablet tiles the live view lays out: its level, its single and audio tiles, its
// select modes, its tile table and bottom bar.
class PadWallLink {
public:
    virtual ~PadWallLink() = default;
    // 0 the grid of tiles, 1 one tile shown large.
    virtual int getCurrLevel() const { return 0; }
    virtual std::shared_ptr<MyPadVideoView> getSingleView() const { return nullptr; }
    // Opens the tile full size; false when it is full size already.
    virtual bool switchToLevel1(const std::shared_ptr<MyPadVideoView>& tile) { return false; }
    virtual bool getLogoutSelectMode() const { return false; }
    virtual bool getAudioSelectMode() const { return false; }
    virtual bool getRatioStatus() const { return false; }
    virtual bool getTitleShowFlag() const { return true; }
    virtual std::shared_ptr<MyPadVideoView> getAudioView() const { return nullptr; }
    // Makes the tile the audio tile (the previous one's audio closed); null clears it.
    virtual void setAudioView(const std::shared_ptr<MyPadVideoView>& tile) {}
    // Toggles the audio choice; answers whether it is on.
    virtual bool switchAudioMode() { return false; }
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

    // ---- the wall's own operations
    // Login numbers 1..16: the lowest free one taken (0: none free); whether one is free.
    virtual int getValidChannelNo() { return 0; }
    virtual bool checkValidChannelNo() const { return false; }
    // Logs the device into a free tile; false when none is free or the network is down.
    virtual bool padLoginAction(const std::shared_ptr<AddrItem>& item, int pushCH) { return false; }
    // The free (or failed) tile with the lowest position, or null.
    virtual std::shared_ptr<MyPadVideoView> getValidViewForLive() const { return nullptr; }
    // The tile at a position (null above 15); the live tile of a login number. Any thread.
    virtual std::shared_ptr<MyPadVideoView> getViewByIndex(int position) const { return nullptr; }
    virtual std::shared_ptr<MyPadVideoView> getPadValidView(int loginCH) const { return nullptr; }
    // The display-mode buttons: 4, 9 or 16 tiles, and the pages.
    virtual void handle4CutButtonClick() {}
    virtual void handle9CutButtonClick() {}
    virtual void handle16CutButtonClick() {}
    virtual int getPageIndex() const { return 0; }
    virtual uint32_t getDisplayCHMask() const { return 0xFFFF; }
    // Lays the wall out for its mode and page (level 0), animated.
    virtual void updateDisplayMode() {}
    // Back to the wall from a full-size tile.
    virtual void switchToCutView() {}
    // The end of the wall's animation of root container bit `bit` (4 layout, 16 level).
    virtual void animationFinished(int bit) {}
    // The address book slides: the tiles hide their overlays (YES) or lay them out again.
    virtual void addressbookShowAni(bool hide) {}
    // Toggles the logout choice; answers whether it is on. Level 1: the full-size tile logs out.
    virtual bool switchLogoutMode() { return false; }
    virtual void singleLogout() {}
    // Logs out the tile of one device, or every tile.
    virtual void closeConnect(const std::shared_ptr<AddrItem>& item) {}
    virtual void closeAllConnect() {}
    // The bar's aspect-ratio toggle, read by the stream threads through getRatioStatus.
    virtual void setRatioStatus(bool on) {}
    virtual bool padLogoutButtonEnable() const { return false; }
    // Clears the selected row of the address book.
    virtual void deselectAddressbook() {}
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
