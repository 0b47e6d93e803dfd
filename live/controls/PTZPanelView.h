// The feature bar on screen: a paged scroll view of 44-point image buttons for what PTZPanel
// offers, a row on white in portrait and a column on dark grey in landscape (always a column on
// tablets), with previous/next page arrows and separators. Touches go to the PTZPanel; the
// view only draws and routes them. Main thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/ScrollView.h"
#include "live/controls/PTZPanel.h"

namespace livecontrols {

// The buttons that open a third-level panel, in the order the down marker looks for the open one.
inline constexpr int kDownMarkerOrder[] = {kTagStream, kTagPreset,  kTagLED,   kTagAlarmOut, kTagIR,
                                           kTagShutterLevel, kTagHome, kTagDayNight, kTagLight, kTagNoise,
                                           kTagOptical, kTagColor, kTagImage, kTagRelay, kTagDoor};

// The bar's view tag among the live view's second-level panels.
inline constexpr int kPTZBarViewTag = 4;
inline constexpr double kPTZButtonSize = 44;
// The bar's depth across its buttons: a row's height, a column's width.
inline constexpr double kPTZBarDepth = 60, kPTZPadBarDepth = 52;
// Separators are tagged from here, one per button but the last, at most 36.
inline constexpr int kPTZSeparatorTag = 2000, kPTZMaxSeparators = 36;

struct PTZBarMetrics {
    bool tablet = false;
    int plusWidthIncrease = 0;  // the launch metrics' extra width of larger phones
    double windowWidth = 390;   // the window's shorter side, points
};

// The metrics of the screen the program runs on (kit::Screen).
PTZBarMetrics ptzBarMetricsForScreen();

// Buttons a page holds: 6; 7 on wide phones up to 375 points; 8 wider; 16 on tablets (15 when
// the bar has more than 16, leaving room for the arrow).
int ptzButtonsPerPage(const PTZBarMetrics& metrics, size_t buttonCount);

// The pictures of a button for the orientation and its device status (IR, alarm out and LED
// show the status in their pictures). Empty names: none set for that state.
struct PTZButtonImages {
    std::string normal, selected, disabled;
    bool operator==(const PTZButtonImages&) const = default;
};
PTZButtonImages ptzButtonImages(int tag, bool portrait, bool status);

class PTZPanelView : public kit::ScrollView {
public:
    PTZPanelView(std::shared_ptr<PTZPanel> panel, PTZBarMetrics metrics);
    ~PTZPanelView() override;

    // A bar ready to be shown as the live view's panel (tag 4): laid out from the panel's
    // current buttons in the orientation given, and again after each of the panel's rebuilds;
    // the caller sets the frame (frameIn) and adds it. Metrics default to the screen's.
    static std::shared_ptr<PTZPanelView> makePanel(std::shared_ptr<PTZPanel> panel, bool portrait,
                                                   PTZBarMetrics metrics = ptzBarMetricsForScreen());
    // The frame the bar takes at the bottom of `area` (portrait) or at its right edge.
    static kit::Rect frameIn(const kit::Rect& area, bool portrait, bool tablet);

    // Recreates the buttons from the panel (after its UpdateButtonPosition).
    void reload();
    // Takes the looks (selected, enabled, status pictures) from the panel; when its buttons
    // changed, recreates them on the next turn of the main loop.
    void refreshLooks();
    void OnOrientationChange(bool portrait);
    // Scrolls to page 0 without animation.
    void resetViewPos();
    // Removes every button and separator.
    void freeResource();
    // Selects or unselects the button with that tag, then places the down marker.
    void selectButton(int tag, bool flag);
    // The buttons of the open third-level panels selected, the other panel buttons not.
    void selectPanelButtons(const std::set<int>& tags);
    // Places the live view's down marker under the open panel's button: the first of the
    // panel buttons (kDownMarkerOrder) that is enabled and selected. Portrait: centred on it,
    // 8 points below the bar's top, in the bar's superview, and taken away when none is open;
    // landscape: only moved, 8 points right of the bar's left edge.
    void updateDownImageStatus();
    const std::shared_ptr<kit::ImageView>& imgDownBlack() const { return imgDownBlack_; }
    bool bShowArrow() const { return showArrow_; }

    bool isPortrait() const { return portrait_; }
    int level() const { return level_; }
    int totalLevel() const { return totalLevel_; }
    int perPage() const;
    const std::vector<std::shared_ptr<kit::Button>>& btnArray() const { return buttons_; }
    kit::Button* button(int tag) const;
    const kit::ImageView& imgLast() const { return *imgLast_; }
    const kit::ImageView& imgNext() const { return *imgNext_; }
    PTZPanel& panel() const { return *panel_; }

    void layoutSubviews() override;

private:
    class Delegate;
    std::shared_ptr<kit::Button> createButton(const PTZButton& b);
    void applyLook(kit::Button& button, const PTZButton& b) const;
    // The looks of the same buttons; false (nothing done) when the panel's buttons changed.
    bool takeLooks();
    void setButtonPos(bool withLines);
    void updateArrowButtonPos();
    void scrollEnded();
    double pageLength() const;

    std::shared_ptr<PTZPanel> panel_;
    PTZBarMetrics metrics_;
    std::shared_ptr<Delegate> delegate_;
    std::vector<std::shared_ptr<kit::Button>> buttons_;
    std::vector<std::shared_ptr<kit::ImageView>> lines_;
    std::shared_ptr<kit::ImageView> imgLast_, imgNext_, imgDownBlack_;
    std::set<int> openPanelButtons_;  // selected while their panel is open
    bool showArrow_ = false;
    bool portrait_ = true;
    int level_ = 0, totalLevel_ = 1;
    kit::Size laidOutFor_;
};

}  // namespace livecontrols
