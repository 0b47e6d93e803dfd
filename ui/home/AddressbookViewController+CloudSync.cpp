// The cloud address-book synchronisation on the home screen: starting an exchange, applying the
// service's replies to the device list and the tables, composing the update and check bodies.
//
// The cloud engine hands replies over on its own thread; they are applied on the main thread
// while the engine waits, so no entry or list is changed beside the screens that show them.
#include <cstdlib>
#include <future>
#include <set>

#include "app/CloudSync.h"
#include "app/MultiItem.h"
#include "app/SettingsSeam.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIParseUtil.h"
#include "kit/Localized.h"
#include "kit/RefreshControl.h"
#include "kit/RunLoop.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/AppSettingTableViewController.h"
#include "live/view/BKController.h"
#include "live/view/VideoViewController.h"

using device::equalsNoCase;

namespace {

bool pushOn(const AddrItem& e) { return e.pushNotify == 1 || e.pushNotify == 2 || e.systemNotify == 1; }

// Packs the audio settings into the number applyAudio unpacks: active channels in bits 0 to 7, a
// mark for avOption 3 in bits 8 to 15, supported channels from bit 16. Active 2, supported 4 and
// avOption 3 give 2 + 256 + 262144 = 262402.
uint32_t packedAudio(const AddrItem& e) {
    return uint32_t(e.audioActiveCH) + (uint32_t(e.audioSupportCH) << 16) + (e.avOption == 3 ? 256u : 0u);
}

// Reverses packedAudio. Any non-zero middle byte means avOption 3 and zero means 1, so the option
// cannot come out as another value. Callers skip a zero number, which would otherwise wipe the
// channel counts.
void applyAudio(AddrItem& e, uint32_t v) {
    e.audioActiveCH = uint8_t(v & 0xFF);
    e.audioSupportCH = uint8_t((v >> 16) & 0xFF);
    e.avOption = ((v >> 8) & 0xFF) ? 3 : 1;
}

// Reads leading decimal digits. Empty or non-numeric text gives 0, so a caller cannot tell a
// missing number from a real zero; "12a" gives 12.
uint32_t numberOf(const std::string& t) { return uint32_t(std::strtoul(t.c_str(), nullptr, 10)); }

// An entry with push on leaves the push server (the removal runs on a worker of its own) and
// has its push switched off.
void dropPush(AddrItem& e, const AppServices& services) {
    // The push server knows the device by its MAC address, so an entry without one is left as it
    // is, flags included.
    if (!pushOn(e) || e.macAddress().empty()) return;
    if (services.push) services.push->removePushNotifyDB(e.macAddress());
    e.systemNotify = 0, e.pushNotify = 0;
}

// Work of this sort still uses the entry, so reNewTable and RemoveCloudDevice set its deleteFlag
// and leave it in the list instead of removing it.
bool upgradingOrFetchingLogo(const AddrItem& e) { return e.isUpgradeFW == 1 || e.isLOGODownload == 1; }

constexpr int32_t kWifiSetUpState = 14;  // the home screen shows the web page's Wi-Fi set-up
// Interval between two looks at syncProcess in waitLastSyncEndThread, so the end of an exchange
// may be noticed up to about a second late.
constexpr auto kSyncEndPoll = std::chrono::seconds(1);

}  // namespace

// --- Starting

void AddressbookViewController::syncUpdateToServer(int withActivity, int manual) {
    AppCloudInfo* cloud = delegate_.myCloud.get();
    const auto& network = delegate_.services().network;
    const bool reachable = network && network->isCloudAvailable();
    // A request that fails one of these tests is dropped, not queued. The syncProcess test keeps a
    // second exchange from starting over a running one.
    if (reachable && cloud && !cloud->syncProcess && cloud->linked) {
        if (const auto& engine = delegate_.services().cloudEngine) engine->doCloudAction(3, withActivity != 0);
        return;
    }
    if (manual) vm_log("syncUpdateToServer: no exchange; the arm states are refreshed by the cloud pages");
}

