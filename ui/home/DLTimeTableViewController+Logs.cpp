// The time page's log modes: the event list's search time (with its event-type filter), the face
// and plate logs' searches and the face log settings.
#include <chrono>

#include "compat/Clock.h"
#include "kit/Bars.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Localized.h"
#include "kit/TextField.h"
#include "ui/home/DLTimeTableViewController.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/EntryRules.h"

// The typing rules of the name or plate field; Return ends editing.
class DLTimeTableViewController::LogFieldRules final : public kit::TextFieldDelegate {
public:
    explicit LogFieldRules(dlrules::LogFilter filter) : filter_(filter) {}
    // Called with the text as it was before the edit, so the rule judges the old text, the
    // replaced range and the new characters together.
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override {
        return dlrules::logFilterChangeAllowed(filter_, field.text(), range.location, range.length, replacement);
    }
    bool textFieldShouldReturn(kit::TextField& field) override {
        field.resignFirstResponder();
        return true;
    }

private:
    dlrules::LogFilter filter_;
};

// The event-type list of the "Group" segment edits its own copy of the event list's choices: the
// copy is taken when the list is shown and written back when it is hidden or the page leaves.
class DLTimeTableViewController::EventTypeOwner final : public CheckListOptionOwner {
public:
    // The list edits the dicEventType member inherited by this owner, so the event list's choices
    // stay untouched until writeBack. The type names are not copied but asked for on each call.
    explicit EventTypeOwner(DLTimeEventParent& events) : events_(events) { dicEventType = events_.dicEventType(); }
    std::vector<std::string> eventTypeArr() override { return events_.eventTypeArr(); }
    // Replaces the event list's choices as a whole, not entry by entry.
    void writeBack() { events_.dicEventType() = dicEventType; }

private:
    // A plain reference, so this owner must not outlive the event list it was made from.
    DLTimeEventParent& events_;
};

// Takes a private copy for the settings page: the audio switch changes this copy, and the face
// list sees the change only when Apply passes it to applyWithCommand.
void DLTimeTableViewController::initFRInfo(const ZKV::_tagZKV_FR& config) {
    frConfig_ = std::make_shared<ZKV::_tagZKV_FR>(config);
    // The heap texts and lists stay with the face list; the page uses the plain fields only.
    frConfig_->pHttpData = nullptr;
    // Emptied along with the pointer so that the copy keeps no link to data held by the face list.
    frConfig_->ledData = {};
}

// Before a config exists this returns a shared, zeroed record. A reference obtained earlier should
// not be kept across initFRInfo, which replaces the stored copy.
const ZKV::_tagZKV_FR& DLTimeTableViewController::getFaceConfigInfo() const {
    static const ZKV::_tagZKV_FR none{};
    return frConfig_ ? *frConfig_ : none;
}

// The order decides when more than one flag is set: the event log wins, then the face settings,
// the face search and the plate search.
DLTimeTableViewController::LogMode DLTimeTableViewController::logMode() const {
    // Each log mode comes with isTimeSearch; its own flag tells which.
    if (isEventLog) return LogMode::EventSearch;
    if (isFaceLogConfig) return LogMode::FaceConfig;
    if (isFaceLog) return LogMode::FaceSearch;
    if (isLprLog) return LogMode::PlateSearch;
    return LogMode::None;
}

namespace {

DLTime nowLocal() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(compat::clock().wallNow().time_since_epoch());
    return dlrules::localTimeOf(now.count());
}

// Gives the control a cell of its own with no text; callers that want a caption set it on
// textLabel afterwards.
std::shared_ptr<kit::TableViewCell> controlCell(const std::shared_ptr<kit::View>& control) {
    auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "TimeOptionViewCell");
    cell->contentView().addSubview(control);
    return cell;
}

}  // namespace

