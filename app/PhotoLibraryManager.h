// SLPhotoManager: the program's wrapper of the photo library. It asks for access at start-up
// and records the answer in the delegate's flags, creates the product's album, and loads an
// asset's picture for the local-media gallery.
#pragma once

#include <string>

#include "kit/PhotoLibrary.h"

// The delegate's photo-library flags; main thread.
struct PhotoAccessFlags {
    bool isRequestPhotoAccess = false;  // a permission request is pending
    bool isPhotoAlbumDenied = false;    // the user denied access; stays set for the run
};

class SLPhotoManager {
public:
    SLPhotoManager() = delete;

    // Sets isRequestPhotoAccess and asks for access; the answer is handled on the main loop:
    // the request flag cleared, the status logged by name, a denial recorded. `flags` must
    // outlive that (the delegate's own).
    static void requestAuth(PhotoAccessFlags& flags, kit::PhotoLibrary& library = kit::PhotoLibrary::shared());
    // Creates an album of that title unless one exists; logs "Create <title> OK" when the
    // change completes.
    static void createAlbum(const std::string& title, kit::PhotoLibrary& library = kit::PhotoLibrary::shared());
    // The asset's picture fitted inside the target size, handed to `completion` on the
    // library's thread (nothing for a video or a missing asset).
    static void loadImage(const std::string& assetId, int targetWidth, int targetHeight,
                          kit::PhotoLibrary::PictureHandler completion,
                          kit::PhotoLibrary& library = kit::PhotoLibrary::shared());

    // The log name of a status; null for a value outside the five.
    static const char* authorizationStatusName(kit::PhotoAuthorizationStatus status);
};
