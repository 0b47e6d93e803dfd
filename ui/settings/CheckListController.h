// The one list picker of the program: its kind, set by the opener, selects the entries, how the
// current value is marked and where the choice goes (into the opener's working values, at
// once or on leaving, or back to the opener through a call). The list never talks to a device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/AlertController.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

class AddrItem;
class DetailTableViewController;
class NotificationSound;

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
};

class CheckListController : public kit::ViewController,
                            public kit::TableViewDataSource,
                            public kit::TableViewDelegate {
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
    void reload();
    void stopAudio();
    void closeView();
    void closeAlertView();
    // Kind 16: the entries listed.
    const std::vector<std::shared_ptr<AddrItem>>& devices() const { return devices_; }

    // --- Table.
    int numberOfRows(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    void didSelectRow(kit::TableView& table, kit::IndexPath indexPath) override;
    double heightForRow(kit::TableView& table, kit::IndexPath indexPath) override;
    kit::TableView* table() const { return table_.get(); }

private:
    void loadEntries();
    int currentRow() const;
    bool writesAtOnce() const;
    void write(int row);
    void playTone(int row);
    void showAlert(const std::string& text);
    void addDevice(const std::shared_ptr<AddrItem>& item);

    std::shared_ptr<kit::TableView> table_;
    std::vector<std::shared_ptr<AddrItem>> devices_;
    std::vector<int> values_;
    uint64_t toneGeneration_ = 0;  // kind 13: resolution code per entry
    bool loaded_ = false;
};
