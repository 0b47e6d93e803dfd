// The time page of the download pages: a date and a time of day for the option page's start or
// end ("option time"), or a start and an end at most 30 minutes apart for a playback download
// ("playback download range"), whose size the device is asked for and weighed against the free
// space before the timeline screen gets the range. The log screens open it for their searches:
// the event list's start time (with its event-type filter), the face and plate logs' time and
// name or plate filter, and the face log settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AddrItem.h"
#include "app/LogTimeSeam.h"
#include "device/CGIReplyRecords.h"
#include "kit/DatePicker.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "ui/home/DownloadRules.h"

// The option page as the time page's parent.
class DLTimeParent {
public:
    virtual ~DLTimeParent() = default;
    virtual bool startTimeConfig() const = 0;
    virtual int64_t stDate() const = 0;  // local seconds
    virtual int64_t etDate() const = 0;
    virtual void setStDate(int64_t) = 0;
    virtual void setEtDate(int64_t) = 0;
};

// The timeline screen as the receiver of a download range.
class DLTimePlayView {
public:
    virtual ~DLTimePlayView() = default;
    // No range: the page was cancelled (tablets tell the timeline so).
    virtual void popExternalTimeLayoutWithTimeStrVal(const std::optional<std::string>& range) = 0;
    virtual void popExternalTimeLayoutWithFileSize(int64_t bytes) = 0;
};

// What the range mode needs outside the page. Defaults: no query (size 0), the file system's
// free space of the temporary folder, a detached thread.
struct DLTimeServices {
    // The size query (category 8, action 51): the result and the reply text. Any thread.
    std::function<int(const std::shared_ptr<AddrItem>&, const std::string& request, std::string& reply)> sizeQuery;
    std::function<uint64_t()> freeBytes;
    std::function<void(std::function<void()>)> runWorker;
};

class BKController;
class CheckListController;
namespace kit {
class View;
class SegmentedControl;
class Switch;
class TextField;
}

