/*
 * Puts up a two-button alert and arms a one-shot timer beside it; an answer stops the timer and
 * runs choose, while the timeout closes the alert and chooses nothing.
 */
#include "discovery/SelectNetworkQuestion.h"

#include "kit/Localized.h"
#include "kit/View.h"

namespace discovery {

void askSelectNetwork(kit::ViewController& owner, std::shared_ptr<kit::AlertController>& msgAlert, bool& isAlertShow,
                      std::shared_ptr<kit::Timer>& timer, compat::Nanos timeout, std::function<void(bool ddns)> choose) {
    if (isAlertShow) return;
    auto alert = kit::make<kit::AlertController>("", kit::localized("Select network"));
    std::weak_ptr<kit::ViewController> weak = owner.weak_from_this();
    // The lambdas outlive this call, so they keep addresses; these must lie inside the owner, as
    // locking weak is the only test of lifetime made before they are used.
    std::shared_ptr<kit::AlertController>* held = &msgAlert;
    bool* shown = &isAlertShow;
    std::shared_ptr<kit::Timer>* closer = &timer;
    auto answer = [weak, held, shown, closer, choose](bool ddns) {
        auto keep = weak.lock();
        if (!keep) return;
        if (*closer) (*closer)->invalidate();
        closer->reset();
        held->reset();
        *shown = false;
        choose(ddns);
    };
    alert->addAction(kit::AlertAction::create(kit::localized("Local IP"), kit::AlertAction::Style::Default,
                                              [answer](kit::AlertAction&) { answer(false); }));
    alert->addAction(kit::AlertAction::create(kit::localized("DDNS"), kit::AlertAction::Style::Cancel,
                                              [answer](kit::AlertAction&) { answer(true); }));
    msgAlert = alert;
    isAlertShow = true;
    // With no window nothing is presented, yet the flag and the timer are set, so further
    // questions are turned away until the timeout.
    if (owner.isViewLoaded() && owner.view()->window()) owner.present(alert, true);
    timer = kit::Timer::scheduled(timeout, false, [weak, held, shown, closer](kit::Timer&) {
        auto keep = weak.lock();
        if (!keep || !*shown) return;
        // An alert that was not presented is just dropped.
        if (*held && (*held)->presentingViewController()) (*held)->dismiss(true);
        held->reset();
        *shown = false;
        closer->reset();
    });
}

}  // namespace discovery
