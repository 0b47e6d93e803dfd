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
    // What the script bridge uses of the program. The defaults reach the running program through
    // its application delegate (without one they do nothing and answer null or false), so any
    // host has them; tests give their own.
    virtual AppSettingContent* appSettings();
    virtual bool writeAppSettings();
    virtual AppCloudInfo* cloudInfo();
    // The cloud configuration, written with its backup copy.
    virtual bool writeCloudConfig();
    virtual bool isCloudAvailable();
    virtual bool isPad();
    // The application's activity overlay (kinds of the delegate's status texts).
    virtual void showActivityView(int kind);
    virtual void hideActivityView();
    // The home screen: take over the account the page logged in with; synchronise the address
    // book; continue with a device the wizard set up (view state 15).
    virtual void syncWithNewAccount(bool withActivity);
    virtual void syncUpdateToServer(int withActivity, int manual);
    virtual void continueWithSetupDevice(const SearchDeviceRecord& record);
    // A cloud action of the account client without its activity view (3: synchronise).
    virtual void doCloudAction(int action);
    // The snapshot loop: `page` hears its pictures; the folder its pictures are written into.
    virtual void startSnapshot(std::weak_ptr<app::WebPageSnapshotLink> page, const std::string& description);
    virtual void stopSnapshot();
    virtual bool isSnapshotRunning();
    virtual std::string snapshotFile();
    virtual std::string snapshotFolder();
    // The QR-code scanner over `requester` (its text comes back through QRCodeReturnTarget);
    // and its end.
    virtual void openQRCodeScanner(const std::shared_ptr<kit::ViewController>& requester);
    virtual void qrCodeScannerClosed(const std::shared_ptr<kit::ViewController>& requester);
    // Ends the program with `status`.
    virtual void exitProcess(int status);
};

}  // namespace cloud
