// The home screen as the opener of the settings form: the Add button and its menu, the new
// entry, folder or multi view, the form made for them, and what the form asks of the home
// screen (DetailFormHost).
#include "app/AddrItem.h"
#include "app/FileUtilities.h"
#include "app/GroupItem.h"
#include "app/LoginReplies.h"
#include "app/MultiItem.h"
#include "app/NewItemNames.h"
#include "app/PreviewHost.h"
#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "discovery/SearchViewController.h"
#include "device/CGICommand.h"
#include "kit/Bars.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "playback/engine/objects/PBTimelineSearch.h"
#include "live/view/BKController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/home/QRCodeText.h"
#include "ui/settings/DetailTableViewController.h"

namespace {

// Main-thread operations go to the home screen while it exists; the device reads run on the
// form's worker through the session, which the home screen owns and outlives the form.
class HomeFormHost final : public DetailFormHost {
public:
    using WebPages = std::function<std::shared_ptr<kit::ViewController>(int)>;
    // Home screen, delegate and replies are kept as references and must outlive this host. The
    // page maker is owned by value and may be empty.
    HomeFormHost(AddressbookViewController& home, VistamoorAppDelegate& delegate, LoginReplies& replies,
                 WebPages webPages)
        : home_(home), delegate_(delegate), replies_(replies), webPages_(std::move(webPages)) {}

    // This getter and the next ones read the home screen's fields at the time of the call. Once
    // the end of the editor has cleared curProcessItem, the form gets null here.
    std::shared_ptr<AddrItem> curProcessItem() override { return home_.curProcessItem; }
    std::shared_ptr<PreviewHost> previewHost() override { return home_.previewHost(); }
    std::shared_ptr<GroupItem> curEditGroupItem() override { return home_.curEditGroupItem; }
    std::shared_ptr<MultiItem> curEditMultiItem() override { return home_.curEditMultiItem; }
    bool bGroupEdit() override { return home_.bGroupEdit; }
    bool bMultiEdit() override { return home_.bMultiEdit; }
    int32_t iViewState() override { return home_.iViewState(); }
    void setIViewState(int32_t state) override { home_.setIViewState(state); }
    // Merely notes the wish; handleEditAddrItemFinish does the reload when the editor ends. The
    // form calls reloadTable when the rows must change at once.
    void setBNeedReloadTable() override { home_.bNeedReloadTable = true; }
    void setBNeedResetFilter() override { home_.bNeedResetFilter = true; }
    void reloadTable() override { home_.reloadTable(); }
    // Hands out a copy, so the form can walk the entries while the home screen changes its own
    // list.
    std::vector<std::shared_ptr<AddrItem>> addressList() override { return home_.listCopy(); }
    bool isPad() override { return home_.isPad(); }
    kit::Color mainTopBarColor() override {
        // Without loaded custom settings the colour comes from a default-built AppCustomInfo, so
        // the form has a bar colour in both cases.
        const AppColor c = delegate_.appCustom ? delegate_.appCustom->mainTopBarColor : AppCustomInfo{}.mainTopBarColor;
        return {c.red, c.green, c.blue, c.alpha};
    }
    bool isPreviewSnapshotRun() override { return delegate_.isPreviewSnapshotRun; }

