// The first start's pages as the program shows them: a fresh data folder shows the agreement,
// then the privacy policy, then the start-up goes on (here to its automatic login); both
// acceptances are stored, so the next start shows neither.
#include <gtest/gtest.h>

#include "cloud/BrowserViewController.h"
#include "kit/Bars.h"
#include "tests/support/Xvfb.h"
#include "tests/ui/home/HomeScreenFixture.h"

namespace hometest {
namespace {

using cloud::BrowserViewController;

class FirstStartPagesTest : public HomeScreenTest {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::sharedXvfb().ok()); }
    BrowserViewController* page() const {
        return dynamic_cast<BrowserViewController*>(navigation ? navigation->presentedViewController() : nullptr);
    }
    // The page's toolbar button of that title, pressed, and the dismissal's animation run out.
    void press(const std::string& title) {
        for (const auto& item : page()->toolbar()->items()) {
            if (item->title() != title) continue;
            item->setEnabled(true);  // the privacy policy's OK waits for the page's check box
            item->press();
        }
        for (int i = 0; i < 20; ++i) {
            clock.advance(std::chrono::milliseconds(100));
            kit::RunLoop::main().runUntilIdle();
        }
    }
};

TEST_F(FirstStartPagesTest, AgreementThenPrivacyThenTheStartupGoesOn) {
    loadFixture("new_schema.sql");
    pastFirstStartPages = false;
    launch([](AppSettingContent& s) {
        s.updatedDBV1027 = s.updatedDBV1035 = true;
        s.autoLogin = true;
        s.loginUUID = "d0000000-0000-0000-0000-000000000002";
    });
    openScreen();
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->viewType, BrowserViewController::kAgreement);
    EXPECT_EQ(home->iViewState(), home::kStateAgreement);
    EXPECT_EQ(screens->logins, 0) << "the automatic login waits for the agreement";

    press("Agree");
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->viewType, BrowserViewController::kPrivacyPolicy);
    EXPECT_TRUE(delegate->appSettings->agreementShowed);

    press("OK");
    EXPECT_FALSE(page());
    EXPECT_TRUE(delegate->appSettings->privatepolicyShowed);
    EXPECT_EQ(screens->logins, 1);
    EXPECT_EQ(home->curLoginItem(), findByName(home->list(), "Mid hall"));
    const std::string row = sqlite(database(), "SELECT * FROM APPSETTINGS;");
    EXPECT_NE(row.find(";agreement=yes;"), std::string::npos) << row;
    EXPECT_NE(row.find(";private=yes;"), std::string::npos) << row;

    // The next start goes straight to its login.
    closeScreen();
    delegate.reset();
    app.reset();
    screens = std::make_shared<RecordingScreens>();
    launch([](AppSettingContent& s) { EXPECT_TRUE(s.agreementShowed && s.privatepolicyShowed); });
    openScreen();
    EXPECT_FALSE(page());
    EXPECT_EQ(screens->logins, 1);
}

}  // namespace
}  // namespace hometest
