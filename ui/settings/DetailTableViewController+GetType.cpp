// Reading the typed device into the form ("Get Type", the channel-title button, the profile
// list, the multi view's channel list): log in, ask for capabilities, machine data, channel
// titles and arm state on a worker thread, fill the working copy (and the stored entry when
// the address is the stored one), and report on the main thread.
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/AddrItem.h"
#include "app/AddrItemFields.h"
#include "app/LoginReplies.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIRecords.h"
#include "kit/RunLoop.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

// This is written into webServerID when the lite probe answers, in place of a number learnt from a
// login reply.
constexpr uint16_t kLiteServerID = 0xFFFD;
constexpr int kBusyRead = 0;
// The marker says what follows a good read: type opens nothing, profile opens the profile list and
// titles opens the channel list.
constexpr int kMarkerType = 1, kMarkerProfile = 2, kMarkerTitles = 5;
constexpr int kNoMemory = -10;
// The waits of the read are bounded: a playback that never lets its tunnel go fails the read as
// a device that does not answer. The encryption run ends by itself (encryptTimeout); its poll
// bound here only covers a main thread that never runs the run at all.
constexpr auto kTunnelPoll = std::chrono::seconds(1);
// Thirty polls of one second let the playback hold the tunnel for about 30 seconds.
constexpr int kTunnelPolls = 30;
constexpr auto kEncryptionPoll = std::chrono::milliseconds(200);
// 300 polls of 200 ms make 60 seconds.
constexpr int kEncryptionPolls = 300;
constexpr int kNoAnswer = 0;

// What the worker learnt, handed to the main thread whole.
struct ReadOutcome {
    int result = 0;
    // These flags can only raise the form's own flags, never lower them. They are kept here
    // because the worker must not write members that the main thread uses.
    bool needUpdateUI = false, needUpdateDB = false;
    std::string mac;
    std::shared_ptr<ZKV::_tagZKV_Capability> profiles;  // the capability copy when it lists profiles
};

// The fields of the capability record the form keeps (no heap parts, so the copy owns nothing).
std::shared_ptr<ZKV::_tagZKV_Capability> profileCopy(const ZKV::_tagZKV_Capability& cap) {
    auto copy = std::make_shared<ZKV::_tagZKV_Capability>();
    // Fields that are not copied below stay zero, so no pointer of the source record comes along.
    // The source can then be freed while this copy lives on in the form.
    std::memset(copy.get(), 0, sizeof *copy);
    copy->bValid = cap.bValid;
    copy->bProfile = cap.bProfile;
    std::memcpy(copy->chVideoFormat, cap.chVideoFormat, sizeof cap.chVideoFormat);
    std::memcpy(copy->chMobileFormat, cap.chMobileFormat, sizeof cap.chMobileFormat);
    copy->profile = cap.profile;
    return copy;
}

// Used on the stored entry when a capability read brings no valid record, so that it does not go
// on offering what an earlier read had found.
void forgetCapabilities(AddrItem& r) {
    r.bCapValid = 0;
    r.supportProfile = 0;
    r.profileMode = 0;
    r.resolution = 0;
    r.bVideoTimestamp = 0;
    r.profileIndex = 3;
    app::clearFormatTexts(r);
    if (!r.deviceName().empty()) r.setDeviceName({});
}

}  // namespace

void DetailTableViewController::getServerType(int senderTag) {
    if (!validateEditStatus(false) || !currentItem) return;
    isGetType = false;
    // The order of the tests matters: the "Get Type" tag is picked out first, any other tag from 0
    // up asks for channel titles, and a negative one asks for the profile list.
    threadAction = senderTag == settings::kTagGetType ? kMarkerType : senderTag >= 0 ? kMarkerTitles : kMarkerProfile;
    const int network = host_->isNetworkAvailable();
    if (network != 0) {
        showAlert(host_->errTOString(network == 1 ? -24 : -25, currentItem.get()));
        threadAction = 0;
        return;
    }
    AddrItem& w = *currentItem;
    std::shared_ptr<AddrItem> stored = host_->curProcessItem();
    if (!stored) {
        // The login address may differ from the typed one once it has been looked up. It is kept
        // only while the typed address equals the stored one; otherwise it starts again from the
        // typed text and the lookup flags are cleared.
        w.setLoginIpAddress(w.ipAddress());
    } else if (w.loginIpAddress().empty() || w.ipAddress() != stored->ipAddress()) {
        w.setLoginIpAddress(w.ipAddress());
        w.isGetIP = false;
        w.isGetIPValid = false;
    }
    if (!stored || w.port() != stored->port()) {
        // The port is typed as text. A changed port also clears the lookup flags, since the
        // earlier result belonged to the old port.
        w.loginPort = std::atoi(w.port().c_str());
        w.isGetIP = false;
        w.isGetIPValid = false;
    }
    chMacAddr.clear();
    isNeedUpdateUI = false;
    startRead(currentItem, false);
}

