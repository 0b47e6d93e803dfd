// The feature bar of the live view: the live view is the bar's host (what it reads, where its
// commands go) and hands the bar to the login and the queries as their PTZBarLink. Panels the
// bar opens (LED, presets, relays, doors, image settings) go through the view's panel factory,
// stand-ins until their classes are registered; a lightweight camera's PTZ verbs go to its page.
#include <strings.h>

#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/TileTouchRules.h"
#include "decode/view/VideoView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

// Connects the live view and its feature bar in both directions. The nested host answers the bar's
// questions and forwards its commands to the view, while the outer link owns the panel and is what
// ptzBar() gives to other code. The link is built once, on first use, and reaches the view through
// weak references, so a call that needs a view already gone does nothing or returns a neutral
// value. ptzBarFacts() fills a fresh snapshot from the view, the current entry, the channel record
// and that channel's capability row, and leaves a field at its default when its source is absent.
class VideoViewController::PTZLink final : public PTZBarLink {
public:
    // The bar's host: the view, held weakly (the view owns the bar).
    class Host final : public PTZPanelHost {
    public:
        explicit Host(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}
        PTZBarFacts ptzBarFacts() const override {
            auto view = view_.lock();
            return view ? view->ptzBarFacts() : PTZBarFacts{};
        }
        // The bar chooses only the action and its parameter; the other arguments are fixed here,
        // the same for each command it sends.
        void sendDeviceCommand(int action, int param) override {
            if (auto view = view_.lock()) view->sendDeviceCommand(action, param, 0, true, false, false);
        }
        void sendKorvelLitePtzCmd(const std::string& text) override {
            if (auto view = view_.lock()) view->sendKorvelLitePtzCmd(text);
        }
        void closeHAView() override {
            if (auto view = view_.lock()) view->closeHAView();
        }
        void toggleHAView() override {
            if (auto view = view_.lock()) view->toggleHAView();
        }
        void setPTZSwipeOn(bool on) override {
            if (auto view = view_.lock()) view->setBPTZSwipeOn(on);
        }
        // The third-level panels go through the view's panel state (VideoViewController+Toolbar.cpp).
        int thirdPanel() const override {
            auto view = view_.lock();
            return view ? view->getThirdPanel() : 0;
        }
        void removeThirdPanel(bool withHomePage) override {
            if (auto view = view_.lock()) view->removeThirdPanel(withHomePage);
        }
        void toggleThirdPanel(int id, int mode) override {
            if (auto view = view_.lock()) view->toggleThirdPanel(id, mode);
        }
        bool isAnimating() const override {
            auto view = view_.lock();
            return view && view->bAnimation();
        }
        void setScaleModeOpen(bool open) override {
            if (auto view = view_.lock())
                if (auto* area = view->controlArea()) area->setScaleModeOpen(open);
        }
        // Marks the shared entry itself, so the next ptzBarFacts() reports ptzCGIValid as true.
        // Nothing in this host sets it back.
        void setLitePTZCGIValid() override {
            if (auto view = view_.lock())
                if (auto item = view->getCurrentAddrItem()) item->ptzCGIValid = 1;
        }
        void setPtzButtonStatus() override {
            if (auto view = view_.lock()) view->padPtzButtonStatus();
        }
        // Only the row held in memory changes here; updateLiveFocusZone() is a separate call.
        // ptzBarFacts() reads spare[1] back as focusZoneOn, and spare[0], the supported flag, is
        // left alone.
        void setFocusZoneOn(bool on) override { setShownRow([on](ZKV::_tagZKV_CapabilityCH& row) { row.focusZone.spare[1] = on; }); }
        void setAutoMoveOn(bool on) override { setShownRow([on](ZKV::_tagZKV_CapabilityCH& row) { row.bSpare43 = on; }); }
        void updateLiveFocusZone() override {
            if (auto view = view_.lock()) view->updateLiveFocusZone();
        }
        void updateLiveAutoMove() override {
            if (auto view = view_.lock()) view->updateLiveAutoMove();
        }
        void showNVRDPTZAlert() override {
            if (auto view = view_.lock()) view->showNVRDPTZAlert();
        }
        void setPanelAnimationTime(float seconds) override {
            if (auto view = view_.lock()) view->panelState_.setFAniDuration(seconds);
        }
        // Returns the head of the row's own list, not a copy, and the lock on the view ends with
        // the call, so the pointer does not keep the list alive. When there is no row the result
        // is null and changed, if given, is still written, as false.
        ZKV::_tagZKV_ZirkItem* zirkTree(bool* changed) override {
            auto view = view_.lock();
            ZKV::_tagZKV_CapabilityCH* row = view ? view->zirkChannelRow() : nullptr;
            if (changed) *changed = row && row->zirk.flag == 1;
            return row ? row->zirk.pItem : nullptr;
        }
        void presentZirkResetAlert(std::function<void(bool yes)> answer) override {
            if (auto view = view_.lock()) view->presentZirkResetAlert(std::move(answer));
        }
        void sendZirkReset(const std::string& data) override {
            if (auto view = view_.lock()) view->sendZirkCommand(nullptr, data);
        }

