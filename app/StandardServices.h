// The program's own services for the delegate: the tunnel library, the network status over the
// reachability monitor, the photo library manager, HTTP over kit's URL session and the tones
// over kit's system sounds. The program's main adds the activity overlay and the version check;
// the cloud account engine keeps its stand-in; main puts in the cloud library's record storage
// and push registration (cloud::PushRegistrar, which needs the push server setting).
#pragma once

#include <memory>

#include "app/AppServices.h"
#include "kit/Reachability.h"

AppServices standardServices();

// The network status over the internet connection's monitor, or over `monitor` when given.
std::shared_ptr<NetworkStatusService> standardNetworkStatus(std::shared_ptr<kit::Reachability> monitor = nullptr);

// The tones of resources/sounds played through kit::SystemSound (the choice list previews them).
std::shared_ptr<NotificationSound> systemToneSound();
