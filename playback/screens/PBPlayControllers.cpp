#include "playback/screens/PBPlayControllers.h"
#include "playback/screens/PBTimeLinePlayView.h"
