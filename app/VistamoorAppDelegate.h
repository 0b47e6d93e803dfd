// The one application-wide object: it runs the launch sequence, owns the database and its
// write path, the settings and cloud configuration, the channel-title store, the parsed
// notification and launch requests, the document folders and the screen metrics, and handles
// the lifecycle events (resign, background with its countdown, foreground, active, terminate)
// and the background fetch. Every subsystem reaches it through appDelegate().
//
// Its code is split by concern: VistamoorAppDelegate.cpp (launch and helpers),
// +Lifecycle.cpp (lifecycle events, countdown, fetch), +Storage.cpp (settings, configuration,
// address-book migrations, channel titles), +Notify.cpp (notifications, token, tone, dates).
//
// The application that launches the delegate must outlive it: the background countdown ends
// its task through it until the delegate stops the countdown (on termination or destruction).
//
// Threads: everything runs on the main thread except where a field is an atomic: those are
// also read or written by the background countdown, worker threads or library callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AddressBookConversion.h"
#include "app/AppCloudInfo.h"
#include "app/AppDatabase.h"
#include "app/AppPaths.h"
#include "app/AppPushNotify.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "app/HomeScreenSeam.h"
#include "app/JSONFileObject.h"
#include "app/LiveViewSeam.h"
#include "app/QRScannerSeam.h"
#include "app/SettingsSeam.h"
#include "kit/Application.h"

namespace app {
class BackgroundCountdown;
class SnapshotLoop;
class WebPageSnapshotLink;
}
class MediaSaver;

class VistamoorAppDelegate : public kit::ApplicationDelegate {
public:
    struct Config {
        app::AppPaths paths;
        std::string bundleName = "Vistamoor";
        std::string bundleIdentifier = "org.vistamoor.client";
        // The edition whose English users are offered the device-sort option.
        std::string editionIdentifier = "org.vistamoor.client";
        // Base URL of the maker's ping service (scheme and host).
        std::string pingServiceBase = "https://cloud.vistamoor.invalid";
        // The device's user-visible name; empty: the host name.
        std::string deviceName;
        // Folder of the notification tones; empty: "sounds" of the program's resources.
        std::string toneFolder;
        // Preferred languages, most preferred first; unset: from the locale environment.
        std::optional<std::vector<std::string>> preferredLanguages;
        // The maker's cloud services, left empty: then nothing is asked of them.
        // Host (and ":port") of the device-status service (HTTPS).
        std::string deviceStatusHost;
        // Host (and ":port", 80 when none) of the push server (plain HTTP).
        std::string pushServerHost;
        // Host (and ":port", 80 when none) of the push-log service (plain HTTP).
        std::string pushLogHost;
        // The store's lookup address and this application's store identifier (version check).
        std::string storeLookupURL;
        std::string storeID;
        // PEM file of trust anchors for the cloud services instead of the system's; empty: the
        // system's.
        std::string cloudCAFile;
        // The maker's web site, opened from device answers that point to it (alerts 100, 102).
        std::string makerSiteURL = "https://www.vistamoor.invalid";
    };

    VistamoorAppDelegate(Config config, AppServices services);
    ~VistamoorAppDelegate() override;
    VistamoorAppDelegate(const VistamoorAppDelegate&) = delete;
    VistamoorAppDelegate& operator=(const VistamoorAppDelegate&) = delete;

    // --- Lifecycle (kit::ApplicationDelegate), main thread.
    bool didFinishLaunching(kit::Application& app, const kit::LaunchOptions& options) override;
    void willResignActive(kit::Application& app) override;
    void didEnterBackground(kit::Application& app) override;
    void willEnterForeground(kit::Application& app) override;
    void didBecomeActive(kit::Application& app) override;
    void willTerminate(kit::Application& app) override;
    void didReceiveMemoryWarning(kit::Application&) override {}
    void performFetch(kit::Application& app, std::function<void(kit::BackgroundFetchResult)> completion) override;
    void didRegisterForRemoteNotifications(kit::Application& app, const std::vector<uint8_t>& deviceToken) override;
    void didFailToRegisterForRemoteNotifications(kit::Application& app, const std::string& error) override;
    void didReceiveRemoteNotification(kit::Application& app, const std::string& payload,
                                      std::function<void(kit::BackgroundFetchResult)> completion) override;

    // --- Helpers.
    void initNATTLib();
    // Any thread; only while the application is in the background.
    void CloseAllNATTConnect();
    void initNetworkDetect();
    void deleteTempData();
    void clearInboxPath();
    // Asks the cloud record store for the account; when usable and no cloud list exists yet it
    // fetches one quietly; the home screen then shows or hides its cloud button.
    void checkiCloudStatus();

