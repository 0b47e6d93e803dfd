// The preview's single-image pages as the program runs them: the QR page opened by the settings
// form's "My QR code" over the home screen and a real database, its Share through the home's
// open-in road into the outbox (the picture read back by zbarimg); and the channel snapshot page
// opened by the multi view's preview button, fetching from the simulated recorder and retrying
// by touch after a failed fetch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BuildPaths.h"
#include "app/MultiItem.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/DocumentInteraction.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/Window.h"
#include "tests/app/session_support.h"
#include "tests/kit/test_peers.h"
#include "tests/support/DevSim.h"
#include "tests/ui/home/HomeScreenFixture.h"
#include "tests/ui/settings/form_support.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/PreviewViewController.h"

namespace {

namespace fs = std::filesystem;

// What zbarimg reads in the picture, as bytes (its default output guesses a character set).
std::string zbarBinary(const fs::path& file) {
    return testpeers::shellOutput("zbarimg -q --raw -Sbinary '" + file.string() + "' 2>/dev/null");
}

class PreviewSinglePages : public hometest::HomeScreenTest {
protected:
    void SetUp() override { kit::DocumentInteraction::setOutboxFolder(outbox()); }
    void TearDown() override { kit::DocumentInteraction::setOutboxFolder({}); }
    std::string outbox() const { return dir.path() + "/Outbox"; }

    void pass(double seconds) {
        clock.advance(std::chrono::milliseconds(int64_t(seconds * 1000)));
        if (window) window->layoutIfNeeded();
        kit::RunLoop::main().runUntilIdle();
    }
    kit::NavigationController* formNavigation() {
        return dynamic_cast<kit::NavigationController*>(home->editController.get());
    }
    // The entry stored as a Save stores it (renamed when stored already), then its form opened
    // from the edit state.
    std::shared_ptr<DetailTableViewController> openEntryForm(const std::string& name) {
        if (!entry) {
            entry = std::make_shared<AddrItem>();
            entry->setUuid("0C1D2E3F-1111-4222-8333-444455556666");
            entry->setIpAddress("10.1.0.1");
            entry->setPort("80");
            entry->setUserName("admin");
            entry->setPassword("secret");
            entry->setMacAddress("00:11:22:33:44:55");
            entry->setName(name);
            home->curProcessItem = entry;
            home->setIViewState(home::kStateNewApplied);
            returnToHome();
        }
        entry->setName(name);
        home->EditButtonPressed();
        pass(0.5);
        // A finger on the row, as the user opens an entry in the edit state.
        const kit::Rect row = home->table->rectForRow({0, 0});
        kit::SyntheticTouches(*window, &clock)
            .tap(home->table->convertPointTo({row.midX(), row.midY()}, nullptr));
        pass(2);
        auto* nav = formNavigation();
        if (!nav) return nullptr;
        return std::dynamic_pointer_cast<DetailTableViewController>(nav->viewControllers().front());
    }
    // "My QR code" tapped on the form: the page pushed over it.
    PreviewViewController* tapMyQRCode(DetailTableViewController& form) {
        kit::Button* button = form.buttonWithTitle("My QR code");
        if (!button) return nullptr;
        button->sendActions(kit::TouchUpInside);
        pass(1);
        return dynamic_cast<PreviewViewController*>(formNavigation()->topViewController());
    }
    void share(PreviewViewController& page) {
        auto item = page.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title(), "Share");
        item->action(*item);
        pass(0.5);
    }
    std::shared_ptr<AddrItem> entry;
};

