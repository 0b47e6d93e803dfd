// The home screen's own prompts (firmware upgrade, set-up continuation, new version, empty
// password) and the dispatchers every alert and action-sheet answer goes through.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "app/FileUtilities.h"
#include "app/FirmwareUpgrade.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "device/CGIReplyRecords.h"
#include "kit/Application.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "app/PushAwareScreen.h"
#include "playback/screens/PBCalendarViewController.h"
#include "playback/screens/PBTimelineSearchViewController.h"
#include "ui/home/DLOptionTableViewController.h"
#include "ui/home/TSAssetsViewController.h"
#include "ui/home/AddressbookViewController.h"

namespace {

// Replaces the first "%s" only and inserts the argument as it is, so a percent sign in a disk name
// does no harm, as it could in a printf pattern. "Disk %s full" with "HD1" gives "Disk HD1 full";
// a translation without "%s" comes back unchanged and the argument is dropped.
std::string format1(const std::string& pattern, const std::string& argument) {
    const size_t at = pattern.find("%s");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + argument + pattern.substr(at + 2);
}

std::shared_ptr<kit::AlertAction> action(const std::string& title, bool cancel, std::function<void()> fn) {
    return kit::AlertAction::create(title, cancel ? kit::AlertAction::Style::Cancel : kit::AlertAction::Style::Default,
                                    [fn = std::move(fn)](kit::AlertAction&) { fn(); });
}

}  // namespace

// Shows one of two alerts: a plain notice when the device is already upgrading, else the question
// whether to upgrade. Both end in handleAlertClick, except that the notice calls it only during a
// login. The activity view taken down here for a login is put back when the user answers.
void AddressbookViewController::DisplayUpgradeAlert(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    if (bLoginUpgradeFWAlert) removeActivityView();
    bAlertShow = true;
    // Kept by value for the answer, which comes after this method has returned and the member may
    // have changed.
    const bool fromLogin = bLoginUpgradeFWAlert;
    // OK on this notice counts as consent during a login: it passes 108 with cancel false, just as
    // Yes does on the question below.
    if (item->fwUpgrding) {
        auto alert = std::make_shared<kit::AlertController>(
            "", kit::localized("Upgrading device firmware... Please try later."));
        alert->addAction(action(strOK(), false, [this, fromLogin] {
            if (fromLogin) {
                showActivityView(0);
                handleAlertClick(108, false);
            }
            bAlertShow = false;
        }));
        showAlert(alert);
        return;
    }
    const auto record = item->pUpGradeFW();
    home::UpgradePromptInput in;
    in.hasRecord = record != nullptr;
    // All that the message needs is copied out inside this block, so the lock is released before
    // the text is made and the alert shown. Without a record the other fields keep their defaults.
    if (record) {
        // The tracking thread writes the record under its lock.
        std::lock_guard guard(app::upGradeFWLock(record.get()));
        in.atLogin = record->bLastFirmware == 1;
        in.hasDiskInfo = record->pHDDInfo != nullptr;
        if (record->pHDDInfo)
            in.diskName.assign(record->pHDDInfo->chDiskText,
                               strnlen(record->pHDDInfo->chDiskText, sizeof record->pHDDInfo->chDiskText));
        // strnlen stops at the size of the array, so a version that fills it without a closing
        // zero is not read past its end.
        in.firmwareVersion.assign(record->chTargetVersion,
                                  strnlen(record->chTargetVersion, sizeof record->chTargetVersion));
    }
    in.webServerID = item->webServerID;
    const home::PromptText text = home::upgradePromptMessage(in);
    auto alert = std::make_shared<kit::AlertController>(item->name(), format1(kit::localized(text.key), text.argument));
    const bool fromNotification = iViewDidAction == home::kDidUpgradeAlert;
    if (!fromNotification) {
        actionAlert = alert;
        actionAlertUp = true;
    }
    // The id is fixed now, but 108 stands for three askers: handleAlertClick looks at the same
    // three flags again to tell them apart, so they must still be set when the answer comes.
    const int alertId = (bLoginUpgradeFWAlert || bVideoUpgradeFWAlert || bCheckUpgradeFWAlert) ? 108 : 109;
    // The alert is forgotten before the answer is handled, while bAlertShow is cleared last, so it
    // stays true throughout the handling.
    auto answer = [this, alertId, fromLogin](bool cancel) {
        actionAlert.reset();
        actionAlertUp = false;
        if (fromLogin) showActivityView(0);
        handleAlertClick(alertId, cancel);
        bAlertShow = false;
    };
    const bool skip = in.atLogin;
    alert->addAction(action(delegate_.strYes.empty() ? "Yes" : delegate_.strYes, false, [answer] { answer(false); }));
    // "Skip" changes the label only; the answer is still a cancel.
    alert->addAction(action(skip ? kit::localized("Skip") : (delegate_.strNo.empty() ? "No" : delegate_.strNo), true,
                            [answer] { answer(true); }));
    showAlert(alert);
}

