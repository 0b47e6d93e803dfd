// The web-page screen: every web page of the program in one web view — the information page, a
// device's configuration pages, a found device's Wi-Fi login, the cloud account pages (login,
// set-up wizard, account centre, buddies, sharing one device), the agreement and privacy texts
// and the Wi-Fi QR set-up. The page type (viewType) chooses the page, the chrome, the variables
// put into the page once it has loaded and the requests the polled script bridge reads.
//
// Creation: make it, set viewType and the references the page needs, call initStatus(), then set
// bLocalConfig or bCloudAddBuddy (initStatus clears them), then push it on the opener's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PushAwareScreen.h"
#include "app/QRScannerSeam.h"
#include "app/SearchDeviceRecord.h"
#include "app/SnapshotLoop.h"
#include "kit/ViewController.h"
#include "kit/WebView.h"

class AddrItem;
class SearchDeviceController;
namespace kit {
class AlertController;
class Button;
class ImageView;
class Label;
class Timer;
class Toolbar;
}  // namespace kit

namespace cloud {

class BrowserHost;

// The settings form that opened a sharing page (type 9).
class BrowserDetailLink {
public:
    virtual ~BrowserDetailLink() = default;
    // The share switch follows the page (1 on, 0 off).
    virtual void refreshShareStatus(int on) = 0;
    virtual void closeView(bool animated) = 0;
};

// The live view that opened a configuration page (type 1): told when the tablet panel closes.
class BrowserLiveLink {
public:
    virtual ~BrowserLiveLink() = default;
    virtual void handleAdvanceClose() = 0;
};

class BrowserViewController : public kit::ViewController,
                              public kit::WebViewDelegate,
                              public PushAwareScreen,
                              public QRCodeReturnTarget,
                              public app::WebPageSnapshotLink {
public:
    // Page types (viewType).
    enum : int {
        kInformation = 0,
        kDeviceConfig = 1,
        kWiFiLogin = 2,
        kCloudLogin = 3,
        kWizard = 5,
        kAccountCentre = 6,
        kBuddyList = 8,
        kShareDevice = 9,
        kAgreement = 10,
        kPrivacyPolicy = 11,
        kWiFiQRCode = 12,
    };

    explicit BrowserViewController(std::shared_ptr<BrowserHost> host);
    ~BrowserViewController() override;
    std::string_view className() const override { return "BrowserViewController"; }

    // --- Set by the opener (references the screen does not own).
    int viewType = kInformation;
    std::shared_ptr<AddrItem> myAddrItem;          // types 1 and 9
    std::weak_ptr<BrowserLiveLink> videoController;  // type 1
    std::weak_ptr<BrowserDetailLink> detailController;  // type 9
    std::string wifiSetIP;                          // type 2
    int wifiSetPort = 0;
    std::string wifiSetUser, wifiSetPwd;
    bool bLocalConfig = false;     // type 1: the local configuration page
    bool bCloudAddBuddy = false;   // type 9: the share switch was turned on
    bool bScreenMaxBright = false;  // the page set full brightness
    bool isAppInBk = false;         // the program went to the background while this screen showed

    // Clears the set-up record, bCloudAddBuddy, bLocalConfig and bClose; on a tablet types 0, 1
    // and 5 show themselves as a floating panel.
    void initStatus();
    // Loads the remote or device page of the current type; 0 when there is nothing to load.
    int loadWebPage();
    // A notification is to be shown: the tablet panel closes, a phone pops back to the home screen.
    void handlePushNotification() override;
    // Releases the page's resources (once).
    void clearResource();
    // The program became active with this screen in front: resumes a camera Wi-Fi set-up.
    void handleWizard3();
    // The QR-code scanner's text for the page, and the scanner's end.
    void writeScanResult(const std::string& text);
    void scanViewRemoved();
    // Closes the tablet panel (nothing on a phone).
    void closeSelf();

    // ---- (screen) public additions below this line

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    unsigned supportedInterfaceOrientations() const override;
    kit::Orientation preferredInterfaceOrientationForPresentation() const override { return kit::Orientation::Portrait; }
    bool prefersStatusBarHidden() const override;

    // Every toolbar item on or off; enableButton turns them on again unless a later tap took
    // needEnableButton back.
    void changeButtonStatus(bool enabled);
    void enableButton();
    // The exit button (tag 0) and the toolbar items (tags from 1).
    void titleButtonClicked(int tag);
    // The local configuration page's back button: the page goes back itself, else the screen pops.
    void navLeftButtonClicked();
    // The tablet panel's close button; animationDidStop ends its fade.
    void closeAction();
    void animationDidStop(bool finished);
    // After a size change: the page is told the orientation and the web view fitted.
    void didRotate();

    // kit::WebViewDelegate.
    bool decidePolicyForNavigationAction(kit::WebView& webView, const kit::WebNavigationAction& action) override;
    void didStartProvisionalNavigation(kit::WebView& webView) override;
    void didCommitNavigation(kit::WebView& webView) override;
    void didFinishNavigation(kit::WebView& webView) override;
    void didFailNavigation(kit::WebView& webView, const kit::WebNavigationError& error) override;
    void didFailProvisionalNavigation(kit::WebView& webView, const kit::WebNavigationError& error) override;
    void runJavaScriptAlertPanel(kit::WebView& webView, const std::string& message,
                                 std::function<void()> completion) override;
    void runJavaScriptTextInputPanel(kit::WebView& webView, const std::string& prompt, const std::string& defaultText,
                                     std::function<void(std::optional<std::string>)> completion) override;

    // What the screen shows, for its opener and tests.
    kit::WebView* webView() const { return myWebView.get(); }
    kit::Toolbar* toolbar() const { return toolBar.get(); }
    kit::Button* exitButtonView() const { return exitButton.get(); }
    kit::Label* titleLabel() const { return appTitle.get(); }
    // The request of the last page load (none before one).
    const std::optional<kit::WebRequest>& lastRequest() const { return lastRequest_; }
    // The page's variables set after its load, in order (the scripts evaluated).
    const std::vector<std::string>& injectedScripts() const { return injected_; }
    bool isResourceClosed() const { return closeResource; }

    // ---- (bridge) public additions below this line
    // The page's script bridge: the timer polls the page's request getters (one tick), the
    // handlers answer through the page's functions.
    void htmlPoolingTimer();
    void handleDisplaySpinner(const std::string& text);
    // A button of the page's alert: tag 102 tells the page (VistamoorAlertButton) unless the
    // alert was aborted; 103 (the Wi-Fi hint) only clears the alert.
    void handleAlertClick(int tag, bool cancelClick, int otherButtonIndex);
    // Script and style files of the resources for the page ("name.ext&...").
    void loadConfigFile(const std::string& text);
    // Waits for a running account synchronisation on a worker; the main thread then hides the
    // overlay and publishes the state.
    void waitSyncEndThread();
    void finishWaitSyncEndThread();
    // An address-book synchronisation with the cloud account when reachable, linked and idle.
    void syncAddressbook();
    // The snapshot loop's pictures and end (main thread).
    void updateSnapshotImage() override;
    void updateSnapshotImageDVR(const std::string& fileName) override;
    void finishSnapshotThread() override;
    // The QR-code scanner's text (through the delegate's scanDecodeString).
    bool onQRCodeReturn(const std::string& text) override;

    bool bPoolingTimerRun = false;
    std::shared_ptr<kit::AlertController> webAlert;
    bool bWebAlertShow = false;
    std::vector<std::string> alertArray;
    bool bAlertAbort = false;
    bool needSyncAddressbook = false;
    // The page saved a Wi-Fi state ("action=SaveWifiStatus"): the wizard's start-up action
    // outlives this load.
    bool savedWifiStatus = false;
    // How long a getter may take before it reads as empty.
    static constexpr compat::Nanos kGetterTimeout = std::chrono::seconds(2);

protected:
    std::shared_ptr<BrowserHost> host_;
    std::shared_ptr<kit::WebView> myWebView;

    // What the bridge asks of the screen: the page-driven toolbar, one toolbar item (from 0), a
    // pop, and the close of a finished page (type 5 on a tablet: the panel's close; else a pop
    // without animation).
    void updateBarButtonItem(const std::string& text);
    void setToolbarItemEnabled(int index, bool enabled);
    void popScreen(bool animated);
    void closeFinish();

    // What the screen asks of the bridge: the polling timer, and the cloud state for the page
    // (with refresh, the page is told to show it).
    void startPoolingTimer();
    void stopPoolingTimer();
    void updateCloudStatus(bool refresh);
    bool loadFirstPage = false;  // a page load started; the first tick hides the overlay
    bool spinnerShow = false;    // the screen shows the activity overlay

    // ---- (screen) private state below this line

    void buildChrome();
    void loadLocalPage(const std::string& resource);
    void loadRequest(kit::WebRequest request);
    // The device address of a configuration page: address and port, or nothing to load.
    bool deviceAddress(std::string& address, int& port) const;
    void fitWebViewToToolbar(bool withItems);
    double barRoom();
    void fillWithWebView();
    void startPanelFadeOut();
    void dropStartupAction();
    std::shared_ptr<BrowserViewController> self();

    std::shared_ptr<kit::View> titleView;
    std::shared_ptr<kit::ImageView> titleBkView;
    std::shared_ptr<kit::Label> appTitle;
    std::shared_ptr<kit::Button> exitButton;
    std::shared_ptr<kit::Toolbar> toolBar;
    std::vector<std::string> cmdArray;
    bool needEnableButton = false;
    bool bWebExitButton = false;   // the page has its own exit control
    bool bExitButtonShow = true;   // the screen's exit button may be shown
    bool bClose = false;           // the tablet panel is closing
    bool closeResource = false;    // clearResource ran
    bool panelShown_ = false;      // the tablet panel is up
    std::optional<kit::WebRequest> lastRequest_;
    std::vector<std::string> injected_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // delayed work finds the screen gone

    // ---- (bridge) private state below this line
    // A getter read synchronously: empty when it fails, times out or the page is gone; while it
    // waits, a tick of this screen's timer does nothing.
    std::string readRequest(const std::string& getter);
    // A setter, an answer or a push: fire-and-forget.
    void evaluate(const std::string& script);
    // The parts of one tick; each answers false when the tick ends there.
    bool pollDeviceConfigPage();
    bool pollCloudPage();
    bool runSetupAndCloudChain();
    void runDeviceBlock();
    void closeNATTRequest(const std::string& text);
    void runWebAction();
    void closingStep();
    bool handleCloudLoginStatus(const std::string& text);
    bool handleSettingStatus(const std::string& text);
    void handleWaitingLoginStatus();
    void handleSnapshotRequest(const std::string& text);
    void showWebAlert(const std::string& text);
    void pushPicture(const std::string& path);
    bool tickGoesOn() const { return !tickStopped_; }

    std::shared_ptr<kit::Timer> poolingTimer;
    bool inTick_ = false;       // a tick runs (its getters run the main loop)
    bool tickStopped_ = false;  // the timer was stopped during the tick: the screen is closing
    // The synchronisation wait's worker: woken and joined when it ends or the screen goes.
    struct SyncWaiter {
        std::thread thread;
        std::mutex mutex;
        compat::CondVar wake;
        bool done = false;
        std::weak_ptr<BrowserViewController> owner;  // set before the worker starts
        void stop();
        ~SyncWaiter() { stop(); }
    };
    SyncWaiter waitSync_;

public:
    // ---- The set-up pages' network worker (shared by the LAN set-up and the tunnel parts).
    // One run at a time: a request starts it (startNetworkWorker), the worker
    // (networkHandleThread) runs the action on a thread of its own, and the main thread answers
    // the page (finishNetworkHandleThread) and ends the run. The thread is joined by the answer
    // and by the screen's release; its waits end early when the screen goes.
    // 0 nothing, 1 search, 2 query one device, 3 framed command, 4 legacy set (the LAN part);
    // 5 tunnel by MAC, 6 address of an entry, 7 device request, 8 camera Wi-Fi connect (tunnels).
    int networkThreadAction = 0;
    // The set-up record: made at the first set-up command, cleared at every one, its text freed
    // with the screen.
    struct SetupRecordDeleter {
        void operator()(SearchDeviceRecord* record) const;
    };
    std::unique_ptr<SearchDeviceRecord, SetupRecordDeleter> pDeviceSetData;
    // Made by the worker for actions 0 to 4, released when the run ends.
    std::unique_ptr<SearchDeviceController> searchController;
    int searchCount = 0;
    int searchSetSubID = 0;
    int networkRet = 0;
    // A run is pending: from startNetworkWorker until finishNetworkHandleThread.
    bool networkRunPending() const { return networkRun_; }

    // (main thread) Starts a run of networkThreadAction; false when one is pending (the request
    // is refused: the worker never runs twice on the same state).
    bool startNetworkWorker(std::shared_ptr<AddrItem> item = nullptr);
    void networkHandleThread(std::shared_ptr<AddrItem> item);
    void finishNetworkHandleThread(std::shared_ptr<AddrItem> item);
    // (worker) Waits `d` on the program clock; false when the screen goes meanwhile.
    bool networkWait(compat::Nanos d);
    bool networkStopping() const;

    // ---- (setup) public additions below this line
    // The requests of the LAN set-up (they reset their getter themselves). A request that
    // arrives while a run is pending is refused: a search is answered by the pending one, a
    // set-up command gets its failure answer.
    void handleSearchDeviceStatus(const std::string& text);
    void handleSearchDeviceSetting(const std::string& text);
    // (main thread) The early answer of a successful static or DHCP legacy set; the worker
    // goes on waiting for the device's port mapping.
    void updateNetworkSetResult(int command);
    // How long a legacy set waits for the device's port mapping, asking every step.
    static constexpr compat::Nanos kPortMappingWait = std::chrono::seconds(180);
    static constexpr compat::Nanos kPortMappingStep = std::chrono::seconds(3);

    // ---- (tunnel) public additions below this line
    // The tunnel request (it resets its getter itself), the address and device requests (reset
    // by the bridge), the close of the screen's connections, and the Wi-Fi set-up commands 13
    // to 20 and 162 of the set-up request (each resets as its command says).
    void handleInternetDeviceMac(const std::string& text);
    void handleNetworkConnect(const std::string& text);
    void handleNetworkCGI(const std::string& text);
    void closeNATTConnect();
    void handleWifiSetupCommand(int command, const std::string& text);
    // Drops the current entry; its tunnel is closed with it.
    void closeCurrentNattConnect();
    // chNATTHost while the screen's own tunnel is open; none otherwise.
    std::optional<std::string> getValidNATTHost() const;
    // (main thread) The library reported a dropped tunnel while this screen is in front; the
    // program recorded its id (the host's droppedWebNATTID).
    void onNATTDroped() override;
    // (main thread) The address-book synchronisation added a cloud entry with this MAC, or a
    // notification that the address book changed arrived, while this screen is in front.
    void wifiEndWithMac(const std::string& mac) override;
    void wifiCloudSyncResult() override;
    // (main thread) The location permission was granted: the page is given the Wi-Fi name.
    void setWebWiFiSSID() override;
    // (main thread) The live view read its device's access point (name, password) or failed.
    void finishGetSSIDCGIThread(const std::optional<std::pair<std::string, std::string>>& apInfo) override;
    void syncWithCloudServerTimer();
    // (worker) Logs in to the entry over the device request layer.
    bool verifyConnectValid(const std::shared_ptr<AddrItem>& item);

    // The screen's tunnel (action 5): its socket (-1: none), device id, key and code; the
    // status of the last failed open.
    int nNATTInputSocketNum = -1;
    std::string chNATTHost, chKey, chCaptcha;
    int errCode = 0;
    // The entry the page talks to now (held while it does).
    std::shared_ptr<AddrItem> connectAddrItem;
    // The device request of action 7, its reply and the page's callback.
    std::optional<std::string> cgiBuffer, cgiRetBuffer;
    std::string cbFunctionStr;
    // The Wi-Fi connect of action 8: port (0: "88"), result, set-up data, the camera's return
    // text and MAC.
    struct WifiConnect {
        int port = 0;
        int iRetValue = 0;
        std::optional<std::string> pData, pRetText, pMacAddr;
    } cgiInfo;
    std::string wifiMacAddress;
    std::optional<std::string> confirmStr;
    bool bSyncCloudTimerRun = false;
    bool bFinishWebPage = false;

private:
    // The parts of a run: the LAN actions 0 to 4 and the tunnel actions 5 to 8 (worker), and
    // their answers (main thread).
    void runSetupAction(int action);
    void answerSetupAction(int action);
    void runTunnelAction(int action, const std::shared_ptr<AddrItem>& item);
    void answerTunnelAction(int action, const std::shared_ptr<AddrItem>& item);
    // Ends every run: releases the search controller, clears the action, hides the overlay.
    void endNetworkRun();
    void stopNetworkWorker();
    struct NetworkWorker {
        std::thread thread;
        std::mutex mutex;
        compat::CondVar wake;
        bool stopping = false;
    };
    NetworkWorker worker_;
    bool networkRun_ = false;

    // ---- (setup) private state below this line
    // The LAN actions 1 to 4 of the worker.
    void searchDevices();
    void queryDevice();
    void sendFramedCommand();
    void sendLegacySet();
    // (worker) Asks the device of the set-up record for its port mapping every
    // kPortMappingStep until it reports one (not -84) or kPortMappingWait has passed (0).
    int pollingPortMapping();
    // Written by the worker, read by the answer after the join.
    int networkType = 0;  // kind of a legacy set: 0 static, 1 PPPoE, 2 DHCP, 3 other
    int pollingPortMappingRet = 0;
    std::string chDeviceMAC;  // command 7's device
    uint8_t wifiDevice = 0;   // command 7's Wi-Fi flag

    // ---- (tunnel) private state below this line
    void closeNATTThread(const std::string& host);
    void startSyncCloudTimer();
    void stopSyncCloudTimer();
    void answerWifiSSID(bool withConditions);
    void answerQRCode(const std::string& text);
    void runDeviceConnect(const std::shared_ptr<AddrItem>& item);
    void runDeviceRequest(const std::shared_ptr<AddrItem>& item);
    void runWifiConnect();
    // The address answer of an entry by its connect method: false when there is none to give.
    bool answerEntryAddress(const std::shared_ptr<AddrItem>& item);
    void finishWifiSetupPage();
    std::shared_ptr<kit::Timer> syncCloudTimer;
    // Short-lived threads that close tunnels, so the main thread never waits for the library;
    // joined when the screen goes.
    struct Closers {
        std::mutex mutex;
        std::vector<std::thread> threads;
        ~Closers();
    };
    Closers closers_;
    int workerSocket_ = -1;  // the worker's tunnel socket, taken by the answer
    int tunnelPort_ = -1;    // the entry's tunnel port found by the worker (action 6)
};

}  // namespace cloud