TEST_F(PreviewSinglePages, QRPageSharesTheEntrysCodeIntoTheOutbox) {
    launch();
    openScreen();
    for (const std::string name : {"Front", "Tor Süd 北门"}) {
        SCOPED_TRACE(name);
        auto form = openEntryForm(name);
        ASSERT_TRUE(form);
        PreviewViewController* page = tapMyQRCode(*form);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->mode, 10);
        EXPECT_EQ(form->getViewStatus(), 29);
        EXPECT_FALSE(delegate->isPreviewSnapshotRun);
        EXPECT_FALSE(page->isCaptureThreadRun) << "no capture for a QR code";

        // A square of the window's width less 20, centred, holding the code.
        kit::ImageView* square = page->singleImageView();
        ASSERT_TRUE(square);
        const double side = window->bounds().width() - 20;
        EXPECT_DOUBLE_EQ(square->frame().width(), side);
        EXPECT_DOUBLE_EQ(square->frame().height(), side);
        EXPECT_DOUBLE_EQ(square->center().x, page->view()->bounds().width() / 2);
        ASSERT_FALSE(square->image().isNull());
        EXPECT_TRUE(page->singleIndicator()->isHidden());

        share(*page);
        const fs::path written = fs::path(delegate->appBackupTempPath) / (form->uuidString() + ".jpg");
        ASSERT_TRUE(fs::exists(written));
        EXPECT_EQ(zbarBinary(written), form->qrCodeString());
        EXPECT_EQ(form->qrCodeString(), name + "\n10.1.0.1\n80\nadmin\nsecret\n00:11:22:33:44:55");

        ASSERT_TRUE(home->docInteractionController && home->docInteractionController->isMenuVisible());
        ASSERT_TRUE(home->docInteractionController->menu()->chooseAction("Outbox"));
        pass(1.5);
        const fs::path handed = fs::path(outbox()) / written.filename();
        ASSERT_TRUE(fs::exists(handed));
        EXPECT_EQ(zbarBinary(handed), form->qrCodeString());
        EXPECT_FALSE(home->bDocInterAction) << "the watch ended with the menu";
        EXPECT_FALSE(page->isAlertShow);
        fs::remove(handed);

        formNavigation()->popViewController(false);
        pass(0.5);
        EXPECT_EQ(formNavigation()->topViewController(), form.get());
        form->closeView(false);
        pass(2);
        ASSERT_FALSE(home->editController);
        returnToHome();
    }
}

// Share without a taker says so; a picture that cannot be written shows nothing.
TEST_F(PreviewSinglePages, ShareFailures) {
    launch();
    openScreen();
    auto form = openEntryForm("Front");
    ASSERT_TRUE(form);
    PreviewViewController* page = tapMyQRCode(*form);
    ASSERT_TRUE(page);

    // No outbox can be made: the menu cannot show.
    std::ofstream(dir.path() + "/blocker") << "x";
    kit::DocumentInteraction::setOutboxFolder(dir.path() + "/blocker");
    share(*page);
    ASSERT_TRUE(page->isAlertShow);
    ASSERT_TRUE(page->msgAlert);
    EXPECT_EQ(page->msgAlert->message(), "Failed to share image!");
    EXPECT_FALSE(home->docInteractionController);
    ASSERT_TRUE(page->msgAlert->chooseAction("OK"));
    pass(0.5);
    EXPECT_FALSE(page->isAlertShow);

    // The backup folder is a file: nothing is written, nothing shown.
    fs::remove_all(delegate->appBackupTempPath);
    std::ofstream(delegate->appBackupTempPath) << "x";
    share(*page);
    EXPECT_FALSE(page->isAlertShow);
    EXPECT_FALSE(home->docInteractionController);
    EXPECT_TRUE(log.contains("cannot be written"));
}

// Two simulated recorders, one refusing channel 2's picture. Started before the fixture's test
// clock exists: their start-up waits run on the real one.
struct SimulatedRecorders {
    static std::string scenario(bool failChannel) {
        std::string text = testsupport::readFile(VM_DEVSIM_SCENARIOS "/preview-nvr.json");
        if (failChannel) {
            const std::string key = "\"default\": \"medium\"";
            text.replace(text.find(key), key.size(), key + ", \"fail\": [2]");
        }
        return text;
    }
    testsupport::DevSim failing{scenario(true)}, serving{scenario(false)};
};

