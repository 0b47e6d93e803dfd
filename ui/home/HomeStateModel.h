// The home screen's state machine as plain data: which screen or mode is up (view state), what
// to do when the current step ends (pending action), what to run once the screen is on view
// again (did-action), and the decisions the screen takes on a return, a row tap, a mode
// button, an alert answer and the first appearance. Free functions over plain records, so
// that every rule is a row of a table in the tests; AddressbookViewController carries the
// effects out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace home {

// View states (iViewState). Codes not named here are never entered.
enum ViewState : int32_t {
    kStateList = 0,
    kStateLive = 1,
    kStateEditorNew = 2,
    kStateEditMode = 3,
    kStateNewApplied = 4,
    kStateEditApplied = 5,
    kStateInfoPage = 6,
    kStateSettings = 7,
    kStateEventList = 9,
    kStateClipPlayback = 11,
    kStateWizardPage = 14,
    kStateWizardNewEntry = 15,
    kStateAgreement = 20,
    kStateTimeline = 22,
    kStateChannelCheck = 23,
    kStatePlaybackFromLive = 24,
    kStatePushLog = 25,
    kStateExportPick = 26,
    kStateDownloadOptions = 27,
    kStatePushStatusPick = 28,
    kStateGallery = 29,
    kStateExportScreen = 30,
    kStateExportDone = 31,
    kStateAddToFolderPick = 36,
    kStatePlayPick = 37,
    kStatePrivacyPolicy = 38,
    kStateCloudList = 41,
};

// Pending actions (iViewNextState).
enum NextState : int32_t {
    kNextNone = 0,
    kNextLive = 1,
    kNextCounting = 8,
    kNextEventList = 9,
    kNextPushSwitch = 16,
    kNextPushDownload = 17,
    kNextUpgrade = 18,
    kNextPlayback = 24,
};

// Did-appear work (iViewDidAction).
enum DidAction : int32_t {
    kDidNone = 0,
    kDidDLLogin = 1,
    kDidStartupPrompt = 14,
    kDidWizard = 15,
    kDidPushFollowUp = 17,
    kDidUpgrade = 18,
    kDidAgreement = 20,
    kDidPlayback = 24,
    kDidExportSheet = 26,
    kDidLaunchLogin = 32,
    kDidUpgradeAlert = 33,
    kDidRemovePush = 34,
    kDidAutoLogin = 35,
    kDidPrivacyPolicy = 38,
    kDidPushSwitch = 40,
};

// List modes (addrMode).
enum ListMode : int32_t { kModeAll = 0, kModeFolders = 1, kModeMulti = 2 };

// --- Return dispatcher (the step of the state the screen returns in).

struct ReturnInput {
    int32_t viewState = 0;
    int32_t nextState = 0;
    bool entryDeleted = false;        // the entry returned from has deleteFlag 1
    bool startedByOther = false;      // the program was started by another application
    bool privacyPolicyShown = false;  // settings privatepolicyShowed
    bool multiView = false;           // state 1: the live view showed a multi-device view
    bool pushContinue = false;        // bPushContinue
};

// Effects of a return step, in the order the screen carries them out.
enum ReturnEffect : uint32_t {
    kFxStartupChecks = 1u << 0,      // state 0: the start-up checks
    kFxCloseDecoders = 1u << 1,      // close the decoders of the 64 channel records
    kFxHideBusy = 1u << 2,           // hide the busy view
    kFxSaveMultiChannels = 1u << 3,  // store the multi view's channels when it asks
    kFxCloseLiveTunnel = 1u << 4,    // single device: close its tunnel unless upgrading
    kFxSaveLoginEntry = 1u << 5,     // single device: store the entry the login changed
    kFxReleaseEditor = 1u << 6,
    kFxEditFinish = 1u << 7,         // handleEditAddrItemFinish
    kFxReleaseWebPage = 1u << 8,
    kFxApplySettings = 1u << 9,
    kFxCloseTunnel = 1u << 10,       // the entry's tunnel, unless cloudPBTConnecting
    kFxReleasePlayFile = 1u << 11,
    kFxRemoveTempBackup = 1u << 12,
    kFxClearSelection = 1u << 13,
    kFxResetViewStatus = 1u << 14,
    kFxRemoveDeleted = 1u << 15,      // removeAddrItem with renumbering and reload
    kFxRemoveDeletedQuiet = 1u << 16, // removeAddrItem with renumbering, no reload
    kFxReloadTable = 1u << 17,
    kFxReloadIfPending = 1u << 18,    // reload when bNeedReloadTable
    kFxBackToLauncher = 1u << 19,
    kFxEmptyExportList = 1u << 20,
    kFxCancelExport = 1u << 21,
    kFxPlayAction = 1u << 22,
    kFxUnsupportedFormatAlert = 1u << 23,  // single device: the 0xFFFD / -103 alert when nothing else
    kFxCloseTunnelAlways = 1u << 24,       // the entry's tunnel, whatever its playback link
};

