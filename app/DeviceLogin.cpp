// The login's decisions over plain data, and the tap that starts a login: the live view and
// the live library made ready, the network checked, the wait for earlier sessions and the
// hand-off that pushes the live view and starts the login threads.
#include "app/DeviceLogin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/DeviceLoginView.h"
#include "app/DefaultAccount.h"
#include "app/DeviceSession.h"
#include "app/ErrorTexts.h"
#include "app/LiveViewSeam.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoChannels.h"
#include "device/CGIParseUtil.h"
#include "live/client/time_stream_controller.h"

namespace app::login {

LoginPath choosePath(uint16_t webServerID, uint8_t bSkipCGILogin, uint8_t bHybridDVR, uint8_t bRTSPPath) {
    // The lite web-server id is tested first, so none of the three flags can send such a device
    // down the SkipCGI path.
    if (webServerID == kWebServerIdLite) return LoginPath::Normal;
    // With bSkipCGILogin 1, only a hybrid DVR without an RTSP path still goes Normal: (1, 1, 0)
    // gives Normal, while (1, 1, 1) and (1, 0, 0) give SkipCGI.
    if (bSkipCGILogin == 1 && (bHybridDVR != 1 || bRTSPPath != 0)) return LoginPath::SkipCGI;
    return LoginPath::Normal;
}

std::string announcedVersion(const std::string& replyVersion, bool fmUpdateNotify) {
    if (fmUpdateNotify || replyVersion.empty()) return replyVersion;
    // Only the last dash counts: "4.1-B2-p7" is returned whole, "4.1-P2-B7" gives an empty text. A
    // dash at the very end has no letter after it, and the size test keeps the index in range.
    size_t dash = replyVersion.rfind('-');
    if (dash != std::string::npos && dash + 1 < replyVersion.size() &&
        std::toupper(static_cast<unsigned char>(replyVersion[dash + 1])) == 'P')
        return replyVersion;
    return {};
}

// fwMark says whether a version is already on record. A marked entry drops its mark on an empty
// text or "upgrading" and otherwise takes over a differing text; an unmarked entry gains a mark
// only from a real version. An empty text on an unmarked entry changes nothing.
void applyFirmwareNotice(FirmwareNotice& n, const std::string& newVersion) {
    const bool upgrading = newVersion == "upgrading";
    if (n.fwMark) {
        if (newVersion.empty() || upgrading) {
            n.fwMark = 0;
            n.fwSkip = 0;
            if (upgrading) n.fwUpgrding = true;
            n.bLoginUpdateDB = true;
            n.chNewVersion.clear();
        } else if (n.chNewVersion != newVersion) {
            n.chNewVersion = newVersion;
        }
    } else if (!newVersion.empty()) {
        n.fwSkip = 0;
        // "upgrading" is a state and not a version, so it sets fwUpgrding without a mark or a
        // stored text.
        if (upgrading) {
            n.fwUpgrding = true;
        } else {
            n.fwMark = 1;
            n.bLoginUpdateDB = true;
            n.chNewVersion = newVersion;
        }
    }
}

void applyFirmwareNotice(AddrItem& e, const std::string& newVersion) {
    // The values are given in the order the fields are declared in FirmwareNotice; reordering that
    // struct would mix them up here.
    FirmwareNotice notice{e.fwMark, e.fwSkip, e.fwUpgrding, e.bLoginUpdateDB != 0, e.chNewVersion()};
    applyFirmwareNotice(notice, newVersion);
    e.fwMark = notice.fwMark;
    e.fwSkip = notice.fwSkip;
    e.fwUpgrding = notice.fwUpgrding;
    // The flag is only ever raised here, so a database update asked for earlier in the login is
    // not lost.
    if (notice.bLoginUpdateDB) e.bLoginUpdateDB = 1;
    if (notice.chNewVersion != e.chNewVersion()) e.setChNewVersion(notice.chNewVersion);
}

DiskStep diskStep(uint8_t hddStatus, uint8_t userLevelID, uint16_t webServerID) {
    if (hddStatus >= 3 && hddStatus <= 7) {
        // Both conditions must hold: status 5 on id 98 gives BusyReadList at level 0 and plain
        // Busy at level 1.
        if (userLevelID == 0 && webServerID == 98) return DiskStep::BusyReadList;
        return DiskStep::Busy;
    }
    if (hddStatus == 2) return DiskStep::NeedsClean;
    return DiskStep::GoOn;
}

std::string brokenDiskMessage(const std::string& name, const std::string& brokenList, const std::string& format) {
    std::string list = brokenList;
    // The trailing "&" has to go before the loop, or it would end up as a trailing comma:
    // "sda&sdb&" becomes "SDA,SDB".
    if (!list.empty() && list.back() == '&') list.pop_back();
    for (char& c : list) {
        c = c == '&' ? ',' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string message = format;
    size_t at = message.find("%@");
    // A format without "%@" is used unchanged, and the list then does not appear in the message.
    if (at != std::string::npos) message.replace(at, 2, list);
    return name + "\n" + message;
}

// Entries are compared by object identity and not by uuid, so a copy with equal data is not found.
int rowOfEntry(const std::vector<AddrItemPtr>& shown, const AddrItem* entry) {
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].get() == entry) return static_cast<int>(i);
    return -1;
}

