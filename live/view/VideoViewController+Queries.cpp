// The login-time queries: once the first picture is up, a worker completes what the view knows
// of the device (login reply, capability, recorder data, titles, video setting, status, alarm
// outputs, door interface, notification settings) through the session's request dispatcher,
// in the order of the entry's query bits; the main thread applies the results when it ends.
//
// Records of the live state are never held locked across a request: a reply goes into a local
// record and is moved in under the live state's lock.
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/FileUtilities.h"
#include "app/FirmwareUpgrade.h"
#include "app/LoginReplies.h"
#include "app/MultiItem.h"
#include "app/SnapshotLoop.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/VideoView.h"
#include "device/CGIParseUtil.h"
#include "device/CGIReplyRecords.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "live/view/LiveInfo.h"
#include "live/view/LoginQueryRules.h"
#include "live/view/ReloginSeam.h"
#include "live/view/VideoViewController.h"

using namespace liveview;

namespace {

constexpr uint16_t kNVRServer = 98;
// Recorders with this webServerID get no split button, no channel button and no bDVRLayout in
// finishCGIThread.
constexpr uint16_t kRecorderWithoutSplit = 31;
// Compared with userLevelID; recorder data, titles, status and alarm outputs are not asked for at
// this level.
constexpr uint8_t kGuest = 3;

// Text arrays in a reply may be full with no terminator, so the length is bounded by the array
// size.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Moves `fresh` into the record's capability: the record's earlier capability is freed, the
// alarm, door and free-channel parts other requests filled are kept.
void storeCapability(app::_tagZKV_LiveCH& record, ZKV::_tagZKV_Capability& fresh) {
    ZKV::_tagZKV_Capability& held = record.capability;
    auto* alarms = held.pAlarmItem;
    auto* doors = held.pDoorItem;
    auto* wifi = held.pWiFiChannel;
    held.pWiFiChannel = nullptr;  // kept, not freed with the rest
    ZKV::freeCapabilityRecord(&held);
    // The record's own Wi-Fi list is put back below, so a list that came with fresh would
    // otherwise lose its last pointer and leak.
    delete[] fresh.pWiFiChannel;
    // A plain struct copy: the pointers inside now belong to the record.
    held = fresh;
    held.pAlarmItem = alarms;
    held.pDoorItem = doors;
    held.pWiFiChannel = wifi;
    // Emptying the source lets callers run freeCapabilityRecord on it afterwards without freeing
    // what the record now owns.
    fresh = ZKV::_tagZKV_Capability{};
}

}  // namespace

// Channels count from 1 and the record index is channel - 1. A sub-item not logged in gets channel
// 0 and so fails the range check. On false, target.item may still be set, which cgiThread uses to
// release the entry.
bool VideoViewController::queryTarget(const std::shared_ptr<MultiSubItem>& sub, QueryTarget& target) const {
    target = {};
    if (sub) {
        target.item = sub->childItem.lock();
        target.sub = sub;
        target.channel = sub->bLogined ? sub->refCH.load() : 0;
    } else {
        target.item = liveCurAddrItem();
        target.channel = 1;
    }
    return target.item && target.channel >= 1 && target.channel <= app::kLiveInfoRecords;
}

void VideoViewController::maybeStartCGIThread(const std::shared_ptr<MultiSubItem>& sub) {
    std::shared_ptr<AddrItem> item = sub ? sub->childItem.lock() : liveCurAddrItem();
    // The exchange lets one caller through per entry until the flag is cleared. It is tested last,
    // so an entry with no query bits never takes the flag.
    if (!item || item->cgiAction == 0 || item->bCGIThreadRun.exchange(true)) return;
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    kit::RunLoop::main().postDelayed(std::chrono::milliseconds(100), [weak, sub] {
        if (auto self = weak.lock()) self->startCGIThread(sub);
    });
}

// With the view closing, no worker starts, but the entry's bits and run flag are still reset; a
// flag left set would make maybeStartCGIThread refuse the entry from then on.
void VideoViewController::startCGIThread(const std::shared_ptr<MultiSubItem>& sub) {
    if (bCloseView()) {
        if (sub) {
            finishCGIThread(sub);
        } else if (auto item = liveCurAddrItem()) {
            item->cgiAction = 0;
            item->bCGIThreadRun = false;
        }
        return;
    }
    startViewWorker([sub](VideoViewController& self) { self.cgiThread(sub); });
}