// Gathers the unsent changes and removals into one body and returns whether there was anything to
// send. With sendNow the engine is told to run action 4 at once; without it the action is only
// left in the cloud record, as applyCloudReply needs while it is answering an exchange.
bool AddressbookViewController::syncAddressItemToServer(bool sendNow) {
    AppCloudInfo* cloud = delegate_.myCloud.get();
    if (!cloud) return false;
    std::string lines;
    for (const auto& e : store_->list) {
        // Kinds 1 and 2 belong to the cloud account. A modifyTime of 0 means that the entry has no
        // change waiting to be sent.
        if ((e->deviceKind != 1 && e->deviceKind != 2) || e->modifyTime == 0) continue;
        if (const std::optional<std::string> line = app::cloudUpdateLine(*e))
            lines += *line;
        else
            vm_log_warning("???syncAddressItemToServer: %s holds \"&\" or a line break; left out", e->uuid().c_str());
    }
    // queryDeleteItem adds to this total, so it has to start from zero or it would grow with each
    // call.
    itemDelSize = 0;
    std::vector<std::string> deletions;
    queryDeleteItem(deletions);
    for (const std::string& line : deletions) lines += line;
    if (lines.empty()) return false;
    // The body is stored before action 4 is started or set, so it is complete when the engine
    // takes the action up.
    cloud->postString = app::cloudPostBody(lines);
    if (sendNow) {
        if (const auto& engine = delegate_.services().cloudEngine) engine->doCloudAction(4, true);
    } else {
        cloud->action = 4;
    }
    return true;
}

// Removals are read from the table, because a locally removed entry lives on only as a row with
// FIELD_DELETE=1 until the service has accepted the update. Without a connection, or if the query
// cannot be prepared, no line is added.
void AddressbookViewController::queryDeleteItem(std::vector<std::string>& lines) {
    auto connection = delegate_.database().connection();
    if (!connection) return;
    db::Statement st = connection->prepare("SELECT FIELD_UUID FROM ADDRESSBOOK2 WHERE FIELD_DELETE=1");
    if (!st) return;
    while (st.step() == db::Statement::Step::Row) {
        lines.push_back(app::cloudDeletionLine(st.columnText(0)));
        // Counts the bytes of the composed deletion line, not the number of rows.
        itemDelSize += int32_t(lines.back().size());
    }
}

// --- Replies

void AddressbookViewController::syncAddressbookWithServer(const std::string& reply, int action) {
    // On the main thread the reply is applied directly. Posting it and then waiting would block
    // the very loop that has to run the task.
    if (kit::RunLoop::main().isCurrent()) {
        applyCloudReply(reply, action);
        return;
    }
    // Shared between the waiting thread and the posted task, so the promise exists until both have
    // finished with it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> applied = done->get_future();
    kit::RunLoop::main().post([this, alive = alive_, done, reply, action] {
        // If the screen has gone the reply is skipped, but the promise is still fulfilled;
        // otherwise the engine's thread would wait for ever.
        if (*alive) applyCloudReply(reply, action);
        done->set_value();
    });
    // When this returns, the action and postString that applyCloudReply may have set for the next
    // step are in place.
    applied.wait();
}

std::string AddressbookViewController::localCloudDigest() const {
    std::vector<std::string> uuids;
    if (auto connection = delegate_.database().connection()) {
        // Takes the account entries that are not marked as removed. Sorting by UUID makes the
        // digest independent of the order on screen; an unsorted list could differ from the
        // service's digest with the same entries in it.
        db::Statement st = connection->prepare(
            "SELECT FIELD_UUID FROM ADDRESSBOOK2 WHERE (FIELD_DELETE=0) AND (FIELD_KIND<>0) AND (FIELD_KIND<>3) "
            "ORDER BY FIELD_UUID");
        while (st && st.step() == db::Statement::Step::Row) uuids.push_back(st.columnText(0));
    }
    return app::cloudListDigest(uuids);
}