void AddressbookViewController::DisplayStartupPrompt() {
    // One such prompt at a time: bWizardAlert stays set until handleAlertClick gets a plan with
    // clearWizardAlert.
    if (bWizardAlert) return;
    const int32_t action = delegate_.appSettings ? delegate_.appSettings->startupAction : 0;
    const std::string message = action == 3 ? "Do you want to continue WiFi setup?"
                                            : "Do you want to continue Nuzo setup?";
    bAlertShow = true;
    bWizardAlert = true;
    auto alert = std::make_shared<kit::AlertController>("", kit::localized(message));
    // The local `action` above hides the helper of that name, hence the leading colons.
    alert->addAction(::action(strOK(), false, [this] { handleAlertClick(111, false); }));
    alert->addAction(::action(strCancel(), true, [this] { handleAlertClick(111, true); }));
    showAlert(alert);
}

void AddressbookViewController::DisplayVersionPrompt(const std::optional<std::string>& text) {
    // Only a missing text stops the prompt; an empty one would still show an alert.
    if (!text) return;
    bAlertShow = true;
    auto alert = std::make_shared<kit::AlertController>("", *text);
    alert->addAction(action(kit::localized("Update"), false, [this] { handleAlertClick(112, false); }));
    alert->addAction(action(kit::localized("Skip this version"), true, [this] { handleAlertClick(112, true); }));
    showAlert(alert);
}

void AddressbookViewController::newVersionUpdate(const std::string& version, const std::string& notes) {
    // Stored before the prompt goes up, because SkipVersion later takes the version from here and
    // does nothing if it is empty.
    offeredVersion_ = version;
    DisplayVersionPrompt(kit::localized("New Version") + " " + version + "\n" + notes);
}

void AddressbookViewController::startAutoUpgradeFW(const std::shared_ptr<AddrItem>& item) {
    // The list is searched for this very object, so an item that is not in it starts no upgrade,
    // even if another entry describes the same device.
    if (!item || std::find(store_->list.begin(), store_->list.end(), item) == store_->list.end()) return;
    beginUpgrade(item);
}

// Starts an upgrade with a new record, which takes the place of one the item already had. The
// mode, the record and isUpgradeFW are all set before the task starts, so the thread finds them
// ready. If no record can be made, the item stays as it was.
void AddressbookViewController::beginUpgrade(const std::shared_ptr<AddrItem>& item) {
    auto record = app::newUpGradeFWRecord();
    if (!record) return;
    record->iUpgradeMode = 30;
    item->setPUpGradeFW(record);
    item->isUpgradeFW = 1;
    // The task captures `screens_` and the item but not `this`; the shared pointer keeps the item
    // alive while the thread works, even if it leaves the list.
    session_->startTask([screens = screens_, item] { screens->autoUpgradeFWThread(item); });
}

void AddressbookViewController::answerLiveUpgradePrompt(const std::shared_ptr<AddrItem>& item, bool accepted) {
    // Cleared before the null check, so that a call without an item still ends the prompt's state;
    // handleAlertClick relies on this when the live screen is gone.
    bVideoUpgradeFWAlert = false;
    if (!item) return;
    if (!accepted) {
        // Set before the write, so the refusal is part of what is written. The record is dropped
        // after that, as no upgrade will use it.
        item->fwSkip = 1;
        store_->writeAddrItremDB(*item, 0);
        reloadTable();
        item->setPUpGradeFW(nullptr);
        return;
    }
    auto record = item->pUpGradeFW();
    if (!record) {
        record = app::newUpGradeFWRecord();
        if (!record) return;
        item->setPUpGradeFW(record);
    }
    {
        // Unlike in beginUpgrade, the record may be one the item already carried and another
        // thread may be using, so the mode is changed under its lock.
        std::lock_guard guard(app::upGradeFWLock(record.get()));
        record->iUpgradeMode = item->fwUpgrding ? 31 : 30;  // a device already upgrading is only tracked
    }
    item->isUpgradeFW = 1;
    bNeedReloadTable = true;
    session_->startTask([screens = screens_, item] { screens->autoUpgradeFWThread(item); });
}

