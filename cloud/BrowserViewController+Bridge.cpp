// The web-page screen's script bridge: the pages have no message channel, so the screen polls
// their request getters (VistamoorGet...) on a timer, acts on a non-empty text, clears it with
// the matching setter and answers through the pages' own functions.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/AppCloudInfo.h"
#include "app/AppSettings.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/WebBridgeRequests.h"
#include "compat/Base64.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Keychain.h"
#include "kit/NavigationController.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"

namespace cloud {

namespace {

using device::equalsNoCase;

// The first tick comes sooner than the later ones: at 100 ms after the start, then every 200 ms.
constexpr compat::Nanos kFirstTick = std::chrono::milliseconds(100);
constexpr compat::Nanos kTickInterval = std::chrono::milliseconds(200);
constexpr compat::Nanos kWaitSyncStep = std::chrono::seconds(1);
constexpr int kAlertTag = 102;
constexpr int kOverlayWaiting = 13;
// Where the page's script and style files are looked up: beside the local configuration page.
constexpr const char* kConfigFilesFolder = "ipcamadvance/";
// The Keychain item that carries the wizard's text: DirectToNuzoWizard stores it, handleWizard3()
// reads and removes it, and DirectToNuzoWizardOff removes it unread.
constexpr const char* kWifiSetupItem = "wifisetupqrcode";

bool isYes(const std::string& text) { return equalsNoCase(text, "yes"); }

// An empty file gives an empty string, not nullopt. Only a file that cannot be opened or read
// counts as missing.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// ---- Transport

std::string BrowserViewController::readRequest(const std::string& getter) {
    // Empty is the single answer for no request, no page, a stopped tick and a getter that gave no
    // value, so callers only test for text. Once stopPoolingTimer() has run inside a tick, the
    // tick's remaining reads come back empty without asking the page.
    if (!myWebView || tickStopped_) return {};
    const std::shared_ptr<kit::WebView> view = myWebView;  // the screen may drop it meanwhile
    return view->evaluateJavaScriptSync(getter, kGetterTimeout).value_or(std::string());
}

// Does not wait for a result and does not look at tickStopped_, so a setter can still be sent
// after the polling has stopped.
void BrowserViewController::evaluate(const std::string& script) {
    if (myWebView) myWebView->evaluateJavaScript(script);
}

void BrowserViewController::startPoolingTimer() {
    if (bPoolingTimerRun) return;
    auto self = std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    // When no shared pointer owns the screen, the flag is still false here and a later call can
    // start the timer.
    if (!self) return;
    bPoolingTimerRun = true;
    tickStopped_ = false;
    // The timer's closure holds the screen weakly. A strong pointer would form a cycle, since the
    // screen owns the timer; as it is, the first tick after the screen has gone invalidates the
    // timer.
    std::weak_ptr<BrowserViewController> weak = self;
    poolingTimer = kit::Timer::scheduledWithFirstFire(kFirstTick, kTickInterval, [weak](kit::Timer& timer) {
        if (auto screen = weak.lock())
            screen->htmlPoolingTimer();
        else
            timer.invalidate();
    });
}

void BrowserViewController::stopPoolingTimer() {
    if (poolingTimer) poolingTimer->invalidate();
    poolingTimer.reset();
    bPoolingTimerRun = false;
    // Reaches a tick that is in progress: its further reads return empty, so the handlers behind
    // them do not run.
    tickStopped_ = true;
}

// ---- One tick

void BrowserViewController::htmlPoolingTimer() {
    // The getters run the main loop while they wait: a tick that fires meanwhile does nothing.
    if (inTick_ || !myWebView) return;
    // Keeps the screen while its getters let the page and the program run.
    const std::shared_ptr<ViewController> keep = weak_from_this().lock();
    inTick_ = true;
    // Drops the mark of an earlier stop, which would make every read of this tick come back empty.
    tickStopped_ = false;
    // Set by the two poll functions when the tick ran to its normal end. The closing step follows
    // only then.
    bool closing = false;
    switch (viewType) {
    case kInformation:
        if (isYes(readRequest("VistamoorGetExit()"))) popScreen(true);
        break;
    case kPrivacyPolicy:
        // This is a state and not a request, so it is never cleared: toolbar item 1 follows the
        // page's box on each tick. "true" enables it, any other text disables it, and an empty
        // answer leaves it as it is.
        if (const std::string agree = readRequest("GetCheckAgree()"); !agree.empty())
            setToolbarItemEnabled(1, equalsNoCase(agree, "true"));
        break;
    case kDeviceConfig: closing = pollDeviceConfigPage(); break;
    case kCloudLogin:
    case kWizard:
    case kAccountCentre:
    case kBuddyList:
    case kShareDevice:
    case kWiFiQRCode: closing = pollCloudPage(); break;
    default: break;
    }
    if (closing && tickGoesOn()) closingStep();
    inTick_ = false;
}

// Takes down the loading overlay once, at the first tick that completes after loadFirstPage was
// set. Code that puts up an overlay of its own clears loadFirstPage, or this step would hide that
// overlay too.
void BrowserViewController::closingStep() {
    if (!loadFirstPage) return;
    loadFirstPage = false;
    host_->hideActivityView();
    spinnerShow = false;
}

// Works in two groups, each an else-if chain that serves at most one request per tick. File and
// spinner requests are read for every configuration page; exit, title and time only for the local
// one.
bool BrowserViewController::pollDeviceConfigPage() {
    std::string text = readRequest("VistamoorGetLoadFile()");
    if (!text.empty()) {
        loadConfigFile(text);
        evaluate("VistamoorSetLoadFile('')");
    } else if (!(text = readRequest("VistamoorGetDisplaySpinner()")).empty()) {
        handleDisplaySpinner(text);
    }
    // Serving the first group may have ended the tick, so this is asked again before the page is
    // read further.
    if (!bLocalConfig || !tickGoesOn()) return tickGoesOn();
    if (!(text = readRequest("VistamoorGetAdvancedExit()")).empty()) {
        // Any other text stays for the page to clear.
        if (isYes(text)) {
            evaluate("VistamoorSetAdvancedExit('')");
            popScreen(true);
        }
    } else if (!(text = readRequest("VistamoorGetAdvancedTitle()")).empty()) {
        const WebAdvancedTitle title = parseAdvancedTitle(text);
        if (title.changes) {
            // hideBackOnTablet counts only on a tablet, while hideBack counts everywhere.
            bool hidden = title.hideBack || (host_->isPad() && title.hideBackOnTablet);
            if (auto item = navigationItem().leftBarButtonItem(); item && item->customView())
                item->customView()->setHidden(hidden);
            navigationItem().setTitle(title.title);
        }
        // Cleared even when the title changed nothing, as the same text would otherwise be read
        // again at the next tick and hold back the time request behind it.
        evaluate("VistamoorSetAdvancedTitle()");
    } else if (!(text = readRequest("VistamoorGetMobileSystemTime()")).empty()) {
        if (isYes(text)) {
            const std::time_t now = std::chrono::system_clock::to_time_t(compat::clock().wallNow());
            std::tm local{};
            // localtime_r fills the caller's own structure, where localtime would share a static
            // one between threads.
            localtime_r(&now, &local);
            evaluate(mobileSystemTimeScript(local));
        }
    }
    return tickGoesOn();
}

// Serves one of spinner, alert, button status or the longer chain, in that order, and then looks
// for a web action. False means the tick ends here, with neither a web action nor the closing step
// after it.
bool BrowserViewController::pollCloudPage() {
    std::string text = readRequest("VistamoorGetDisplaySpinner()");
    if (!text.empty()) {
        handleDisplaySpinner(text);
        // The spinner branch skips the chain that normally leads to the device block, so the block
        // is run here; device requests then need not wait for the spinner texts to end.
        if (tickGoesOn()) runDeviceBlock();
    } else if (!(text = readRequest("VistamoorGetDisplayAlert()")).empty()) {
        // Only one page alert is up at a time. The old one is dismissed without animation in this
        // tick, and its successor appears about 200 ms later.
        if (bWebAlertShow) {
            // The request stays: the next tick shows it.
            if (webAlert) webAlert->dismiss(false);
            webAlert.reset();
            bWebAlertShow = false;
            return false;
        }
        // Checked here because showWebAlert() does not check again, and reads titles[0] of any
        // request that is not plain.
        if (!parseWebAlert(text).usable()) return false;
        showWebAlert(text);
    } else if (!(text = readRequest("VistamoorGetButtonStatus()")).empty()) {
        updateBarButtonItem(text);
        evaluate("VistamoorSetButtonStatus('')");
    } else if (!runSetupAndCloudChain()) {
        return false;
    }
    if (!tickGoesOn()) return false;
    runWebAction();
    return tickGoesOn();
}

// True means that a request was served or that nothing was pending, false that the caller must end
// the tick. The order of the reads is the order of priority.
bool BrowserViewController::runSetupAndCloudChain() {
    // The first request that fires is served; the others wait for later ticks.
    using Handler = void (BrowserViewController::*)(const std::string&);
    constexpr std::pair<const char*, Handler> kSetup[] = {
        {"VistamoorGetSearchDeviceStatus()", &BrowserViewController::handleSearchDeviceStatus},
        {"VistamoorGetSearchDeviceSetting()", &BrowserViewController::handleSearchDeviceSetting},
        {"VistamoorGetInternetDeviceMac()", &BrowserViewController::handleInternetDeviceMac},
    };
    for (const auto& [getter, handler] : kSetup) {
        const std::string text = readRequest(getter);
        // The getter ran the main loop while it waited, so the polling may have been stopped
        // meanwhile. The text is then dropped before its handler runs.
        if (!tickGoesOn()) return false;
        if (text.empty()) continue;
        (this->*handler)(text);
        return true;
    }
    std::string text = readRequest("VistamoorGetCloudRegisterStatus()");
    if (!text.empty()) {
        // Only acknowledged: the status leads to no action of the program.
        evaluate("VistamoorSetCloudRegisterStatus('')");
        return true;
    }
    if (!(text = readRequest("VistamoorGetCloudLoginStatus()")).empty()) return handleCloudLoginStatus(text);
    if (!(text = readRequest("VistamoorGetSettingStatus()")).empty()) return handleSettingStatus(text);
    if (!(text = readRequest("VistamoorGetWaitingLoginStatus()")).empty()) {
        handleWaitingLoginStatus();
        return true;
    }
    if (!(text = readRequest("VistamoorGetFinishStatus()")).empty()) {
        if (isYes(text)) {
            // The timer stops first, so no later tick reads a page that is being closed.
            stopPoolingTimer();
            closeFinish();
            return false;
        }
        return true;
    }
    if (!(text = readRequest("VistamoorGetSnapshot()")).empty()) {
        handleSnapshotRequest(text);
        return true;
    }
    // Does not end the chain: the device block below still runs and reads the same getter once
    // more, after the connect and CGI requests.
    if (!(text = readRequest("VistamoorGetCloseNATT()")).empty()) closeNATTRequest(text);
    if (!tickGoesOn()) return false;
    runDeviceBlock();
    return true;
}

// Connect, CGI and close are taken up in this order, so a page that sets all three at once has its
// tunnel closed last. Unlike the chains above, each of them can be served in the same tick.
void BrowserViewController::runDeviceBlock() {
    std::string text = readRequest("VistamoorGetDeviceUUID()");
    if (!tickGoesOn()) return;
    if (!text.empty()) {
        // Cleared before the handler runs, so that an id the page sets meanwhile is not wiped by a
        // late clearing. The CGI request below keeps the same order.
        evaluate("VistamoorSetDeviceUUID('')");
        handleNetworkConnect(text);
    }
    text = readRequest("VistamoorGetDeviceCGI()");
    if (!tickGoesOn()) return;
    if (!text.empty()) {
        evaluate("VistamoorSetDeviceCGI('')");
        handleNetworkCGI(text);
    }
    text = readRequest("VistamoorGetCloseNATT()");
    if (!tickGoesOn()) return;
    if (!text.empty()) closeNATTRequest(text);
}

// Any text is cleared, but only "yes" closes the tunnel.
void BrowserViewController::closeNATTRequest(const std::string& text) {
    if (isYes(text)) closeNATTConnect();
    evaluate("VistamoorSetCloseNATT('')");
}

// ---- Handlers

void BrowserViewController::handleDisplaySpinner(const std::string& text) {
    evaluate("VistamoorSetDisplaySpinner('')");
    const WebSpinnerRequest spinner = parseWebSpinner(text);
    if (!spinner.show) {
        host_->hideActivityView();
        spinnerShow = false;
        return;
    }
    host_->showActivityView(spinner.kind);
    spinnerShow = true;
    // The page now controls the overlay itself, so closingStep() must not take it down as the one
    // for the first load.
    loadFirstPage = false;
}

// One request may name several files, and they are sent to the page in the list's order. A missing
// one is logged and skipped without holding up the rest.
void BrowserViewController::loadConfigFile(const std::string& text) {
    for (const WebConfigFile& file : parseConfigFileList(text)) {
        const auto bytes = readFile(kit::resourcePath(kConfigFilesFolder + file.name + "." + file.extension));
        if (!bytes) {
            vm_log_warning("loadConfigFile: no resource %s.%s", file.name.c_str(), file.extension.c_str());
            continue;
        }
        evaluate(configFileScript(file, *bytes));
    }
}

// A plain request gets a single OK button. Otherwise titles[0] becomes the Cancel button, added
// last, and each button keeps its index in the list. With titles No, Yes, Later the buttons are
// added as Yes (1), Later (2), No (0), and a tap on Yes sends callbacks[1].
void BrowserViewController::showWebAlert(const std::string& text) {
    const WebAlertRequest request = parseWebAlert(text);
    auto alert = std::make_shared<kit::AlertController>("", request.message);
    // The screen keeps the alert in webAlert and the alert keeps its actions, so a strong pointer
    // in an action would keep all three alive.
    std::weak_ptr<BrowserViewController> weak =
        std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    if (request.plain) {
        // Drops the callbacks of an earlier alert, as a plain one has none to send.
        alertArray.clear();
        alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Cancel,
                                                  [weak](kit::AlertAction&) {
                                                      if (auto self = weak.lock()) {
                                                          self->bWebAlertShow = false;
                                                          self->webAlert.reset();
                                                      }
                                                  }));
    } else {
        alertArray = request.callbacks;
        auto button = [weak](int index) {
            return [weak, index](kit::AlertAction&) {
                if (auto self = weak.lock()) self->handleAlertClick(kAlertTag, index == 0, index);
            };
        };
        for (size_t i = 1; i < request.titles.size(); ++i)
            alert->addAction(kit::AlertAction::create(request.titles[i], kit::AlertAction::Style::Default,
                                                      button(int(i))));
        alert->addAction(kit::AlertAction::create(request.titles[0], kit::AlertAction::Style::Cancel, button(0)));
    }
    webAlert = alert;
    bWebAlertShow = true;
    // Presented from the navigation controller when the screen is in one, otherwise from the
    // screen itself.
    kit::ViewController* presenter = navigationController();
    if (!presenter) presenter = this;
    presenter->present(alert, true);
    evaluate("VistamoorSetDisplayAlert('')");
}

