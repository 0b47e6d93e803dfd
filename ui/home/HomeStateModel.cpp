/*
 * Turns a snapshot of the home screen's condition into a plan, without touching the screen or
 * keeping anything between calls. The caller fills an input record, gets a plan back by value and
 * has to carry it out itself. A return or a first appearance yields a did-action with effects or
 * flags, while a tap or an alert answer yields one action plus flags. Input that no case covers
 * leaves the plan at its member defaults, so those defaults are part of the rules.
 */
#include "ui/home/HomeStateModel.h"

#include <strings.h>

namespace home {

namespace {

// The did-action a pending action becomes on a return, among those the state allows.
int32_t pendingToDid(int32_t next, std::initializer_list<int32_t> allowed) {
    // Works because the pending and did-action codes share their numbers: 1, 18 and 24 mean the
    // matching step in both enums. A pending 24 with {24, 18} allowed gives 24, while a pending 9
    // gives kDidNone. Renumbering one enum alone would start the wrong step.
    for (int32_t a : allowed)
        if (next == a) return a;
    return kDidNone;
}

// The length test comes first, so the bounded compare stays inside both views, which need not be
// null-terminated. Two empty views count as equal.
bool sameMac(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Effects form a bit set, so the order in which a case adds them carries no meaning. Within a case
// the plain assignment has to come first, since it would wipe bits added before it. A state
// without a case returns an empty step: no effects, no did-action, no early return.
ReturnStep returnStep(const ReturnInput& in) {
    ReturnStep s;
    const bool deleted = in.entryDeleted;
    switch (in.viewState) {
    case kStateList:
        s.effects = kFxStartupChecks;
        break;
    case kStateLive:
        s.effects = kFxCloseDecoders;
        if (in.nextState == kNextNone) s.effects |= kFxHideBusy;
        if (in.multiView) {
            s.effects |= kFxSaveMultiChannels;
            // A multi view can only go on to playback; a pending upgrade (18) is dropped here, and
            // entryDeleted is not consulted.
            s.didAction = pendingToDid(in.nextState, {kNextPlayback});
        } else {
            s.effects |= kFxCloseLiveTunnel | kFxSaveLoginEntry | kFxClearSelection;
            if (deleted) {
                s.effects |= kFxRemoveDeleted;
            } else {
                s.didAction = pendingToDid(in.nextState, {kNextPlayback, kNextUpgrade});
                // The alert bit and a did-action exclude each other: a pending 18 gives did-action
                // 18 and no alert, a pending 0 or 9 gives the alert bit.
                if (s.didAction == kDidNone) s.effects |= kFxUnsupportedFormatAlert;
            }
        }
        // The bits gathered above stay in the step even when it returns early, so the decoders and
        // the tunnel are still dealt with. stateAfter keeps its default 0, the list.
        if (in.startedByOther) {
            s.effects |= kFxBackToLauncher;
            s.returnEarly = true;
        } else {
            s.effects |= kFxReloadIfPending;
        }
        break;
    case kStateEditorNew:
    case kStateEditMode:
    case kStateNewApplied:
    case kStateEditApplied:
        s.effects = kFxReleaseEditor | kFxEditFinish;
        break;
    case kStateInfoPage:
    case kStatePrivacyPolicy:
        s.effects = kFxReleaseWebPage;
        break;
    case kStateAgreement:
        s.effects = kFxReleaseWebPage;
        // Chains the two consent pages: leaving the agreement brings up the privacy policy unless
        // it has been shown already.
        if (!in.privacyPolicyShown) s.didAction = kDidPrivacyPolicy;
        break;
    case kStateSettings:
        s.effects = kFxApplySettings;
        break;
    case kStateEventList:
        s.effects = kFxCloseTunnel | kFxReleasePlayFile | kFxClearSelection | kFxResetViewStatus;
        // A deleted entry gets no did-action, as an upgrade would have no entry left to work on.
        if (deleted)
            s.effects |= kFxRemoveDeleted;
        else
            s.didAction = pendingToDid(in.nextState, {kNextUpgrade});
        break;
    case kStateClipPlayback:
        s.effects = kFxClearSelection | kFxRemoveTempBackup | kFxCloseTunnel;
        if (!in.startedByOther) s.effects |= kFxReleasePlayFile;
        // Leaves before the deletion test, so a program started by another application neither
        // removes the entry nor picks up a pending action.
        if (in.startedByOther) {
            s.effects |= kFxBackToLauncher;
            s.returnEarly = true;
            break;
        }
        if (deleted)
            s.effects |= kFxRemoveDeleted;
        else
            s.didAction = pendingToDid(in.nextState, {kNextLive, kNextUpgrade});
        break;
    case kStateWizardNewEntry:
        s.didAction = kDidWizard;
        break;
    case kStateTimeline:
        break;
    case kStateChannelCheck:
        s.effects = kFxPlayAction;
        break;
    case kStatePlaybackFromLive:
        s.effects = kFxCloseTunnel | kFxClearSelection | kFxResetViewStatus | kFxReleasePlayFile | kFxRemoveTempBackup;
        // The quiet removal is enough because the reload bit is added below for both branches; the
        // other removal bit would reload the table twice.
        if (deleted)
            s.effects |= kFxRemoveDeletedQuiet;
        else
            s.didAction = pendingToDid(in.nextState, {kNextLive, kNextUpgrade});
        s.effects |= kFxReloadTable;
        break;
    case kStatePushLog:
        s.effects = kFxReleasePlayFile | kFxRemoveTempBackup;
        s.didAction = pendingToDid(in.nextState, {kNextUpgrade});
        break;
    case kStateExportPick:
        s.effects = kFxEmptyExportList;
        s.returnEarly = true;
        // Has to be set along with returnEarly: the default of 0 would drop the user out of the
        // export pick and back to the plain list.
        s.stateAfter = kStateExportPick;
        break;
    case kStateDownloadOptions:
        s.effects = kFxCloseTunnelAlways | kFxReleasePlayFile | kFxClearSelection | kFxResetViewStatus;
        if (deleted)
            s.effects |= kFxRemoveDeletedQuiet;
        else
            s.didAction = pendingToDid(in.nextState, {kNextUpgrade});
        s.effects |= kFxReloadTable;
        break;
    case kStateExportScreen:
        s.effects = kFxCancelExport;
        break;
    // Goes back to the export pick, not the list, with the export sheet as the work to run there.
    case kStateExportDone:
        s.didAction = kDidExportSheet;
        s.returnEarly = true;
        s.stateAfter = kStateExportPick;
        break;
    case kStatePlayPick:
        s.effects = kFxResetViewStatus | kFxClearSelection;
        break;
    default:
        break;
    }
    return s;
}

// The tests form a priority chain in which the first match wins, so their order is the rule. A set
// firstAppear leads to Skip, which means it marks a first appearance already handled; only the
// tablet privacy pass gets through after that.
StartupStep startupStep(const StartupInput& in) {
    StartupStep s;
    if (in.firstAppear && !in.padHandlePrivacy) {
        s.kind = StartupStep::Skip;
        return s;
    }
    // Settled before the exits below, so a launch for a file or from another application carries
    // the flag too. The tablet privacy pass never asks for the first layout.
    if (in.padHandlePrivacy)
        s.clearPadPrivacy = true;
    else
        s.firstLayout = true;
    if (in.launchForOpenFile) {
        s.kind = StartupStep::FirstLayoutOnly;
        return s;
    }
    if (in.launchFromOther) {
        s.kind = StartupStep::LaunchFromOther;
        s.didAction = kDidLaunchLogin;
        return s;
    }
    s.kind = StartupStep::DidAction;
    // Consent comes before prompts, notifications and auto login. With neither page shown, the
    // agreement wins, and returnStep brings up the policy once that page closes.
    if (!in.agreementShowed) {
        s.didAction = kDidAgreement;
        s.resetStates = true;
    } else if (!in.privacyPolicyShowed) {
        s.didAction = kDidPrivacyPolicy;
        s.resetStates = true;
    } else if (in.startupAction >= 1 && in.startupAction <= 3) {
        s.didAction = kDidStartupPrompt;
    } else if (in.openedFromNotification) {
        s.kind = StartupStep::NotificationScan;
    } else if (!in.isPad && in.autoLogin) {
        s.didAction = kDidAutoLogin;
    } else {
        s.kind = StartupStep::Nothing;
    }
    return s;
}

// A direct hit ends the walk, whereas a weaker match is only remembered while the walk goes on.
// Because remembered and pushItem are overwritten, they end on the lowest matching index. With
// action 3 and kind 0 matches at 5 and 2, entry 2 is used; a kind 1 match at 1 would be taken
// instead.
ScanResult notificationScan(const std::vector<ScanEntry>& entries, std::string_view mac, int32_t action,
                            bool forceShow) {
    ScanResult r;
    int remembered = -1;
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        const ScanEntry& e = entries[size_t(i)];
        if (!sameMac(e.mac, mac)) continue;
        const bool cloudKind = e.kind == 1 || e.kind == 2;
        if (action == 3) {
            if (cloudKind) {
                r.taken = i;
                break;
            }
            remembered = i;
        } else if (action == 2) {
            // Messages have no remembered fallback: an entry is taken through forceShow or its own
            // systemNotify, or it is merely noted.
            if (forceShow || e.systemNotify != 0) {
                r.taken = i;
                break;
            }
            r.pushItem = i;
            r.pushMsgProcess = true;
            r.noted = true;
        } else if (e.pushNotify != 0) {
            if (cloudKind) {
                r.taken = i;
                break;
            }
            remembered = i;
        } else {
            r.pushItem = i;
            r.pushMsgProcess = false;
            r.noted = true;
        }
    }
    // The fallback applies only without a direct hit. noted and pushItem may be set along with
    // taken, when a match with notices off was passed on the way, so callers should look at taken
    // first.
    if (r.taken < 0) r.taken = remembered;
    return r;
}

// Modes replace each other directly: Edit (3) pressed in state 37 gives 3, and pressed again gives
// 0.
int32_t toggleMode(int32_t state, int32_t modeState) { return state == modeState ? kStateList : modeState; }

// Only kinds 0 and 3 need a password; every other value passes with an empty one, not just 1 and
// 2.
bool credentialsUsable(uint8_t kind, std::string_view password) {
    return (kind != 0 && kind != 3) || !password.empty();
}

// size() counts bytes: 31 pass and 32 do not, and UTF-8 text outside ASCII reaches the limit with
// fewer characters.
bool passwordAcceptable(std::string_view text) { return !text.empty() && text.size() < 32; }

RowTapPlan rowTapPlan(const RowTapInput& in) {
    RowTapPlan p;
    if (in.animationTable) return p;
    // A pick row that is no device falls through to the folder rules, where state 26 opens the
    // folder and state 36 ignores the tap.
    const bool pick = in.state == kStateExportPick || in.state == kStateAddToFolderPick;
    if (pick && in.pickListHoldsDevice) {
        p.action = RowAction::DeselectOnly;
        return p;
    }
    if (in.listMode == kModeFolders && !in.hasCurrentFolder) return p;
    if (in.listMode == kModeFolders && in.item == RowTapInput::Folder) {
        switch (in.state) {
        case kStateList:
        case kStateExportPick:
        case kStatePushStatusPick:
        case kStatePlayPick:
            if (!in.scrolling) p.action = RowAction::OpenFolder;
            break;
        case kStateEventList:
            if (!in.folderHasChildren)
                p.action = RowAction::DeselectOnly;
            else if (!in.scrolling)
                p.action = RowAction::OpenFolder;
            break;
        case kStateEditMode:
            p.action = RowAction::EditFolder;
            break;
        default:
            break;
        }
        return p;
    }
    if (in.listMode == kModeMulti) {
        p.action = in.state == kStateEditMode ? RowAction::EditMultiView : RowAction::MultiLogin;
        return p;
    }
    int32_t state = in.state;
    // The tap does double duty: it ends the pick and is then judged as a list tap, so one plan can
    // hold endPushStatusPick and Login. Folder and multi-view rows have returned above and leave
    // the pick running.
    if (state == kStatePushStatusPick) {
        p.endPushStatusPick = true;
        state = kStateList;
    }
    switch (state) {
    case kStateList:
        // The upgrade test precedes the password test, so an upgrading entry without a password
        // raises the upgrade alert and no prompt.
        if (in.upgrading)
            p.action = RowAction::UpgradeAlert;
        else if (!in.credentialsUsable)
            p.action = RowAction::PasswordForLive;
        else if (!in.isPad)
            p.action = RowAction::Login;
        else
            p.action = (!in.loggedIn && in.padAcceptsChannel) ? RowAction::PadLogin : RowAction::DeselectOnly;
        break;
    case kStateEditMode:
        if (in.upgrading)
            p.action = RowAction::UpgradeAlert;
        else if (in.isPad && in.loggedIn)
            p.action = RowAction::DeselectOnly;
        else {
            p.action = RowAction::OpenEditor;
            p.openSearch = in.kind != 3;
        }
        break;
    case kStateEventList:
        if (!in.scrolling) p.action = RowAction::ReloadTable;
        break;
    case kStatePlayPick:
        p.action = RowAction::PlayEntry;
        break;
    default:
        break;
    }
    return p;
}

AlertPlan alertPlan(int alertId, bool cancel, int32_t state) {
    AlertPlan p;
    switch (alertId) {
    case 100:
    case 102:
        if (!cancel) p.action = AlertDo::OpenMakerSite;
        break;
    case 101:
        if (!cancel) {
            p.action = AlertDo::FollowNotification;
        } else {
            p.endPlaybackAlerts = true;
            p.clearPushAlert = true;
        }
        break;
    case 103:
        p.action = AlertDo::EndPushMessage;
        p.endPlaybackAlerts = true;
        break;
    case 108:
        p.action = AlertDo::LoginUpgradeAnswer;
        p.clearUpgradeFlags = true;
        break;
    case 109:
        if (!cancel) {
            p.action = AlertDo::UpgradeNotified;
        } else {
            p.action = AlertDo::DropNotifiedRecord;
            p.endPlaybackAlerts = true;
        }
        break;
    case 111:
        p.action = cancel ? AlertDo::ClearStartupAction : AlertDo::OpenWizard;
        p.clearWizardAlert = true;
        break;
    case 112:
        p.action = cancel ? AlertDo::SkipVersion : AlertDo::OpenStore;
        break;
    case 115:
        p.action = cancel ? AlertDo::EmptyPasswordCancel : AlertDo::EmptyPassword;
        p.clearNextState = true;
        break;
    case 116:
        if (!cancel) p.action = AlertDo::ImportMailedFile;
        // Set for both answers, so the import has to be carried out before the file is deleted.
        p.deleteMailedFile = true;
        break;
    case 118:
        p.endPlaybackAlerts = true;
        break;
    case 119:
        p.action = cancel ? AlertDo::RemoveExportFile : AlertDo::MailExport;
        p.endPlaybackAlerts = true;
        break;
    case 121:
        if (!cancel) {
            p.action = AlertDo::OpenAccountScreen;
            // The one answer that keeps the alert-shown mark; all other paths leave the default of
            // true.
            p.clearAlertShow = false;
        } else {
            p.action = AlertDo::EndAccountModify;
        }
        break;
    case 122:
        if (!cancel) p.action = AlertDo::OpenSystemSettings;
        break;
    default:
        // Ids from 100 to 123 without a case of their own, such as 104 or 120, do nothing even in
        // edit mode.
        if (alertId == 0 || alertId < 100 || alertId > 123) {
            if (state == kStateEditMode) p.action = cancel ? AlertDo::DeselectRow : AlertDo::ConfirmDelete;
        }
        break;
    }
    return p;
}

bool resumesPlaybackAfterSheet(int32_t sheetForTopView, int32_t playType) { return sheetForTopView == 1 && playType != 5; }

bool playbackAlertsApply(int32_t state, int32_t playType) {
    if (state == kStateTimeline || state == kStatePlaybackFromLive) return true;
    if (state != kStateClipPlayback) return false;
    return playType == 1 || playType == 2 || playType == 6 || playType == 7 || playType == 8;
}

PromptText upgradePromptMessage(const UpgradePromptInput& in) {
    // The disk message is for the login prompt only. The placeholder stays in the key for the
    // caller to fill: a diskName of "1" ends up as "HDD1", but with webServerID 98 the name goes
    // in unprefixed.
    if (in.atLogin && in.hasRecord && in.hasDiskInfo) {
        if (in.webServerID == 98) return {"Please clear HDD %s for recording to work properly.", in.diskName};
        return {"Please clear HDD HDD%s for recording to work properly.", in.diskName};
    }
    if (in.hasRecord && !in.firmwareVersion.empty())
        return {"New firmware(%s) is available. Do you want to upgrade now?", in.firmwareVersion};
    return {"New firmware is available. Do you want to upgrade now?", {}};
}

// Moves the mark off a silent channel: (on, unmarked), (off, marked) becomes (on, marked), (off,
// unmarked). When no channel has audio on, no new mark is set.
std::vector<AudioChannel> repairCurrentAudio(std::vector<AudioChannel> channels) {
    bool needed = true;
    bool stopped = false;
    for (AudioChannel& c : channels) {
        if (!c.current) continue;
        if (!c.audioOn) {
            c.current = false;
            needed = true;
            stopped = true;
            break;
        }
        needed = false;
    }
    if (!stopped) {
        needed = true;
        for (const AudioChannel& c : channels)
            if (c.current) needed = false;
    }
    if (needed) {
        for (AudioChannel& c : channels) {
            if (c.audioOn) {
                c.current = true;
                break;
            }
        }
    }
    return channels;
}

std::vector<AudioChannel> markFirstAudioCurrent(std::vector<AudioChannel> channels) {
    bool marked = false;
    for (AudioChannel& c : channels) {
        // Assigned for every channel, so old marks are cleared as well: on/off/on always ends with
        // just the first one marked.
        c.current = c.audioOn && !marked;
        if (c.current) marked = true;
    }
    return channels;
}

}  // namespace home
