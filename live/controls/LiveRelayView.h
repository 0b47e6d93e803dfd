// The relay panel (third panel 2600): one on/off button per item of the device's relay and
// alarm-output list, four to a page with the item's name under each, paged with arrows. A tap
// switches the item through the live view's dispatcher (action 24); the buttons show what the
// device reports in its status, never the tap itself. Built once, when first shown with a live
// record. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"
#include "live/controls/RelayPanelRules.h"

namespace livecontrols {

// The shown device's list and status as the panel reads them.
struct RelayRecord {
    std::vector<RelayItem> items;
    RelayStatus status;
};

class LiveRelayHost {
public:
    virtual ~LiveRelayHost() = default;
    // The shown device's items and alarm-output status; nothing without its live record.
    virtual std::optional<RelayRecord> relayRecord() const = 0;
    // Each item's state (1 on, 0 off), in list order, written back into the live record's items.
    virtual void storeRelayStates(const std::vector<uint8_t>& states) = 0;
    // The dispatcher: (action, parameter, from NO, vibration YES, sequence NO, auto-move NO).
    virtual void sendDeviceCommand(int action, int param) = 0;
    virtual bool isPad() const { return false; }
};

class LiveRelayView : public kit::ScrollView {
public:
    static constexpr int kPanelId = 2600;
    // The arrows' tags; item buttons are tagged 1..btnCount.
    static constexpr int kTagLeft = -1, kTagRight = -2;

    LiveRelayView(const kit::Rect& frame, std::weak_ptr<LiveRelayHost> parentView);
    ~LiveRelayView() override;

    void initView();
    void updateButtonStatus();
    void ButtonClicked(int tag);
    void updateArrowButtonPos();
    void resetViewPos();
    void closeView();
    void removeButtons();

    int btnCount = 0;
    int level = 0;  // also set after the user swipes pages
    int totalLevel = 1;
    bool bInitView = false;

    const std::vector<std::shared_ptr<kit::Button>>& arrButton() const { return arrButton_; }
    const std::vector<std::shared_ptr<kit::Label>>& arrLabel() const { return arrLabel_; }
    kit::Button& btnLeft() { return *btn_left; }
    kit::Button& btnRight() { return *btn_right; }

private:
    class Delegate;
    void scrollEnded();
    std::weak_ptr<LiveRelayHost> parentView_;
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<kit::Button> btn_left, btn_right;
    std::vector<std::shared_ptr<kit::Button>> arrButton_;
    std::vector<std::shared_ptr<kit::Label>> arrLabel_;
};

}  // namespace livecontrols
