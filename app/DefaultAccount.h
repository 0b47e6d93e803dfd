// The default-account warning of the home screen: a supervisor who logs in with the devices'
// factory account is asked to change it; the change runs on the device through the user-account
// CGI and is stored in the address book. The login thread waits in handleDefaultAccount for the
// outcome. Also the home screen's alert for access the user denied to the program.
//
// Threads: handleDefaultAccount runs on the login thread; the change on a worker of the
// session; everything else on the main thread. The state fields are atomics or guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Database.h"
#include "app/DeviceSession.h"
#include "app/SettingsSeam.h"
#include "compat/Clock.h"

// What the warning uses of the home screen, the tablet root and the delegate. Main thread.
class AccountWarningScreens {
public:
    struct Button {
        std::string title;
        bool cancelStyle = false;
        std::function<void()> action;  // may be empty: the button only closes the alert
    };
    virtual ~AccountWarningScreens() = default;
    virtual bool isPad() const { return false; }
    // Presents an alert (from the home screen on a phone, from the tablet root on a tablet).
    virtual void presentAlert(const std::string& title, const std::string& message, std::vector<Button> buttons) {}
    virtual void showActivityView(int kind) {}
    virtual void removeActivityView() {}
    // The home screen's handleAlertClick:withCancelClick: (121 opens the account screen or ends
    // the warning, 122 the system settings).
    virtual void handleAlertClick(int alertId, bool cancel) {}
    // The account screen in use: the tablet root's, or the phone's top screen.
    virtual std::shared_ptr<AccountTableLink> accountScreen() { return nullptr; }
    // Phone: pops the top screen (not animated) and releases the account screen.
    virtual void popAccountScreen() {}
    // The delegate's write path (execSQL:withBackupFlag:).
    virtual bool execSQL(const std::string& sql, const db::Params& params, bool backupFlag) { return false; }
    virtual std::string strOK() const { return "OK"; }
    virtual std::string strCancel() const { return "Cancel"; }
    virtual std::string preferLang() const { return "en"; }
};

namespace app {

// The factory account a device ships with: the settings VISTAMOOR_FACTORY_USER and
// VISTAMOOR_FACTORY_PASSWORD when set and not empty, else "admin" and "vovad". Read at each
// call, so a changed setting counts at once.
std::string kDefaultUser();
std::string kDefaultPassword();

// Whether the entry's account is to be warned about: exactly "admin" with the factory password,
// or with any password on a device with enciphered authentication.
bool isDefaultAccount(const std::string& userName, const std::string& password, bool encryptAuth);

// The "User denied access" alert of a kind (0 photos, 1 notifications, 2 camera, 3 microphone,
// 4 cellular data, 5 location); nothing for other kinds. Texts are localised.
struct DeniedAlert {
    std::string title, message, goTitle, cancelTitle;
};
std::optional<DeniedAlert> deniedAlert(int kind, const std::string& preferLang, const std::string& strCancel);

}  // namespace app

class DefaultAccountFlow {
public:
    DefaultAccountFlow(DeviceSession& session, std::shared_ptr<AccountWarningScreens> screens);

    // Login thread. Warns about a default account and waits until the warning has ended.
    // `item` null: the phone's curLoginItem.
    void handleDefaultAccount(const AddrItemPtr& item);
    // Main thread.
    void DisplayDefaultAccountAlert(const AddrItemPtr& item);
    void applyAccountModify(const std::string& user, const std::string& password);
    void cancelAccountModify();
    void finishModifyAccountCGIRequestThread();
    void DisplayDeviceSettingDenied(int kind);
    // Teardown: a login waiting for the warning's outcome goes on as if the warning had ended,
    // so the session can join it. Any thread.
    void releaseWait();
    // The worker's body; public so the change can be run and checked on its own.
    void modifyAccountCGIRequestThread();

    std::atomic<int32_t> iActModifyRet{1};
    std::atomic<bool> bAccountModifying{false};
    std::atomic<bool> actionAlert{false};  // the warning alert, or the account screen it opened, is up
    std::atomic<bool> bAlertShow{false};
    void setCurLoginItem(const AddrItemPtr& item);
    AddrItemPtr curAccountModifyItem() const;

private:
    AddrItemPtr target() const;
    void notifyChange();

    DeviceSession& session_;
    std::shared_ptr<AccountWarningScreens> screens_;
    mutable std::mutex lock_;
    compat::CondVar changed_;
    AddrItemPtr curAccountModifyItem_;
    AddrItemPtr curLoginItem_;
};
