// What the web-page screen asks of the program. Main thread unless said otherwise.
#pragma once

#include <memory>
#include <string>

struct AppSettingContent;
class AppCloudInfo;
struct SearchDeviceRecord;
namespace app {
class WebPageSnapshotLink;
}
namespace kit {
class ViewController;
}

namespace cloud {

class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // ---- (screen) operations below this line

    // ---- (bridge) operations below this line
    // -- Also declared by the screen's part, with these signatures: when both meet, keep one copy.
    // The program's settings and their write (false when not written); null without a database.
    virtual AppSettingContent* appSettings() { return nullptr; }
    virtual bool writeAppSettings() { return false; }
    // The cloud account's state; null without a database.
    virtual AppCloudInfo* cloudInfo() { return nullptr; }
    // The application's activity overlay (kinds of the delegate's status texts).
    virtual void showActivityView(int kind) {}
    virtual void hideActivityView() {}
    // The home screen synchronises the address book (syncUpdateToServer:withManual:).
    virtual void syncUpdateToServer(int withActivity, int manual) {}
    // Stops the snapshot loop when it runs.
    virtual void stopSnapshot() {}
    // Ends the program with `status`.
    virtual void exitProcess(int status);
    // -- The bridge's own. The defaults reach the running program through its application
    // delegate (without one they do nothing and answer null or false).
    // The cloud configuration, written with its backup copy.
    virtual bool writeCloudConfig();
    virtual bool isCloudAvailable();
    virtual bool isPad();
    // The home screen: take over the account the page logged in with; continue with a device
    // the wizard set up (view state 15).
    virtual void syncWithNewAccount(bool withActivity);
    virtual void continueWithSetupDevice(const SearchDeviceRecord& record);
    // A cloud action of the account client without its activity view (3: synchronise).
    virtual void doCloudAction(int action);
    // The snapshot loop: `page` hears its pictures; the folder its pictures are written into.
    virtual void startSnapshot(std::weak_ptr<app::WebPageSnapshotLink> page, const std::string& description);
    virtual bool isSnapshotRunning();
    virtual std::string snapshotFile();
    virtual std::string snapshotFolder();
    // The QR-code scanner over `requester` (its text comes back through QRCodeReturnTarget);
    // and its end.
    virtual void openQRCodeScanner(const std::shared_ptr<kit::ViewController>& requester);
    virtual void qrCodeScannerClosed(const std::shared_ptr<kit::ViewController>& requester);
};

}  // namespace cloud
