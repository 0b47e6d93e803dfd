// The web-page screen: creation, page loading, chrome and life cycle.
#include "cloud/BrowserViewController.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "app/AddrItem.h"
#include "app/AppCloudInfo.h"
#include "app/AppSettings.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserPageRules.h"
#include "cloud/WebBridgeRequests.h"
#include "compat/Base64.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/AlertController.h"
#include "kit/Animation.h"
#include "kit/Application.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Keychain.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"

using namespace std::chrono_literals;

namespace cloud {

namespace {

constexpr auto kLocalPageTimeout = 60s;
constexpr auto kRemotePageTimeout = 10s;
constexpr double kTitleHeight = 52;
constexpr size_t kPhoneNameMax = 255;
constexpr const char* kWifiSetupKey = "wifisetupqrcode";

int freshRandom() {
    static std::mt19937 engine{std::random_device{}()};
    return int(engine() & 0x7fffffff);
}

bool isTablet() { return kit::Screen::main().isTablet(); }
double bottomSafeArea() { return kit::Screen::main().safeAreaInsets().bottom; }
bool isNotchedPhone() { return !isTablet() && bottomSafeArea() > 0; }

// The longest prefix of at most `max` bytes that does not cut a UTF-8 character.
std::string utf8Head(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A script assignment of an outside text into a '...' literal.
std::string assign(std::string_view name, std::string_view value) {
    return std::string(name) + "='" + addBackslashes(value) + "';";
}

}  // namespace

void BrowserHost::openURL(const std::string& url) {
    if (auto* app = kit::Application::shared()) app->openURL(url);
}

BrowserViewController::BrowserViewController(std::shared_ptr<BrowserHost> host)
    : host_(host ? std::move(host) : std::make_shared<BrowserHost>()) {}

BrowserViewController::~BrowserViewController() {
    vm_log("BrowserViewController dealloc");
    stopNetworkWorker();
    if (myWebView) {
        myWebView->setNavigationDelegate(nullptr);
        myWebView->removeFromSuperview();
    }
    detailController.reset();
}

std::shared_ptr<BrowserViewController> BrowserViewController::self() {
    return std::static_pointer_cast<BrowserViewController>(shared_from_this());
}

void BrowserViewController::initStatus() {
    bCloudAddBuddy = false;
    bLocalConfig = false;
    bClose = false;
    if (!isTablet() || (viewType != kInformation && viewType != kDeviceConfig && viewType != kWizard)) return;
    // In a navigation of its own, which the root screen frames, fades in and dims its zones for.
    panelShown_ = host_->openPanel(self(), viewType);
}

// ---- Loading

void BrowserViewController::loadRequest(kit::WebRequest request) {
    lastRequest_ = request;
    if (!myWebView) view();
    if (myWebView) myWebView->load(request);
}

void BrowserViewController::loadLocalPage(const std::string& resource) {
    const std::filesystem::path path = kit::resourcePath(resource);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        vm_log_warning("BrowserViewController: the page %s is missing from the resources", resource.c_str());
    kit::WebRequest request;
    request.url = "file://" + path.string();
    request.timeout = kLocalPageTimeout;
    request.ignoreCache = true;
    loadRequest(std::move(request));
}

bool BrowserViewController::deviceAddress(std::string& address, int& port) const {
    const AddrItem* entry = myAddrItem.get();
    if (!entry) return false;
    const std::string lanAddress = entry->loginIpAddress();
    if (entry->connectMethod == 2 && entry->isGetIPValid && !lanAddress.empty() && entry->loginPort >= 1) {
        address = lanAddress;
        port = entry->loginPort;
        return true;
    }
    if (entry->connectMethod == 3) {
        port = host_->tunnelLocalPort(*entry);
        if (port < 0) return false;
        address = "127.0.0.1";
        return true;
    }
    address = entry->ipAddress().substr(0, 63);
    port = std::atoi(entry->port().substr(0, 7).c_str());
    return true;
}

int BrowserViewController::loadWebPage() {
    if (viewType == kAgreement || viewType == kPrivacyPolicy) return 0;
    host_->showActivityView(0);
    loadFirstPage = true;
    spinnerShow = true;
    if ((viewType == kDeviceConfig && bLocalConfig) || viewType == kCloudLogin || viewType == kWizard ||
        viewType == kWiFiQRCode) {
        loadLocalPage(viewType == kDeviceConfig ? "ipcamadvance/mIndex.htm" : "ZKVS/cloud/Nuzo.htm");
        return 1;
    }
    kit::WebRequest request;
    request.timeout = kRemotePageTimeout;
    request.ignoreCache = true;
    const BrowserHost::WebSites sites = host_->webSites();
    switch (viewType) {
    case kInformation:
        request.url = sites.informationURL;
        bWebExitButton = true;
        break;
    case kDeviceConfig: {
        std::string address;
        int port = 0;
        if (!deviceAddress(address, port)) {
            vm_log_warning("BrowserViewController: no local port for the device's tunnel; nothing to load");
            return 0;
        }
        request.url = deviceConfigURL(address, port, freshRandom());
        // A device's own pages come with its own (self-signed) certificate.
        request.tls = kit::TlsPolicy::AnyCertificate;
        break;
    }
    case kWiFiLogin:
        request.url = "http://" + wifiSetIP + ":" + std::to_string(wifiSetPort) + "/nobody/wifilogin.htm";
        request.tls = kit::TlsPolicy::AnyCertificate;
        break;
    case kAccountCentre:
    case kBuddyList:
    case kShareDevice: {
        AccountPageFacts facts;
        facts.viewType = viewType;
        if (const AppCloudInfo* cloud = host_->cloudInfo()) {
            facts.account = cloud->account.value_or("");
            facts.password = cloud->password.value_or("");
        }
        facts.lang = host_->preferLang();
        if (myAddrItem) {
            facts.cloudEntry = myAddrItem->deviceKind == 1;
            facts.uuid = myAddrItem->uuid();
        }
        facts.addBuddy = bCloudAddBuddy;
        facts.random = freshRandom();
        const std::string parameter = compat::base64Encode(accountPageParameter(facts));
        request.url = "https://" + sites.accountHost +
                      (viewType == kAccountCentre ? "/web/payment/indexAccCenter.htm?random="
                                                  : "/web/buddy/index.htm?random=") +
                      parameter;
        // The account service's pages are verified against its trust anchors.
        request.tls = kit::TlsPolicy::TrustedCA;
        request.tlsCAFile = sites.cloudCAFile;
        break;
    }
    default:
        return 0;
    }
    kit::WebView::setAcceptAllCookies(true);
    // The account pages carry the password in their query: only the path is logged.
    vm_log("url=%s", addressWithoutQuery(request.url).c_str());
    loadRequest(std::move(request));
    return 1;
}

// ---- Building the screen

void BrowserViewController::loadView() {
    kit::ViewController::loadView();
    view()->setBackgroundColor(kit::Color::black());
    view()->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
}

void BrowserViewController::viewDidLoad() {
    const bool localConfig = viewType == kDeviceConfig && bLocalConfig;
    kit::WebViewSettings settings;
    if (localConfig || viewType == kCloudLogin || viewType == kWizard) {
        // The local pages read other local files and reach the devices.
        settings.allowFileAccessFromFileURLs = true;
        settings.allowUniversalAccessFromFileURLs = true;
        settings.scrollEnabled = !localConfig;
    }
    myWebView = std::make_shared<kit::WebView>(settings);
    myWebView->setFrame(view()->bounds());
    myWebView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    myWebView->setNavigationDelegate(this);
    view()->addSubview(myWebView);
    if (isTablet()) view()->setBorder(1.2, kit::Color::midGray());

    bWebExitButton = false;
    bClose = false;
    bScreenMaxBright = false;
    isAppInBk = false;
    bExitButtonShow = true;

    if (localConfig) {
        auto back = kit::make<kit::Button>(kit::Rect{0, 0, 36, 36});
        auto arrow = kit::make<kit::ImageView>(kit::Rect{5, 5, 16, 26});
        arrow->setImage(kit::Image::named("arrow_v7_w"));
        back->addSubview(arrow);
        back->addAction(kit::TouchUpInside, [this](kit::Control&) { navLeftButtonClicked(); });
        back->setHidden(isTablet());
        navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(back));
        setTitle(kit::localized("Configuration"));
    }
    buildChrome();
}

void BrowserViewController::buildChrome() {
    const kit::Rect bounds = view()->bounds();
    const double width = bounds.width(), height = bounds.height();
    const bool tablet = isTablet();
    toolBar = kit::make<kit::Toolbar>(kit::Rect{0, height - kit::Toolbar::kHeight, width, kit::Toolbar::kHeight});
    toolBar->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    view()->addSubview(toolBar);
    const bool chrome = viewType == kInformation || viewType == kAgreement || viewType == kPrivacyPolicy;
    if (!chrome) {
        toolBar->setHidden(true);
        myWebView->setFrame(bounds);
        if (isNotchedPhone()) toolBar->setFrame(toolBar->frame().offsetBy(0, -bottomSafeArea() / 2));
        if (tablet && (viewType == kDeviceConfig || viewType == kWizard)) {
            auto close = kit::make<kit::Button>();
            const kit::Image image = kit::Image::named("pad_close2");
            close->setImage(image);
            close->setBounds({0, 0, image.size().width / 2 + 5, image.size().height / 2 + 5});
            close->setImageEdgeInsets({2, 7, -2, -7});
            close->addAction(kit::TouchUpInside, [this](kit::Control&) { closeAction(); });
            navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(close));
            if (viewType == kDeviceConfig && myAddrItem) setTitle(myAddrItem->name());
        }
        loadWebPage();
        return;
    }

