// The home screen's side of the local media gallery: the grid opened from the side bar's
// Media entry, and its closing when the program goes to the background.
#include <utility>

#include "app/ActivityOverlay.h"
#include "app/PhotoLibraryManager.h"
#include "app/VistamoorAppDelegate.h"
#include "kit/NavigationController.h"
#include "kit/PhotoLibrary.h"
#include "kit/Screen.h"
#include "live/view/BKController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/GalleryViewController.h"
#include "ui/home/TSAssetsViewController.h"

namespace {
// The album is created and the grid configured under this one title, so the two must stay the
// same.
constexpr const char* kAlbumTitle = "Vistamoor";
}

void AddressbookViewController::createAlbumOnce() {
    // The exchange sets the flag and hands back its old value, so only the first call gets past
    // this line. Later calls return whatever came of that first request.
    if (std::exchange(bCreateAlbum, true)) return;
    SLPhotoManager::createAlbum(kAlbumTitle);
}

std::shared_ptr<kit::ViewController> AddressbookViewController::makeGalleryScreen() {
    TSAssetsViewController::Services services;
    services.library = &kit::PhotoLibrary::shared();
    services.mediaScale = delegate_.fMediaScale;
    services.isPad = delegate_.isPadModel;
    services.isIphoneX = delegate_.isIphoneX;
    services.strOK = delegate_.strOK.empty() ? "OK" : delegate_.strOK;
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    services.showActivityView = [this, alive](int kind) {
        if (alive.lock()) activity_->showActivityView(kind);
    };
    services.hideActivityView = [this, alive] {
        if (alive.lock()) activity_->hideActivityView();
    };
    // The pager needs nothing from the home screen, so it captures nothing and has no alive check.
    // The row must not be negative: -1 would turn into a huge size_t index.
    services.makePager = [](const GalleryDay& day, int row) -> std::shared_ptr<kit::ViewController> {
        return GalleryViewController::make(day, size_t(row));
    };
    // The grid gets false when the home screen is gone, when there is no tablet root, or when the
    // root did not close the panel.
    services.closePanel = [this, alive](const std::shared_ptr<kit::ViewController>& grid) {
        if (!alive.lock()) return false;
        auto root = tabletRoot();
        return root && root->closePanel(grid);
    };
    auto grid = std::make_shared<TSAssetsViewController>(std::move(services));
    grid->configureWithAlbumName(kAlbumTitle);
    return grid;
}

void AddressbookViewController::closeGallery() {
    if (auto root = tabletRoot()) {
        // The cast gives null for an empty slot as well as for a panel of another type, and then
        // nothing is closed.
        if (auto grid = std::dynamic_pointer_cast<TSAssetsViewController>(root->panelSlot(liveview::padroot::kPanelGallery)))
            grid->closeSelf();
        // With a tablet root the navigation stack is left alone, even if no grid was found.
        return;
    }
    auto* nav = navigationController();
    if (!nav) return;
    // Returning at the first grid also ends the loop, so it never goes on over a stack that
    // closeSelf may have changed.
    for (const auto& screen : nav->viewControllers())
        if (auto grid = std::dynamic_pointer_cast<TSAssetsViewController>(screen)) return grid->closeSelf();
    // Reached only when the stack holds no grid; whatever is above the root screen is then popped
    // without animation.
    nav->popToRootViewController(false);
}