// Applies every line of the reply first, then decides how the exchange goes on. Action 3 may lead
// to 4 when local changes wait, 3 and 4 may lead to 5 when the lists differ, and otherwise the
// exchange is recorded as complete.
void AddressbookViewController::applyCloudReply(const std::string& reply, int action) {
    AppCloudInfo* cloud = delegate_.myCloud.get();
    if (!cloud) return;
    bool refresh = false;
    std::optional<app::CloudInfoLine> info;
    for (const app::CloudReplyLine& line : app::parseCloudSyncReply(reply)) {
        if (const auto* i = std::get_if<app::CloudInfoLine>(&line)) {
            info = *i;
            // The nickname is taken from the first info line after login; later ones leave it
            // alone because logined is then set.
            if (!cloud->logined) {
                cloud->nickName = i->nickName;
                cloud->logined = true;
            }
        } else if (const auto* status = std::get_if<app::CloudStatusLine>(&line)) {
            // The status line is the full set of online UUIDs, so an account entry missing from it
            // goes offline. With A online and B offline, a line naming only B sets A to 0 and B to
            // 1.
            const std::set<std::string> online(status->online.begin(), status->online.end());
            for (const auto& e : store_->list) {
                if (e->deviceKind != 1 && e->deviceKind != 2) continue;
                const bool listed = online.count(e->uuid()) != 0;
                // Entries whose state already agrees are skipped, which saves a database write for
                // each of them and an unneeded reload.
                if (listed == (e->isOnline != 0)) continue;
                e->isOnline = listed ? 1 : 0;
                store_->updateItemStatusDB(*e, false, false);
                refresh = true;
            }
        } else {
            applyCloudItem(std::get<app::CloudItemLine>(line), refresh);
        }
    }

    // Local changes are still unsent, so the lists are bound to differ. The digest check and the
    // completion marks are left to the reply to action 4, which syncAddressItemToServer has just
    // set.
    if (action == 3 && syncAddressItemToServer(false)) {
        if (refresh) {
            resetFilterStatus();
            reloadTable();
        }
        return;
    }
    if (action == 4) {
        // The service accepted the update: removals and change marks are done with.
        std::vector<db::SqlStatement> statements{{"DELETE FROM ADDRESSBOOK2 WHERE FIELD_DELETE=1", {}}};
        for (const auto& e : store_->list) {
            if (e->modifyTime == 0 && e->sortTime == 0) continue;
            // The marks are cleared in memory and in the row together. Clearing only the memory
            // would bring the old marks back from the database at the next start.
            e->modifyTime = 0, e->sortTime = 0;
            statements.push_back({"UPDATE ADDRESSBOOK2 SET FILELD_MODIFYTIME=0, FILELD_SORTTIME=0 WHERE FIELD_UUID=?",
                                  {e->uuid()}});
        }
        delegate_.execSQLBatch(statements, false);
        // The folders in a write of their own: a fault of the folder table does not undo the
        // device rows.
        std::vector<db::SqlStatement> folders{{"DELETE FROM ADDRESSGROUP WHERE FIELD_DELETE=1", {}}};
        for (const auto& folder : store_->groupList) {
            if (folder->modifyTime == 0) continue;
            folder->modifyTime = 0;
            folders.push_back({"UPDATE ADDRESSGROUP SET FILELD_MODIFYTIME=0 WHERE FIELD_UUID=?", {folder->uuid}});
        }
        delegate_.execSQLBatch(folders, false);
    }
    bool check = false;
    // A different digest means that the local list and the account have drifted apart, so a full
    // check follows as action 5. The reply to action 5 does not enter this branch, so one check
    // cannot set off another.
    if ((action == 3 || action == 4) && info && info->digest && localCloudDigest() != *info->digest) {
        std::vector<app::CheckEntry> entries;
        for (const auto& e : store_->list) entries.push_back({e->uuid(), e->deviceKind, e->deleteFlag != 0});
        cloud->postString = app::cloudPostBody(app::cloudCheckLines(entries));
        cloud->action = 5;
        check = true;
    }
    if (refresh) {
        resetFilterStatus();
        const AppSettingContent* settings = delegate_.appSettings.get();
        // A new or renamed entry may belong elsewhere in a list sorted by name, so with both
        // settings on the list is sorted again instead of just redrawn.
        if (settings && settings->deviceSortDisplay && settings->deviceSortByAsc)
            resortDeviceListByName();
        else
            reloadTable();
    }
    // While a check is pending the exchange counts as unfinished, so neither bSyncedCloud nor
    // lastSyncTime moves. A server time of 0 keeps the time stored before.
    if (!check) {
        cloud->bSyncedCloud = true;
        if (info && info->serverTime != 0) {
            cloud->lastSyncTime = int32_t(info->serverTime);
            delegate_.writeAppConfig(1, false);
        }
    }
}