    // The title strip: the logo behind the title, and the exit button.
    titleView = kit::make<kit::View>(kit::Rect{0, 0, width, kTitleHeight});
    titleView->setAutoresizingMask(kit::FlexibleWidth);
    titleBkView = kit::make<kit::ImageView>(kit::Rect{0, 0, width, kTitleHeight});
    titleBkView->setImage(kit::Image::named("logo"));
    titleView->addSubview(titleBkView);
    appTitle = kit::make<kit::Label>(kit::Rect{0, 0, width, kTitleHeight});
    appTitle->setTextColor(kit::Color::white());
    appTitle->setTextAlignment(kit::TextAlignment::Center);
    titleView->addSubview(appTitle);
    exitButton = kit::make<kit::Button>(kit::Rect{width - 60, 8, 56, 36}, kit::Button::Type::System);
    exitButton->setHidden(true);
    exitButton->addAction(kit::TouchUpInside, [this](kit::Control&) { titleButtonClicked(0); });
    titleView->addSubview(exitButton);
    view()->addSubview(titleView);

    std::string left = kit::localized("Cancel"), right = kit::localized(viewType == kAgreement ? "Agree" : "OK");
    if (viewType == kInformation) {
        left = kit::localized("Backward");
        right = kit::localized("Forward");
    } else {
        bExitButtonShow = false;
    }
    auto backward = kit::BarButtonItem::withTitle(left, kit::BarButtonItem::Style::Plain,
                                                  [this](kit::BarButtonItem&) { titleButtonClicked(2); });
    auto forward = kit::BarButtonItem::withTitle(right, kit::BarButtonItem::Style::Plain,
                                                 [this](kit::BarButtonItem&) { titleButtonClicked(3); });
    backward->tag = 2;
    forward->tag = 3;
    if (tablet) {
        const double itemWidth = viewType == kInformation ? 250 : (height / 2 > 1080 ? height / 2 : 500);
        backward->width = forward->width = itemWidth;
        const double centre = viewType == kInformation ? 256 : width / 2;
        titleBkView->setFrame({centre - width / 2, 0, width, 31});
        appTitle->setFrame({centre - width / 2, 27, width, 23});
        if (viewType == kInformation) {
            const kit::Image image = kit::Image::named("pad_close");
            exitButton->setImage(image);
            exitButton->setFrame({460, 8, image.size().width / 2 + 5, image.size().height / 2 + 5});
            exitButton->setImageEdgeInsets({2, 0, -2, 0});
        }
    } else if (viewType == kInformation) {
        exitButton->setTitle(kit::localized("Back"));
    }
    // The privacy policy is accepted only once the page reports its check box.
    if (viewType == kPrivacyPolicy) forward->setEnabled(false);
    toolBar->setItems({backward, kit::BarButtonItem::flexibleSpace(), forward});