void AddressbookViewController::closeMessageAlertView() {
    // The alert is dismissed only if it is marked as shown, but the flag and the pointer are
    // cleared either way, so a second call finds nothing to do.
    if (bMessageAlertShow && messageAlert) messageAlert->dismiss(false);
    bMessageAlertShow = false;
    messageAlert.reset();
}

void AddressbookViewController::handleExportFail(bool resume) {
    showSimpleAlert("", kit::localized("There are no app that can open the item."));
    removeExportFile();
    // The export pick has nothing left to hand on.
    cancelExport();
    if (resume) resumePlaybackAfterSheet();
}

void AddressbookViewController::resumePlaybackAfterSheet() {
    if (!home::resumesPlaybackAfterSheet(iActionSheetForTopView, iPlayType)) return;
    // The timeline screen is held weakly; if it has gone, or the container is another kind of
    // screen, nothing is resumed.
    if (auto screen = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(pbTimelineContainer.lock()))
        screen->resumePlayback();
}

void AddressbookViewController::endPlaybackAlerts() {
    // The state is read afresh here, so after an alert it is the one left behind by the alert's
    // action.
    if (!home::playbackAlertsApply(iViewState(), iPlayType)) return;
    if (auto screen = std::dynamic_pointer_cast<screens::PBTimelineSearchViewController>(pbTimelineContainer.lock()))
        screen->endExternalAlertView();
}

