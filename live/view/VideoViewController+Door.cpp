// The door panel (third panel 2700) made through the panel factory, and what it asks of the live
// view: the door list of the shown device, the dispatcher, the pending rename kept in the live
// record, the font page and the upload worker; the live view also pages it when a swipe ends.
#include <cstring>

#include "compat/Log.h"
#include "kit/Localized.h"
#include "live/controls/DoorPanelRules.h"
#include "live/controls/PanelState.h"
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

namespace {

// The door at `position` (0-based) of a record's list, or null.
ZKV::_tagZKV_DoorItem* doorAt(app::_tagZKV_LiveCH& record, int position) {
    ZKV::_tagZKV_DoorItem* d = record.capability.pDoorItem;
    for (int n = 0; d && n < position; ++n) d = d->pNext;
    return position >= 0 ? d : nullptr;
}

}  // namespace

// The view held weakly: the view owns the panel, the panel holds this link weakly.
class VideoViewController::DoorLink final : public DoorPanelHost, public kit::ScrollViewDelegate {
public:
    explicit DoorLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}

    std::optional<std::vector<DoorFact>> doorList() const override {
        auto v = view_.lock();
        if (!v) return std::nullopt;
        app::LiveCHRef record = doorRecord(*v);
        if (!record || !record->capability.pDoorItem) return std::nullopt;
        std::vector<DoorFact> doors;
        for (const ZKV::_tagZKV_DoorItem* d = record->capability.pDoorItem; d; d = d->pNext)
            doors.push_back({d->doorIndex, d->videoChannel, d->pName ? d->pName : "", d->pID ? d->pID : ""});
        return doors;
    }
    bool doorPanelShown() const override {
        auto v = view_.lock();
        return v && v->getThirdPanel() == kPanelDoor;
    }
    bool phone() const override {
        auto v = view_.lock();
        return !v || !v->host_->isPad();
    }
    bool portrait() const override {
        auto v = view_.lock();
        return !v || !v->isLandscapeNow();
    }
    void setPushNotifyCmd(bool on) override {
        if (auto v = view_.lock()) v->setBPushNotifyCmd(on);
    }
    void sendDeviceCommand(int action, int params) override {
        if (auto v = view_.lock()) v->sendDeviceCommand(action, params, 0, true, false, false);
    }
    // The command worker reads the pending name (pSpare) of the rename under the record's lock.
    void setPendingName(int door, const std::string& name, int command) override {
        withDoor(door, [&](ZKV::_tagZKV_DoorItem& d) {
            delete[] d.pSpare;
            d.pSpare = nullptr;
            d.iSpare1 = 0;
            if (name.empty()) return;
            // The device takes at most 127 bytes of a name.
            const size_t length = std::min<size_t>(name.size(), 127);
            d.pSpare = new char[128]{};
            std::memcpy(d.pSpare, name.data(), length);
            d.iSpare1 = command;
        });
    }
    std::string pendingName(int door) const override {
        std::string name;
        withDoor(door, [&](ZKV::_tagZKV_DoorItem& d) { name = d.pSpare ? d.pSpare : ""; });
        return name;
    }
    int pendingCommand(int door) const override {
        int command = 0;
        withDoor(door, [&](ZKV::_tagZKV_DoorItem& d) { command = d.iSpare1; });
        return command;
    }
    void fontWebViewInit() override {
        auto v = view_.lock();
        if (!v) return;
        if (v->fontConversion) v->fontConversion();
        else v->fontWebViewInit();
    }
    void setIsNetworkBusy(bool busy) override {
        if (auto v = view_.lock()) v->host_->setIsNetworkBusy(busy);
    }
    void hideActivityView() override {
        if (auto v = view_.lock()) v->host_->hideActivityView();
    }
    void runUploadWorker(std::function<int()> work, std::function<void(int)> done) override {
        auto v = view_.lock();
        if (!v) return;
        v->startViewWorker([work = std::move(work), done = std::move(done)](VideoViewController& self) {
            const int result = work();
            self.postToMain([done, result](VideoViewController&) { done(result); });
        });
    }
    int uploadFont(const std::string& param, std::vector<uint8_t>& font) override {
        auto v = view_.lock();
        auto item = v ? v->getCurrentAddrItem() : nullptr;
        if (!item) return -1;
        std::string in = param;
        return v->sessionHost().normalCGIRequest(22, 62, item, &in, font.data());
    }
    void showAlert(const std::string& message) override {
        auto v = view_.lock();
        if (!v) return;
        if (!v->bBaseAlertShow) v->commandMessages.push_back(message);
        v->showBaseAlert(kit::localized(message), nullptr);
    }
    std::weak_ptr<kit::ScrollViewDelegate> pageDelegate() override { return selfWeak_; }

    // The page a swipe ends on becomes the panel's level; its door's camera is shown.
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override {
        auto v = view_.lock();
        auto panel = v ? v->doorPanel() : nullptr;
        if (!panel || panel.get() != &scrollView) return;
        const int level = doorLevelForOffset(scrollView.contentOffset().x, scrollView.bounds().width());
        vm_log("scrollViewDidEndDecelerating: level=%d", level);
        panel->resetNameEdit();
        panel->setLevel(level);
        panel->updateArrowButtonPos();
        panel->switchVideo();
    }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override { vm_log("scrollViewDidEndScrollingAnimation"); }

    std::weak_ptr<DoorLink> selfWeak_;