std::string multiItemIDText(const MultiItem& view) {
    std::string text;
    for (const auto& sub : view.subItems) {
        // A tile whose entry is gone keeps its place with an empty uuid, for example ":3:0". Two
        // live tiles give a text such as "a:1:2;b:3:0".
        auto entry = sub->childItem.lock();
        int audio = sub->bAudioOn ? (sub->bCurrentAudio ? 2 : 1) : 0;
        std::string item = (entry ? entry->uuid() : std::string()) + ":" + std::to_string(sub->subCH.load()) + ":" +
                           std::to_string(audio);
        text += text.empty() ? item : ";" + item;
    }
    return text;
}

bool resetsConnectMethod(int code) {
    return code == -1 || code == -5 || code == 0 || code == -6 || code == -7 || code == -20;
}

FailureReaction failureReaction(int code, bool cancelled, bool launchedFromOther, bool hasUpgradeRecord) {
    // The order of the tests matters: the upgrade record and the memory warning are looked at
    // before `cancelled`, so a cancelled login still reports those two. Code -32 without a record
    // falls through to the later tests.
    if (code == -32 && hasUpgradeRecord) return FailureReaction::StartUpgrade;
    if (code == -10) return FailureReaction::MemoryWarning;
    // 0 is the quiet abort of the login thread (closed view, no socket, resigned): no message.
    if (cancelled || code == -11 || code == 0) return FailureReaction::Silent;
    if (code == -21 && !launchedFromOther) return FailureReaction::UnsupportedAlert;
    return FailureReaction::Alert;
}

// An optional is needed because 0 is itself a valid mode (code -28), so it cannot stand for "no
// tracking".
std::optional<int32_t> trackingModeForFailure(int code, bool recordHasDiskList) {
    if (code == -28) return 0;
    if (code == -36) return 31;
    if (code == -61 && recordHasDiskList) return 42;
    return std::nullopt;
}

namespace {
std::mutex liveUUIDLock;
std::string g_live_uuid;
}  // namespace

std::string liveUUID() {
    // The text is copied out under the lock, so a caller never holds a reference that setLiveUUID
    // could change on another thread.
    std::lock_guard guard(liveUUIDLock);
    return g_live_uuid;
}

void setLiveUUID(const std::string& uuid) {
    std::lock_guard guard(liveUUIDLock);
    g_live_uuid = uuid.substr(0, 127);
}

}  // namespace app::login

using namespace app::login;

// A null host is replaced by a plain LoginHost, which is why host_ is used everywhere without a
// null test.
DeviceLogin::DeviceLogin(DeviceSession& session, std::shared_ptr<LoginHost> host)
    : session_(session), host_(host ? std::move(host) : std::make_shared<LoginHost>()) {}

DeviceLogin::~DeviceLogin() = default;

// The pointers are borrowed, not owned, and are written without stateLock_, so this must not run
// while login threads read them.
void DeviceLogin::setParts(const Parts& parts) {
    replies_ = parts.replies;
    streamStart_ = parts.streamStart;
    sideTasks_ = parts.sideTasks;
    firmware_ = parts.firmware;
    defaultAccount_ = parts.defaultAccount;
}

AddrItemPtr DeviceLogin::curLoginItem() const {
    std::lock_guard guard(stateLock_);
    return curLoginItem_;
}

void DeviceLogin::setCurLoginItem(const AddrItemPtr& item) {
    {
        // The lock covers the assignment only. stateLock_ is not recursive, so calling
        // defaultAccount_ while holding it would deadlock if that call came back to
        // curLoginItem().
        std::lock_guard guard(stateLock_);
        curLoginItem_ = item;
    }
    // The warning of a phone login asks about the entry being logged in.
    if (defaultAccount_) defaultAccount_->setCurLoginItem(item);
}

std::shared_ptr<LiveViewLink> DeviceLogin::videoController() const {
    std::lock_guard guard(stateLock_);
    return videoController_;
}