    double top = kTitleHeight;
    if (!tablet && viewType == kInformation) {
        const double inset = kit::Screen::main().safeAreaInsets().top;
        if (inset > 20) {
            top += inset - 18;
            titleView->setFrame(titleView->frame().offsetBy(0, inset - 18));
        }
    }
    double webHeight = height - top - kit::Toolbar::kHeight;
    if (isNotchedPhone()) {
        const double shorten = viewType == kInformation ? bottomSafeArea() + 20 : bottomSafeArea() / 2;
        webHeight -= shorten;
        toolBar->setFrame(toolBar->frame().offsetBy(0, -shorten));
    }
    myWebView->setFrame({0, top, width, webHeight});
    myWebView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);

    if (viewType == kInformation)
        loadWebPage();
    else
        loadLocalPage(viewType == kAgreement ? "agree.html" : "policy.html");
}

void BrowserViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (viewType == kInformation)
        if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    if (!appTitle) return;
    if (viewType == kPrivacyPolicy) {
        appTitle->setText(kit::localized("Privacy Policy"));
    } else if (viewType == kAgreement) {
        appTitle->setText(kit::localized("Agreement"));
        if (isNotchedPhone() && toolBar) toolBar->setFrame(toolBar->frame().offsetBy(0, -20));
    } else if (viewType == kInformation) {
        const BrowserHost::PhoneFacts facts = host_->phoneFacts();
        appTitle->setText(facts.bundleName + "(plus) " + facts.bundleVersion.substr(0, 7));
    }
}

void BrowserViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    if (!myWebView) return;
    const kit::Rect bounds = view()->bounds();
    if (viewType == kWizard) {
        if (toolBar) toolBar->setHidden(true);
        fillWithWebView();
    } else if (toolBar && toolBar->isHidden() && !titleView) {
        fillWithWebView();
    } else if (isTablet() && (viewType == kInformation || viewType == kAgreement || viewType == kPrivacyPolicy)) {
        const double pad = bottomSafeArea();
        double y = 72, h = bounds.height() - 116;
        if (pad > 0) {
            y -= 20;
            h += 20 - pad / 2;
            if (toolBar) toolBar->setFrame(toolBar->frame().offsetBy(0, -pad / 2));
        }
        myWebView->setFrame({0, y, bounds.width(), h});
    } else if (isTablet() && bottomSafeArea() > 0 &&
               (viewType == kCloudLogin || viewType == kAccountCentre || viewType == kBuddyList ||
                viewType == kShareDevice)) {
        kit::Rect frame = myWebView->frame();
        frame.size.height -= bottomSafeArea() / 2;
        myWebView->setFrame(frame);
        if (toolBar) toolBar->setFrame(toolBar->frame().offsetBy(0, -bottomSafeArea() / 2));
    }
}

unsigned BrowserViewController::supportedInterfaceOrientations() const {
    return isTablet() ? kit::Orientations::Landscape : kit::Orientations::Portrait;
}

bool BrowserViewController::prefersStatusBarHidden() const {
    const auto* navigation = navigationController();
    if (!navigation || navigation->isNavigationBarHidden()) return viewType != kDeviceConfig;
    return !isTablet() && (viewType == kInformation || viewType == kAgreement || viewType == kPrivacyPolicy);
}

void BrowserViewController::viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) {
    kit::ViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<int> alive = alive_;
    coordinator.animateAlongside({}, [this, alive] {
        if (!alive.expired()) didRotate();
    });
}

void BrowserViewController::didRotate() {
    evaluate(kit::isLandscape(kit::Screen::main().orientation()) ? "rotate(0)" : "rotate(1)");
    if (myWebView && toolBar && toolBar->isHidden() && !titleView) fillWithWebView();
}

// ---- The page-driven toolbar

void BrowserViewController::updateBarButtonItem(const std::string& text) {
    needEnableButton = false;
    if (!toolBar) return;
    kit::BarItems items;
    if (text.size() > 3) {
        const auto parts = device::splitAll(text, '\t');
        // A definition without its command part is ignored.
        if (parts.size() >= 2) {
            cmdArray.clear();
            for (auto command : device::splitAll(parts[1], '&')) cmdArray.emplace_back(command);
            const auto titles = device::splitAll(parts[0], '&');
            ToolbarDevice device = ToolbarDevice::Phone;
            if (isTablet())
                device = ToolbarDevice::Tablet;
            else if (host_->phoneFacts().widthIncrease > 0)
                device = view()->bounds().width() <= 375 ? ToolbarDevice::WidePhoneNarrow : ToolbarDevice::WidePhone;
            const double width = toolbarItemWidth(int(titles.size()), device);
            int tag = 1;
            for (auto title : titles) {
                auto item = kit::BarButtonItem::withTitle(
                    std::string(title), kit::BarButtonItem::Style::Plain,
                    [this, tag](kit::BarButtonItem&) { titleButtonClicked(tag); });
                item->tag = tag++;
                item->width = width;
                items.push_back(item);
            }
        }
    }
    fitWebViewToToolbar(!items.empty());
    toolBar->setItems(std::move(items));
}

double BrowserViewController::barRoom() {
    kit::NavigationController* navigation = navigationController();
    if (!navigation || navigation->isNavigationBarHidden() || !isViewLoaded()) return 0;
    return std::max(0.0, navigation->navigationBar().frame().maxY() - view()->frame().minY());
}

void BrowserViewController::fillWithWebView() {
    if (!myWebView) return;
    // The page starts under a shown navigation bar, as the platform's web view insets it.
    const kit::Rect bounds = view()->bounds();
    const double room = barRoom();
    myWebView->setFrame({0, room, bounds.width(), bounds.height() - room});
}