// Builds the controls of the current mode and puts their cells where logCell looks for them: slot
// 2 for the third section of a search, slot 0 for the face settings. The mode flags and parent
// views must therefore be set before the view loads.
void DLTimeTableViewController::loadLogView() {
    const double width = view()->bounds().width();
    const LogMode mode = logMode();
    if (mode == LogMode::EventSearch) {
        // The page opens at the event list's last start time, or at the current time when it has
        // none.
        showTime(0, eventParentView && eventParentView->startTime() ? dlrules::localTimeOf(*eventParentView->startTime())
                                                                     : nowLocal());
        // The resolution row exists only for devices that pass this test, and logSections takes
        // the existence of resolution_ as the sign for a third section.
        if (curItem && curItem->bRecordStreamSupport && !curItem->forbidden8MHQ()) {
            resolution_ = kit::make<kit::SegmentedControl>(
                std::vector<std::string>{kit::localized("Low"), kit::localized("High")});
            resolution_->setFrame({16, 10, width - 32, 32});
            resolution_->setSelectedSegmentIndex(curItem->dlResolution ? 1 : 0);
            resolution_->addAction(kit::ValueChanged, [this](kit::Control&) {
                // Stored in the device item at once, 1 for High and 0 for Low, without waiting for
                // Search; logWillDisappear then asks the event list to save it.
                if (curItem) curItem->dlResolution = uint8_t(resolution_->selectedSegmentIndex() == 1 ? 1 : 0);
            });
            logCells_[2] = controlCell(resolution_);
        }
        // The filter needs both the AI function and at least one event type, since an empty list
        // would leave nothing to choose from.
        if (curItem && curItem->supportAIFunc == 1 && eventParentView && !eventParentView->eventTypeArr().empty()) {
            eventFilter_ = kit::make<kit::SegmentedControl>(
                std::vector<std::string>{kit::localized("All"), kit::localized("Group")});
            const char* images[] = {"time_filter", "event_filter"};
            for (size_t i = 0; i < 2; ++i) {
                eventFilter_->setImage(kit::Image::named(images[i]), i);
                eventFilter_->setWidth(50, i);
            }
            eventFilter_->setTintColor(kit::Color::white());
            // Two segments of 50 fill the width of 100. The control isn't added to the page here;
            // logWillAppear puts it in the navigation bar.
            eventFilter_->setFrame({0, 0, 100, 30});
            eventFilter_->setSelectedSegmentIndex(0);
            eventFilter_->addAction(kit::ValueChanged,
                                    [this](kit::Control&) { showEventTypes(eventFilter_->selectedSegmentIndex() == 1); });
        }
        return;
    }
    if (mode == LogMode::FaceConfig) {
        audio_ = kit::make<kit::Switch>(kit::Point{width - kit::Switch::kWidth - 16, 8});
        audio_->setOn(frConfig_ && frConfig_->audioEnable);
        audio_->addAction(kit::ValueChanged, [this](kit::Control&) {
            // Without a config from initFRInfo, the first toggle creates a zeroed one, because
            // Apply sends nothing while frConfig_ is null.
            if (!frConfig_) frConfig_ = std::make_shared<ZKV::_tagZKV_FR>();
            frConfig_->audioEnable = audio_->isOn() ? 1 : 0;
        });
        logCells_[0] = controlCell(audio_);
        logCells_[0]->textLabel().setText(kit::localized("Audio"));
        return;
    }
    // Face or plate log search: the face list's time (its time record when it holds one) and
    // filter.
    DLTime shown = nowLocal();
    // The sources are tried in order: the face list's time record, its start time, then now. A
    // year of 0 marks the record as unset, so a record with wYear 2024 is shown and one with 0
    // falls through to startTime().
    if (faceListView) {
        const SYSTEMTIMERec rec = faceListView->getTimeInfo();
        if (rec.wYear > 0)
            shown = {rec.wYear, rec.wMonth, rec.wDay, rec.wHour, rec.wMinute, rec.wSecond};
        else if (const auto start = faceListView->startTime())
            shown = dlrules::localTimeOf(*start);
    }
    showTime(0, shown);
    const bool plate = mode == LogMode::PlateSearch;
    logField_ = kit::make<kit::TextField>(kit::Rect{140, 8, width - 156, 34});
    logField_->setPlaceholder(kit::localized(plate ? "Plate Number" : "Name"));
    logField_->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    logField_->autocorrection = logField_->autocapitalization = logField_->spellChecking = false;
    logField_->keyboardType = kit::TextField::KeyboardType::ASCIICapable;
    // Puts back the filter of the last search, so reopening the page continues from it.
    if (faceListView) logField_->setText(plate ? faceListView->getLogPlate() : faceListView->getLogName());
    // The page keeps the rules in a member so that they live as long as the field uses them as its
    // delegate.
    fieldRules_ = std::make_shared<LogFieldRules>(plate ? dlrules::LogFilter::Plate : dlrules::LogFilter::Name);
    logField_->setDelegate(fieldRules_);
    logCells_[2] = controlCell(logField_);
    logCells_[2]->textLabel().setText(kit::localized(plate ? "License Plate" : "Name"));
}

