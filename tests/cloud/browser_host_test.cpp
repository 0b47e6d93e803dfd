// What the web-page screen's bridge reaches in the running program through a launched
// application delegate: the home screen's account switch and set-up device
// (view state 15), the account client's synchronisation, the cloud configuration written to
// the database, and the snapshot loop started for the page, whose pictures come back
// from the simulated camera to the page registered with the delegate.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/SearchDeviceRecord.h"
#include "app/SnapshotLoop.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/BrowserHost.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/RunLoop.h"
#include "tests/app/app_test_support.h"
#include "tests/app/session_support.h"
#include "tests/support/DevSim.h"

namespace {

namespace fs = std::filesystem;

// The home screen while it shows a web page (view state 14).
class WebPageHome final : public HomeScreenLink {
public:
    std::vector<std::string> calls;
    // Starts at 14, so that the 15 checked later can only come from the bridge's call.
    std::atomic<int32_t> state{14};
    std::string setupIp;
    int32_t iViewState() const override { return state; }
    void setIViewState(int32_t s) override { state = s; }
    void syncWithNewAccount(bool withActivity) override { calls.push_back(withActivity ? "switch 1" : "switch 0"); }
    void setPSearchInfo(const SearchDeviceRecord& record) override { setupIp = record.ip; }
};

// Counters rather than flags: more than one picture may arrive, while the finish must be seen
// exactly once.
class RecordingPage final : public app::WebPageSnapshotLink {
public:
    int pictures = 0, finished = 0;
    void updateSnapshotImage() override { ++pictures; }
    void finishSnapshotThread() override { ++finished; }
};

class BrowserHostTest : public ::testing::Test {
protected:
    // The order matters: the services are filled in before the delegate is built from them, the
    // home screen is set before the launch, and the closing run loop pass lets work queued by the
    // launch finish before a test body starts.
    BrowserHostTest() {
        services.cloudEngine = cloudEngine;
        services.network = network;
        VistamoorAppDelegate::Config config;
        config.paths = app::AppPaths::under(dir.path());
        config.preferredLanguages = std::vector<std::string>{"en-US"};
        delegate = std::make_unique<VistamoorAppDelegate>(config, services);
        application = std::make_unique<kit::Application>(*delegate);
        // An exit asked for by the program ends up in this list, so a test can compare its status.
        application->setExitHandler([this](int status) { exits.push_back(status); });
        delegate->setAddrView(home);
        application->launch({});
        kit::RunLoop::main().runUntilIdle();
    }
    // The application is terminated while the delegate it refers to still exists. The last run
    // loop pass handles what is still queued while the fixture's other members are alive.
    ~BrowserHostTest() override {
        application->terminate();
        delegate.reset();
        application.reset();
        kit::RunLoop::main().runUntilIdle();
    }

    // Declared first and so destroyed last: the folder behind the delegate's paths outlives
    // everything that may write to it.
    apptest::TempDir dir;
    compat::LogCapture log;
    std::shared_ptr<apptest::RecordingCloud> cloudEngine = std::make_shared<apptest::RecordingCloud>();
    std::shared_ptr<apptest::FixedNetwork> network = std::make_shared<apptest::FixedNetwork>();
    std::shared_ptr<WebPageHome> home = std::make_shared<WebPageHome>();
    AppServices services;
    std::unique_ptr<VistamoorAppDelegate> delegate;
    std::unique_ptr<kit::Application> application;
    std::vector<int> exits;
    cloud::BrowserHost host;
};

TEST_F(BrowserHostTest, TheProgramsHomeAccountAndSettings) {
    // The bridge is made without arguments, so the calls below can reach this fixture's objects
    // only if the global delegate is this one.
    ASSERT_EQ(appDelegate(), delegate.get());
    host.syncWithNewAccount(false);
    SearchDeviceRecord record{};
    std::strcpy(record.ip, "10.0.0.9");
    host.continueWithSetupDevice(record);
    EXPECT_EQ(home->calls, (std::vector<std::string>{"switch 0"}));
    EXPECT_EQ(home->setupIp, "10.0.0.9");
    EXPECT_EQ(home->state, 15) << "the home screen goes on with the set-up device";

    host.doCloudAction(3);
    ASSERT_EQ(cloudEngine->actions.size(), 1u);
    EXPECT_EQ(cloudEngine->actions[0], std::make_pair(3, false));
    EXPECT_TRUE(host.isCloudAvailable());
    // The same bridge object must change its answer, which shows that it asks the network again
    // instead of keeping the first result.
    network->cloudAvailable = false;
    EXPECT_FALSE(host.isCloudAvailable());

    delegate->myCloud->account = "ann";
    EXPECT_TRUE(host.writeCloudConfig());
    // Cleared in memory between writing and reading; otherwise the final check would pass even if
    // nothing had reached the database.
    delegate->myCloud->account.reset();
    delegate->readAppConfig();
    EXPECT_EQ(delegate->myCloud->account, "ann");

    host.exitProcess(0);
    EXPECT_EQ(exits, (std::vector<int>{0}));
}

TEST_F(BrowserHostTest, TheSnapshotLoopRunsForThePage) {
    apptest::TempDir pictures;
    const std::string picture = pictures / "picture.jpg";
    // Makes a one-frame red JPEG of 64 by 48 pixels. This needs ffmpeg on the path; a non-zero
    // status stops the test here.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 '" + picture + "'").c_str()), 0);
    testsupport::DevSim sim(R"({"http": {"routes": [{"path": "/cgi-bin/guest/Video.cgi", "content_type": "image/jpeg",
                                                     "body_file": "picture.jpg"}]}})",
                            {{"picture.jpg", apptest::readFile(picture)}});
    ASSERT_TRUE(sim.ok()) << sim.error();

    auto page = std::make_shared<RecordingPage>();
    host.startSnapshot(page, "yes&127.0.0.1&" + std::to_string(sim.port()) + "&admin&pw");
    EXPECT_TRUE(host.isSnapshotRunning());
    // The pictures arrive through the main run loop, so the test has to pump it; waiting for more
    // than zero allows for several pictures in one pass.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return page->pictures > 0; })) << sim.log();
    EXPECT_EQ(host.snapshotFolder(), delegate->appBackupTempPath) << "the page's pictures go to the temporary folder";
    // With an empty name the path below would be the folder itself, which exists, and the next
    // check would prove nothing.
    ASSERT_FALSE(host.snapshotFile().empty());
    EXPECT_TRUE(fs::exists(fs::path(host.snapshotFolder()) / host.snapshotFile()));
    delegate->stopSnapshot();  // the screen's program host stops it
    ASSERT_TRUE(testsupport::pumpUntil([&] { return page->finished == 1; }));
    EXPECT_FALSE(host.isSnapshotRunning());
}

}  // namespace
