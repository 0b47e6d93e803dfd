// Row taps, the mode buttons of the tool bar, the row button and the playback of one entry.
#include <algorithm>

#include "app/ErrorTexts.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "live/view/BKController.h"
#include "live/view/VideoViewController.h"
#include "ui/home/AddressbookViewController.h"

// Turns taps on rows and buttons into the next screen or mode. didSelectRow collects the facts
// about the row and the current mode, lets home::rowTapPlan choose an action and carries it out.
// The mode buttons share toggleModeButton, which changes the same view state that the plan reads.
// Logins go through doLoginAction, which falls back to pushing the live view, while playback goes
// through PlayButtonClicked, which checks the entry before starting a background task. The called
// steps mostly take no arguments, so the current item and flags have to be set before each call.
void AddressbookViewController::didSelectRow(kit::TableView& tableView, int rowIndex) {
    const kit::IndexPath indexPath{0, rowIndex};
    if (&tableView != table.get()) return;  // the folder animation's table takes no taps
    // This is a copy, so row stays valid while the actions below recompose or reload the lists.
    const auto rows = currentRows();
    if (rowIndex < 0 || size_t(rowIndex) >= rows.size()) return;
    const ListRow& row = rows[size_t(rowIndex)];
    // At most one of entry, folder and view is set; the other two stay null.
    auto entry = std::holds_alternative<std::shared_ptr<AddrItem>>(row) ? std::get<std::shared_ptr<AddrItem>>(row)
                                                                         : nullptr;
    auto folder = std::holds_alternative<std::shared_ptr<GroupItem>>(row) ? std::get<std::shared_ptr<GroupItem>>(row)
                                                                           : nullptr;
    auto view = std::holds_alternative<std::shared_ptr<MultiItem>>(row) ? std::get<std::shared_ptr<MultiItem>>(row)
                                                                         : nullptr;

    home::RowTapInput in;
    // The state is taken down before the plan runs and is not refreshed afterwards; the
    // UpgradeAlert case relies on that.
    in.state = iViewState();
    in.listMode = listMode();
    in.animationTable = &tableView != table.get();
    in.hasCurrentFolder = curShowGroupItem_ != nullptr;
    in.item = folder ? home::RowTapInput::Folder : view ? home::RowTapInput::MultiView : home::RowTapInput::Device;
    in.pickListHoldsDevice = entry != nullptr;
    in.scrolling = isScrollingView;
    in.folderHasChildren = folder && !folder->subItems.empty();
    in.isPad = isPad();
    // Folders and multi views leave these fields at the defaults of RowTapInput.
    if (entry) {
        in.upgrading = entry->isUpgradeFW == 1;
        in.credentialsUsable = home::credentialsUsable(entry->deviceKind, entry->password());
        in.loggedIn = entry->loginState != 0;
        in.kind = entry->deviceKind;
    }
    // The wall stays null on a phone, without a tablet root or before there is a live view, and
    // the plan is then told that no channel is accepted.
    liveview::PadWallLink* wall = nullptr;
    if (in.isPad)
        if (auto root = tabletRoot())
            if (auto live = root->videoViewCtrl()) wall = live->wall();
    in.padAcceptsChannel = wall && wall->checkValidChannelNo();
    const home::RowTapPlan plan = home::rowTapPlan(in);
    // The push status pick ends before the action is carried out, so the action already finds the
    // list state.
    if (plan.endPushStatusPick) {
        ResetViewStatus(true);
        setIViewState(home::kStateList);
    }
    switch (plan.action) {
    case home::RowAction::Ignore:
        break;
    case home::RowAction::DeselectOnly:
        tableView.deselectRow(indexPath, true);
        break;
    case home::RowAction::OpenFolder:
        // The folder is set first, because the calls below do not get it passed.
        curShowGroupItem_ = folder;
        if (iViewState() == home::kStateExportPick) {
            // Checks made on the previous level are cleared before the pick list is composed anew.
            clearAllExportStatus();
            composeExportList();
        }
        tableView.deselectRow(indexPath, true);
        moveToNextLevel(true);
        break;
    case home::RowAction::EditFolder:
        curEditGroupItem = folder;
        // openEditor takes no argument: the folder and this flag have to be in place before it
        // runs.
        bGroupEdit = true;
        openEditor();
        break;
    case home::RowAction::EditMultiView:
        curEditMultiItem = view;
        bMultiEdit = true;
        openEditor();
        break;
    case home::RowAction::MultiLogin:
        screens_->doMultiLogin(view);
        break;
    case home::RowAction::Login:
        setCurLoginItem(entry);
        doLoginAction(true, true);
        break;
    case home::RowAction::PadLogin:
        // The live library starts with the first login, as on the phone.
        loginPart()->initVideoViewController();
        if (wall) wall->padLoginAction(entry, 0);
        break;
    case home::RowAction::PasswordForLive:
        setCurLoginItem(entry);
        // handleEmptyPassword gets just the entry, so the step to follow is left here beforehand:
        // live view in this case, playback in PlayButtonClicked.
        iViewNextState = home::kNextLive;
        handleEmptyPassword(entry);
        break;
    case home::RowAction::UpgradeAlert:
        // Tests the state at the time of the tap, not the present one. If the plan has just ended
        // a push status pick, iViewState() is already kStateList but in.state is not, and the
        // login item stays as it was.
        if (in.state == home::kStateList) setCurLoginItem(entry);
        tableView.deselectRow(indexPath, true);
        showSimpleAlert(entry->name(), kit::localized("Upgrading device firmware... Please try later."));
        break;
    case home::RowAction::OpenEditor:
        bNeedReloadTable = false;
        curProcessItem = entry;
        // EditFolder leaves this flag set, so a device edit clears it before opening the editor.
        bGroupEdit = false;
        openEditor();
        break;
    case home::RowAction::ReloadTable:
        reloadTable();
        break;
    case home::RowAction::PlayEntry:
        if (in.isPad) enterPadPlayMode();
        // The mode's look and state are put back to the plain list before playback starts.
        ResetViewStatus(false);
        setIViewState(home::kStateList);
        bLiveToPlayback = false;
        PlayButtonClicked(entry);
        break;
    }
}

