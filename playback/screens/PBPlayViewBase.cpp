#include "playback/screens/PBPlayViewBase.h"
