/*
 * Maps a panel id to a tagged view: the id is checked against a fixed table, then its registered
 * maker is tried, and a plain view fills in when there is no maker or the maker returns null.
 */
#include "live/controls/LivePanelFactory.h"

#include <algorithm>
#include <iterator>

#include "kit/Color.h"
#include "kit/View.h"
#include "live/controls/PanelState.h"

namespace livecontrols {

namespace {

constexpr int kToolbarPanels[] = {kPanelPlayback, kPanelSplit, kPanelChannel, kPanelAudio, kPanelLed,
                                  kPanelZirk,     kPanelRelay, kPanelDoor,    kPanelPreset};

}  // namespace

void LivePanelFactory::registerPanel(int id, PanelMaker maker) { makers_[id] = std::move(maker); }

bool LivePanelFactory::isToolbarPanel(int id) {
    return std::find(std::begin(kToolbarPanels), std::end(kToolbarPanels), id) != std::end(kToolbarPanels);
}

std::shared_ptr<kit::View> LivePanelFactory::make(const PanelRequest& request) const {
    // The table comes before the makers, so a maker registered under an id outside it is not
    // called here.
    if (!isToolbarPanel(request.id)) return nullptr;
    auto it = makers_.find(request.id);
    std::shared_ptr<kit::View> panel = it != makers_.end() ? it->second(request) : nullptr;
    if (!panel) panel = makeStandInPanel(request);
    // Set last for both kinds of panel, so this tag replaces one the maker may have set.
    panel->setTag(request.id);
    return panel;
}

std::shared_ptr<kit::View> makeStandInPanel(const PanelRequest& request) {
    auto panel = kit::make<kit::View>(request.frame);
    // The second-level panels are white in portrait and dark grey beside the landscape side bar.
    panel->setBackgroundColor(request.portrait ? kit::Color::white() : kit::Color::gray(0.12));
    panel->setClipsToBounds(true);
    return panel;
}

}  // namespace livecontrols