class DLTimeTableViewController final : public kit::ViewController,
                                        public kit::TableViewDataSource,
                                        public kit::TableViewDelegate {
public:
    explicit DLTimeTableViewController(DLTimeServices services = {});
    std::string_view className() const override { return "DLTimeTableViewController"; }

    bool isPBDownloadTime = false;
    // The log screens' modes: event search time (isTimeSearch + isEventLog, parent
    // eventParentView), face log search (+ isFaceLog), plate log search (+ isLprLog) and face log
    // settings (+ isFaceLogConfig), the last three with faceListView. The parents outlive the
    // page they push.
    bool isTimeSearch = false, isEventLog = false, isFaceLog = false, isFaceLogConfig = false, isLprLog = false;
    DLTimeEventParent* eventParentView = nullptr;  // not owned
    DLTimeFaceParent* faceListView = nullptr;      // not owned
    // The face log settings edit a copy of the face settings (initFRInfo); getFaceConfigInfo
    // is that copy. The log modes live in DLTimeTableViewController+Logs.cpp.
    void initFRInfo(const ZKV::_tagZKV_FR& config);
    const ZKV::_tagZKV_FR& getFaceConfigInfo() const;
    // The log modes' Search ("Apply" in the face log settings): hands the filter to the parent
    // and pops, or alerts "The <field> is invalid!" and stays.
    void searchAction();
    // The controls of the log modes' extra rows and title (null when the mode has none).
    kit::SegmentedControl* resolutionSegment() const { return resolution_.get(); }
    kit::SegmentedControl* eventFilterSegment() const { return eventFilter_.get(); }
    kit::TextField* logField() const { return logField_.get(); }
    kit::Switch* audioSwitch() const { return audio_.get(); }
    // The "Group" segment's event-type list over the page, while shown.
    CheckListController* eventTypeList() const { return eventTypes_.get(); }
    // The plate entry's modes (DLTimeTableViewController+Plate.cpp): its effective end time (a
    // date and a time of day) or its daily period (a start and an end time of day), starting from
    // initTimeString and handed back to detailParentView whenever the page leaves.
    bool isLprValidTime = false, isLprPeriod = false;
    std::weak_ptr<DLTimeDetailParent> detailParentView;
    // The page in one of these modes pushed over `over` (on its navigation controller); null
    // when it has none.
    static std::shared_ptr<DLTimeTableViewController> pushPlatePage(kit::ViewController& over,
                                                                     std::weak_ptr<DLTimeDetailParent> parent,
                                                                     bool validTime, const std::string& text);
    int second = 0;                         // seconds of a time chosen without seconds
    DLTimeParent* timeParentView = nullptr;  // not owned
    DLTimePlayView* playViewCtrl = nullptr;  // not owned
    std::shared_ptr<AddrItem> curItem;
    int iViewState = 0;

    void initTimeString(std::string text) { strEditTime_ = std::move(text); }
    void initDownloadString(std::string text) { strEditDownload_ = std::move(text); }
    // Tablets: the page lays itself over the root container as its download-time panel (its own
    // navigation controller at the preview frame, the zones dimmed); `dimmed`, the timeline
    // screen's view, goes to alpha 0.3 without touches until the page closes. False when the
    // container takes no panel now.
    bool initForPad(const std::shared_ptr<BKController>& root, std::shared_ptr<kit::View> dimmed);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void applyAction();
    void cancelAction();
    void finishQueryCommandThread(int result, int64_t size);
    const std::string& strApplyTime() const { return strApplyTime_; }
    bool isNetworkBusy() const { return networkBusy_; }
    // The pickers by section (the range mode: 0 start date, 1 start time, 2 end date, 3 end
    // time; the option mode: 0 date, 1 time).
    kit::DatePicker* datePicker(int section) const;
    kit::PickerView* timePicker(int section) const;
    // The time the pickers of a date section and the time section after it show.
    DLTime pickedTime(int dateSection) const;
    void showTime(int dateSection, const DLTime& t);

    int numberOfSections(kit::TableView&) override;
    int numberOfRows(kit::TableView&, int) override { return 1; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath) override;
    double heightForRow(kit::TableView&, kit::IndexPath) override;
    std::string titleForHeader(kit::TableView&, int section) override;

private:
    class TimeWheels;
    // The time pickers show seconds (the range and the face and plate log searches).
    bool withSeconds() const { return isPBDownloadTime || isFaceLog || isLprLog || plateMode(); }
    // --- The plate modes (Plate)
    bool plateMode() const { return isLprValidTime || isLprPeriod; }
    void loadPlateView();
    void plateWillAppear();
    void plateWillDisappear();
    std::string plateHeader(int section) const;
    std::shared_ptr<kit::TableViewCell> plateCell(int section);
    // --- The log modes' state (Logs)
    enum class LogMode { None, EventSearch, FaceSearch, PlateSearch, FaceConfig };
    class LogFieldRules;
    class EventTypeOwner;
    LogMode logMode() const;
    void loadLogView();
    void logWillAppear();
    void logWillDisappear();
    int logSections() const;
    std::string logHeader(int section) const;
    std::shared_ptr<kit::TableViewCell> logCell(int section);
    double logRowHeight(int section) const;
    void showEventTypes(bool shown);
    std::shared_ptr<ZKV::_tagZKV_FR> frConfig_;
    std::shared_ptr<kit::SegmentedControl> resolution_, eventFilter_;
    std::shared_ptr<kit::TextField> logField_;
    std::shared_ptr<LogFieldRules> fieldRules_;
    std::shared_ptr<kit::Switch> audio_;
    std::shared_ptr<kit::TableViewCell> logCells_[3];
    std::shared_ptr<CheckListController> eventTypes_;
    std::shared_ptr<EventTypeOwner> eventTypeOwner_;
    bool logSearched_ = false;  // this page set the face list's search flag
    void close();
    void alert(const std::string& key);

    DLTimeServices services_;
    std::weak_ptr<BKController> padRoot_;  // set by initForPad
    std::shared_ptr<kit::View> padDimmed_;
    std::string strEditTime_, strEditDownload_, strApplyTime_;
    bool networkBusy_ = false;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<TimeWheels> wheels_;
    std::shared_ptr<kit::TableViewCell> cells_[4];
    std::shared_ptr<kit::DatePicker> dates_[2];
    std::shared_ptr<kit::PickerView> times_[2];
};
