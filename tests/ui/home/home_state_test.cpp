// The home screen's state machine as tables: return steps by (view state, pending action,
// event), start-up checks, notification scan, mode toggles, row taps and alert answers.
#include <gtest/gtest.h>

#include "ui/home/HomeStateModel.h"

namespace {

using namespace home;

// Each row feeds one input to returnStep and checks four results: the follow-up action, the effect
// bits, the early-return flag and, for early returns, the next state. Rows come in groups that
// change one thing at a time, so a wrong priority shows up in a single row. For example, a pending
// upgrade survives closing a single live view, but is lost when the entry was deleted or a multi
// view was closed.
TEST(HomeReturnSteps, EveryStateByPendingActionAndEvent) {
    struct Case {
        const char* name;
        // Filled by position: view state, pending action, entry deleted, started by another
        // program, policy shown, multi view. The last four are neighbouring flags, so swapping two
        // of them in the struct would still compile and quietly change what the rows test.
        ReturnInput in;
        int32_t did;
        // Bits in neither mask go unchecked, so a row pins down only the effects that matter to
        // it. A row with 0 in both masks says nothing about effects.
        uint32_t must;      // effects that must be present
        uint32_t mustNot;   // effects that must be absent
        bool early;
        // Compared only when early is true. The 0 in the other rows is a filler, not an expected
        // state.
        int32_t stateAfter;
    };
    // Effects shared by the rows that close a single live view. The first multi view row forbids
    // two of them, closing the live tunnel and saving the login entry, and asks for the channels
    // to be saved instead.
    const uint32_t singleLive = kFxCloseDecoders | kFxCloseLiveTunnel | kFxSaveLoginEntry | kFxClearSelection;
    // Row order has no meaning to the loop, but neighbours are meant to be read together: the same
    // state with and without a deleted entry, or with a pending action that is followed in one row
    // and dropped in the next. In the push log a pending upgrade is followed while a pending live
    // view is dropped. The last row uses ~0u as its forbidden mask, so an unknown state must
    // produce no effect at all, even with an upgrade pending.
    const Case cases[] = {
        {"list: start-up checks", {kStateList}, kDidNone, kFxStartupChecks, 0, false, 0},
        {"live closed, nothing pending", {kStateLive, kNextNone}, kDidNone,
         singleLive | kFxHideBusy | kFxReloadIfPending | kFxUnsupportedFormatAlert, kFxRemoveDeleted, false, 0},
        {"live closed, playback pending", {kStateLive, kNextPlayback}, kDidPlayback, singleLive,
         kFxHideBusy | kFxUnsupportedFormatAlert, false, 0},
        {"live closed, upgrade pending", {kStateLive, kNextUpgrade}, kDidUpgrade, singleLive, kFxHideBusy, false, 0},
        {"live closed on a deleted entry", {kStateLive, kNextUpgrade, true}, kDidNone, singleLive | kFxRemoveDeleted, 0,
         false, 0},
        {"live closed, started by another program", {kStateLive, kNextNone, false, true}, kDidNone,
         kFxBackToLauncher, kFxReloadIfPending, true, 0},
        {"multi view closed, playback pending",
         {kStateLive, kNextPlayback, false, false, false, true}, kDidPlayback, kFxCloseDecoders | kFxSaveMultiChannels,
         kFxCloseLiveTunnel | kFxSaveLoginEntry, false, 0},
        {"multi view closed, upgrade pending is dropped",
         {kStateLive, kNextUpgrade, false, false, false, true}, kDidNone, kFxSaveMultiChannels, 0, false, 0},
        {"editor on new item", {kStateEditorNew}, kDidNone, kFxReleaseEditor | kFxEditFinish, 0, false, 0},
        {"editor applied edit", {kStateEditApplied}, kDidNone, kFxReleaseEditor | kFxEditFinish, 0, false, 0},
        {"agreement page, policy not shown", {kStateAgreement}, kDidPrivacyPolicy, kFxReleaseWebPage, 0, false, 0},
        {"agreement page, policy shown", {kStateAgreement, 0, false, false, true}, kDidNone, kFxReleaseWebPage, 0,
         false, 0},
        {"settings", {kStateSettings}, kDidNone, kFxApplySettings, 0, false, 0},
        {"event list, upgrade pending", {kStateEventList, kNextUpgrade}, kDidUpgrade,
         kFxCloseTunnel | kFxReleasePlayFile | kFxResetViewStatus, kFxRemoveDeleted, false, 0},
        {"event list on deleted entry", {kStateEventList, kNextUpgrade, true}, kDidNone, kFxRemoveDeleted, 0, false, 0},
        {"clip playback, live pending", {kStateClipPlayback, kNextLive}, kDidDLLogin,
         kFxReleasePlayFile | kFxRemoveTempBackup | kFxCloseTunnel, 0, false, 0},
        {"clip playback, started by another program", {kStateClipPlayback, kNextLive, false, true}, kDidNone,
         kFxBackToLauncher, kFxReleasePlayFile, true, 0},
        {"wizard asked for an entry", {kStateWizardNewEntry}, kDidWizard, 0, 0, false, 0},
        {"channel check list", {kStateChannelCheck}, kDidNone, kFxPlayAction, 0, false, 0},
        {"playback from live, live pending", {kStatePlaybackFromLive, kNextLive}, kDidDLLogin,
         kFxReloadTable | kFxCloseTunnel, kFxRemoveDeletedQuiet, false, 0},
        {"playback from live on deleted entry", {kStatePlaybackFromLive, kNextLive, true}, kDidNone,
         kFxRemoveDeletedQuiet | kFxReloadTable, kFxRemoveDeleted, false, 0},
        {"push log, upgrade pending", {kStatePushLog, kNextUpgrade}, kDidUpgrade, kFxReleasePlayFile, 0, false, 0},
        {"push log, live pending is dropped", {kStatePushLog, kNextLive}, kDidNone, 0, 0, false, 0},
        {"export pick stays up", {kStateExportPick}, kDidNone, kFxEmptyExportList, 0, true, kStateExportPick},
        {"download options", {kStateDownloadOptions, kNextUpgrade}, kDidUpgrade,
         kFxCloseTunnelAlways | kFxReloadTable, kFxCloseTunnel, false, 0},
        {"export screen cancelled", {kStateExportScreen}, kDidNone, kFxCancelExport, 0, false, 0},
        {"export file made", {kStateExportDone}, kDidExportSheet, 0, 0, true, kStateExportPick},
        {"play pick", {kStatePlayPick}, kDidNone, kFxResetViewStatus | kFxClearSelection, 0, false, 0},
        {"unknown state 13", {13, kNextUpgrade}, kDidNone, 0, ~0u, false, 0},
    };
    // EXPECT checks let the loop carry on after a mismatch, so one run reports every failing row,
    // and the row name added to the message tells which one it was.
    for (const Case& c : cases) {
        const ReturnStep s = returnStep(c.in);
        EXPECT_EQ(s.didAction, c.did) << c.name;
        // Comparing with the mask itself demands all its bits, where a test for non-zero would
        // accept just one. With a mask of 6, effects of 7 leave 6 and pass, while effects of 2
        // leave 2 and fail.
        EXPECT_EQ(s.effects & c.must, c.must) << c.name;
        EXPECT_EQ(s.effects & c.mustNot, 0u) << c.name;
        EXPECT_EQ(s.returnEarly, c.early) << c.name;
        // A step that does not return early is not held to a next state here, so a change to
        // stateAfter on that path would go unnoticed by this table.
        if (c.early) {
            EXPECT_EQ(s.stateAfter, c.stateAfter) << c.name;
        }
    }
}

// The rows follow the order of the checks: agreement, policy, set-up prompt, notification,
// automatic login. Where two reasons are set at once, the row fixes which one wins: a notification
// goes before automatic login, and opening for a file goes before being started by another
// program.
TEST(HomeStartupChecks, FirstStartOrderAndLaterAppearances) {
    struct Case {
        const char* name;
        StartupInput in;
        StartupStep::Kind kind;
        int32_t did;
        // True in the rows that leave firstAppear unset and false in the two that set it. Setting
        // firstAppear therefore stands for a later appearance, when the first layout is already
        // over.
        bool firstLayout;
    };
    // Base input for all rows but the first, with both legal pages already shown. Without these
    // two flags the agreement or policy step would answer first and hide the check a row is after.
    StartupInput settled;
    settled.agreementShowed = settled.privacyPolicyShowed = true;
    // Takes settled by reference but changes a copy, so one row's edits cannot leak into the next.
    // The generic parameter accepts any lambda that takes a StartupInput reference.
    auto with = [&](auto change) {
        StartupInput in = settled;
        change(in);
        return in;
    };
    // The first row starts from a plain StartupInput, since it needs the agreement still unshown.
    // Set-up action 3 prompts and 4 does not, which fixes the edge between them. The last two rows
    // both set firstAppear: the plain one is skipped, while padHandlePrivacy lets the checks run
    // again and they end in Nothing because no other reason is set.
    const Case cases[] = {
        {"agreement first", StartupInput{}, StartupStep::DidAction, kDidAgreement, true},
        {"then the policy", with([](StartupInput& i) { i.privacyPolicyShowed = false; }), StartupStep::DidAction,
         kDidPrivacyPolicy, true},
        {"then the set-up prompt", with([](StartupInput& i) { i.startupAction = 3; }), StartupStep::DidAction,
         kDidStartupPrompt, true},
        {"set-up action 4 is no prompt", with([](StartupInput& i) { i.startupAction = 4; }), StartupStep::Nothing,
         kDidNone, true},
        {"notification before automatic login",
         with([](StartupInput& i) { i.openedFromNotification = i.autoLogin = true; }), StartupStep::NotificationScan,
         kDidNone, true},
        {"automatic login on a phone", with([](StartupInput& i) { i.autoLogin = true; }), StartupStep::DidAction,
         kDidAutoLogin, true},
        {"no automatic login on a tablet", with([](StartupInput& i) { i.autoLogin = i.isPad = true; }),
         StartupStep::Nothing, kDidNone, true},
        {"started by another program", with([](StartupInput& i) { i.launchFromOther = true; }),
         StartupStep::LaunchFromOther, kDidLaunchLogin, true},
        {"opened for a file", with([](StartupInput& i) { i.launchForOpenFile = i.launchFromOther = true; }),
         StartupStep::FirstLayoutOnly, kDidNone, true},
        {"later appearance", with([](StartupInput& i) { i.firstAppear = i.autoLogin = true; }), StartupStep::Skip,
         kDidNone, false},
        {"tablet rerun after the agreement",
         with([](StartupInput& i) { i.firstAppear = i.padHandlePrivacy = true; i.agreementShowed = true; }),
         StartupStep::Nothing, kDidNone, false},
    };
    // Kind and action are checked separately because several kinds carry kDidNone, and DidAction
    // alone does not tell which screen or login comes next.
    for (const Case& c : cases) {
        const StartupStep s = startupStep(c.in);
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.didAction, c.did) << c.name;
        EXPECT_EQ(s.firstLayout, c.firstLayout) << c.name;
    }
}

