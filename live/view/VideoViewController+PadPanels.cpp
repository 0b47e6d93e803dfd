// The tablet's side of the screens and panels of the live view: the screens opened over it are
// panels of the root container, the information panel speaks of the tile shown alone, and the
// container knows while a panel of the live view moves.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "live/controls/InfoPanelRules.h"
#include "live/controls/InformationPanelView.h"
#include "live/view/BKController.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadPanelRules.h"
#include "live/view/StatusRules.h"
#include "live/view/VideoViewController.h"

namespace padpanels = liveview::padpanels;
using liveview::SubScreen;

namespace {

// Row 1 of a relay or shared entry in a tile: the tile's own allowance.
std::optional<std::string> padRemainingText(const MyPadVideoView& tile, const AddrItem& item) {
    // Gathers the fields that decide which kind of entry this is. The result may be empty, and
    // both callers then leave row 1 as it stands.
    livecontrols::InfoEntry kind;
    kind.deviceKind = item.deviceKind;
    kind.connectMethod = item.connectMethod;
    kind.nattUsingMethod = item.nattUsingMethod;
    kind.shareTime = static_cast<int>(item.shareTime);
    // "No relay time" is 0 or -1 as the library writes it into the unsigned field.
    const uint64_t current = tile.currentRemainingTime;
    // The largest unsigned value is turned back into -1 before the signed conversion: 0 stays 0,
    // 3600 stays 3600, and UINT64_MAX becomes -1.
    return livecontrols::infoRemainingText(kind, current == UINT64_MAX ? -1 : int64_t(current),
                                           tile.displayRemainingTime);
}

}  // namespace

// Null on the phone, and also on a tablet whose root is not a BKController, so each caller tests
// the result.
std::shared_ptr<BKController> VideoViewController::padRoot() const {
    if (!host_->isPad()) return nullptr;
    return std::dynamic_pointer_cast<BKController>(host_->tabletRoot());
}

// Asks without opening anything. A missing container is logged as a warning, while a container
// already occupied is an ordinary refusal.
bool VideoViewController::padRootTakesPanel() const {
    auto root = padRoot();
    if (!root) {
        vm_log_warning("no root container to lay a screen over the live view");
        return false;
    }
    if (!root->canOpenPanel()) {
        vm_log("a panel of the root container is open; the screen does not open");
        return false;
    }
    return true;
}

bool VideoViewController::showPadSubScreen(SubScreen kind, const std::shared_ptr<kit::ViewController>& controller) {
    const padpanels::HostedPanel panel = padpanels::hostedPanel(kind);
    auto root = padRoot();
    // False covers both a missing container and a panel the container refused; in either case the
    // screen is not up.
    return root && root->openPanel(controller, panel.displayStatus, panel.rect);
}

void VideoViewController::endPadSubScreen(SubScreen kind, const std::shared_ptr<kit::ViewController>& controller) {
    // The button is released before the container is looked up, so the bar is put right even when
    // there is no container. A button number of 0 means this kind of screen has none.
    if (const int button = padpanels::barButton(kind, padFaceLPR_))
        if (auto bar = padBottomBar()) bar->selectButton(button, false);
    auto root = padRoot();
    if (!root) return;
    const padpanels::HostedPanel panel = padpanels::hostedPanel(kind);
    // Screens the live view did not open (push channels, Wi-Fi recorder add) are in the slot.
    const auto shown = controller ? controller : root->panelSlot(panel.displayStatus);
    // An empty slot yields null, and there is then nothing to close.
    if (shown) root->closePanel(shown);
}

void VideoViewController::closeCoveringSubScreen() {
    struct Cover {
        // A reference, so the flag is read when the loop reaches it. It binds to this object's
        // members, which is why the table is built on each call.
        const std::atomic<bool>& open;
        void (VideoViewController::*close)();
    };
    using V = VideoViewController;
    const Cover covers[] = {
        {bOpenAdvance_, &V::closeAdvance},     {bOpenIVS_, &V::closeIVS},
        {bOpenScenario_, &V::closeScenario},   {bOpenPushCH_, &V::closePushCH},
        {bOpenSystemLog_, &V::closeSystemLog}, {bOpenSystemInfo_, &V::closeSystemInfo},
        {bOpenFace_, &V::closeFace},           {bOpenWiFiNVRAdd_, &V::closeWiFiNVRAdd},
        {bOpenMoreInfo_, &V::closeMoreInfo},
    };
    // Table order decides: the first open screen is closed and the loop ends. With both IVS and
    // the system log open, one call closes IVS and leaves the log.
    for (const Cover& c : covers) {
        if (!c.open) continue;
        (this->*c.close)();
        return;
    }
}

// ------------------------------------------------------------------------- information panel

kit::Rect VideoViewController::padInfoPanelFrame(kit::Size panel) {
    return padpanels::infoPanelFrame(view()->bounds(), host_->videoEnvironment().bottomPadding, panel);
}

