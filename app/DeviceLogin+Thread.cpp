// The login thread: from a tapped entry to the start of its live stream. Each pass decides how
// to reach the device, reads (or trusts) the device's data, asks the user where the device
// needs a decision, and hands over to the stream start; the thread always ends in the
// completion, exactly once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "app/DefaultAccount.h"
#include "app/DeviceLogin.h"
#include "app/DeviceLoginView.h"
#include "app/DeviceSession.h"
#include "app/FileUtilities.h"
#include "app/FirmwareUpgrade.h"
#include "app/LiveInfo.h"
#include "app/LiveStreamStart.h"
#include "app/LiveViewSeam.h"
#include "app/LoginReplies.h"
#include "app/LoginSideTasks.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/VideoChannels.h"
#include "device/CGICommand.h"
#include "device/CGIParseUtil.h"
#include "device/CGIQueryUtil.h"
#include "device/CGIReplyRecords.h"
#include "kit/Localized.h"
#include "live/client/time_stream_controller.h"

using namespace app::login;
using device::query::field;

namespace {

// A fresh upgrade record, with an empty disk list when asked; null when memory runs out.
std::shared_ptr<ZKV::_tagZKV_UpGradeFW> newUpgradeRecord(bool withDiskList) {
    auto record = app::newUpGradeFWRecord();
    if (record && withDiskList) {
        // The value-initialised list starts with iCount 0 and empty texts, so a caller can attach
        // it before, or without, reading any disks. The nothrow form turns a failed allocation
        // into a null return, which callers map to -10.
        record->pHDDInfo = new (std::nothrow) ZKV::_tagZKV_NVRHDDInfo{};
        if (!record->pHDDInfo) return nullptr;
    }
    return record;
}

// Setting the descriptor to -1 makes a second call harmless. The abort paths close the spare
// socket and endOfThread closes it again, and by then the number could belong to another open
// file.
void closeSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// The records on the thread's stack and its flags.
struct DeviceLogin::Run {
    LoginArg arg;
    AddrItemPtr entry;
    std::shared_ptr<LiveViewLink> view;
    ZKV::_tagZKV_LOGINCGI reply{};
    live_login_info login{};
    LiveCallbackSet callbacks;
    LoginThreadState state;
    LiveStreamContext context;
    // Handed to the readers in replies_ and cleared before each read. When a read leaves it set,
    // the normal path turns it into bLoginUpdateDB on the entry.
    bool saveFlag = false;
    // The entry's MAC address from before the first read. readLogin compares it with the address
    // after the reply to notice that another device now answers for this entry.
    std::string macCopy;
    bool hddAlertShown = false;
    // Cleared once the default account check has been passed, so a second pass of the same thread
    // does not ask the user again.
    bool firstAccountCheck = true;
    bool readMachine = false;
    // Set when the probe in loginPass already made the encrypted login, so normalPath does not
    // send that request twice.
    bool liteEncryptLoginDone = false;
    bool streamRunning = false;
    std::string newVersion;
    int result = 1;  // the running login result of the pass
    ZKV::_tagZKV_Capability ownCapability{};  // read here, then moved into the view's record

