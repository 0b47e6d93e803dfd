// The one alert a settings screen shows at a time (its msgAlert and isAlertShow): a text with
// one OK button that clears both.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/AlertController.h"

namespace settings {

struct OneAlert {
    std::shared_ptr<kit::AlertController>& msgAlert;
    bool& isAlertShow;

    // Shows `text` over `owner` unless an alert shows already; without a window the text is
    // logged and the alert kept as if shown, so the screen's state is the same. `then` runs
    // when OK is tapped, or at once when another alert shows already.
    void show(kit::ViewController& owner, const std::string& text, std::function<void()> then = nullptr);
    // Dismisses the alert without animation and clears both.
    void close();
};

}  // namespace settings
