// The program's own services for the delegate: the tunnel library, the network status over the
// reachability monitor, the photo library manager and HTTP over kit's URL session. The
// subsystems not built yet (cloud, activity overlay, tone, version check) keep their stand-ins.
#pragma once

#include "app/AppServices.h"

AppServices standardServices();