    // Frees whatever the record still holds when the thread leaves by any path, including a pass
    // that ended before the record was moved.
    ~Run() { ZKV::freeCapabilityRecord(&ownCapability); }
    bool subItem() const { return arg.kind == LoginArg::Kind::SubItem; }
    bool playback() const { return arg.kind == LoginArg::Kind::RTSPPlayback; }
    bool tile() const { return arg.kind == LoginArg::Kind::Tile; }
    bool lite() const { return entry->webServerID == kWebServerIdLite; }
    // A reference, so assigning through it stores the socket in the login record that the stream
    // start receives. -1 means there is no socket.
    int& preSocket() { return login.spare_input_socket; }
    void freeReplyTexts() { ZKV::freeLoginRecord(&reply); }
};

// The result is null when the tile or sub-item is missing, or when the sub-item's weak link to its
// entry has expired. Single and playback logins both use the current login item.
AddrItemPtr DeviceLogin::entryOf(const LoginArg& arg) const {
    switch (arg.kind) {
    case LoginArg::Kind::Tile: return arg.tile ? arg.tile->pCurItem() : nullptr;
    case LoginArg::Kind::SubItem: return arg.subItem ? arg.subItem->childItem.lock() : nullptr;
    default: return curLoginItem();
    }
}

bool DeviceLogin::loginThread(const LoginArg& arg) {
    vm_log("loginThread Enter");
    Run run;
    run.arg = arg;
    run.view = liveView();
    run.reply.defaultMultiStream = 3;
    run.reply.defaultSingleStream = 3;
    // Zero is a valid descriptor, so the zeroed record must be set to -1 by hand. Otherwise
    // closeSocket would close descriptor 0 on an early abort.
    run.login.input_socket = run.login.output_socket = run.login.spare_input_socket = -1;
    const std::string previewRoot = host_->appPreviewTempPath();
    if (!previewRoot.empty()) {
        // The overload with an error code does not report a failed creation by throwing, and the
        // code is not looked at: a missing preview folder does not stop the login.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(previewRoot) / "preview", ec);
    }
    run.entry = entryOf(arg);
    if (!run.entry) {
        vm_log_warning("??? loginThread: no entry to log in");
        return false;
    }
    // A false return skips the passes but not endOfThread, so a login given up early still cleans
    // up and reports its result.
    if (loginEntry(run)) {
        for (;;) {
            // Another turn happens only when the stream start asks for a restart. Every other
            // outcome, good or bad, returns false and leaves the loop.
            if (!loginPass(run)) break;
        }
    }
    endOfThread(run);
    return run.state.loggedIn;
}

// Steps 2 to 5: false when the thread goes straight to its end.
bool DeviceLogin::loginEntry(Run& run) {
    AddrItem& e = *run.entry;
    switch (run.arg.kind) {
    case LoginArg::Kind::Tile: {
        auto* pacer = host_->pTimeStampCtrl();
        const int channel = e.loginCH;
        // Waits while frames of the previous stream on this channel are still queued. Without a
        // pacer the condition is false at once and the login goes on.
        if (!pollWhile([&] { return pacer && pacer->getQueueNum(channel) > 0; }, limits_.pacerQueue)) {
            vm_log_warning("??? loginThread: frames of channel %d never drained; login given up", channel);
            e.iNetworkRet = 0;
            return false;
        }
        run.arg.tile->setSnapshotFlags();
        break;
    }
    case LoginArg::Kind::RTSPPlayback:
        // Here, not by the host: the hand-off's externInit has just cleared the mode.
        if (run.view) run.view->setBRTSPPlaybackMode(true);
        break;
    case LoginArg::Kind::SubItem:
        vm_log("Login Thread Enter(%p): name=%s, nChannelNo=%d, bDLPlayback=%d", static_cast<void*>(run.arg.subItem.get()),
               e.name().c_str(), run.arg.subItem->loginCH.load(), bDLPlayback.load() ? 1 : 0);
        break;
    case LoginArg::Kind::Single:
        for (auto& slot : decode::g_video_ctl) slot.snapshotFlag = 1;
        break;
    }
    // Only tiles and sub-items stop for a closed view. It is tested here and, for sub-items, once
    // more at the end, because the waits in between leave time for the view to close.
    auto closedAbort = [&] {
        if ((run.tile() || run.subItem()) && run.view->bCloseView()) {
            e.iNetworkRet = 0;
            vm_log("loginThread(#%d):%s abort", __LINE__, e.name().c_str());
            return true;
        }
        return false;
    };
    if (closedAbort()) return false;

    // Must be taken before any read, since a login read may replace the address on the entry.
    run.macCopy = e.macAddress();
    e.rtspPort = 554;
    e.bLoginActionEnd = false;
    // defaultAccountCheck reads this flag later, so one left over from an earlier login would end
    // this one.
    e.bCancelLogin = false;

    if (!run.playback()) {
        if (e.deviceKind != 0 && e.connectMethod == 3 && e.cloudPBTConnecting == 1) {
            e.noCloseNATTofPBT = 1;
            // The wait ends as soon as the count of running searches drops below 1. If it stays at
            // 1 or more until the limit, the login is given up with result 0.
            bool freed = pollWhile(
                [&] {
                    int count = host_->timelineSearchRefCnt();
                    if (count < 1) return false;
                    vm_log("[PBTimelineSearchRefCnt timelineSearchRefCnt]=%d", count);
                    return true;
                },
                limits_.timeline);
            if (!freed) {
                vm_log_warning("??? loginThread: timeline searches keep the tunnel; login given up");
                e.iNetworkRet = 0;
                return false;
            }
        }
        if (!run.subItem()) {
            std::lock_guard guard(e.lockSnapshotSync);
            host_->managePreviewFile(run.entry);
        }
    }
    // The password stays out of the log.
    vm_log("login parameters ip=%s, port=%s, username=%s, format=%d", e.ipAddress().c_str(), e.port().c_str(),
           e.userName().c_str(), e.videoFMT.load());
    run.callbacks = liveview::callbacks(run.view.get());
    if (run.subItem() && closedAbort()) return false;
    return true;
}

// Rebuilds everything a pass may have changed, so a restarted pass starts from the entry alone. It
// has to run after the probe, which can change webServerID and streamPath, and before the reads,
// which add to the context and the login record.
void DeviceLogin::resetPass(Run& run) {
    AddrItem& e = *run.entry;
    run.context = LiveStreamContext{};
    run.context.subItem = run.arg.subItem;
    run.context.curMultiItem = run.view->curMultiItem();
    run.context.tile = run.tile() ? run.arg.tile : nullptr;
    run.context.tilePushCH = run.tile() ? run.arg.tile->pushCH() : 0;
    run.context.rtspPlayback = run.arg.pbInfo.get();
    run.context.isPad = host_->isPadModel();
    run.context.livePushChannel = livePushChannel;
    std::string account, password;
    session_.host().cloudAccount(account, password);
    // The value is carried across the reset so that the field cannot end up as 0. At this point it
    // is -1, because the first pass starts that way and each stream start sets it back.
    const int preSocket = run.preSocket();
    resetLiveLoginInfo(run.login, e, run.context, account, host_->cacheSize2());
    run.login.spare_input_socket = preSocket;
    e.setPLoginStruct(nullptr);
    app::g_live_audio_info.clear();
    e.resetBadgeNum = 0;
    e.isLoginMode = 0;
    e.isNeedDisplayOSD = 0;
    e.isNeedDrawBoardline = 0;
    e.supportScenario = 0;
    e.rtspProtocol = host_->rtspProto();
    // skipCGIPath only adds bits to this field, so bits of an earlier pass would otherwise stay
    // set.
    e.cgiAction = 0;
}

// One login pass (steps 6 to 26); true when the skip-CGI retry asks for another pass.
bool DeviceLogin::loginPass(Run& run) {
    AddrItem& e = *run.entry;
    run.result = 1;
    // Only an entry with no known server type is probed. A successful probe sets webServerID, so
    // neither a restarted pass nor a later login with that value probes again.
    if (e.webServerID == 0 && e.deviceKind == 0) {
        e.setPLoginCGIData({});
        auto cgi = session_.cgiEntry(run.entry);
        const bool encrypted = !e.userEncrypt().empty();
        // Request 0 logs in with the encrypted user, request 42 serves entries without one.
        // Results 0 and -2 end the thread; 1 marks the entry as lite; any other value leaves it
        // unmarked and the pass goes on with the usual choice of path.
        int probe = CGICommand::httpRequestForKorvelLiteBlock(cgi.get(), encrypted ? 0 : 42, "");
        if (probe == 0 || probe == -2) {
            e.iNetworkRet = probe;
            return false;
        }
        if (probe == 1) {
            e.webServerID = kWebServerIdLite;
            if (e.streamPath == 3) e.streamPath = 2;
            run.liteEncryptLoginDone = encrypted;
            e.bLoginUpdateDB = 1;
        }
    }
    resetPass(run);

    bool readsDone;
    if (run.lite()) {
        e.iNetworkRet = 1;
        // checksAfterReads refuses a sub-item unless this is 2, so setting it here lets lite
        // sub-items through.
        e.bSupportMultiLogin = 2;
        readsDone = normalPath(run);
    } else if (choosePath(e.webServerID, e.bSkipCGILogin, e.bHybridDVR, e.bRTSPPath) == LoginPath::SkipCGI) {
        readsDone = skipCGIPath(run);
    } else {
        readsDone = normalPath(run);
    }
    // False means the path has already stored its result and the thread is over. A failed read in
    // normalPath is different: it returns true with run.result set, and checksAfterReads turns
    // that into the entry's result.
    if (!readsDone) return false;
    if (!checksAfterReads(run)) return false;
    // Copied after the reads, so the stream start gets the server type the entry holds now and not
    // the one from resetPass.
    run.login.web_server_id = e.webServerID;
    if (!defaultAccountCheck(run)) return false;

    if (!streamStart_) {
        vm_log_warning("??? loginThread: no stream start");
        closeSocket(run.preSocket());
        return false;
    }
    // Also called for a sub-item that checksAfterReads has held back. The streamWithheld flag in
    // run.state tells the stream start about it.
    LiveStreamResult started =
        streamStart_->startLiveStream(run.entry, run.context, run.login, run.callbacks, run.state);
    run.login.spare_input_socket = -1;  // the client owns it now
    if (started == LiveStreamResult::RestartLogin) return true;
    run.streamRunning = started == LiveStreamResult::Started;
    return false;
}

// Steps 9 to 12; false when the thread ends.
bool DeviceLogin::skipCGIPath(Run& run) {
    AddrItem& e = *run.entry;
    if (e.permissionStatus == 0) {
        compat::sleepFor(limits_.permissionDeniedPause);
        e.iNetworkRet = -64;
        return false;
    }
    switch (e.connectMethod.load()) {
    case 3:
        if (!tunnelSocket(run)) return false;
        break;
    case 0:
        if (e.deviceKind != 0) {
            // Locked by hand because the lock outlives this function. The two failure branches
            // below unlock it; after a won race it stays held, and endOfThread unlocks it if
            // socketFromRace is still set.
            e.lockGetConnect.lock();
            session_.getSocketStatus(run.entry);
            if (!session_.createSocketWithThread(run.entry)) {
                e.lockGetConnect.unlock();
                e.iNetworkRet = 0;
                vm_log("loginThread(#%d):%s abort", __LINE__, e.name().c_str());
                return false;
            }
            vm_log("loginThread: createSocketWithThread");
            bool conDirect = false;
            int fd = session_.waitSocketSema(run.entry, &conDirect);
            vm_log("loginThread: createSocketWithThread return fd = %d, connectMethod = %d", fd, e.connectMethod.load());
            if (fd < 0) {
                // The workers get time to stop before the unused connections are closed and the
                // lock is given back. Unlocking first would let another login start its own race
                // on the same entry.
                waitRaceThreads(run);
                session_.closeNoUseConnect(run.entry);
                e.lockGetConnect.unlock();
                e.iNetworkRet = 0;
                vm_log("loginThread(#%d):%s abort", __LINE__, e.name().c_str());
                return false;
            }
            // From here the cleanup of the race and the unlock belong to endOfThread, which looks
            // at this flag.
            run.state.socketFromRace = true;
            // The race can switch the entry to method 3 although this branch started with 0, so
            // the method is read again before the socket is kept.
            if (e.connectMethod != 3) run.preSocket() = fd;
            else ::close(fd);  // the stream goes through the tunnel's local port
        } else {
            int fd = session_.createSocketFromDirectIP(run.entry);
            // A failed direct connect does not end the login. The spare socket stays -1 and the
            // stream start runs without a prepared connection.
            if (fd >= 0) run.preSocket() = fd;
        }
        break;
    default: break;
    }

    // With the value 255 the login is read after all, even on this path. Only result 1 goes on;
    // any other closes the spare socket and becomes the entry's result, with -64 pausing first as
    // the denied case above does.
    if (e.permissionStatus == 255) {
        run.saveFlag = false;
        e.fwUpgrding = false;
        int r = readLogin(run);
        if (r == -64) {
            compat::sleepFor(limits_.permissionDeniedPause);
            closeSocket(run.preSocket());
            e.iNetworkRet = -64;
            return false;
        }
        if (r != 1) {
            closeSocket(run.preSocket());
            e.iNetworkRet = r;
            return false;
        }
    }
    if (!run.lite()) {
        // The bits are added to a field cleared in resetPass. For example, a main login with
        // bWiFiNVR 1 and user level 0 gives 0x1 | 0x80 = 0x81, while a sub-item of the same device
        // gives 0x1.
        uint16_t bits = 0x1;
        if (!run.subItem() && e.bWiFiNVR == 1 && e.userLevelID == 0) bits |= 0x80;
        e.cgiAction = static_cast<uint16_t>(e.cgiAction | bits);
    }
    return true;
}

// The tunnel of the skip-CGI path (step 10, connect method 3); false when the thread ends.
bool DeviceLogin::tunnelSocket(Run& run) {
    AddrItem& e = *run.entry;
    const uint8_t kind = e.deviceKind;
    // Kinds 0 and 3 are known to the tunnel by their address, the others by their uuid. The same
    // id must be used for the closing test, the registration and the stored network type.
    const std::string id = (kind == 0 || kind == 3) ? e.ipAddress() : e.uuid();
    const int port = std::atoi(e.port().c_str());
    std::string account, password;
    session_.tunnelAccount(kind, account, password);
    char server[256] = {};
    std::snprintf(server, sizeof server, "%s", e.serverIP().c_str());
    vm_log("loginThread: NATSocket_HostNameConnect: %s", server);
    e.nattMethod = static_cast<uint8_t>(session_.host().getNATTNetworkType(id));
    // Kept to write the network type back only when this attempt changed it.
    const uint8_t remembered = e.nattMethod;
    bool connected = false;
    // Each turn that finds the old tunnel still closing only waits. The first turn that finds it
    // closed makes one connection attempt and leaves the loop. If it is closing on every turn, no
    // attempt is made and connected stays false.
    for (int i = 0; i < limits_.tunnelClosing.polls; ++i) {
        if (session_.isNattClosing(id, true)) {
            compat::sleepFor(limits_.tunnelClosing.period);
            continue;
        }
        // Registered before the attempt and taken back if it fails, so only a live tunnel keeps
        // its registration.
        session_.registerNATTLogin(id);
        int fd = -1, tunnelKind = 0;
        connected = session_.tunnel().connect(&fd, id, port, &tunnelKind, account, password, host_->tokenIDStr(),
                                              server, e.nattMethod) == 1;
        if (connected) {
            // The kind comes back as a character code, not a number: '2' is stored as method 1 and
            // '0' as method 2. Any other value leaves nattUsingMethod as it was.
            if (tunnelKind == '2') e.nattUsingMethod = 1;
            else if (tunnelKind == '0') e.nattUsingMethod = 2;
            e.nattMethod = e.nattUsingMethod.load();
            if (fd >= 0) ::close(fd);  // the stream connects to the tunnel's local port
        } else {
            session_.unRegisterNATTLogin(id);
        }
        break;
    }
    if (!connected) {
        const bool reachable = host_->isNetworkAvailable() == 0;
        e.nattMethod = 3;
        // This login still fails, but the entry leaves the tunnel method, so the next skip-CGI
        // login takes the direct branch.
        e.connectMethod = 0;
        if (kind != 0 && reachable) {
            if (!e.serverIP().empty()) e.setServerIP({});
            session_.host().updateStaticDB(run.entry);
            if (kind == 3) session_.updateUUIDStatus(run.entry);
            else session_.host().syncCloudAction();
        }
    }
    if (e.nattMethod != remembered) session_.host().setNATTNetworkType(id, e.nattMethod);
    if (!connected) {
        e.iNetworkRet = 0;
        vm_log("loginThread(#%d):%s abort", __LINE__, e.name().c_str());
    }
    return connected;
}

// The login read with its check of a changed device (steps 11 and 13).
int DeviceLogin::readLogin(Run& run) {
    AddrItem& e = *run.entry;
    int r = replies_ ? replies_->readLoginCGI(run.entry, false, &run.saveFlag, &run.reply) : -1;
    // An empty earlier address means there is nothing to compare, so no reset follows. Case is
    // ignored: "AA:0B" and "aa:0b" count as the same device. Sub-items and playback leave the
    // layout alone.
    if (r == 1 && !run.subItem() && !run.playback() && run.view && !run.macCopy.empty() &&
        !device::equalsNoCase(run.macCopy, e.macAddress())) {
        if (!host_->isPadModel()) {
            // The lambda holds its own shared pointer, which keeps the view alive until the main
            // thread has run it.
            auto view = run.view;
            if (view->bLayoutReady())
                host_->runOnMain([view] { view->resetLayout(); }, true);
        } else if (run.tile()) {
            auto tile = run.arg.tile;
            if (tile->bLayoutReady()) host_->runOnMain([tile] { tile->resetLayout(); }, true);
        }
    }
    return r;
}

// Steps 13 to 22; false when the thread ends before the checks of step 23.
bool DeviceLogin::normalPath(Run& run) {
    AddrItem& e = *run.entry;
    {
        // The lock is taken only for connect method 0 and covers just the login read. It is
        // released at the end of the block, before any prompt or download can make the thread
        // wait.
        std::unique_lock connectLock(e.lockGetConnect, std::defer_lock);
        if (e.connectMethod == 0) connectLock.lock();
        run.saveFlag = false;
        e.fwUpgrding = false;
        if (run.lite()) {
            auto cgi = session_.cgiEntry(run.entry);
            int r = 1;
            if (!run.liteEncryptLoginDone && !e.userEncrypt().empty()) {
                e.setPLoginCGIData({});
                r = CGICommand::httpRequestForKorvelLiteBlock(cgi.get(), 0, "");
            }
            // Request 3 decides the login: its failure gives -104. Request 17 follows it, and its
            // result is not looked at.
            if (r == 1) {
                if (CGICommand::httpRequestForKorvelLiteBlock(cgi.get(), 3, "") == 1) {
                    CGICommand::httpRequestForKorvelLiteBlock(cgi.get(), 17, "");
                    r = 1;
                } else {
                    r = -104;
                }
            }
            e.avOption = 3;
            run.result = r;
        } else {
            run.result = readLogin(run);
        }
    }
    if (run.subItem() && run.view->bCloseView()) {
        e.iNetworkRet = 0;
        vm_log("loginThread(#%d):%s abort", __LINE__, e.name().c_str());
        closeSocket(run.preSocket());
        return false;
    }
    // Placed before the test of the result, so changes found by the read are saved even when the
    // login itself failed.
    if (run.saveFlag) e.bLoginUpdateDB = 1;
    // True here does not mean success. It only passes run.result on to checksAfterReads, which
    // closes the socket and ends the thread.
    if (run.result != 1) return true;
    if (server_is_jpeg_stream(e.webServerID)) return true;

    if (run.subItem()) {
        bAutoUpgradeFW = false;
        e.setPUpGradeFW(nullptr);
    } else {
        firmwareNotice(run);
        logo(run);
        if (!diskAndUpgrade(run)) return true;  // the login result is set
    }

    e.setPUpGradeFW(nullptr);
    if (!run.playback() && !run.lite())
        run.view->setLiveInfo(0, run.entry, &run.reply, run.login.channel_key);
    if (!run.subItem() && e.userLevelID == 0 && run.reply.pBrokenHDDList) {
        std::string message = brokenDiskMessage(e.name(), run.reply.pBrokenHDDList,
                              kit::localized("HDD(%@) is damaged and it is recommended to be replaced."));
        if (sideTasks_) {
            // The lambda gets copies of the pointer and the text and nothing from run, which lives
            // on this thread's stack and may be gone when the main thread gets to it.
            LoginSideTasks* tasks = sideTasks_;
            host_->runOnMain([tasks, message] { tasks->displayHDDInfo(message); }, false);
        }
        // Makes defaultAccountCheck step aside, so the user does not get an account question on
        // top of the disk warning.
        run.hddAlertShown = true;
    }
    capabilityAndTitles(run);
    return true;
}

// Leaves newVersion empty for users whose level is not 0 and for device kind 2. diskAndUpgrade
// offers an upgrade only with a non-empty version, so returning early here also rules out the
// offer.
void DeviceLogin::firmwareNotice(Run& run) {
    AddrItem& e = *run.entry;
    run.newVersion.clear();
    if (e.userLevelID != 0 || e.deviceKind == 2) return;
    run.newVersion =
        announcedVersion(std::string(field(run.reply.chNewVersion)), host_->fmUpdateNotify());
    applyFirmwareNotice(e, run.newVersion);
}

void DeviceLogin::logo(Run& run) {
    AddrItem& e = *run.entry;
    const uint16_t id = run.reply.wWebServerID;
    if (server_is_jpeg_stream(id) || server_not_supported(id) || run.reply.bMobileNotSupport) return;
    const std::string path(field(run.reply.chLogoPath));
    if (!path.empty()) {
        // A download already under way is neither started again nor waited for.
        if (e.isLOGODownload || !sideTasks_) return;
        sideTasks_->handleLOGO(run.entry, path.c_str(), run.reply.wLogoChecksum);
        // The logo only dresses the activity view: a download that never ends costs the
        // picture, not the login.
        if (!pollWhile([&] { return e.isLOGODownload != 0; }, limits_.logo))
            vm_log_warning("??? loginThread: logo download of %s still running; login goes on", e.name().c_str());
    } else if (!e.logoFilePath().empty() && sideTasks_) {
        // The device no longer names a logo but the entry still has a picture file, so the old one
        // is removed.
        sideTasks_->removeLOGOPathFile(run.entry);
    }
}

// Step 18; false when the login ends here with run.result set.
bool DeviceLogin::diskAndUpgrade(Run& run) {
    AddrItem& e = *run.entry;
    const uint8_t level = e.userLevelID;
    const uint16_t id = e.webServerID;
    auto endWith = [&](int code) {
        run.result = code;
        return false;
    };
    switch (diskStep(run.reply.hddStatus, level, id)) {
    case DiskStep::Busy:
        // Every user gets -61 here, but only level 0 also gets a record, whose disk list stays
        // empty because nothing was read.
        if (level == 0) {
            auto record = newUpgradeRecord(true);
            if (!record) return endWith(-10);
            e.setPUpGradeFW(record);
        }
        return endWith(-61);
    case DiskStep::BusyReadList: {
        auto record = newUpgradeRecord(true);
        if (!record) return endWith(-10);
        int r = session_.normalCGIRequest(28, 50, run.entry, nullptr, record->pHDDInfo);
        if (r != 1) return endWith(r);
        // An empty list means no disk is really busy, so the login goes on. The record is dropped
        // without being attached to the entry.
        if (record->pHDDInfo->iCount <= 0) return true;
        e.setPUpGradeFW(record);
        return endWith(-61);
    }
    case DiskStep::NeedsClean: {
        // Cleared before the prompt, because its value afterwards is taken as the user's answer.
        bAutoUpgradeFW = false;
        auto record = newUpgradeRecord(true);
        if (!record) return endWith(-10);
        const std::string device(field(run.reply.chHDDDetail));
        std::snprintf(record->pHDDInfo->chDiskText, sizeof record->pHDDInfo->chDiskText, "%s", device.c_str());
        if (id == 98) {
            ZKV::_tagZKV_NVRHDDInfo& list = *record->pHDDInfo;
            int r = session_.normalCGIRequest(28, 50, run.entry, nullptr, &list);
            if (r != 1) return endWith(r);
            if (list.iCount <= 0) return true;
            bool found = false;
            // The count comes from the device, so the index is also held below 20. With iCount 25,
            // rows 0 to 19 are searched and the rest ignored.
            for (int i = 0; i < list.iCount && i < 20; ++i) {
                if (field(list.row[i].chID) == device) {
                    // The reply names the disk by its id, and the matching row supplies the name
                    // to show. If no row matches, the login goes on without a prompt.
                    std::snprintf(list.chDiskText, sizeof list.chDiskText, "%s",
                                  std::string(field(list.row[i].chName)).c_str());
                    found = true;
                    break;
                }
            }
            if (!found) return true;
        }
        // Attached before the prompt, since the alert receives nothing but the entry.
        e.setPUpGradeFW(record);
        if (!prompt(run)) {
            e.setPUpGradeFW(nullptr);
            return endWith(0);
        }
        if (bAutoUpgradeFW) {
            int r = session_.normalCGIRequest(27, 1, run.entry, nullptr, nullptr);
            // An accepted clean ends the login with the same -61 as a busy disk and leaves the
            // record on the entry. If the request fails, the record is removed and the request's
            // own code is returned.
            if (r == 1) return endWith(-61);
            e.setPUpGradeFW(nullptr);
            return endWith(r);
        }
        e.setPUpGradeFW(nullptr);
        // The user declined: the device is told with request 36 and given a pause before the login
        // goes on. A failed request ends the login with its code.
        int r = session_.normalCGIRequest(27, 36, run.entry, nullptr, nullptr);
        if (r != 1) return endWith(r);
        compat::sleepFor(limits_.cleanDeclinedPause);
        return true;
    }
    case DiskStep::GoOn: break;
    }

    bAutoUpgradeFW = false;
    if (run.tile()) return true;
    // An upgrade already running is enough by itself; otherwise the entry must be marked and not
    // skipped. For example, fwMark 1 with fwSkip 1 gives no offer unless fwUpgrding is set. Tiles
    // have already returned above.
    const bool offer = (e.fwUpgrding || (e.fwMark == 1 && e.fwSkip == 0)) && !run.newVersion.empty() &&
                       e.deviceKind != 2 && level == 0;
    if (!offer) return true;
    auto record = newUpgradeRecord(false);
    if (!record) return endWith(-10);
    record->bLastFirmware = 1;
    if (!e.fwUpgrding)
        std::snprintf(record->chTargetVersion, sizeof record->chTargetVersion, "%s", run.newVersion.c_str());
    e.setPUpGradeFW(record);
    if (!prompt(run)) {
        e.setPUpGradeFW(nullptr);
        return endWith(0);
    }
    // Read again after the prompt, where the user may have chosen to skip this version. The choice
    // is saved with the entry and the table is marked for reloading.
    if (e.fwSkip) {
        e.bLoginUpdateDB = 1;
        bNeedReloadTable = true;
    }
    if (bAutoUpgradeFW) {
        e.iNetworkRet = -32;
        return endWith(-32);
    }
    return true;
}

// The upgrade or disk-clean prompt: shown on the main thread, then waited for. False when the
// application resigned meanwhile or the prompt never closed (the login ends quietly).
bool DeviceLogin::prompt(Run& run) {
    // Set before the alert goes up. Setting it afterwards could overwrite an answer that had
    // already cleared it.
    bLoginUpgradeFWAlert = true;
    auto entry = run.entry;
    host_->runOnMain([this, entry] { host_->DisplayUpgradeAlert(entry); }, true);
    // The wait ends when either the flag is cleared or the alert is no longer shown, so an alert
    // that disappears without an answer does not hold the thread until the limit.
    bool closed = pollWhile([&] { return bLoginUpgradeFWAlert && host_->actionAlertShown(); }, limits_.prompt);
    bLoginUpgradeFWAlert = false;
    if (!closed) {
        vm_log_warning("??? loginThread: the prompt for %s never closed; login given up", entry->name().c_str());
        return false;
    }
    return !host_->isResignActive();
}

// Steps 20 to 22.
void DeviceLogin::capabilityAndTitles(Run& run) {
    AddrItem& e = *run.entry;
    const int channel = run.login.channel_key;
    // A first guess only: capabilityFacts switches the machine read off when the capability reply
    // already names a video format.
    run.readMachine = !run.lite() && e.webServerID != 98;
    // Server types above 54 are always asked. Lower ones are asked only when a resolution is set:
    // type 40 with resolution 0 skips the read, type 55 does not.
    if (!run.lite() && (e.webServerID > 54 || e.resolution != 0)) {
        ZKV::_tagZKV_Capability& cap = run.ownCapability;
        // Frees what an earlier pass may have left before the record is zeroed; zeroing first
        // would lose those pointers.
        ZKV::freeCapabilityRecord(&cap);
        cap = ZKV::_tagZKV_Capability{};
        // The camera-login flag: a single camera's reply may offer its home-automation page.
        cap.bSpare15 = (!run.subItem() && e.isDVRServer == 0) ? 1 : 0;
        run.saveFlag = false;
        int r = replies_ ? replies_->readCapabilityCGI(run.entry, &cap, &run.saveFlag) : -1;
        if (run.saveFlag) e.bLoginUpdateDB = 1;
        // A failed capability read fails the whole login, whereas a failed machine read further
        // down leaves the result untouched.
        if (r != 1) run.result = r;
        if (r == 1 && e.bCapValid == 1) capabilityFacts(run, cap);
        liveview::storeCapability(run.view.get(), channel, cap);
    }
    if (!run.subItem() && !run.playback()) {
        if (e.userLevelID == 0 && e.bWiFiNVR == 1) {
            // Starts as null so that storeWifiChannels gets a defined pointer even if the request
            // fills in nothing; the request's result is not checked.
            char* text = nullptr;
            session_.normalCGIRequest(35, 37, run.entry, nullptr, &text);
            liveview::storeWifiChannels(run.view.get(), channel, text);
        }
        if (e.isDVRServer == 1 && e.userLevelID != 3) {
            auto titles = std::make_shared<app::DVRCameraTable>();  // zero-filled
            if (session_.normalCGIRequest(3, 45, run.entry, nullptr, titles->data()) == 1 && sideTasks_ &&
                sideTasks_->handleDVRTitle(run.entry, titles))
                host_->writeDeviceChannelTitle(e);
            // Set whether or not the titles could be read, so the context counts this as done
            // after one attempt.
            run.context.titlesUnread = false;
        }
    }
    if (run.readMachine) {
        run.saveFlag = false;
        int r = replies_ ? replies_->readMachineCGI(run.entry, &run.saveFlag, nullptr, nullptr) : -1;
        if (r == 1) {
            if (run.saveFlag) e.bLoginUpdateDB = 1;
            // resetPass prepared the login record before this read, so the values the entry holds
            // now have to be copied over again.
            run.login.dotted_codec_name = e.bNeedCompose2Field;
            run.login.video_code = e.videoFMT;
        }
    }
    // A device whose reads fail loses its permission to skip them, and the change is saved, so
    // choosePath sees 0 at the next login.
    if (run.result != 1 && e.bSkipCGILogin == 1) {
        e.bSkipCGILogin = 0;
        e.bLoginUpdateDB = 1;
    }
}

void DeviceLogin::capabilityFacts(Run& run, const ZKV::_tagZKV_Capability& cap) {
    AddrItem& e = *run.entry;
    const int channel = run.login.channel_key;
    const auto& first = cap.ch[0];
    if (!run.subItem() && e.userLevelID == 0 && (first.deviceCode == 30 || first.chDCCSDevice[0]))
        run.context.dccsDevice = true;
    // A recorder with a valid id of its own is stored under the fixed code 27. Everything else
    // uses the code and id of its first channel.
    if (cap.bRecorder && cap.bDeviceIDValid) {
        liveview::storePTZ(run.view.get(), channel, 27, cap.deviceID);
        run.context.ptzUnread = false;
    } else {
        liveview::storePTZ(run.view.get(), channel, first.deviceCode, first.deviceID);
        // Sub-items derive the profile from the mode: 1 gives 2, anything else gives 3. So a
        // sub-item in mode 1 fetches the colour bar when thermalProfile is 2. A thermalProfile of
        // 0 never matches.
        int profile = run.subItem() ? (e.profileMode == 1 ? 2 : 3) : e.profileIndex.load();
        if (first.thermalProfile != 0 && profile == first.thermalProfile) thermalColorBar(run);
        run.context.ptzUnread = false;
    }
    if (cap.chVideoFormat[0] || cap.chMobileFormat[0]) run.readMachine = false;
}

// The thermal colour bar, written whole under a name of this login before it takes the
// entry's name, so two logins never write the same file at once.
void DeviceLogin::thermalColorBar(Run& run) {
    const std::string folder = host_->appBackupTempPath();
    if (folder.empty()) return;
    // The entry's uuid is part of the name, so the bars of different devices do not replace each
    // other.
    const std::string path = (std::filesystem::path(folder) / (run.entry->uuid() + "_tb_0.jpg")).string();
    bool ok = writeFileAtomically(
        path, [&](FILE* file) { return session_.normalCGIRequest(36, 0, run.entry, file, nullptr) == 1; });
    if (ok) liveview::markThermalColorBar(run.view.get(), run.login.channel_key);
}

// Step 23: false when the thread ends (no stream is started).
bool DeviceLogin::checksAfterReads(Run& run) {
    AddrItem& e = *run.entry;
    if (run.result != 1) {
        closeSocket(run.preSocket());
        e.iNetworkRet = run.result;
        return false;
    }
    if (run.subItem()) {
        // A refused sub-item still returns true. The flag, not the return value, holds back the
        // stream, so the stream start runs and sees it.
        if (e.bSupportMultiLogin != 2) {
            e.iNetworkRet = -62;
            run.state.streamWithheld = true;
        } else if (run.view->bCloseView()) {
            e.iNetworkRet = 0;
            vm_log("loginThread(#%d):%s abort", __LINE__, e.name().c_str());
            run.state.streamWithheld = true;
        }
    }
    return true;
}

// Step 25; false when the thread ends.
bool DeviceLogin::defaultAccountCheck(Run& run) {
    AddrItem& e = *run.entry;
    if (run.subItem() || run.playback() || run.lite() || run.hddAlertShown || e.loginState != 1 ||
        !host_->isAccountModifyLang() || server_is_jpeg_stream(e.webServerID) || e.userLevelID != 0 ||
        !run.firstAccountCheck || !defaultAccount_)
        return true;
    defaultAccount_->handleDefaultAccount(host_->isPadModel() ? run.entry : nullptr);
    // The user cancelled while the account question was open. The entry's result is left as it is,
    // unlike in the branches below.
    if (e.bEncryptAuth == 1 && e.bCancelLogin) {
        closeSocket(run.preSocket());
        return false;
    }
    const int modify = defaultAccount_->iActModifyRet;
    if (modify == 0) {
        e.iNetworkRet = -11;
        closeSocket(run.preSocket());
        return false;
    }
    // The question may have been open for a long time, so the application's state is tested only
    // after it has returned.
    if (host_->isResignActive()) {
        e.iNetworkRet = 0;
        closeSocket(run.preSocket());
        return false;
    }
    if (modify == -12) {
        // The login record was prepared in resetPass, before the question, so the entry's current
        // name and password are copied in again. The format cuts each to 31 bytes.
        std::snprintf(run.login.user, sizeof run.login.user, "%.31s", e.userName().c_str());
        std::snprintf(run.login.password, sizeof run.login.password, "%.31s", e.password().c_str());
    }
    run.firstAccountCheck = false;
    return true;
}

// Waits until none of the three connect workers is running. Reaching the limit only logs a
// warning, and the caller goes on with its cleanup.
void DeviceLogin::waitRaceThreads(Run& run) {
    auto* race = run.entry->pConnectInfo();
    if (!pollWhile([&] { return race->bNattRun || race->bLocalRun || race->bDirectRun; }, limits_.raceThreads))
        vm_log_warning("??? loginThread: connect workers of %s still run", run.entry->name().c_str());
}

// Steps 27 to 30.
void DeviceLogin::endOfThread(Run& run) {
    AddrItem& e = *run.entry;
    run.freeReplyTexts();
    // Does nothing after a stream start, which has already set the field to -1. It matters for
    // passes that ended before that.
    closeSocket(run.preSocket());
    if (!run.streamRunning) {
        // A result of 1 without a stream or a login would be reported as success. For example, a
        // lite entry is set to 1 before its reads, and if the stream start then fails this makes
        // it 0.
        if (e.iNetworkRet == 1 && !run.state.loggedIn) e.iNetworkRet = 0;
    } else if (server_is_jpeg_stream(e.webServerID)) {
        if (streamStart_) streamStart_->setJpegPictureSettings(e, run.tile() ? run.arg.tile : nullptr);
        if (run.tile()) run.arg.tile->setIViewStatus(2);
    }
    // Finishes what skipCGIPath left open, in the same order as its failure branch: workers,
    // unused connections, lock. The unlock has to happen on this thread, which took the lock.
    if (run.state.socketFromRace) {
        waitRaceThreads(run);
        session_.closeNoUseConnect(run.entry);
        run.state.socketFromRace = false;
        e.lockGetConnect.unlock();
    }
    // A copy, so the queued completion does not refer to run, which is destroyed when loginThread
    // returns.
    LoginArg arg = run.arg;
    // Playback runs the completion directly on this thread; the other kinds hand it to the main
    // thread.
    if (run.playback()) finishLoginThread(arg);
    else host_->runOnMain([this, arg] { finishLoginThread(arg); }, false);
}