std::shared_ptr<LiveViewLink> DeviceLogin::liveView() const {
    if (auto view = videoController()) return view;
    // Before the home screen has a live view: one that is idle and open.
    static const auto idle = std::make_shared<LiveViewLink>();
    return idle;
}

bool DeviceLogin::initialTimeController() {
    if (auto* pacer = host_->pTimeStampCtrl()) return pacer->memInitOK();
    LiveCallbackSet set = liveview::callbacks(liveView().get());
    auto pacer = std::make_shared<live::TimeStreamController>();
    pacer->init(&set.callbacks, host_->cacheSize());
    const bool ok = pacer->memInitOK();
    if (ok) {
        live_callbacks record{};
        pacer->getCallback(&record);
        host_->setPTimeStampCtrl(std::move(pacer), record);
    } else {
        // The failed pacer is released before the memory warning is handled, so its memory is
        // already given back by then.
        pacer.reset();
        host_->handleMemoryWarning();
    }
    return ok;
}

// The live view is created once, the live library started once (steps 1 to 3 of both taps).
std::shared_ptr<LiveViewLink> DeviceLogin::initVideoViewController() {
    std::shared_ptr<LiveViewLink> view;
    {
        // Creation happens under the lock, so two callers cannot make two views. The host's
        // createVideoController must therefore not call back into methods that take stateLock_.
        std::lock_guard guard(stateLock_);
        if (!videoController_) videoController_ = host_->createVideoController();
        view = videoController_;
    }
    // exchange returns the old value, so only the first caller starts the library, even when two
    // arrive together.
    if (!bInitLiveLib.exchange(true)) Live_Init(nullptr);
    return view;
}

void DeviceLogin::prepareLiveView() {
    initVideoViewController();
    host_->resetQuatoInfo();
    host_->setIsPushNotifyProcess(false);
}

// Step 5: false (with the alert shown) when the network is not there.
bool DeviceLogin::networkReady(const AddrItemPtr& entry) {
    const int available = host_->isNetworkAvailable();
    // Only 1 and 2 block the login, as codes -24 and -25; any other answer, 0 included, counts as
    // reachable. `entry` may be null, as it is for a multi-device login.
    if (available != 1 && available != 2) return true;
    const int code = available == 2 ? -25 : -24;
    host_->presentAlert("", app::errTOString(code, entry.get()), {{host_->strOK(), false, nullptr}});
    host_->deselectSelectedRow();
    host_->setIsPushNotifyLogin(false);
    return false;
}

// The early returns all come before the activity view is shown and the busy flag is set, so they
// have nothing to undo.
void DeviceLogin::doLoginAction(bool selectRow, bool checkNetwork) {
    vm_log("doLoginAction: bDLPlayback=%d", bDLPlayback.load() ? 1 : 0);
    prepareLiveView();
    if (!initialTimeController()) return;
    AddrItemPtr entry = curLoginItem();
    if (!entry) return;
    if (checkNetwork && !networkReady(entry)) return;

    std::error_code ec;
    const std::string logo = entry->logoFilePath();
    // The overload with an error code does not throw; a path that cannot be checked counts as
    // having no logo.
    if (!logo.empty() && std::filesystem::exists(logo, ec)) {
        host_->showActivityView(0, entry);
    } else {
        // The flag is set only around the call that shows the activity view, so it affects no
        // later one.
        host_->setIsSpecialLoading(true);
        host_->showActivityView(0, nullptr);
        host_->setIsSpecialLoading(false);
    }

    if (selectRow) {
        if (auto shown = host_->shownList()) {
            int row = rowOfEntry(*shown, entry.get());
            if (row >= 0) host_->selectRow(row);
        }
    }

    // These flags are set before the worker starts, because the failure branch of
    // waitLiveThreadEnd resets bLoginThreadRun and the busy state.
    bLoginThreadRun = true;
    entry->bLoginUpdateDB = 0;
    host_->setIsNetworkBusy(true);
    // The empty hand-off stands for a single-device login; the entry itself is read again from
    // curLoginItem() at the hand-over.
    session_.startTask([this] { waitLiveThreadEnd({}); });
}

void DeviceLogin::doDLLogin() { doLoginAction(false, false); }

void DeviceLogin::doMultiLogin(const std::shared_ptr<MultiItem>& multi) {
    // finishWaitLiveThread sets iViewState to 1 when it pushes the live view, and a tap in a
    // non-zero state is ignored.
    if (!multi || host_->iViewState() != 0) return;
    if (multi->subItems.empty()) {
        host_->deselectSelectedRow();
        return;
    }
    prepareLiveView();
    if (!networkReady(nullptr)) return;
    host_->showActivityView(0, nullptr);
    host_->setIsNetworkBusy(true);
    // The lambda holds its own reference to the multi-device view, so it stays alive during the
    // wait.
    session_.startTask([this, multi] { waitLiveThreadEnd({multi, nullptr}); });
}