void BrowserViewController::fitWebViewToToolbar(bool withItems) {
    if (!myWebView) return;
    const kit::Rect bounds = view()->bounds();
    toolBar->setHidden(!withItems);
    if (!withItems) {
        fillWithWebView();
        return;
    }
    double top = 64, shorter = 108;
    if (isTablet()) {
        top = 44;
        shorter = 88 + bottomSafeArea() / 2;
    } else if (isNotchedPhone()) {
        const double status = kit::Screen::main().statusBarHeight();
        top = status + 44;
        shorter = 88 + status + bottomSafeArea() / 2;
    }
    myWebView->setFrame({0, top, bounds.width(), bounds.height() - shorter});
    toolBar->setFrame({0, top + bounds.height() - shorter, bounds.width(), kit::Toolbar::kHeight});
}

void BrowserViewController::setToolbarItemEnabled(int index, bool enabled) {
    if (!toolBar) return;
    int at = 0;
    for (const auto& item : toolBar->items()) {
        if (item->isSpace()) continue;
        if (at++ == index) {
            item->setEnabled(enabled);
            return;
        }
    }
}

void BrowserViewController::changeButtonStatus(bool enabled) {
    if (!toolBar) return;
    for (const auto& item : toolBar->items())
        if (!item->isSpace()) item->setEnabled(enabled);
}

void BrowserViewController::enableButton() {
    if (needEnableButton) changeButtonStatus(true);
    needEnableButton = false;
}

// ---- Buttons

void BrowserViewController::titleButtonClicked(int tag) {
    if (tag == 0) {
        if (!isTablet()) {
            popScreen(true);
            return;
        }
        bClose = true;
        if (viewType == kDeviceConfig)
            if (auto live = videoController.lock()) live->handleAdvanceClose();
        startPanelFadeOut();
        return;
    }
    vm_log("item tag = %d", tag);
    switch (viewType) {
    case kCloudLogin:
    case kWizard:
    case kAccountCentre:
    case kBuddyList:
    case kShareDevice:
    case kWiFiQRCode: {
        changeButtonStatus(false);
        const std::string command = tag >= 1 && size_t(tag) <= cmdArray.size() ? cmdArray[size_t(tag - 1)] : "";
        evaluate("VistamoorButtonActive('" + addBackslashes(command) + "');");
        needEnableButton = true;
        std::weak_ptr<int> alive = alive_;
        kit::RunLoop::main().postDelayed(1s, [this, alive] {
            if (!alive.expired()) enableButton();
        });
        break;
    }
    case kAgreement:
    case kPrivacyPolicy:
        if (tag == 2) {
            host_->exitProcess(0);
        } else if (tag == 3) {
            if (AppSettingContent* settings = host_->appSettings()) {
                (viewType == kAgreement ? settings->agreementShowed : settings->privatepolicyShowed) = true;
                host_->writeAppSettings();
            }
            if (isTablet()) {
                bClose = true;
                startPanelFadeOut();
            } else {
                dismiss(true);
            }
        }
        break;
    case kInformation:
        if (!myWebView) break;
        if (tag == 2 && myWebView->canGoBack()) myWebView->goBack();
        if (tag == 3 && myWebView->canGoForward()) myWebView->goForward();
        break;
    default:
        break;
    }
}

void BrowserViewController::navLeftButtonClicked() {
    if (viewType == kDeviceConfig && bLocalConfig) {
        evaluate("VistamoorSetAdvancedBack()");
        return;
    }
    popScreen(true);
}

void BrowserViewController::popScreen(bool animated) {
    if (auto* navigation = navigationController(); navigation && navigation->viewControllers().size() > 1)
        navigation->popViewController(animated);
}

void BrowserViewController::closeFinish() {
    if (isTablet() && viewType == kWizard) {
        closeSelf();
        return;
    }
    popScreen(false);
}

void BrowserViewController::closeAction() { closeSelf(); }

void BrowserViewController::closeSelf() {
    if (!isTablet()) return;
    bClose = true;
    startPanelFadeOut();
}

void BrowserViewController::startPanelFadeOut() {
    // A second close while the fade runs removes nothing twice.
    if (!panelShown_) {
        if (viewType == kAgreement || viewType == kPrivacyPolicy) {
            if (presentingViewController()) dismiss(false);
        }
        return;
    }
    panelShown_ = false;
    std::weak_ptr<int> alive = alive_;
    const bool closing = host_->closePanel(self(), [this, alive] {
        if (!alive.expired()) animationDidStop(true);
    });
    if (!closing) animationDidStop(true);
}

void BrowserViewController::animationDidStop(bool) {
    if (!bClose) return;
    clearResource();
}

void BrowserViewController::handlePushNotification() {
    if (isTablet()) {
        closeSelf();
        host_->homeHandlePushNotification();
        return;
    }
    if (auto* navigation = navigationController()) navigation->popToRootViewController(true);
}

// ---- Releasing the page