// Runs body on a detached thread with the view held strongly for its duration. If the view has
// already gone, body is skipped and the worker is still counted out.
void VideoViewController::startViewWorker(std::function<void(VideoViewController&)> body) {
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    auto workers = workers_;
    // Counted in before the thread exists, so the count covers a worker that has not begun
    // running. The thread shares ownership of the counter and can call leave after the view has
    // ended.
    workers->enter();
    std::thread([weak, workers, body = std::move(body)] {
        if (auto self = weak.lock()) {
            body(*self);
            // The view is let go on the main thread, where it must end if this was its last owner.
            kit::RunLoop::main().post([self = std::move(self)] {});
        }
        workers->leave();
    }).detach();
}

// Callers take 1 as success and read other values themselves, such as -3 for alarm outputs and -63
// for the door. The in and ret pointers are untyped, so their types must match the category and
// action pair.
int VideoViewController::queryRequest(const QueryTarget& target, int category, int action, void* in, void* ret) {
    return sessionHost().normalCGIRequest(category, action, target.item, in, ret);
}

void VideoViewController::cgiThread(const std::shared_ptr<MultiSubItem>& sub) {
    QueryTarget t;
    if (!queryTarget(sub, t)) {
        vm_log("???cgiThread");
        // No finishCGIThread is posted on this path, so the entry is released here.
        if (t.item) {
            t.item->cgiAction = 0;
            t.item->bCGIThreadRun = false;
        }
        return;
    }
    t.item->fwUpgrding = false;
    runQueries(t);
    // Posted even when runQueries stopped early, because finishCGIThread is what clears the run
    // flag. The outcome is copied, then stored on the main thread just before it is consumed
    // there.
    postToMain([sub, outcome = t.outcome](VideoViewController& self) {
        self.queryOutcome_ = outcome;
        self.finishCGIThread(sub);
    });
}

// The thermal colour bar, written whole before it takes the entry's name.
void VideoViewController::queryThermalColorBar(const QueryTarget& t) {
    const std::string folder = sessionHost().appBackupTempPath();
    if (folder.empty()) return;
    const auto path = std::filesystem::path(folder) / (t.item->uuid() + "_tb_0.jpg");
    // The request writes the picture straight into the temporary file; a result other than 1 makes
    // the write fail, and the record is then not marked as having a colour bar.
    const bool ok = writeFileAtomically(path, [&](FILE* file) { return queryRequest(t, 36, 0, file, nullptr) == 1; });
    if (!ok) return;
    if (auto record = liveInfo_.lockRecord(t.channel - 1)) record->bThermalColorBar = 1;
}

