// The one list picker of the program: its kind, set by the opener, selects the entries, how the
// current value is marked and where the choice goes (into the opener's working values, at
// once or on leaving, or back to the opener through a call). The list never talks to a device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CloudSeam.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

class AccountTableViewController;
class AddrItem;
class MultiItem;
class DetailTableViewController;
class VistamoorAppDelegate;
class NotificationSound;
namespace analytics {
class FaceDetailViewController;
}

// The application settings screen's working values (the app-settings kinds), which that screen
// saves when it applies.
struct CheckListSettingsOwner {
    int curTurbo = 1, cacheSize = 200, seqTime = 5, dlresolution = 1, sndIndex = 0, sndduration = 1;
    int cacheSize2 = 512, recordDuration = 30;
};

// The pages whose lists edit texts of their own records: on-screen display items (kind 21)
// and event types (kind 32).
class CheckListOptionOwner {
public:
    virtual ~CheckListOptionOwner() = default;
    // Kind 21: the record's display list and display, "," joined.
    virtual std::string displayList() { return {}; }
    virtual std::string display() { return {}; }
    virtual void setFaceDisplayString(const std::string& display) {}
    // Kind 32: the event types of the current item and the event list's on/off map.
    virtual std::vector<std::string> eventTypeArr() { return {}; }
    std::map<std::string, std::string> dicEventType;

    // ---- (acctforms) the values the configuration pages and the person editor pick here.
    // Kind 24: the face record's detection interval (msec) and the form's setTimeInterval.
    virtual std::optional<unsigned> faceInterval() { return std::nullopt; }
    virtual void setTimeInterval(int interval) {}
    // Kind 25: the plate record's level and the form's setLPRLevel.
    virtual std::string lprLevel() { return {}; }
    virtual void setLPRLevel(const std::string& level) {}
    // Kind 30: the LED record's action list (";" joined), getLedActionValue, setLedActionValue.
    virtual std::string ledActionList() { return {}; }
    virtual std::string getLedActionValue() { return {}; }
    virtual void setLedActionValue(const std::string& action) {}
    // Kind 31: the person editor's list ("White", "Black" or "Visitor").
    virtual std::string getCurrentList() { return {}; }
    virtual void setCurrentList(const std::string& list) {}
};

// The openers of the channel lists: the download option page (kind 3: its 1-based download
// channel among the logged-in device's channels) and the home screen (kind 9: the channel bits of
// a received clip, bit n for channel n + 1).
class CheckListChannelOwner {
public:
    virtual ~CheckListChannelOwner() = default;
    // Kind 3: videoSupportCH of the logged-in device; 0 (not known) offers 16.
    virtual int loggedInChannels() { return 0; }
    virtual int getChannel() { return 0; }
    virtual void setChannel(int channel) {}
    // Kind 9: the application's emailFileCHMask; after a choice the opener dismisses the list.
    virtual uint32_t emailFileCHMask() { return 0; }
    virtual void setEmailFileCHMask(uint32_t mask) {}
    virtual void playChannelChosen() {}
};