void BrowserViewController::clearResource() {
    if (closeResource) return;
    host_->unregisterWebPageScreen();
    host_->stopSnapshot();
    stopPoolingTimer();
    stopSyncCloudTimer();
    closeNATTConnect();
    // Ask the page what to do at its end. The kit loop runs meanwhile; the timers are stopped.
    const std::optional<std::string> answer =
        myWebView ? myWebView->evaluateJavaScriptSync("VistamoorWillCloseWeb()") : std::nullopt;
    if (answer && !answer->empty()) {
        const auto parts = device::splitAll(*answer, '&');
        if (parts.size() >= 2 && viewType == kShareDevice) {
            const bool on = device::equalsNoCase(parts[1], "ShareOn");
            if (on || device::equalsNoCase(parts[1], "ShareOff"))
                if (auto form = detailController.lock()) form->refreshShareStatus(on ? 1 : 0);
        }
        if (device::equalsNoCase(parts[0], "action=Sync")) host_->syncUpdateToServer(0, 0);
    }
    if (spinnerShow) {
        host_->hideActivityView();
        spinnerShow = false;
    }
    if (const std::string temp = host_->backupTempPath(); !temp.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(temp) / "cloud", ec);
    }
    closeResource = true;
}

void BrowserViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    needEnableButton = false;
    clearResource();
    if (myWebView) myWebView->stopLoading();
    if (viewType == kAgreement || viewType == kPrivacyPolicy) {
        std::weak_ptr<BrowserHost> host = host_;
        kit::RunLoop::main().postDelayed(500ms, [host] {
            if (auto h = host.lock()) h->agrentmentFinished();
        });
    }
    if (viewType == kWizard || viewType == kWiFiQRCode) {
        host_->setScreenBrightness(host_->screenLight());
        AppSettingContent* settings = host_->appSettings();
        if (settings && settings->startupAction == 3 && !isAppInBk) {
            settings->startupAction = 0;
            host_->writeAppSettings();
            kit::Keychain::shared().remove(kWifiSetupKey);
        }
    }
}

// ---- The page's life

void BrowserViewController::dropStartupAction() {
    AppSettingContent* settings = host_->appSettings();
    if (settings && settings->startupAction != 0) {
        settings->startupAction = 0;
        host_->writeAppSettings();
    }
}

bool BrowserViewController::decidePolicyForNavigationAction(kit::WebView&, const kit::WebNavigationAction& action) {
    if (viewType != kInformation || !action.linkActivated) return true;
    const BrowserHost::WebSites sites = host_->webSites();
    std::string host;
    if (const size_t scheme = action.url.find("://"); scheme != std::string::npos) {
        host = action.url.substr(scheme + 3);
        host = host.substr(0, host.find_first_of("/:?#"));
    }
    std::weak_ptr<BrowserHost> weakHost = host_;
    auto later = [weakHost](std::string url) {
        kit::RunLoop::main().postDelayed(500ms, [weakHost, url] {
            if (auto h = weakHost.lock(); h && !url.empty()) h->openURL(url);
        });
    };
    if (!sites.makerHost.empty() && device::equalsNoCase(host, sites.makerHost)) {
        later(sites.videoLink);
        return false;
    }
    if (action.url.size() >= 7 && device::equalsNoCase(std::string_view(action.url).substr(0, 7), "mailto:")) {
        later(sites.supportMail.empty() ? std::string() : "mailto:" + sites.supportMail);
        return false;
    }
    return true;
}

void BrowserViewController::didStartProvisionalNavigation(kit::WebView&) {
    if (bExitButtonShow && viewType != kInformation && exitButton) exitButton->setHidden(true);
}

void BrowserViewController::didCommitNavigation(kit::WebView&) {
    if (!isTablet()) return;
    std::vector<std::string> rules;
    if (viewType == kAgreement) {
        rules = {"body{font-family:arial;font-size:20px;color:#363636;letter-spacing:1pt}",
                 "strong.red{font-size:25px;color:#000000}"};
    } else if (viewType == kPrivacyPolicy) {
        rules = {"body {margin-left: 0px;margin-top: 0px;margin-right: 0px;margin-bottom: 0px;font-family: "
                 "Helvetica;font-size: 20px;color: #333333}",
                 ".Gray_Title{font-size: 35px;color:#666;}",
                 "input[type=checkbox]{width:20px;height:20px;cursor:pointer;}",
                 ".Checkbox_Text{font-size:30px;font-weight: bold;}"};
    }
    for (const auto& rule : rules) evaluate("addStyleString('" + addBackslashes(rule) + "')");
}