void BrowserViewController::handleAlertClick(int tag, bool /*cancelClick*/, int otherButtonIndex) {
    // The page may send fewer callbacks than titles; a button beyond the list then closes the
    // alert and answers nothing. bAlertAbort suppresses one answer and is reset below.
    if (tag == kAlertTag && !bAlertAbort && otherButtonIndex >= 0 && size_t(otherButtonIndex) < alertArray.size())
        evaluate("VistamoorAlertButton('" + addBackslashes(alertArray[size_t(otherButtonIndex)]) + "');");
    bAlertAbort = false;
    bWebAlertShow = false;
    webAlert.reset();
}

bool BrowserViewController::handleCloudLoginStatus(const std::string& text) {
    evaluate("VistamoorSetCloudLoginStatus('')");
    AppCloudInfo* cloud = host_->cloudInfo();
    // The status counts on the login page, and in the wizard only while no account is logged in.
    // Elsewhere it has been cleared above and is otherwise ignored.
    if (!cloud || !(viewType == kCloudLogin || (viewType == kWizard && !cloud->logined))) return true;
    // Only ever raises the flag, so a synchronisation that was already wanted is not lost when
    // this status brings no change.
    if (applyCloudLoginStatus(text, *cloud)) needSyncAddressbook = true;
    host_->writeCloudConfig();
    if (needSyncAddressbook) {
        // Lowered before the call, so that a further status cannot ask for the same
        // synchronisation twice.
        needSyncAddressbook = false;
        host_->syncWithNewAccount(viewType != kWizard);
    }
    if (viewType == kCloudLogin) {
        stopPoolingTimer();
        popScreen(false);
        // The login page has done its work and is gone, so false keeps the rest of the tick from
        // touching it.
        return false;
    }
    return true;
}

