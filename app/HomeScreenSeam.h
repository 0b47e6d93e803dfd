// What the application delegate tells and asks the home screen (AddressbookViewController).
// The home screen registers itself with the delegate when it loads; until then every notice
// is skipped. Operations run on the main thread unless their comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/LiveViewSeam.h"

struct SearchDeviceRecord;

namespace kit {
class AlertController;
}

class HomeScreenLink {
public:
    virtual ~HomeScreenLink() = default;

    // Lifecycle notices.
    virtual void stopNetworkTimer() {}
    virtual void handleAppResginActive() {}
    virtual void handleResignActive() {}
    virtual void handleBecomeActive(bool longAbsence, bool withSnapshot) {}
    virtual void cancelAppDownload() {}
    virtual void handleWebInBackGround() {}
    virtual void handleAppInBackGround() {}
    virtual void releasePlayFileItem() {}
    // The program ends: settings edited on a page and not yet written are written now.
    virtual void applyPendingSettings() {}
    virtual void loadAddressbookGroupTable() {}
    // The network changed (the network status asks).
    virtual void handleNetworkChanged() {}
    // The "User denied access" alert of a kind (4: cellular data is off for the program).
    virtual void DisplayDeviceSettingDenied(int kind) {}
    // The QR-code scanner's results for the home screen: a decoded text, the Manual and the
    // album buttons.
    virtual void onQRCodeAddReturn(const std::string& text) {}
    virtual void onQRCodeManualReturn() {}
    virtual void onQRCodeShowImagePicker() {}
    // An entry read from a code waits for the editor, which opens when the scanner closes.
    virtual bool hasQRCodeProcessItem() const { return false; }
    virtual void InsertButtonPressed(bool withSender) {}

    // Files handed to the program: an exchange file to import (the home screen asks first; the
    // file is the delegate's emailFilePath), the end of a hand-over that brought nothing, and
    // the clip of a clip archive to play, one channel or by the channel choice.
    virtual void importAction(const std::string& fileName) {}
    virtual void handleImportFileEnd() {}
    virtual void playAction() {}
    virtual void playChannelChoose() {}
    // The store offers a newer version (newVersionUpdate:notes:).
    virtual void newVersionUpdate(const std::string& version, const std::string& notes) {}

    // Notifications.
    virtual void pushNotification() {}
    virtual void failToRegisterForRemoteNotification() {}
    virtual bool bDocInterActionStatus() const { return false; }

    // Read and set from the background countdown's thread as well: implementations keep these
    // in atomics.
    virtual int32_t iViewState() const { return 0; }
    virtual void setBCancelUpGradeFW(bool cancel) {}
    // The entry a launching application asked for is forgotten (the return to it).
    virtual void clearLaunchLoginItem() {}
    // The live view, or null before the first login. Any thread.
    virtual std::shared_ptr<LiveViewLink> videoController() const { return nullptr; }

    // The cloud account's address book, for the cloud engine and the web pages.
    // A reply of action 3, 4 or 5 (syncAddressbookWithServer:withAction:); any thread, applied
    // on the main thread while the caller waits; the account's action tells what follows.
    virtual void syncAddressbookWithServer(const std::string& reply, int action) {}
    // The account was unlinked: its own and buddy entries go.
    virtual void RemoveCloudDevice() {}
    // The cloud record store's account became usable or not: the side bar's cloud button follows.
    virtual void updateiCloudStatus() {}
    // The web pages chose another account: takes it over and synchronises (after an exchange
    // still running).
    virtual void syncWithNewAccount(bool withActivity) {}

    // --- The cloud account client's calls (main thread).
    virtual void resetFilterStatus() {}
    virtual void reloadTable() {}
    // A request starts: the list shows its pull-to-refresh (loading, unless `quiet`).
    virtual void cloudRefreshStarted(bool quiet) {}
    // A request ended: while the pull-to-refresh loads, the arm states are read again and its
    // animation ends once no arm reader and no online check runs.
    virtual void cloudRefreshEnded() {}
    // The account was unlinked: the pull-to-refresh goes.
    virtual void hidePullRefresh() {}
    // The application settings page, while the home screen shows it, reloads its table.
    virtual void refreshAppSettings() {}
    // An alert over the screen in front (the tablet's root on a tablet).
    virtual void presentAlert(std::shared_ptr<kit::AlertController> alert) {}
    // Push switches and arming: the arm state of every arm-capable entry is read again (after
    // a synchronisation), and the list's pull-to-refresh header shown or hidden.
    virtual void syncAllArmStatus() {}
    virtual void showPullRefresh(bool show) {}

    // --- The web pages' script bridge (main thread).
    // The set-up wizard's device: the home screen takes a copy and continues with it once the
    // page has closed (view state 15).
    virtual void setPSearchInfo(const SearchDeviceRecord& record) {}
    virtual void setIViewState(int32_t state) {}
};