    void unRegServerPush(const std::shared_ptr<AddrItem>& item) override {
        if (const auto& push = delegate_.services().push) push->unRegServerPush(item);
    }
    // Despite its name this clears files, titles and the preview; list and database row are dealt
    // with when the editor ends and finds deleteFlag set.
    void removeEntryData(const std::shared_ptr<AddrItem>& item) override { home_.removeEntryFilesOfAddress(item); }
    void onlineUUIDCheck(const std::string& uuid) override { home_.onlineUUIDCheck(uuid); }
    void writeDeviceChannelTitle(const AddrItem& item) override { delegate_.writeDeviceChannelTitle(item); }
    void writeAddrItremDB(AddrItem& item, int mode) override {
        // A closed database makes this a silent no-op, so the form gets no sign that nothing was
        // stored.
        if (delegate_.isDBOpened()) home_.writeAddrItremDB(item, mode);
    }
    void editorDidClose() override {
        // A phone's full-screen form uncovers the home screen, which then runs its return; a
        // tablet's form, a panel of the root container beside it, leaves it in view, so the
        // panel fades out and the return runs here.
        if (!home_.isPad()) return;
        // The panel is closed first, then the two appearance steps run in the order a real return
        // would have: will appear, then did appear.
        if (auto root = home_.tabletRoot()) root->closePanel(home_.editController);
        home_.viewWillAppearManual();
        home_.viewDidAppearManual();
    }
    void showActivityView(int kind) override { home_.showActivityView(kind); }
    void removeActivityView() override { home_.removeActivityView(); }
    void setNetworkBusy(bool busy) override { delegate_.isNetworkBusy = busy; }
    void handleMemoryWarning() override { home_.didReceiveMemoryWarning(); }
    bool isCloudAvailable() override {
        const auto& network = delegate_.services().network;
        // A network service that does not exist counts as no cloud; isNetworkAvailable likewise
        // answers 0.
        return network && network->isCloudAvailable();
    }
    int isNetworkAvailable() override {
        const auto& network = delegate_.services().network;
        return network ? network->isNetworkAvailable() : 0;
    }
    bool cloudSyncProcess() override { return delegate_.myCloud && delegate_.myCloud->syncProcess; }
    void waitLastSyncEnd(const std::shared_ptr<DetailTableLink>& form) override { home_.waitLastSyncEndThread(form); }
    bool cloudLinked() override { return delegate_.myCloud && delegate_.myCloud->linked; }
    void doCloudBuddyAction(const std::shared_ptr<AddrItem>& item, int value,
                            const std::shared_ptr<DetailTableLink>& form) override {
        // doCloudAction receives neither the entry nor the value nor the form, so all three have
        // to be stored before it starts. Without cloud data or an engine the request is dropped
        // and the earlier values stay.
        const auto& engine = delegate_.services().cloudEngine;
        if (!delegate_.myCloud || !engine) return;
        delegate_.myCloud->actionItem = item;
        delegate_.myCloud->iActionValue = value;
        delegate_.detailView = form;
        engine->doCloudAction(7, true);
    }
    // Reads from the same myCloud object that doCloudBuddyAction fills. Without it the result is
    // -1, while the action value falls back to 0.
    int cloudRetValue() override { return delegate_.myCloud ? delegate_.myCloud->cgiRetValue : -1; }
    int cloudActionValue() override { return delegate_.myCloud ? delegate_.myCloud->iActionValue : 0; }
    void updateItemStatusDB(const std::shared_ptr<AddrItem>& item) override {
        if (delegate_.isDBOpened()) home_.store().updateItemStatusDB(*item, true, true);
    }
    std::shared_ptr<kit::ViewController> makeWebPage(int viewType) override {
        // Calling an empty std::function would throw, so a missing page maker gives a null page
        // instead.
        return webPages_ ? webPages_(viewType) : nullptr;
    }

    // The same count that resetDeviceThread waits on before it sends a reset, so form and home
    // screen judge running playback searches alike.
    int32_t timelineSearchRefCnt() override { return PBTimelineSearchRefCnt::timelineSearchRefCnt(); }
    int readLoginCGI(const std::shared_ptr<AddrItem>& item, bool* changed, ZKV::_tagZKV_LOGINCGI* reply) override {
        return replies_.readLoginCGI(item, false, changed, reply);
    }
    bool parseLoginCGIData(const std::shared_ptr<AddrItem>& item, ZKV::_tagZKV_LOGINCGI* reply) override {
        // The parser needs a place for this output, but the form has no use for it; the return
        // value is all that is passed on.
        bool flag = false;
        return replies_.parseLoginCGIData(item, reply, &flag);
    }
    int readCapabilityCGI(const std::shared_ptr<AddrItem>& item, ZKV::_tagZKV_Capability* cap, bool* changed) override {
        return replies_.readCapabilityCGI(item, cap, changed);
    }
    int readMachineCGI(const std::shared_ptr<AddrItem>& item, bool* changed, const std::shared_ptr<AddrItem>& second,
                       bool* secondChanged) override {
        return replies_.readMachineCGI(item, changed, second, secondChanged);
    }
    int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in, void* ret) override {
        return home_.normalCGIRequest(category, action, item, in, ret);
    }
    int httpRequestForKorvelLite(const std::shared_ptr<AddrItem>& item, int command, const std::string& param) override {
        // The local keeps the CGI entry alive during the request, which is given just a raw
        // pointer.
        auto cgi = home_.session().cgiEntry(item);
        return CGICommand::httpRequestForKorvelLiteBlock(cgi.get(), command, param);
    }
    void closeNATTConnection(const std::shared_ptr<AddrItem>& item) override { home_.closeNATTConnection(item); }
    bool openPlateTimePage(const std::shared_ptr<DetailTableViewController>& form, bool validTime,
                           const std::string& text) override {
        // A null form gives false before it is dereferenced. The page gets the form twice, as the
        // place to push on and as a shared pointer.
        return form && DLTimeTableViewController::pushPlatePage(*form, form, validTime, text);
    }
    std::shared_ptr<kit::ViewController> makeSearchView(const std::shared_ptr<DetailTableViewController>& form) override {
        auto screen = kit::make<SearchViewController>(form);
        // The callbacks hold the home screen weakly and lock it for the length of a call. The
        // search screen thus neither keeps it alive nor uses it after its end.
        std::weak_ptr<kit::ViewController> home = home_.weak_from_this();
        // The full search waits for the home screen's own search: both need the reply port.
        screen->homeSearchRunning = [home] {
            auto h = home.lock();
            // A home screen that is gone counts as not searching, so the full search does not wait
            // for it.
            return h && static_cast<AddressbookViewController&>(*h).bSearchThreadRun();
        };
        // Captures the delegate itself and not this host, which may be gone before the search
        // screen. If the home screen no longer exists, the busy flag is left as it is.
        screen->showBusy = [home, &delegate = delegate_](bool busy) {
            auto h = home.lock();
            if (!h) return;
            auto& screen = static_cast<AddressbookViewController&>(*h);
            if (busy) screen.showActivityView(1);
            else screen.removeActivityView();
            delegate.isNetworkBusy = busy;
        };
        screen->isPad = home_.isPad();
        return screen;
    }

private:
    AddressbookViewController& home_;
    VistamoorAppDelegate& delegate_;
    LoginReplies& replies_;
    WebPages webPages_;
};

}  // namespace