bool BrowserViewController::handleSettingStatus(const std::string& text) {
    const WebSettingStatus status = parseSettingStatus(text);
    switch (status.kind) {
    case WebSettingStatus::Kind::CloudOK: {
        std::weak_ptr<BrowserViewController> weak =
            std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
        // Runs 100 ms later from the main loop and not inside this tick. The screen may have gone
        // by then, hence the weak pointer, and syncAddressbook() tests its conditions at that
        // moment.
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [weak] {
            if (auto self = weak.lock()) self->syncAddressbook();
        });
        closeNATTConnect();
        evaluate("VistamoorSetSettingStatus('')");
        return true;
    }
    case WebSettingStatus::Kind::CloudOther: evaluate("VistamoorSetSettingStatus('')"); return true;
    case WebSettingStatus::Kind::Device:
        // Polling ends first, then the home screen receives the record, and only then does the
        // page close.
        stopPoolingTimer();
        host_->continueWithSetupDevice(status.record);
        closeFinish();
        return false;
    // Left uncleared on purpose of the flow: the page's text is read again at the next tick until
    // its kind changes.
    case WebSettingStatus::Kind::Pending: break;
    }
    return true;
}

void BrowserViewController::handleWaitingLoginStatus() {
    evaluate("VistamoorSetWaitingLoginStatus('')");
    AppCloudInfo* cloud = host_->cloudInfo();
    // With no synchronisation under way the page gets its answer at once. Otherwise an overlay
    // goes up and a thread waits for the end, as blocking the main thread here would hold up its
    // run loop.
    if (!cloud || !cloud->syncProcess) {
        updateCloudStatus(true);
        return;
    }
    host_->showActivityView(kOverlayWaiting);
    spinnerShow = true;
    loadFirstPage = false;
    // Joins the thread of an earlier wait. Assigning to a std::thread that is still joinable would
    // terminate the program.
    waitSync_.stop();
    waitSync_.done = false;
    // Set before the thread starts, because the thread copies it without a lock.
    waitSync_.owner = std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    // The thread uses the raw this pointer, so stop() must have joined it before the screen is
    // destroyed.
    waitSync_.thread = std::thread([this] { waitSyncEndThread(); });
}

