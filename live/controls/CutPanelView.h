// The split panel (second-level panel 17): a button per split layout that fits the device shown
// and, for recorders, the full sequence; a tap asks the live view for that layout or starts
// the sequence. Rebuilt on every opening. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/View.h"
#include "live/controls/BarRules.h"

namespace livecontrols {

class CutPanelHost {
public:
    virtual ~CutPanelHost() = default;
    virtual bool bAnimation() const = 0;
    virtual void startSequence(bool single) = 0;
    virtual void setPushNotifyCmd(bool on) {}
    // The dispatcher: action 2 with `params`, from NO, vibration YES, sequence NO, auto-move NO.
    virtual void sendSplit(int params) = 0;
    // A phone whose current entry is a Wi-Fi recorder with two channels.
    virtual bool phoneWiFiNVRTwoChannels() const { return false; }
};

class CutPanelView : public kit::View {
public:
    CutPanelView(const kit::Rect& frame, std::weak_ptr<CutPanelHost> host);
    ~CutPanelView() override;

    void initLayout(const SplitInput& in);
    void ButtonClicked(int tag);
    // Button tags in order.
    std::vector<int> tags() const;

private:
    std::weak_ptr<CutPanelHost> host_;
};

}  // namespace livecontrols