// Polls `busy` every `limit.period` at most `limit.polls` times; false when it never cleared.
bool DeviceLogin::pollWhile(const std::function<bool()>& busy, PollLimit limit) {
    // The state is tested once more than it sleeps: 120 polls of one second give up to 121 tests
    // and about two minutes of waiting. With 0 polls it is tested once, without sleeping.
    for (int i = 0; busy(); ++i) {
        if (i >= limit.polls) return false;
        compat::sleepFor(limit.period);
    }
    return true;
}

// The waits run one after another, and each has the full limit to itself, so the total can be a
// multiple of it. Once one gives up, `idle` stays false and the remaining waits are skipped.
void DeviceLogin::waitLiveThreadEnd(const LiveHandOff& arg) {
    auto view = liveView();
    const PollLimit limit = limits_.earlierSession;
    bool idle = pollWhile(
        [&] {
            if (!view->getReloginStatus()) return false;
            vm_log("waitLiveThreadEnd:getReloginStatus=YES");
            return true;
        },
        limit);
    idle = idle && pollWhile(
                       [&] {
                           int count = view->multiLoginThreadCount();
                           if (count == 0) return false;
                           vm_log("waitLiveThreadEnd:multiLoginThreadCount=%d", count);
                           return true;
                       },
                       limit);
    idle = idle && pollWhile(
                       [&] {
                           int count = host_->mediaProcessCount();
                           if (count <= 0) return false;
                           vm_log("waitLiveThreadEnd:mediaProcessCount=%d", count);
                           return true;
                       },
                       limit);
    // Each entry of the list gets its own limit, and both its login state and its CGI thread must
    // have come to rest.
    for (const auto& item : host_->list()) {
        if (!idle) break;
        idle = pollWhile(
            [&] {
                if (item->loginState == 0 && !item->bCGIThreadRun) return false;
                vm_log("waitLiveThreadEnd: pItem.name=%s, loginState=%d, bCGIThreadRun=%d", item->name().c_str(),
                       item->loginState.load(), item->bCGIThreadRun.load() ? 1 : 0);
                return true;
            },
            limit);
    }
    idle = idle && pollWhile(
                       [&] {
                           // The pacer is fetched anew on each poll; without one there is no queue
                           // to drain.
                           auto* pacer = host_->pTimeStampCtrl();
                           int left = pacer ? pacer->getQueueNum(0) : 0;
                           if (left <= 0) return false;
                           vm_log("waitLiveThreadEnd:nQueueLeft=%d", left);
                           return true;
                       },
                       limit);
    if (!idle) {
        // An earlier session never wound down: no login starts, the tap is undone.
        vm_log_warning("??? waitLiveThreadEnd: earlier live session still busy, login not started");
        host_->runOnMain(
            [this, arg] {
                host_->hideActivityView();
                host_->setIsNetworkBusy(false);
                host_->deselectSelectedRow();
                // doMultiLogin never sets bLoginThreadRun, so a multi-device hand-off leaves it
                // alone.
                if (!arg.multi) bLoginThreadRun = false;
            },
            false);
        return;
    }
    host_->runOnMain([this, arg] { finishWaitLiveThread(arg); }, false);
}