// Applies one item of the reply: "c" and "b" add or update an entry as kind 1 or 2, "d" removes
// it, and other letters do nothing. refresh is only ever set here, so one visible change among
// many items is enough for the caller to redraw.
void AddressbookViewController::applyCloudItem(const app::CloudItemLine& line, bool& refresh) {
    const std::vector<std::string>& f = line.fields;
    const std::string kind = f.empty() ? std::string() : f[0];
    std::shared_ptr<AddrItem> entry;
    for (const auto& e : store_->list)
        if (e->uuid() == line.uuid) entry = e;
    AppCloudInfo& cloud = *delegate_.myCloud;

    if (!entry) {
        if (kind != "c" && kind != "b") return;
        // Fields up to index 11 are read without further tests, so at least 12 must be present.
        // The later ones are optional and each is guarded by its own size test.
        if (f.size() < 12) {
            vm_log_warning("???syncAddressbookWithServer: item %s has %zu fields; left out", line.uuid.c_str(),
                           f.size());
            return;
        }
        if (auto connection = delegate_.database().connection()) {
            // A local removal wins until it has been sent.
            db::Statement st =
                connection->prepare("SELECT FIELD_UUID FROM ADDRESSBOOK2 WHERE FIELD_UUID=? and FIELD_DELETE=1", {line.uuid});
            if (st && st.step() == db::Statement::Step::Row) return;
        }
        auto e = std::make_shared<AddrItem>();
        e->setUuid(line.uuid);
        e->modifyTime = 0;
        e->deviceKind = kind == "c" ? 1 : 2;
        e->setName(f[1]);
        e->setIpAddress(f[4]);
        e->setLoginIpAddress(f[4]);
        e->setPort(f[5]);
        e->loginPort = int32_t(numberOf(f[5]));
        e->setUserName(f[2]);
        e->setPassword(f[3]);
        // A zero audio value leaves the fields as a new AddrItem has them.
        if (const uint32_t audio = numberOf(f[8]); audio != 0) applyAudio(*e, audio);
        e->resolution = uint8_t(numberOf(f[10]) & 0xFF);
        e->quality = uint8_t(numberOf(f[9]) & 0xFF);
        e->webServerID = uint16_t(numberOf(f[7]) & 0xFFFF);
        e->setMacAddress(f[6]);
        // Places the entry after the last one: a last sortIndex of 7 gives 8, and an empty list
        // starts at 1.
        e->sortIndex = store_->list.empty() ? 1 : store_->list.back()->sortIndex + 1;
        e->sortTime = uint32_t(current_utc_time());
        e->setStaticType({});
        e->setDeviceName(f[11]);
        if (f.size() > 12) e->setServerIP(f[12]);
        if (f.size() > 13) e->isShareOn = uint8_t(numberOf(f[13]));
        if (f.size() > 14) e->shareNumber = int32_t(numberOf(f[14]));
        if (f.size() > 15) e->shareTime = int32_t(numberOf(f[15]));
        if (f.size() > 16) e->isShareBuddyOn = uint8_t(numberOf(f[16]));
        if (f.size() > 17)
            if (const uint8_t level = app::cloudLevelOf(f[17]); level != 0) e->userCloudLevel = level;
        if (f.size() > 18) {
            e->cloudModel = uint8_t(numberOf(f[18]));
            if (e->cloudModel == 1 || e->cloudModel == 3) e->isDVRServer = 1;
        }
        if (e->deviceKind == 1 && iViewState() == kWifiSetUpState) {
            // Posted, so that it runs after the present work on the main thread, when the entry is
            // in the list. The MAC address is captured by value and the task does not need the
            // entry.
            kit::RunLoop::main().post([this, alive = alive_, mac = e->macAddress()] {
                if (*alive) delegate_.wifiEndWithMac(mac);
            });
        }
        store_->writeAddrItremDB(*e, 3);
        {
            // push_back may move the list's storage, so it happens under listLock_. The lock
            // covers the push alone and not the database write before it.
            std::lock_guard guard(listLock_);
            store_->list.push_back(e);
        }
        refresh = true;
        return;
    }

    AddrItem& e = *entry;
    if (kind == "d") {
        if (e.deviceKind != 1 && e.deviceKind != 2) return;  // local entries are never deleted by the service
        dropPush(e, delegate_.services());
        // The row is deleted outright instead of being marked with FIELD_DELETE=1. The service
        // already knows of this removal, and a marked row would be sent back to it by
        // queryDeleteItem.
        delegate_.execSQL("DELETE FROM ADDRESSBOOK2 WHERE FIELD_UUID=?", {line.uuid}, false);
        store_->removeBackupDB(e.addrID, true, line.uuid, false);
        removeEntryFiles(e);
        // A busy entry stays in the list with its mark so that the work using it can end. Its row
        // is already gone, so it does not return at the next start.
        if (isCloudEntryBusy(entry)) {
            e.deleteFlag = 1;
        } else {
            removeAddrItemData(entry);
        }
        refresh = true;
        return;
    }
    if ((kind != "c" && kind != "b") || f.size() < 12) return;

    bool changed = false, addressChanged = false, kindChanged = false;
    // The service's version wins over an unsent local change. With the mark cleared,
    // syncAddressItemToServer does not send this entry after the reply.
    if (e.modifyTime != 0) e.modifyTime = 0, changed = true;
    const uint8_t kindValue = kind == "c" ? 1 : 2;
    if (e.deviceKind != kindValue) {
        e.deviceKind = kindValue;
        kindChanged = true;
        if (kindValue == 2) dropPush(e, delegate_.services());
        changed = refresh = true;
    }
    if (e.name() != f[1]) e.setName(f[1]), changed = refresh = true;
    if (e.userName() != f[2]) e.setUserName(f[2]), changed = true;
    if ((cloud.syncPassword || (e.deviceKind != 0 && e.deviceKind != 3)) && e.password() != f[3])
        e.setPassword(f[3]), changed = true;
    // The login address follows the new address, and bSkipCGILogin is cleared so that what was
    // learnt at the old address is not relied on. A changed port is handled in the same way.
    if (e.ipAddress() != f[4]) {
        e.setIpAddress(f[4]), e.setLoginIpAddress(f[4]);
        e.bSkipCGILogin = 0;
        changed = addressChanged = true;
    }
    if (e.port() != f[5]) {
        e.setPort(f[5]), e.loginPort = int32_t(numberOf(f[5]));
        e.bSkipCGILogin = 0;
        changed = addressChanged = true;
    }
    // Web server id, audio and quality are taken over only together with a new MAC address, that
    // is, when another device stands behind the entry. With the same MAC, compared without regard
    // to case, the local values stay even if the reply differs.
    if (!equalsNoCase(e.macAddress(), f[6])) {
        e.setMacAddress(f[6]);
        e.bSkipCGILogin = 0;
        changed = true;
        if (const uint16_t id = uint16_t(numberOf(f[7]) & 0xFFFF); id != e.webServerID) e.webServerID = id;
        if (const uint32_t audio = numberOf(f[8]); audio != 0 && audio != packedAudio(e)) applyAudio(e, audio);
        if (const uint8_t q = uint8_t(numberOf(f[9]) & 0xFF); q != e.quality) e.quality = q;
    }
    if (!equalsNoCase(e.deviceName(), f[11])) e.setDeviceName(f[11]), changed = true;
    if (f.size() > 12 && e.serverIP() != f[12]) {
        e.setServerIP(f[12]);
        removeNATTFromDic(e.uuid());
        changed = true;
    }
    if (f.size() > 13 && uint32_t(e.isShareOn) != numberOf(f[13])) e.isShareOn = uint8_t(numberOf(f[13])), changed = refresh = true;
    if (f.size() > 14 && uint32_t(e.shareNumber) != numberOf(f[14])) {
        e.shareNumber = int32_t(numberOf(f[14]));
        changed = true;
        if (e.deviceKind == 1) refresh = true;
    }
    if (f.size() > 15 && uint32_t(e.shareTime) != numberOf(f[15])) e.shareTime = int32_t(numberOf(f[15])), changed = true;
    if (f.size() > 16 && uint32_t(e.isShareBuddyOn) != numberOf(f[16]))
        e.isShareBuddyOn = uint8_t(numberOf(f[16])), changed = refresh = true;
    if (f.size() > 17) {
        const uint8_t level = app::cloudLevelOf(f[17]);
        if (level != e.userCloudLevel) {
            // Tested before dropPush, which clears the flags that pushOn reads. The alert
            // therefore appears only if push was really on.
            if (pushOn(e) && !e.macAddress().empty()) {
                dropPush(e, delegate_.services());
                showSimpleAlert("", e.name() + ": " +
                                        kit::localized("Push Video will be disabled because the user level of your "
                                                       "account is changed."));
            }
            e.userCloudLevel = level;
            changed = true;
        }
    }
    if (f.size() > 18 && uint32_t(e.cloudModel) != numberOf(f[18])) e.cloudModel = uint8_t(numberOf(f[18])), changed = refresh = true;
    // Lookup results and event choices belong to the device at the old address, so they are reset.
    // eventCH gets all 16 bits set and the static type is emptied.
    if (addressChanged) {
        e.isGetIP = false, e.isGetIPValid = false;
        if (e.isInitEvent != 0) {
            e.staticCH = 1, e.isInitEvent = 0, e.eventCH = 0xFFFF;
            e.setStaticType({});
        }
    }
    // All differences are gathered in changed and written once. An item equal to the local entry
    // costs no database write.
    if (changed) store_->writeAddrItremDB(e, 1);
    // The full row write leaves the kind column alone; a changed kind is stored too, or the
    // entry would come back with its old kind at the next start.
    if (kindChanged) delegate_.execSQL("UPDATE ADDRESSBOOK2 SET FIELD_KIND=? WHERE FIELD_UUID=?", {int32_t(kindValue), line.uuid}, false);
}

