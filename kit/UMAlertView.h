// The picker alert: a small floating panel over the whole window with a one-column wheel of
// strings, a Select button and optionally a Cancel button, fading in and out. The owner reads
// the chosen string from selectData when its delegate hears a button, and dismisses the panel
// itself. One picker alert is up at a time: the row titles, the fade duration (1.0 s until a
// show passes another, which then stands for later shows and dismissals), the moved flag and
// the last row moved to are shared by all. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/PickerView.h"
#include "kit/View.h"

namespace kit {

class Window;

class UMAlertViewDelegate {
public:
    virtual ~UMAlertViewDelegate() = default;
    virtual void selectUMAlertButton() {}
    virtual void selectUMAlertCancelButton() {}
};

// Only the panel's controller: the object itself is never on screen.
class UMAlertView : public View, public PickerViewDataSource, public PickerViewDelegate {
public:
    // Shows the panel; the title is not shown. Without `duration` the stored one is used; the
    // completion runs at the start of the fade-in.
    void um_showAlertViewTitle(const std::string& title, std::vector<std::string> pickerData,
                               std::optional<double> duration, bool haveCancelButton,
                               std::function<void()> completion = {});
    // Fades the panel out over the stored duration and removes it; then the completion.
    void um_dismissAlertView(std::function<void()> completion = {});
    // The window the panel goes on: the one set, else the key window.
    Window* keyWindow() const;
    void setWindow(Window* window) { window_ = window; }

    int numberOfRows(PickerView& picker, int component) override;
    std::string titleForRow(PickerView& picker, int row, int component) override;
    void didSelectRow(PickerView& picker, int row, int component) override;

    void alertButtonAction();
    void alertCancelButtonAction();

    // The process-wide fade duration now in force.
    static double animationDuration();

    std::shared_ptr<View> umAlertView;  // the panel on screen
    float fYoffset = 0;
    std::string selectData;  // before showing: the value to preselect; after Select: the choice
    std::weak_ptr<UMAlertViewDelegate> delegate;
    std::shared_ptr<PickerView> dataPicker;
    std::shared_ptr<Button> selectButton, cancelButton;

private:
    Window* window_ = nullptr;
    int preselectedRow_ = 0;
};

}  // namespace kit
