// Makes the live screen's second- and third-level panels by id, so that the live view creates
// and destroys them in one place (loadToolbar: / removeToolbar:) whichever class draws them.
// A registered maker gives the real panel; an id the screen knows but whose panel has no maker
// yet gets a stand-in: an empty view with the panel's tag, frame and background, which the
// panel steps (open, move the video, select buttons, close) drive as they would the real one.
// Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "kit/Geometry.h"

namespace kit {
class View;
}

namespace livecontrols {

struct PanelRequest {
    int id = 0;
    kit::Rect frame;
    bool portrait = true;
};

using PanelMaker = std::function<std::shared_ptr<kit::View>(const PanelRequest&)>;

class LivePanelFactory {
public:
    // Replaces any maker of `id`.
    void registerPanel(int id, PanelMaker maker);
    bool hasMaker(int id) const { return makers_.count(id) != 0; }
    // The panel of `id` with its tag set; null for an id that is no panel of the live screen.
    std::shared_ptr<kit::View> make(const PanelRequest& request) const;

    // The ids loadToolbar: creates (8, 17, 900, 1800, 1900, 2100, 2600, 2700, 3000).
    static bool isToolbarPanel(int id);

private:
    std::map<int, PanelMaker> makers_;
};

// The empty view that stands for a panel without a maker.
std::shared_ptr<kit::View> makeStandInPanel(const PanelRequest& request);

}  // namespace livecontrols
