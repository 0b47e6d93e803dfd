// The library's timeline controller as the playback container holds it: a view and nothing more,
// for tests of the container and its host that need no timeline of their own.
#pragma once

#include <memory>

#include "kit/View.h"
#include "playback/engine/objects/PBScreens.h"

class StandInTimeLine : public PBTimeLineController {
public:
    std::shared_ptr<kit::View> view() override { return view_; }
    void didClickedButtonOKForPBCalendarController(void*) override {}
    void exitPBTimeLineController() override {}

    // The screen factory's timeline maker that makes one of these.
    static void registerAsTheTimeline() {
        pbScreens().makeTimeLineController = [](DeviceInfo&, kit::View& parent, const kit::Rect&, void*) {
            auto c = std::make_shared<StandInTimeLine>();
            parent.addSubview(c->view());
            return c;
        };
    }

private:
    std::shared_ptr<kit::View> view_ = kit::make<kit::View>();
};