    // --- Device records in the cloud record store (+Cloud.cpp). Main thread.
    // The entries made from the fetched records, in fetch order; none at launch and when the store
    // holds no record. They are not part of the address book.
    std::optional<std::vector<std::shared_ptr<AddrItem>>> iCloudDevices;
    // The list screen that hears the results (it clears this when it goes).
    std::weak_ptr<CloudRecordsView> cloudManagerView;
    // Fetches the records; unless quiet, with the activity view and a redraw of cloudManagerView.
    // A failed fetch leaves the list as it was.
    void fetchCloudData(bool quiet);
    // The index in iCloudDevices of the entry with that uuid; -1 without one, without a list or
    // without a usable account.
    int checkDeviceInCloud(const std::string& uuid) const;
    // Uploads the entry as a record; the result goes to cloudManagerView.
    void writeDeviceToiCloud(const std::shared_ptr<AddrItem>& entry);
    // Deletes the entry's record; on success the entry leaves iCloudDevices before the result
    // goes to cloudManagerView.
    void removeDeviceFromiCloud(const std::shared_ptr<AddrItem>& entry);
    // The notification tone has played.
    void stopMsgAudio() { isSndPlaying = false; }

    // --- Database.
    app::AppDatabase& database() { return database_; }
    std::string dataFilePath() const { return database_.dataFilePath(); }
    std::string dataFilePath2() const { return database_.dataFilePath2(); }
    bool isDBOpened() const { return database_.isDBOpened(); }
    int dbOldVersion() const { return database_.dbOldVersion(); }
    int dbVersion() const { return database_.dbVersion(); }
    bool execSQL(std::string_view sql, bool backupFlag) { return database_.execSQL(sql, backupFlag); }
    bool execSQL(std::string_view sql, const db::Params& params, bool backupFlag) {
        return database_.execSQL(sql, params, backupFlag);
    }
    bool execSQLBatch(const std::vector<db::SqlStatement>& statements, bool backupFlag) {
        return database_.execSQLBatch(statements, backupFlag);
    }
    void backupDB() { database_.backupDB(); }
    void checkDBValid(bool settings) { database_.checkDBValid(settings); }
    bool upDateAppLog(int type, const std::string& addrID, const std::optional<std::string>& text, bool add) {
        return database_.upDateAppLog(type, addrID, text, add);
    }
    void upDateBackupLog(const std::string&, bool) {}
    // One-time address-book migrations, each under the write lock.
    void changeAddrIDToUUID(AddressBookConversion& list);
    void updateGroupDBStructure();
    // After a failed load of the address book: the damaged file is kept aside and replaced by
    // the backup or an empty database, which then gets the launch's tables and the settings
    // and configuration held in memory. False when no usable database could be put in place.
    bool recoverDatabase();

    // --- Settings and cloud configuration.
    // 1 when the row had the old turbo form and must be rewritten, else 0.
    int readAppSettings();
    // Replaces the settings row in one transaction; answers whether it was written.
    bool writeAppSettings(bool backupFlag);
    void readAppConfig();
    bool writeAppConfig(int type, bool backupFlag);

    // --- Notifications and launch requests.
    void parseNotification(const compat::JsonValue& payload);
    bool parseLaunchInfo(std::string_view url);
    // Returns to the application that launched this one: the launch fields are cleared and its
    // address goes to the open-URL service. Only after a launch by another application.
    void BacktoLaunch();
    void audioFileHandle();
    void ParseDate(std::time_t date, int& year, int& month, int& day, int& hour, int& minute, int& second) const;
    std::time_t ComposeDate(int year, int month, int day, int hour, int minute, int second) const;

    // --- Channel titles, kept in jsonFile. Any thread (the login, download, preview and CGI
    // threads write titles); each does nothing before the launch has created jsonFile.
    // Gives the stored titles to the entries of `list` (the first entry of each uuid).
    void readDeviceChannelTitle(const std::vector<std::shared_ptr<AddrItem>>& list);
    // Stores the entry's non-empty titles of its channels 1..videoSupportCH.
    void writeDeviceChannelTitle(const AddrItem& entry);
    void removeDeviceChannelTitle(const AddrItem& entry);

