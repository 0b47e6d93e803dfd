// The road from Apply back to the address book: the page's checks, the working copy written
// into the stored entry, folder or multi view, what a changed address makes the entry forget,
// the home screen's state; Cancel and the closing of the form; the QR text.
#include <algorithm>
#include <cctype>

#include "app/AddrItem.h"
#include "app/AddrItemFields.h"
#include "app/GroupItem.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Bars.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

// Moves an edit session from the working copies into the stored objects the host hands out, or
// drops it. For folders, multi views and entries, applyAction checks the page, writes the stored
// object, then starts an encryption run or closes the form; rule and face pages branch off to
// their own apply methods. A cloud exchange can suspend an entry's Save, which handleSyncCloud
// later resumes. What changed is found by comparing stored entry R with working copy W, so those
// comparisons must come before R is overwritten. Save and Cancel both end in closeView, which
// hands over to finishClose.
constexpr int kHomeAdding = 2, kHomeEditing = 3, kHomeAdded = 4, kHomeEdited = 5;

// The size test comes first because std::equal takes no end for b and would read past a shorter
// one. The cast to uint8_t keeps bytes above 127 from reaching tolower as negative values, which
// is undefined.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

// The LAN search screen when it is open over the form (the screens it opens lie above it).
PushAwareScreen* searchScreenOver(const DetailTableViewController& form) {
    auto* nav = form.navigationController();
    if (!nav) return nullptr;
    const auto& stack = nav->viewControllers();
    // Writing the bound as i + 1 < size keeps an empty stack from wrapping around, as size() - 1
    // would.
    for (size_t i = 0; i + 1 < stack.size(); ++i)
        if (stack[i].get() == &form && stack[i + 1]->className() == "SearchViewController")
            return dynamic_cast<PushAwareScreen*>(stack[i + 1].get());
    return nullptr;
}

}  // namespace

// Checks the page before a Save. With silent set the verdict is returned without an alert; the
// rule page answers through its own check and ignores silent.
bool DetailTableViewController::validateEditStatus(bool silent) {
    // The field still being edited has not reached the working copy yet; without this step the
    // check and the Save would miss its last text.
    if (editTag > 0) storeFieldText(editTag, fieldValue(editTag));
    settings::CheckResult result;
    switch (page()) {
    case Page::Folder:
        result = settings::checkName(editName);
        break;
    case Page::MultiView:
        result = settings::checkName(curMultiItem ? curMultiItem->name : std::string());
        break;
    case Page::Rule:
        return handleApplyButtonEnable();
    case Page::Entry: {
        if (!currentItem) return false;
        settings::EntryFields fields{currentItem->deviceKind.load(), currentItem->name(), currentItem->ipAddress(),
                                     currentItem->port(), currentItem->userName(), currentItem->password()};
        std::vector<std::string> uuids;
        if (fields.kind == 3) {
            // For kind 3 the address field holds the UUID, and the check gets those of the other
            // stored kind 3 entries. The entry being edited is left out by pointer, or it would
            // count as its own duplicate.
            if (auto stored = host_->curProcessItem()) {
                for (const auto& entry : host_->addressList())
                    if (entry != stored && entry->deviceKind == 3) uuids.push_back(entry->ipAddress());
            }
        }
        result = settings::checkEntry(fields, uuids);
        // The address returns to the working copy as checkEntry left it, even when the check
        // failed. applyAction validates before it compares addresses, so it works with this text.
        if (fields.kind == 0) currentItem->setIpAddress(fields.address);
        break;
    }
    default:
        // The face pages check themselves on Apply (+Face.cpp).
        return true;
    }
    if (!result.valid && !silent) showAlert(result.alertText());
    return result.valid;
}

bool DetailTableViewController::isConfirmed() const {
    return currentItem && !validMAC.empty() && currentItem->ipAddress() == macIP && currentItem->port() == macPort;
}

std::string DetailTableViewController::qrCodeString() const {
    return currentItem ? settings::qrCodeString(*currentItem) : std::string();
}

std::string DetailTableViewController::uuidString() const { return currentItem ? currentItem->uuid() : std::string(); }

void DetailTableViewController::handleSyncCloud() {
    if (closing_) return;
    // The flag stays set here because applyAction reads it together with fromHome to recognise a
    // resumed Save, and clears it itself. A waiting Save goes before a waiting share.
    if (bApplyWaitCloudSync)
        applyAction(true);
    else if (bShareWaitCloudSync)
        shareSwitched(shareWanted_);
}