void BrowserViewController::didFinishNavigation(kit::WebView&) {
    vm_log("BrowserViewController: page of type %d loaded", viewType);
    std::vector<std::string> scripts;
    const BrowserHost::PhoneFacts phone = host_->phoneFacts();
    const kit::Rect window = kit::Screen::main().bounds();
    const bool tablet = isTablet();
    const bool setupPage = viewType == kWizard || viewType == kWiFiQRCode;
    AppSettingContent* settings = host_->appSettings();
    if (viewType == kCloudLogin || setupPage) {
        scripts.push_back("deviceName='" + compat::base64Encode(utf8Head(phone.name, kPhoneNameMax)) + "';");
        scripts.push_back(assign("deviceModel", "Apple " + phone.model));
        if (auto token = host_->pushToken(); token && !token->empty()) scripts.push_back(assign("deviceTokenID", *token));
        scripts.push_back("deviceType='iphone';");
        scripts.push_back("appID='com_korvel_vistamoor_plus';");
        scripts.push_back("envName='distribute';");
        scripts.push_back(assign("timeZone", phone.timeZone));
        if (viewType == kWiFiQRCode) {
            scripts.push_back("IsWiFiQRCodeSetup=true;");
            scripts.push_back("IsWiFiQRCodeDirect=false;");
        } else if (const AppCloudInfo* cloud = host_->cloudInfo();
                   cloud && !cloud->account.value_or("").empty() && !cloud->password.value_or("").empty()) {
            scripts.push_back(assign("mobileUserName", *cloud->account));
            scripts.push_back(assign("mobilePassword", *cloud->password));
            scripts.push_back(viewType == kWizard ? "loginWithWizard='yes';" : "loginWithWizard='both';");
        }
        if (window.height() > 480 && setupPage)
            scripts.push_back(isNotchedPhone() ? "eeTop='80';" : window.height() > 600 ? "eeTop='40';" : "eeTop='0';");
        if (tablet) {
            scripts.push_back("viewportInitScale = 1.5;");
            scripts.push_back("viewportMaxScale = 1.5;");
            scripts.push_back("ScreenWidth='414';");
        } else {
            scripts.push_back("ScreenWidth='" + std::to_string(int(window.width())) + "';");
        }
        scripts.push_back("isOemYeq=false;");
    }
    for (const auto& s : scripts) evaluate(s);
    injected_.insert(injected_.end(), scripts.begin(), scripts.end());
    scripts.clear();
    if (viewType == kCloudLogin || setupPage) updateCloudStatus(false);

    if (setupPage) {
        if (phone.gateway) {
            const auto& g = *phone.gateway;
            scripts.push_back("GatewayIP='" + std::to_string(g[0]) + "." + std::to_string(g[1]) + "." +
                              std::to_string(g[2]) + "." + std::to_string(g[3]) + "';");
        }
        if (settings && settings->startupAction == 2 && settings->wizardMac && !settings->wizardMac->empty()) {
            scripts.push_back(assign("DirectSetupMac", *settings->wizardMac));
            scripts.push_back("DirectGoWiFiType=" + std::to_string(settings->wizardMode) + ";");
        } else if (settings && settings->startupAction == 3) {
            const std::string data = kit::Keychain::shared().get(kWifiSetupKey).value_or("");
            scripts.push_back("SetConnIpcamWiFiFlag=true;IpcamWiFiData='" + addBackslashes(data) + "';");
            kit::Keychain::shared().remove(kWifiSetupKey);
        }
        if (!phone.hasCamera) scripts.push_back("CameraExist='NO';");
        scripts.push_back("IsWiFiQRCode=true;");
        scripts.push_back("IsWiFiNVR=true;");
        scripts.push_back(window.width() <= 320 ? "IsIPhoneSE=true;" : "IsIPhoneSE=false;");
    }
    if (viewType != kPrivacyPolicy) scripts.push_back(assign("Lang", host_->preferLang()));
    switch (viewType) {
    case kInformation:
        scripts.push_back("deviceType='iphone';");
        scripts.push_back("webkit='wk';");
        break;
    case kDeviceConfig:
        if (const AddrItem* entry = myAddrItem.get()) {
            scripts.push_back(assign("mobileUserName", entry->userName()));
            scripts.push_back(assign("mobilePassword", entry->password()));
            const AppCloudInfo* cloud = host_->cloudInfo();
            if (entry->deviceKind == 3)
                scripts.push_back(assign("CloudUserName", entry->userName()));
            else if (entry->deviceKind != 0 && cloud && !cloud->account.value_or("").empty())
                scripts.push_back(assign("CloudUserName", *cloud->account));
            scripts.push_back("newImportJsFlag='true';");
            if (bLocalConfig) {
                std::string address;
                int port = 0;
                if (deviceAddress(address, port))
                    scripts.push_back(assign("URI", address + ":" + std::to_string(port)));
                scripts.push_back(entry->isDVRServer ? "ProjectModel='dvr';" : "ProjectModel='ipcam';");
                scripts.push_back("HeaderHide = 'true';");
            }
        }
        break;
    case kWiFiLogin:
        scripts.push_back(assign("mobileUserName", wifiSetUser));
        scripts.push_back(assign("mobilePassword", wifiSetPwd));
        break;
    default:
        break;
    }
    for (const auto& s : scripts) evaluate(s);
    injected_.insert(injected_.end(), scripts.begin(), scripts.end());

    bool timerStarted = false;
    if (viewType == kInformation) {
        if (isNotchedPhone() && bWebExitButton) {
            evaluate("returnButton='true';");
            startPoolingTimer();
            timerStarted = true;
        } else if (bExitButtonShow && exitButton) {
            exitButton->setHidden(false);
        }
        if (tablet) evaluate("type='ipad';");
    }
    switch (viewType) {
    case kDeviceConfig:
    case kCloudLogin:
    case kWizard:
    case kAccountCentre:
    case kBuddyList:
    case kShareDevice:
    case kPrivacyPolicy:
    case kWiFiQRCode:
        startPoolingTimer();
        timerStarted = true;
        break;
    default:
        break;
    }
    if (loadFirstPage && (!timerStarted || viewType == kInformation)) {
        loadFirstPage = false;
        host_->hideActivityView();
        spinnerShow = false;
    }
    // A wizard state serves one page load, unless the page saved a Wi-Fi state meanwhile.
    if (settings && !savedWifiStatus && settings->startupAction != 0) {
        settings->startupAction = 0;
        host_->writeAppSettings();
    }
}

