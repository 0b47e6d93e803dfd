// The scenario rules opened over the live view: requests through the home screen's session,
// alerts over its presenter; the close is the live view's return path.
#include <atomic>
#include <memory>

#include "app/VistamoorAppDelegate.h"
#include "live/view/VideoViewController.h"
#include "ui/analytics/ScenarioViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeScreenHost.h"

namespace {

// Answers the scenario screen on behalf of two objects that can end independently: the home
// screen, checked with live() before home_ is used, and the live view, held weakly and locked anew
// on each call. With the needed one gone, a call gives false or null, or does nothing.
class HomeScenarioHost final : public HomeLiveScreenHost<analytics::ScenarioHost> {
public:
    using HomeLiveScreenHost::HomeLiveScreenHost;
    // live() has to stand first: the && then keeps home_ from being read after the home screen has
    // ended.
    bool bReturnRoot() const override { return live() && home_.bReturnRoot; }
    bool liveViewMarksOpen() const override {
        auto parent = parent_.lock();
        return parent && parent->bOpenScenario();
    }
    void scenarioClosed() override {
        if (auto parent = parent_.lock()) parent->handleScenarioClose();
    }
    std::shared_ptr<kit::ViewController> makeRulePage(const std::shared_ptr<analytics::ScenarioViewController>& owner,
                                                      const ZKV::_tagZKV_RuleTemplate* tmpl,
                                                      ZKV::_tagZKV_RuleItem* rule, bool isNew) override {
        return live() ? home_.makeRulePage(owner, tmpl, rule, isNew) : nullptr;
    }
};

}  // namespace

std::shared_ptr<kit::ViewController> AddressbookViewController::makeScenarioScreen(
    const std::shared_ptr<AddrItem>& entry, std::weak_ptr<VideoViewController> parent) {
    if (!entry) return nullptr;
    // The host gets a copy of the weak parent because the screen takes the original by move below;
    // moving it here would leave videoController empty.
    auto host = std::make_shared<HomeScenarioHost>(*this, delegate_, alive_, parent, isPad());
    auto screen = kit::make<analytics::ScenarioViewController>(host, 0);
    screen->curItem = entry;
    screen->videoController = std::move(parent);
    return screen;
}
