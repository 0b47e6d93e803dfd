// Bars: the navigation bar with its items (title, back button, left and right buttons) and the
// toolbar. Items are plain objects; the bars make the buttons that show them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/View.h"

namespace kit {

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class Style { Plain, Done };
    enum class SystemItem {
        Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks,
        Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo
    };
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Style style = Style::Plain, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(Image image, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    static std::shared_ptr<BarButtonItem> flexibleSpace();
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const Image& image() const { return image_; }
    void setImage(Image i);
    Style style() const { return style_; }
    std::optional<SystemItem> systemItem() const { return system_; }
    const std::shared_ptr<View>& customView() const { return custom_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    std::optional<Color> tintColor;
    double width = 0;  // fixed space, or a button's width (0: its own)
    int tag = 0;
    Action action;

    bool isSpace() const {
        return system_ == SystemItem::FlexibleSpace || system_ == SystemItem::FixedSpace;
    }
    // Runs the action as a tap would (enabled items only).
    void press();
    // The view a bar shows for it: the custom view, or a button made once.
    std::shared_ptr<View> view();

private:
    void update();
    std::string title_;
    Image image_;
    Style style_ = Style::Plain;
    std::optional<SystemItem> system_;
    std::shared_ptr<View> custom_;
    std::shared_ptr<Button> button_;
    bool enabled_ = true;
};

using BarItems = std::vector<std::shared_ptr<BarButtonItem>>;

class NavigationItem {
public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v);
    const BarItems& leftBarButtonItems() const { return left_; }
    const BarItems& rightBarButtonItems() const { return right_; }
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    void setLeftBarButtonItems(BarItems items);
    void setRightBarButtonItems(BarItems items);
    // What the next screen's back button says for this one.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::optional<std::string>& backButtonTitle() const { return backTitle_; }
    void setBackButtonTitle(std::optional<std::string> t);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool on);

    // Inside kit: the bar showing this item listens here.
    std::function<void()> onChange;

private:
    void changed() {
        if (onChange) onChange();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    BarItems left_, right_;
    std::shared_ptr<BarButtonItem> back_;
    std::optional<std::string> backTitle_;
    bool hidesBack_ = false;
};

// A bar's look in one state (the platform's appearance object).
struct BarAppearance {
    Color backgroundColor = Color::rgb255(248, 248, 248, 0.94);
    Image backgroundImage;
    Color titleColor = Color::black();
    Font titleFont = Font::boldSystem(17);
    Color shadowColor = Color::gray(0, 0.3);  // the hairline under the bar
};

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    NavigationBar();

    // The item stack: the top one is shown, the one below names the back button.
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }

    const BarAppearance& standardAppearance() const { return standard_; }
    void setStandardAppearance(const BarAppearance& a);
    // Used while the screen's content is scrolled to its top edge; the standard one when unset.
    const std::optional<BarAppearance>& scrollEdgeAppearance() const { return scrollEdge_; }
    void setScrollEdgeAppearance(std::optional<BarAppearance> a);
    // Shorthands over the standard appearance.
    void setBarTintColor(Color c);
    void setTitleTextAttributes(Color color, std::optional<Font> font = {});
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on);
    const Image& backIndicatorImage() const { return backIndicator_; }
    void setBackIndicatorImage(Image image);

    // Called when the back button is tapped.
    std::function<void()> onBack;
    // The views now shown (for tests): title, back button, left and right item views.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    std::vector<std::shared_ptr<View>> itemViews() const;
    View* titleViewShown() const;

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : bounds().width(), kHeight}; }
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    void rebuild();
    std::vector<std::shared_ptr<NavigationItem>> items_;
    BarAppearance standard_;
    std::optional<BarAppearance> scrollEdge_;
    bool translucent_ = true;
    Image backIndicator_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<View>> left_, right_;
};

class Toolbar : public View {
public:
    static constexpr double kHeight = 44;
    Toolbar();
    explicit Toolbar(const Rect& frame);

    const BarItems& items() const { return items_; }
    void setItems(BarItems items);
    Color barTintColor() const { return barTint_; }
    void setBarTintColor(Color c);

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : bounds().width(), kHeight}; }
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    BarItems items_;
    std::vector<std::shared_ptr<View>> views_;
    Color barTint_ = Color::rgb255(248, 248, 248, 0.94);
};

}  // namespace kit
