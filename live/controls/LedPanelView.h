// The LED panel (third-level panel 900): one view for eight modes chosen by the feature-bar
// button that opened it: LED level with its auto/manual switch, shutter level, IR intensity,
// stream path, presets, alarm-output duration, stream profile and resolution. It shows a level
// slider, three IR buttons or a segmented control and sends the chosen value through the live
// view's dispatcher; values come from, and are written back through, LedPanelHost. Main thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/SevenSwitch.h"
#include "live/controls/CustomSegmentedControl.h"
#include "live/controls/LedPanelRules.h"

namespace kit {
class Timer;
}

namespace livecontrols {

// What the panel reads of the entry, the shown channel's row and the live state record.
struct LedPanelFacts {
    bool hasEntry = false;
    bool hasChannel = false;  // the channel record with a non-negative index
    LedDevice device;
    int ledAuto = 0, ledLevel = 0, shutterLevel = 0;   // flags 32, 33, 40
    int irOff = 0, irIntensity = 0, irEnhance = 0;      // flags 20, 21, 22
    bool alarmOutOn = false;                            // the channel's local alarm output
    int alarmOutDuration = 0;
    int streamPath = 0;    // the sub item's single stream path, else the entry's
    bool subItem = false;  // a multi-device view's current sub item is shown alone
    int profileCount = 0;
    int profileIndex = 0;  // 1-based
    int resolution = 0;    // the sub item's single resolution, else the entry's
};

class LedPanelHost : public CustomSegmentedHost {
public:
    virtual LedPanelFacts ledFacts() const = 0;
    // A command is in flight (bProcessCmd).
    virtual bool bProcessCmd() const { return false; }
    virtual bool phone() const { return true; }
    virtual kit::Color barColor() const { return {0, 0.56, 0.66, 1}; }
    // The slider's value goes straight into the live state record.
    virtual void setLedLevel(int level) {}
    virtual void setShutterLevel(int level) {}
    // Stores (and, for an entry, saves with mode 6) a stream path.
    virtual void storeStreamPath(int value) {}
    // A lightweight camera's stream switch; NO when it did not happen (recording, refused).
    virtual bool switchLiteStream(int value) { return false; }
    virtual void storeAlarmOutDuration(int seconds) {}  // saved with mode 5 outside multi views
    virtual void storeProfileIndex(int index) {}        // saved with mode 7 for an entry
    virtual void storeResolution(int code) {}           // saved with mode 8 for an entry
    virtual void updateLiveCamInfo2() {}
    // The high-intensity warning on the live view; `answer` YES for OK.
    virtual void presentIRAlert(std::function<void(bool ok)> answer) {}
};

class LedPanelView : public kit::View {
public:
    static constexpr double kWidth = 320, kHeight = 60, kPadWidth = 414;
    static constexpr double kSendInterval = 0.5;

    explicit LedPanelView(const kit::Rect& frame = {0, 0, kWidth, kHeight});
    ~LedPanelView() override;

    void setParentView(std::weak_ptr<LedPanelHost> host);
    void initStatus(bool pad = false);
    void initMode(int mode);
    void setCompoValue();
    void Reset();

    void SliderTouchDown();
    void SliderDraging();
    void SliderTouchUpIn() { sliderTouchUp(); }
    void SliderTouchUpOut() { sliderTouchUp(); }
    void SliderTouchCancel() { Reset(); }
    void sendLevelTimer(const std::shared_ptr<kit::Timer>& timer);
    void ledSwitched();
    void buttonClicked(int tag);
    void segmentValueChanged();
    bool showIRAlert();
    void onAlertReturn(bool confirmed);
    bool isAlertShow() const { return bAlertShow; }

    int mode() const { return mode_; }
    bool bSendCmdTimerRun = false;
    bool bAlertShow = false;
    int irIntensity = 0;
    int irIntensityEnhance = 5;

    kit::Slider& slider() { return *slider_; }
    kit::SevenSwitch& ledSwitch() { return *ledSwitch_; }
    CustomSegmentedControl& irControl() { return *irControl_; }
    kit::Button& irButton(int tag) { return *irButtons_[tag - kIROffTag]; }
    kit::ImageView& leftView() { return *leftView_; }
    kit::ImageView& rightView() { return *rightView_; }

private:
    void sliderTouchUp();
    void sendLevel();
    void highlightIR(int tag);
    void layoutSegments();
    std::weak_ptr<LedPanelHost> parentView_;
    int mode_ = 0;
    std::shared_ptr<kit::Slider> slider_;
    std::shared_ptr<kit::ImageView> leftView_, rightView_;
    std::shared_ptr<kit::SevenSwitch> ledSwitch_;
    std::shared_ptr<CustomSegmentedControl> irControl_;
    std::array<std::shared_ptr<kit::Button>, 3> irButtons_;
    std::shared_ptr<kit::Timer> sendCmdTimer_;
    kit::Color barColor_{0, 0.56, 0.66, 1};
    std::vector<std::string> resNames_;  // resList entries as the device wrote them
};

}  // namespace livecontrols
