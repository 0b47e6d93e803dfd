// What the web-page screen asks of the program. Main thread unless said otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class AddrItem;
class AppCloudInfo;
class DeviceSession;
struct AppSettingContent;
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

    // -- Used by the screen and the bridge alike.
    // The program's settings and their write (false when not written); null without a database.
    virtual AppSettingContent* appSettings() { return nullptr; }
    virtual bool writeAppSettings() { return false; }
    // The cloud account's state; null without a database.
    virtual AppCloudInfo* cloudInfo() { return nullptr; }
    // The application's activity overlay (kind 0: loading) and its removal.
    virtual void showActivityView(int kind) {}
    virtual void hideActivityView() {}
    // The home screen synchronises the address book (syncUpdateToServer:withManual:).
    virtual void syncUpdateToServer(int withActivity, int manual) {}
    // Stops the snapshot loop when it runs.
    virtual void stopSnapshot() {}
    // Ends the program (agreement Cancel).
    virtual void exitProcess(int status);
    // -- The screen's own.

    // The preferred language code and the push token text (none before registration).
    virtual std::string preferLang() { return "en"; }
    virtual std::optional<std::string> pushToken() { return std::nullopt; }

    // What the pages are told about the phone.
    struct PhoneFacts {
        std::string name;      // the user-visible name
        std::string model;     // the model text (after "Apple ")
        std::string timeZone;  // the time zone's name
        bool hasCamera = true;
        std::optional<std::array<uint8_t, 4>> gateway;  // the Wi-Fi network's default gateway
        int widthIncrease = 0;  // the wide-layout phone's extra width (0: none)
        std::string bundleName = "Vistamoor", bundleVersion;
    };
    virtual PhoneFacts phoneFacts() { return {}; }

    // Where the pages are: settings of the installation.
    struct WebSites {
        std::string informationURL;  // plain http: the maker's information page
        std::string makerHost;       // its host: followed links to it open videoLink instead
        std::string videoLink;
        std::string supportMail;     // the address of "mailto" links
        std::string accountHost;     // "host[:port]" of the account service (https)
        std::string cloudCAFile;     // PEM trust anchors of the account service; empty: the system's
    };
    virtual WebSites webSites() { return {}; }

    // The tunnel's port on 127.0.0.1 for the entry (looked up as the session does), or -1.
    virtual int tunnelLocalPort(const AddrItem& entry) { return -1; }

    // Tablets: the page in a navigation of its own as a floating panel of the root screen (type 0
    // the web frame, 1 the advanced-page frame, 5 the wizard frame), faded in with the root's
    // controls off; false when the program shows it otherwise. closePanel fades it out, then runs
    // `closed`.
    virtual bool openPanel(std::shared_ptr<kit::ViewController> panel, int viewType) { return false; }
    virtual bool closePanel(std::shared_ptr<kit::ViewController> panel, std::function<void()> closed) {
        return false;
    }
    // Tablets: the home screen shows the notification (handlePushNotification: 0).
    virtual void homeHandlePushNotification() {}
    // The agreement or privacy page went: the home screen resumes its start-up.
    virtual void agrentmentFinished() {}
    // The screen no longer hears the snapshot pictures (it goes).
    virtual void unregisterWebPageScreen() {}
    // The screen's brightness (0-1) and the one the program keeps (screenLight).
    virtual void setScreenBrightness(double level) {}
    virtual double screenLight() { return 0.5; }
    // The backup temporary folder (the page's snapshot pictures live in its "cloud").
    virtual std::string backupTempPath() { return {}; }
    // Hands an address to the system (the maker's video, a mail).
    virtual void openURL(const std::string& url);

    // ---- (bridge) operations below this line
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

    // ---- (setup) operations below this line
    // -- The set-up pages' network worker. The application's network-busy mark
    // (setIsNetworkBusy:).
    virtual void setIsNetworkBusy(bool busy);

    // ---- (tunnel) operations below this line
    // -- The tunnels, device requests and camera Wi-Fi set-up. The defaults reach the tunnel
    // library and the running program's home screen.
    // The screen's own tunnel to a device being set up (NATT_Connect over the relay, port 554,
    // setting flag 1, with the registration code and key): 1 with *socket set, else 0. Worker.
    virtual int nattConnectForSetup(int* socket, const std::string& host, const std::string& captcha,
                                    const std::string& key);
    virtual int nattGetStatus(const std::string& host);
    virtual int nattGetLocalPort(const std::string& host);
    // May wait several seconds: called on a thread of its own.
    virtual int nattClose(const std::string& host);
    // The id of the tunnel the library last reported dropped while a web page was in front.
    virtual std::string droppedWebNATTID();
    // The home screen's device session and an address-book entry by UUID; null without them.
    virtual DeviceSession* deviceSession();
    virtual std::shared_ptr<AddrItem> addrItemFromUUID(const std::string& uuid);
    // The Wi-Fi network's default gateway (first octet first); none when there is no Wi-Fi path.
    virtual std::optional<std::array<uint8_t, 4>> wifiGateway();
    // The phone is on Wi-Fi (reachability), and the Wi-Fi network's name (fetchSSIDInfo).
    virtual bool isOnWiFi();
    virtual std::optional<std::string> fetchSSIDInfo();
    // A location permission request of the program is pending / it has a location manager.
    virtual bool isLocationRequestPending() { return false; }
    virtual bool hasLocationManager() { return true; }
    // DisplayDeviceSettingDenied: of the home screen.
    virtual void displayDeviceSettingDenied(int kind);
    // The camera's factory account of its access-point mode (VISTAMOOR_CAMERA_AP_ACCOUNT).
    virtual std::pair<std::string, std::string> cameraAPAccount();
    // Asks the live view to read its device's access point (startCGIThread: with 35); it
    // answers the page in front through finishGetSSIDCGIThread. False when no live view is up.
    virtual bool askLiveViewForAccessPoint();
    // The notification the program handles now: its MAC address and message.
    struct CurrentNotification {
        std::string mac, message;
    };
    virtual CurrentNotification currentNotification();
};

}  // namespace cloud