void DetailTableViewController::queryServerType(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    threadAction = kMarkerType;
    const int network = host_->isNetworkAvailable();
    if (network != 0) {
        showAlert(host_->errTOString(network == 1 ? -24 : -25, item.get()));
        threadAction = 0;
        // The child view is told of the failure here as well, because no read starts that could
        // report it later.
        if (childView) childView->handleQueryResult(item, 0);
        return;
    }
    startRead(item, true);
}

void DetailTableViewController::startRead(const std::shared_ptr<AddrItem>& item, bool query) {
    if (reading_) return;  // one read at a time
    // The last worker has finished by now but may still be joinable, and assigning to a joinable
    // std::thread ends the program.
    if (reader_.joinable()) reader_.join();
    iGetTypeRet = 0;
    isNeedUpdateDB = false;
    host_->showActivityView(kBusyRead);
    host_->setNetworkBusy(true);
    reading_ = true;
    // The plan is a snapshot taken on the main thread, so later changes to the form cannot alter a
    // running read. The closure holds the item and the plan by value, which keeps both entries
    // alive for the worker.
    ReadPlan plan;
    plan.marker = threadAction;
    plan.query = query;
    plan.stored = query ? nullptr : host_->curProcessItem();
    plan.editing = !isNewItem && !query && plan.stored;
    reader_ = std::thread([this, item, plan] { getTypeThread(item, plan); });
}

