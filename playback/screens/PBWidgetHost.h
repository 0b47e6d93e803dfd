// The playback widgets' host in the program, and the facts of the current session it answers
// from. The widget kit and the playback library each declare a container class of the same
// name, so the host's file sees only the widgets' one and asks the library through these.
#pragma once

#include "kit/Image.h"

namespace kit {
class View;
}

namespace screens {

// Installs the host (kept when one of ours is already installed).
void pbInstallWidgetHost();

// The current session's container: its root view (null without one) and its rotation state.
kit::View* pbCurrentContainerView();
bool pbCurrentContainerRotating();
// The host's picture `id` for the current session; null without a host.
kit::Image pbCurrentHostImage(int id);
bool pbIs16CutMode();
bool pbIsRTSPPlayback();

}  // namespace screens