bool DeviceLogin::finishWaitLiveThread(const LiveHandOff& arg) {
    auto view = liveView();
    if (!host_->isPadModel()) {
        view->externInit();
        view->resetLiveInfo(0);
    }
    if (!initialTimeController()) {
        host_->hideActivityView();
        return false;
    }
    const std::string temp = host_->appBackupTempPath();
    if (!temp.empty()) {
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception. Only regular files are deleted; subfolders stay.
        std::error_code ec;
        for (const auto& file : std::filesystem::directory_iterator(temp, ec))
            if (file.is_regular_file(ec)) std::filesystem::remove(file.path(), ec);
    }
    bDLPlayback = false;

    if (arg.multi) {
        auto& multi = *arg.multi;
        host_->hideActivityView();
        view->setCurAddrItem(nullptr);
        view->setCurMultiItem(arg.multi);
        multi.bUpdateDB = false;
        multi.bAllSameDevice = true;
        multi.resetAudioStatus();
        AddrItemPtr first;
        // All tiles are reset before any login starts. In a single loop, a second tile of the same
        // device would put loginState back to 0 after the first had started its login, and a
        // second thread would follow.
        for (size_t i = 0; i < multi.subItems.size(); ++i) {
            auto& sub = *multi.subItems[i];
            sub.displayRemainingTime = 0;
            sub.currentRemainingQuota = 0;
            sub.currentRemainingTime = 0;
            sub.lSeconds = 0;
            sub.iFrameRate = 0;
            sub.iDispFrameRate = 0;
            sub.isOwnQuatoAccount = false;
            sub.nattRetCode = 0;
            sub.bLogined = false;
            sub.refCH = 0;
            sub.bFormatNoSupport = false;
            // Login channels count from 1, so the tile at index 0 gets channel 1.
            sub.loginCH = static_cast<uint8_t>(i + 1);
            auto child = sub.childItem.lock();
            if (!child) continue;
            child->bLoginUpdateDB = 0;
            child->bPermitRecord = true;
            child->iNetworkRet = 1;
            child->bNeedFullRelogin = false;
            child->loginState = 0;
            child->bCGIThreadRun = false;
            child->dvrAudioCH = 1;
            // Later tiles are compared with the entry of tile 0: devices A, A, B clear
            // bAllSameDevice at the third tile.
            if (i == 0) first = child;
            else if (child != first) multi.bAllSameDevice = false;
        }
        for (const auto& sub : multi.subItems) {
            auto child = sub->childItem.lock();
            // loginState also removes duplicates: for tiles A, A, B the second A already finds
            // state 1, so two threads start, not three.
            if (!child || child->loginState != 0) continue;
            child->loginState = 1;
            child->bLoginThreadRun = true;
            if (!child->multiLoginCHStr().empty()) child->setMultiLoginCHStr({});
            // The count goes up before the thread starts. It is clamped at 0, so a decrement
            // arriving first would be lost and the next waitLiveThreadEnd would wait on a count
            // that never clears.
            liveview::addMultiLoginThreadCount(view.get(), 1);
            startLoginTask(LoginArg::forSubItem(sub));
        }
        for (auto& slot : decode::g_video_ctl) slot.snapshotFlag = 1;
        host_->setIViewState(1);
        host_->pushLiveView();
        host_->deselectSelectedRow();
        return false;
    }

    AddrItemPtr entry = curLoginItem();
    if (!entry) return false;
    entry->bLoginUpdateDB = 0;
    // State 1 also makes a later waitLiveThreadEnd wait for this entry until the state is back at
    // 0.
    entry->loginState = 1;
    entry->iNetworkRet = 1;
    entry->bNeedFullRelogin = false;
    entry->bCGIThreadRun = false;
    entry->bPermitRecord = true;
    view->setCurAddrItem(entry);
    view->setCurMultiItem(nullptr);
    setLiveUUID(entry->uuid());
    // A playback login runs here on the calling thread, without pushing the live view, and its
    // result is returned. The normal login pushes the view first and then runs on a worker.
    if (arg.pbInfo) return loginThread(LoginArg::forPlayback(arg.pbInfo));
    host_->setIViewState(1);
    host_->pushLiveView();
    startLoginTask(LoginArg::single());
    return false;
}

void DeviceLogin::startLoginTask(const LoginArg& arg) {
    // `arg` is captured by value, so its shared pointers keep the tile, playback or sub-item alive
    // until loginThread returns.
    session_.startTask([this, arg] { loginThread(arg); });
}

// True means that a differing address or port was stored in the entry; no MAC, a failed search and
// an unchanged result all give false.
bool DeviceLogin::handleConnectionFail(const AddrItemPtr& item) {
    if (!item) return false;
    const std::string mac = item->macAddress();
    if (mac.empty()) return false;
    item->isGetIP = true;
    // The valid flag is cleared before the search and raised only after a new address is stored,
    // so each early return below leaves it false.
    item->isGetIPValid = false;
    std::string address;
    int port = 0;
    // The request carries at most 31 bytes of each text.
    auto cut = [](std::string s) { return s.size() > 31 ? s.substr(0, 31) : s; };
    if (!host_->searchAddressOfMac(cut(mac), cut(item->userName()), cut(item->password()), address, port)) return false;
    if (address.empty() || port <= 0) return false;
    std::string stored = item->loginIpAddress();
    // Both parts must match to count as unchanged: the same address with port 80 stored and 8080
    // found is a new result.
    if (device::equalsNoCase(stored, address) && item->loginPort == port) return false;
    item->setLoginIpAddress(address);
    item->loginPort = port;
    item->isGetIPValid = true;
    return true;
}

bool DeviceLogin::isLocalSearchThreadRun() { return host_->bSearchThreadRun(); }