private:
    void withDoor(int door, const std::function<void(ZKV::_tagZKV_DoorItem&)>& fn) const {
        auto v = view_.lock();
        if (!v) return;
        app::LiveCHRef record = doorRecord(*v);
        if (!record) return;
        if (ZKV::_tagZKV_DoorItem* d = doorAt(*record, door)) fn(*d);
    }
    // The shown device's record as the command worker picks it for a door command: the current
    // channel's, else (doors are device-wide) the device's own.
    static app::LiveCHRef doorRecord(VideoViewController& v) {
        auto item = v.getCurrentAddrItem();
        if (!item) return {};
        if (app::LiveCHRef record = v.getCurrentCHInfo(nullptr)) return record;
        return v.liveInfo_.lockRecord(v.host_->isPad() ? item->loginCH - 1 : 0);
    }
    std::weak_ptr<VideoViewController> view_;
};

void VideoViewController::registerDoorPanel() {
    if (!doorLink_) {
        doorLink_ = std::make_shared<DoorLink>(weakSelf());
        doorLink_->selfWeak_ = doorLink_;
    }
    std::weak_ptr<DoorLink> link = doorLink_;
    livePanels_.registerPanel(kPanelDoor, [this, link](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto panel = kit::make<YEQLiveDoorView>(r.frame);
        panel->setParentView(link);
        if (auto l = link.lock()) panel->setDelegate(l->pageDelegate());
        panel->initView();
        // Opened from the feature bar: the pages are built when the device has doors (a phone
        // waits while the login-time queries still run; they build them when they end).
        auto l = link.lock();
        auto item = liveCurAddrItem();
        if (l && l->doorList() && (host_->isPad() || !item || item->cgiAction == 0)) panel->updateView();
        return panel;
    });
}

std::shared_ptr<livecontrols::YEQLiveDoorView> VideoViewController::doorPanel() const {
    return std::dynamic_pointer_cast<livecontrols::YEQLiveDoorView>(toolbar(livecontrols::kPanelDoor));
}

void VideoViewController::doorPanelSlidIn() {
    if (!std::exchange(doorSlidingIn_, false)) return;
    if (auto panel = doorPanel(); panel && getThirdPanel() == kPanelDoor) panel->prepareView();
}

void VideoViewController::finishQueriesForDoors() {
    if (getThirdPanel() != kPanelDoor) return;
    auto panel = doorPanel();
    if (panel && doorLink_ && doorLink_->doorList()) panel->updateView();
}

void VideoViewController::handleUpdateNameFailResult(int door) {
    if (auto panel = doorPanel()) panel->handleUpdateNameFailResult(door);
}