// False ends the whole query run: the request failed, the view is closing, or another device
// answered. Facts the main thread must act on are posted or left in t.outcome.
bool VideoViewController::queryLoginReply(QueryTarget& t) {
    AddrItem& e = *t.item;
    const int index = t.channel - 1;
    ZKV::_tagZKV_LOGINCGI login{};
    // Set before the request, so 3 stands when the reply does not fill them in.
    login.defaultMultiStream = login.defaultSingleStream = 3;
    // Frees the reply's allocations on each return path below.
    struct Free {
        ZKV::_tagZKV_LOGINCGI& l;
        ~Free() { ZKV::freeLoginRecord(&l); }
    } freeLogin{login};
    if (queryRequest(t, 0, 0, nullptr, &login) != 1 || bCloseView()) return false;

    if (app::checkOEMName(field(login.chOEMName, sizeof login.chOEMName).c_str()) == 1) e.bOEMDevice = true;
    e.userLevelID = static_cast<uint8_t>(login.wUserLevel & 0xFF);
    e.bPushNotifyMaxCH = login.pushNotifyMaxCH;
    e.downloadSizeValid = login.bBuild20190919;
    if (e.ptzCGIValid != login.bBuild20190101) {
        e.ptzCGIValid = login.bBuild20190101;
        postToMain([](VideoViewController& self) {
            if (auto bar = self.ptzBar()) bar->UpdateButtonPosition();
        });
    }
    // Mute support is only ever switched on here, and the database is updated just the first time,
    // as the entry then no longer reads 0.
    if (!t.sub && e.supportAudioMute == 0 && login.bAudioMute) {
        e.supportAudioMute = 1;
        auto item = t.item;
        postToMain([item](VideoViewController& self) { self.sessionHost().updateAudioDB(item, 10); });
    }
    const bool single = !t.sub;
    if (single && e.userLevelID == 0 && login.pBrokenHDDList && *login.pBrokenHDDList) {
        const std::string text = app::login::brokenDiskMessage(
            e.name(), login.pBrokenHDDList, kit::localized("HDD(%@) is damaged and it is recommended to be replaced."));
        postToMain([text](VideoViewController& self) { self.sessionHost().displayHDDInfo(text); });
    }
    const std::string mac = field(login.chMacAddress, sizeof login.chMacAddress);
    // An empty address proves nothing and is let through. A different one stops before
    // setLiveInfo, so this reply does not reach the live state, and finishCGIThread sees
    // bNeedFullRelogin and logs in afresh.
    if (!mac.empty() && mac != e.macAddress()) {
        vm_log("cgiThread: the device behind %s changed", e.name().c_str());
        e.bNeedFullRelogin = true;
        return false;
    }
    // Needs capability bit 15 and a device not marked OEM, which is why the OEM check comes
    // earlier.
    e.supportScenario = app::newCapabilityBit(login.pNewCapabilities, 15) && !e.bOEMDevice ? 1 : 0;

    if (single && e.userLevelID == 0 && e.deviceKind != 2) {
        const std::string version = app::login::announcedVersion(field(login.chNewVersion, sizeof login.chNewVersion),
                                                                 sessionHost().fmUpdateNotify());
        app::login::applyFirmwareNotice(e, version);
        // The upgrade offer is made when the queries end, unless the session shows one then.
        if (!version.empty() && (e.fwUpgrding || (e.fwMark && !e.fwSkip)))
            t.outcome.upgradeVersion = e.fwUpgrding ? std::string() : version;
    }

    e.bWiFiNVR = login.bWiFiNVR;
    // Must come before the read of listMode and vlossList, which are taken from the live record
    // rather than from the reply.
    setLiveInfo(0, t.item, &login, t.channel);
    bool dvrStatus = false;
    if (single && currentDisplayMode() == 1) {
        if (auto record = liveInfo_.lockRecord(index)) dvrStatus = record->listMode == 2 && record->vlossList[0];
    }
    if (dvrStatus) {
        // The channel status the login reply carried; a hybrid recorder's audio channels with it.
        const bool audio = e.isDVRServer == 1 && e.webServerID <= 54 && e.avOption == 3 && e.userLevelID != 3 &&
                           e.resolution == 0;
        postToMain([audio](VideoViewController& self) {
            self.updateDVRCHStatus();
            if (audio) self.updateNVRAudioStatus();
        });
    }

    if ((e.cgiAction & kQueryWiFiChannels) && !t.sub && e.bWiFiNVR == 1 && e.userLevelID == 0) {
        char* text = nullptr;
        const int r = queryRequest(t, 35, 37, nullptr, &text);
        {
            // The Wi-Fi lock is taken before the record's, the same order as in
            // startWiFiNVRRequest; taking them the other way round in one place could deadlock.
            std::lock_guard wifi(lockWiFiNVRHandle);
            if (auto record = liveInfo_.lockRecord(index)) {
                delete[] record->capability.pWiFiChannel;
                record->capability.pWiFiChannel = text;
                // The record owns the text now. The delete[] after the block then frees it only if
                // the record could not be locked.
                text = nullptr;
            }
        }
        delete[] text;
        if (r == 1) postToMain([](VideoViewController& self) { self.updateWiFiNVRIcon(); });
    }
    // Cleared whether or not the request was made, so the bit does not outlive this step.
    e.cgiAction = static_cast<uint16_t>(e.cgiAction & ~kQueryWiFiChannels);
    return true;
}