// The worker. Everything it reads of the form was fixed before it started (the marker, the
// page, the stored entry); what it learns goes to the main thread in one outcome.
void DetailTableViewController::getTypeThread(std::shared_ptr<AddrItem> item, ReadPlan plan) {
    ReadOutcome out;
    AddrItem& I = *item;
    const int marker = plan.marker;
    const bool query = plan.query;
    const std::shared_ptr<AddrItem> stored = plan.stored;
    const bool editing = plan.editing;
    // True when the edited entry still points at the stored device. Only then do the results go
    // into the stored entry too; with another address or port they would describe a different
    // device.
    const bool S = editing && I.ipAddress() == stored->ipAddress() && I.port() == stored->port();
    if (editing && !S) {
        // What the working copy knew belonged to the old address, so it is reset before the read
        // and the table has to be drawn again.
        app::resetAddrItem(I);
        out.needUpdateUI = true;
    }

    // This must be the worker's last step. It moves the outcome away, and the posted block joins
    // this thread, so any work after it would hold up the main thread. The weak pointer covers a
    // form that has gone by the time the block runs.
    auto finish = [&] {
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        auto outcome = std::make_shared<ReadOutcome>(std::move(out));
        kit::runOnMain([weak, item, query, outcome] {
            auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock());
            if (!self) return;
            self->iGetTypeRet = outcome->result;
            if (outcome->needUpdateUI) self->isNeedUpdateUI = true;
            if (outcome->needUpdateDB) self->isNeedUpdateDB = true;
            self->chMacAddr = outcome->mac;
            if (outcome->profiles) {
                self->pCapabilityInfo = outcome->profiles;
                self->isGetProfileInfo = true;
            }
            // The join comes before reading_ is cleared, so startRead can begin the next read with
            // no thread left over.
            if (self->reader_.joinable()) self->reader_.join();
            self->reading_ = false;
            self->finishGetTypeThread(item, query);
        });
    };

    if (I.deviceKind != 0 && I.connectMethod == 3 && stored && stored->cloudPBTConnecting == 1) {
        stored->noCloseNATTofPBT = 1;
        int polls = 0;
        while (host_->timelineSearchRefCnt() > 0 && polls++ < kTunnelPolls && !stopping_) compat::sleepFor(kTunnelPoll);
        // The loop also ends on the poll limit or when the form is stopping, so the count is asked
        // once more to learn whether the tunnel was really let go.
        if (host_->timelineSearchRefCnt() > 0) {
            vm_log_warning("DetailTableViewController: the playback still holds the tunnel; the read ends");
            out.result = kNoAnswer;
            return finish();
        }
    }

    // The non-throwing new turns a lack of memory into null, which is reported as a result rather
    // than as an exception that would end the program from this thread.
    std::unique_ptr<ZKV::_tagZKV_Capability> cap(new (std::nothrow) ZKV::_tagZKV_Capability());
    if (!cap) {
        out.result = kNoMemory;
        return finish();
    }
    ZKV::_tagZKV_LOGINCGI login{};
    login.defaultMultiStream = 3;
    login.defaultSingleStream = 3;
    bool loginChanged = false;
    bool lite = false;
    int result = 0;
    bool readLogin = true;

    if (marker == kMarkerType && I.deviceKind == 0) {
        if (I.userEncrypt().empty()) {
            // The page's run is bounded by the form (encryptTimeout); a run that could not
            // start, failed or timed out leaves no encrypted account and the plain probe goes.
            bThreadEncryptAction = true;
            // The flag was raised before this block is posted. The main thread may lower it at
            // once when the run cannot start; raising it afterwards could undo that and leave the
            // worker polling for the full minute.
            std::weak_ptr<ViewController> weak = weak_from_this();
            kit::runOnMain([weak, item] {
                auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock());
                if (self && !self->startEncryption(item, true)) self->bThreadEncryptAction = false;
            });
            int polls = 0;
            while (bThreadEncryptAction && polls++ < kEncryptionPolls && !stopping_) compat::sleepFor(kEncryptionPoll);
            if (bThreadEncryptAction) {
                vm_log_warning("DetailTableViewController: the encryption page did not end; the read ends");
                out.result = kNoAnswer;
                return finish();
            }
        }
        // A probe result of 1 settles the type without a login, 0 and -2 end the read with that
        // result, and anything else goes on to the ordinary login.
        const int probe = host_->httpRequestForKorvelLite(item, I.userEncrypt().empty() ? 42 : 0, "");
        if (probe == 1) {
            I.webServerID = kLiteServerID;
            if (I.streamPath == 3) I.streamPath = 2;
            result = 1;
            loginChanged = true;
            lite = true;
            readLogin = false;
        } else if (probe == 0 || probe == -2) {
            out.result = probe;
            return finish();
        }
    }

    if (readLogin) result = host_->readLoginCGI(item, &loginChanged, &login);

    if (result == 1) {
        // A queried item is saved itself, so its change goes to the database. The form's working
        // copy is only redrawn, as it is not saved by a read.
        if (loginChanged) (query ? out.needUpdateDB : out.needUpdateUI) = true;
        if (!lite) {
            out.mac.assign(login.chMacAddress, strnlen(login.chMacAddress, sizeof login.chMacAddress));
            if (S && host_->parseLoginCGIData(stored, &login)) out.needUpdateDB = true;
            const bool jpeg = server_is_jpeg_stream(I.webServerID) != 0;
            // Machine data is left out for server 98 and for JPEG servers, and further down also
            // when the capability record already names a video or mobile format.
            bool wantMachine = !(I.webServerID == 98 || jpeg);
            // A server numbered 54 or lower is asked only if the entry already has a resolution.
            // With 40 and a resolution of 0 the step is skipped, and the result stays the 1 of the
            // login.
            if (I.webServerID > 54 || I.resolution != 0) {
                bool capChanged = false;
                // This replaces the login's result, so a failed capability request fails the whole
                // read, although the machine data, titles and arm state below are still asked for.
                result = host_->readCapabilityCGI(item, cap.get(), &capChanged);
                if (capChanged) (query ? out.needUpdateDB : out.needUpdateUI) = true;
                if (result == 1 && cap->bValid) {
                    if (cap->bProfile) out.profiles = profileCopy(*cap);
                    if (cap->chVideoFormat[0] != '\0' || cap->chMobileFormat[0] != '\0') wantMachine = false;
                    if (S && parseCapabilityCGI(*stored, *cap)) out.needUpdateDB = true;
                } else if (S) {
                    forgetCapabilities(*stored);
                    out.needUpdateDB = true;
                }
            }
            if (wantMachine) {
                bool machineChanged = false, storedChanged = false;
                // The stored entry is passed only when it is the same device; otherwise both of
                // its arguments are null.
                host_->readMachineCGI(item, &machineChanged, S ? stored : nullptr, S ? &storedChanged : nullptr);
                if (machineChanged) (query ? out.needUpdateDB : out.needUpdateUI) = true;
                if (storedChanged) out.needUpdateDB = true;
            }
            if (I.isDVRServer == 1 && !query && I.userLevelID != 3 && !jpeg) {
                auto titles = app::newDVRCameraTable();
                if (host_->normalCGIRequest(3, 45, item, nullptr, titles->data()) == 1) app::takeDVRTitles(I, titles);
            }
            if (I.supportArm == 1) {
                int32_t arm = 0;  // the dispatcher writes the arm state as an int32
                if (host_->normalCGIRequest(31, 0, item, nullptr, &arm) == 1) I.armValue = uint8_t(arm);
            }
            // Reached with another result only when the capability request failed after a good
            // login. The flag is then cleared in the entry and, for the same device, in the stored
            // one, and the change is saved.
            if (result != 1) {
                if (I.bSkipCGILogin == 1) {
                    I.bSkipCGILogin = 0;
                    if (query) out.needUpdateDB = true;
                }
                if (S && stored->bSkipCGILogin == 1) {
                    stored->bSkipCGILogin = 0;
                    out.needUpdateDB = true;
                }
            }
        }
    }
    // The returns above all come before the login and capability requests, so the two records need
    // freeing only here. The profiles handed over are a separate copy.
    ZKV::freeLoginRecord(&login);
    ZKV::freeCapabilityRecord(cap.get());
    out.result = result;
    finish();
}

