// The relay and preset panels (third panels 2600 and 3000) made through the panel factory.
#include "live/view/VideoViewController.h"

void VideoViewController::registerRelayPanels() {}
