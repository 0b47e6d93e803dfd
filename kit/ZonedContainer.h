// A container controller whose screen is split into zones, each showing one child controller,
// with panels (further children) laid over the zones. Children follow the container's
// appearance: one hosted or laid over while the container is on screen appears at once, one
// taken away disappears. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "kit/ViewController.h"

namespace kit {

class ZonedContainer : public ViewController {
public:
    std::string_view className() const override { return "ZonedContainer"; }

    // Shows `child` in `zone` (a view of this container) at `frame`, in the zone's coordinates.
    // A child already shown there only takes the new frame; one held by another parent moves.
    void hostInZone(const std::shared_ptr<ViewController>& child, View& zone, Rect frame);
    // Lays `panel` over the zones at `frame` (container coordinates), fading it in over
    // `duration` seconds; `done` once it is fully shown.
    void showPanel(const std::shared_ptr<ViewController>& panel, Rect frame, double duration,
                   std::function<void()> done = {});
    // Fades `panel` out over `duration` seconds, then takes it away; `done` after it left.
    // A panel this container does not hold only gets `done`.
    void hidePanel(const std::shared_ptr<ViewController>& panel, double duration, std::function<void()> done = {});

    bool isOnScreen() const;

private:
    void adopt(const std::shared_ptr<ViewController>& child, View& into);
};

}  // namespace kit