// Runs every row against one shared entry list, so the results depend on the order of the entries
// as well as on their fields. An entry is either taken, which means it is acted on, or only noted,
// which keeps its index for later.
TEST(HomeNotificationScan, TakesRemembersAndNotes) {
    // Expected results are indexes into this list, so inserting or moving an entry means
    // renumbering the rows below. Entries 0, 1 and 4 share one address, written in both letter
    // cases, to show that matching ignores case and that entry 1 wins over the two others.
    const std::vector<ScanEntry> entries = {
        {"AA:BB:CC:00:00:01", 0, 1, 0},  // 0: address entry, notices on
        {"aa:bb:cc:00:00:01", 1, 1, 0},  // 1: account entry, notices on
        {"AA:BB:CC:00:00:02", 0, 0, 0},  // 2: notices off
        {"AA:BB:CC:00:00:03", 3, 1, 1},  // 3: cloud identifier entry, system notices on
        {"AA:BB:CC:00:00:01", 3, 1, 0},  // 4: second address-kind match
    };
    struct Case {
        const char* name;
        const char* mac;
        int32_t action;
        // Matters in the action 2 rows: the same address with notices off is only noted without
        // force, and taken with it.
        bool force;
        // Index of the entry acted on, or -1 when there is none. In this table taken and noted
        // exclude each other, and a row without a match has neither.
        int taken;
        bool noted;
        // Index of the noted entry. It is -1 whenever noted is false, including the rows where an
        // entry was taken.
        int pushItem;
    };
    const Case cases[] = {
        {"live: a cloud kind is taken at once", "AA:BB:CC:00:00:01", 0, false, 1, false, -1},
        {"firmware: a cloud kind is taken at once", "AA:BB:CC:00:00:01", 3, false, 1, false, -1},
        {"live: notices off are noted", "aa:bb:cc:00:00:02", 0, false, -1, true, 2},
        {"message without force is noted", "AA:BB:CC:00:00:02", 2, false, -1, true, 2},
        {"message forced is taken", "AA:BB:CC:00:00:02", 2, true, 2, false, -1},
        {"message with system notices is taken", "AA:BB:CC:00:00:03", 2, false, 3, false, -1},
        {"no match", "AA:BB:CC:99:99:99", 0, false, -1, false, -1},
    };
    for (const Case& c : cases) {
        // The same constant list is passed for each row, so no row depends on what an earlier one
        // did.
        const ScanResult r = notificationScan(entries, c.mac, c.action, c.force);
        EXPECT_EQ(r.taken, c.taken) << c.name;
        EXPECT_EQ(r.noted, c.noted) << c.name;
        EXPECT_EQ(r.pushItem, c.pushItem) << c.name;
    }
    // Address kinds only: the last one remembered (scanning from the end) is the first in the list.
    const std::vector<ScanEntry> addressOnly = {entries[0], entries[2], entries[4]};
    // The copies are renumbered: old entries 0, 2 and 4 now sit at 0, 1 and 2. Positions 0 and 2
    // match. Walking from the end remembers 2 first and then replaces it with 0, which is the
    // expected answer.
    EXPECT_EQ(notificationScan(addressOnly, "AA:BB:CC:00:00:01", 0, false).taken, 0);
}

