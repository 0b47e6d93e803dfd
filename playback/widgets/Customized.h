// The playback screens' look: the shared theme object and the themed base views. Style 0 keeps a
// view as kit draws it; any other style draws it clear, in the theme's colours, through the
// deferred offscreen drawing below.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/Bars.h"
#include "kit/Canvas.h"
#include "kit/Control.h"
#include "kit/TableView.h"
#include "kit/Timer.h"
#include "kit/View.h"

// Fixed colours and fonts of the themed path.
namespace theme {
inline constexpr kit::Color kBarTitle = kit::Color::rgb255(41, 171, 226);
inline constexpr kit::Color kToolbarBackground = kit::Color::rgb255(49, 46, 41);
inline constexpr kit::Color kTableBackground = kit::Color::rgb255(162, 162, 162);
inline constexpr kit::Color kCellText = kit::Color::rgb255(44, 40, 34);
inline constexpr kit::Color kCellDetailText = kit::Color::rgb255(44, 40, 34, 0.6);
inline constexpr kit::Color kDetailDisclosureTint = kit::Color::rgb255(0, 122, 255);
kit::Font barTitleFont();
}  // namespace theme

// The shared theme object. Main thread.
class CustomizedObject {
public:
    static CustomizedObject& currentCustomizedObject();
    // Empties every table and goes back to bundle 0.
    void internalInit();

    int bundle() const { return bundle_; }
    // Only bundle IDs 0 and 1 are stored; others are ignored.
    void switchBundle(int bundleID);
    void setBundlePath(const std::optional<std::string>& path, int bundleID);
    std::optional<std::string> bundlePathWithBundleID(int bundleID) const;
    std::optional<std::string> bundlePathForCurrBundleID() const { return bundlePathWithBundleID(bundle_); }
    static std::string bundle_Path() { return "VistamoorPlaybackResource.bundle/"; }

    // Style 1: the host's time-label background picture (id 65); null for other styles or without a host.
    kit::Image getImage(int style) const;
    std::optional<std::string> getImagePath(int style) const;
    std::optional<kit::Color> getLineColor(int style) const;
    std::optional<kit::Color> getBarTintColor(int style) const;

private:
    CustomizedObject() { internalInit(); }
    std::string styleKey(int style) const;

    int bundle_ = 0;
    std::map<std::string, std::string> bundleDictionary_;
    std::map<std::string, std::string> imageDictionary_;  // nothing fills it
    std::map<std::string, kit::Color> colorDictionary_, barTintColorDictionary_;  // nothing fills them
};

// The playback resource bundle's path once the theme object is set up; none before.
std::optional<std::string> utilityPBResourceBundle();

// ---- deferred offscreen drawing ----

// A view that draws its contents offscreen through drawThreadRect.
class DeferredDrawing {
public:
    virtual ~DeferredDrawing() = default;
    virtual void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) {}
};

// Queues drawContentsRect on the main loop and returns; the view may be gone by then.
void drawThreadRect(kit::View& view, const kit::Rect& rect);
// Draws `view`'s drawInternalRect into a bitmap of its bounds (screen scale, not opaque) and makes
// the bitmap the view's layer contents.
void drawContentsRect(kit::View& view, const kit::Rect& rect);

// ---- themed views ----

class CustomizedButton : public kit::Button {
public:
    explicit CustomizedButton(Type type = Type::Custom);
    static std::shared_ptr<CustomizedButton> buttonWithType(Type type) { return kit::make<CustomizedButton>(type); }
};

class CustomizedView : public kit::View, public DeferredDrawing {
public:
    CustomizedView(const kit::Rect& frame, int customizedStyle);
    int style() const { return style_; }
    void setCustomizedStyle(int style);
    void setCustomizedColor();
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;
    void layoutSubviews() override;

private:
    int style_ = 0;
    kit::Size drawnSize_;
};

class CustomizedToolbar : public kit::Toolbar, public DeferredDrawing {
public:
    CustomizedToolbar(const kit::Rect& frame, int customizedStyle);
    int style() const { return style_; }
    void setCustomizedStyle(int style);
    // Any colour becomes the theme's toolbar background, none becomes clear (every style).
    void setBackgroundColor(std::optional<kit::Color> color);
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;

private:
    int style_ = 0;
};

class CustomizedNavigationBar : public kit::NavigationBar, public DeferredDrawing {
public:
    CustomizedNavigationBar(const kit::Rect& frame, int customizedStyle);
    int style() const { return style_; }
    // Any colour becomes the theme picture of the style repeated (none without a picture), none
    // becomes clear.
    void setBackgroundColor(std::optional<kit::Color> color);
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;

private:
    int style_ = 0;
};

// Asked by a themed table before it reloads: a controller that answers yes while the user
// scrolls (and then reloads itself once scrolling stops).
class CustomizedReloadGate {
public:
    virtual ~CustomizedReloadGate() = default;
    virtual bool checkTableViewScrolling() = 0;
};

class CustomizedTableView : public kit::TableView, public DeferredDrawing {
public:
    static constexpr double kReloadSettle = 0.4;

    CustomizedTableView(const kit::Rect& frame, Style tableStyle, int customizedStyle);
    int style() const { return style_; }
    void setCustomizedStyle(int style);
    void setCustomizedColor();
    void setBackgroundColor(std::optional<kit::Color> color);
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;

    // Reloads unless reloads are refused, one is in progress or the delegate's user is scrolling;
    // the table then stays still for 0.4 s.
    void reloadData();
    // Reloads now when none is in progress, else queues one for the end of the current one.
    void validReloadData();
    void setDisableReloadData(bool disable) { disableReloadData_ = disable; }
    bool isReloadData() const { return isReloadData_; }
    int reloadDataCnt() const { return reloadDataCnt_; }
    void didFinishedReloadData();
    void didFinishedReloadDataThread();

private:
    int style_ = 0;
    bool isReloadData_ = false, disableReloadData_ = false;
    int reloadDataCnt_ = 0;
};

class CustomizedTableViewCell : public kit::TableViewCell, public DeferredDrawing {
public:
    CustomizedTableViewCell(Style cellStyle, std::string reuseIdentifier, int customizedStyle);
    int style() const { return style_; }
    void setBackgroundColor(std::optional<kit::Color> color);
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;

private:
    int style_ = 0;
};
