// The drop menu: the strip of five columns that drops under the live screen's navigation bar
// (playback, IVS or licence plates, information, settings, and scenario or faces sharing the
// fifth column). It decides which entries are offered (DropMenuModel) and forwards a tap to the
// live view through DropMenuHost. Main thread.
#pragma once

#include <array>
#include <memory>

#include "kit/Control.h"
#include "kit/Label.h"
#include "live/controls/DropMenuRules.h"

namespace livecontrols {

class DropMenuHost {
public:
    virtual ~DropMenuHost() = default;
    virtual bool isAnimating() const { return false; }
    // Leaves record-channel selection of the bottom bar, applying it or not.
    virtual void closeRecSelect(bool apply) {}
    virtual void switchToPlayback() {}
    virtual bool openIVSView() { return false; }
    // The face list, or with `lprMode` the licence-plate list.
    virtual bool openFace(bool lprMode) { return false; }
    virtual void toggleInfoPanel(bool animated) {}
    virtual void closeDropView(bool animated) {}
    virtual bool openAdvanceView() { return false; }
    virtual bool openScenario() { return false; }
};

class DropMenuView : public kit::View {
public:
    static constexpr int kViewTag = 15;
    static constexpr double kHeight = 60;

    // `plusWidthIncrease`: the application's extra width on wider phones (added when positive).
    explicit DropMenuView(const kit::Rect& frame, double plusWidthIncrease = 0);

    void setParentView(std::weak_ptr<DropMenuHost> host) { parentView_ = std::move(host); }

    void initTitle();
    void initButtonStatus(int mask);
    void updatePlaybackEnable(bool on);
    void updateSettingEnable(bool on);
    void updateIVSEnable(bool on);
    void updateScenarioEnable(bool on);
    void updateFaceEnable(bool on);
    void updateIVStoLPR();
    void ButtonClicked(int tag);

    bool bLPRMode() const { return model_.lprMode(); }
    const DropMenuModel& model() const { return model_; }
    kit::Button& button(int tag) { return *buttons_[tag - 1]; }
    kit::Label& label(int tag) { return *labels_[tag - 1]; }

private:
    void apply(int tag);
    void applyAll();
    std::weak_ptr<DropMenuHost> parentView_;
    DropMenuModel model_;
    std::array<std::shared_ptr<kit::Button>, 6> buttons_;
    std::array<std::shared_ptr<kit::Label>, 6> labels_;
    std::array<std::shared_ptr<kit::View>, 4> lines_;
};

}  // namespace livecontrols
