// The one alert a settings screen shows at a time (its msgAlert and isAlertShow): a text with
// one OK button that clears both.
#pragma once

#include <memory>
#include <string>

#include "kit/AlertController.h"

namespace settings {

struct OneAlert {
    std::shared_ptr<kit::AlertController>& msgAlert;
    bool& isAlertShow;

    // Shows `text` over `owner` unless an alert shows already; without a window the text is
    // logged and the alert kept as if shown, so the screen's state is the same.
    void show(kit::ViewController& owner, const std::string& text);
    // Dismisses the alert without animation and clears both.
    void close();
};

}  // namespace settings