    private:
        // The bar changes the shown channel's row in place, as the view's own code does.
        template <typename Change>
        void setShownRow(Change change) {
            auto view = view_.lock();
            if (!view) return;
            // Starting at -1 makes a lookup that leaves the index unset fail the range test below.
            // Rows run from 0 to 63, so index 63 is changed and 64 is ignored.
            int index = -1;
            if (app::LiveCHRef record = view->getCurrentCHInfo(&index); record && index >= 0 && index < 64)
                change(record->capability.ch[index]);
        }
        std::weak_ptr<VideoViewController> view_;
    };

    // Members are initialised in declaration order, panel before view_, so the host gets its copy
    // of the weak reference before view is moved from. Declaring view_ first would hand the host
    // an empty reference.
    explicit PTZLink(std::weak_ptr<VideoViewController> view)
        : panel(std::make_shared<PTZPanel>(std::make_shared<Host>(view))), view_(std::move(view)) {}
    bool UpdateButtonPosition() override { return panel->UpdateButtonPosition(); }
    // The argument is ignored; the call only clears the panel's scrolling flag.
    void initStatus(bool) override { panel->isScrollingView = false; }
    void setPtzButtonStatus() override {
        if (auto view = view_.lock()) view->padPtzButtonStatus();
    }

    std::shared_ptr<PTZPanel> panel;

private:
    // The view owns this link through ptzLink_, so a strong reference here would form a cycle and
    // neither object would be freed.
    std::weak_ptr<VideoViewController> view_;
};

// The first call must come once a shared_ptr owns the view. Before that, as in a constructor,
// weak_from_this() yields nothing, and since call_once does not run again the link would keep an
// empty view for good. The const is cast away because the bar's commands change the view.
std::shared_ptr<PTZBarLink> VideoViewController::ptzBar() const {
    std::call_once(ptzOnce_, [this] {
        auto self = std::static_pointer_cast<const VideoViewController>(
            static_cast<const kit::ViewController*>(this)->weak_from_this().lock());
        ptzLink_ = std::make_shared<PTZLink>(std::const_pointer_cast<VideoViewController>(self));
    });
    return ptzLink_;
}

// ptzBar() is called for its side effect of filling ptzLink_, whose concrete type gives access to
// the panel that PTZBarLink hides.
std::shared_ptr<PTZPanel> VideoViewController::featureBar() const {
    ptzBar();
    return ptzLink_ ? ptzLink_->panel : nullptr;
}

void VideoViewController::updatePTZButtonPosition() {
    if (auto bar = ptzBar()) bar->UpdateButtonPosition();
}