void BrowserViewController::didFailNavigation(kit::WebView&, const kit::WebNavigationError& error) {
    vm_log("An error happened during load: %s", error.message.c_str());
    if (loadFirstPage) {
        loadFirstPage = false;
        host_->hideActivityView();
        spinnerShow = false;
    }
    if ((bExitButtonShow || viewType == kInformation) && exitButton) exitButton->setHidden(false);
    dropStartupAction();
}

void BrowserViewController::didFailProvisionalNavigation(kit::WebView&, const kit::WebNavigationError& error) {
    vm_log("didFailProvisionalNavigation: %s", error.message.c_str());
    if (loadFirstPage) {
        loadFirstPage = false;
        host_->hideActivityView();
        spinnerShow = false;
    }
    if (viewType == kInformation && exitButton) exitButton->setHidden(false);
    dropStartupAction();
}

void BrowserViewController::runJavaScriptAlertPanel(kit::WebView&, const std::string& message,
                                                    std::function<void()> completion) {
    vm_log("runJavaScriptAlertPanelWithMessage: %s", message.c_str());
    auto alert = kit::make<kit::AlertController>("", message);
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Default,
                                              [done](kit::AlertAction&) {
                                                  if (*done) std::exchange(*done, nullptr)();
                                              }));
    kit::ViewController* presenter = this;
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    presenter->present(alert, true);
}

void BrowserViewController::runJavaScriptTextInputPanel(kit::WebView&, const std::string& prompt,
                                                        const std::string& defaultText,
                                                        std::function<void(std::optional<std::string>)> completion) {
    vm_log("runJavaScriptTextInputPanelWithPrompt");
    auto alert = kit::make<kit::AlertController>(prompt, "");
    alert->addTextField([defaultText](kit::TextField& field) { field.setText(defaultText); });
    auto done = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(completion));
    std::weak_ptr<kit::AlertController> weakAlert = alert;
    std::weak_ptr<int> alive = alive_;
    alert->addAction(kit::AlertAction::create(
        kit::localized("OK"), kit::AlertAction::Style::Default, [this, done, weakAlert, alive](kit::AlertAction&) {
            std::string text;
            if (auto a = weakAlert.lock(); a && !a->textFields().empty()) text = a->textFields().front()->text();
            if (*done) std::exchange(*done, nullptr)(text);
            if (!alive.expired()) evaluate("VistamoorWifiPromptPassword('0\\t" + addBackslashes(text) + "')");
        }));
    alert->addAction(kit::AlertAction::create(kit::localized("Cancel"), kit::AlertAction::Style::Cancel,
                                              [this, done, alive](kit::AlertAction&) {
                                                  if (*done) std::exchange(*done, nullptr)(std::string());
                                                  if (!alive.expired()) evaluate("VistamoorWifiPromptPassword('-1\\t')");
                                              }));
    kit::ViewController* presenter = this;
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    presenter->present(alert, true);
}

}  // namespace cloud
