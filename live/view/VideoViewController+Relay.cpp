// The relay and preset panels (third panels 2600 and 3000) made through the panel factory, their
// links to the live view, and the relay panel's status refresher.
#include <cstring>

#include "compat/Log.h"
#include "live/controls/LiveRelayView.h"
#include "live/controls/PTZPanel.h"
#include "live/controls/PanelState.h"
#include "live/controls/YEQLivePresetView.h"
#include "live/view/VideoViewController.h"

using namespace livecontrols;

// What the relay panel asks of the live view: the shown device's item list and alarm-output
// status in its live record, read and written under the record's lock. Holds the view weakly
// (the view owns its panels).
class VideoViewController::RelayLink final : public LiveRelayHost {
public:
    explicit RelayLink(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}

    std::optional<RelayRecord> relayRecord() const override {
        auto v = view_.lock();
        if (!v) return std::nullopt;
        app::LiveCHRef record = v->getCurrentCHInfo(nullptr);
        if (!record) return std::nullopt;
        RelayRecord r;
        r.items = relayItems(record->capability.pAlarmItem);
        r.status.alarmOutMask = record->alarmOutMask;
        r.status.cameraAlarmOutMask = record->cameraAlarmOutMask;
        r.status.alarmOutList.assign(record->alarmOutList, strnlen(record->alarmOutList, sizeof record->alarmOutList));
        r.status.cameraAlarmOutList.assign(record->cameraAlarmOutList,
                                           strnlen(record->cameraAlarmOutList, sizeof record->cameraAlarmOutList));
        r.status.listMode = record->listMode;
        return r;
    }
    void storeRelayStates(const std::vector<uint8_t>& states) override {
        auto v = view_.lock();
        if (!v) return;
        app::LiveCHRef record = v->getCurrentCHInfo(nullptr);
        if (!record) return;
        size_t i = 0;
        for (ZKV::_tagZKV_AlarmItem* a = record->capability.pAlarmItem; a && i < states.size(); a = a->pNext, ++i)
            a->bFlag = states[i];
    }
    void sendDeviceCommand(int action, int param) override {
        if (auto v = view_.lock()) v->sendDeviceCommand(action, param, 0, true, false, false);
    }
    bool isPad() const override {
        auto v = view_.lock();
        return v && v->host_->isPad();
    }

private:
    std::weak_ptr<VideoViewController> view_;
};

// The preset panel's parent: the feature bar, whose own parent is the live view.
class VideoViewController::PresetLink final : public LivePresetHost {
public:
    PresetLink(std::weak_ptr<VideoViewController> view, std::weak_ptr<PTZPanel> bar)
        : view_(std::move(view)), bar_(std::move(bar)) {}

    void presetCmd(const std::string& commandAndNumber) override {
        if (auto bar = bar_.lock()) bar->presetCmd(commandAndNumber);
    }
    void toggleThirdPanel(int id, int mode) override {
        if (auto v = view_.lock()) v->toggleThirdPanel(id, mode);
    }
    bool isPad() const override {
        auto v = view_.lock();
        return v && v->host_->isPad();
    }

private:
    std::weak_ptr<VideoViewController> view_;
    std::weak_ptr<PTZPanel> bar_;
};

void VideoViewController::registerRelayPanels() {
    if (!relayLink_) relayLink_ = std::make_shared<RelayLink>(weakSelf());
    std::weak_ptr<RelayLink> link = relayLink_;
    livePanels_.registerPanel(kPanelRelay, [link](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        auto panel = kit::make<LiveRelayView>(r.frame, link);
        panel->initView();
        return panel;
    });
    livePanels_.registerPanel(kPanelPreset, [this](const PanelRequest& r) -> std::shared_ptr<kit::View> {
        // A panel is made at each opening; its link speaks to the feature bar open now.
        presetLink_ = std::make_shared<PresetLink>(weakSelf(), featureBar());
        auto panel = kit::make<YEQLivePresetView>(r.frame, presetLink_);
        panel->initView();
        return panel;
    });
}

std::shared_ptr<LiveRelayView> VideoViewController::relayPanel() const {
    return std::dynamic_pointer_cast<LiveRelayView>(toolbar(kPanelRelay));
}

std::shared_ptr<YEQLivePresetView> VideoViewController::presetPanel() const {
    return std::dynamic_pointer_cast<YEQLivePresetView>(toolbar(kPanelPreset));
}

void VideoViewController::updateLiveAlarmOutForRelay() {
    if (panelState_.getThirdPanel() != kPanelRelay) return;
    if (auto panel = relayPanel()) panel->updateButtonStatus();
}

void VideoViewController::closeRelayPanel(int tag) {
    if (tag == kPanelRelay) {
        if (auto panel = relayPanel()) panel->closeView();
    } else if (tag == kPanelPreset) {
        if (auto panel = presetPanel()) panel->closeView();
    }
}
