// Opens the endless scroller's event gate for a test: a widget host whose container's root view
// takes touches. Its own file because the widget kit and the playback library each declare a
// container class of the same name.
#pragma once

namespace timelinetest {

struct ScopedOpenScrollGate {
    ScopedOpenScrollGate();
    ~ScopedOpenScrollGate();
};

}  // namespace timelinetest
