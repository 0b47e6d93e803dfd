/*
 * Builds the home screen's three bars from small constant tables and colours them and the
 * navigation bar from AppCustomInfo. Each maker walks its table, has barButton tint the pictures
 * for each state, sets the tag and adds the button to a plain view handed to the caller. Nothing
 * here keeps a bar: a tap calls the caller's `clicked` with the tag, so the tags are the link
 * back. The colours are read while building, so later changes to AppCustomInfo do not reach a
 * finished bar.
 */
#include "ui/home/HomeBars.h"

#include "app/NavigationShell.h"
#include "kit/Bars.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/Localized.h"

namespace homebars {

// The base layout runs first, because the frames set below must replace its own. The title row is
// a fixed 13 points and counts, with the gap, only when there is text. In a 64-point button with a
// picture 30 high and spacing 1 the block is 30 + 1 + 13 = 44, so the picture starts at 10 and the
// title at 41; without a title the picture starts at 17.
void BarButton::layoutSubviews() {
    kit::Button::layoutSubviews();
    const kit::Rect b = bounds();
    const kit::Size image = currentImage().isNull() ? kit::Size{0, 0} : currentImage().size();
    const double titleHeight = titleLabel().text().empty() ? 0 : 13;
    const double total = image.height + (titleHeight > 0 ? spacing_ + titleHeight : 0);
    const double top = (b.height() - total) / 2;
    imageView().setFrame({(b.width() - image.width) / 2, top, image.width, image.height});
    titleLabel().setFrame({0, top + image.height + spacing_, b.width(), titleHeight});
    titleLabel().setTextAlignment(kit::TextAlignment::Center);
}

kit::Color colorOf(const AppColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

void applyTopBarLook(kit::NavigationBar& bar, const AppCustomInfo& colors) {
    kit::BarAppearance look = bar.standardAppearance();
    look.backgroundColor = colorOf(colors.mainTopBarColor);
    look.titleColor = kit::Color::white();
    bar.setStandardAppearance(look);
    bar.setScrollEdgeAppearance(look);
    bar.setTintColor(kit::Color::white());
    // The gallery's pager leaves the bar see-through.
    bar.setAlpha(1);
}

void styleListModeSwitch(kit::SegmentedControl& control, const AppCustomInfo& colors) {
    control.setTintColor(kit::Color::white());
    ensureiOS12Style(control, 0, colorOf(colors.mainTopBarColor));
}

double sideButtonLift(int tag, double windowHeight) {
    // The buttons' order from top to bottom, not by tag: Import (105) stands before Media (104).
    // It has to match the items in makeSideBar, since the lift grows with the place. At height 568
    // the step is 6 and Export, the fourth, rises 24; at 480 the step is 10 and it rises 40. The
    // 72-point pitch thus shrinks to 66 or 62.
    static const int order[] = {kInfo, kSetting, kCloud, kExport, kImport, kMedia, kICloud};
    if (windowHeight > 568) return 0;
    const double step = windowHeight <= 480 ? 10 : 6;
    for (int i = 0; i < 7; ++i)
        if (order[i] == tag) return step * (i + 1);
    return 0;
}

std::string infoTitle(const std::string& localized) {
    return localized == "資訊" ? kit::localized("操作說明") : localized;
}

namespace {

std::shared_ptr<BarButton> barButton(const kit::Rect& frame, const std::string& image, const std::string& selected,
                                     const std::string& title, double spacing, const AppCustomInfo& colors) {
    auto button = kit::make<BarButton>(frame, spacing);
    const kit::Image normal = kit::Image::named(image).tinted(kit::Color::white());
    button->setImage(normal);
    // Without a name no picture is set for the selected state, though the selected title colour
    // still is.
    if (!selected.empty()) {
        const kit::Image chosen = kit::Image::named(selected).tinted(colorOf(colors.mainTitleSelectColor));
        button->setImage(chosen, kit::StateSelected);
    }
    button->setImage(kit::Image::named(image).tinted(colorOf(colors.mainTitleDisableColor)), kit::StateDisabled);
    button->setTitle(title);
    button->titleLabel().setFont(kit::Font::system(10));
    button->setTitleColor(kit::Color::white());
    button->setTitleColor(colorOf(colors.mainTitleSelectColor), kit::StateSelected);
    button->setTitleColor(colorOf(colors.mainTitleDisableColor), kit::StateDisabled);
    return button;
}

}  // namespace

std::shared_ptr<kit::View> makeSideBar(const SideBarOptions& o, std::function<void(int)> clicked) {
    auto bar = kit::make<kit::View>(kit::Rect{-kSideBarWidth, 0, kSideBarWidth, o.height});
    bar->setBackgroundColor(colorOf(o.colors.mainTopBarColor));
    struct Item {
        int tag;
        const char* image;
        const char* title;
    };
    static const Item items[] = {{kInfo, "leftbar_info", "Information"}, {kSetting, "leftbar_setting", "Setting"},
                                 {kCloud, "leftbar_cloud", ""},          {kExport, "leftbar_export", "Export"},
                                 {kImport, "leftbar_import", "Import"},  {kMedia, "leftbar_media", "Media"},
                                 {kICloud, "leftbar_icloud", ""}};
    const double pitch = 72;
    for (int i = 0; i < 7; ++i) {
        const Item& item = items[i];
        std::string title = item.title[0] ? kit::localized(item.title) : std::string();
        if (item.tag == kInfo) title = infoTitle(title);
        // On a tall window Export, at index 3, stands at 8 + 3 * 72 = 224; at window height 568
        // its lift of 24 puts it at 200.
        auto button = barButton({0, 8 + i * pitch - sideButtonLift(item.tag, o.windowHeight), kSideBarWidth, 64},
                                item.image, "", title, 1, o.colors);
        if (item.tag == kInfo) {
            button->titleLabel().setNumberOfLines(1);
            button->titleLabel().setAdjustsFontSizeToFitWidth(true);
            button->titleLabel().setMinimumScaleFactor(0.5);
            button->titleLabel().setLineBreakMode(kit::LineBreakMode::TruncateTail);
        }
        // Has to follow barButton, which already gave the disabled title another colour.
        if (item.tag == kExport) button->setTitleColor(colorOf(o.colors.leftBarTitleDisableColor), kit::StateDisabled);
        if (item.tag == kICloud) button->setHidden(!o.showICloud);
        button->setTag(item.tag);
        // `clicked` is copied into the button, as the parameter is gone once this function
        // returns. It must hold a function, because calling an empty std::function throws.
        button->addAction(kit::TouchUpInside, [clicked, tag = item.tag](kit::Control&) { clicked(tag); });
        bar->addSubview(button);
    }
    return bar;
}

std::shared_ptr<kit::View> makeMainToolbar(const kit::Rect& frame, double buttonWidth, const AppCustomInfo& colors,
                                           std::function<void(int)> clicked) {
    auto bar = kit::make<kit::View>(frame);
    bar->setBackgroundColor(colorOf(colors.mainBottomBarColor));
    struct Item {
        int tag;
        const char* image;
        const char* selected;
        const char* title;
    };
    static const Item items[] = {{kAdd, "addr_add", "", "Add"},
                                 {kEdit, "addr_edit", "addr_edit2", "Edit"},
                                 {kPlay, "addr_play", "addr_play2", "Play"},
                                 {kPushStatus, "addr_pushstatus", "addr_pushstatus2", "Push Status"},
                                 {kPushLog, "addr_pushlog", "", "Push Log"}};
    for (int i = 0; i < 5; ++i) {
        const Item& item = items[i];
        auto button = barButton({i * buttonWidth, 0, buttonWidth, kToolbarHeight}, item.image, item.selected,
                                kit::localized(item.title), 2, colors);
        button->setTag(item.tag);
        button->addAction(kit::TouchUpInside, [clicked, tag = item.tag](kit::Control&) { clicked(tag); });
        bar->addSubview(button);
    }
    return bar;
}

std::shared_ptr<kit::View> makePickToolbar(const kit::Rect& frame, bool widePhone, const AppCustomInfo& colors,
                                           std::function<void(int)> clicked) {
    auto bar = kit::make<kit::View>(frame);
    bar->setBackgroundColor(colorOf(colors.mainBottomBarColor));
    bar->setAlpha(0);
    const double left = widePhone ? 50 : 30, right = widePhone ? 235 : 175;
    struct Item {
        int tag;
        double x;
        const char* image;
        const char* title;
    };
    // Not static, unlike the tables above, because x depends on `widePhone`. Export and Add are
    // both left visible, Add on top as the later one, so which of them shows is up to the caller.
    // With buttons 115 wide, Cancel covers 50 to 165 on a wide phone and the other two 235 to 350.
    const Item items[] = {{kPickCancel, left, "addr_cancel", "Cancel"},
                          {kPickExport, right, "addr_export", "Export"},
                          {kPickAdd, right, "addr_add", "Add"}};
    for (const Item& item : items) {
        auto button = barButton({item.x, 0, 115, kToolbarHeight}, item.image, "", kit::localized(item.title), 2, colors);
        button->setTag(item.tag);
        button->addAction(kit::TouchUpInside, [clicked, tag = item.tag](kit::Control&) { clicked(tag); });
        bar->addSubview(button);
    }
    return bar;
}

}  // namespace homebars
