// The home screen's web pages: the web-page screen's host in the program, the pages it opens
// (information, set-up wizard, the settings' account pages, a device's configuration from the
// live view) and the agreement and privacy pages of the first start.
#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/AppSettings.h"
#include "app/DeviceSession.h"
#include "app/TunnelSeam.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/CloudAccount.h"
#include "compat/Log.h"
#include "kit/Application.h"
#include "kit/CameraCapture.h"
#include "kit/NavigationController.h"
#include "kit/Reachability.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "live/view/BKController.h"
#include "live/view/PadRootRules.h"
#include "live/view/VideoViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/AppSettingTableViewController.h"
#include "ui/home/HomeStateModel.h"

namespace {

// Where the web pages are, from the installation's settings. The information page defaults to
// a local address of our own: nothing of the maker's is reached unless it is set.
std::string setting(const char* name, const char* fallback) {
    // A variable that is set but empty counts as unset: an empty VISTAMOOR_BUILD_VERSION still
    // gives "1". The result is a copy, so later changes to the environment do not affect it.
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The live view that opened a configuration page hears when the tablet panel closes.
class LiveAdvanceLink final : public cloud::BrowserLiveLink {
public:
    explicit LiveAdvanceLink(std::weak_ptr<VideoViewController> live) : live_(std::move(live)) {}
    void handleAdvanceClose() override {
        if (auto live = live_.lock()) live->handleAdvanceClose();
    }

private:
    // Held weakly, so an open configuration page does not keep the live view alive; if the view
    // has gone, the close is simply dropped.
    std::weak_ptr<VideoViewController> live_;
};

}  // namespace

// Gives the web pages access to the home screen, the session and the app's settings. Pages share
// ownership of this host and can keep it longer than the home screen lives, while home_ is a plain
// reference. Each method that uses home_ therefore asks live() first and otherwise returns a
// neutral value; a new method has to do the same. delegate_ is used without such a check and has
// to outlive the host.
class AddressbookViewController::HomeBrowserHost final : public cloud::BrowserHost {
public:
    HomeBrowserHost(AddressbookViewController& home, VistamoorAppDelegate& delegate,
                    std::weak_ptr<std::atomic<bool>> alive)
        : home_(home), delegate_(delegate), alive_(std::move(alive)) {}

    AppSettingContent* appSettings() override { return delegate_.appSettings.get(); }
    // Without settings nothing is written and the page is told false.
    bool writeAppSettings() override { return delegate_.appSettings && delegate_.writeAppSettings(true); }
    AppCloudInfo* cloudInfo() override { return delegate_.myCloud.get(); }
    void showActivityView(int kind) override {
        if (live()) home_.showActivityView(kind);
    }
    void hideActivityView() override {
        if (live()) home_.removeActivityView();
    }
    void syncUpdateToServer(int withActivity, int manual) override {
        if (live()) home_.syncUpdateToServer(withActivity, manual);
    }
    void stopSnapshot() override {
        if (delegate_.isSnapshotThreadRun) delegate_.stopSnapshot();
    }
    std::string preferLang() override { return delegate_.preferLang.empty() ? "en" : delegate_.preferLang; }
    std::optional<std::string> pushToken() override { return delegate_.tokenIDStr; }