// Searches have the two shared time sections plus a third for their control; the event search
// drops the third when there is no resolution choice. The face settings have just the audio row.
int DLTimeTableViewController::logSections() const {
    switch (logMode()) {
    case LogMode::EventSearch: return resolution_ ? 3 : 2;
    case LogMode::FaceConfig: return 1;
    default: return 3;
    }
}

std::string DLTimeTableViewController::logHeader(int) const {
    const LogMode mode = logMode();
    // The face modes get a single space, a header that is blank but not empty; the event and plate
    // searches get an empty string. The section makes no difference.
    return mode == LogMode::FaceSearch || mode == LogMode::FaceConfig ? " " : "";
}

// Sections 0 and 1 of a search use the page's ordinary cells, while section 2 and the face
// settings use the ones from loadLogView. In a plate search, section 1 returns cells_[1] and
// section 2 returns logCells_[2], the plate field.
std::shared_ptr<kit::TableViewCell> DLTimeTableViewController::logCell(int section) {
    if (logMode() == LogMode::FaceConfig || section >= 2) {
        const auto& cell = logCells_[logMode() == LogMode::FaceConfig ? 0 : 2];
        // A control that was never built yields a blank cell, so the table doesn't receive null.
        return cell ? cell : std::make_shared<kit::TableViewCell>();
    }
    return cells_[std::clamp(section, 0, 1)];
}

double DLTimeTableViewController::logRowHeight(int section) const {
    // Uses the same test as logCell, so the two must change together or a cell would get the other
    // kind's height.
    return logMode() == LogMode::FaceConfig || section >= 2 ? 50 : 216;
}

// Both button titles lead to searchAction, which looks at the mode again to decide between
// applying and searching.
void DLTimeTableViewController::logWillAppear() {
    const LogMode mode = logMode();
    const bool settings = mode == LogMode::FaceConfig;
    if (settings) setTitle(kit::localized("Face Recognition Log"));
    if (eventFilter_) navigationItem().setTitleView(eventFilter_);
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withTitle(
        kit::localized(settings ? "Apply" : "Search"), kit::BarButtonItem::Style::Plain,
        [this](kit::BarButtonItem&) { searchAction(); }));
}

// Shows or hides the event-type list as a child page laid over the time page. Repeating a call in
// the same direction has no effect, so logWillDisappear can hide the list without knowing whether
// it was open.
void DLTimeTableViewController::showEventTypes(bool shown) {
    if (!shown) {
        if (!eventTypes_) return;
        // Must come before the owner is released below, or the edited choices would be lost with
        // its copy.
        if (eventTypeOwner_) eventTypeOwner_->writeBack();
        eventTypes_->willMoveToParent(nullptr);
        eventTypes_->view()->removeFromSuperview();
        eventTypes_->removeFromParent();
        eventTypes_.reset();
        eventTypeOwner_.reset();
        return;
    }
    // A second show while the list is open would take a new copy and drop the edits made so far.
    if (eventTypes_ || !eventParentView) return;
    eventTypeOwner_ = std::make_shared<EventTypeOwner>(*eventParentView);
    eventTypes_ = std::make_shared<CheckListController>();
    eventTypes_->dataKind = 32;
    // The owner has to be attached before the view is created and reloaded, as the list gets its
    // event types and choices from it.
    eventTypes_->optionParentView = eventTypeOwner_;
    addChild(eventTypes_);
    eventTypes_->view()->setFrame(view()->bounds());
    eventTypes_->view()->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(eventTypes_->view());
    eventTypes_->didMoveToParent(this);
    eventTypes_->reload();
}