// The multi view's preview button: refused devices only say why; otherwise the snapshot page of
// the channel, fetched from the device; a failed fetch is retried by a touch on the page.
class ChannelSnapshotPage : public SimulatedRecorders, public PreviewSinglePages {
protected:
    struct PreviewFormHost : formtest::RecordingHost {
        std::shared_ptr<PreviewHost> preview;
        std::shared_ptr<PreviewHost> previewHost() override { return preview; }
        bool isPreviewSnapshotRun() override { return preview && preview->isPreviewSnapshotRun(); }
    };

    void SetUp() override {
        PreviewSinglePages::SetUp();
        ASSERT_TRUE(failing.ok()) << failing.error();
        ASSERT_TRUE(serving.ok()) << serving.error();
    }
    void useSim(testsupport::DevSim& sim) {
        device->loginPort = sim.port();
        device->setPort(std::to_string(sim.port()));
        device->permissionStatus = 255;  // asks the login again
    }
    // Runs the main loop until the page has its answer from the capture thread (real peer).
    bool waitForPicture(PreviewViewController& page) {
        for (int i = 0; i < 1000 && (page.isLoading || page.isCaptureThreadRun); ++i) {
            kit::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kit::RunLoop::main().runUntilIdle();
        return !page.isLoading;
    }

    // The settings form's preview button for channel `subCH` of the device: the page it pushes.
    PreviewViewController* openSnapshotPage(int subCH) {
        auto channel = std::make_shared<MultiSubItem>();
        channel->childItem = device;
        channel->subCH = subCH;
        auto host = std::make_shared<PreviewFormHost>();
        host->preview = home->previewHost();
        form = formtest::openForm(host, false);
        nav = std::make_shared<kit::NavigationController>(form);
        home->present(nav, false);
        pass(1);
        form->previewButtonClicked2(channel);
        pass(1);
        return dynamic_cast<PreviewViewController*>(nav->topViewController());
    }

    std::shared_ptr<AddrItem> device = testsupport::makeSimulatedEntry(0);
    std::shared_ptr<DetailTableViewController> form;
    std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(ChannelSnapshotPage, OpensFailsAndRetriesByTouch) {
    launch();
    openScreen();
    device->setName("Yard NVR");
    device->isDVRServer = 1;
    device->videoSupportCH = 8;
    useSim(failing);
    auto channel = std::make_shared<MultiSubItem>();
    channel->childItem = device;
    channel->subCH = 2;

    auto host = std::make_shared<PreviewFormHost>();
    host->preview = home->previewHost();
    host->multi = std::make_shared<MultiItem>();
    host->multi->subItems.push_back(channel);
    auto form = formtest::openForm(host, false);
    auto nav = std::make_shared<kit::NavigationController>(form);
    home->present(nav, false);
    pass(1);

    // A device that refuses this user: its text, no page.
    device->permissionStatus = 0;
    device->permissionDenyFor = 0;
    form->previewButtonClicked2(channel);
    pass(0.5);
    EXPECT_EQ(nav->topViewController(), form.get());
    ASSERT_TRUE(form->isAlertShow);
    EXPECT_EQ(form->msgAlert->message(), "Forbidden!");
    form->msgAlert->chooseAction("OK");
    pass(0.5);

    device->permissionStatus = 255;
    delegate->isPreviewSnapshotRun = false;
    form->previewButtonClicked2(channel);
    pass(1);
    auto* page = dynamic_cast<PreviewViewController*>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mode, 0);
    EXPECT_EQ(page->curSubItem, channel);
    EXPECT_EQ(page->parentViewCtrl.lock(), form);
    EXPECT_EQ(form->getViewStatus(), 9);
    EXPECT_TRUE(page->isLoading);
    EXPECT_TRUE(page->singleIndicator()->isAnimating());

    // The device refuses channel 2's picture: the failed state, nothing shown.
    ASSERT_TRUE(waitForPicture(*page)) << failing.log() << serving.log();
    EXPECT_TRUE(page->isLoadFailed);
    EXPECT_TRUE(page->singleImageView()->image().isNull());
    EXPECT_FALSE(page->singleIndicator()->isAnimating());
    EXPECT_EQ(page->navigationItem().title(), "Yard NVR/CH2") << "no channel titles yet when the page opened";

    // The device serves it again; a touch on the page fetches it.
    useSim(serving);
    kit::SyntheticTouches touches(*window, &clock);
    touches.tap({40, 300});
    EXPECT_TRUE(page->isLoading);
    ASSERT_TRUE(waitForPicture(*page)) << failing.log() << serving.log();
    EXPECT_FALSE(page->isLoadFailed);
    ASSERT_FALSE(page->singleImageView()->image().isNull());
    // 1280 x 720, stored at 640 x 360, shown across the window in its proportions.
    const double width = window->bounds().width();
    EXPECT_DOUBLE_EQ(page->singleImageView()->frame().width(), width);
    EXPECT_DOUBLE_EQ(page->singleImageView()->frame().height(), 360 * width / 640);
    EXPECT_FALSE(delegate->isPreviewSnapshotRun) << "the capture's end cleared it";

    // A loaded page ignores touches.
    touches.tap({40, 300});
    EXPECT_FALSE(page->isLoading);

    // Again: the titles the first visit read name the channel; the cached picture shows.
    nav->popViewController(false);
    pass(0.5);
    form->previewButtonClicked2(channel);
    pass(1);
    page = dynamic_cast<PreviewViewController*>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navigationItem().title(), "Yard NVR/Yard");
    ASSERT_TRUE(waitForPicture(*page));
    EXPECT_FALSE(page->singleImageView()->image().isNull());
    home->dismiss(false);
    pass(0.5);
}

