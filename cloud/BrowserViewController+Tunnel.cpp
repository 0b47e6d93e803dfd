// The set-up pages' tunnels, device requests and camera Wi-Fi set-up: a tunnel to a new device
// by its MAC, the address of an address-book entry, requests the page composes for an entry,
// and putting a camera that runs its own access point on the user's Wi-Fi.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "NATT-Lib/NATT.h"
#include "app/AddrItem.h"
#include "app/AppSettings.h"
#include "app/DeviceSession.h"
#include "app/SessionHost.h"
#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/WebBridgeRequests.h"
#include "cloud/WebTunnelRequests.h"
#include "compat/Base64.h"
#include "compat/Log.h"
#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/CGIRecords.h"
#include "kit/AlertController.h"
#include "kit/Keychain.h"
#include "kit/Localized.h"
#include "kit/Location.h"
#include "kit/NavigationController.h"
#include "kit/QRCode.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"

namespace cloud {

namespace {

using device::equalsNoCase;

constexpr int kTunnelOverlayLoading = 0;
constexpr int kTunnelOverlayConnecting = 1;
constexpr int kTunnelOverlayWaiting = 13;
constexpr int kWifiHintTag = 103;
constexpr int kDeniedLocation = 5;
constexpr const char* kWifiPasswordItem = "wifissidpassword";
constexpr compat::Nanos kSyncFirstTick = std::chrono::milliseconds(100);
constexpr compat::Nanos kSyncInterval = std::chrono::seconds(2);

// The fields are placed inside a single-quoted script string and separated by tabs, so text from
// outside must go through addBackslashes first. The leading 2 marks answers about a new device's
// tunnel, 6 those about an address-book entry.
std::string connectStatus(const std::string& fields) { return "VistamoorSetInternetDeviceConnectStatus('" + fields + "');"; }
std::string settingResult(int command, const std::string& rest) {
    return "VistamoorSetSearchDeviceSettingResult('" + std::to_string(command) + "\t" + rest + "');";
}
const std::string kAddressFailure = connectStatus("6\t-1\t");

// Gives an empty string when the field is absent: for "6&abc", index 1 gives "abc" and index 2
// gives nothing, so callers need no count check.
std::string tunnelField(std::string_view text, size_t i) {
    const auto fields = device::splitAll(text, '&');
    return i < fields.size() ? std::string(fields[i]) : std::string();
}

bool usableLoginAddress(const AddrItem& item) {
    return item.isGetIPValid && !item.loginIpAddress().empty() && item.loginPort >= 1;
}

// A heap copy for the request block's input text (the caller frees it).
char* heapCopy(const std::string& text) {
    // Uses malloc because the callers release the copy with free. The extra byte carries the
    // terminator, and a failed allocation gives null.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// atoi stops at the first character that is not a digit, so "14.4" counts as 14 and "9.3" as 9;
// comparing the strings themselves would order these wrongly.
bool systemVersionAtLeast14() { return std::atoi(kit::Screen::main().systemVersion().c_str()) >= 14; }

}  // namespace

// Destroying a joinable std::thread terminates the program, so the closing threads are waited for
// here. The lambda they run does not take this mutex, so joining while holding it does not block
// them.
BrowserViewController::Closers::~Closers() {
    std::lock_guard lock(mutex);
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

// ---- The screen's tunnel to a new device

void BrowserViewController::handleInternetDeviceMac(const std::string& text) {
    if (networkRunPending()) {
        // One run at a time: the page hears that this request failed and may ask again.
        evaluate("VistamoorSetInternetDeviceMac('')");
        evaluate(connectStatus("2\t-1\t"));
        return;
    }
    // Must come before chNATTHost is replaced below, because the old tunnel is closed under its
    // old name.
    closeNATTConnect();
    networkThreadAction = 5;
    const TunnelRequest request = parseTunnelRequest(text);
    // A part missing from the request keeps the value of the previous one.
    if (request.host) chNATTHost = *request.host;
    if (request.key) chKey = *request.key;
    if (request.captcha) chCaptcha = *request.captcha;
    evaluate("VistamoorSetInternetDeviceMac('')");
    host_->showActivityView(kTunnelOverlayWaiting);
    spinnerShow = true;
    loadFirstPage = false;
    host_->setIsNetworkBusy(true);
    // The worker connects with the name, key and captcha stored above; answerTunnelAction then
    // reports the local port or a failure code.
    startNetworkWorker();
}

// Closing runs on a thread of its own, so the caller does not wait for the tunnel library. The
// thread works on copies of the host pointer and the name, because chNATTHost may already belong
// to the next tunnel. It is joined when closers_ is destroyed.
void BrowserViewController::closeNATTThread(const std::string& host) {
    std::lock_guard lock(closers_.mutex);
    closers_.threads.emplace_back([host_ = host_, host] { host_->nattClose(host); });
}

// Ends both connections the screen can hold: the tunnel to a new device, where -1 stands for no
// socket, and the one to an address-book entry.
void BrowserViewController::closeNATTConnect() {
    if (nNATTInputSocketNum != -1) {
        closeNATTThread(chNATTHost);
        ::close(nNATTInputSocketNum);
        nNATTInputSocketNum = -1;
    }
    closeCurrentNattConnect();
}

// Only an entry reached by method 3 has a tunnel to close. The entry is forgotten in either case,
// even without a session.
void BrowserViewController::closeCurrentNattConnect() {
    if (connectAddrItem && connectAddrItem->connectMethod == 3)
        if (DeviceSession* session = host_->deviceSession()) session->closeNATTConnection(connectAddrItem);
    connectAddrItem.reset();
}

// The name outlives its tunnel, so the socket decides whether it is still valid.
std::optional<std::string> BrowserViewController::getValidNATTHost() const {
    if (nNATTInputSocketNum == -1) return std::nullopt;
    return chNATTHost;
}

// The new device's tunnel is torn down only if the dropped name matches it, and the page is told.
// The entry's connection is closed whichever tunnel dropped.
void BrowserViewController::onNATTDroped() {
    if (nNATTInputSocketNum != -1 && host_->droppedWebNATTID() == chNATTHost) {
        if (bWebAlertShow && webAlert) webAlert->dismiss(false);
        webAlert.reset();
        bWebAlertShow = false;
        closeNATTThread(chNATTHost);
        ::close(nNATTInputSocketNum);
        // Back to -1 after the close, so a later closeNATTConnect does not close the same
        // descriptor number again, which might by then belong to something else.
        nNATTInputSocketNum = -1;
        evaluate("WebComObject_GetParameter('3\t0\t');");
    }
    closeCurrentNattConnect();
}

// ---- Addresses of address-book entries and the page's device requests

bool BrowserViewController::answerEntryAddress(const std::shared_ptr<AddrItem>& item) {
    // The method decides which address the page gets: the entry's own for 1, the login address for
    // 2, and for 3 the local end of the tunnel, on which the tunnel library listens.
    switch (item->connectMethod) {
    case 1:
        evaluate(connectStatus("6\t0\t" + addBackslashes(item->ipAddress()) + "\t" + addBackslashes(item->port())));
        break;
    case 2:
        if (!usableLoginAddress(*item)) return false;
        evaluate(connectStatus("6\t0\t" + addBackslashes(item->loginIpAddress()) + "\t" +
                               std::to_string(item->loginPort.load())));
        break;
    case 3:
        // runTunnelAction sets the port to -1 before it tries the tunnel, so a negative value here
        // means that none was opened.
        if (tunnelPort_ < 0) {
            evaluate(kAddressFailure);
            return false;
        }
        evaluate(connectStatus("6\t0\t127.0.0.1\t" + std::to_string(tunnelPort_)));
        break;
    default: return false;
    }
    // Remembered only after a successful answer, so that closeCurrentNattConnect can later close
    // the entry's tunnel.
    connectAddrItem = item;
    return true;
}

// Expects "6&" followed by the entry's UUID. Methods 1 and 2 already have an address and are
// answered at once; 0, not yet decided, and 3, a tunnel, go through the worker as action 6.
void BrowserViewController::handleNetworkConnect(const std::string& text) {
    std::shared_ptr<AddrItem> item;
    if (tunnelField(text, 0) == "6") item = host_->addrItemFromUUID(tunnelField(text, 1));
    if (!item) {
        evaluate(kAddressFailure);
        return;
    }
    // Read once so that the tests below all judge the same value; runDeviceConnect changes the
    // method on the worker.
    const int method = item->connectMethod;
    if (method == 1 || method == 2) {
        answerEntryAddress(item);
        return;
    }
    if (method != 0 && method != 3) return;
    if (networkRunPending()) {
        evaluate(kAddressFailure);
        return;
    }
    // A tunnel entry's tunnel is opened on the worker too: the main thread never waits for the
    // tunnel library.
    networkThreadAction = 6;
    host_->setIsNetworkBusy(true);
    host_->showActivityView(kTunnelOverlayLoading);
    spinnerShow = true;
    startNetworkWorker(item);
}

// Refuses with the callback's failure script while a run is pending, when the text is not a
// request, or when entry or request is missing. Otherwise the worker sends cgiBuffer as action 7.
void BrowserViewController::handleNetworkCGI(const std::string& text) {
    const DeviceCGIRequest request = parseDeviceCGIRequest(text);
    if (networkRunPending()) {
        evaluate(deviceCGIFailureScript(request.callback));
        return;
    }
    std::shared_ptr<AddrItem> item;
    if (request.isRequest) {
        item = host_->addrItemFromUUID(request.uuid);
        if (!item) {
            closeCurrentNattConnect();
        } else if (item != connectAddrItem) {
            // A connection held for a different entry is closed before this entry takes its place;
            // repeated requests to the same entry keep theirs.
            closeCurrentNattConnect();
            connectAddrItem = item;
        }
        cgiBuffer = request.request;
    }
    if (!item || !cgiBuffer) {
        evaluate(deviceCGIFailureScript(request.callback));
        return;
    }
    // Drops an earlier reply, so that it cannot be passed to the page as the answer to this
    // request.
    cgiRetBuffer.reset();
    // Kept as a member because the parsed request is gone by the time answerTunnelAction calls the
    // function.
    cbFunctionStr = request.callback;
    networkThreadAction = 7;
    host_->setIsNetworkBusy(true);
    host_->showActivityView(kTunnelOverlayConnecting);
    spinnerShow = true;
    startNetworkWorker(item);
}

// Tries a real login, since an open socket alone does not prove that the right device answers. The
// login record is freed whatever the result, and only 1 counts as valid.
bool BrowserViewController::verifyConnectValid(const std::shared_ptr<AddrItem>& item) {
    DeviceSession* session = host_->deviceSession();
    if (!session) return false;
    ZKV::_tagZKV_LOGINCGI login{};
    const int result = session->normalCGIRequest(0, 0, item, nullptr, &login);
    ZKV::freeLoginRecord(&login);
    return result == 1;
}

// Finds out how the device can be reached and leaves the outcome in networkRet. The sockets serve
// only as proof of a path and are closed here; later requests open their own.
void BrowserViewController::runDeviceConnect(const std::shared_ptr<AddrItem>& item) {
    networkRet = 0;
    DeviceSession* session = host_->deviceSession();
    // A status other than 0 ends the attempt with networkRet still 0, which the callers treat as a
    // failure.
    if (!session || session->getSocketStatus(item) != 0) return;
    session->createSocketWithThread(item);
    bool direct = false;
    int socket = session->waitSocketSema(item, &direct);
    if (socket < 0) return;
    const int method = item->connectMethod;
    // A path by login address, or a direct one found for an undecided entry, must also pass a
    // login. For example, method 0 with a direct socket and a good login becomes method 1, and the
    // unused attempts are closed.
    if (method == 2 || (method == 0 && direct)) {
        ::close(socket);
        if (verifyConnectValid(item)) {
            networkRet = 1;
            if (method == 0 && direct) {
                item->connectMethod = 1;
                session->closeNoUseConnect(item);
            }
            return;
        }
        // The login failed, so the method returns to undecided and the next socket the session
        // delivers is awaited. That one is accepted without a second login.
        item->connectMethod = 0;
        socket = session->waitSocketSema(item, nullptr);
        if (socket < 0) return;
    }
    ::close(socket);
    networkRet = 1;
}

// Sends the page's request in cgiBuffer to the entry's device and keeps the reply in cgiRetBuffer.
// An entry with method 0 is connected first.
void BrowserViewController::runDeviceRequest(const std::shared_ptr<AddrItem>& item) {
    DeviceSession* session = host_->deviceSession();
    if (!session || !cgiBuffer) return;
    if (item->connectMethod == 0) {
        runDeviceConnect(item);
        if (networkRet == 0) return;
        // The connection's success must not pass for the request's, so the result starts again at
        // 0.
        networkRet = 0;
    }
    app::DispatchContext context;
    std::string cloudName, cloudPassword;
    session->host().cloudAccount(cloudName, cloudPassword);
    context.guestAccount = session->host().guestAccount();
    // Only device kinds 1 and 2 get the cloud account in the context; for other kinds it stays
    // unset.
    if (item->deviceKind == 1 || item->deviceKind == 2) context.cloudAccount = cloudName;
    auto block = std::make_unique<ZKV::_tagZKV_CGIInfo>();
    app::DispatchPlan plan = app::fillRequestBlock(*block, 26, 0, item, nullptr, nullptr, context);
    // The pages' requests go to cloud devices, which take the cloud account as credentials.
    std::memset(block->chUserName, 0, sizeof block->chUserName);
    std::memset(block->chPassword, 0, sizeof block->chPassword);
    // Cut to one character less than the field holds, which leaves room for the terminator. The
    // fields were zeroed first, so nothing of the entry's own credentials remains behind a shorter
    // name.
    device::storeText(block->chUserName, std::string_view(cloudName).substr(0, sizeof block->chUserName - 1));
    device::storeText(block->chPassword, std::string_view(cloudPassword).substr(0, sizeof block->chPassword - 1));
    block->parameter.WebData.inData = heapCopy(*cgiBuffer);
    block->parameter.WebData.outData = nullptr;
    // Held by a local pointer through the call, because Socket_Request receives only a raw
    // pointer, and only when the plan asks for it.
    std::unique_ptr<CGIEntry> entry = session->cgiEntry(item);
    CGICommand command;
    const int result = command.Socket_Request(block.get(), nullptr, plan.engineGetsEntry ? entry.get() : nullptr);
    if (result == 1) {
        networkRet = 1;
        // Copied into a string, as the block's buffer is released just below.
        if (const char* reply = block->parameter.WebData.outData) cgiRetBuffer = std::string(reply);
    }
    // The two buffers have different allocators: the reply goes back with delete[], the input from
    // heapCopy with free. Both pointers are cleared so that freeRequestBlock does not meet memory
    // already released.
    delete[] block->parameter.WebData.outData;
    block->parameter.WebData.outData = nullptr;
    std::free(block->parameter.WebData.inData);
    block->parameter.WebData.inData = nullptr;
    app::freeRequestBlock(*block);
}

// ---- Wi-Fi set-up commands

void BrowserViewController::answerWifiSSID(bool withConditions) {
    // The first field after the command is the result: 0 with the network's name, -1 when there is
    // none to give, -2 when location access is denied.
    const auto answer = [this](const std::string& rest) { evaluate(settingResult(13, rest)); };
    if (!withConditions) {
        if (const auto name = host_->fetchSSIDInfo()) {
            answer("0\t" + addBackslashes(*name) + "\t");
            evaluate("VistamoorSetSearchDeviceSetting('')");
        } else {
            answer("-1\t\t");
        }
        return;
    }
    if (!host_->isOnWiFi()) {
        answer("-1\t\t");
        return;
    }
    // No answer goes out from here while the location question is open; setWebWiFiSSID can answer
    // without passing these checks.
    if (host_->isLocationRequestPending() || !host_->hasLocationManager()) return;
    const bool denied = kit::LocationManager::authorizationStatus() == kit::LocationAuthorization::Denied;
    const bool recent = systemVersionAtLeast14();
    const auto deniedAnswer = [&] {
        host_->displayDeviceSettingDenied(kDeniedLocation);
        answer("-2\t\t");
    };
    // From system version 14 on, a denial is answered before the name is even read, and the host
    // shows its notice about the setting.
    if (recent && denied) {
        deniedAnswer();
        return;
    }
    if (const auto name = host_->fetchSSIDInfo()) {
        answer("0\t" + addBackslashes(*name) + "\t");
        evaluate("VistamoorSetSearchDeviceSetting('')");
        return;
    }
    if (host_->isLocationRequestPending() || !recent) return;
    if (denied)
        deniedAnswer();
    else
        answer("-1\t\t");
}

void BrowserViewController::setWebWiFiSSID() { answerWifiSSID(false); }

// Remembers the confirm key in the data, if there is one, for wifiCloudSyncResult, then draws the
// code, saves it as a file and sends it to the page as base64.
void BrowserViewController::answerQRCode(const std::string& data) {
    if (const auto key = setupConfirmKey(data)) confirmStr = key;
    namespace fs = std::filesystem;
    const fs::path file = fs::path(host_->backupTempPath()) / "qrcode.png";
    std::error_code ec;
    // Removes the picture of an earlier request first, so a failure does not leave an outdated one
    // behind. With the error_code form a file that does not exist raises no exception.
    fs::remove(file, ec);
    std::string error;
    const kit::QRCode code = kit::QRCode::encode(data, kit::QRCode::CorrectionLevel::L, &error);
    const kit::Image picture = code.image(kit::Size{320, 320}, kit::Screen::main().scale());
    if (host_->backupTempPath().empty() || picture.isNull() || !picture.savePNG(file.string(), &error)) {
        vm_log_warning("answerQRCode: no QR picture (%s)", error.c_str());
        evaluate(settingResult(14, "-1\t\t"));
        return;
    }
    std::string bytes;
    if (auto png = picture.encodePNG(); !png.empty()) bytes.assign(png.begin(), png.end());
    // The success result goes first, followed by the image text in several scripts whose order
    // matters, as each carries one part.
    evaluate(settingResult(14, "0\t"));
    for (const std::string& script : base64ImageScripts("data:image/png;base64," + compat::base64Encode(bytes)))
        evaluate(script);
}

// Commands 13, 14, 20 and 162 answer in their own way and return from the first switch; 15 to 19
// share the call between the two switches.
void BrowserViewController::handleWifiSetupCommand(int command, const std::string& text) {
    switch (command) {
    case 13: answerWifiSSID(true); return;
    case 14:
        evaluate("VistamoorSetSearchDeviceSetting('')");
        answerQRCode(tunnelField(text, 1));
        return;
    case 20:
        evaluate("VistamoorSetSearchDeviceSetting('')");
        if (networkRunPending()) {
            evaluate(settingResult(20, "-1\t"));
            return;
        }
        // The host's busy mark is not set for this action, and the answer to action 8 does not
        // clear it either; the two must stay in step.
        networkThreadAction = 8;
        // Starts from an empty record, so no reply, MAC or port of an earlier attempt carries
        // over.
        cgiInfo = {};
        cgiInfo.pData = tunnelField(text, 1);
        // Only "80" is taken from the text. With any other value the port is not set here, and
        // runWifiConnect turns a port of 0 into 88.
        if (wifiConnectPort(text) == "80") cgiInfo.port = 80;
        host_->showActivityView(kTunnelOverlayWaiting);
        spinnerShow = true;
        loadFirstPage = false;
        startNetworkWorker();
        return;
    case 162:
        evaluate("VistamoorSetSearchDeviceSetting('')");
        host_->showActivityView(kTunnelOverlayLoading);
        spinnerShow = true;
        host_->setIsNetworkBusy(true);
        // The pages that ask this are not opened from a live view; one that is up is asked,
        // else the page hears that no device answered.
        if (!host_->askLiveViewForAccessPoint()) finishGetSSIDCGIThread(std::nullopt);
        return;
    default: break;
    }
    evaluate("VistamoorSetSearchDeviceSetting('')");
    switch (command) {
    case 15:
        host_->setScreenBrightness(1.0);
        bScreenMaxBright = true;
        break;
    case 16:
        // Goes back to the brightness the host has on record, undoing command 15.
        host_->setScreenBrightness(host_->screenLight());
        bScreenMaxBright = false;
        break;
    case 17: {
        bWebAlertShow = true;
        auto alert = std::make_shared<kit::AlertController>("", kit::localized("Please connect your mobile phone to the Wi-Fi"));
        // The screen owns the alert through webAlert, so a strong reference inside the alert's
        // action would keep both alive for good.
        std::weak_ptr<BrowserViewController> weak =
            std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
        alert->addAction(kit::AlertAction::create(kit::localized("OK"), kit::AlertAction::Style::Cancel,
                                                  [weak](kit::AlertAction&) {
                                                      if (auto self = weak.lock()) self->handleAlertClick(kWifiHintTag, true, 0);
                                                  }));
        // Kept so that onNATTDroped can dismiss the alert while it is still showing.
        webAlert = alert;
        kit::ViewController* presenter = navigationController();
        // Without a navigation controller the screen presents the alert itself.
        if (!presenter) presenter = this;
        presenter->present(alert, true);
        break;
    }
    case 18:
        // The Wi-Fi password lives in the keychain only, never in the plain settings.
        if (const auto password = kit::Keychain::shared().get(kWifiPasswordItem))
            evaluate(settingResult(18, "0\t" + addBackslashes(*password) + "\t"));
        else
            evaluate(settingResult(18, "-1\t\t"));
        break;
    case 19:
        if (!kit::Keychain::shared().set(kWifiPasswordItem, webActionPayload(text)))
            vm_log_warning("handleWifiSetupCommand: the Wi-Fi password could not be kept");
        break;
    default: break;
    }
}

// Ends the wait begun by command 162. Two values from the live view are passed on escaped; without
// them the page gets -999.
void BrowserViewController::finishGetSSIDCGIThread(const std::optional<std::pair<std::string, std::string>>& apInfo) {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    spinnerShow = false;
    if (apInfo)
        evaluate(settingResult(162, "0\t" + addBackslashes(apInfo->first) + "\t" + addBackslashes(apInfo->second) + "\t"));
    else
        evaluate(settingResult(162, "-999\t"));
}

// Sends the page's Wi-Fi data to the camera. The phone is on the camera's own access point at this
// time, so the network's gateway is the camera itself.
void BrowserViewController::runWifiConnect() {
    networkRet = 0;
    const auto gateway = host_->wifiGateway();
    if (!gateway) {
        vm_log_warning("runWifiConnect: no default gateway on the Wi-Fi network");
        cgiInfo.iRetValue = -1;  // nothing was sent: no success for the page either
        return;
    }
    const auto [user, password] = host_->cameraAPAccount();
    auto block = std::make_unique<ZKV::_tagZKV_CGIInfo>();
    block->iCGICatagoryID = 35;
    block->iCGIActionID = 63;
    block->connectMethod = 1;
    const auto& g = *gateway;
    device::storeText(block->chIPAddr, std::to_string(g[0]) + "." + std::to_string(g[1]) + "." + std::to_string(g[2]) +
                                           "." + std::to_string(g[3]));
    device::storeText(block->chPort, cgiInfo.port == 0 ? std::string("88") : std::to_string(cgiInfo.port));
    device::storeText(block->chUserName, user);
    device::storeText(block->chPassword, password);
    block->parameter.WebData.inData = heapCopy(cgiInfo.pData.value_or(std::string()));
    ZKV::_tagZKV_CGIRet reply{};
    CGICommand command;
    const int result = command.Socket_Request(block.get(), &reply, nullptr);
    std::free(block->parameter.WebData.inData);
    cgiInfo.iRetValue = reply.iRetValue;
    // The reply's strings are copied before freeCGIRetRecord releases them.
    if (reply.pRetText) cgiInfo.pRetText = std::string(reply.pRetText);
    // Makes iRetValue agree with the outcome, so 0 always means success. A result of 1 with a
    // reply value of 3 becomes 0; a failed exchange with 0 becomes -1, while one with 5 keeps its
    // 5.
    if (result == 1) {
        networkRet = 1;
        cgiInfo.iRetValue = 0;
        if (reply.pMacAddr) cgiInfo.pMacAddr = std::string(reply.pMacAddr);
    } else if (cgiInfo.iRetValue == 0) {
        // No answer of the camera's is no success for the page.
        cgiInfo.iRetValue = -1;
    }
    ZKV::freeCGIRetRecord(&reply);
}

// ---- Watching the camera reach the cloud account

void BrowserViewController::startSyncCloudTimer() {
    // A second call while the timer runs changes nothing, so there is one timer at most.
    if (bSyncCloudTimerRun) return;
    bSyncCloudTimerRun = true;
    std::weak_ptr<BrowserViewController> weak =
        std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    // The first tick comes after a tenth of a second, then one every two seconds. The timer holds
    // the screen weakly and ends itself once the screen is gone.
    syncCloudTimer = kit::Timer::scheduledWithFirstFire(kSyncFirstTick, kSyncInterval, [weak](kit::Timer& timer) {
        if (auto self = weak.lock())
            self->syncWithCloudServerTimer();
        else
            timer.invalidate();
    });
}

// May be called with no timer running. Clearing the mark lets startSyncCloudTimer start again.
void BrowserViewController::stopSyncCloudTimer() {
    if (syncCloudTimer) syncCloudTimer->invalidate();
    syncCloudTimer.reset();
    bSyncCloudTimerRun = false;
}

// A tick only asks for a sync of the address book; whether the camera has arrived is decided in
// wifiEndWithMac and wifiCloudSyncResult.
void BrowserViewController::syncWithCloudServerTimer() {
    vm_log("syncWithCloudServerTimer enter");
    syncAddressbook();
}

// Sets the mark that makes the later checks return early and also holds back a set-up answer for
// command 20 that is still to come.
void BrowserViewController::finishWifiSetupPage() {
    bFinishWebPage = true;
    evaluate("QRCodeWiFiAddOk()");
}

// Compares an entry's MAC, ignoring case, with the one the camera gave in its set-up reply.
// Without such a reply wifiMacAddress is empty and nothing matches.
void BrowserViewController::wifiEndWithMac(const std::string& mac) {
    // The page is told once; later syncs of the same entry change nothing.
    if (bFinishWebPage || wifiMacAddress.empty() || !equalsNoCase(wifiMacAddress, mac)) return;
    finishWifiSetupPage();
    stopSyncCloudTimer();
}

void BrowserViewController::wifiCloudSyncResult() {
    if (bFinishWebPage) return;
    const BrowserHost::CurrentNotification notification = host_->currentNotification();
    // With both a MAC in the notification and a confirm key, only an exact match counts; on a
    // mismatch the message is not consulted. If either is missing, the words "Device Add" in the
    // message decide.
    if (!notification.mac.empty() && confirmStr) {
        if (notification.mac == *confirmStr) {
            finishWifiSetupPage();
            confirmStr.reset();
        }
    } else if (device::containsNoCase(notification.message, "Device Add")) {
        finishWifiSetupPage();
        stopSyncCloudTimer();
    }
}

// ---- The worker's actions and their answers

void BrowserViewController::runTunnelAction(int action, const std::shared_ptr<AddrItem>& item) {
    networkRet = 0;
    switch (action) {
    case 5: {
        searchSetSubID = 2;
        networkRet = 0;
        // The worker puts the socket here and not in nNATTInputSocketNum, which the main thread
        // reads and closes; answerTunnelAction moves it over after the join.
        workerSocket_ = -1;
        if (host_->nattConnectForSetup(&workerSocket_, chNATTHost, chCaptcha, chKey) == 1) {
            networkRet = 1;
        } else {
            // Asked for only after a failure; tunnelFailureCode later turns it into the number the
            // page gets.
            errCode = host_->nattGetStatus(chNATTHost);
            vm_log("errCode=%d", errCode);
        }
        break;
    }
    case 6: {
        // Cleared first, so that the port of an earlier entry is not given out if this tunnel
        // fails.
        tunnelPort_ = -1;
        if (item->connectMethod != 3) runDeviceConnect(item);
        else networkRet = 1;
        // The method is read again because runDeviceConnect may have settled it. An undecided
        // entry found directly is now 1 and needs no tunnel; one that ended at 3 gets its tunnel
        // opened here.
        if (networkRet == 1 && item->connectMethod == 3) {
            DeviceSession* session = host_->deviceSession();
            if (session && session->connectToNATTAction(item, nullptr))
                tunnelPort_ = host_->nattGetLocalPort(app::tunnelIdentifier(*item));
        }
        break;
    }
    case 7: runDeviceRequest(item); break;
    case 8: runWifiConnect(); break;
    default: break;
    }
}

// Runs on the main thread after the worker has been joined, and turns the results it left in the
// members into calls to the page.
void BrowserViewController::answerTunnelAction(int action, const std::shared_ptr<AddrItem>& item) {
    switch (action) {
    case 5:
        host_->setIsNetworkBusy(false);
        if (networkRet == 1) {
            // From here on the screen owns the socket; closeNATTConnect or onNATTDroped closes it.
            nNATTInputSocketNum = workerSocket_;
            evaluate(connectStatus("2\t0\t" + std::to_string(host_->nattGetLocalPort(chNATTHost)) + "\t"));
        } else {
            nNATTInputSocketNum = -1;
            evaluate(connectStatus("2\t" + std::to_string(tunnelFailureCode(errCode)) + "\t"));
        }
        break;
    case 6:
        host_->setIsNetworkBusy(false);
        if (networkRet != 1 || !item)
            evaluate(kAddressFailure);
        else
            answerEntryAddress(item);
        break;
    case 7:
        host_->setIsNetworkBusy(false);
        if (networkRet == 1) {
            if (cgiRetBuffer) evaluate(deviceCGIReplyScript(*cgiRetBuffer, cbFunctionStr));
        } else {
            evaluate(deviceCGIFailureScript(cbFunctionStr));
        }
        // Both texts belong to this one request; with cgiBuffer left filled, runDeviceRequest
        // could send it a second time.
        cgiBuffer.reset();
        cgiRetBuffer.reset();
        break;
    case 8:
        // Only a success, which runWifiConnect marks with 0, stores the confirm key that the
        // cloud's notification is compared with.
        if (cgiInfo.iRetValue == 0 && cgiInfo.pData)
            if (const auto key = setupConfirmKey(*cgiInfo.pData)) confirmStr = key;
        cgiInfo.pData.reset();
        // If the camera has already been seen in the cloud, the page has its final call and gets
        // no result after it.
        if (!bFinishWebPage) {
            if (cgiInfo.pRetText)
                evaluate(settingResult(20, std::to_string(cgiInfo.iRetValue) + "\t" + addBackslashes(*cgiInfo.pRetText)));
            else
                evaluate(settingResult(20, std::to_string(cgiInfo.iRetValue) + "\t"));
        }
        cgiInfo.pRetText.reset();
        if (networkRet == 1 && cgiInfo.pMacAddr) wifiMacAddress = *cgiInfo.pMacAddr;
        // Watching needs a MAC to look for, so it starts only after a successful set-up with a
        // known one, and not beside a timer already running.
        if (networkRet == 1 && !wifiMacAddress.empty() && !bSyncCloudTimerRun) startSyncCloudTimer();
        break;
    default: break;
    }
}

// ---- The host's defaults

int BrowserHost::nattConnectForSetup(int* socket, const std::string& host, const std::string& captcha,
                                     const std::string& key) {
    // The call needs room for a server name; it is not read afterwards, so the buffer only has to
    // last for the call.
    char server[256] = {};
    return NATT_Connect(socket, host.c_str(), 554, nullptr, 0, nullptr, nullptr, nullptr, 1, captcha.c_str(),
                        key.c_str(), server, NATT_METHOD_RELAY);
}
// The host string is the tunnel's key in the library: status, local port and close must use the
// same one the connection was opened with.
int BrowserHost::nattGetStatus(const std::string& host) { return NATT_GetStatus(host.c_str()); }
int BrowserHost::nattGetLocalPort(const std::string& host) { return NATT_GetLocalPort(host.c_str()); }
int BrowserHost::nattClose(const std::string& host) { return NATT_Close(host.c_str()); }

}  // namespace cloud