// Uses the editor that screens_ supplies, or the built-in detail form if it supplies none. A
// tablet root lays it out as a panel; otherwise it is presented as a form sheet.
void AddressbookViewController::openEditor() {
    bReturnRoot = false;
    auto editor = screens_->makeEditor();
    if (!editor) editor = makeDetailForm();
    editController = editor;
    if (auto root = tabletRoot()) {
        // Laid over the tablet's zones beside the address book, in the navigation it came in.
        root->openPanel(editor, liveview::padroot::kPanelEntryEditor, std::nullopt, false);
        return;
    }
    editor->modalPresentationStyle = kit::ModalPresentationStyle::FormSheet;
    editor->modalTransitionStyle = kit::ModalTransitionStyle::CrossDissolve;
    kit::ViewController* presenter = navigationController() ? static_cast<kit::ViewController*>(navigationController())
                                                            : this;
    // Presenting needs a view that is in a window. Without one, editController is set but nothing
    // appears.
    if (isViewLoaded() && view()->window()) presenter->present(editor, true);
}

// Works on the current login item, so setCurLoginItem has to come first; without an item nothing
// happens. When screens_ returns true it has taken the login over, and the live view is not pushed
// here.
void AddressbookViewController::doLoginAction(bool withNetworkCheck, bool checkNetwork) {
    auto item = curLoginItem();
    if (!item) return;
    if (screens_->doLoginAction(withNetworkCheck, checkNetwork)) return;
    pushLiveView(item);
}

void AddressbookViewController::pushLiveView(const std::shared_ptr<AddrItem>& item) {
    // A false result from createLiveView is not final: an existing liveViewController is still
    // shown. Only when both are lacking is the tap dropped and the row deselected.
    if (!createLiveView() && !liveViewController) {
        vm_log_warning("AddressbookViewController: no live view in this program yet");
        deselectSelectedRow();
        return;
    }
    showLiveView();
}