    PhoneFacts phoneFacts() override {
        PhoneFacts facts;
        // The cloud engine may be absent or of another type; name, model and time zone then keep
        // their defaults.
        if (auto account = std::dynamic_pointer_cast<cloud::CloudAccount>(delegate_.services().cloudEngine)) {
            facts.name = account->phoneName();
            facts.model = account->config().phoneModel;
            facts.timeZone = account->config().timeZone;
        }
        std::error_code ec;
        // The camera counts as present when its source path exists. The error code overload makes
        // a failed lookup read as no camera instead of throwing.
        facts.hasCamera = std::filesystem::exists(kit::defaultCameraSource(), ec);
        if (const std::string gateway = kit::Reachability::forInternetConnection()->currentPath().gateway;
            !gateway.empty()) {
            in_addr address{};
            // inet_pton returns 1 only for a well-formed IPv4 address, so other text leaves the
            // gateway unset. It stores the bytes in network order, which is why they are read from
            // memory one by one: a.b.c.d becomes {a, b, c, d} on any processor, where shifting the
            // integer would depend on its byte order.
            if (inet_pton(AF_INET, gateway.c_str(), &address) == 1) {
                const auto* b = reinterpret_cast<const uint8_t*>(&address.s_addr);
                facts.gateway = std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]};
            }
        }
        facts.widthIncrease = delegate_.plusWidthIncrease;
        facts.bundleName = delegate_.config().bundleName;
        facts.bundleVersion = setting("VISTAMOOR_BUILD_VERSION", "1");
        return facts;
    }

    WebSites webSites() override {
        WebSites sites;
        sites.informationURL = setting("VISTAMOOR_INFO_PAGE_URL", "http://127.0.0.1/");
        // The maker's fields fall back to empty strings, so an unset variable and an empty one
        // look the same to the page.
        sites.makerHost = setting("VISTAMOOR_MAKER_WEB_HOST", "");
        sites.videoLink = setting("VISTAMOOR_MAKER_VIDEO_URL", "");
        sites.supportMail = setting("VISTAMOOR_SUPPORT_MAIL", "");
        if (auto account = std::dynamic_pointer_cast<cloud::CloudAccount>(delegate_.services().cloudEngine))
            sites.accountHost = account->config().accountHost;
        sites.cloudCAFile = delegate_.config().cloudCAFile;
        return sites;
    }

    int tunnelLocalPort(const AddrItem& entry) override {
        // -1 stands for no port once the home screen has gone.
        return live() ? home_.session().tunnel().getLocalPort(app::tunnelIdentifier(entry)) : -1;
    }

    bool openPanel(std::shared_ptr<kit::ViewController> panel, int viewType) override {
        auto root = live() ? home_.tabletRoot() : nullptr;
        // The live view lays a device's settings page over the wall itself.
        if (!root || viewType == cloud::BrowserViewController::kDeviceConfig) return false;
        using liveview::padroot::PanelRect;
        const PanelRect rect = viewType == cloud::BrowserViewController::kWizard ? PanelRect::Wizard : PanelRect::Web;
        return root->openPanel(std::move(panel), liveview::padroot::kPanelWebPage, rect);
    }
    bool closePanel(std::shared_ptr<kit::ViewController> panel, std::function<void()> closed) override {
        auto root = live() ? home_.tabletRoot() : nullptr;
        // Without a tablet root the result is false and closed is never called, so the caller has
        // to finish the closing itself.
        return root && root->closePanel(panel, std::move(closed));
    }
    void homeHandlePushNotification() override {
        if (live()) home_.handlePushNotification(false);
    }
    void agrentmentFinished() override {
        if (live()) home_.agrentmentFinishedForiOS13();
    }
    // Clears the delegate's reference to the page that makeBrowserPage registered.
    void unregisterWebPageScreen() override { delegate_.setWebPageScreen({}); }
    void setScreenBrightness(double level) override { kit::Screen::main().setBrightness(level); }
    double screenLight() override { return delegate_.screenLight; }
    std::string backupTempPath() override { return delegate_.appBackupTempPath; }

    std::string droppedWebNATTID() override { return live() ? home_.session().droppedWebNATTID() : std::string(); }
    DeviceSession* deviceSession() override { return live() ? &home_.session() : nullptr; }
    std::shared_ptr<AddrItem> addrItemFromUUID(const std::string& uuid) override {
        return live() ? home_.store().getAddrItemFromUUID(uuid) : nullptr;
    }
    bool isLocationRequestPending() override { return delegate_.isRequestLocationAccess; }
    void displayDeviceSettingDenied(int kind) override {
        if (live()) home_.DisplayDeviceSettingDenied(kind);
    }
    bool askLiveViewForAccessPoint() override {
        // The request needs a live view that is loaded and in a window. In any other case false is
        // returned and nothing is sent.
        auto liveView = live() ? std::dynamic_pointer_cast<VideoViewController>(home_.liveViewController) : nullptr;
        if (!liveView || !liveView->isViewLoaded() || !liveView->view()->window()) return false;
        liveView->startWiFiNVRRequest(35, 0);
        return true;
    }

private:
    // Two things can end access: the flag itself has been freed, so lock() gives null, or it still
    // exists because someone holds a copy but has been set to false. Both have to be tested.
    bool live() const {
        auto alive = alive_.lock();
        return alive && *alive;
    }

    AddressbookViewController& home_;
    VistamoorAppDelegate& delegate_;
    std::weak_ptr<std::atomic<bool>> alive_;
};

// Builds a page and makes it the current one. The caller has to keep or present the returned page,
// because webPage_ does not own it.
std::shared_ptr<cloud::BrowserViewController> AddressbookViewController::makeBrowserPage(
    int viewType, const std::function<void(cloud::BrowserViewController&)>& references) {
    // The host is created at the first page and shared by the later ones.
    if (!browserHost_) browserHost_ = std::make_shared<HomeBrowserHost>(*this, delegate_, alive_);
    auto page = std::make_shared<cloud::BrowserViewController>(browserHost_);
    page->viewType = viewType;
    // The view type and the caller's references go in before initStatus, so that it can already
    // use them.
    if (references) references(*page);
    page->initStatus();
    // Each new page takes the place of the one before, so drop reports and the background and
    // foreground handling reach the latest page.
    webPage_ = page;
    // The synchronisation and the tunnel's reports reach the page in front through the delegate.
    delegate_.setWebPageScreen(page);
    return page;
}

void AddressbookViewController::settingsOnNATTDroped() {
    // The cast gives null when no settings screen exists or the controller is of another type, and
    // the report is then ignored.
    if (auto settings = std::dynamic_pointer_cast<AppSettingTableViewController>(appSettingController))
        settings->onNATTDroped();
}