// Whether a removed account entry is still in use and only gets marked (the home screen removes
// it when it is free).
bool AddressbookViewController::isCloudEntryBusy(const std::shared_ptr<AddrItem>& e) const {
    if (e->isUpgradeFW == 1 || e->isLOGODownload == 1 || e->loginState != 0) return true;
    const int32_t state = iViewState();
    // Each group of view states works on a different entry: these on curProcessItem, state 1 on
    // whatever the live view has logged in, and the playing states and 24 and 27 on curLoginItem.
    if ((state == 3 || state == 5 || state == 8 || state == 9 || state == 12) && e == curProcessItem) return true;
    if (state == 1 && checkItemIsLogin(e)) return true;
    // In state 11 just these play types hold the entry. With iPlayType 7 the logged-in entry is
    // busy; with 4 it is not.
    const bool playing = state == 11 && (iPlayType == 1 || iPlayType == 2 || (iPlayType >= 6 && iPlayType <= 8));
    return (playing || state == 24 || state == 27) && e == curLoginItem();
}

bool AddressbookViewController::checkItemIsLogin(const std::shared_ptr<AddrItem>& entry) const {
    // Answers for the phone's live view only. On a tablet the result is false, and
    // isCloudEntryBusy relies on the loginState test it makes first.
    if (isPad() || !videoController()) return false;
    // With a multi-view open, the entry is in use if one of its channels belongs to it. The single
    // login entry is not consulted in that case.
    if (liveMultiView_ && liveMultiItem_) {
        for (const auto& channel : liveMultiItem_->subItems)
            if (channel && channel->childItem.lock() == entry) return true;
        return false;
    }
    return curLoginItem() == entry;
}

