// The playback screens' own alert: a title, a message with a small time-select button, a view
// from the data source (a resolution choice, a time range) and buttons side by side or stacked,
// shown in a window of its own above the application's. Tag 202 (cut and manual download) hides
// itself when a button is pressed; any other tag stays until its owner dismisses it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/ViewController.h"
#include "kit/Window.h"
#include "playback/widgets/Customized.h"

class CommonAlertView;

// All optional.
class CommonAlertViewDelegate {
public:
    virtual ~CommonAlertViewDelegate() = default;
    // False cancels the press.
    virtual bool commonAlertViewWillClickedButtonAtIndex(CommonAlertView& alert, int index) { return true; }
    virtual void commonAlertViewClickedButtonAtIndex(CommonAlertView& alert, int index) {}
    virtual void commonAlertViewWillDismissWithButtonIndex(CommonAlertView& alert, int index) {}
    virtual void commonAlertViewDidDismissWithButtonIndex(CommonAlertView& alert, int index) {}
    virtual void willPresentCommonAlertView(CommonAlertView& alert) {}
    virtual void didPresentCommonAlertView(CommonAlertView& alert) {}
    // Whether the delegate takes the time-select step; then it gets the message text.
    virtual bool handlesPushTimeSelectLayout() const { return false; }
    virtual void commonAlertViewPushTimeSelectLayout(CommonAlertView& alert, const std::string& message) {}
};

// All optional.
class CommonAlertViewDataSource {
public:
    virtual ~CommonAlertViewDataSource() = default;
    virtual std::shared_ptr<kit::View> viewOnCommonAlertView(CommonAlertView& alert) { return nullptr; }
    virtual std::optional<double> reservedInnerHeightForCommonAlertView(CommonAlertView& alert) { return std::nullopt; }
    virtual bool removeBoundaryLineOfExtendViewForCommonAlertView(CommonAlertView& alert) { return false; }
};

// What the alert's layout is made from: the fitted sizes of its parts.
struct CommonAlertMetrics {
    std::optional<kit::Size> title, message, extend;
    double reserved = 20;
    bool removeBoundaryLine = false;
    bool hasCancel = false;
    int otherButtons = 0;
};

// Where everything goes; buttons by index (index 0 is the cancel button or an empty placeholder).
struct CommonAlertLayout {
    double width = 0, height = 0;
    kit::Rect title, message, timeButton, extend;
    std::vector<kit::Rect> buttons;
    std::vector<kit::Rect> separators;
};

// 300 points, or the extend view's width + 20 when that is wider than 300.
double commonAlertWidth(const std::optional<kit::Size>& extend);
CommonAlertLayout layoutCommonAlert(const CommonAlertMetrics& metrics);

// The alert window's root: it turns as the application's first window's root does.
class ExtendViewController : public kit::ViewController {
public:
    unsigned supportedInterfaceOrientations() const override;
};

class CommonAlertView : public CustomizedView {
public:
    static constexpr double kShowDuration = 0.3, kHideDuration = 0.1;

    // Delegate and data source (not owned) may be null and must outlive the alert.
    CommonAlertView(std::optional<std::string> title, std::optional<std::string> message,
                    CommonAlertViewDelegate* delegate, CommonAlertViewDataSource* dataSource, int tag,
                    std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    ~CommonAlertView() override;

    void show();
    void dismissWithClickedButtonIndex(int index, bool animated);
    void btnCancelDown();
    void makeKeyMainWindow();
    void makeKeyBKWindow();
    void setTitleText(const std::string& text);
    void setTitleText(const std::string& text, kit::Size size);
    std::optional<std::string> getDownloadTime() const;
    bool visible() const { return visible_; }

    // What tests and screens read.
    int numberOfButtons() const { return int(buttonArray_.size()); }
    kit::Button* button(int index) const;
    kit::Button* timeButton() const { return timeButton_.get(); }
    kit::Window* bkWindow() const { return bkWindow_.get(); }
    kit::View* extendView() const { return extendView_.get(); }
    const std::vector<std::shared_ptr<kit::View>>& boundaryViews() const { return bundaryViewArray_; }
    kit::Label* titleLabel() const { return titleLabel_.get(); }
    kit::Label* messageLabel() const { return messageLabel_.get(); }
    bool isAnimated() const { return isAnimated_; }

private:
    void btnDown(kit::Control& button);
    void timeSelect();
    void hideWithClickedButtonIndex(int index, bool animated);
    void releaseWindow();

    bool isAnimated_ = false, visible_ = false;
    std::vector<std::shared_ptr<kit::Button>> buttonArray_;
    std::vector<std::shared_ptr<kit::View>> bundaryViewArray_;
    std::shared_ptr<kit::Label> titleLabel_, messageLabel_;
    std::shared_ptr<kit::Button> timeButton_;
    std::shared_ptr<kit::View> extendView_;
    std::shared_ptr<kit::Window> bkWindow_;
    kit::Window* mainWindow_ = nullptr;
    CommonAlertViewDelegate* viewDelegate_;
    CommonAlertViewDataSource* viewDataSource_;
};
