// The store's offer on the home screen: alert 112, whose Skip keeps the version in the settings
// row, so that it is still skipped after a relaunch.
#include <gtest/gtest.h>

#include "HomeScreenFixture.h"

namespace {

using hometest::HomeScreenTest;

TEST_F(HomeScreenTest, SkippedVersionSurvivesARelaunch) {
    launch();
    openScreen();
    home->newVersionUpdate("1.10", "Faster live view");
    ASSERT_TRUE(home->presentedAlert());
    EXPECT_NE(home->presentedAlert()->message().find("Faster live view"), std::string::npos);
    home->answerAlert("Skip this version");
    EXPECT_EQ(delegate->appSettings->skipUpdateVersion, std::optional<std::string>("1.10"));

    closeScreen();
    delegate.reset();
    app.reset();
    launch();
    EXPECT_EQ(delegate->appSettings->skipUpdateVersion, std::optional<std::string>("1.10"));
}

}  // namespace