// --- Waiting for the exchange, the account switch and the unlink

void AddressbookViewController::waitLastSyncEndThread(const std::shared_ptr<DetailTableLink>& form) {
    // Remembered apart from the weak pointer, because the form may be closed during the wait. The
    // end must still take the form's branch then, and not start an account switch.
    const bool withForm = form != nullptr;
    std::weak_ptr<DetailTableLink> weak = form;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, alive = alive_, weak, withForm, next = std::weak_ptr(poll)] {
        if (!*alive) return;
        if (delegate_.myCloud && delegate_.myCloud->syncProcess) {
            if (auto again = next.lock()) kit::RunLoop::main().postDelayed(kSyncEndPoll, [again] { (*again)(); });
            return;
        }
        finishWaitLastSyncEndThread(weak, withForm);
    };
    // Posted, so the caller has set its marks before the end can be reported.
    kit::RunLoop::main().post([poll] { (*poll)(); });
}

void AddressbookViewController::finishWaitLastSyncEndThread(const std::weak_ptr<DetailTableLink>& form,
                                                            bool withForm) {
    if (withForm) {
        removeActivityView();
        if (auto detail = form.lock()) detail->handleSyncCloud();
        return;
    }
    applyPendingAccount(true);
}

void AddressbookViewController::applyPendingAccount(bool withActivity) {
    AppCloudInfo* cloud = delegate_.myCloud.get();
    if (!cloud) return;
    // Names that differ only in case count as the same account, which keeps its stored data. For
    // another account lastSyncTime returns to 0, as the old time says nothing about the new list.
    if (cloud->curAccount && (!cloud->account || !equalsNoCase(*cloud->curAccount, *cloud->account))) {
        cloud->account = *cloud->curAccount;
        cloud->setPchAccount(*cloud->account);
        cloud->password = cloud->curPassword;
        cloud->lastSyncTime = 0;
        delegate_.writeAppConfig(1, true);
    }
    // The pending values are cleared after they have been copied, so a later call does not apply
    // them again. The exchange starts whether or not the account changed.
    cloud->curAccount.reset();
    cloud->curPassword.reset();
    if (const auto& engine = delegate_.services().cloudEngine) engine->doCloudAction(3, withActivity);
}