// The first argument is the current state and the second the mode whose button was pressed. The
// result is the new state, so pressing the button of the active mode is the way back to the list.
TEST(HomeModeButtons, TogglesReturnToTheListState) {
    for (int32_t mode : {kStateEditMode, kStatePlayPick, kStatePushStatusPick}) {
        EXPECT_EQ(toggleMode(kStateList, mode), mode);
        EXPECT_EQ(toggleMode(mode, mode), kStateList) << "pressed twice";
        // Needs a starting mode that differs from the one pressed, or it would repeat the check
        // above. Edit mode therefore starts from play pick, and the other two start from edit
        // mode. The switch goes straight to the new mode without stopping at the list.
        EXPECT_EQ(toggleMode(kStateEditMode == mode ? kStatePlayPick : kStateEditMode, mode), mode) << "switch modes";
    }
}

// The result depends on the mode of the list, the view state and the entry together, so each row
// starts from a usable entry and changes only what it is about.
TEST(HomeRowTaps, ActionByModeStateAndEntry) {
    struct Case {
        const char* name;
        RowTapInput in;
        RowAction action;
        // Defaults to false so that rows can leave it out. Only the push-status pick row sets it:
        // there the tap ends the pick and still logs in.
        bool endPush = false;
    };
    // Gives the entry usable credentials before running the change, so a row can take them away
    // again. Doing it the other way round would undo the password rows.
    auto device = [](int32_t state, auto change) {
        RowTapInput in;
        in.state = state;
        in.credentialsUsable = true;
        change(in);
        return in;
    };
    // For rows that need no change beyond the state.
    auto none = [](RowTapInput&) {};
    // Several rows fix which rule comes first. An upgrading entry gives the upgrade alert both in
    // the list and in edit mode. A missing password asks for one in the list but does not keep the
    // editor from opening. On a tablet, an entry that is already logged in is only deselected,
    // even though the channel would be accepted. A moving list swallows taps on folders as well as
    // on event list rows.
    const Case cases[] = {
        {"phone login", device(kStateList, none), RowAction::Login},
        {"no password: prompt first", device(kStateList, [](RowTapInput& i) { i.credentialsUsable = false; }),
         RowAction::PasswordForLive},
        {"upgrading: the upgrade alert", device(kStateList, [](RowTapInput& i) { i.upgrading = true; }),
         RowAction::UpgradeAlert},
        {"tablet, free channel", device(kStateList, [](RowTapInput& i) { i.isPad = i.padAcceptsChannel = true; }),
         RowAction::PadLogin},
        {"tablet, already logged in",
         device(kStateList, [](RowTapInput& i) { i.isPad = i.padAcceptsChannel = i.loggedIn = true; }),
         RowAction::DeselectOnly},
        {"edit mode opens the editor without a password",
         device(kStateEditMode, [](RowTapInput& i) { i.credentialsUsable = false; }), RowAction::OpenEditor},
        {"edit mode, upgrading", device(kStateEditMode, [](RowTapInput& i) { i.upgrading = true; }),
         RowAction::UpgradeAlert},
        {"push-status pick ends, then login", device(kStatePushStatusPick, none), RowAction::Login, true},
        {"play pick plays", device(kStatePlayPick, none), RowAction::PlayEntry},
        {"event list reloads", device(kStateEventList, none), RowAction::ReloadTable},
        {"event list while scrolling", device(kStateEventList, [](RowTapInput& i) { i.scrolling = true; }),
         RowAction::Ignore},
        {"export pick: device row only deselects",
         device(kStateExportPick, [](RowTapInput& i) { i.pickListHoldsDevice = true; }), RowAction::DeselectOnly},
        {"animation table ignored", device(kStateList, [](RowTapInput& i) { i.animationTable = true; }),
         RowAction::Ignore},
        {"folder opens",
         device(kStateList, [](RowTapInput& i) { i.listMode = kModeFolders; i.item = RowTapInput::Folder; }),
         RowAction::OpenFolder},
        {"folder while decelerating",
         device(kStateList,
                [](RowTapInput& i) { i.listMode = kModeFolders; i.item = RowTapInput::Folder; i.scrolling = true; }),
         RowAction::Ignore},
        {"empty folder in the event list",
         device(kStateEventList, [](RowTapInput& i) { i.listMode = kModeFolders; i.item = RowTapInput::Folder; }),
         RowAction::DeselectOnly},
        {"folder in edit mode",
         device(kStateEditMode, [](RowTapInput& i) { i.listMode = kModeFolders; i.item = RowTapInput::Folder; }),
         RowAction::EditFolder},
        {"folder mode without a folder",
         device(kStateList, [](RowTapInput& i) { i.listMode = kModeFolders; i.hasCurrentFolder = false; }),
         RowAction::Ignore},
        {"multi view logs in",
         device(kStateList, [](RowTapInput& i) { i.listMode = kModeMulti; i.item = RowTapInput::MultiView; }),
         RowAction::MultiLogin},
        {"multi view in edit mode",
         device(kStateEditMode, [](RowTapInput& i) { i.listMode = kModeMulti; i.item = RowTapInput::MultiView; }),
         RowAction::EditMultiView},
        {"settings state does nothing", device(kStateSettings, none), RowAction::Ignore},
    };
    // Both parts of the plan are checked for each row, so ending the push-status pick by mistake
    // in another state would fail too.
    for (const Case& c : cases) {
        const RowTapPlan p = rowTapPlan(c.in);
        EXPECT_EQ(p.action, c.action) << c.name;
        EXPECT_EQ(p.endPushStatusPick, c.endPush) << c.name;
    }
    // The search flag has no column in the table, so it is checked here on an edit mode tap. Only
    // the entry kind changes between the two checks: kind 3 leaves the search closed and kind 0
    // opens it.
    RowTapInput qr = device(kStateEditMode, none);
    qr.kind = 3;
    EXPECT_FALSE(rowTapPlan(qr).openSearch);
    qr.kind = 0;
    EXPECT_TRUE(rowTapPlan(qr).openSearch);
}

