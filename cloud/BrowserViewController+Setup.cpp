// The set-up pages' network worker and the LAN set-up: a page asks for a search or a set-up
// command through the bridge, a worker thread performs the exchange over the LAN discovery
// protocol and the main thread answers the page through its functions.
#include <cstdlib>

#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/WebBridgeRequests.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "discovery/SearchDeviceController.h"
#include "kit/RunLoop.h"

namespace cloud {

// ---- The worker (shared)

void BrowserViewController::SetupRecordDeleter::operator()(SearchDeviceRecord* record) const {
    if (!record) return;
    std::free(record->text);
    delete record;
}

bool BrowserViewController::startNetworkWorker(std::shared_ptr<AddrItem> item) {
    if (networkRun_) return false;
    if (worker_.thread.joinable()) worker_.thread.join();
    {
        std::lock_guard lock(worker_.mutex);
        worker_.stopping = false;
    }
    networkRun_ = true;
    worker_.thread = std::thread([this, item = std::move(item)] { networkHandleThread(item); });
    return true;
}

void BrowserViewController::networkHandleThread(std::shared_ptr<AddrItem> item) {
    const int action = networkThreadAction;
    if (action <= 4) {
        searchController = std::make_unique<SearchDeviceController>();
        runSetupAction(action);
    } else {
        runTunnelAction(action, item);
    }
    if (networkStopping()) return;
    std::weak_ptr<BrowserViewController> weak =
        std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    kit::RunLoop::main().post([weak, item] {
        if (auto screen = weak.lock()) screen->finishNetworkHandleThread(item);
    });
}

void BrowserViewController::finishNetworkHandleThread(std::shared_ptr<AddrItem> item) {
    if (worker_.thread.joinable()) worker_.thread.join();
    const int action = networkThreadAction;
    if (action >= 1 && action <= 4)
        answerSetupAction(action);
    else if (action >= 5)
        answerTunnelAction(action, item);
    endNetworkRun();
}

void BrowserViewController::endNetworkRun() {
    searchController.reset();
    networkThreadAction = 0;
    networkRun_ = false;
    host_->hideActivityView();
    spinnerShow = false;
}

bool BrowserViewController::networkWait(compat::Nanos d) {
    std::unique_lock lock(worker_.mutex);
    return !worker_.wake.waitFor(lock, d, [this] { return worker_.stopping; });
}

bool BrowserViewController::networkStopping() const {
    std::lock_guard lock(const_cast<std::mutex&>(worker_.mutex));
    return worker_.stopping;
}

void BrowserViewController::stopNetworkWorker() {
    {
        std::lock_guard lock(worker_.mutex);
        worker_.stopping = true;
    }
    worker_.wake.notify_all();
    if (worker_.thread.joinable()) worker_.thread.join();
}

// ---- (setup) the LAN set-up

void BrowserViewController::handleSearchDeviceStatus(const std::string& text) {
    evaluate("VistamoorSetSearchDeviceStatus('')");
    // Not in this program yet: answered as a search that found nothing.
    if (device::containsNoCase(text, "SearchDevice=yes")) evaluate("VistamoorSetSearchDeviceResult('');");
}

void BrowserViewController::handleSearchDeviceSetting(const std::string& text) {
    const int command = device::atoi32(device::splitAll(text, '&')[0]);
    if ((command >= 13 && command <= 20) || command == 162) {
        handleWifiSetupCommand(command, text);
        return;
    }
    evaluate("VistamoorSetSearchDeviceSetting('')");
    // Not in this program yet: answered as a command that failed.
    evaluate("VistamoorSetSearchDeviceSettingResult('" + std::to_string(command) + "\t-999\t');");
}

void BrowserViewController::runSetupAction(int /*action*/) {}

void BrowserViewController::answerSetupAction(int /*action*/) {}

}  // namespace cloud
