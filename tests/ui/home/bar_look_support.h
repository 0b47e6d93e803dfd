// The home screen's navigation bar as a user sees it: the bar's colours, the tint its items
// and the list-mode switch draw in, and a picture of the bar, so a test can tell that another
// screen handed the bar back as the home screen shows it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/AppSettings.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/NavigationController.h"
#include "kit/Render.h"
#include "tests/ui/home/render_compare.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeBars.h"

namespace homebar {

struct BarLook {
    kit::Color background, title, tint;
    double alpha = 1;
    bool hidden = false;
    kit::Color segmentFill, selectedTitle, normalTitle;  // the list-mode switch
    friend bool operator==(const BarLook&, const BarLook&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const kit::Color& c) {
    return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
inline void PrintTo(const BarLook& l, std::ostream* os) {
    *os << "{background " << l.background << ", title " << l.title << ", tint " << l.tint << ", alpha " << l.alpha
        << (l.hidden ? ", hidden" : "") << ", segment fill " << l.segmentFill << ", selected title "
        << l.selectedTitle << ", title " << l.normalTitle << "}";
}

inline BarLook barLook(kit::NavigationController& navigation, AddressbookViewController& home) {
    kit::NavigationBar& bar = navigation.navigationBar();
    BarLook look;
    look.background = bar.standardAppearance().backgroundColor;
    look.title = bar.standardAppearance().titleColor;
    look.tint = bar.tintColor();
    look.alpha = bar.alpha();
    look.hidden = navigation.isNavigationBarHidden();
    if (kit::SegmentedControl* s = home.segmentedControl.get()) {
        look.segmentFill = s->selectedSegmentTintColor.value_or(s->tintColor());
        look.selectedTitle = s->titleColor(kit::StateSelected);
        look.normalTitle = s->titleColor(kit::StateNormal);
    }
    return look;
}

// The home screen's own look: the top-bar colour, white title and items; the switch white with
// its selected segment titled in the bar's colour, so every title reads.
inline BarLook homeLook(const AppCustomInfo& colors) {
    const kit::Color bar = homebars::colorOf(colors.mainTopBarColor), white = kit::Color::white();
    return {bar, white, white, 1, false, white, bar, white};
}

// The bar with what it shows, drawn as the window would.
inline kit::Image barPicture(kit::NavigationController& navigation) {
    kit::NavigationBar& bar = navigation.navigationBar();
    bar.layoutIfNeeded();
    return kit::renderToImage(bar, 1);
}

// How many pixels of two pictures differ visibly.
inline size_t differingPixels(const kit::Image& a, const kit::Image& b) { return hometest::differingPixels(a, b, 16); }

}  // namespace homebar