    // --- Files handed to the program (+OpenFile.cpp). Main thread.
    // application:openURL:options: — a "file:" address of an exchange file (".xml") or a clip
    // archive (".avz"); answers whether the address was taken.
    bool openURL(const std::string& url);
    void doDownloadThread(const std::string& url);
    bool saveEmailFileWithData(const std::string& data, const std::string& fileName);
    void downloadCompleted();
    void downLoadThreadFinished();
    // The channel bit set of a recording file; false when it cannot be opened.
    bool importFileParseZKV(const std::string& path, uint32_t& chanRet);
    // The largest file taken over from another program.
    static constexpr size_t kMaxHandedFileBytes = size_t(256) << 20;
    std::string emailFilePath;         // the file being imported or played
    std::string nameOfDownloadedFile;  // its name as handed over
    std::atomic<bool> isDownloadDone{false};
    uint32_t emailFileCHMask = 0;      // channel bits of an opened clip

    // --- Web-page snapshot loop (+Snapshot.cpp). Main thread.
    // startSnapshot: pictures of the device the description names ("&"-separated: unused,
    // address, port, user, password, optional "1" for a recorder) until stopSnapshot; ignored
    // while a loop runs. The web-page screen learns of pictures and of the end.
    void startSnapshot(const std::string& description);
    void stopSnapshot();
    void finishSnapshotThread();
    void setWebPageScreen(std::weak_ptr<app::WebPageSnapshotLink> screen);
    // The web-page screen, when the home screen shows it, ends its Wi-Fi set-up for this device.
    void wifiEndWithMac(const std::string& mac);
    // The web-page screen while the home screen shows it, else null.
    std::shared_ptr<app::WebPageSnapshotLink> shownWebPage() const;
    std::string snapshotFile;  // the newest camera picture (not in recorder mode)
    std::string snapshotData;  // the description of the running loop
    std::string snapshotFolder;  // where the running (or last) loop writes its pictures

    // --- Links to the screens, set by them when they load (weak: the screens own themselves).
    void setAddrView(std::weak_ptr<HomeScreenLink> view);
    std::shared_ptr<HomeScreenLink> addrView() const;
    void setBkController(std::weak_ptr<TabletRootLink> root);
    std::shared_ptr<TabletRootLink> bkController() const;
    // The settings form whose share action (cloud action 7) runs: told when it has ended. Main thread.
    std::weak_ptr<DetailTableLink> detailView;
    void setScanViewCtrl(std::weak_ptr<QRScannerLink> scanner);
    std::shared_ptr<QRScannerLink> scanViewCtrl() const;

    // --- The QR-code scanner (+QRScan.cpp). The program sets the factory; without one there
    // is no scanner. Main thread.
    QRScannerFactory qrScannerFactory;
    // displayQRCodeScanView:: the scanner over `requester`'s view; `fromHome` when the home
    // screen asked (its Manual button), `passwordReset` for the application settings page.
    void displayQRCodeScanView(const std::shared_ptr<kit::ViewController>& requester, bool fromHome,
                               bool passwordReset = false);
    void scanDecodeString(const std::string& text);
    void scanViewRemoved();

    const Config& config() const { return config_; }
    const AppServices& services() const { return services_; }
    kit::Application* application() const { return app_; }
    // Ticks of the running background countdown so far (tests follow it).
    int countdownTicksDone() const;

    // --- Settings and state objects.
    std::unique_ptr<AppSettingContent> appSettings;  // null without a database
    std::unique_ptr<AppCustomInfo> appCustom;
    std::unique_ptr<AppCloudInfo> myCloud;  // null without a database
    std::unique_ptr<AppPushNotify> appNotification;
    std::unique_ptr<AppLaunchInfo> launchInfo;
    // The channel-title store on "avdevicech.json" in Documents. Created once by the launch,
    // before any thread that reads or writes titles exists, and kept until destruction.
    std::unique_ptr<JSONFileObject> jsonFile;
    std::atomic<bool> isICloudValid{false};

    // --- Localised texts.
    std::string strOK, strCancel, strClose, strView, strYes, strNo, strLoad, strSend, strVerify, strUnload,
        strConnect, strSave, strScan, strSetting, strProcessing, strBundleName;
    std::vector<std::string> arrMonth, arrMonthShort;

    // --- Document folders.
    std::string appBackupPath, appHomeCtrlPath, appCloudPath, appEmailBackupPath, appBackupTempPath,
        appPreviewTempPath, appMediaPath, devTestFilePath, appLOGOPath, appFacePath, appFaceLogPath;
    const app::AppPaths& paths() const { return config_.paths; }