// The common end of the alerts. home::alertPlan turns the id, the answer and the state into one
// action and a set of clean-up flags; the switch carries out the action and the lines after it do
// the clean-up. A case must therefore leave with break, never with return, or flags such as
// bAlertShow could stay set.
void AddressbookViewController::handleAlertClick(int alertId, bool cancel) {
    // Read before the switch, since an action may change it: EmptyPasswordCancel can set
    // kStateList.
    const int32_t state = iViewState();
    const home::AlertPlan plan = home::alertPlan(alertId, cancel, state);
    switch (plan.action) {
    case home::AlertDo::ConfirmDelete:
        confirmDeleteSelected();
        break;
    case home::AlertDo::DeselectRow:
        deselectSelectedRow();
        break;
    case home::AlertDo::FollowNotification:
        followNotification();
        break;
    case home::AlertDo::EndPushMessage:
        bPushNotifyMessage = false;
        bPushAlertShow = false;
        delegate_.stopMsgAudio();
        break;
    case home::AlertDo::LoginUpgradeAnswer:
        // The three askers of alert 108, tested in a fixed order, so a login wins if more than one
        // flag is set. At a login the answer is only noted, in bAutoUpgradeFW or in the item's
        // fwSkip, and nothing is started or written here.
        if (bLoginUpgradeFWAlert) {
            if (!cancel)
                bAutoUpgradeFW = true;
            else if (auto item = curLoginItem())
                item->fwSkip = 1;
        } else if (bVideoUpgradeFWAlert) {
            // With no live screen left there is no item to answer for; the null item makes
            // answerLiveUpgradePrompt clear bVideoUpgradeFWAlert and return.
            if (auto live = videoController())
                live->handleAutoUpgradeFW(!cancel);
            else
                answerLiveUpgradePrompt(nullptr, !cancel);
        } else if (bCheckUpgradeFWAlert) {
            answerCheckUpgradePrompt(!cancel);
        }
        break;
    case home::AlertDo::UpgradeNotified:
        upgradeNotifiedDevice();
        break;
    case home::AlertDo::DropNotifiedRecord:
        if (delegate_.appNotification && delegate_.appNotification->macAddr) {
            // A device whose upgrade is under way (isUpgradeFW 1) keeps its record, as its thread
            // works with it.
            if (auto item = lookForItemWithMac(*delegate_.appNotification->macAddr); item && item->isUpgradeFW != 1)
                item->setPUpGradeFW(nullptr);
        }
        break;
    case home::AlertDo::ClearStartupAction:
        if (delegate_.appSettings) {
            delegate_.appSettings->startupAction = 0;
            delegate_.writeAppSettings(false);
        }
        break;
    case home::AlertDo::OpenWizard:
        openScreen(screens_->makeWebPage(5), home::kStateWizardPage, "the set-up wizard page");
        break;
    case home::AlertDo::EmptyPassword:
        applyEmptyPassword();
        break;
    case home::AlertDo::EmptyPasswordCancel: {
        // iViewNextState names the step that asked for the password. Counting and the event list
        // go back to the plain list, the push switch only has its table reloaded, and the other
        // steps need no more than the item being let go.
        const int32_t next = iViewNextState;
        if (next == home::kNextCounting || next == home::kNextEventList) {
            deselectSelectedRow();
            ResetViewStatus(false);
            setIViewState(home::kStateList);
        } else if (next == home::kNextPushSwitch) {
            reloadTable();
        }
        curProcessItem.reset();
        break;
    }
    case home::AlertDo::ImportMailedFile:
        importXMLFile();
        break;
    case home::AlertDo::MailExport:
        openMailComposer(false);
        break;
    case home::AlertDo::RemoveExportFile:
        removeExportFile();
        cancelExport();
        resumePlaybackAfterSheet();
        break;
    case home::AlertDo::OpenMakerSite:
        if (auto* application = kit::Application::shared(); application && !delegate_.config().makerSiteURL.empty())
            application->openURL(delegate_.config().makerSiteURL);
        break;
    case home::AlertDo::OpenAccountScreen:
        openAccountScreen();
        break;
    case home::AlertDo::EndAccountModify:
        account_->bAccountModifying = false;
        break;
    case home::AlertDo::OpenStore:
        if (const auto& check = delegate_.services().versionCheck) {
            const std::string url = check->updateURL();
            if (auto* application = kit::Application::shared(); application && !url.empty()) application->openURL(url);
        }
        break;
    case home::AlertDo::SkipVersion:
        // A skipped version stays skipped across launches: it lives in the settings row.
        if (delegate_.appSettings && !offeredVersion_.empty()) {
            delegate_.appSettings->skipUpdateVersion = offeredVersion_;
            delegate_.writeAppSettings(true);
        }
        break;
    default:
        // The system settings are not part of this program.
        if (plan.action != home::AlertDo::Nothing)
            vm_log_warning("AddressbookViewController: alert %d has no screen", alertId);
        break;
    }
    // The clean-up waits until the action has run, because the actions still use these things:
    // ImportMailedFile the mailed file, LoginUpgradeAnswer the upgrade flags, the empty-password
    // actions iViewNextState.
    if (plan.deleteMailedFile) deleteMailedFile();
    if (plan.endPlaybackAlerts) endPlaybackAlerts();
    if (plan.clearUpgradeFlags) bLoginUpgradeFWAlert = bCheckUpgradeFWAlert = false;
    if (plan.clearWizardAlert) bWizardAlert = false;
    // A plan that leads to upgradeNotifiedDevice has to leave this flag off, or the kNextUpgrade
    // set there would be wiped before the list comes back.
    if (plan.clearNextState) iViewNextState = home::kNextNone;
    if (plan.clearPushAlert) bPushAlertShow = false;
    if (plan.clearAlertShow) bAlertShow = false;
}

// Sheet 100 adds something: in folder mode index 0 makes a group and the others pick items for
// one; elsewhere 0 opens the wizard, 1 the QR scan and the rest the empty editor. Sheet 101 hands
// on the export: index 0 mails it, the others offer it to another app. Other ids only clear
// bAlertShow.
void AddressbookViewController::handleActionSheetClick(int sheetId, bool cancel, int otherButtonIndex) {
    bAlertShow = false;
    if (sheetId == 100 && !cancel) {
        if (listMode() == home::kModeFolders) {
            bGroupEdit = otherButtonIndex == 0;
            if (bGroupEdit)
                InsertButtonPressed(false);
            else
                enterGroupAddItemMode();
        } else if (otherButtonIndex == 0) {
            openScreen(screens_->makeWebPage(5), home::kStateWizardPage, "the set-up wizard page");
        } else if (otherButtonIndex == 1) {
            delegate_.displayQRCodeScanView(shared_from_this(), true);
        } else {
            // Written before InsertButtonPressed here as in folder mode, so a true left by an
            // earlier group edit does not carry over.
            bGroupEdit = false;
            InsertButtonPressed(false);
        }
    }
    if (sheetId == 101) {
        if (cancel) {
            removeExportFile();
            cancelExport();
            resumePlaybackAfterSheet();
        } else if (otherButtonIndex == 0) {
            openMailComposer(true);
        } else if (!presentExportOpenIn(*view())) {
            // The failure path also removes the file, cancels the pick and resumes playback, as
            // Cancel does above.
            handleExportFail(true);
        }
    }
}