// Two separate rules. An empty password is usable for kinds 1 and 2 but not for 0 and 3. A
// password typed by the user is accepted by length alone in these checks: 1 is not tested, 31
// passes, 32 and 0 do not.
TEST(HomeCredentials, PasswordRules) {
    EXPECT_FALSE(credentialsUsable(0, ""));
    EXPECT_FALSE(credentialsUsable(3, ""));
    EXPECT_TRUE(credentialsUsable(1, ""));
    EXPECT_TRUE(credentialsUsable(2, ""));
    EXPECT_TRUE(credentialsUsable(0, "x"));
    EXPECT_TRUE(passwordAcceptable(std::string(31, 'a')));
    EXPECT_FALSE(passwordAcceptable(std::string(32, 'a')));
    EXPECT_FALSE(passwordAcceptable(""));
}

// Maps an alert's id and the button pressed to one action plus some side flags. The same id often
// appears twice, because confirm and cancel lead to different actions.
TEST(HomeAlerts, AnswerTable) {
    struct Case {
        int id;
        bool cancel;
        // Decides the outcome for id 0: confirming deletes in edit mode and does nothing in the
        // list. Rows for most of the higher ids simply pass 0.
        int32_t state;
        AlertDo action;
        bool endPlayback;
        // True in every row but one: confirming alert 121, which opens the account screen, leaves
        // the mark in place, while cancelling it clears the mark.
        bool clearAlertShow;
    };
    // Ids 42 and 124 confirm a deletion in edit mode just as 0 does, but 117 does nothing there,
    // so not every id falls back to the deletion. Some rows do nothing as an action and still end
    // the playback alerts, such as cancelling 101.
    const Case cases[] = {
        {0, false, kStateEditMode, AlertDo::ConfirmDelete, false, true},
        {0, true, kStateEditMode, AlertDo::DeselectRow, false, true},
        {0, false, kStateList, AlertDo::Nothing, false, true},
        {42, false, kStateEditMode, AlertDo::ConfirmDelete, false, true},
        {124, false, kStateEditMode, AlertDo::ConfirmDelete, false, true},
        {117, false, kStateEditMode, AlertDo::Nothing, false, true},
        {100, false, 0, AlertDo::OpenMakerSite, false, true},
        {102, true, 0, AlertDo::Nothing, false, true},
        {101, false, 0, AlertDo::FollowNotification, false, true},
        {101, true, 0, AlertDo::Nothing, true, true},
        {103, true, 0, AlertDo::EndPushMessage, true, true},
        {108, true, 0, AlertDo::LoginUpgradeAnswer, false, true},
        {109, false, 0, AlertDo::UpgradeNotified, false, true},
        {109, true, 0, AlertDo::DropNotifiedRecord, true, true},
        {111, false, 0, AlertDo::OpenWizard, false, true},
        {111, true, 0, AlertDo::ClearStartupAction, false, true},
        {112, false, 0, AlertDo::OpenStore, false, true},
        {112, true, 0, AlertDo::SkipVersion, false, true},
        {115, false, 0, AlertDo::EmptyPassword, false, true},
        {115, true, 0, AlertDo::EmptyPasswordCancel, false, true},
        {116, true, 0, AlertDo::Nothing, false, true},
        {118, false, 0, AlertDo::Nothing, true, true},
        {119, true, 0, AlertDo::RemoveExportFile, true, true},
        {121, false, 0, AlertDo::OpenAccountScreen, false, false},
        {121, true, 0, AlertDo::EndAccountModify, false, true},
        {122, false, 0, AlertDo::OpenSystemSettings, false, true},
    };
    for (const Case& c : cases) {
        const AlertPlan p = alertPlan(c.id, c.cancel, c.state);
        EXPECT_EQ(p.action, c.action) << c.id << (c.cancel ? " cancel" : " confirm");
        EXPECT_EQ(p.endPlaybackAlerts, c.endPlayback) << c.id;
        EXPECT_EQ(p.clearAlertShow, c.clearAlertShow) << c.id;
    }
    // These flags have no column in the table. Cancelling 116 shows why they matter: its action is
    // Nothing, yet the mailed file must still be deleted.
    EXPECT_TRUE(alertPlan(115, true, 0).clearNextState);
    EXPECT_TRUE(alertPlan(116, true, 0).deleteMailedFile);
    EXPECT_TRUE(alertPlan(108, false, 0).clearUpgradeFlags);
    // Clip playback depends on the second argument, with 7 accepted and 3 refused. The timeline
    // state applies even with 0, and the list state does not apply even with 1.
    EXPECT_TRUE(playbackAlertsApply(kStateClipPlayback, 7));
    EXPECT_FALSE(playbackAlertsApply(kStateClipPlayback, 3));
    EXPECT_TRUE(playbackAlertsApply(kStateTimeline, 0));
    EXPECT_FALSE(playbackAlertsApply(kStateList, 1));
    // An export over the playback screen lets it go on, except a timeline playback.
    for (int32_t type : {0, 1, 2, 3, 6, 7, 8}) EXPECT_TRUE(resumesPlaybackAfterSheet(1, type)) << type;
    // Type 5 is the one refused here while the first argument is 1. The next two checks use type
    // 1, which the loop above accepts, so their refusal comes from the first argument alone.
    EXPECT_FALSE(resumesPlaybackAfterSheet(1, 5));
    EXPECT_FALSE(resumesPlaybackAfterSheet(0, 1)) << "a sheet over the list";
    EXPECT_FALSE(resumesPlaybackAfterSheet(2, 1));
}