// Runs on the worker thread. A return skips every later step, and most steps first check whether
// the view is closing, since a request may take a while. The entry's user level, set by the login
// reply, gates many of the steps.
void VideoViewController::runQueries(QueryTarget& t) {
    AddrItem& e = *t.item;
    const int index = t.channel - 1;
    auto clear = [&e](uint16_t bit) { e.cgiAction = static_cast<uint16_t>(e.cgiAction & ~bit); };
    const bool recorder = e.isDVRServer == 1;
    const bool nvr = e.webServerID == kNVRServer;
    const bool nvrOrHybrid = nvr || e.bHybridDVR == 1;

    // 1. The login reply.
    bool loginAnswered = false;
    if (e.cgiAction & kQueryLogin) {
        if (!queryLoginReply(t)) return;
        loginAnswered = true;
    }

    // 2. The capability.
    if (loginAnswered && (e.webServerID > 54 || e.resolution != 0)) {
        if (bCloseView()) return;
        // The request reads the channel count through this pointer; NVRs and hybrid recorders send
        // 0 in place of their count.
        int32_t channels = nvrOrHybrid ? 0 : e.videoSupportCH.load();
        ZKV::_tagZKV_Capability cap{};
        const int r = queryRequest(t, 10, 0, &channels, &cap);
        // Whatever part of the record was filled is freed, and the run ends without the later
        // queries.
        if (r != 1) {
            ZKV::freeCapabilityRecord(&cap);
            if (nvr) clear(kQueryRecorderData);
            return;
        }
        const bool valid = cap.bValid == 1;
        bool recorderWithID = false;
        if (valid) {
            // Adds a bit during the run: step 10 below then asks for the notification settings
            // even if the entry did not request them.
            if (!t.sub && e.userLevelID == 0 && cap.bRereDiziSecurity) e.cgiAction = e.cgiAction | kQueryNotification;
            // Read out now because storeCapability empties cap before this is used.
            recorderWithID = cap.bRecorder && cap.bDeviceIDValid;
        }
        // A camera streaming its thermal profile shows the colour bar the device draws.
        const int profile = t.sub ? (e.profileMode == 1 ? 2 : 3) : int(e.profileIndex);
        // For a sub-item, profileMode 1 gives profile 2 and other modes give 3. So with
        // profileMode 1 the bar is fetched only if channel 0's thermalProfile is 2. Worked out
        // before storeCapability empties cap.
        const bool thermalBar = valid && !cap.bRecorder && e.supportProfile == 1 && cap.ch[0].thermalProfile != 0 &&
                                profile == cap.ch[0].thermalProfile;
        if (auto record = liveInfo_.lockRecord(index)) {
            // A recorder with a valid device ID gets protocol 27 and that ID as address; a camera
            // takes both from its first channel. A recorder without a valid ID keeps what the
            // record had.
            if (valid && cap.bRecorder && cap.bDeviceIDValid) {
                record->ptzProtocol = 27;
                record->ptzAddress = cap.deviceID;
            } else if (valid && !cap.bRecorder) {
                record->ptzProtocol = cap.ch[0].deviceCode;
                record->ptzAddress = cap.ch[0].deviceID;
            }
            storeCapability(*record, cap);
        }
        if (thermalBar) queryThermalColorBar(t);
        // After a successful store cap is already empty; this matters when the record could not be
        // locked and cap still owns its data.
        ZKV::freeCapabilityRecord(&cap);
        // The capability may already have answered step 3. A recorder that is not an NVR and sent
        // no valid ID keeps the bit, so its data is still asked for.
        if (valid && (recorderWithID || !recorder)) clear(kQueryRecorderData);
        else if (nvr) clear(kQueryRecorderData);
    }

    // 3. Recorder data, or a PTZ camera's.
    int last = 1;
    // A skipped request leaves last at 1 and so counts as answered. Step 4 overwrites the result
    // of step 3, and step 5 ends the run if the latest request made did not return 1.
    if ((e.cgiAction & kQueryRecorderData) && e.userLevelID != kGuest) {
        if (bCloseView()) return;
        if (recorder) {
            ZKV::_tagZKV_DVRDATA data{};
            last = queryRequest(t, 3, 3, nullptr, &data);
            if (last == 1) setLiveInfo(3, t.item, &data, t.channel);
        } else if (server_camera_ptz(e.webServerID)) {
            ZKV::_tagZKV_CameraSystem camera{};
            last = queryRequest(t, 3, 6, nullptr, &camera);
            if (last == 1) {
                // For kind 3, setLiveInfo is handed a whole data record for a recorder but only a
                // 16-bit address for a camera, so the ID is narrowed first.
                const int16_t address = static_cast<int16_t>(camera.iID);
                setLiveInfo(3, t.item, &address, t.channel);
            }
        }
    }

    // 4. Channel titles.
    if (recorder && (e.cgiAction & kQueryTitles) && e.userLevelID != kGuest) {
        if (bCloseView()) return;
        // Shared ownership, because the table is handed on to handleDVRTitle. It is zeroed first,
        // so channels the reply does not mention have empty titles.
        auto titles = std::make_shared<app::DVRCameraTable>();
        std::memset(titles->data(), 0, sizeof(app::DVRCameraTable));
        last = queryRequest(t, 3, 45, nullptr, titles->data());
        if (last == 1 && sessionHost().handleDVRTitle(t.item, titles)) t.outcome.titlesChanged = true;
    }

    // 5.
    if (last != 1) return;

    // 6. The video setting.
    if (e.cgiAction & kQueryVideoSetting) {
        if (bCloseView()) return;
        // The facts are gathered first, with the record locked just for the two fields read from
        // it, so the request itself runs with no lock held.
        VideoSettingFacts f;
        f.nvr = nvr;
        f.hybrid = e.bHybridDVR == 1;
        f.guest = e.userLevelID == kGuest;
        f.profile = e.supportProfile == 1;
        f.independent = e.resIndependent == 1;
        f.likeNVRStream = e.hybridLikeNVRStreamPath == 1;
        f.sharedMultiLogin = t.sub && e.isLoginMode == 2;
        f.resolution = e.resolution;
        f.quality = e.quality;
        f.videoMode = e.videoMode;
        if (auto record = liveInfo_.lockRecord(index)) {
            f.streamFormat = record->streamFormat;
            f.resolutionList = record->capability.chResolutionList[0] != '\0';
        }
        app::ResolutionRequest request{};
        // When the rules call for no request, the run goes on. A request that fails ends it, and
        // status, alarm outputs, door and notification settings are then not asked for.
        if (videoSettingRequest(f, request) && queryRequest(t, 3, 4, &request, nullptr) != 1) return;
    }

    // 7. Status into the capability (held outside the record while the request runs).
    if ((e.cgiAction & kQueryStatus) && e.userLevelID != kGuest) {
        if (bCloseView()) return;
        withRecordCapability(index, [&](ZKV::_tagZKV_Capability& cap) {
            // The flag on channel 0 is set only after a reply of 1; on failure the capability goes
            // back without it.
            if (queryRequest(t, 13, 0, nullptr, &cap) == 1) cap.ch[0].bSpare46 = 1;
        });
    }

    // 8. Alarm outputs.
    bool alarmOut = false;
    // The lock lasts for this statement alone, so it is free again before the request below.
    if (auto record = liveInfo_.lockRecord(index)) alarmOut = record->bAlarmOutCtrl == 1;
    if (alarmOut && e.userLevelID != kGuest) {
        if (bCloseView()) return;
        ZKV::_tagZKV_AlarmItem* alarms = nullptr;
        const int r = queryRequest(t, 15, 0, nullptr, &alarms);
        if (auto record = liveInfo_.lockRecord(index)) {
            if (r == 1) {
                // The old chain is freed under the lock just before the new one replaces it, so no
                // reader holding the lock sees a freed chain.
                recursiveRemoveAlarmItem(record->capability.pAlarmItem);
                record->capability.pAlarmItem = alarms;
                alarms = nullptr;
            } else if (r == -3) {
                // This reply switches alarm control off in the record, and finishCGIThread then no
                // longer counts alarm outputs when it decides on the PTZ button.
                record->bAlarmOutCtrl = 0;
            }
        }
        // Frees a chain the record did not take; after a move the pointer is null.
        recursiveRemoveAlarmItem(alarms);
    }

    // 9. The door interface.
    if ((e.cgiAction & kQueryDoor) && e.bWiFiNVR != 1) {
        if (bCloseView()) return;
        if (e.userLevelID != 0) {
            e.permitDoor = 0;
        } else {
            const int r = queryRequest(t, 34, 37, nullptr, nullptr);
            // Only -63 and 1 decide. After another result, such as a failed connection, the
            // earlier permission stands.
            if (r == -63) e.permitDoor = 0;
            else if (r == 1) e.permitDoor = 1;
        }
    }

    // 10. Notification service settings.
    if (e.cgiAction & kQueryNotification) {
        if (bCloseView()) return;
        withRecordCapability(index, [&](ZKV::_tagZKV_Capability& cap) { queryRequest(t, 3, 95, nullptr, &cap); });
    }
}

