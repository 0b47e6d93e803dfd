// The LED panel's segmented control. In preset mode (4) a short tap goes to a preset and a
// 3-second press stores it; in duration mode (5) a tap on the selected duration switches the
// alarm output off. Other modes behave as the plain segmented control. Commands go through the
// owner's dispatcher. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "kit/Inputs.h"

namespace kit {
class Timer;
}

namespace livecontrols {

class CustomSegmentedHost {
public:
    virtual ~CustomSegmentedHost() = default;
    virtual void sendDeviceCommand(int action, int param) = 0;
    virtual void setPresetSet(bool on) {}
    virtual void setPushNotifyCmd(bool on) {}
};

class CustomSegmentedControl : public kit::SegmentedControl {
public:
    static constexpr double kPresetHoldSeconds = 3.0;
    CustomSegmentedControl();
    ~CustomSegmentedControl() override;

    void setParentView(std::weak_ptr<CustomSegmentedHost> host) { parentView_ = std::move(host); }
    int mode = 0;
    int selectedIndex = 0;
    int selectedIndexBeforeTouches = kNoSegment;
    bool bTouchDownTimerRun = false;
    bool bSendPresetCmd = false;

    void myTouchDownTimer(const std::shared_ptr<kit::Timer>& timer);

protected:
    bool beginTracking(const kit::Touch& touch, const kit::Event& event) override;
    void endTracking(const kit::Touch* touch, const kit::Event* event) override;

private:
    void stopHoldTimer();
    std::weak_ptr<CustomSegmentedHost> parentView_;
    std::shared_ptr<kit::Timer> touchDownTimer_;
};

}  // namespace livecontrols