void AddressbookViewController::handleEmptyPassword(const std::shared_ptr<AddrItem>& item) {
    // Kept until the answer, when applyEmptyPassword stores the password in this item. Which step
    // then goes on depends on iViewNextState, so that has to be set by the time the user answers.
    curProcessItem = item;
    bAlertShow = true;
    auto alert = std::make_shared<kit::AlertController>(kit::localized("Enter Password"), "");
    alert->addTextField([](kit::TextField& field) {
        field.secureTextEntry = true;
        field.setPlaceholder(kit::localized("Current password"));
    });
    // The action belongs to the alert, so a shared pointer in it would make the two keep each
    // other alive.
    std::weak_ptr<kit::AlertController> weak = alert;
    alert->addAction(action(strOK(), false, [this, weak] {
        auto a = weak.lock();
        const std::string text = a && !a->textFields().empty() ? a->textFields().front()->text() : std::string();
        // Filled before alert 115 is handled, because applyEmptyPassword takes the text from here.
        passwordInput = text.empty() ? std::nullopt : std::optional<std::string>(text);
        handleAlertClick(115, false);
    }));
    alert->addAction(action(kit::localized("Cancel"), true, [this] { handleAlertClick(115, true); }));
    showAlert(alert);
}

// The empty-password prompt was confirmed: the password is stored (bound, so any character
// is kept as typed) and the step that asked for it is taken up again.
void AddressbookViewController::applyEmptyPassword() {
    const std::string text = passwordInput.value_or(std::string());
    // Emptied at once, so the typed text is not left behind for a later prompt.
    passwordInput.reset();
    // A copy of its own, because most cases below reset curProcessItem and go on using the item.
    auto item = curProcessItem;
    if (!item || !home::passwordAcceptable(text)) {
        if (iViewNextState == home::kNextPushSwitch) reloadTable();
        showSimpleAlert("", kit::localized("Invalid password!"));
        curProcessItem.reset();
        return;
    }
    item->setPassword(text);
    item->modifyTime = uint32_t(current_utc_time());
    // The values follow the order of the question marks. The time is unsigned in the item but
    // signed in the row: from 2147483648 on it is stored as a negative number, so a reader has to
    // cast it back to uint32_t.
    delegate_.execSQL("UPDATE ADDRESSBOOK2 SET FILELD_MODIFYTIME=?, FIELD_PASSWORD=? WHERE FIELD_UUID=?",
                      {int32_t(item->modifyTime.load()), text, item->uuid()}, true);
    const int32_t next = iViewNextState;
    // The item may have left the list while the prompt was up; it then still becomes the login
    // item, but neither the login nor the download starts.
    const bool inList = std::find(store_->list.begin(), store_->list.end(), item) != store_->list.end();
    switch (next) {
    case home::kNextLive:
    case home::kNextPushDownload:
        setCurLoginItem(item);
        curProcessItem.reset();
        if (inList && next == home::kNextLive) doLoginAction(true, false);
        if (inList && next == home::kNextPushDownload) doPushNotifyDL();
        break;
    case home::kNextPlayback:
        curProcessItem.reset();
        bTimelineSearch = true;
        bLoginUpdateDB = false;
        item->bLoginUpdateDB = 0;
        setCurLoginItem(item);
        PlayButtonClicked(item);
        break;
    case home::kNextPushSwitch:
        curPushItem = item;
        curProcessItem.reset();
        pushSwitched();
        break;
    case home::kNextCounting:
        // In this case and the next curProcessItem is not reset here, unlike in the others.
        prepareEntryQuery(item);
        countingCGIRequestThread(item, {}, {});
        break;
    case home::kNextEventList:
        eventLogCGIRequestThread(item);
        break;
    default:
        curProcessItem.reset();
        break;
    }
}