// The lambda takes its own copy of screens_, so making a web page does not go through the home
// screen. The host itself does refer to the home screen and to its login replies.
std::shared_ptr<DetailFormHost> AddressbookViewController::detailFormHost() {
    auto webPages = [screens = screens_](int viewType) -> std::shared_ptr<kit::ViewController> {
        return screens ? screens->makeWebPage(viewType) : nullptr;
    };
    return std::make_shared<HomeFormHost>(*this, delegate_, loginReplies(), std::move(webPages));
}

// Expects the edit flags, the edited object and the view state to be set already, as
// InsertButtonPressed does before it opens the editor.
std::shared_ptr<kit::ViewController> AddressbookViewController::makeDetailForm() {
    auto form = kit::make<DetailTableViewController>(detailFormHost(), 1);
    const int32_t state = iViewState();
    // Concerns entries alone; for a folder or a view the form keeps its own default. Kind 3 turns
    // the option off.
    if (!bGroupEdit && !bMultiEdit && curProcessItem) form->isOpenSearch = curProcessItem->deviceKind != 3;
    // Editing an existing object: its row was tapped in the edit state.
    form->isNewItem = state == home::kStateEditorNew;
    // The form is made the root of a navigation controller, so that it can push further pages of
    // its own.
    auto navigation = std::make_shared<kit::NavigationController>(form);
    return navigation;
}

// Turns the scanned text into an entry and parks it in qrcodeProcessItem; InsertButtonPressed
// later takes it from there and opens the form. Text that does not parse leaves an entry parked
// earlier untouched.
void AddressbookViewController::onQRCodeAddReturn(const std::string& text) {
    const std::optional<home::QRCodeEntry> parsed = home::parseQRCodeText(text);
    if (!parsed) {
        showSimpleAlert("", kit::localized("QR Code format does not match!"));
        return;
    }
    // InsertButtonPressed tests these flags before it looks at the parked entry, so a flag left
    // set would open a folder or view form instead.
    bGroupEdit = bMultiEdit = false;
    auto entry = std::make_shared<AddrItem>();
    entry->setUuid(GetUUID());
    entry->setName(parsed->name);
    entry->setIpAddress(parsed->address);
    entry->setPort(parsed->port);
    entry->setUserName(parsed->userName);
    entry->setPassword(parsed->password);
    entry->setMacAddress(parsed->macAddress);
    entry->deviceKind = uint8_t(parsed->deviceKind);
    // A provisional place at the end: with four entries it is 5. The final index is set when the
    // new entry is applied.
    entry->sortIndex = uint32_t(list().size() + 1);
    qrcodeProcessItem = entry;
}

