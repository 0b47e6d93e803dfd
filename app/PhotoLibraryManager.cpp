/*
 * Forwards photo-library work to the `kit::PhotoLibrary` handed in and keeps no state of its own.
 * The permission answer takes two hops, from the library's handler to a block posted on the main
 * loop, and only there are the caller's flags changed again and the status turned into its log
 * name.
 */
#include "app/PhotoLibraryManager.h"

#include "compat/Log.h"
#include "kit/RunLoop.h"

const char* SLPhotoManager::authorizationStatusName(kit::PhotoAuthorizationStatus status) {
    switch (status) {
    case kit::PhotoAuthorizationStatus::NotDetermined: return "PHAuthorizationStatusNotDetermined";
    case kit::PhotoAuthorizationStatus::Restricted: return "PHAuthorizationStatusRestricted";
    case kit::PhotoAuthorizationStatus::Denied: return "PHAuthorizationStatusDenied";
    case kit::PhotoAuthorizationStatus::Authorized: return "PHAuthorizationStatusAuthorized";
    case kit::PhotoAuthorizationStatus::Limited: return "PHAuthorizationStatusLimited";
    }
    return nullptr;
}

void SLPhotoManager::requestAuth(PhotoAccessFlags& flags, kit::PhotoLibrary& library) {
    flags.isRequestPhotoAccess = true;
    library.requestAuthorization([&flags](kit::PhotoAuthorizationStatus status) {
        // The flags belong to the main thread, so the answer is posted there instead of being
        // written in the library's handler.
        kit::RunLoop::main().post([&flags, status] {
            flags.isRequestPhotoAccess = false;
            // A status without a name is not logged, as a null pointer must not reach "%s".
            if (const char* name = authorizationStatusName(status)) vm_log("%s", name);
            // A later grant in the settings does not clear a denial within the run.
            if (status == kit::PhotoAuthorizationStatus::Denied) flags.isPhotoAlbumDenied = true;
        });
    });
}

void SLPhotoManager::createAlbum(const std::string& title, kit::PhotoLibrary& library) {
    if (library.albumWithTitle(title)) return;
    // The title is captured by value because the handler may run after the caller's string is
    // gone.
    library.createAlbum(title, [title](bool, const std::string&) { vm_log("Create %s OK", title.c_str()); });
}

void SLPhotoManager::loadImage(const std::string& assetId, int targetWidth, int targetHeight,
                               kit::PhotoLibrary::PictureHandler completion, kit::PhotoLibrary& library) {
    library.requestImage(assetId, targetWidth, targetHeight, std::move(completion));
}