// "View" on the event alert: the screen in front closes itself for the notification and its
// return takes it up (pendingNotificationLogin); on the list the home screen opens it at once.
void AddressbookViewController::followNotification() {
    // Set before any screen is told to close, so the flag is already there for whatever runs on
    // the way back. It stays set even in a state for which the switch does nothing.
    delegate_.isPushNotifyLogin = true;
    auto* nav = navigationController();
    auto popToHome = [nav] {
        if (nav) nav->popToRootViewController(true);
    };
    // A screen that answers for notifications closes itself; any other screen is popped.
    auto closeFront = [&](PushAwareScreen* screen) {
        if (screen)
            screen->handlePushNotification();
        else
            popToHome();
    };
    switch (iViewState()) {
    case home::kStateList:
        handlePushNotification(false);
        break;
    case home::kStateLive:
        if (auto live = videoController()) live->handlePushNotification(false);
        break;
    case home::kStateEditorNew:
    case home::kStateEditMode:
        closeFront(pushAwareScreen(editController));
        break;
    case home::kStateSettings:
        closeFront(pushAwareScreen(appSettingController));
        break;
    case home::kStateInfoPage:
    case home::kStateEventList:
    case home::kStatePushLog:
    case home::kStateWizardPage:
    case home::kStateWizardNewEntry:
    case home::kStateTimeline:
        closeFront(frontPushAwareScreen());
        break;
    case home::kStateGallery:
        // The screen on top is checked, not just the state, since something else may lie over the
        // gallery; in that case everything is popped.
        if (auto* gallery = nav ? dynamic_cast<TSAssetsViewController*>(nav->topViewController()) : nullptr)
            gallery->handlePushNotification();
        else
            popToHome();
        break;
    case home::kStateDownloadOptions:
        if (auto page = std::dynamic_pointer_cast<DLOptionTableViewController>(timeSearchView))
            page->handlePushNotification();
        else
            popToHome();
        break;
    case home::kStateClipPlayback:
        // Within clip playback iPlayType tells who started it: 1 is answered by the home screen
        // itself, 7 by the download options page, and 2, 6 and 8 are popped. Other values leave
        // the screen as it is.
        switch (iPlayType) {
        case 1:
            handlePushNotification(true);
            break;
        case 7:
            if (auto page = std::dynamic_pointer_cast<DLOptionTableViewController>(timeSearchView))
                page->handlePushNotification();
            else
                popToHome();
            break;
        case 2:
        case 6:
        case 8:
            popToHome();
            break;
        default:
            break;
        }
        break;
    case home::kStatePlaybackFromLive:
        closeMailView();
        // Set before the calendar closes its playback and the stack is popped, so both find it.
        bReturnRoot = true;
        if (auto calendar = std::dynamic_pointer_cast<screens::PBCalendarViewController>(pbCalendarScreen.lock()))
            calendar->closeCGIPlaybackView();
        popToHome();
        break;
    case home::kStateExportPick:
    case home::kStateAddToFolderPick:
        // The pick ends first; after that the notification is handled as on the plain list.
        cancelExport();
        handlePushNotification(false);
        break;
    default:
        break;
    }
    bPushAlertShow = false;
}

std::shared_ptr<AddrItem> AddressbookViewController::lookForItemWithMac(const std::string& mac) const {
    for (const auto& e : store_->list) {
        const std::string m = e->macAddress();
        // Letter case is ignored but separators count: "aa:bb" finds "AA:BB", not "AABB". The
        // lengths are compared first, so the start of an address does not match. The first hit
        // wins, and an empty `mac` would match an entry whose own is empty.
        if (m.size() == mac.size() && strncasecmp(m.c_str(), mac.c_str(), m.size()) == 0) return e;
    }
    return nullptr;
}

void AddressbookViewController::upgradeNotifiedDevice() {
    const AppPushNotify* n = delegate_.appNotification.get();
    if (!n || n->action != 3 || !n->macAddr) return;
    auto item = lookForItemWithMac(*n->macAddr);
    if (!item) return;
    // When the device's own live view is open, the upgrade does not begin here: kNextUpgrade is
    // noted first and the view is then popped, so the return to the list finds the request. In
    // other cases the upgrade starts at once.
    if (iViewState() == home::kStateLive && item == curLoginItem()) {
        iViewNextState = home::kNextUpgrade;
        if (auto* nav = navigationController()) nav->popToRootViewController(false);
        return;
    }
    beginUpgrade(item);
}
