// The launch sequence and the delegate's small helpers.
#include "app/VistamoorAppDelegate.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/BackgroundCountdown.h"
#include "app/FileUtilities.h"
#include "app/LaunchRules.h"
#include "app/MediaSaver.h"
#include "app/SnapshotLoop.h"
#include "compat/Log.h"
#include "kit/Locale.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"

namespace {

// Set during launch and cleared by the destructor, so appDelegate() gives null outside that span.
// It is atomic because other threads may ask for it, but it does not keep the object alive.
std::atomic<VistamoorAppDelegate*> g_appDelegate{nullptr};

// The cast to unsigned char is needed: std::tolower is undefined for a negative char, as bytes
// above 127 are where char is signed.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

VistamoorAppDelegate* appDelegate() { return g_appDelegate.load(); }

// The parameter config is moved from first, so database_ must read config_.paths, and config_ has
// to stay declared ahead of database_. Later code calls services_.tunnel, services_.network and
// others without a null test and relies on withStandIns() to have filled them.
VistamoorAppDelegate::VistamoorAppDelegate(Config config, AppServices services)
    : config_(std::move(config)),
      services_(services.withStandIns()),
      database_(config_.paths),
      countdown_(std::make_unique<app::BackgroundCountdown>()) {}

// Built at the first request. Threads asking at the same moment wait for the one construction, and
// the reference is good only as long as the delegate lives.
MediaSaver& VistamoorAppDelegate::mediaSaver() {
    std::call_once(mediaSaverOnce_,
                   [this] { mediaSaver_ = std::make_unique<MediaSaver>(kit::PhotoLibrary::shared(), paths().documents); });
    return *mediaSaver_;
}

VistamoorAppDelegate::~VistamoorAppDelegate() {
    // Goes first, because the loop's reports call back into this object and need its other members
    // intact.
    snapshotLoop_.reset();  // stops and joins its worker
    countdown_->stop();
    VistamoorAppDelegate* self = this;
    // Clears the global pointer only if it still names this object, so a delegate launched later
    // keeps its place.
    g_appDelegate.compare_exchange_strong(self, nullptr);
}

// --- Launch sequence

bool VistamoorAppDelegate::didFinishLaunching(kit::Application& app, const kit::LaunchOptions& options) {
    // The order of the steps matters: flags are reset before the launch options set them, the
    // language and system version are known before the settings are read, and the database is open
    // before the rows and folders that depend on it. Setting app_ first serves the notification
    // callback, which tests it.
    app_ = &app;
    // The platform hands every application its data folder with Documents and a temporary
    // folder; here the program makes them itself.
    {
        // Errors go to ec instead of being thrown, and a folder that already exists is not an
        // error, so each launch can run this again.
        std::error_code ec;
        std::filesystem::create_directories(config_.paths.documents, ec);
        std::filesystem::create_directories(config_.paths.temporary, ec);
        // It holds the databases with device and cloud passwords: the owner's alone.
        for (const std::string* folder : {&config_.paths.home, &config_.paths.documents})
            std::filesystem::permissions(*folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
    }

    // 1.
    notifyRate.lastPushInfo.reset();
    app.setMinimumBackgroundFetchInterval(kit::Application::kMinimumFetchInterval);
    iFetchCount = 0;
    notifyRate.isFirstNotify = true;
    // Set early, so that code called by the later steps can already reach the delegate through
    // appDelegate().
    g_appDelegate = this;

    // 2.
    iCloudDevices.reset();
    isICloudValid = false;
    // Asked only after the two fields above are cleared; in the other order the reset could wipe
    // out the answer.
    checkiCloudStatus();

    // 3.
    isResignActive = false;
    isWillResignActive = false;
    isNATTInit = false;
    photoAccess.isRequestPhotoAccess = false;
    isRequestCameraAccess = isRequestLocationAccess = false;
    isPreviewInUse = isQRCodeScanUse = isAppMustExit = false;
    isSpecialLoading = isShouldHideLoading = false;
    setScanViewCtrl({});
    vm_log("didFinishLaunchingWithOptions");

    // 4.
    const kit::Screen& screen = kit::Screen::main();
    isSupportH265HWDecode = true;
    screenLight = static_cast<float>(screen.brightness());
    appCustom = std::make_unique<AppCustomInfo>();
    // True from a scale above 2: a screen of scale 3 qualifies, one of scale 2 does not.
    isIPhone6Style = screen.scale() > 2;

    // 5.
    fOSVersion = std::strtof(screen.systemVersion().c_str(), nullptr);
    isPadModel = screen.isTablet();
    cpuCount = 1;
    jsonFile = std::make_unique<JSONFileObject>(config_.paths.documents, "avdevicech.json");
    photoAccess.isPhotoAlbumDenied = false;
    services_.photoLibrary->requestAuth(photoAccess);

    // 6.
    const std::vector<std::string> languages =
        config_.preferredLanguages ? *config_.preferredLanguages : kit::preferredLanguages();
    // An empty list of languages gives an empty text, which the three rules below then have to
    // take.
    const std::string firstLanguage = languages.empty() ? std::string() : languages.front();
    preferLang = app::preferredLanguage(firstLanguage, fOSVersion);
    isAccountModifyLang = app::isAccountModifyLanguage(preferLang);
    isRightToLeftLayout = app::isRightToLeftEntry(firstLanguage);

    // 7.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Writing to a connection the other side has closed would otherwise end the whole process;
    // ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    // 8.
    appNotification.reset();
    tokenIDStr.reset();
    isPushNotifyLogin = isPushNotifyOpen = isPushNotifyRemove = isPushNotifyProcess = false;
    isNetworkBusy = isLaunchFromOther = isSnapshotThreadRun = isStopSnapshot = false;
    // This and the push flags above must be cleared before step 11, which sets them from the
    // launch options.
    isLaunchForOpenFile = false;
    isResignActive = isPreviewSnapshotRun = false;
    isSndPlaying = false;

    // 9. lockSQL lives with the database object.
    // 10.
    readLocalizedTexts();
    // 11.
    handleLaunchOptions(options);
    // Only posts the work. The file is opened on a later turn of the run loop, after
    // prepareDocumentFolders has set appBackupTempPath and emptied that folder; a file copied
    // there now would be deleted by it.
    openLaunchFile(options);
    // 12.
    tokenID.clear();
    tokenLen = 0;
    initNATTLib();

    // 13. Registration starts once the authorisation request ends without an error.
    std::weak_ptr<int> alive = alive_;
    app.requestNotificationAuthorization(
        kit::kAuthorizationBadge | kit::kAuthorizationSound | kit::kAuthorizationAlert,
        [this, alive](bool, const std::string& error) {
            // Whether the user granted the request is not looked at; registration depends on the
            // error text alone.
            if (!error.empty()) return;
            kit::runOnMain([this, alive] {
                if (alive.lock() && app_) app_->registerForRemoteNotifications();
            });
        });

    // 14.
    appBackupPath = config_.paths.document("Backup");
    app::createFolder(appBackupPath);

    // 15-20.
    openDatabase();
    if (readAppSettings() != 0) writeAppSettings(false);
    // Missing settings count as automatic locking switched off, so the idle timer is disabled in
    // that case too.
    if (!(appSettings && appSettings->autoLock)) app.setIdleTimerDisabled(true);
    // Overrides what readAppSettings has just loaded, so it has to follow it. Only English is
    // affected: the edition named in the configuration turns the sort display on and leaves the
    // direction alone, any other bundle turns both off.
    if (appSettings && equalsNoCase(preferLang, "en")) {
        if (config_.bundleIdentifier == config_.editionIdentifier) {
            appSettings->deviceSortDisplay = true;
        } else {
            appSettings->deviceSortDisplay = false;
            appSettings->deviceSortByAsc = false;
        }
    }
    readAppConfig();
    if (isDBOpened())
        execSQL("CREATE TABLE IF NOT EXISTS LOGINLOG (FIELD_TIME REAL PRIMARY KEY, FIELD_ADDRID TEXT, FIELD_TEXT TEXT)",
                false);

    // 21.
    prepareDocumentFolders();
    // 22.
    audioFileHandle();
    // 23, 25.
    applyScreenMetrics();
    // 24. The network status observes the reachability notices itself.
    initNetworkDetect();
    // 26.
    vm_log("window.bounds(w=%f, h=%f, fMediaScale=%f)", static_cast<double>(wWindow), static_cast<double>(hWindow),
           static_cast<double>(fMediaScale));
    // 27.
    services_.versionCheck->requestForVersion();
    // 28.
    services_.network->clearNetworkChanged();
    return true;
}

void VistamoorAppDelegate::readLocalizedTexts() {
    strOK = kit::localized("OK");
    strCancel = kit::localized("Cancel");
    strClose = kit::localized("Close");
    strView = kit::localized("View");
    strYes = kit::localized("Yes");
    strNo = kit::localized("No");
    strLoad = kit::localized("Loading...");
    strSend = kit::localized("Sending...");
    strVerify = kit::localized("Verifying...");
    strUnload = kit::localized("Logout...");
    strConnect = kit::localized("Connecting...");
    strSave = kit::localized("Saving...");
    strScan = kit::localized("Scanning...");
    strSetting = kit::localized("Setting...");
    strProcessing = kit::localized("Processing...");
    strBundleName = config_.bundleName;
    // Both lists are emptied before they are filled, so a second call does not double them. Index
    // 0 is January, which makes a month numbered from 1 sit at its number less one.
    arrMonth.clear();
    for (const char* m : {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                          "October", "November", "December"})
        arrMonth.push_back(kit::localized(m));
    arrMonthShort.clear();
    for (const char* m :
         {"Jan.", "Feb.", "Mar.", "Apr.", "May", "Jun.", "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec."})
        arrMonthShort.push_back(kit::localized(m));
}

void VistamoorAppDelegate::handleLaunchOptions(const kit::LaunchOptions& options) {
    // A plain start clears what earlier hand-overs left in the Inbox. With options present the
    // folder is left alone here, since it may hold the very file to be opened; openURL leads to
    // its clearing once the file has been copied.
    if (options.empty()) {
        clearInboxPath();
        return;
    }
    vm_log("launchApp: %s", options.sourceApplication ? options.sourceApplication->c_str() : "(null)");
    // An exchange file is left to openLaunchFile. Its address is not read as launch information,
    // and no launch name is recorded for it.
    if (options.url && app::isExchangeFileURL(*options.url)) {
        isLaunchForOpenFile = true;
    } else {
        if (options.sourceApplication) {
            if (!launchInfo) launchInfo = std::make_unique<AppLaunchInfo>();
            launchInfo->launchName = app::launchNameOf(*options.sourceApplication);
        }
        // launchInfo exists only if a source application was named now or earlier, so an address
        // that comes without one is not parsed when there is no such record.
        if (launchInfo && options.url) parseLaunchInfo(*options.url);
    }
    // A launch marked as coming from another program takes precedence, and its notification is not
    // read.
    if (!isLaunchFromOther && options.remoteNotification) {
        if (auto payload = app::parsePayloadText(*options.remoteNotification)) {
            parseNotification(*payload);
            // appNotification was reset in step 8, so it is tested here in case parseNotification
            // did not fill it.
            if (appNotification && app::isPushNotifyOpen(*appNotification)) isPushNotifyOpen = true;
        } else {
            vm_log_warning("???launch notification is not a JSON object; ignored");
        }
    }
}

void VistamoorAppDelegate::openDatabase() {
    // A damaged file (or a folder in its place) is kept aside and replaced before anything reads
    // it, so the settings and the address book come from the backup or start afresh.
    const bool opened = database_.open();
    bool recovered = false;
    if (database_.isDamaged()) {
        if (database_.recoverFromDamage() == app::AppDatabase::Recovery::Failed) return;
        recovered = true;
    } else if (!opened) {
        return;
    }
    database_.stepSchemaVersion();
    database_.checkDBValid(true);
    // After a recovery the clean-up of clip files is left out: the rows then come from a backup or
    // start empty, and may not cover the recordings in the folder.
    prepareDatabaseTables(!recovered);
}

bool VistamoorAppDelegate::recoverDatabase() {
    // Does during a run what openDatabase does at launch, with the same rule of no clip clean-up.
    // On failure it returns before touching tables or settings.
    const auto outcome = database_.recoverFromDamage();
    if (outcome == app::AppDatabase::Recovery::Failed) return false;
    database_.stepSchemaVersion();
    prepareDatabaseTables(false);
    // The settings and configuration rows of this run go into the database now in place.
    readAppSettings();
    readAppConfig();
    if (outcome == app::AppDatabase::Recovery::StartedFresh && appSettings) {
        // An empty database gets the folder table of a new one; the home screen then files
        // the entries in it.
        appSettings->updatedDBV1035 = false;
        updateGroupDBStructure();
    }
    return true;
}

void VistamoorAppDelegate::prepareDatabaseTables(bool clipCleanUp) {
    if (isDBOpened()) {
        // Has to exist before changeAddrIDToUUID runs, which empties it and fills it with the
        // converted clip rows. That conversion leaves FIELD_EXTRA null.
        execSQL("CREATE TABLE IF NOT EXISTS BACKUP2 (FIELD_ID INTEGER PRIMARY KEY, FIELD_ADDRID TEXT, FIELD_CH INTEGER, "
                "FIELD_TIME TEXT, FIELD_FILE TEXT, FIELD_EXTRA TEXT)",
                false);
        execSQL("CREATE TABLE IF NOT EXISTS BACKUPLOG (FIELD_TEXT TEXT)", false);
        if (clipCleanUp) database_.removeNotManageFiles(appBackupPath);
    }
    if (isDBOpened()) {
        execSQL("CREATE TABLE IF NOT EXISTS APPLOG2 (FIELD_TYPE INTEGER, FIELD_ADDRID TEXT, FIELD_TEXT TEXT)", false);
        // The paths are composed here again because appHomeCtrlPath and appLOGOPath are still
        // unset at this point; prepareDocumentFolders fills them after the database is open.
        database_.handleAppLog(config_.paths.document("HA"), config_.paths.document("LOGO"));
    }
}

void VistamoorAppDelegate::prepareDocumentFolders() {
    // Sets the paths, creates the folders and empties those that hold only passing files: the
    // temporary folder, EmailBk, Cloud, TempBk and FaceLog lose their files at each launch. HA,
    // LOGO, FACE, PreviewBk and the media folder are created if needed but not emptied, so nothing
    // meant to last belongs in the first group.
    const app::AppPaths& p = config_.paths;
    appHomeCtrlPath = p.document("HA");
    appCloudPath = p.document("Cloud");
    appEmailBackupPath = p.document("EmailBk");
    appBackupTempPath = p.document("TempBk");
    appPreviewTempPath = p.document("PreviewBk");
    appMediaPath = p.document("korvelmedia");
    devTestFilePath = p.document("DevTestBk");
    appLOGOPath = p.document("LOGO");
    appFacePath = p.document("FACE");
    appFaceLogPath = p.document("FaceLog");

    for (const std::string* folder :
         {&appHomeCtrlPath, &appCloudPath, &appEmailBackupPath, &appBackupTempPath, &appPreviewTempPath})
        app::createFolder(*folder);
    isMediaLocal = false;
    app::createFolder(appMediaPath);
    app::createFolder(devTestFilePath);
    deleteTempData();
    removeFilesAtPath(appEmailBackupPath, false);
    removeFilesAtPath(appCloudPath, false);
    removeFilesAtPath(appBackupTempPath, false);
    // Follows the loop that creates its parent folder. videoEnvironment looks for the channel
    // pictures under this same name, so the two must change together.
    app::createFolder(appPreviewTempPath + "/preview");
    app::createFolder(appLOGOPath);
    app::createFolder(appFacePath);
    app::createFolder(appFaceLogPath);
    removeFilesAtPath(appFaceLogPath, false);
    // These two folders go completely, with their contents, and are not made again here.
    app::removeTree(p.document("Thumbnail"));
    app::removeTree(p.document("Transcode"));
}

void VistamoorAppDelegate::applyScreenMetrics() {
    // Copies the measures into the delegate's fields, from which videoEnvironment later takes
    // them; a call to that before this step would hand out unset sizes.
    const app::ScreenMetrics m = app::screenMetrics(kit::Screen::main());
    isIphoneX = false;
    wWindow = m.wWindow;
    hWindow = m.hWindow;
    plusWidthIncrease = m.plusWidthIncrease;
    isIphoneX = m.isIphoneX;
    padRightHeightReduce = 0;
    fStatusHeight = m.fStatusHeight;
    bottomPadding = m.bottomPadding;
    fMediaScale = m.fMediaScale;
}

decode::VideoEnvironment VistamoorAppDelegate::videoEnvironment() const {
    // Gives a copy of the state at the time of the call: a setting changed afterwards does not
    // reach an environment already handed out. Without settings, hardware decoding is off and the
    // recording duration is 0.
    decode::VideoEnvironment env;
    env.wWindow = wWindow;
    env.hWindow = hWindow;
    env.fStatusHeight = fStatusHeight;
    env.bottomPadding = bottomPadding;
    env.padRightHeightReduce = padRightHeightReduce;
    env.isPad = isPadModel;
    env.notchedPhone = isIphoneX;
    env.hwDecode = appSettings && appSettings->hwDecode;
    env.isSupportH265HWDecode = isSupportH265HWDecode;
    env.recordDuration = appSettings ? static_cast<float>(appSettings->recordDuration) : 0;
    env.appPreviewTempPath = appPreviewTempPath;
    env.manageChannelPreviewFile = [](const std::filesystem::path& folder, const std::string& uuid, int channel) {
        ::manageChannelPreviewFile(folder, uuid, channel);
    };
    // The folder is captured by value and this is not captured, so the function stays usable after
    // the delegate is gone.
    env.validImageFile = [folder = std::filesystem::path(appPreviewTempPath) / "preview"](const std::string& uuid,
                                                                                          int channel) {
        // The time is taken at each call, not when the environment was built. With no valid
        // picture the result is an empty text.
        auto name = ::validImageFile(folder, uuid, channel, false, static_cast<int64_t>(std::time(nullptr)));
        return name ? (folder / *name).string() : std::string();
    };
    return env;
}

// --- Helpers

void VistamoorAppDelegate::initNATTLib() {
    vm_log("initNATTLib");
    // Lets repeated calls through without a second initialisation. The flag is cleared in step 3
    // of the launch, so the first call there does the work, and initLib comes before the resolver
    // mode is set.
    if (isNATTInit) return;
    services_.tunnel->initLib(0, this);
    services_.tunnel->setResolverMode(1);
    isNATTInit = true;
}

void VistamoorAppDelegate::CloseAllNATTConnect() {
    // Closes the connections only while isResignActive is set; a call made after the program has
    // become active again changes nothing.
    if (!isResignActive) return;
    vm_log("CloseAllNATTConnect");
    services_.tunnel->closeAll();
}

void VistamoorAppDelegate::initNetworkDetect() { services_.network->initNetworkDetect(); }

void VistamoorAppDelegate::deleteTempData() { removeFilesAtPath(config_.paths.temporary, false); }

void VistamoorAppDelegate::clearInboxPath() {
    // The temporary folder is emptied along with the Inbox, so a caller must have finished with
    // files in both. doDownloadThread therefore copies the file to TempBk before downloadCompleted
    // comes here.
    removeFilesAtPath(config_.paths.document("Inbox"), false);
    deleteTempData();
}

void VistamoorAppDelegate::checkiCloudStatus() {
    std::weak_ptr<int> alive = alive_;
    // The answer is carried to the main thread before it touches members, and the weak token drops
    // it if the delegate has gone by then. Cloud data is fetched only while no device list is
    // held, so a repeated check does not load it again.
    services_.cloudRecords->accountStatus([this, alive](bool available) {
        kit::runOnMain([this, alive, available] {
            if (!alive.lock()) return;
            isICloudValid = available;
            if (available && !iCloudDevices) fetchCloudData(true);
            if (auto home = addrView()) home->updateiCloudStatus();
        });
    });
}

std::string VistamoorAppDelegate::deviceName() const {
    if (!config_.deviceName.empty()) return config_.deviceName;
    // The buffer is zeroed and one byte is held back, so the name ends properly even if
    // gethostname cuts it at 255 characters without a terminator.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "vistamoor";
    return host;
}

// --- Links

void VistamoorAppDelegate::setAddrView(std::weak_ptr<HomeScreenLink> view) {
    // linksMutex_ guards the weak links to the screens, which the delegate does not own. Each
    // getter returns a shared pointer, which keeps the screen alive while the caller uses it, or
    // null once it is gone; callers ask again each time and do not store the result.
    std::lock_guard lock(linksMutex_);
    addrView_ = std::move(view);
}

std::shared_ptr<HomeScreenLink> VistamoorAppDelegate::addrView() const {
    std::lock_guard lock(linksMutex_);
    return addrView_.lock();
}

void VistamoorAppDelegate::setBkController(std::weak_ptr<TabletRootLink> root) {
    std::lock_guard lock(linksMutex_);
    bkController_ = std::move(root);
}

std::shared_ptr<TabletRootLink> VistamoorAppDelegate::bkController() const {
    std::lock_guard lock(linksMutex_);
    return bkController_.lock();
}

void VistamoorAppDelegate::setScanViewCtrl(std::weak_ptr<QRScannerLink> scanner) {
    std::lock_guard lock(linksMutex_);
    // Passing {} clears the link, as the launch and scanViewRemoved do.
    scanViewCtrl_ = std::move(scanner);
}

std::shared_ptr<QRScannerLink> VistamoorAppDelegate::scanViewCtrl() const {
    std::lock_guard lock(linksMutex_);
    return scanViewCtrl_.lock();
}

// The countdown is made in the constructor, so it can be asked even before the launch.
int VistamoorAppDelegate::countdownTicksDone() const { return countdown_->ticksDone(); }