void AddressbookViewController::syncWithNewAccount(bool withActivity) {
    reNewTable();
    AppCloudInfo* cloud = delegate_.myCloud.get();
    if (!cloud) return;
    // The running exchange still belongs to the previous account. The new one is applied by
    // finishWaitLastSyncEndThread once it has ended, so replies and credentials of two accounts do
    // not mix.
    if (cloud->syncProcess) {
        if (withActivity) showActivityView(2);
        waitLastSyncEndThread(nullptr);
        return;
    }
    applyPendingAccount(withActivity);
}

// Empties the list of the old account's entries and stamps local entries and folders as changed,
// all with the same time. The row updates and the bulk delete go into one batch.
void AddressbookViewController::reNewTable() {
    const uint32_t now = uint32_t(current_utc_time());
    std::vector<db::SqlStatement> statements;
    bool removed = false;
    for (const auto& e : listCopy()) {  // a copy: the removals change the list
        if (e->deviceKind == 1 || e->deviceKind == 2) {
            if (upgradingOrFetchingLogo(*e)) {
                e->deleteFlag = 1;
            } else {
                removeAddrItem(e, false, false);
                removed = true;
            }
        } else {
            e->modifyTime = now, e->sortTime = now;
            statements.push_back({"UPDATE ADDRESSBOOK2 SET FILELD_MODIFYTIME=?, FILELD_SORTTIME=? WHERE FIELD_UUID=?",
                                  {int64_t(now), int64_t(now), e->uuid()}});
        }
    }
    // Deleting by kind also catches account rows already marked as removed, which are no longer in
    // the list. Left behind, they would be sent to the new account as deletions.
    statements.push_back({"DELETE FROM ADDRESSBOOK2 WHERE (FIELD_KIND <> 0) AND (FIELD_KIND <> 3)", {}});
    for (const auto& folder : store_->groupList) {
        folder->modifyTime = now;
        statements.push_back({"UPDATE ADDRESSGROUP SET FILELD_MODIFYTIME=? WHERE FIELD_UUID=?", {int64_t(now), folder->uuid}});
    }
    delegate_.execSQLBatch(statements, false);
    if (removed) reloadTable();
}

