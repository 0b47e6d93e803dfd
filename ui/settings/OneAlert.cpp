/*
 * Puts at most one alert in front of a settings screen. The state is the screen's own alert
 * pointer and flag, reached through references. show sets both; a tap on OK or a call to close
 * clears them, and until then a further text is dropped.
 */
#include "ui/settings/OneAlert.h"

#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/View.h"

namespace settings {

void OneAlert::show(kit::ViewController& owner, const std::string& text, std::function<void()> then) {
    if (isAlertShow) {
        if (then) then();
        return;
    }
    auto alert = kit::make<kit::AlertController>("", text);
    std::weak_ptr<kit::ViewController> weak = owner.weak_from_this();
    // The OK handler outlives this call, so it holds the addresses of the screen's fields instead
    // of this object's.
    bool* shown = &isAlertShow;
    std::shared_ptr<kit::AlertController>* held = &msgAlert;
    // The flags belong to the screen: they are cleared only while it exists.
    alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default,
                                              [weak, shown, held, then](kit::AlertAction&) {
                                                  if (!weak.expired()) {
                                                      *shown = false;
                                                      held->reset();
                                                  }
                                                  if (then) then();
                                              }));
    msgAlert = alert;
    isAlertShow = true;
    if (owner.isViewLoaded() && owner.view()->window())
        owner.present(alert, true);
    else
        vm_log("%.*s: alert %s", int(owner.className().size()), owner.className().data(), text.c_str());
}

void OneAlert::close() {
    // An alert that was only logged has no presenting controller and needs no dismissal. The
    // `then` callback does not run here.
    if (msgAlert && msgAlert->presentingViewController()) msgAlert->dismiss(false);
    msgAlert.reset();
    isAlertShow = false;
}

}  // namespace settings