    // --- Screen and device facts.
    float fOSVersion = 0;
    bool isPadModel = false;
    bool isIPhone6Style = false;
    float wWindow = 0, hWindow = 0;
    int32_t plusWidthIncrease = 0;
    bool isIphoneX = false;
    float padRightHeightReduce = 0;
    float fStatusHeight = 0;
    float bottomPadding = 0;
    float fMediaScale = 1;
    int32_t cpuCount = 1;
    bool isSupportH265HWDecode = true;
    // The one place the video area's settings come from: the screen facts above, the
    // hardware-decoding and recording-duration settings, the preview folder and its clean-up.
    decode::VideoEnvironment videoEnvironment() const;
    float screenLight = 0;
    std::string preferLang;
    bool isAccountModifyLang = false;
    bool isRightToLeftLayout = false;  // every view, search bar and navigation bar mirrored

    // --- Lifecycle.
    // Shared with the stream threads' hosts, which may still ask it while the program ends.
    const std::shared_ptr<std::atomic<bool>> resignActiveState = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>& isResignActive = *resignActiveState;
    bool isWillResignActive = false;  // will resign the active state; cleared when active again
    std::atomic<bool> isAppMustExit{false};
    std::atomic<kit::Application::BackgroundTaskId> bgTask{kit::Application::kInvalidBackgroundTask};
    std::optional<compat::Nanos> resignDate;  // program clock; phones only
    std::atomic<bool> isHandleStatusWithBk{false};
    bool isShouldHideLoading = false;
    bool isSpecialLoading = false;
    std::atomic<int32_t> iFetchCount{0};

    // --- Permission and usage flags, set by screens (some from their workers).
    PhotoAccessFlags photoAccess;  // isRequestPhotoAccess, isPhotoAlbumDenied; main thread
    std::atomic<bool> isRequestCameraAccess{false}, isRequestLocationAccess{false}, isPreviewInUse{false},
        isQRCodeScanUse{false}, isPreviewSnapshotRun{false}, isNetworkBusy{false};
    // The screen that asked not to be turned while isNetworkBusy is set (staticTopView); main thread.
    std::weak_ptr<kit::ViewController> staticTopView;

    // --- Notifications and launch requests.
    std::vector<uint8_t> tokenID;
    int32_t tokenLen = 0;
    std::optional<std::string> tokenIDStr;
    app::NotifyRateState notifyRate;  // lastPushInfo, lastNotifyDate, isFirstNotify
    std::atomic<bool> isSndPlaying{false};
    std::atomic<bool> isPushNotifyLogin{false}, isPushNotifyOpen{false}, isPushNotifyRemove{false},
        isPushNotifyProcess{false};
    std::atomic<bool> isLaunchFromOther{false};
    bool isLaunchForOpenFile = false;

    // --- Other state.
    std::atomic<bool> isNATTInit{false};
    std::atomic<bool> isSnapshotThreadRun{false}, isStopSnapshot{false};
    bool isMediaLocal = false;
    // The album saver of live recordings and snapshots, made at first use. Any thread.
    MediaSaver& mediaSaver();

private:
    std::once_flag mediaSaverOnce_;
    std::unique_ptr<MediaSaver> mediaSaver_;
    void prepareDocumentFolders();
    void openDatabase();
    // The launch's tables and clean-ups on a newly opened (or recovered) database. A recovered
    // one may not record every clip, so the clip folder is then not cleaned against it.
    void prepareDatabaseTables(bool clipCleanUp);
    void readLocalizedTexts();
    void handleLaunchOptions(const kit::LaunchOptions& options);
    // A launch for a handed-over file opens it once the launch is done.
    void openLaunchFile(const kit::LaunchOptions& options);
    void openClipArchive(const std::filesystem::path& archive);
    void applyScreenMetrics();
    void onCountdownTimeout();
    void onCountdownFinished(kit::Application::BackgroundTaskId task);
    void endBackgroundTask();
    void handleFetchReply(const HttpClient::Reply& reply);
    std::string deviceName() const;

    Config config_;
    AppServices services_;
    app::AppDatabase database_;
    kit::Application* app_ = nullptr;
    std::unique_ptr<app::BackgroundCountdown> countdown_;
    // Work queued to the main loop checks this before touching the delegate.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<app::SnapshotLoop> snapshotLoop_;
    mutable std::mutex linksMutex_;
    std::weak_ptr<HomeScreenLink> addrView_;
    std::weak_ptr<TabletRootLink> bkController_;
    std::weak_ptr<QRScannerLink> scanViewCtrl_;
    std::weak_ptr<kit::ViewController> qrcodeView_;
    std::shared_ptr<QRScannerDelegate> scanDelegate_;
    std::weak_ptr<app::WebPageSnapshotLink> webPage_;
};

// The process-wide delegate, set at the very start of launching; null before and after.
VistamoorAppDelegate* appDelegate();