// Lends the record's capability to fn with no lock held, then moves it back. While fn runs, the
// record shows an empty capability apart from its alarm, door and Wi-Fi parts, so other readers
// find bValid at 0.
void VideoViewController::withRecordCapability(int index, const std::function<void(ZKV::_tagZKV_Capability&)>& fn) {
    ZKV::_tagZKV_Capability cap{};
    if (auto record = liveInfo_.lockRecord(index)) {
        cap = record->capability;
        // These three stay with the record. Left in the copy, they would have two owners, and
        // freeing the copy could free them under the record.
        cap.pAlarmItem = nullptr;
        cap.pDoorItem = nullptr;
        cap.pWiFiChannel = nullptr;
        auto* alarms = record->capability.pAlarmItem;
        auto* doors = record->capability.pDoorItem;
        auto* wifi = record->capability.pWiFiChannel;
        // The copy is now sole owner of the remaining pointers; otherwise storeCapability would
        // free them as the record's old data while putting the same pointers back.
        record->capability = ZKV::_tagZKV_Capability{};
        record->capability.pAlarmItem = alarms;
        record->capability.pDoorItem = doors;
        record->capability.pWiFiChannel = wifi;
    } else {
        return;
    }
    fn(cap);
    // storeCapability keeps the alarm, door and Wi-Fi parts the record has at this moment,
    // including those replaced while fn ran. If the record cannot be locked, the next line frees
    // the copy.
    if (auto record = liveInfo_.lockRecord(index)) storeCapability(*record, cap);
    ZKV::freeCapabilityRecord(&cap);
}