void DetailTableViewController::applyAction(bool fromHome) {
    const bool resumed = fromHome && bApplyWaitCloudSync;
    // A resumed Save clears the mark too, so a second end reported (a second wait started by a
    // second tap) does not apply the page twice.
    bApplyWaitCloudSync = false;
    if (page() == Page::Rule) {
        ruleApply();
        return;
    }
    if (isFacePage()) {
        faceApply();
        return;
    }
    // On failure the alert is already up and nothing has been stored, so the form stays open for
    // correction.
    if (!validateEditStatus(false)) return;

    std::shared_ptr<AddrItem> encryptItem;
    if (page() == Page::Folder) {
        if (auto folder = host_->curEditGroupItem(); folder && editName != folder->name) {
            // A change of case alone, such as "Home" to "home", is stored and stamped but does not
            // reset the filter; "Home" to "Cabin" does. The comparison needs the old name, so it
            // precedes the assignment.
            if (!isNewItem && !equalNoCase(editName, folder->name)) host_->setBNeedResetFilter();
            folder->name = editName;
            host_->setBNeedReloadTable();
            folder->modifyTime = uint32_t(current_utc_time());
        }
    } else if (page() == Page::MultiView) {
        if (auto view = host_->curEditMultiItem(); view && curMultiItem) {
            if (curMultiItem->name != view->name) {
                if (!isNewItem && !equalNoCase(curMultiItem->name, view->name)) host_->setBNeedResetFilter();
                view->name = curMultiItem->name;
                host_->setBNeedReloadTable();
            }
            view->bTitle = curMultiItem->bTitle;
            // The channels are appended, so the old ones must go first or they would stay beside
            // the new.
            view->subItems.clear();
            settings::appendChannelCopies(*curMultiItem, *view);
        }
    } else {
        std::shared_ptr<AddrItem> stored = host_->curProcessItem();
        std::shared_ptr<AddrItem> work = currentItem;
        if (!stored || !work) {
            closeView(true);
            return;
        }
        AddrItem& R = *stored;
        AddrItem& W = *work;
        // Taken before any write, since the branches below still need to know about the move after
        // R has changed. A suspended Save has not yet written the address, so the resumed pass
        // finds the same answer.
        const bool moved = R.ipAddress() != W.ipAddress() || R.port() != W.port();
        app::TitleHandOff titles;
        titles.writeTitles = [this](const AddrItem& item) { host_->writeDeviceChannelTitle(item); };

        // The first pass did this before it was suspended; a resumed one must not repeat it.
        if (!resumed) {
            if (!isNewItem && (R.pushNotify != 0 || R.systemNotify != 0) && moved) {
                // The registration is dropped while the stored entry still carries its old address
                // and port. W is cleared along with R so that the two agree when W is copied over
                // R later.
                host_->unRegServerPush(stored);
                R.pushNotify = 0;
                R.systemNotify = 0;
                W.pushNotify = 0;
                W.systemNotify = 0;
                host_->reloadTable();
            }
            isNeedUpdateSyncTime = false;
            if (R.ivsSupport != W.ivsSupport) host_->setBNeedReloadTable();
        }

        if (isNewItem) {
            if (isConfirmed() || W.webServerID == 0xFFFD) {
                app::copyAddrItem(W, R, false, titles);
            } else {
                // Nothing confirmed was read from this address, so just the form's own values go
                // into the new entry.
                R.setName(W.name());
                R.setIpAddress(W.ipAddress());
                R.setPort(W.port());
                R.setUserName(W.userName());
                R.setPassword(W.password());
                R.avOption = W.avOption.load();
                if (isQualityCell) R.quality = W.quality.load();
            }
        } else {
            const bool renamed = R.name() != W.name();
            const bool typeChanged = R.webServerID != W.webServerID || !equalNoCase(R.deviceName(), W.deviceName());
            // Just kinds 1 and 2 wait, and for a new name or type. A resumed Save does not wait
            // again, even if another exchange has begun meanwhile, so it cannot be put off
            // repeatedly.
            if ((R.deviceKind == 1 || R.deviceKind == 2) && (renamed || typeChanged) && !resumed &&
                host_->isCloudAvailable() && host_->cloudSyncProcess()) {
                // The account's entry changes while an exchange runs: the Save goes on when the
                // exchange has ended, so the exchange does not overwrite the change.
                host_->showActivityView(2);
                // Set before the wait is registered, so an end reported straight away still finds
                // the Save waiting. R's name, address and account are untouched at this point, and
                // the resumed pass works out the differences anew.
                bApplyWaitCloudSync = true;
                host_->waitLastSyncEnd(std::static_pointer_cast<DetailTableViewController>(shared_from_this()));
                return;
            }
            // Unlike folders and multi views, an entry resets the filter for a change of case
            // alone too.
            if (renamed) {
                isNeedUpdateSyncTime = true;
                host_->setBNeedResetFilter();
            }
            if (typeChanged) isNeedUpdateSyncTime = true;

            if (moved) {
                // Runs while the stored entry still has its old address, before the new one is
                // written below.
                host_->removeEntryData(stored);
                if (R.isInitEvent) {
                    R.isInitEvent = 0;
                    R.setStaticType({});
                    R.ivsCH = 1;
                    R.staticCH = 1;
                    R.eventCH = 0xFFFF;
                }
                R.setCgiPlayCHStr({});
                R.setCgiPlayShowCHStr({});
                R.setPDVRCamera(nullptr);
                if (renamed) {
                    host_->setBNeedReloadTable();
                    host_->setBNeedResetFilter();
                }
                if (isConfirmed()) {
                    app::copyAddrItem(W, R, false, titles);
                } else {
                    // The reset precedes the setters so that the typed values are written last and
                    // stand.
                    app::resetAddrItem(R);
                    R.setName(W.name());
                    R.setIpAddress(W.ipAddress());
                    R.setPort(W.port());
                    R.setUserName(W.userName());
                    R.setPassword(W.password());
                    // Needs the new address in place, as the UUID to check is read from R.
                    if (R.deviceKind == 3) host_->onlineUUIDCheck(R.ipAddress());
                    if (!W.userEncrypt().empty()) {
                        R.setUserEncrypt(W.userEncrypt());
                        R.setPasswordEncrypt(W.passwordEncrypt());
                    }
                }
                R.accountRemind = 0;
                host_->setBNeedReloadTable();
            } else {
                // Both differences are noted before R takes the new account; they are needed again
                // after the copy.
                const bool userChanged = R.userName() != W.userName();
                const bool passwordChanged = R.password() != W.password();
                if (userChanged) {
                    R.accountRemind = 0;
                    R.permitDoor = 255;
                }
                if (passwordChanged) R.accountRemind = 0;
                if (renamed) {
                    host_->setBNeedReloadTable();
                    host_->setBNeedResetFilter();
                } else if (typeChanged) {
                    host_->setBNeedReloadTable();
                }
                if (isConfirmed()) {
                    app::copyAddrItem(W, R, false, titles);
                } else if (W.webServerID == 0xFFFD) {
                    // Changed in W ahead of the copy, so R receives 2 instead of 3; other values
                    // pass as they are.
                    if (W.streamPath == 3) W.streamPath = 2;
                    app::copyAddrItem(W, R, false, titles);
                } else {
                    // Address and port are unchanged here, so what R already knows about its
                    // device is kept.
                    R.setName(W.name());
                    R.setUserName(W.userName());
                    R.setPassword(W.password());
                }
                // Cleared after the copy, so a value brought over from W cannot survive a changed
                // account.
                if (userChanged || passwordChanged) R.bSkipCGILogin = 0;
            }
        }

        if (R.supportArm != W.supportArm || (R.supportArm == 1 && W.supportArm == 1 && R.armValue != W.armValue))
            host_->setBNeedReloadTable();
        // A new name or type stamps the entry; a new address or password alone does not.
        if (isNeedUpdateSyncTime) R.modifyTime = uint32_t(current_utc_time());

        if (W.userEncrypt().empty()) {
            host_->setBNeedReloadTable();
            // The run takes the stored entry, which by now holds the new account and outlives the
            // working copy that finishClose releases.
            encryptItem = stored;
        }
    }

    // Set before the form closes, so the new state is in place when editorDidClose is called.
    // Cancel leaves the state at 2 or 3, and a Save in any other state does not alter it.
    const int state = host_->iViewState();
    if (state == kHomeAdding) {
        host_->setIViewState(kHomeAdded);
        host_->setBNeedReloadTable();
    } else if (state == kHomeEditing) {
        host_->setIViewState(kHomeEdited);
    }
    if (applyButton_) applyButton_->setEnabled(false);
    // The account is encrypted once; the form closes when the page has ended.
    if (encryptItem && startEncryption(encryptItem, false)) return;
    // Reached when no encryption is needed or another run is already under way. A run started here
    // closes the form itself, from hanleWebMsg.
    closeView(true);
}

