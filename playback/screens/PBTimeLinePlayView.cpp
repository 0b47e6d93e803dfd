#include "playback/screens/PBTimeLinePlayView.h"
