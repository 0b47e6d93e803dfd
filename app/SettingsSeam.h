// What the address book and the session use of the device-settings screens.
#pragma once

#include <memory>

class AddrItem;

// The device-detail form (DetailTableViewController).
class DetailTableLink {
public:
    virtual ~DetailTableLink() = default;
    // A cloud synchronisation the form waited for has ended; the form goes on with its work.
    // Main thread.
    virtual void handleSyncCloud() {}
    // The share action (cloud action 7) the form started has ended, well or not; the form reads
    // the result from the account's state. Main thread.
    virtual void handleShareSwitch() {}
};

// The account screen (AccountTableViewController). Its apply calls the home screen's
// applyAccountModify with the new user name and password, its cancel cancelAccountModify.
class AccountTableLink {
public:
    virtual ~AccountTableLink() = default;
    // The entry of a device with enciphered authentication. Main thread.
    virtual void setCurItem(const std::shared_ptr<AddrItem>& item) {}
    // Closes the screen (tablet). Main thread.
    virtual void closeAction() {}
};