struct ReturnStep {
    int32_t didAction = kDidNone;
    uint32_t effects = 0;
    bool returnEarly = false;     // skip the pending-notification step and the epilogue
    int32_t stateAfter = 0;       // the state left when returning early
};

ReturnStep returnStep(const ReturnInput& in);

// --- Start-up checks of the first appearance (state 0).

struct StartupInput {
    bool firstAppear = false;      // bFirstAppear
    bool padHandlePrivacy = false; // bIPadHandlePrivacy
    bool launchForOpenFile = false;
    bool launchFromOther = false;
    bool agreementShowed = false;
    bool privacyPolicyShowed = false;
    int32_t startupAction = 0;
    bool openedFromNotification = false;  // appNotification present and isPushNotifyOpen
    bool isPad = false;
    bool autoLogin = false;
};

struct StartupStep {
    enum Kind { Skip, FirstLayoutOnly, LaunchFromOther, DidAction, NotificationScan, Nothing };
    Kind kind = Nothing;
    bool firstLayout = false;        // the very first time: the tool bar's first layout
    bool clearPadPrivacy = false;    // bIPadHandlePrivacy is cleared
    int32_t didAction = kDidNone;
    bool resetStates = false;        // state 0, next state 0, isPushNotifyProcess NO
};

StartupStep startupStep(const StartupInput& in);

// --- Notification scan: which entry a tapped notification names.

struct ScanEntry {
    std::string mac;
    uint8_t kind = 0;
    int32_t pushNotify = 0;
    uint8_t systemNotify = 0;
};
struct ScanResult {
    int taken = -1;           // the entry used (taken, else the last remembered), -1 none
    bool noted = false;       // a match with notices off was seen
    int pushItem = -1;        // the entry that becomes curPushItem, -1 none
    bool pushMsgProcess = false;
};
// `action`: 3 firmware, 2 message, anything else live or download. Entries are visited last to
// first; MACs compare without letter case.
ScanResult notificationScan(const std::vector<ScanEntry>& entries, std::string_view mac, int32_t action,
                            bool forceShow);

// --- Mode buttons (Edit 3, Play 37, Push Status 28): each toggles its state.
int32_t toggleMode(int32_t state, int32_t modeState);

// --- Row taps.

struct RowTapInput {
    int32_t state = 0;
    int32_t listMode = 0;
    bool animationTable = false;   // the tap is on the folder animation table
    bool hasCurrentFolder = true;  // folder mode: a folder is shown
    enum Item { Device, Folder, MultiView } item = Device;
    bool pickListHoldsDevice = false;  // states 26, 36: the pick list's row is a device
    bool scrolling = false;            // isScrollingView
    bool folderHasChildren = false;
    bool upgrading = false;            // isUpgradeFW
    bool credentialsUsable = false;
    bool isPad = false;
    bool loggedIn = false;             // tablet: loginState non-zero
    bool padAcceptsChannel = false;    // tablet: checkValidChannelNo
    uint8_t kind = 0;
};