// One input is changed step by step, so each check builds on the edits before it and the order of
// the lines matters. The result is a text key with its %s still in place plus the value to fill
// in.
TEST(HomePrompts, FirmwarePromptText) {
    UpgradePromptInput disk{true, true, true, "sda", 98, "1.2"};
    EXPECT_EQ(upgradePromptMessage(disk), (PromptText{"Please clear HDD %s for recording to work properly.", "sda"}));
    // Changes only the server id, from 98 to 60, which switches the key from "HDD %s" to "HDD
    // HDD%s" while the disk name stays the same.
    disk.webServerID = 60;
    EXPECT_EQ(upgradePromptMessage(disk).key, "Please clear HDD HDD%s for recording to work properly.");
    // The disk details are still set, but away from login they no longer count and the firmware
    // question is returned, with the version as its value.
    disk.atLogin = false;
    EXPECT_EQ(upgradePromptMessage(disk),
              (PromptText{"New firmware(%s) is available. Do you want to upgrade now?", "1.2"}));
    // An empty version must select the key without a placeholder, or the user would see empty
    // brackets.
    disk.firmwareVersion.clear();
    EXPECT_EQ(upgradePromptMessage(disk).key, "New firmware is available. Do you want to upgrade now?");
}

// Each pair holds whether the channel's audio is on and whether it is the current one. After the
// repair at most one channel is current, and it must have its audio on.
TEST(HomeMultiViews, CurrentAudioChannel) {
    using C = AudioChannel;
    struct Case {
        const char* name;
        std::vector<C> in, repaired;
    };
    // In the first row channel 0 is current but silent, so the mark moves to channel 1, the first
    // with audio, and channel 2 stays unmarked. In the third row channel 1 keeps the mark although
    // channel 0 has audio too. With all audio off the mark is removed.
    const Case cases[] = {
        {"current lost its audio", {{false, true}, {true, false}, {true, false}}, {{false, false}, {true, true}, {true, false}}},
        {"none marked", {{false, false}, {true, false}}, {{false, false}, {true, true}}},
        {"current kept", {{true, false}, {true, true}}, {{true, false}, {true, true}}},
        {"all audio off", {{false, true}, {false, false}}, {{false, false}, {false, false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(repairCurrentAudio(c.in), c.repaired) << c.name;
    // Unlike the repair, this ignores a valid current channel: the mark moves from channel 2 to
    // channel 1 because 1 is the first with audio.
    EXPECT_EQ(markFirstAudioCurrent({{false, false}, {true, false}, {true, true}}),
              (std::vector<C>{{false, false}, {true, true}, {true, false}}));
}

}  // namespace