class CheckListController : public kit::ViewController,
                            public kit::TableViewDataSource,
                            public kit::TableViewDelegate,
                            public CloudRecordsView {
public:
    CheckListController();
    ~CheckListController() override;
    std::string_view className() const override { return "CheckListController"; }

    int dataKind = 0;
    std::vector<std::string> listData;
    int lastIndex = -1;
    std::vector<std::string> faceSelect;  // kind 21: "1" chosen, "0" not
    // Openers (one is set).
    std::shared_ptr<DetailTableViewController> detailParentView;
    std::shared_ptr<CheckListSettingsOwner> settingParentView;
    std::shared_ptr<CheckListOptionOwner> optionParentView;
    std::shared_ptr<CheckListChannelOwner> dlOptParentView;    // kind 3
    std::shared_ptr<CheckListChannelOwner> playChannelParent;  // kind 9
    std::weak_ptr<analytics::FaceDetailViewController> faceDetailParentView;  // kind 31 (person editor)
    // Kinds 26 and 29: the HTTP notification form.
    std::weak_ptr<AccountTableViewController> accountParentView;
    // Kind 14: the home screen's entry being processed (curProcessItem).
    std::shared_ptr<AddrItem> processItem;
    // Where the tone preview of kind 8 plays.
    std::shared_ptr<NotificationSound> sound;
    int sndPlayCnt = 0;
    bool sndPlaying = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The entries' texts as shown.
    std::vector<std::string> entries() const { return listData; }
    // The row carrying the check mark (or, for kind 21 and 32, whether a row is marked).
    bool isMarked(int row) const;
    // A tap on `row` (tableView:didSelectRowAtIndexPath:).
    void selectRow(int row);
    // handleQueryResult:withResult: — the settings form read device `item` for kind 16.
    void handleQueryResult(const std::shared_ptr<AddrItem>& item, int result);
    void displayAddFailAlert();
    // A recorder in the multi view's device list: its channels not yet shown go to the channel
    // grid (mode 1), or "No valid channel to choose!".
    void openChannelGrid(const std::shared_ptr<AddrItem>& d, const MultiItem& view);
    void reload();
    void stopAudio();
    void closeView();
    void closeAlertView();
    // Kind 16: the entries listed.
    const std::vector<std::shared_ptr<AddrItem>>& devices() const { return devices_; }

    // --- (title) Kind 20, the channel titles of the form's device: a row opens the title editor
    // (AccountTableViewController mode 1) unless a snapshot for one is being taken.
    bool editingTitle = false;
    std::shared_ptr<AccountTableViewController> accountModifyViewController;
    std::atomic<bool> bCaptureImage{false};
    // Kind 21 for the face or plate configuration page `form` (its isFaceConfig picks the
    // record): the record's display items, the choice handed to `setFaceDisplayString` (the
    // form's) on leaving. Pushed over the form with its iViewState 17; false without a navigation.
    static bool openDisplayItems(const std::shared_ptr<DetailTableViewController>& form,
                                 std::function<void(const std::string&)> setFaceDisplayString);
    // The lists' view of a face, plate or LED configuration page (kinds 21, 24, 25 and 30) and of
    // the person editor (kind 31).
    static std::shared_ptr<CheckListOptionOwner> formOptions(const std::shared_ptr<DetailTableViewController>& form);
    static std::shared_ptr<CheckListOptionOwner> personListOption(
        const std::shared_ptr<analytics::FaceDetailViewController>& editor);

    // --- The cloud kinds: 33 the entries of the cloud record store, 34 the address-book entries
    // that can be uploaded there (CheckListController+Cloud.cpp).
    // The delegate with the cloud list; it outlives every screen.
    VistamoorAppDelegate* cloudHost = nullptr;
    // The home screen's entries (its `list`).
    std::function<std::vector<std::shared_ptr<AddrItem>>()> addressBook;
    // Kind 34: the cloud list it was opened from.
    std::weak_ptr<CheckListController> cloudView;
    bool bRefreshCloudDevice = false;
    bool isRemoveMode = false;
    void showiCloudSyncResult(bool ok) override;
    void reloadCloudDevices() override;
    void handleSynciCloudOK();
    // Kind 33's bar buttons: add (opens kind 34) and trash (remove mode); kind 34's upload.
    void addButtonClicked();
    void trashButtonClicked();
    void syncButtonClicked();
    // Kind 33, in remove mode: asks whether to delete the row's record; Yes deletes it.
    void removeButtonClicked(int row);
    const std::shared_ptr<kit::BarButtonItem>& addButton() const { return addButton_; }
    const std::shared_ptr<kit::BarButtonItem>& trashButton() const { return trashButton_; }
    const std::shared_ptr<kit::BarButtonItem>& syncButton() const { return syncButton_; }

    // --- Table.
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForHeader(kit::TableView& table, int section) override;
    std::shared_ptr<kit::View> viewForHeader(kit::TableView& table, int section) override;
    kit::TableView* table() const { return table_.get(); }

private:
    void loadEntries();
    int currentRow() const;
    // The row whose entry (or `names[row]`) equals `value`; -1 when none.
    int rowOf(const std::string& value, bool ignoringCase, const std::vector<std::string>& names = {}) const;
    void writeOnLeaving();
    bool writesAtOnce() const;
    void write(int row);
    void playTone(int row);
    void openTitleEditor(int row);
    void showAlert(const std::string& text);
    void addDevice(const std::shared_ptr<AddrItem>& item);
    void loadCloudEntries();
    void updateCloudBarButtons();
    void applyCloudBarColours();
    void confirmRemove(const std::shared_ptr<AddrItem>& entry);
    // An alert button was tapped: the alert is no longer shown. The caller keeps the returned
    // alert while its handler runs, since the alert owns the handler.
    std::shared_ptr<kit::AlertController> settleAlert();
    std::shared_ptr<kit::TableViewCell> cloudCell(size_t row);

    std::shared_ptr<kit::BarButtonItem> addButton_, trashButton_, syncButton_;
    std::shared_ptr<kit::TableView> table_;
    std::vector<std::shared_ptr<AddrItem>> devices_;
    std::vector<int> values_;  // kind 13: resolution code per entry; kind 9: channel per entry
    uint64_t toneGeneration_ = 0;
    bool loaded_ = false;
};