// Removes the account's entries from the table and the list. Unlike reNewTable it leaves local
// entries and folders unstamped.
void AddressbookViewController::RemoveCloudDevice() {
    delegate_.execSQL("DELETE FROM ADDRESSBOOK2 WHERE (FIELD_KIND <> 0) AND (FIELD_KIND <> 3)", false);
    bool removed = false;
    for (const auto& e : listCopy()) {  // a copy: the removals change the list
        if (e->deviceKind != 1 && e->deviceKind != 2) continue;
        // Done while the entry is still whole, before either the mark or the removal.
        if ((e->pushNotify != 0 || e->systemNotify != 0) && delegate_.services().push)
            delegate_.services().push->unRegServerPush(e);
        if (upgradingOrFetchingLogo(*e)) {
            e->deleteFlag = 1;
        } else if (isPad() && e->loginState != 0) {
            // Its tile logs out; the mark keeps the entry out of use until the logout has ended.
            e->deleteFlag = 1;
            if (auto root = tabletRoot())
                if (auto live = root->videoViewCtrl())
                    if (liveview::PadWallLink* wall = live->wall()) wall->closeConnect(e);
        } else {
            removeAddrItem(e, false, false);
            removed = true;
        }
    }
    delegate_.backupDB();
    if (removed) reloadTable();
    if (store_->list.empty()) showPullRefresh(false);
}

// The list's banner and pull to refresh follow the cloud account. An account never linked never
// synchronises, so its first-sync banner is shown only while a linked account has not synced.
CloudListState AddressbookViewController::cloudState() {
    CloudListState state;
    const AppCloudInfo* cloud = delegate_.myCloud.get();
    if (!cloud) return state;
    state.firstSync = cloud->firstSync && cloud->linked;
    state.bDisplayWarningTitle = cloud->bDisplayWarningTitle;
    state.action = cloud->action;
    state.enableRefresh = cloud->enableRefresh;
    state.syncProcess = cloud->syncProcess;
    return state;
}

// --- The cloud account client's requests

// The control enters its loading state by the user's pull; a request shows it, no more.
void AddressbookViewController::cloudRefreshStarted(bool quiet) {
    showPullRefresh(true);
    // The first synchronisation after start-up runs without the loading band.
    if (kit::RefreshControl* control = pullRefreshControl(); control && !quiet) control->beginRefreshing();
}

void AddressbookViewController::cloudRefreshEnded() {
    PullToRefreshControl* control = pullToRefreshManager();
    // Nothing happens unless the control is loading, so a repeated report of the end has no
    // effect.
    if (!control || !control->isRefreshLoading()) return;
    syncAllArmStatus();
    // The loading display ends only when no arm-state worker is left and the online check has
    // ended as well. Otherwise it stays on after this call.
    if (armSyncThreadCount() < 1 && checkSyncOnlineActionEnd(0)) control->tableViewReloadFinishedAnimated(true);
}

void AddressbookViewController::hidePullRefresh() { refreshPullManagerDisplay(nullptr); }

void AddressbookViewController::refreshAppSettings() {
    if (iViewState() != home::kStateSettings) return;
    if (auto page = std::dynamic_pointer_cast<AppSettingTableViewController>(appSettingController)) page->RefreshTable();
}

void AddressbookViewController::syncCloudAction() {
    // The account is examined on the main thread when the task runs, not when the request was
    // made, so an exchange begun in between is noticed.
    kit::runOnMain([this, alive = alive_] {
        if (!*alive) return;
        AppCloudInfo* cloud = delegate_.myCloud.get();
        if (!cloud || !cloud->linked || cloud->syncProcess) return;
        if (const auto& engine = delegate_.services().cloudEngine) engine->doCloudAction(3, false);
    });
}