// The Edit, Play and Push Status buttons: each toggles its mode, leaving the current mode's look
// first; the button of the mode entered looks selected.
void AddressbookViewController::toggleModeButton(int32_t modeState, bool& buttonSelected) {
    // While this flag is set, button presses are ignored.
    if (bLeftbarAnimaiton) return;
    ResetViewStatus(true);
    const int32_t next = home::toggleMode(iViewState(), modeState);
    setIViewState(next);
    // Any other state means that the mode was left. Pressing Edit in the list enters
    // kStateEditMode and goes on below; pressing it again ends here, with the look already reset.
    if (next != modeState) return;
    // buttonSelected refers to the button's own member. It is set after ResetViewStatus, which
    // takes back the look of the mode before.
    buttonSelected = true;
    if (modeState == home::kStateEditMode && table) table->setEditing(true, false);
    reloadTable();
}

void AddressbookViewController::EditButtonPressed() { toggleModeButton(home::kStateEditMode, editButtonSelected); }

void AddressbookViewController::PlayButtonPressed() { toggleModeButton(home::kStatePlayPick, playbackButtonSelected); }

void AddressbookViewController::pushStatusButtonClicked() {
    toggleModeButton(home::kStatePushStatusPick, pushStatusButtonSelected);
}

void AddressbookViewController::pushLogButtonClicked() {
    ResetViewStatus(false);
    // Without a push token the log is not opened: the screen returns to the list state and shows
    // the denied notice instead.
    if (delegate_.tokenLen > 0) {
        resetAppBadgeNumber();
        setIViewState(home::kStatePushLog);
        bUpdateAllPushNotify = false;
        openPushLog();
        return;
    }
    setIViewState(home::kStateList);
    DisplayDeviceSettingDenied(1);
}

void AddressbookViewController::rightButtonClicked(int cellRow) {
    const int32_t state = iViewState();
    if (state == home::kStateExportPick || state == home::kStateAddToFolderPick) {
        // cellRow counts the rows on display, so a filtered list has to be read from filterArray_.
        // With 2 of 10 rows showing, row 1 is filterArray_[1], which may be a quite different
        // entry from exportList_[1].
        const auto& pick = bIsFiltered ? filterArray_ : exportList_;
        if (cellRow < 0 || size_t(cellRow) >= pick.size()) return;
        const ListItem& item = pick[size_t(cellRow)];
        if (auto* e = std::get_if<std::shared_ptr<AddrItem>>(&item))
            (*e)->chkExport = (*e)->chkExport ? 0 : 1;
        else if (auto* g = std::get_if<std::shared_ptr<GroupItem>>(&item))
            (*g)->chkExport = (*g)->chkExport ? 0 : 1;
        reloadTable();
        pickCheckChanged();
    }
}

// Checks the entry in order, each failure ending with its own message or password prompt: the web
// server mark, a running firmware upgrade, then the credentials. The busy flag and activity view
// are touched only once all three have passed, so a refused entry leaves nothing to undo.
void AddressbookViewController::PlayButtonClicked(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    if (item->webServerID == 0xFFFD) {
        showSimpleAlert("", app::errTOString(-62, item.get()));
        return;
    }
    if (item->isUpgradeFW == 1) {
        showSimpleAlert(item->name(), kit::localized("Upgrading device firmware... Please try later."));
        return;
    }
    if (!home::credentialsUsable(item->deviceKind, item->password())) {
        iViewNextState = home::kNextPlayback;
        handleEmptyPassword(item);
        return;
    }
    // All of this state is set before startTask, since the task may already be running when that
    // call returns.
    bTimelineSearch = true;
    bLoginUpdateDB = false;
    item->bLoginUpdateDB = 0;
    setCurLoginItem(item);
    item->iNetworkRet = 1;
    session_->setCurrentNATTID(item->uuid());
    if (delegate_.myCloud) delegate_.myCloud->resetQuatoInfo();
    showActivityView(0);
    iNetworkRet = -50;
    delegate_.isNetworkBusy = true;
    // The lambda holds a copy of screens_ and not this, so the task does not reach the home screen
    // through its capture.
    session_->startTask([screens = screens_] { screens->downloadPlayThread(); });
}