PTZBarFacts VideoViewController::ptzBarFacts() {
    PTZBarFacts f;
    f.tablet = host_->isPad();
    auto item = getCurrentAddrItem();
    auto multi = curMultiItem();
    f.hasEntry = item != nullptr;
    f.multiView = multi != nullptr;
    f.singleMode = currentDisplayMode() == 1;
    f.scaleModeEnable = bScaleModeEnable;
    f.ptzFunctionPermit = bPTZFunctionPermit;
    f.swipeOn = ptzSwipeOn_;
    if (f.tablet) {
        // The tile shown full size is the bar's video view, with its own recording slots.
        auto tile = padSingleView();
        // Replaces the phone values set above, so a tablet with no full-size tile reports false
        // for both rather than the view's own state.
        f.singleMode = tile && tile->displayMode == 1;
        f.scaleModeEnable = tile && tile->bScaleModeEnable;
        // Record mode 2 looks at the slot of the current group index, any other mode at slot 0:
        // with index 5, mode 2 reads slot 5 and mode 1 reads slot 0. An index outside the slots
        // counts as not recording.
        const int slot = tile && tile->getRecordMode() == 2 ? getGroupCurrentIndex(tile->pCurItem()) : 0;
        f.channelRecording = tile && slot >= 0 && slot < decode::kVideoChannelCount && tile->getRecord(slot) == 1;
    } else {
        const int recordSlot = liveBar.recordMode == 2 ? getGroupCurrentIndex() : 0;
        f.channelRecording =
            recordSlot >= 0 && recordSlot < decode::kVideoChannelCount && records_[recordSlot].record == 1;
    }
    if (multi) {
        f.allSameDevice = multi->bAllSameDevice;
        // Only the first sub-item speaks for the group. If its child entry has expired, the frame
        // control flags stay at their defaults.
        if (!multi->subItems.empty()) {
            const auto& first = multi->subItems.front();
            f.firstSubLoggedIn = first->bLogined;
            if (auto device = first->childItem.lock()) {
                f.frameCtrlFlag = device->bFrameCtrlFlag == 1;
                f.frameCtrlOff = device->bFrameCtrlOff == 1;
            }
        }
    }
    if (item) {
        const AddrItem& e = *item;
        // In a multi view the flags already came from the first child and must not be overwritten
        // by the current entry's.
        if (!multi) {
            f.frameCtrlFlag = e.bFrameCtrlFlag == 1;
            f.frameCtrlOff = e.bFrameCtrlOff == 1;
        }
        f.webServerID = e.webServerID;
        f.recorder = e.isDVRServer == 1;
        f.hybrid = e.bHybridDVR == 1;
        f.jpegStream = server_is_jpeg_stream(e.webServerID) != 0;
        f.isLoginMode = e.isLoginMode;
        f.userLevel = e.userLevelID;
        f.oem = e.bOEMDevice;
        f.supportStreamPath = e.supportStreamPath;
        f.supportProfile = e.supportProfile == 1;
        f.resIndependentWithList = e.resIndependent == 1 && !e.resList().empty();
        f.ptzCGIValid = e.ptzCGIValid != 0;
        const std::string login = e.pLoginCGIData();
        f.liteLoginData = !login.empty();
        // An exact text match: the same element with other spacing or quoting would not be found.
        f.liteFourDirection = login.find("<Fun Fun=\"ptz_4_direction\"/>") != std::string::npos;
        f.cameraPTZ = server_camera_ptz(e.webServerID) != 0;
        f.ptzReduced = server_ptz_reduced(e.webServerID) != 0;
        f.videoChannels = e.videoSupportCH;
        const std::string haPage = e.haWebPath();
        // The overload taking an error_code reports a failed file query as false instead of
        // throwing.
        std::error_code error;
        f.haFile = !haPage.empty() && std::filesystem::is_regular_file(haPage, error);
        f.haLoaded = getHALoadStatus();
    }
    int index = -1;
    if (app::LiveCHRef record = getCurrentCHInfo(&index)) {
        f.hasRecord = true;
        f.channelIndex = index;
        const ZKV::_tagZKV_Capability& cap = record->capability;
        f.capValid = cap.bValid == 1;
        f.relayList = record->bAlarmOutCtrl == 1;
        f.doors = cap.pDoorItem != nullptr;
        f.securitySupported = cap.bRereDiziSecurity != 0;
        f.armed = cap.bRereDiziEnable != 0;
        f.ptzProtocol = record->ptzProtocol;
        f.dvrLayout = record->bDVRLayout;
        f.listMode = record->listMode;
        if (index >= 0 && index < 64) {
            const ZKV::_tagZKV_CapabilityCH& row = cap.ch[index];
            // The size of f.row sets the byte count, so it must not be larger than the row. The
            // bytes are copied raw, so any pointer among them would still refer to the record's
            // data.
            std::memcpy(f.row, &row, sizeof f.row);
            if (row.pMobileIcon) f.functionList = row.pMobileIcon;
            // Up to 16 channels the state is a bit of the mask, so index 5 tests bit 5. Above 16
            // it is looked up in the channel list, which counts from 1, so index 19 looks for 20.
            // The count comes from the entry block above, so that block has to run first.
            if (f.videoChannels <= 16) f.localAlarmOut = index < 32 && (record->alarmOutMask >> index & 1) != 0;
            else f.localAlarmOut = decode::channelListHas(record->alarmOutList, index + 1);
            for (const ZKV::_tagZKV_ZirkItem* z = row.zirk.pItem; z; z = z->pNext) {
                // Nodes without a name are skipped, since strcasecmp() must not be given null. The
                // comparison below ignores case but needs the whole name: "color" matches,
                // "Colors" does not.
                if (!z->pName) continue;
                f.imageSettingsItems.emplace_back(z->pName);
                for (const char* name : {"Day&Night", "Lighting Control", "Noise Reduction", "Optical", "Color", "Image Enhance"})
                    if (strcasecmp(z->pName, name) == 0) f.imageSettingsNamed = true;
            }
            f.imageSettingsChanged = row.zirk.flag != 0;
            f.focusZoneSupported = row.focusZone.spare[0] != 0;
            f.focusZoneOn = row.focusZone.spare[1] == 1;
        }
    }
    return f;
}