// Drops the typed changes of an existing entry but keeps what was read from its device: the
// connection method, if address and port still match, and the channel titles.
void DetailTableViewController::cancelAction() {
    endEditing();
    if (page() == Page::Entry && !isNewItem && currentItem) {
        if (auto stored = host_->curProcessItem()) {
            AddrItem& R = *stored;
            AddrItem& W = *currentItem;
            if (isGetType && R.ipAddress() == W.ipAddress() && R.port() == W.port() && R.connectMethod != W.connectMethod) {
                R.connectMethod = W.connectMethod.load();
                R.nattMethod = W.nattMethod.load();
            }
            if (std::shared_ptr<const app::DVRCameraTable> read = W.pDVRCamera()) {
                if (app::takeDVRTitles(R, std::make_shared<app::DVRCameraTable>(*read))) {
                    host_->writeDeviceChannelTitle(R);
                }
                if (auto table = R.pDVRCamera()) {
                    // The marks are cleared in a fresh copy that replaces the table, so holders of
                    // the old one do not see it change under them.
                    auto cleared = std::make_shared<app::DVRCameraTable>(*table);
                    for (auto& row : *cleared) row.changed = 0;
                    R.setPDVRCamera(std::move(cleared));
                }
            }
        }
    }
    if (cancelButton_) cancelButton_->setEnabled(false);
    closeView(true);
}

