// A lite camera's account through the hidden local page, with the real web engine under a private
// X server: what reaches the page, what the form stores, the Save road closing only after the
// page has ended, the read going on after the run, and pages that fail or stay silent. Test pages
// stand in for the program's one (VISTAMOOR_RESOURCES points at their folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "app/AddrItem.h"
#include "tests/app/app_test_support.h"
#include "tests/support/Xvfb.h"
#include "tests/ui/settings/form_support.h"

using namespace std::chrono_literals;

namespace {

using apptest::pumpUntil;

std::string hexOf(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The opener, with the device's lite probe recorded (worker thread).
class LiteHost : public formtest::RecordingHost {
public:
    int httpRequestForKorvelLite(const std::shared_ptr<AddrItem>& item, int command, const std::string&) override {
        probes.push_back(command);
        probeUserEncrypt = item->userEncrypt();
        return 1;
    }
    std::vector<int> probes;  // read after the worker was joined
    std::string probeUserEncrypt;
};

class LiteEncrypt : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::sharedXvfb().ok()); }
    void TearDown() override {
        form.reset();
        kit::RunLoop::main().runUntilIdle();
        unsetenv("VISTAMOOR_RESOURCES");
    }
    // The test page of `folder` ("echo", "silent", or one that does not exist).
    void usePages(const std::string& folder) {
        setenv("VISTAMOOR_RESOURCES", (std::string(VM_SOURCE_DIR "/tests/ui/settings/pages/") + folder).c_str(), 1);
    }
    // A form on a stored entry with this account.
    void open(const std::string& user, const std::string& password, bool isNew = false) {
        host->stored = std::make_shared<AddrItem>();
        host->stored->setName("Lite");
        host->stored->setIpAddress("10.0.0.5");
        host->stored->setPort("80");
        host->stored->setUserName(user);
        host->stored->setPassword(password);
        host->state = isNew ? 2 : 3;
        form = formtest::openForm(host, isNew);
        ASSERT_TRUE(form->currentItem);
        form->encryptKey = "k";
        form->encryptTimeout = 1s;
    }

    std::shared_ptr<LiteHost> host = std::make_shared<LiteHost>();
    std::shared_ptr<DetailTableViewController> form;
};

// Save encrypts the stored entry's account once and closes only when the page has ended; a page
// that is missing or never answers ends the run all the same, without an encrypted account.
TEST_F(LiteEncrypt, SaveWaitsForThePageAndStoresWhatItAnswers) {
    const struct {
        const char* what;
        const char* pages;
        std::string userEncrypt, passwordEncrypt;  // empty: none stored
        std::chrono::seconds timeout;              // room for a loaded machine where the page answers
    } cases[] = {
        {"answering page", "echo", hexOf("k|ad&min"), hexOf("p&w'd\"x"), 30s},
        {"silent page times out", "silent", "", "", 1s},
        {"missing page", "none", "", "", 1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usePages(c.pages);
        host->closed = 0;
        host->busy.clear();
        host->busyRemoved = 0;
        open("ad\\min", "p\\w'd\"x");
        form->encryptTimeout = c.timeout;
        form->applyAction();
        EXPECT_TRUE(form->encryptWebView) << "the page runs";
        EXPECT_EQ(host->closed, 0) << "the form waits for the page";
        ASSERT_TRUE(pumpUntil([&] { return host->closed > 0; }));
        EXPECT_EQ(host->stored->userEncrypt(), c.userEncrypt);
        EXPECT_EQ(host->stored->passwordEncrypt(), c.passwordEncrypt);
        EXPECT_FALSE(form->encryptWebView);
        EXPECT_FALSE(form->bEncryptPoolingTimerRun);
        EXPECT_EQ(host->busy, std::vector<int>{12});
        EXPECT_EQ(host->busyRemoved, 1);
        EXPECT_EQ(host->state, 5);
        form.reset();
        kit::RunLoop::main().runUntilIdle();
    }
}

// "Get Type" of an address entry without encrypted account runs the page first, then probes:
// with the page's account the lite login (0), after a failed or silent run the plain query (42).
TEST_F(LiteEncrypt, TheReadGoesOnAfterTheRun) {
    const struct {
        const char* what;
        const char* pages;
        int probe;
    } cases[] = {
        {"answering page", "echo", 0},
        {"silent page", "silent", 42},
        {"missing page", "none", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usePages(c.pages);
        host->probes.clear();
        open("admin", "pw");
        // A page that answers gets room on a loaded machine; a silent one is cut short.
        if (c.probe == 0) form->encryptTimeout = 20s;
        form->getServerType(settings::kTagGetType);
        ASSERT_TRUE(pumpUntil([&] { return !form->isReading(); }));
        ASSERT_EQ(host->probes, std::vector<int>{c.probe});
        EXPECT_EQ(host->probeUserEncrypt, c.probe == 0 ? hexOf("k|admin") : "");
        EXPECT_EQ(form->currentItem->webServerID.load(), 0xFFFD);
        EXPECT_FALSE(form->bThreadEncryptAction);
        EXPECT_FALSE(form->encryptWebView);
        EXPECT_EQ(host->closed, 0) << "the read's run leaves the form open";
        form.reset();
        kit::RunLoop::main().runUntilIdle();
    }
}

// A second finished navigation of the page keeps the one poll timer; a finish reported for
// another web view is not the run's.
TEST_F(LiteEncrypt, OnePollTimerPerRun) {
    usePages("silent");
    open("admin", "pw");
    form->encryptTimeout = 5s;
    form->applyAction();
    ASSERT_TRUE(pumpUntil([&] { return form->bEncryptPoolingTimerRun; }));
    const auto timer = form->encryptPoolingTimer;
    form->didFinishNavigation(*form->encryptWebView);
    EXPECT_EQ(form->encryptPoolingTimer, timer);
    EXPECT_TRUE(timer->isValid());

    auto other = kit::make<kit::WebView>();
    form->didFailNavigation(*other, {kit::WebError::Network, "not the run's"});
    EXPECT_TRUE(form->encryptWebView) << "another view's failure does not end the run";
    form->hanleWebMsg();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(host->closed, 1);
}

// The page's alert shows as the form's one alert; its OK lets the page go on, which then answers.
TEST_F(LiteEncrypt, ThePagesAlertShowsAndItsOKLetsThePageAnswer) {
    usePages("alert");
    open("admin", "pw");
    form->encryptTimeout = 30s;
    form->applyAction();
    ASSERT_TRUE(pumpUntil([&] { return form->isAlertShow; }));
    ASSERT_TRUE(form->msgAlert);
    EXPECT_EQ(form->msgAlert->message(), "Cipher ready");
    EXPECT_EQ(host->closed, 0);
    ASSERT_TRUE(form->msgAlert->chooseAction("OK"));
    EXPECT_FALSE(form->isAlertShow);
    EXPECT_FALSE(form->msgAlert);
    ASSERT_TRUE(pumpUntil([&] { return host->closed > 0; }));
    EXPECT_EQ(host->stored->userEncrypt(), "1");
    EXPECT_EQ(host->stored->passwordEncrypt(), "2");
}

}  // namespace
