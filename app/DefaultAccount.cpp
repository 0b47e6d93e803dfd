/*
 * Warns when an entry still uses the factory account and replaces that account on the device, in
 * the entry and in the address book. handleDefaultAccount shows the alert on the main run loop and
 * blocks its caller while both bAccountModifying and actionAlert are set. The user's answer either
 * clears those flags or leads to applyAccountModify, whose task sends the requests to the device
 * and posts the outcome back to the main loop. The new name and password travel between these
 * steps in the session's pending account, and the result code in iActModifyRet. Whichever path
 * ends the flow has to clear the flags and then call notifyChange, or the caller keeps waiting.
 */
#include "app/DefaultAccount.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/AddrItem.h"
#include "app/ErrorTexts.h"
#include "compat/Log.h"
#include "device/CGIRecords.h"
#include "device/CGIReplyRecords.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"

using namespace ZKV;

namespace app {

namespace {
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : fallback;
}
}  // namespace

std::string kDefaultUser() { return setting("VISTAMOOR_FACTORY_USER", "admin"); }
std::string kDefaultPassword() { return setting("VISTAMOOR_FACTORY_PASSWORD", "vovad"); }

bool isDefaultAccount(const std::string& userName, const std::string& password, bool encryptAuth) {
    // With encryptAuth set the password is not compared, so the factory user name alone makes the
    // account a default one.
    return userName == kDefaultUser() && (password == kDefaultPassword() || encryptAuth);
}

std::optional<DeniedAlert> deniedAlert(int kind, const std::string& preferLang, const std::string& strCancel) {
    static const char* const kWhat[] = {
        "The user has denied the application access to their Photos.",
        "The user has closed push notification.",
        "The user has denied the application access to their camera.",
        "The user has denied the application access to their microphone.",
        nullptr,
        "The user has denied the application access to their location.",
    };
    // The bounds match the six slots of kWhat. Slot 4 is null because that kind has its own title
    // and message below, so it must not reach the table lookup.
    if (kind < 0 || kind > 5) return std::nullopt;
    DeniedAlert a;
    if (kind == 4) {
        a.title = kit::localized("Cellular Data is Turned Off for this mobile device");
        a.message = kit::localized("You can turn on cellular data in mobile device Settings.");
    } else {
        a.title = kit::localized("User denied access");
        a.message = kit::localized(kWhat[kind]) + " " + kit::localized("Please open it in iPhone Settings.");
    }
    a.goTitle = kit::localized("Go");
    std::string lang = preferLang;
    std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
    // The whole lower-cased code is compared: "zh-Hant" and "EN" take the caller's caption, while
    // a longer code such as "zh-Hant-TW" gets the literal "Cancel".
    a.cancelTitle = lang == "zh-hant" || lang == "en" ? strCancel : "Cancel";
    return a;
}

}  // namespace app