void DetailTableViewController::finishGetTypeThread(const std::shared_ptr<AddrItem>& item, bool query) {
    host_->removeActivityView();
    host_->setNetworkBusy(false);
    const std::shared_ptr<AddrItem> a = query ? item : currentItem;
    const int result = iGetTypeRet;
    const int marker = threadAction;
    vm_log("DetailTableViewController: read done, result %d", result);
    std::shared_ptr<AddrItem> stored = host_->curProcessItem();
    // A query saves its own item in any view state. A read from the form saves the stored entry,
    // not the working copy, and only while the host is in view state 3.
    if (isNeedUpdateDB && (query || host_->iViewState() == 3)) {
        if (query && item)
            host_->writeAddrItremDB(*item, 1);
        else if (stored)
            host_->writeAddrItremDB(*stored, 1);
    }
    isNeedUpdateDB = false;
    if (!a) {
        threadAction = 0;
        return;
    }
    if (result == -1 || result == -5 || result == -6 || result == -7 || result == -20) a->connectMethod = 0;
    bool keepTunnel = false;
    // Result -11 opens the follow-up pages just as a success does, but isGetType stays false.
    if (result == 1 || result == -11) {
        if (result == 1) isGetType = true;
        if (!query) {
            // An empty text means that no address was learnt, and the known one stays. The IP
            // address and port are noted next to it, recording which device the MAC address
            // belongs to.
            if (!chMacAddr.empty()) a->setMacAddress(chMacAddr);
            macIP = a->ipAddress();
            macPort = a->port();
            validMAC = a->macAddress();
        }
        if (marker == kMarkerTitles) {
            // The list's editor talks to the device through the tunnel just opened: it closes when
            // the list has gone (view state 11).
            keepTunnel = true;
            openCheckList(20, 11);
        } else if (marker == kMarkerProfile) {
            // The profile list opens only if this form has received a record with at least one
            // profile; otherwise the read ends without a page or an alert.
            if (a->supportProfile == 1 && isGetProfileInfo && pCapabilityInfo && pCapabilityInfo->profile.iCount >= 1)
                openCheckList(12, 6);
        }
        if (query && childView) childView->handleQueryResult(item, 1);
    } else if (result == kNoMemory) {
        host_->handleMemoryWarning();
    } else {
        showAlert(host_->errTOString(result, a.get()));
        if (query && childView) childView->handleQueryResult(item, 0);
    }
    if (isNeedUpdateUI && !query) {
        isNeedUpdateUI = false;
        reloadTable();
    }
    // The tunnel is closed after failures too; only an opened channel list keeps it.
    if (!keepTunnel) host_->closeNATTConnection(a);
    threadAction = 0;
}
