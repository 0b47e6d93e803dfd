// The web views of the live view: the home-automation strip, the lightweight camera's PTZ page
// and the font page of the door panel.
#include "live/view/VideoViewController.h"

void VideoViewController::finishQueriesForHA() {}