void VideoViewController::fillInfoPanelForPadTile(livecontrols::InformationPanelView& panel) {
    liveview::PadWallLink* w = wall();
    // Only a tile shown alone counts. On the wall of several tiles, or with no device in the tile,
    // the panel is reset instead of keeping the previous device's rows.
    auto tile = w && w->getCurrLevel() == 1 ? w->getSingleView() : nullptr;
    auto item = tile ? tile->pCurItem() : nullptr;
    if (!item) {
        panel.resetInfo();
        return;
    }
    livecontrols::InfoEntry kind;
    kind.deviceKind = item->deviceKind;
    kind.connectMethod = item->connectMethod;
    kind.nattUsingMethod = item->nattUsingMethod;
    kind.shareTime = static_cast<int>(item->shareTime);
    std::string firmware;
    // loginCH counts from 1 and the records from 0, so login channel 1 reads record 0. The text is
    // copied and the handle ends with this statement, before refreshPadTileRows takes the same
    // record again.
    if (auto record = liveInfo_.lockRecord(item->loginCH - 1))
        firmware.assign(record->firmwareVersion, strnlen(record->firmwareVersion, sizeof record->firmwareVersion));
    // When the panel asks for it, the tile's shown allowance restarts from the share time. The
    // stamp uses the same wall-clock seconds that handlePadVideo passes to countDownRelayTime, so
    // the two must keep one unit.
    if (panel.initItemTitle(kind, tile->displayRemainingTime, firmware)) {
        tile->displayRemainingTime = uint64_t(kind.shareTime);
        tile->lastUpdateTime = int32_t(std::chrono::duration_cast<std::chrono::seconds>(
                                           compat::clock().wallNow().time_since_epoch())
                                           .count());
    }
    panel.updateItemPos(kind);
    panel.setName(item->name());
    // Both conditions are needed: the wall must have this tile as its audio tile, and the tile's
    // own sound must be on.
    panel.setRowValue(4, w->getAudioView() == tile && tile->isAudioOn ? "ON" : "OFF");
    // A negative rate is shown as 0.
    panel.setRowValue(5, std::to_string(std::max(0, tile->iDispFrameRate)));
    // The panel has just been set up, so all the rows are asked for at once; a status update
    // passes just the bits that changed.
    refreshPadTileRows(panel, *tile, liveview::kRefreshLiveSubChannel | liveview::kRefreshLiveResolution |
                                         liveview::kRefreshLiveQuality | liveview::kRefreshLiveServerTime |
                                         liveview::kRefreshLiveOnlineUser);
    // Comes after refreshPadTileRows, which may write the sub-channel into the same row 1; a
    // remaining time, where there is one, has the last word.
    if (auto text = padRemainingText(*tile, *item)) panel.setRowValue(1, *text);
}

void VideoViewController::updatePadNATTInfo(const NATTQuotaState* holder) {
    liveview::PadWallLink* w = wall();
    auto tile = w && w->getCurrLevel() == 1 ? w->getSingleView() : nullptr;
    auto item = tile ? tile->pCurItem() : nullptr;
    // This runs as a task posted from the frame callback, and by then another tile may be shown
    // alone or the panel may be gone. The holder is compared and never followed, so a tile that
    // has ended does no harm.
    if (!infoPanel || !item || static_cast<const NATTQuotaState*>(tile.get()) != holder) return;
    if (auto text = padRemainingText(*tile, *item)) infoPanel->setRowValue(1, *text);
}

// The rows the status updates keep current, for the tile shown alone: its channel and picture
// size, and its device record's quality, time and online users.
void VideoViewController::refreshPadTileRows(livecontrols::InformationPanelView& panel, MyPadVideoView& tile,
                                             uint32_t posts) {
    using namespace liveview;
    auto item = tile.pCurItem();
    if (!item) return;
    // The picture size comes from the tile itself, ahead of the record look-up, so this row is
    // refreshed even when the device has no live record.
    if ((posts & kRefreshLiveResolution) && panel.bShowResolution) {
        int width = 0, height = 0;
        tile.getWidth(&width, &height);
        panel.setRowValue(2, livecontrols::infoResolutionText(width, height));
    }
    // The handle is held to the end of the method, so the rows below are all read from the record
    // under one hold.
    auto record = liveInfo_.lockRecord(item->loginCH - 1);
    if (!record) return;
    // Row 1 has two uses: the sub-channel for entries of deviceKind 0 here, and the remaining time
    // that padRemainingText supplies. Other kinds are left out so this text does not overwrite
    // theirs.
    if ((posts & kRefreshLiveSubChannel) && item->deviceKind == 0) {
        livecontrols::SubChannelInput in;
        in.address = item->ipAddress();
        in.oneChannelShown = tile.displayMode == 1;
        in.curChannel = record->curChannel;
        in.listMode = record->listMode;
        in.firstSplitChannel = record->splitChannels[0];
        in.channelList.assign(record->channelList, strnlen(record->channelList, sizeof record->channelList));
        panel.setRowValue(1, livecontrols::infoSubChannelText(in).text);
    }
    // An empty result leaves the quality row with its earlier text.
    if (posts & kRefreshLiveQuality)
        if (auto quality = livecontrols::infoQualityText(record->quality)) panel.setRowValue(3, *quality);
    // The validity flag travels with the time fields, so infoServerTimeText decides what an unset
    // time looks like.
    if (posts & kRefreshLiveServerTime)
        panel.setRowValue(6, livecontrols::infoServerTimeText({record->bTimeValid == 1, record->timeYear,
                                                               record->timeMonth, record->timeDay, record->timeHour,
                                                               record->timeMinute, record->timeSecond}));
    if (posts & kRefreshLiveOnlineUser) panel.setRowValue(7, std::to_string(record->onlineUsers));
}

// ------------------------------------------------------------------------- panel animations

void VideoViewController::setPadPanelAnimation(bool on) {
    // The wall and its shell are both optional; without either there is nobody to tell and the
    // call does nothing.
    liveview::PadWallLink* w = wall();
    liveview::PadShellLink* root = w ? w->shell() : nullptr;
    if (!root) return;
    // Cleared only when set.
    constexpr int bit = liveview::padroot::kLivePanel;
    // Turning on is always passed along. Turning off while this bit is clear makes no call, and
    // the bits of other panels play no part in the test.
    if (on || (root->padAnimation() & bit)) root->setAppAnimationStatus(bit, on);
}
