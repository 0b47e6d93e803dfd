// The home screen's bars: the bottom tool bar of five buttons, the pick tool bar (Cancel,
// Export, Add) and the side bar of seven buttons tagged 100-106 that slides in from the left.
// Plain views; AddressbookViewController adds them, moves them and answers their buttons.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "kit/Control.h"
#include "kit/View.h"

namespace kit {
class NavigationBar;
class SegmentedControl;
}  // namespace kit

namespace homebars {

// A bar button: its picture above its title, both centred, `spacing` points apart.
class BarButton : public kit::Button {
public:
    BarButton(const kit::Rect& frame, double spacing) : kit::Button(frame), spacing_(spacing) {}
    void layoutSubviews() override;

private:
    double spacing_;
};

kit::Color colorOf(const AppColor& c);

// The navigation bar as the home screen shows it: opaque, in the top-bar colour, with white
// title and items. The screens pushed over it (live view, playback) share the look.
void applyTopBarLook(kit::NavigationBar& bar, const AppCustomInfo& colors);
// A switch on that bar (the list mode, the calendar's Calendar/List): white, its selected
// segment titled in the bar's colour.
void styleListModeSwitch(kit::SegmentedControl& control, const AppCustomInfo& colors);

inline constexpr double kSideBarWidth = 66;
inline constexpr double kToolbarHeight = 55;
inline constexpr double kSideBarSlide = 0.2;     // seconds
inline constexpr double kPickBarFade = 0.6;      // seconds

// Side-bar tags.
enum SideTag : int { kInfo = 100, kSetting = 101, kCloud = 102, kExport = 103, kMedia = 104, kImport = 105, kICloud = 106 };
// Pick tool bar tags.
enum PickTag : int { kPickCancel = 1, kPickExport = 2, kPickAdd = 3 };
// Main tool bar tags.
enum MainTag : int { kAdd = 10, kEdit = 11, kPlay = 12, kPushStatus = 13, kPushLog = 14 };

// How far the centre of the side-bar button `tag` moves up on a window of that height.
double sideButtonLift(int tag, double windowHeight);
// The title of the information button: "資訊" reads "操作說明" (the localised key's text).
std::string infoTitle(const std::string& localized);

struct SideBarOptions {
    double height = 600;         // the table's
    double windowHeight = 844;
    bool showICloud = false;     // the iCloud list is usable and the program is the main one
    AppCustomInfo colors;
};
// The side bar at x -66 (hidden); `clicked` gets the button's tag.
std::shared_ptr<kit::View> makeSideBar(const SideBarOptions& options, std::function<void(int)> clicked);

// The main tool bar's five buttons, each `buttonWidth` wide, on a bar of the window's width.
std::shared_ptr<kit::View> makeMainToolbar(const kit::Rect& frame, double buttonWidth, const AppCustomInfo& colors,
                                           std::function<void(int)> clicked);
// The pick tool bar (alpha 0): Cancel, Export and Add, the last two on one place.
std::shared_ptr<kit::View> makePickToolbar(const kit::Rect& frame, bool widePhone, const AppCustomInfo& colors,
                                           std::function<void(int)> clicked);

}  // namespace homebars