// Must run on the main thread, as it changes the bars and tiles. The query bits and run flag are
// reset before the bReadyShow test, so a view not ready to show still releases the entry.
void VideoViewController::finishCGIThread(const std::shared_ptr<MultiSubItem>& sub) {
    std::shared_ptr<AddrItem> item = sub ? sub->childItem.lock() : liveCurAddrItem();
    if (!item) return;
    // Taking the outcome leaves an empty one behind, so a later finish without its own results
    // does not repeat the upgrade offer or title update.
    const QueryOutcome outcome = std::exchange(queryOutcome_, {});
    item->cgiAction = 0;
    item->bCGIThreadRun = false;
    if (!bReadyShow()) return;

    if (sub) {
        vm_log("%s finishCGIThread, bReadyShow=%d, bNeedFullRelogin=%d", item->name().c_str(), int(bReadyShow()),
               int(item->bNeedFullRelogin.load()));
        // The exchange consumes the request, so one mismatch leads to one new login. The entry's
        // flags and the thread count are set before startLoginThread, since the login thread may
        // run at once.
        if (item->bNeedFullRelogin.exchange(false)) {
            resetMultiLoginStatus(sub, true);
            for (int tile : tilesOfTarget(sub)) updateMultiSubItemStatus(tile, 2);
            item->iNetworkRet = 1;
            item->bLoginThreadRun = true;
            item->bSkipCGILogin = 0;
            item->bLoginUpdateDB = 1;
            multiLoginThreadCount_.fetch_add(1);
            sessionHost().startLoginThread(item, sub);
            return;
        }
        bool pending = false, capValid = false, limited = false;
        // Values are copied out so that the calls below run without the record's lock.
        if (auto record = liveInfo_.lockRecord(sub->loginCH - 1)) {
            pending = record->bPendingLogin;
            capValid = record->capability.bValid == 1;
            limited = record->lifeTime > 0;
        }
        // A shared login's audio channels are known once its capability is.
        if (sub->bLoginWithAudio && item->isLoginMode == 2 && capValid) handleAvOptionMessage(sub);
        if (sub == singleSubItem() && currentDisplayMode() == 1) updateSingleModeStatus();
        if (pending) ReloginAction(sub, false);
        if (limited) createMultiViewTimer();
        return;
    }

    if (item->bNeedFullRelogin.exchange(false)) {
        {
            std::lock_guard login(host_->lockLiveLogin());
            // logoutEnd goes back to 1 only if logout returns 0. The login lock is held over both
            // steps and released before ReloginAction.
            records_[0].logoutEnd = 0;
            if (calls_.logout(1, 0) == 0) records_[0].logoutEnd = 1;
        }
        // The stored login reply is dropped and the skip flag cleared first, so the new login does
        // not rest on the old reply.
        item->setPLoginCGIData("");
        item->bSkipCGILogin = 0;
        item->bLoginUpdateDB = 1;
        ReloginAction(nullptr, true);
        return;
    }
    if (item->bLoginUpdateDB.exchange(0)) sessionHost().saveLoginCGIDB(item);
    // The exchange is reached only when there is an offer. It marks the alert as showing and
    // returns the earlier state, so no second alert opens over a first.
    if (outcome.upgradeVersion && !sessionHost().exchangeVideoUpgradeFWAlert(true)) {
        if (auto record = app::newUpGradeFWRecord()) {
            record->bLastFirmware = 1;
            device::storeText(record->chTargetVersion, *outcome.upgradeVersion);
            item->setPUpGradeFW(record);
            sessionHost().displayUpgradeAlert(item);
        }
    }

    int lifeTime = 0;
    bool alarmOut = false, doors = false, talkList = false, pending = false;
    if (auto record = liveInfo_.lockRecord(0)) {
        lifeTime = record->lifeTime;
        alarmOut = record->bAlarmOutCtrl == 1;
        doors = record->capability.pDoorItem != nullptr;
        talkList = record->capability.chAudioOutList[0] != '\0';
        pending = record->bPendingLogin;
        if (item->isDVRServer == 1 && item->webServerID != kRecorderWithoutSplit) record->bDVRLayout = true;
    }
    // The timer gets two more than the record's limit, so 60 starts it with 62; a timer already
    // running is not started again.
    if (lifeTime > 0 && !bLifeTimeRun) startLifeTimer(lifeTime + 2);
    updateFMVersion();

    const bool guest = item->userLevelID == kGuest;
    if (item->isDVRServer == 1) {
        auto bar = ptzBar();
        // UpdateButtonPosition is called only if there are alarm outputs or doors, and its result
        // then decides whether the button shows.
        liveBar.ptz = (alarmOut || doors) && bar && bar->UpdateButtonPosition();
        liveBar.split = item->webServerID != kRecorderWithoutSplit && item->isLoginMode != 1;
        liveBar.channel = item->webServerID != kRecorderWithoutSplit;
        if (item->bShowTitle == 1 && !guest && outcome.titlesChanged) {
            // The tiles of a shared login, or the one channel shown of a composed picture.
            if (myView && item->isLoginMode == 2) {
                myView->updateDVRTitle();
            } else if (myView && currentDisplayMode() == 1) {
                int shown = 0;
                if (auto record = liveInfo_.lockRecord(0)) shown = record->curChannel;
                // curChannel counts from 1 and the title call from 0, so channel 3 updates title
                // 2; 0 means no channel and is skipped.
                if (shown >= 1) myView->updateDVRTitle2(shown - 1);
            }
            sessionHost().writeDeviceChannelTitle(item);
        }
        // Only user level 0 with a talk list gets the other channel button mode. An open channel
        // panel is removed, so it is not left over from the earlier mode.
        if (item->userLevelID == 0 && talkList) {
            liveBar.channelButtonMode = 1;
            // The channel panel is built for the other button mode.
            if (getSecondPanel() == livecontrols::kPanelChannel) removeSecondPanel(false);
        }
    } else {
        auto bar = ptzBar();
        // Asks the bar only if the camera supports PTZ. The answer is kept in bPTZFunctionPermit
        // as well as in the bar's state.
        const bool permit = isCameraPTZSupport() && bar && bar->UpdateButtonPosition();
        bPTZFunctionPermit = permit;
        if (permit && bar) bar->setPtzButtonStatus();
        liveBar.ptz = permit;
        if (item->avOption == 3) liveBar.audio = true;
    }
    finishQueriesForDoors();
    finishQueriesForHA();
    enableDropEntriesAfterQueries();
    // Comes after the liveBar fields have been set above, since it puts them on screen.
    applyLiveBar();
    // Left to the end, so a login waiting for the queries starts after their results have been
    // applied.
    if (pending) ReloginAction(nullptr, false);
}

