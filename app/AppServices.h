// The neighbouring subsystems and services the application delegate calls, gathered so that a
// program, a test or a later subsystem supplies its own. nullServices() gives stand-ins that do
// nothing (the tunnel answers success, the network is unreachable, no tone plays, no HTTP
// request reaches anything, no push registration is removed).
#pragma once

#include <memory>

#include "app/CloudSeam.h"
#include "app/DelegateServices.h"
#include "app/HttpSeam.h"
#include "app/PushSeam.h"
#include "app/TunnelSeam.h"

struct AppServices {
    std::shared_ptr<TunnelLibrary> tunnel;
    std::shared_ptr<CloudRecordStorage> cloudRecords;
    // None unless the program sets one (the account client); callers check.
    std::shared_ptr<CloudAccountEngine> cloudEngine;
    std::shared_ptr<ActivityIndicator> activity;
    std::shared_ptr<NetworkStatusService> network;
    std::shared_ptr<NotificationSound> sound;
    std::shared_ptr<VersionCheck> versionCheck;
    std::shared_ptr<PhotoLibraryAccess> photoLibrary;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<PushRegistration> push;

    static AppServices nullServices();
    // Fills every missing member with its stand-in.
    AppServices withStandIns() const;
};