void DetailTableViewController::closeView(bool animated) {
    // Save, Cancel, a push and the end of an encryption run can all arrive here; the first one
    // closes and the rest are ignored. The flag also makes handleSyncCloud drop a late report.
    if (closing_) return;
    closing_ = true;
    endEditing();
    // The capture may end much later, so the callback holds the form weakly and does nothing if it
    // has gone.
    std::weak_ptr<ViewController> weak = weak_from_this();
    afterPreviewCapture([weak, animated] {
        if (auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock())) self->finishClose(animated);
    });
}

void DetailTableViewController::finishClose(bool animated) {
    if (page() == Page::Rule || isFacePage()) {
        // The rule page was pushed over the scenario screen, the face pages over the face
        // screen: they leave by popping.
        closeMessageAlertView();
        // Pops just when this form is on top; otherwise the pop would remove a screen lying above
        // it.
        if (auto* nav = navigationController(); nav && nav->topViewController() == this) nav->popViewController(animated);
        return;
    }
    if (page() == Page::Entry) currentItem.reset();
    childView.reset();
    // The completion can run after the presenter has let go of the form, so it holds both host and
    // form until editorDidClose has been called.
    std::shared_ptr<DetailFormHost> host = host_;
    auto keep = shared_from_this();
    closeMessageAlertView();
    if (presentingViewController() || (navigationController() && navigationController()->presentingViewController())) {
        dismiss(animated, [host, keep] { host->editorDidClose(); });
    } else {
        host->editorDidClose();
    }
}

// A push has to wait while a rule is being sent or a preview snapshot is taken; otherwise an open
// search screen decides.
bool DetailTableViewController::canHandlePushNotification() {
    // The rule page's Save runs on the scenario screen's worker.
    if (page() == Page::Rule && scenarioController && scenarioController->bNetworkAction) return false;
    if (host_->isPreviewSnapshotRun()) return false;
    PushAwareScreen* search = searchScreenOver(*this);
    return !search || search->canHandlePushNotification();
}

void DetailTableViewController::handlePushNotification() {
    // The rule page goes with the scenario screen under it, which leaves for the home screen.
    if (page() == Page::Rule && scenarioController) {
        if (auto* screen = dynamic_cast<PushAwareScreen*>(scenarioController.get())) {
            screen->handlePushNotification();
            return;
        }
    }
    // The search screen handles the push first, while it is still on the stack. Popping back then
    // puts this form on top, which finishClose requires before it pops a face page.
    if (PushAwareScreen* search = searchScreenOver(*this)) search->handlePushNotification();
    if (auto* nav = navigationController()) nav->popToViewController(this, false);
    closeView(true);
}
