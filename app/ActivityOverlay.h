// The application-wide busy overlay: a dimmed cover over the whole window with a spinner and a
// short status text, optionally over the device's logo, shown by a message kind while a
// network or file operation runs. It takes the touches meant for the screens below. Owned by
// the application delegate; main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Control.h"
#include "kit/Geometry.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Screen.h"

namespace kit {
class Window;
}

// The delegate's status texts ("Loading..." and the like), read once at start-up.
struct ActivityTexts {
    std::string strLoad, strSend, strVerify, strConnect, strSave, strScan, strSetting, strProcessing, strUnload;
    static ActivityTexts localizedDefaults();
};

// What a show request says about the object that asked: an address-book entry (which may bring
// its logo picture), the event-list screen, or something else. The delegate makes it from the
// entry or screen it is given.
struct ActivityRequester {
    enum class Kind { None, Entry, EventList, Other };
    Kind kind = Kind::None;
    bool downloadingLogo = false;
    std::string logoPath;
};

// What the overlay asks of the delegate.
class ActivityHost {
public:
    virtual ~ActivityHost() = default;
    virtual kit::Window* window() = 0;
    // The home screen has appeared (before that, shows wait).
    virtual bool homeScreenHasAppeared() = 0;
    virtual bool isSpecialLoading() = 0;
    // A phone with a notch (the delegate's isIphoneX).
    virtual bool isNotchedPhone() = 0;
};

// How a message kind looks.
struct ActivityKindStyle {
    bool known = true;        // kinds above 13 change nothing
    double alpha = 0.7;       // of the dimming cover
    std::string text;
    bool labelHidden = false;
    kit::Color textColor = kit::Color::lightGray();
};
ActivityKindStyle activityKindStyle(int kind, const ActivityTexts& texts, bool withLogo, bool specialLoading);

// Where the overlay, spinner and label go, all but the overlay in the overlay's coordinates.
struct ActivityLayoutInput {
    kit::Size window;  // the window's bounds now (turned with the screen)
    int kind = 0;
    bool logo = false, eventList = false, specialLoading = false, tablet = false, notchedPhone = false;
    double statusBarHeight = 20;
};
struct ActivityLayout {
    std::optional<kit::Rect> overlay;  // set only where the overlay does not cover the window
    kit::Rect spinner, label;
};
ActivityLayout activityLayout(const ActivityLayoutInput& in);

class ActivityOverlay {
public:
    static constexpr int kSpinnerTag = 100, kLabelTag = 101;
    static constexpr double kDelayedShow = 0.5;

    // `host` must outlive the overlay.
    ActivityOverlay(ActivityHost& host, ActivityTexts texts);
    ~ActivityOverlay();

    void initActivityView();
    void showActivityView(int kind, const ActivityRequester& object = {});
    void reShowActivityView(const ActivityRequester& object = {});
    void rotateActivityView();
    void hideActivityViewForTemp(const ActivityRequester& object = {});
    void hideActivityView();
    bool isActivityViewShow() const { return isActiveShow; }

    // The overlay's state, read by tests and the delegate.
    std::shared_ptr<kit::ImageView> activityView;
    bool isActiveShow = false;
    bool isActiveDelayShow = false;
    int activityEvent = 0;
    kit::Orientation activityOrientation = kit::Orientation::Portrait;
    std::optional<kit::Orientation> progress_orientation;
    std::string imgActivityPath;
    kit::Image imgActivity;

    kit::ActivityIndicator* spinner() const;
    kit::Label* label() const;

private:
    kit::Rect windowBounds();
    void place(const ActivityLayout& layout);

    ActivityHost& host_;
    ActivityTexts texts_;
    bool showingLogo_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
