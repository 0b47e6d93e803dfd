// The screens pushed over the live view keep its white bar items while they show:
// the live view hands the bar's tint back as it is covered, and takes it again on return.
#pragma once

#include "kit/Color.h"
#include "kit/NavigationController.h"
#include "kit/ViewController.h"

namespace app {

inline void whiteBarItems(kit::ViewController& screen) {
    if (auto* nav = screen.navigationController()) nav->navigationBar().setTintColor(kit::Color::white());
}

// Leaving its navigation, the screen hands the bar's own tint back (the live view below, if
// it shows again, takes white once more).
inline void restoreBarItems(kit::ViewController& screen) {
    if (auto* nav = screen.navigationController(); nav && screen.isMovingFromParent()) nav->navigationBar().clearTintColor();
}

}  // namespace app