enum class RowAction {
    Ignore,
    DeselectOnly,
    OpenFolder,          // the folder becomes current, moveToNextLevel
    EditFolder,
    EditMultiView,
    MultiLogin,          // doMultiLogin
    Login,               // doLoginAction with network check (phone)
    PadLogin,            // padLoginAction with channel 0
    PasswordForLive,     // iViewNextState 1, the password prompt
    UpgradeAlert,        // deselect and openAutoUpgradeStatusAlert
    OpenEditor,          // edit the entry
    ReloadTable,
    PlayEntry,           // state 37: leave the pick mode and play the entry
};
struct RowTapPlan {
    RowAction action = RowAction::Ignore;
    bool endPushStatusPick = false;  // state 28: ResetViewStatus, state 0 first
    bool openSearch = false;         // the editor opens with its search on (kind other than 3)
};
RowTapPlan rowTapPlan(const RowTapInput& in);

// An entry can be contacted at once: a cloud kind (1, 2) or a non-empty password.
bool credentialsUsable(uint8_t kind, std::string_view password);
// The password prompt's text is accepted: not empty, shorter than 32 characters.
bool passwordAcceptable(std::string_view text);

// --- Alert dispatcher.

// What an alert answer does. The screen carries it out with the objects it has.
enum class AlertDo {
    Nothing,
    ConfirmDelete,        // 0 in state 3: the confirmed delete
    DeselectRow,          // 0 cancel in state 3
    OpenMakerSite,        // 100, 102
    FollowNotification,   // 101
    EndPushMessage,       // 103
    LoginUpgradeAnswer,   // 108: by who raised the prompt
    UpgradeNotified,      // 109 confirm
    DropNotifiedRecord,   // 109 cancel
    OpenWizard,           // 111 confirm
    ClearStartupAction,   // 111 cancel
    OpenStore,            // 112 confirm
    SkipVersion,          // 112 cancel
    EmptyPassword,        // 115 confirm
    EmptyPasswordCancel,  // 115 cancel
    ImportMailedFile,     // 116 confirm
    MailExport,           // 119 confirm
    RemoveExportFile,     // 119 cancel
    OpenAccountScreen,    // 121 confirm
    EndAccountModify,     // 121 cancel
    OpenSystemSettings,   // 122 confirm
};
struct AlertPlan {
    AlertDo action = AlertDo::Nothing;
    bool endPlaybackAlerts = false;
    bool clearAlertShow = true;
    bool clearUpgradeFlags = false;     // 108: bLoginUpgradeFWAlert and bCheckUpgradeFWAlert
    bool clearWizardAlert = false;      // 111
    bool clearNextState = false;        // 115
    bool deleteMailedFile = false;      // 116
    bool clearPushAlert = false;        // 101 cancel: bPushAlertShow NO
};
// Ids 0, below 100 and above 123 are the list's delete confirmation.
AlertPlan alertPlan(int alertId, bool cancel, int32_t state);
// Whether ending the playback alerts reaches the playback screen: state 11 with play types 1,
// 2, 6, 7, 8, and states 22 and 24.
bool playbackAlertsApply(int32_t state, int32_t playType);
// Whether an export sheet or alert that ends lets the playback under it go on: the sheet was
// over the playback screen (iActionSheetForTopView 1) and that is not a timeline playback
// (play type 5).
bool resumesPlaybackAfterSheet(int32_t sheetForTopView, int32_t playType);

// --- Prompts.

// The firmware prompt's message for an entry: a localisation key and its one argument (empty
// when the key takes none).
struct PromptText {
    std::string key;
    std::string argument;
    friend bool operator==(const PromptText&, const PromptText&) = default;
};
struct UpgradePromptInput {
    bool atLogin = false;        // byte 0 of the upgrade record
    bool hasRecord = false;
    bool hasDiskInfo = false;
    std::string diskName;
    uint16_t webServerID = 0;
    std::string firmwareVersion;  // empty: none in the record
};
PromptText upgradePromptMessage(const UpgradePromptInput& in);

// --- Multi-device views: the current-audio repair of an edited view. Each channel is
// (audio on, marked current); answers the channels after the repair.
struct AudioChannel {
    bool audioOn = false;
    bool current = false;
    friend bool operator==(const AudioChannel&, const AudioChannel&) = default;
};
std::vector<AudioChannel> repairCurrentAudio(std::vector<AudioChannel> channels);
// A new view: the first channel with audio on becomes the current audio channel.
std::vector<AudioChannel> markFirstAudioCurrent(std::vector<AudioChannel> channels);

}  // namespace home
