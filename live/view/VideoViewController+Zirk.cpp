// The image-settings menu (third panel 2100) made through the panel factory.
#include "live/view/VideoViewController.h"

void VideoViewController::registerZirkPanel() {}
