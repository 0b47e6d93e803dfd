/*
 * Checks the photo access request, album creation and image loading against a photo library kept
 * in a temporary folder. Answers arrive asynchronously, so the tests poll for a flag or a log line
 * instead of checking straight after the call. Authorization answers need the main loop to be run,
 * while an image answer comes without it.
 */
#include "app/PhotoLibraryManager.h"

#include <gtest/gtest.h>

#include <future>

#include "compat/Log.h"
#include "kit/RunLoop.h"
#include "tests/kit/test_peers.h"

namespace {

// Nothing else runs the main loop here, so each poll drains it before asking; otherwise an answer
// posted there would never be seen.
bool untilMain(const std::function<bool()>& done) {
    return testpeers::eventually([&] {
        kit::RunLoop::main().runUntilIdle();
        return done();
    });
}

TEST(SLPhotoManager, RequestAuthRecordsTheAnswerOnTheMainLoop) {
    testpeers::TempDir dir;
    kit::PhotoLibrary library(dir / "Photos");
    PhotoAccessFlags flags;
    compat::LogCapture log;
    SLPhotoManager::requestAuth(flags, library);
    // Still set for certain at this point, because the answer that clears it waits for the main
    // loop.
    EXPECT_TRUE(flags.isRequestPhotoAccess);
    ASSERT_TRUE(untilMain([&] { return !flags.isRequestPhotoAccess; }));
    EXPECT_TRUE(log.contains("PHAuthorizationStatusAuthorized"));
    EXPECT_FALSE(flags.isPhotoAlbumDenied);

    library.setAuthorizationStatus(kit::PhotoAuthorizationStatus::Denied);
    SLPhotoManager::requestAuth(flags, library);
    ASSERT_TRUE(untilMain([&] { return !flags.isRequestPhotoAccess; }));
    EXPECT_TRUE(flags.isPhotoAlbumDenied);
    EXPECT_TRUE(log.contains("PHAuthorizationStatusDenied"));

    // A later grant in the settings does not clear the denial within the run.
    library.setAuthorizationStatus(kit::PhotoAuthorizationStatus::Authorized);
    SLPhotoManager::requestAuth(flags, library);
    ASSERT_TRUE(untilMain([&] { return !flags.isRequestPhotoAccess; }));
    EXPECT_TRUE(flags.isPhotoAlbumDenied);
}

TEST(SLPhotoManager, CreateAlbumTwiceLeavesOneAndLoadImageAnswersOnTheLibrarysThread) {
    testpeers::TempDir dir;
    kit::PhotoLibrary library(dir / "Photos");
    compat::LogCapture log;
    SLPhotoManager::createAlbum("Vistamoor", library);
    SLPhotoManager::createAlbum("Vistamoor", library);
    ASSERT_TRUE(testpeers::eventually([&] { return log.contains("Create Vistamoor OK"); }));
    SLPhotoManager::createAlbum("Vistamoor", library);
    EXPECT_EQ(library.albums().size(), 1u);

    // The main loop is not run while get() blocks, so an answer sent there would hang the test. An
    // unknown asset gives an empty optional.
    std::promise<std::optional<kit::PhotoPicture>> answer;
    SLPhotoManager::loadImage("no such asset", 10, 10,
                              [&](std::optional<kit::PhotoPicture> p) { answer.set_value(std::move(p)); }, library);
    EXPECT_FALSE(answer.get_future().get());
}

}  // namespace