// Any thread (the library's): the drop goes to the tablet's set-up page when the dropped tunnel
// is that page's own.
bool AddressbookViewController::tabletRouteLineDrop(const std::string& id) {
    // The flag is captured weakly because the posted block may run after the home screen has gone;
    // this and webPage_ are touched only once it has been checked.
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // The promise is shared with the posted block, since the wait below can give up and this
    // method return before the block runs. A late set_value then still has a valid promise to
    // write to. In that case the caller has been told false, although the page may yet take the
    // drop.
    auto owns = std::make_shared<std::promise<bool>>();
    auto answer = owns->get_future();
    kit::RunLoop::main().post([this, alive, owns, id] {
        auto live = alive.lock();
        auto page = live && *live ? webPage_.lock() : nullptr;
        // Both conditions are needed: the page in front has to be the wizard, and its tunnel has
        // to be the one that dropped. A drop of any other tunnel is answered with false and left
        // to the caller.
        const bool taken = page && page->viewType == cloud::BrowserViewController::kWizard &&
                           page->getValidNATTHost() == id;
        if (taken) {
            // Stored before the page is told, so the page finds the identifier when it asks the
            // host for droppedWebNATTID.
            session().setDroppedWebNATTID(id);
            page->onNATTDroped();
        }
        // Also reached when the screen or the page has gone, so the waiting thread gets its answer
        // without running into the time limit.
        owns->set_value(taken);
    });
    // Bounded: the main thread may itself be waiting for the library.
    return answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready && answer.get();
}

std::shared_ptr<kit::ViewController> AddressbookViewController::makeAdvancePage(const std::shared_ptr<AddrItem>& entry,
                                                                               bool localConfig,
                                                                               std::weak_ptr<VideoViewController> live) {
    // A new link is made for each page, tied to the live view that opened it, and replaces the one
    // held before.
    advanceLink_ = std::make_shared<LiveAdvanceLink>(std::move(live));
    // Capturing by reference works here because makeBrowserPage runs the lambda before it returns
    // and does not keep it.
    auto page = makeBrowserPage(cloud::BrowserViewController::kDeviceConfig, [&](cloud::BrowserViewController& p) {
        p.myAddrItem = entry;
        p.videoController = advanceLink_;
    });
    // Set after makeBrowserPage, so initStatus has already run without this value.
    page->bLocalConfig = localConfig;
    return page;
}

// Shows a first-start page full screen and without animation, from the navigation controller if
// there is one. The state set here holds the start-up back: agrentmentFinishedForiOS13 goes on
// only when the state is kStateList again.
void AddressbookViewController::presentFirstStartPage(int viewType, int32_t state) {
    auto page = makeBrowserPage(viewType);
    setIViewState(state);
    page->modalPresentationStyle = kit::ModalPresentationStyle::FullScreen;
    kit::ViewController* presenter = navigationController();
    if (!presenter) presenter = this;
    presenter->present(page, false);
}

void AddressbookViewController::loadAgreementAction() {
    presentFirstStartPage(cloud::BrowserViewController::kAgreement, home::kStateAgreement);
}

void AddressbookViewController::loadPrivatePolicyAction() {
    presentFirstStartPage(cloud::BrowserViewController::kPrivacyPolicy, home::kStatePrivacyPolicy);
}

// The first start's pages are gone: the start-up goes on where they stopped it (the set-up
// prompt, the notification's device, the auto login), once both were accepted.
void AddressbookViewController::agrentmentFinishedForiOS13() {
    const AppSettingContent* settings = delegate_.appSettings.get();
    // Accepting one page is not enough. If just the agreement has been accepted, this returns and
    // the start-up stays where it is until the privacy flag is set as well.
    if (!settings || !settings->agreementShowed || !settings->privatepolicyShowed) return;
    // Another page or mode may have taken over meanwhile. The start-up goes on only from the plain
    // list and, where there is a navigation controller, with this screen on top of it.
    if (iViewState() != home::kStateList) return;
    if (auto* nav = navigationController(); nav && nav->topViewController() != this) return;
    // Cleared before the two appearance steps, which are called by hand in their usual order.
    bFirstAppear = false;
    viewWillAppearManual();
    viewDidAppearManual();
}

void AddressbookViewController::handleWebInBackGround() {
    // Only the set-up wizard is handled; other web pages are left as they are when the app goes to
    // the background.
    if (iViewState() != home::kStateWizardPage) return;
    auto page = webPage_.lock();
    if (!page) return;
    page->clearResource();
    // Marks the page as being in the background after its resources have been released.
    page->isAppInBk = true;
}

void AddressbookViewController::handleWebBecomeActive() {
    auto page = webPage_.lock();
    if (!page || iViewState() != home::kStateWizardPage) return;
    const AppSettingContent* settings = delegate_.appSettings.get();
    // The two branches exclude each other: with startupAction 3 the wizard step runs and the
    // brightness is not touched here. In other cases, missing settings included, the brightness is
    // set to 1 again if the page had asked for a bright screen.
    if (settings && settings->startupAction == 3)
        page->handleWizard3();
    else if (page->bScreenMaxBright)
        kit::Screen::main().setBrightness(1);
}
