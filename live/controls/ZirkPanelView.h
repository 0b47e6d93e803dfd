// The image-settings menu (third-level panel 2100): one category of the device's own tree of
// picture settings, shown as a stack of pages (ZirkItemView) above the feature bar, with a value
// picker for Lists and a number field for Edits in a container laid over the live view. It acts
// only through ZirkPanelHost, which the live view implements. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/NotificationCenter.h"
#include "kit/PickerView.h"
#include "kit/TextField.h"
#include "live/controls/ZirkRules.h"

namespace livecontrols {

class ZirkItemView;

// Where the panel and its picker go, from the live view's window and arrow.
struct ZirkLayoutFacts {
    bool portrait = true;
    bool pad = false;
    double windowWidth = 320, windowHeight = 480;
    double halfBottomInset = 0;         // notched phones: half the bottom safe-area inset
    double landscapeLimit = 320;        // landscape: the window width less the tablet's reduction
    double hWindow = 480;               // the application's landscape window width
    double arrowCenterY = 0;            // the live view's black arrow
    kit::Point liveCenter{160, 240};    // centre of the live view's view
    kit::Color barColor{0, 0.56, 0.66, 1};
};

class ZirkPanelHost {
public:
    virtual ~ZirkPanelHost() = default;
    // The shown channel's first top-level item; null without a current entry or channel record.
    virtual ZirkItem* zirkRoot() = 0;
    // sendZirkCommand:withDataString: with an item (a change) and no data.
    virtual void sendZirkCommand(ZirkItem* item) = 0;
    virtual ZirkLayoutFacts zirkLayoutFacts() const { return {}; }
    // The live view's panel-animation mark and touches (its view, and the phone's navigation bar).
    virtual void setBAnimation(bool on) {}
    virtual void setTouchesEnabled(bool on) {}
    virtual double fAniDuration() const { return 0.3; }
    // The live view's view, where the picker container goes.
    virtual std::shared_ptr<kit::View> liveView() { return nullptr; }
    // The shown channel's tree is not the one the menu opened on: panel 2100 closes.
    virtual void closeZirkPanel() {}
};

class ZirkPanelView : public kit::View,
                      public kit::PickerViewDataSource,
                      public kit::PickerViewDelegate,
                      public kit::TextFieldDelegate {
public:
    static constexpr double kWidth = 320, kHeight = 60, kPadWidth = 414;
    static constexpr int kPickerOKTag = 1, kPickerCancelTag = 2;

    explicit ZirkPanelView(const kit::Rect& frame = {0, 0, kWidth, kHeight});
    ~ZirkPanelView() override;

    void setParentView(std::weak_ptr<ZirkPanelHost> host);
    void initStatus(bool pad = false);
    void OnOrientationChange(bool portrait);
    // Opens `category` (0 "Day&Night" … 5 "Image Enhance"); NO when the device has nothing to show.
    bool initMode(int category);
    bool createView(bool root, ZirkItem* item);
    bool goNext(ZirkItem* item) { return createView(false, item); }
    void goLast();
    void resetView();
    kit::Rect resetFrameBySubView(const kit::View& page) const;

    void togglePickerView();
    void closePickerView();
    bool isShowPicker() const { return bShowPicker; }
    void ButtonClicked(int tag);
    void keyboardWillShow(const kit::KeyboardInfo& info);
    void keyboardWillHide() {}
    void doneWithNumberPad();
    // Whether the channel still has the tree the menu was opened on. A capability reply or a
    // reset of the live record frees the old tree, whose items the pages point at: then the
    // live view closes the panel, and the caller must not touch its item.
    bool treeStillShown();

    // The picker: one component of the edited List's options.
    int numberOfRows(kit::PickerView& picker, int component) override;
    double rowHeight(kit::PickerView& picker, int component) override { return 30; }
    std::string titleForRow(kit::PickerView& picker, int row, int component) override;
    kit::AttributedText attributedTitleForRow(kit::PickerView& picker, int row, int component) override;
    // The number field's limits.
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;

    int mode = 0;
    ZirkItem* pEditItem = nullptr;
    bool bShowPicker = false;
    int pickViewStyle = 0;
    int pickEditMin = 0, pickEditMax = 0;
    const std::vector<std::shared_ptr<ZirkItemView>>& viewArr() const { return viewArr_; }
    ZirkItemView* topPage() const { return viewArr_.empty() ? nullptr : viewArr_.back().get(); }

    kit::View& pickView() { return *pickView_; }
    kit::PickerView& picker() { return *picker_; }
    kit::Label& pickerTitle() { return *pickerTitle_; }
    kit::TextField& pickerEdit() { return *pickerEdit_; }
    kit::Label& pickerLabel() { return *pickerLabel_; }
    kit::Button& pickerOK() { return *pickerOK_; }
    kit::Button& pickerCancel() { return *pickerCancel_; }
    std::weak_ptr<ZirkPanelHost> parentView() const { return parentView_; }

private:
    // Fades from `from` to `to` and moves the panel to `frame` on the live view's clock.
    void animatePages(ZirkItemView* from, ZirkItemView* to, const kit::Rect& frame,
                      std::function<void()> done);
    void observeKeyboard(bool on);
    bool editorShown() const { return !pickerEdit_->isHidden(); }

    std::weak_ptr<ZirkPanelHost> parentView_;
    ZirkItem* openedRoot_ = nullptr;  // the tree's first item when the category opened
    std::vector<std::shared_ptr<ZirkItemView>> viewArr_;
    std::vector<ZirkOption> pickOptions_;
    std::shared_ptr<kit::View> pickView_;
    std::shared_ptr<kit::PickerView> picker_;
    std::shared_ptr<kit::Label> pickerTitle_, pickerLabel_;
    std::shared_ptr<kit::TextField> pickerEdit_;
    std::shared_ptr<kit::Button> pickerOK_, pickerCancel_;
    kit::Observation keyboardShow_, keyboardHide_;
};

}  // namespace livecontrols
