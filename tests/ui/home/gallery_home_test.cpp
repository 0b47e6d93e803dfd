// The gallery reached from the home screen: the side bar's Media entry opens the grid of the
// product album; going to the background closes it; a return goes through the dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "HomeScreenFixture.h"
#include "kit/PhotoLibrary.h"
#include "tests/ui/home/bar_look_support.h"
#include "tests/ui/home/gallery_fixture.h"
#include "ui/home/HomeBars.h"
#include "ui/home/TSAssetsViewController.h"
#include "tablet_root_support.h"

namespace {

// The program's photo library, in a folder of this test binary's own.
struct SharedLibraryFolder {
    SharedLibraryFolder() { kit::PhotoLibrary::setSharedRoot(dir.path() + "/Photos"); }
    hometest::TempDir dir;
};

class GalleryFromHome : public hometest::HomeScreenTest {
protected:
    void openBook() {
        static SharedLibraryFolder folder;
        loadFixture("new_schema.sql");
        launch([](AppSettingContent& s) { s.updatedDBV1027 = s.updatedDBV1035 = true; });
        openScreen();
    }
    void pass(double seconds) {
        clock.advance(std::chrono::milliseconds(int64_t(seconds * 1000)));
        kit::RunLoop::main().runUntilIdle();
    }
};

TEST_F(GalleryFromHome, MediaInTheSideBarOpensTheGridAndTheBackgroundClosesIt) {
    openBook();
    home->LeftBarButtonClicked(homebars::kMedia);
    pass(0.5);
    EXPECT_EQ(home->iViewState(), home::kStateGallery);
    auto* grid = dynamic_cast<TSAssetsViewController*>(navigation->topViewController());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->albumName, "Vistamoor");

    home->handleAppInBackGround();
    pass(0.5);
    EXPECT_EQ(navigation->topViewController(), home.get());
    returnToHome();
    EXPECT_EQ(home->iViewState(), home::kStateList);
}

// On a tablet the grid is a panel over the whole root container that leaves the zones as they
// are; its close button, or the background, takes it away.
TEST_F(GalleryFromHome, OnATabletTheGridIsAPanelThatDoesNotDimTheZones) {
    hometest::TabletScreen tablet;
    openBook();
    hometest::TabletRoot shell(*home, navigation, *window, *delegate);
    const auto& root = shell.root;
    for (int round = 0; round < 2; ++round) {
        home->LeftBarButtonClicked(homebars::kMedia);
        pass(0.5);
        auto grid = std::dynamic_pointer_cast<TSAssetsViewController>(root->panelSlot(liveview::padroot::kPanelGallery));
        ASSERT_TRUE(grid);
        EXPECT_EQ(home->iViewState(), home::kStateGallery);
        EXPECT_EQ(navigation->topViewController(), home.get()) << "not pushed";
        EXPECT_EQ(grid->navigationController()->view()->frame(), root->getScreenRect());
        EXPECT_EQ(root->padAnimation(), liveview::padroot::kPanelOpen);
        EXPECT_DOUBLE_EQ(root->leftZoneView()->alpha(), 1.0);
        EXPECT_TRUE(root->leftZoneView()->isUserInteractionEnabled());
        EXPECT_TRUE(root->videoViewCtrl()->view()->isUserInteractionEnabled());
        ASSERT_TRUE(grid->padRightButton());
        EXPECT_EQ(grid->navigationItem().leftBarButtonItem(), grid->padRightButton());

        if (round == 0) grid->padRightButton()->action(*grid->padRightButton());
        else home->handleAppInBackGround();
        pass(0.5);
        EXPECT_EQ(root->padDisplayStatus(), liveview::padroot::kPanelNone);
        EXPECT_EQ(root->panelSlot(liveview::padroot::kPanelGallery), nullptr);
        EXPECT_EQ(root->padAnimation(), 0);
        EXPECT_EQ(home->iViewState(), home::kStateList);
    }
}

// The grid, then the pager over it, whose bar is see-through and hides after five seconds; back
// on the home screen its bar is as it was before.
TEST_F(GalleryFromHome, TheHomeBarLooksAsBeforeAfterTheGalleryAndItsPager) {
    openBook();
    std::promise<void> asked;
    kit::PhotoLibrary::shared().requestAuthorization([&](kit::PhotoAuthorizationStatus) { asked.set_value(); });
    asked.get_future().get();
    std::promise<bool> saved;
    kit::PhotoLibrary::shared().saveImageData(gallerytest::makePicture(dir.path(), "testsrc=size=64x48", 1),
                                              "Vistamoor",
                                              [&](bool ok, const std::string& error, const std::string&) {
                                                  if (!ok) ADD_FAILURE() << error;
                                                  saved.set_value(ok);
                                              });
    ASSERT_TRUE(saved.get_future().get());
    ASSERT_TRUE(delegate->appCustom);
    const homebar::BarLook before = homebar::barLook(*navigation, *home);
    EXPECT_EQ(before, homebar::homeLook(*delegate->appCustom));
    const kit::Image picture = homebar::barPicture(*navigation);

    home->LeftBarButtonClicked(homebars::kMedia);
    pass(0.5);
    auto* grid = dynamic_cast<TSAssetsViewController*>(navigation->topViewController());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return grid->collectionView->numberOfSections() > 0;
    }));
    grid->openGalleryView(0, 0);
    pass(0.5);
    ASSERT_NE(navigation->topViewController(), grid) << "no pager";
    pass(5.5);  // the pager's bars go
    navigation->popToRootViewController(false);
    pass(0.5);
    ASSERT_EQ(navigation->topViewController(), home.get());
    EXPECT_EQ(homebar::barLook(*navigation, *home), before);
    EXPECT_EQ(homebar::differingPixels(homebar::barPicture(*navigation), picture), 0u);
}

TEST_F(GalleryFromHome, ADeniedLibraryOpensNoGallery) {
    openBook();
    delegate->photoAccess.isPhotoAlbumDenied = true;
    home->LeftBarButtonClicked(homebars::kMedia);
    pass(0.5);
    EXPECT_FALSE(dynamic_cast<TSAssetsViewController*>(navigation->topViewController()));
    EXPECT_NE(home->iViewState(), home::kStateGallery);
}

}  // namespace
