// The set-up pages' network worker and the LAN set-up: a page asks for a search or a set-up
// command through the bridge, a worker thread performs the exchange over the LAN discovery
// protocol and the main thread answers the page through its functions.
#include <cstdlib>
#include <cstring>
#include <new>

#include "cloud/BrowserHost.h"
#include "cloud/BrowserViewController.h"
#include "cloud/LanSetupTexts.h"
#include "cloud/WebBridgeRequests.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "discovery/SearchDeviceController.h"
#include "discovery/SearchProtocol.h"
#include "kit/RunLoop.h"

namespace cloud {

// ---- The worker (shared)

void BrowserViewController::SetupRecordDeleter::operator()(SearchDeviceRecord* record) const {
    if (!record) return;
    // The text is a separate C heap block, so it goes back through free before delete releases the
    // record that points to it.
    std::free(record->text);
    delete record;
}

// Callers set networkThreadAction and the inputs of the action first, because the worker reads
// them as soon as it runs. Returns false while a run is still marked, leaving that run alone.
bool BrowserViewController::startNetworkWorker(std::shared_ptr<AddrItem> item) {
    if (networkRun_) return false;
    // A finished thread stays joinable until it is joined, and assigning a new std::thread over a
    // joinable one terminates the program.
    if (worker_.thread.joinable()) worker_.thread.join();
    {
        std::lock_guard lock(worker_.mutex);
        worker_.stopping = false;
    }
    networkRun_ = true;
    worker_.thread = std::thread([this, item = std::move(item)] { networkHandleThread(item); });
    return true;
}

// Runs on the worker thread. Actions up to 4 get a fresh search controller, higher ones get the
// entry; action 0 does no work but still reaches finishNetworkHandleThread, which takes the
// spinner down.
void BrowserViewController::networkHandleThread(std::shared_ptr<AddrItem> item) {
    const int action = networkThreadAction;
    if (action <= 4) {
        searchController = std::make_unique<SearchDeviceController>();
        runSetupAction(action);
    } else {
        runTunnelAction(action, item);
    }
    if (networkStopping()) return;
    // The posted block holds the screen weakly, so a queued answer neither keeps a closed screen
    // alive nor touches one that is gone.
    std::weak_ptr<BrowserViewController> weak =
        std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    kit::RunLoop::main().post([weak, item] {
        if (auto screen = weak.lock()) screen->finishNetworkHandleThread(item);
    });
}

// Runs on the main thread. The join comes first, so the result members the worker wrote are
// complete and no longer changing when the answer reads them.
void BrowserViewController::finishNetworkHandleThread(std::shared_ptr<AddrItem> item) {
    if (worker_.thread.joinable()) worker_.thread.join();
    const int action = networkThreadAction;
    if (action >= 1 && action <= 4)
        answerSetupAction(action);
    else if (action >= 5)
        answerTunnelAction(action, item);
    endNetworkRun();
}

// Must follow the answers: they read the records inside searchController, which is destroyed here.
// Clearing the action keeps a later run from repeating this one.
void BrowserViewController::endNetworkRun() {
    searchController.reset();
    networkThreadAction = 0;
    networkRun_ = false;
    host_->hideActivityView();
    spinnerShow = false;
}

// Sleeps on the worker for the given time. True means the full time passed, false that
// stopNetworkWorker asked for an end, so callers return at once on false.
bool BrowserViewController::networkWait(compat::Nanos d) {
    std::unique_lock lock(worker_.mutex);
    return !worker_.wake.waitFor(lock, d, [this] { return worker_.stopping; });
}

bool BrowserViewController::networkStopping() const {
    std::lock_guard lock(const_cast<std::mutex&>(worker_.mutex));
    return worker_.stopping;
}

// Setting the flag under the mutex keeps a worker that is just entering networkWait from missing
// the wake-up. An exchange already under way is not interrupted; the join waits until it returns.
void BrowserViewController::stopNetworkWorker() {
    {
        std::lock_guard lock(worker_.mutex);
        worker_.stopping = true;
    }
    worker_.wake.notify_all();
    if (worker_.thread.joinable()) worker_.thread.join();
}

// ---- (setup) the LAN set-up

namespace {
constexpr int kSearchOverlay = 0;
constexpr int kSettingOverlay = 13;
constexpr int kSearchRecords = 100;
constexpr compat::Nanos kSetupPause = std::chrono::seconds(1);
}  // namespace

void BrowserViewController::handleSearchDeviceStatus(const std::string& text) {
    evaluate("VistamoorSetSearchDeviceStatus('')");
    if (!device::containsNoCase(text, "SearchDevice=yes")) return;
    if (networkRunPending()) {
        // The pending run answers the page; a second search would share its state.
        vm_log("BrowserViewController: search refused, a network run is pending");
        return;
    }
    host_->showActivityView(kSearchOverlay);
    spinnerShow = true;
    loadFirstPage = false;
    host_->setIsNetworkBusy(true);
    searchCount = 0;
    networkThreadAction = 1;
    startNetworkWorker();
}

// The first field, up to the first '&', is the command: 13 to 20 and 162 branch off to the Wi-Fi
// set-up, the others fill the shared set-up record, and those below 13 also start a run.
void BrowserViewController::handleSearchDeviceSetting(const std::string& text) {
    const int command = device::atoi32(device::splitAll(text, '&')[0]);
    if ((command >= 13 && command <= 20) || command == 162) {
        handleWifiSetupCommand(command, text);
        return;
    }
    evaluate("VistamoorSetSearchDeviceSetting('')");
    if (networkRunPending()) {
        // The worker owns the set-up record until its answer.
        vm_log("BrowserViewController: set-up command %d refused, a network run is pending", command);
        if (command < 13) evaluate(settingFailureScript(command));
        return;
    }
    if (networkThreadAction != 8) networkThreadAction = 0;
    if (!pDeviceSetData) {
        pDeviceSetData.reset(new (std::nothrow) SearchDeviceRecord{});
        if (!pDeviceSetData) return;
    }
    SearchDeviceSetting setting = parseSearchDeviceSetting(text);
    // Freed before the assignment below overwrites the record, which would lose the only pointer
    // to the old text.
    freeRecordText(*pDeviceSetData);
    *pDeviceSetData = setting.record;
    // If the text cannot be stored the action drops to 0, so a record without its text is not
    // sent.
    if (setting.text && !setRecordText(*pDeviceSetData, *setting.text)) setting.action = 0;
    if (setting.command == 7) {
        // Kept outside the record because queryDevice searches by this MAC and the answer to
        // action 2 needs wifiDevice.
        chDeviceMAC = setting.deviceMac;
        wifiDevice = setting.wifiDevice;
        if (setting.action == 2) searchCount = 0;
    }
    if (setting.action) networkThreadAction = setting.action;
    // Commands above 12 that get this far, such as 21, only fill the record; no run starts for
    // them.
    if (command >= 13) return;
    host_->showActivityView(kSettingOverlay);
    spinnerShow = true;
    loadFirstPage = false;
    // A run without an action gives no answer that would clear the mark.
    if (setting.action) host_->setIsNetworkBusy(true);
    searchCount = 0;
    startNetworkWorker();
}

void BrowserViewController::updateNetworkSetResult(int command) { evaluate(legacySetEarlyScript(command)); }

void BrowserViewController::runSetupAction(int action) {
    switch (action) {
    case 1: searchDevices(); break;
    case 2: queryDevice(); break;
    case 3: sendFramedCommand(); break;
    case 4: sendLegacySet(); break;
    default: break;
    }
}

// The count belongs to the records held by searchController; answerSetupAction reads both
// together.
void BrowserViewController::searchDevices() { searchCount = searchController->Search(kSearchRecords, 224); }

void BrowserViewController::queryDevice() {
    if (!networkWait(kSetupPause)) return;
    searchSetSubID = 7;
    searchCount = searchController->Search(1, 225, chDeviceMAC.c_str());
}

// Sends the record the main thread prepared. Command 6 first pauses for a second, and a stop
// during that pause leaves without sending.
void BrowserViewController::sendFramedCommand() {
    SearchDeviceRecord& record = *pDeviceSetData;
    searchSetSubID = record.command;
    if (record.command == 6 && !networkWait(kSetupPause)) return;
    networkRet = searchController->setBrocast(226, &record);
}

void BrowserViewController::sendLegacySet() {
    SearchDeviceRecord& record = *pDeviceSetData;
    // The command is noted before the exchange, since the answer passes it separately from the
    // record's own command field.
    searchSetSubID = record.command;
    networkType = legacySetKind(record.networkType);
    networkRet = 0;
    // A legacy query names no device to set: it only fails.
    if (record.command == 7) return;
    networkRet = searchController->setBrocast(legacySetOperation(networkType), &record);
    // Only a successful set of kind 0 or 2 goes on to the port mapping; otherwise the final answer
    // follows directly.
    if (networkRet != 1 || (networkType != 0 && networkType != 2)) return;
    std::weak_ptr<BrowserViewController> weak =
        std::static_pointer_cast<BrowserViewController>(weak_from_this().lock());
    // Polling can last for kPortMappingWait, so the page gets an early result first. The command
    // is copied into the block, which then reads no member the worker may be using.
    kit::RunLoop::main().post([weak, command = searchSetSubID] {
        if (auto screen = weak.lock()) screen->updateNetworkSetResult(command);
    });
    pollingPortMappingRet = pollingPortMapping();
}

// Asks the device repeatedly, with the credentials and MAC of the set just sent, until a
// successful reply carries a command other than -84. That command is the result; 0 means a stop or
// that the time ran out.
int BrowserViewController::pollingPortMapping() {
    SearchDeviceRecord query{};
    std::memcpy(query.user, pDeviceSetData->user, sizeof query.user);
    std::memcpy(query.password, pDeviceSetData->password, sizeof query.password);
    std::memcpy(query.mac, pDeviceSetData->mac, sizeof query.mac);
    const compat::Nanos began = compat::now();
    for (;;) {
        if (!networkWait(kPortMappingStep)) return 0;
        // The same record serves as request and reply in each round, so this field is emptied
        // before it goes out again.
        std::memset(query.ddns, 0, sizeof query.ddns);
        if (searchController->setBrocast(27, &query) == 1 && query.command != -84) return query.command;
        // Tested after the exchange, so a query goes out at least once before time can run out,
        // and the total may exceed the limit by one round.
        if (compat::now() - began > kPortMappingWait) return 0;
    }
}

void BrowserViewController::answerSetupAction(int action) {
    host_->setIsNetworkBusy(false);
    switch (action) {
    case 1: evaluate(searchDeviceResultScript(searchController->pData(), searchCount)); break;
    case 2:
        for (const std::string& script : queryDeviceScripts(searchController->pData(), searchCount, wifiDevice))
            evaluate(script);
        break;
    case 3:
        evaluate(framedCommandScript(searchSetSubID, *pDeviceSetData, networkRet == 1));
        // Freed only after the script has been built from the record; the record itself stays for
        // the next command.
        freeRecordText(*pDeviceSetData);
        break;
    case 4:
        evaluate(legacySetResultScript(searchSetSubID, networkType, networkRet == 1, pDeviceSetData->command,
                                       pollingPortMappingRet));
        break;
    default: break;
    }
}

}  // namespace cloud