// May be called repeatedly: without a running thread it only sets the flag. It must not be called
// from the waiting thread, which cannot join itself.
void BrowserViewController::SyncWaiter::stop() {
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot fall between the waiter's test and its sleep
        // and be missed. The lock ends before the join, since the waiter needs the mutex to
        // return.
        done = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void BrowserViewController::waitSyncEndThread() {
    // Reads nothing of the screen: every second the main thread is asked whether the
    // synchronisation still runs, and ends the wait itself.
    const std::weak_ptr<BrowserViewController> owner = waitSync_.owner;
    for (;;) {
        std::unique_lock lock(waitSync_.mutex);
        // True means that done was set, and the thread ends. False means that a second passed, and
        // the main thread is asked again.
        if (waitSync_.wake.waitFor(lock, kWaitSyncStep, [&] { return waitSync_.done; })) return;
        lock.unlock();
        // The closure takes the copied weak pointer and not this, as it may run after the thread
        // has been joined and the screen has gone.
        kit::RunLoop::main().post([owner] {
            auto screen = owner.lock();
            if (!screen) return;
            const AppCloudInfo* cloud = screen->host_->cloudInfo();
            if (!cloud || !cloud->syncProcess) screen->finishWaitSyncEndThread();
        });
    }
}

void BrowserViewController::finishWaitSyncEndThread() {
    {
        std::lock_guard lock(waitSync_.mutex);
        // A busy main loop can collect several of these questions. The first one that finds the
        // synchronisation over ends the wait; the later ones return here, so the page is answered
        // once.
        if (waitSync_.done) return;
    }
    // The lock above has already been released, as stop() takes the same mutex and would otherwise
    // block on it.
    waitSync_.stop();
    host_->hideActivityView();
    spinnerShow = false;
    updateCloudStatus(true);
}

void BrowserViewController::updateCloudStatus(bool refresh) {
    WebCloudFacts facts;
    // Without a cloud account object the facts keep their defaults, and the page still gets an
    // answer.
    if (const AppCloudInfo* cloud = host_->cloudInfo()) {
        facts.logined = cloud->logined;
        facts.syncing = cloud->syncProcess;
        facts.linked = cloud->linked;
        facts.lastResult = cloud->cgiRetValue;
    }
    facts.cloudAvailable = host_->isCloudAvailable();
    evaluate(cloudStatusScript(facts));
    // Sent after the status script, so that the page refreshes from the new values.
    if (refresh) evaluate("VistamoorRefreshCloudStatus()");
}

void BrowserViewController::syncAddressbook() {
    const AppCloudInfo* cloud = host_->cloudInfo();
    // A synchronisation that is already running is left to finish and no second one is started.
    if (cloud && host_->isCloudAvailable() && cloud->linked && !cloud->syncProcess) host_->doCloudAction(3);
}

// ---- Snapshots

void BrowserViewController::handleSnapshotRequest(const std::string& text) {
    evaluate("VistamoorSetSnapshot('')");
    // Only the part before the first '&' decides between start and stop, while startSnapshot()
    // receives the whole text as its description.
    if (isYes(std::string(device::splitAll(text, '&')[0]))) {
        auto self = std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
        host_->startSnapshot(std::weak_ptr<app::WebPageSnapshotLink>(self), text);
    } else if (host_->isSnapshotRunning()) {
        host_->stopSnapshot();
    } else {
        // No loop is running that could report its end, so the page is told directly.
        evaluate("VistamoorSnapshotStop()");
    }
}

void BrowserViewController::pushPicture(const std::string& path) {
    // A file that cannot be read still ends the picture, empty.
    std::string picture = "data:image/jpeg;base64,";
    if (const auto bytes = readFile(path)) picture += compat::base64Encode(*bytes);
    // The picture goes over as a series of scripts, which must be evaluated in the order they are
    // returned.
    for (const std::string& script : base64ImageScripts(picture)) evaluate(script);
}

void BrowserViewController::updateSnapshotImage() {
    const std::string file = host_->snapshotFile();
    if (file.empty()) return;
    // The pictures are where the loop wrote them, whatever the page type.
    const std::string path = (std::filesystem::path(host_->snapshotFolder()) / file).string();
    evaluate("VistamoorRefreshSnapshot('" + addBackslashes(path) + "');");
    // The wizard page gets the picture's bytes as well as its path; the other page types get the
    // path alone.
    if (viewType == kWizard) pushPicture(path);
}

void BrowserViewController::updateSnapshotImageDVR(const std::string& fileName) {
    const auto channel = snapshotChannel(fileName);
    // A file name without a channel number is ignored, as the page's function needs one as its
    // first argument.
    if (!channel) return;
    const std::string path = (std::filesystem::path(host_->snapshotFolder()) / fileName).string();
    evaluate("VistamoorRefreshSnapshotDVR(" + *channel + ", '" + addBackslashes(path) + "');");
    if (viewType == kWizard) pushPicture(path);
}

void BrowserViewController::finishSnapshotThread() { evaluate("VistamoorSnapshotStop()"); }

// ---- Web actions

void BrowserViewController::runWebAction() {
    const std::string text = readRequest("VistamoorGetWebAction()");
    if (text.empty()) return;
    // Cleared before acting, because some actions close the page or end the program and leave no
    // later chance.
    evaluate("VistamoorSetWebAction('')");
    const WebAction action = parseWebAction(text);
    const auto& parts = action.parts;
    AppSettingContent* settings = host_->appSettings();
    // Changes and stores the start-up action in one step, and does nothing without settings.
    auto setStartup = [&](int value) {
        if (!settings) return;
        settings->startupAction = value;
        host_->writeAppSettings();
    };
    switch (action.kind) {
    case WebActionKind::None: break;
    case WebActionKind::Finish: closeFinish(); break;
    case WebActionKind::CloseApp:
        if (parts.size() > 1 && equalsNoCase(parts[1], "SwitchAdHoc")) setStartup(1);
        // Reads the value after setStartup(1) may have changed it: a stored 3 keeps the program
        // running on a bare CloseApp, but with SwitchAdHoc it becomes 1 and the program exits.
        // Without settings it exits as well.
        if (!settings || settings->startupAction != 3) host_->exitProcess(0);
        break;
    case WebActionKind::SaveWifiStatus:
        if (parts.size() < 3 || !equalsNoCase(parts[1], "SwitchInternet") || !settings) break;
        settings->startupAction = 2;
        settings->wizardMac = parts[2];
        // The fourth part is optional. When it is absent or is neither of the two words,
        // wizardMode keeps its earlier value.
        if (parts.size() >= 4) {
            if (equalsNoCase(parts[3], "UseWired"))
                settings->wizardMode = 1;
            else if (equalsNoCase(parts[3], "UseWireless"))
                settings->wizardMode = 2;
        }
        host_->writeAppSettings();
        savedWifiStatus = true;
        break;
    case WebActionKind::DirectToNuzoWizardOff:
        setStartup(0);
        kit::Keychain::shared().remove(kWifiSetupItem);
        break;
    case WebActionKind::DirectToNuzoWizard:
        if (parts.size() < 2) break;
        setStartup(3);
        // The payload is taken from the raw text and not from the split parts, and stays in the
        // Keychain until handleWizard3() fetches it.
        kit::Keychain::shared().set(kWifiSetupItem, webActionPayload(text));
        break;
    case WebActionKind::ChangeCloudPwd:
        // An unchanged password causes no write of the configuration.
        if (AppCloudInfo* cloud = host_->cloudInfo(); cloud && parts.size() > 1 && cloud->password != parts[1]) {
            cloud->password = parts[1];
            host_->writeCloudConfig();
        }
        break;
    case WebActionKind::Sync:
        host_->syncUpdateToServer(0, 0);
        if (viewType == kShareDevice && parts.size() > 1 && equalsNoCase(parts[1], "Back")) {
            // The locked pointer keeps the detail screen alive while this page is popped and until
            // closeView() returns. If the detail screen has already gone, this page stays open.
            if (auto detail = detailController.lock()) {
                popScreen(false);
                detail->closeView(true);
            }
        }
        break;
    case WebActionKind::OpenQRCodeScan: host_->openQRCodeScanner(weak_from_this().lock()); break;
    }
}

// ---- The QR-code scanner and the camera Wi-Fi set-up

bool BrowserViewController::onQRCodeReturn(const std::string& text) {
    writeScanResult(text);
    // Reports the text as taken even when qrValueForPage() found nothing in it to pass on.
    return true;
}

void BrowserViewController::writeScanResult(const std::string& text) {
    if (const auto value = qrValueForPage(text)) evaluate("VistamoorSetQRCodeVal('" + addBackslashes(*value) + "');");
}

void BrowserViewController::scanViewRemoved() { host_->qrCodeScannerClosed(weak_from_this().lock()); }

void BrowserViewController::handleWizard3() {
    const std::string data = kit::Keychain::shared().get(kWifiSetupItem).value_or(std::string());
    // The flag and the data are set before the function that continues the set-up is called below.
    // A missing item gives an empty text.
    evaluate("SetConnIpcamWiFiFlag=true;IpcamWiFiData='" + addBackslashes(data) + "';");
    // Removed once handed over, so that the same set-up data is not used a second time.
    kit::Keychain::shared().remove(kWifiSetupItem);
    evaluate("iOSContinueSetConnIpcamWiFi()");
}

}  // namespace cloud