// --------------------------------------------------------------------------- Wi-Fi NVR requests

namespace {

// The web page in front as the set-up page that hears the access point.
class PageInFrontLink final : public BrowserLink {
public:
    // Holds the page weakly: if it closes before the answer arrives, the answer is dropped.
    explicit PageInFrontLink(std::weak_ptr<app::WebPageSnapshotLink> page) : page_(std::move(page)) {}
    void finishGetSSIDCGIThread(const std::optional<std::pair<std::string, std::string>>& apInfo) override {
        if (auto page = page_.lock()) page->finishGetSSIDCGIThread(apInfo);
    }

private:
    std::weak_ptr<app::WebPageSnapshotLink> page_;
};

}  // namespace

std::shared_ptr<BrowserLink> VideoViewController::wifiNVRSetupPage() const {
    auto page = host_->webPageInFront();
    return page ? std::make_shared<PageInFrontLink>(page) : nullptr;
}

// Request 35 reads the access point; request 3 removes the camera on a channel counted from 1.
// Other values do nothing. Both work through record 0, and the result is always handed to the main
// thread.
void VideoViewController::startWiFiNVRRequest(int request, int channel) {
    startViewWorker([request, channel](VideoViewController& self) {
        // The current entry is preferred, and the live one is the fallback when there is none.
        auto item = self.getCurrentAddrItem();
        if (!item) item = self.liveCurAddrItem();
        if (!item) return;
        QueryTarget t;
        t.item = item;
        t.channel = 1;
        if (request == 35) {
            ZKV::_tagZKV_WiFiSSIDInfo info{};
            const int r = self.queryRequest(t, 35, 50, nullptr, &info);
            std::optional<std::pair<std::string, std::string>> answer;
            if (r == 1)
                answer.emplace(info.pSSID ? info.pSSID : "", info.pPWD ? info.pPWD : "");
            // The name and password were copied into strings above, so the record can go before
            // the post. A failed request posts an empty optional, while missing texts in a good
            // reply become empty strings.
            ZKV::freeWiFiSSIDRecord(&info);
            self.postToMain([answer](VideoViewController& view) {
                if (auto page = view.wifiNVRSetupPage()) page->finishGetSSIDCGIThread(answer);
            });
        } else if (request == 3 && channel >= 1) {
            std::string text = "action=set";
            for (const char* key : {"NVR.Camera.CH%d.MAC=000000000000", "NVR.Camera.CH%d.Address=0.0.0.0",
                                    "NVR.Camera.CH%d.Port=80", "NVR.Camera.CH%d.Username=vovad",
                                    "NVR.Camera.CH%d.Password=vovad", "NVR.Camera.CH%d.ConnectType=AUTO",
                                    "NVR.Camera.CH%d.Vendor=KORVEL", "NVR.Camera.CH%d.StreamType=RTP-Unicast",
                                    "NVR.Camera.CH%d.Audio=ON", "NVR.Stream.Live.CH%d.DependOnRecord=YES"})
            {
                std::string item(key);
                // Each key must contain "%d", or replace would throw. For channel 3, the port key
                // becomes "NVR.Camera.CH3.Port=80", joined to the rest with "&".
                item.replace(item.find("%d"), 2, std::to_string(channel));
                text += "&" + item;
            }
            // The request takes a non-const pointer, so it gets a writable, terminated copy of the
            // text.
            std::vector<char> in(text.begin(), text.end());
            in.push_back('\0');
            const int r = self.queryRequest(t, 3, 40, in.data(), nullptr);
            if (r == 1) {
                std::lock_guard wifi(self.lockWiFiNVRHandle);
                if (auto record = self.liveInfo_.lockRecord(0)) {
                    char*& list = record->capability.pWiFiChannel;
                    // The new list is built from the old one before that is deleted, and a null
                    // list counts as empty. The copy is made with new[] to match the delete[] used
                    // on this field.
                    const std::string updated = insertFreeChannel(list ? list : "", channel);
                    char* copy = new char[updated.size() + 1];
                    std::memcpy(copy, updated.c_str(), updated.size() + 1);
                    delete[] list;
                    list = copy;
                }
            }
            // Posted on failure too, because finisheRemoveDevice is what hides the activity view
            // and clears the busy flag.
            self.postToMain([r](VideoViewController& view) { view.finisheRemoveDevice(r); });
        }
    });
}

void VideoViewController::finisheRemoveDevice(int result) {
    host_->hideActivityView();
    host_->setIsNetworkBusy(false);
    showBaseAlert(kit::localized(result == 1 ? "Remove device success" : "Failed to remove device"), nullptr);
}