namespace {

// Copies `text` into a 32-byte pending field when it fits with its terminator.
bool storePending(char (&field)[32], const std::string& text) {
    // At most 31 characters fit, since the terminator takes the last of the 32 bytes. A longer
    // text leaves the field as it was.
    if (text.size() >= sizeof field) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

DefaultAccountFlow::DefaultAccountFlow(DeviceSession& session, std::shared_ptr<AccountWarningScreens> screens)
    : session_(session), screens_(screens ? std::move(screens) : std::make_shared<AccountWarningScreens>()) {}

void DefaultAccountFlow::setCurLoginItem(const AddrItemPtr& item) {
    std::lock_guard guard(lock_);
    curLoginItem_ = item;
}

AddrItemPtr DefaultAccountFlow::curAccountModifyItem() const {
    std::lock_guard guard(lock_);
    return curAccountModifyItem_;
}

AddrItemPtr DefaultAccountFlow::target() const {
    std::lock_guard guard(lock_);
    // The entry being modified takes precedence; the login entry serves only while there is none.
    return curAccountModifyItem_ ? curAccountModifyItem_ : curLoginItem_;
}

void DefaultAccountFlow::notifyChange() {
    // The flags are changed before this call. Taking the lock means a waiter has either not tested
    // them yet or is already waiting, so the wake-up cannot fall between its test and its sleep.
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

void DefaultAccountFlow::handleDefaultAccount(const AddrItemPtr& item) {
    iActModifyRet = 1;
    {
        std::lock_guard guard(lock_);
        curAccountModifyItem_ = item;
    }
    // target() takes lock_ itself, so the block above has to release it first. A null item falls
    // back to the current login entry here.
    AddrItemPtr entry = target();
    if (!entry || !app::isDefaultAccount(entry->userName(), entry->password(), entry->bEncryptAuth == 1)) return;
    // Set before the alert goes up, so that an early answer, which clears it, is not overwritten.
    bAccountModifying = true;
    // The loop below ends as soon as actionAlert is false, and it is the alert's display that sets
    // it, so the alert has to be up before the waiting starts.
    kit::RunLoop::main().postAndWait([this, entry] { DisplayDefaultAccountAlert(entry); });
    // The user answers at leisure: wait, checking once a second and at every change.
    std::unique_lock lock(lock_);
    while (bAccountModifying && actionAlert) changed_.waitFor(lock, std::chrono::seconds(1));
}

void DefaultAccountFlow::DisplayDefaultAccountAlert(const AddrItemPtr& item) {
    screens_->removeActivityView();
    bAlertShow = true;
    const bool encrypted = item->bEncryptAuth == 1;
    std::vector<AccountWarningScreens::Button> buttons;
    // Modify leaves both wait flags set: the blocked caller stays blocked until the modification
    // ends or is cancelled.
    buttons.push_back({kit::localized("Modify"), false, [this, item, encrypted] {
                           screens_->handleAlertClick(121, false);
                           if (encrypted)
                               if (auto screen = screens_->accountScreen()) screen->setCurItem(item);
                       }});
    buttons.push_back({kit::localized(encrypted ? "Cancel" : "Remind me later"), true, [this, item] {
                           // Marked before the wait is released, so the caller finds the login
                           // already cancelled when it wakes.
                           item->bCancelLogin = true;
                           actionAlert = false;
                           screens_->handleAlertClick(121, true);
                           bAlertShow = false;
                           bAccountModifying = false;
                           if (!screens_->isPad()) screens_->showActivityView(0);
                           notifyChange();
                       }});
    // Set before the alert is presented; afterwards it could overwrite the false written by a
    // quick answer.
    actionAlert = true;
    screens_->presentAlert("", kit::localized("Please be advised to modify the default account to ensure your information security."),
                           std::move(buttons));
}

void DefaultAccountFlow::applyAccountModify(const std::string& user, const std::string& password) {
    app::PendingAccount pending = session_.pendingAccount();
    storePending(pending.chActModifyUser, user);
    storePending(pending.chActModifyPwd, password);
    // Stored before the task starts, because the worker and its finish step read the account from
    // the session and get no arguments.
    session_.setPendingAccount(pending);
    screens_->showActivityView(0);
    session_.startTask([this] { modifyAccountCGIRequestThread(); });
}

// Runs the device requests one after another and stops at the first that does not answer 1. The
// result is 1 for success, 0 without an entry, -2 when a user level forbids the change, -96 when
// the name is taken, or else the failing request's own code.
void DefaultAccountFlow::modifyAccountCGIRequestThread() {
    AddrItemPtr entry = target();
    const app::PendingAccount pending = session_.pendingAccount();
    int ret = 1;
    // Captures ret by reference, so it stores the value current at the call. The store precedes
    // the post because the main-loop step reads iActModifyRet.
    auto finish = [&] {
        iActModifyRet = ret;
        kit::RunLoop::main().post([this] { finishModifyAccountCGIRequestThread(); });
    };
    if (!entry) {
        ret = 0;
        return finish();
    }
    // Entries with this flag are first asked for the user's level. Only level 0 may go on; any
    // other ends with -2 before the accounts are touched.
    if (entry->bSkipCGILogin == 1) {
        _tagZKV_LOGINCGI login{};
        login.defaultMultiStream = 3;
        login.defaultSingleStream = 3;
        ret = session_.normalCGIRequest(0, 0, entry, nullptr, &login);
        // Copied out before the record is released.
        const uint16_t level = login.wUserLevel;
        freeLoginRecord(&login);
        if (ret != 1) return finish();
        if (level != 0) {
            ret = -2;
            return finish();
        }
    }
    // Keeping the factory name needs a single request: the account list is not searched and the
    // removal of the old user is skipped.
    if (std::string(pending.chActModifyUser, strnlen(pending.chActModifyUser, sizeof pending.chActModifyUser)) ==
        app::kDefaultUser()) {
        ret = session_.normalCGIRequest(25, 38, entry, nullptr, nullptr);
        return finish();
    }
    auto list = std::make_unique<_tagZKV_Account>();
    *list = _tagZKV_Account{};
    ret = session_.normalCGIRequest(25, 37, entry, nullptr, list.get());
    if (ret != 1) return finish();
    // The count comes from the device's reply, so it is limited to the rows the record has. A
    // negative count becomes 0 and the name is then treated as new.
    const int rows = std::clamp(list->iCount, 0, kAccountRows);
    const auto* found = std::find_if(list->row, list->row + rows, [&](const auto& row) {
        return strncmp(row.chUser, pending.chActModifyUser, sizeof row.chUser) == 0;
    });
    // The order of the cases matters. An unknown name is sent as new; a known one is refused with
    // -96 under encrypted authentication, whatever its level, and otherwise with -2 unless its
    // level is 0.
    if (found == list->row + rows) {
        ret = session_.normalCGIRequest(25, 39, entry, nullptr, nullptr);
    } else if (entry->bEncryptAuth == 1) {
        ret = -96;
    } else if (found->iLevel != 0) {
        ret = -2;
    } else {
        // The user exists as a supervisor: the pending password must log in as that user.
        *list = _tagZKV_Account{};
        ret = session_.normalCGIRequest(25, 41, entry, nullptr, list.get());
    }
    // The new supervisor is in place: the old user goes.
    if (ret == 1) ret = session_.normalCGIRequest(25, 40, entry, nullptr, nullptr);
    finish();
}

void DefaultAccountFlow::finishModifyAccountCGIRequestThread() {
    AddrItemPtr entry = target();
    // Copied because iActModifyRet is overwritten below while the branches still need the result.
    const int ret = iActModifyRet;
    const std::string ok = screens_->strOK();
    if (ret == 1 && entry) {
        iActModifyRet = -12;
        const app::PendingAccount pending = session_.pendingAccount();
        // The entry and its row get the new account before cancelAccountModify() releases the
        // waiting caller, which therefore continues with the new credentials. The three bound
        // values follow the order of the question marks.
        entry->setUserName(pending.chActModifyUser);
        entry->setPassword(pending.chActModifyPwd);
        screens_->execSQL("UPDATE ADDRESSBOOK2 SET FIELD_USERNAME=?, FIELD_PASSWORD=? WHERE FIELD_UUID=?",
                          {std::string(pending.chActModifyUser), std::string(pending.chActModifyPwd), entry->uuid()},
                          true);
        cancelAccountModify();
        if (screens_->isPad()) {
            screens_->removeActivityView();
            if (auto screen = screens_->accountScreen()) screen->closeAction();
        }
        return;
    }
    screens_->removeActivityView();
    if (ret == -96) {
        // The account screen stays open for another name; the login keeps waiting.
        screens_->presentAlert("", kit::localized("This username already exists on your device."), {{ok, false, {}}});
        return;
    }
    if (screens_->isPad())
        if (auto screen = screens_->accountScreen()) screen->closeAction();
    std::string message;
    // A result of -2 stays in iActModifyRet and has its own text; the remaining failures are
    // folded into 0 and one general message.
    if (ret == -2) {
        message = app::errTOString(-2, entry.get());
    } else {
        iActModifyRet = 0;
        message = kit::localized("Failed to modify account!");
    }
    // The waiting caller is released only when the user presses OK, not when the alert appears.
    screens_->presentAlert("", message, {{ok, false, [this] { cancelAccountModify(); }}});
}

// The common end of the flow, after success as well as after failure. Both wait flags are cleared
// before notifyChange(), so the woken caller sees them false and leaves its loop.
void DefaultAccountFlow::cancelAccountModify() {
    bAlertShow = false;
    actionAlert = false;
    bAccountModifying = false;
    if (!screens_->isPad()) {
        screens_->popAccountScreen();
        screens_->showActivityView(0);
    }
    notifyChange();
}

// Ends the wait without touching the screens, and leaves bAlertShow as it is.
void DefaultAccountFlow::releaseWait() {
    bAccountModifying = false;
    actionAlert = false;
    notifyChange();
}

void DefaultAccountFlow::DisplayDeviceSettingDenied(int kind) {
    auto alert = app::deniedAlert(kind, screens_->preferLang(), screens_->strCancel());
    // A kind outside 0 to 5 has no alert, so nothing is shown and bAlertShow keeps its value.
    if (!alert) return;
    bAlertShow = true;
    // Clicks are reported with 122, where the default-account alert uses 121. The wait flags are
    // not involved, so this alert holds no caller back.
    screens_->presentAlert(alert->title, alert->message,
                           {{alert->goTitle, false, [this] { screens_->handleAlertClick(122, false); }},
                            {alert->cancelTitle, true, [this] { screens_->handleAlertClick(122, true); }}});
}
