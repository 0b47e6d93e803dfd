// The gallery reached from the home screen: the side bar's Media entry opens the grid of the
// product album; going to the background closes it; a return goes through the dispatcher.
#include <gtest/gtest.h>

#include "HomeScreenFixture.h"
#include "kit/PhotoLibrary.h"
#include "ui/home/HomeBars.h"
#include "ui/home/TSAssetsViewController.h"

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

TEST_F(GalleryFromHome, ADeniedLibraryOpensNoGallery) {
    openBook();
    delegate->photoAccess.isPhotoAlbumDenied = true;
    home->LeftBarButtonClicked(homebars::kMedia);
    pass(0.5);
    EXPECT_FALSE(dynamic_cast<TSAssetsViewController*>(navigation->topViewController()));
    EXPECT_NE(home->iViewState(), home::kStateGallery);
}

}  // namespace