// A device found to refuse this user while the page loads: its text, and OK leaves the page.
TEST_F(ChannelSnapshotPage, RefusalDuringLoadingLeavesThePage) {
    launch();
    openScreen();
    useSim(serving);
    auto* page = openSnapshotPage(1);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitForPicture(*page));
    device->permissionStatus = 0;
    device->permissionDenyFor = 1;
    page->isLoading = true;
    page->updateCaptureImage(std::nullopt);
    EXPECT_TRUE(page->isLoadFailed);
    ASSERT_TRUE(page->isAlertShow);
    EXPECT_EQ(page->msgAlert->message(), *app::permissionDeviceString(1));
    page->msgAlert->chooseAction("OK");
    pass(1);
    EXPECT_EQ(nav->topViewController(), form.get());
    home->dismiss(false);
    pass(0.5);
}

// A lite camera is never asked: its cached picture of channel 0 shows however old it is.
TEST_F(ChannelSnapshotPage, LiteCameraShowsItsCachedPictureHoweverOld) {
    launch();
    openScreen();
    useSim(serving);
    device->webServerID = 0xFFFD;
    const fs::path folder = fs::path(delegate->appPreviewTempPath) / "preview";
    fs::create_directories(folder);
    const int64_t old = 1'800'000'000 - 3600;  // an hour before the fixture's wall clock
    ASSERT_TRUE(kit::Image::blank(320, 180, 1, kit::Color::blue())
                    .saveJPEG((folder / (device->uuid() + "_" + std::to_string(old) + "_0.jpg")).string(), 0.9));
    auto* page = openSnapshotPage(1);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isLoading);
    EXPECT_FALSE(page->isCaptureThreadRun);
    EXPECT_FALSE(page->isLoadFailed);
    ASSERT_FALSE(page->singleImageView()->image().isNull());
    EXPECT_EQ(page->singleImageView()->image().pixelWidth(), 320);
    EXPECT_DOUBLE_EQ(page->singleImageView()->frame().height(), 180 * window->bounds().width() / 320);
    EXPECT_TRUE(serving.captured().empty()) << "nothing asked of the camera";
    home->dismiss(false);
    pass(0.5);
}

}  // namespace