// Doesn't store the picked time itself: it raises a flag and closes, and logWillDisappear stores
// the time when it finds the flag set. Leaving by the back button raises no flag, so the old time
// stays.
void DLTimeTableViewController::searchAction() {
    switch (logMode()) {
    case LogMode::EventSearch:
        // Has to be set before close(), since logWillDisappear reads it on the way out.
        if (eventParentView) eventParentView->setIsSearchAction(true);
        // The page sits on the navigation of the list, or of its calendar screen in calendar
        // mode: either way its own.
        close();
        return;
    case LogMode::FaceConfig:
        // Apply sends the settings but leaves the page open, unlike the searches.
        if (faceListView && frConfig_) faceListView->applyWithCommand(*frConfig_);
        return;
    case LogMode::FaceSearch:
    case LogMode::PlateSearch: {
        const bool plate = logMode() == LogMode::PlateSearch;
        // Editing ends before the text is read, so the keyboard is also gone if the alert has to
        // appear.
        if (logField_) logField_->resignFirstResponder();
        const std::string text = logField_ ? logField_->text() : std::string();
        // Checks the whole text again, beyond the per-keystroke rule. A refusal keeps the page
        // open and leaves the stored filter as it was.
        if (!dlrules::logFilterValid(plate ? dlrules::LogFilter::Plate : dlrules::LogFilter::Name, text)) {
            alert(settings::invalidFieldMessage(plate ? "License Plate" : "Name"));
            return;
        }
        if (faceListView) {
            if (plate)
                faceListView->setLogPlate(text);
            else
                faceListView->setLogName(text);
            faceListView->setIsSearchAction(true);
            // This page's own flag that Search was pressed, read by logWillDisappear; it must be
            // set before close().
            logSearched_ = true;
        }
        close();
        return;
    }
    case LogMode::None: return;
    }
}

void DLTimeTableViewController::logWillDisappear() {
    const LogMode mode = logMode();
    if (mode == LogMode::EventSearch) {
        if (eventParentView) {
            if (eventParentView->isSearchAction()) {
                DLTime t = pickedTime(0);
                // The picked time takes its seconds from the page's own field, not from the
                // picker.
                t.second = second;
                eventParentView->setStartTime(dlrules::localSecondsOf(t));
            }
            // Runs even when the page is left without Search, because the resolution was already
            // changed in the device item.
            eventParentView->saveResolutionChanged();
        }
        // Also writes back event types if "Group" is still showing, whether or not Search was
        // pressed.
        showEventTypes(false);
        return;
    }
    // Without a search the face list keeps its earlier time.
    if ((mode == LogMode::FaceSearch || mode == LogMode::PlateSearch) && faceListView && logSearched_) {
        const DLTime t = pickedTime(0);
        faceListView->setStartTime(dlrules::localSecondsOf(t));
        // The same moment is stored twice, as seconds and as a record. loadLogView prefers the
        // record, so updating the start time alone would make the page reopen at the old time.
        SYSTEMTIMERec rec;
        rec.wYear = int16_t(t.year);
        rec.wMonth = int16_t(t.month);
        rec.wDay = int16_t(t.day);
        rec.wHour = int16_t(t.hour);
        rec.wMinute = int16_t(t.minute);
        rec.wSecond = int16_t(t.second);
        faceListView->setTimeInfo(rec);
    }
}