// The way on without a code: the parked entry has the default name and kind 3, and address and
// login are left for the user to fill in.
void AddressbookViewController::onQRCodeManualReturn() {
    bGroupEdit = bMultiEdit = false;
    auto entry = std::make_shared<AddrItem>();
    entry->setName(app::kNewItemName);
    entry->setUuid(GetUUID());
    entry->deviceKind = 3;
    entry->sortIndex = uint32_t(list().size() + 1);
    qrcodeProcessItem = entry;
}

// With withSender true the list mode decides what is created, or the menu asks. With false the
// choice is already made, and the edit flags and the parked entry say what to build.
void AddressbookViewController::InsertButtonPressed(bool withSender) {
    resetFilterStatus();
    resetLeftBar(true);
    setIViewState(home::kStateList);
    if (withSender) {
        ResetViewStatus(true);
        bAlertShow = true;
        // Modes with one possible meaning set their flag and go on without a question. Inside a
        // folder, or in the other list modes, the menu is needed and this call ends there.
        if (listMode() == home::kModeMulti) {
            bMultiEdit = true;
        } else if (listMode() == home::kModeFolders && curShowGroupItem_ == rootFolder()) {
            bGroupEdit = true;
        } else {
            showInsertMenu();
            return;
        }
    }
    // Stays true while the menu is open, because that path has returned above; here no question is
    // pending any more.
    bAlertShow = false;
    if (bMultiEdit) {
        // The view gets no uuid yet; handleEditAddrItemFinish assigns it on applying. The folder
        // below needs its own now, since that function stores it unchanged.
        curEditMultiItem = std::make_shared<MultiItem>();
        curEditMultiItem->name = app::kNewMultipleName;
    } else if (bGroupEdit) {
        curEditGroupItem = std::make_shared<GroupItem>();
        curEditGroupItem->uuid = GetUUID();
        curEditGroupItem->name = app::kNewGroupName;
    } else if (qrcodeProcessItem) {
        // Takes over the entry from the QR paths and empties the slot, so the next press of Add
        // starts with a fresh entry instead of this one.
        curProcessItem = std::move(qrcodeProcessItem);
        qrcodeProcessItem.reset();
    } else {
        auto entry = std::make_shared<AddrItem>();
        entry->setName(app::kNewItemName);
        entry->setUuid(GetUUID());
        entry->sortIndex = uint32_t(list().size() + 1);
        curProcessItem = entry;
    }
    // Must precede openEditor: makeDetailForm compares the state with this value to set isNewItem,
    // and the end of the editor uses it to recognise an object that was not applied.
    setIViewState(home::kStateEditorNew);
    // Drops a reload request left from earlier, so that leaving this form reloads the table just
    // when the form itself asked for it.
    bNeedReloadTable = false;
    bReturnRoot = false;
    openEditor();
}

// Builds the choices for the current list mode and returns at once; the answer arrives later in
// handleActionSheetClick.
void AddressbookViewController::showInsertMenu() {
    const bool folders = listMode() == home::kModeFolders;
    auto sheet = std::make_shared<kit::AlertController>(
        folders ? "" : kit::localized("Select <Nuzo> or <QR Code> for Nuzo Networking device series. Select <Manual> for other product series."),
        "", kit::AlertController::Style::ActionSheet);
    // The position is what the handler receives, so order matters: index 1 means "Items" among
    // folders but "QR Code" otherwise. A reordered or inserted choice has to be matched in the
    // handler.
    const std::vector<std::string> choices = folders ? std::vector<std::string>{"Group", "Items"}
                                                     : std::vector<std::string>{"Nuzo", "QR Code", "Manual"};
    for (size_t i = 0; i < choices.size(); ++i) {
        // The first choice is styled apart from the others by its position, whichever list is in
        // use; the style does not mean that it deletes something.
        sheet->addAction(kit::AlertAction::create(
            kit::localized(choices[i]), i == 0 ? kit::AlertAction::Style::Destructive : kit::AlertAction::Style::Default,
            [this, alive = alive_, i](kit::AlertAction&) {
                // The sheet can still report after the screen has closed, so the flag is tested
                // before `this` is used. The index is captured by value, as the loop variable is
                // gone by then.
                if (*alive) handleActionSheetClick(100, false, int(i));
            }));
    }
    // Cancel goes through the same handler with its second argument true, so that the state set
    // before the menu opened can be undone there. The 0 merely fills the index argument.
    sheet->addAction(kit::AlertAction::create(kit::localized("Cancel"), kit::AlertAction::Style::Cancel,
                                              [this, alive = alive_](kit::AlertAction&) {
                                                  if (*alive) handleActionSheetClick(100, true, 0);
                                              }));
    showAlert(sheet);
}
