// The customer's look ("YEQ" style): navigation-bar buttons and titles in the theme grey, and
// one set of click handlers that sends each button to the right action of whatever screen
// shows it. The home screen calls the builders for the screens it decorates; a screen with
// actions of its own implements OemNavActions.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/NavigationController.h"

// The theme grey: red 54, green 52, blue 51.
inline constexpr kit::Color kThemeGrey = kit::Color::rgb255(54, 52, 51);

// What a click of an OEM navigation button does on a screen of a class.
enum class NavClickAction {
    Nothing,
    PopAnimated,
    CancelWithLeftItem,
    CancelWithNull,
    BrowserNavLeft,
    BackAction,
    ExportCheck,
    Reload,
    AddTo,
    RemoveAllLogs,
    ApplyWithRightItem,
    ApplyWithLeftItem,
    ApplyWithNull,
    CloseWithLeftItem,
};

NavClickAction navLeftClickAction(std::string_view screenClass, int browserViewType);
NavClickAction navRightClickAction(std::string_view screenClass);
NavClickAction navApplyClickAction(std::string_view screenClass);
NavClickAction navCancelClickAction(std::string_view screenClass);

// The actions the handlers call on a screen; a screen implements those it has.
class OemNavActions {
public:
    virtual ~OemNavActions() = default;
    virtual int viewType() const { return 0; }  // the web-page screen's kind
    virtual void cancelAction(kit::BarButtonItem* item) {}
    virtual void navLeftButtonClicked(kit::BarButtonItem* item) {}
    virtual void backAction() {}
    virtual void exportCheckButtonAction() {}
    virtual void reloadAction() {}
    virtual void addToAction() {}
    virtual void removeAllLogAction() {}
    virtual void applyAction(kit::BarButtonItem* item) {}
    virtual void closeAction(kit::BarButtonItem* item) {}
};

// The click handlers: the action for the screen's class, run on the screen.
NavClickAction yeq_navLeftButtonClicked(kit::ViewController& screen);
NavClickAction yeq_navRightButtonClicked(kit::ViewController& screen);
NavClickAction yeq_navApplyButtonClicked(kit::ViewController& screen);
NavClickAction yeq_navCancelButtonClicked(kit::ViewController& screen);

// A button of `size` showing picture `image` at `pictureFrame` (button coordinates), as a
// template in `tint` when given.
std::shared_ptr<kit::Button> yeq_imageButton(const std::string& image, kit::Size size, const kit::Rect& pictureFrame,
                                             std::optional<kit::Color> tint);

std::shared_ptr<kit::Button> yeq_setMainNavLeftButton(kit::ViewController& screen, bool sidebar);
std::shared_ptr<kit::Button> yeq_setMainNavRightButton(kit::ViewController& screen);
void yeq_setNavBackImage(kit::NavigationController& nav);
std::shared_ptr<kit::Button> yeq_replaceNavBackButton(kit::ViewController& screen);
std::shared_ptr<kit::Button> yeq_setExportRightImageButton(kit::ViewController& screen, bool checked);
std::shared_ptr<kit::Button> yeq_setNavRightImageButton(kit::ViewController& screen);
std::shared_ptr<kit::Button> yeq_setNavApplyButton(kit::ViewController& screen);
std::shared_ptr<kit::Button> yeq_setNavCancelButton(kit::ViewController& screen);
// Playback buttons by kind 0-5; any other kind gives a plain button.
std::shared_ptr<kit::Button> yeq_setPBNavRightButton(int kind);
void yeq_setNavTitle(kit::ViewController& screen, const std::string& title, bool white = false);
// The theme's bordered button look; `flag` 0, 1 or 2 also moves and sizes it.
void yeq_updateButtonStyle(kit::Button& button, int flag);
