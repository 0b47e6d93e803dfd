// The account and device-option forms: the shell, the common rules and modes 0, 2, 3, 4, 8, 9.
#include "ui/settings/AccountTableViewController.h"

#include <cstdio>

#include "app/AddrItem.h"
#include "app/BarTint.h"
#include "app/DefaultAccount.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "live/view/BKController.h"
#include "live/view/PadRootRules.h"
#include "ui/analytics/EntryText.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"

namespace accountform {

// Field tags: mode 0's account, the duration of modes 2 and 9, mode 3's three texts.
enum : int {
    // A tag serves both as the view tag that finds a field in its cell and as the key of its text
    // in typed_. kTagPassword and kTagURL share 1001 without a clash, because mode 0 looks up one
    // and mode 3 the other. The three account tags must stay consecutive, since accountCell
    // computes them as kTagUser plus the row.
    kTagUser = 1000,
    kTagPassword = 1001,
    kTagConfirm = 1002,
    kTagActive = 101,
    kTagDuration = 201,
    kTagExit = 301,
    kTagSensor = 401,
    kTagURL = 1001,
    kTagDeviceID = 2,
    kTagToken = 102,
};

constexpr double kFormMargin = 15;

// Keeps a null pointer apart from an empty string: null gives nullopt, "" gives an engaged empty
// text. applyRereDizi relies on this to carry an unset record field through its check and back
// again.
std::optional<std::string> heapText(const char* chars) {
    return chars ? std::optional<std::string>(chars) : std::nullopt;
}

// The slot owns its buffer, so it must hold null or memory from new[]. The old buffer goes first,
// which is sound because the value is a string of its own and not a view into the slot. An empty
// optional leaves the slot null.
void storeHeap(char*& slot, const std::optional<std::string>& value) {
    delete[] slot;
    slot = value ? device::heapCopy(*value) : nullptr;
}

}  // namespace accountform

using namespace accountform;

AccountTableViewController::AccountTableViewController(int mode) : iMode(mode) {
    // These are matched as substrings of the inserted text in shouldChangeCharacters. Mode 0 keeps
    // the list empty, so account names and passwords may contain them as far as this test goes.
    if (mode != 0) arrExclude = {"&", "<", ">"};
}

AccountTableViewController::~AccountTableViewController() { vm_log("AccountTableViewController dealloc"); }

void AccountTableViewController::closeAlertView() { settings::OneAlert{msgAlert, isAlertShow}.close(); }

void AccountTableViewController::showAlert(const std::string& message) {
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, message);
}

void AccountTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    // Needs the form to be held by a shared_ptr already, so the view must not load while the form
    // is still being constructed. The pointer is first cast down to the form and then up to each
    // interface, because the controller base is not itself a data source or delegate.
    auto self = std::static_pointer_cast<AccountTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

// The pointer is borrowed: the lock on the detail form ends with this call, so callers use the
// result at once and do not store it. Null means the detail form is gone or has no face record to
// give, and each caller tests for it.
ZKV::_tagZKV_FR* AccountTableViewController::faceRecord() const {
    auto form = detailParentView.lock();
    return form ? form->getFaceConfigInfo() : nullptr;
}

// Same borrowing rule as faceRecord, for the plate record.
ZKV::_tagZKV_LPR* AccountTableViewController::plateRecord() const {
    auto form = detailParentView.lock();
    return form ? form->getLPRConfigInfo() : nullptr;
}

// False without an item. The answer drives three things together: the extra tips section of mode
// 0, the typing filter, and the final check in applyAccount.
bool AccountTableViewController::hasStrictAccount() const { return curItem && curItem->bEncryptAuth == 1; }

void AccountTableViewController::buildNavigationBar() {
    static const std::map<int, const char*> kTitles = {{2, "Alarm Out"}, {3, "RereDizi"}, {4, "LPR Events"},
                                                       {5, "HTTP"},      {7, "HTTP"},     {8, "FR Events"},
                                                       {9, "Access Control"}};
    // Modes 0 and 1 are not in the map and get no title here; find is used so that a missing mode
    // is simply skipped.
    if (const auto it = kTitles.find(iMode); it != kTitles.end()) setTitle(kit::localized(it->second));
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The bar buttons belong to this form's navigation item, so a strong pointer in their closures
    // would make the form own itself and never be freed. The weak one is locked at the moment of
    // the tap.
    auto self = [weak] { return std::static_pointer_cast<AccountTableViewController>(weak.lock()); };
    // Modes 4 and 8 show a log entry and have nothing to apply, which matches applyAction ignoring
    // them.
    if (iMode != 4 && iMode != 8)
        navigationItem().setRightBarButtonItem(
            kit::BarButtonItem::withTitle(kit::localized("Apply"), kit::BarButtonItem::Style::Plain,
                                          [self](kit::BarButtonItem&) {
                                              if (auto form = self()) form->applyAction();
                                          }));
    // cancelAction acts in modes 0 and 1 alone, so a Cancel button for another mode would need a
    // branch there too.
    if (iMode == 0 || (iMode == 1 && kit::Screen::main().isTablet()))
        navigationItem().setLeftBarButtonItem(
            kit::BarButtonItem::withTitle(kit::localized("Cancel"), kit::BarButtonItem::Style::Plain,
                                          [self](kit::BarButtonItem&) {
                                              if (auto form = self()) form->cancelAction();
                                          }));
}

// Seeds typed_ from the device records before the cells are built, because the cells take their
// text from typed_ and not from the record. The parent links, strLogItem and the other inputs
// therefore have to be set before the view loads; with no parent, the fields of modes 2, 3 and 9
// start empty.
void AccountTableViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    buildNavigationBar();
    if (kit::Screen::main().isTablet()) view()->setBorder(1.2, kit::Color::gray(0.5));
    switch (iMode) {
    case 1:
        titleViewDidLoad();
        break;
    case 2:
        // The alarm output exists in both the plate and the face configuration, and isLPRConfig of
        // the detail form picks which one this form edits. segValueChanged and applyAlarmOut make
        // the same choice, so the three must stay in step.
        if (auto form = detailParentView.lock())
            typed_[kTagDuration] = std::to_string(form->isLPRConfig ? form->lprConfig.wAlarmoutDuration
                                                                    : form->frConfig.wAlarmoutDuration);
        break;
    case 9:
        if (auto* r = faceRecord()) typed_[kTagDuration] = std::to_string(r->wDoorDuration);
        break;
    case 3:
        if (auto* r = plateRecord()) {
            // A null text in the record shows as an empty field.
            typed_[kTagURL] = heapText(r->pRereDiziUrl).value_or("");
            typed_[kTagDeviceID] = heapText(r->pRereDiziID).value_or("");
            typed_[kTagToken] = heapText(r->pRereDiziToken).value_or("");
        }
        break;
    case 4:
    case 8:
        // Parsing comes first because startLogPhoto reads hasPhoto from the parsed entry to decide
        // on the "No Picture" label.
        logEntry_ = settings::parseLogEntry(strLogItem, iMode == 8);
        startLogPhoto();
        break;
    case 5:
    case 7:
        httpViewDidLoad();
        break;
    default:
        break;
    }
}

// May be called before the view loads, when there is no table yet. The reload is needed because
// the item's bEncryptAuth decides whether mode 0 has one section or two.
void AccountTableViewController::setCurItem(const std::shared_ptr<AddrItem>& item) {
    curItem = item;
    if (table_) table_->reloadData();
}

void AccountTableViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // White items on the program's coloured bar, also over the live view that hands its tint back.
    app::whiteBarItems(*this);
    // The entry's photo is loading: the bar comes back with it.
    if (auto* nav = navigationController(); nav && loadingPhoto_) nav->setNavigationBarHidden(true, false);
}

// Undoes the bar tint set in viewWillAppear. isCloseView stops accountCell from asking for the
// keyboard if the table is rebuilt while the form is leaving.
void AccountTableViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    app::restoreBarItems(*this);
    isCloseView = true;
    if (iMode == 1) titleWillDisappear();
}

void AccountTableViewController::viewDidDisappear(bool animated) { kit::ViewController::viewDidDisappear(animated); }

// --- Tablet presentation (mode 0).

bool AccountTableViewController::initForPad(const std::shared_ptr<BKController>& root, kit::Color topBarColor) {
    // The panel is opened before anything is stored, so a refusal leaves padRoot_ empty and a
    // later closeAction does nothing. The caller learns of a missing root or a refused panel from
    // the false result.
    if (!root || !root->openPanel(shared_from_this(), liveview::padroot::kPanelAccount)) return false;
    padRoot_ = root;
    // Looked up after openPanel has succeeded; without a navigation controller the form is still
    // shown, only uncoloured.
    if (auto* nav = navigationController()) {
        nav->view()->setBackgroundColor(kit::Color::black());
        nav->navigationBar().setBarTintColor(topBarColor);
        nav->navigationBar().setTintColor(kit::Color::white());
        nav->navigationBar().setTitleTextAttributes(kit::Color::white());
    }
    return true;
}

// Does nothing unless initForPad succeeded and the root is still alive, so cancelAction can call
// it on a phone as well. padRoot_ is cleared before closePanel, so a repeated or nested call
// returns early and the panel is closed once.
void AccountTableViewController::closeAction() {
    auto root = padRoot_.lock();
    if (!root) return;
    padRoot_.reset();
    root->closePanel(shared_from_this());
}

// --- Table.

int AccountTableViewController::numberOfSections(kit::TableView&) {
    // Section and row counts must agree with cellForRow, which picks cells by the same mode,
    // section and row. In mode 0 the second section holds the account tips.
    switch (iMode) {
    case 0: return hasStrictAccount() ? 2 : 1;
    case 1: return titleSections();
    case 2:
    case 9: return 1;
    case 3: return 3;
    case 4:
    case 8: return 2;
    case 5:
    case 7: return httpSectionCount();
    default: return 0;
    }
}

int AccountTableViewController::numberOfRows(kit::TableView&, int section) {
    switch (iMode) {
    case 0: return section == 0 ? 3 : 1;
    case 1: return titleRows(section);
    case 2: return 2;
    case 9: return 4;
    case 3: return 1;
    case 4:
    case 8: return section == 0 ? 4 : 1;
    case 5:
    case 7: return httpRows(section);
    default: return 0;
    }
}

std::string AccountTableViewController::titleForHeader(kit::TableView&, int section) {
    if (iMode == 3 && section >= 0 && section < 3) {
        static const char* const kHeaders[3] = {"URL", "Device ID", "Device Token"};
        return kit::localized(kHeaders[section]);
    }
    if (iMode == 5 || iMode == 7) return httpHeader(section);
    return {};
}

double AccountTableViewController::heightForHeader(kit::TableView&, int section) {
    switch (iMode) {
    case 0: return section == 1 ? 10 : -1;
    case 3: return 40;
    case 5:
    case 7: return 30;
    default: return -1;
    }
}

// Heights follow what the cells draw. In mode 2 the second row is 70 high because the field ends
// at 37 and the note below it runs from 42 to 64. The photo row of modes 4 and 8 collapses to 0
// without a photo, matching the hidden cell that logCell returns.
double AccountTableViewController::heightForRow(kit::TableView&, kit::IndexPath indexPath) {
    switch (iMode) {
    case 0: return indexPath.section == 1 ? 135 : 44;
    case 1: return titleRowHeight(indexPath);
    case 2: return indexPath.row == 1 ? 70 : 44;
    case 4:
    case 8: {
        if (indexPath.section == 0) return 44;
        if (!logEntry_.hasPhoto) return 0;
        const kit::Screen& screen = kit::Screen::main();
        if (screen.isTablet()) return 390;
        const double width = screen.bounds().width();
        // On phones the row grows with the screen: a width of 414 gives 390, exactly 375 gives
        // 360, and 320 gives 320.
        return width > 375 ? 390 : width >= 375 ? 360 : 320;
    }
    default: return 44;
    }
}

// Goes above the number pad of the duration fields. Done ends editing, which is what moves the
// text into typed_. The closure holds the form weakly, as the form's own cells end up holding the
// bar.
std::shared_ptr<kit::View> AccountTableViewController::doneBar() {
    auto bar = kit::make<kit::Toolbar>(kit::Rect(0, 0, view()->bounds().width(), kit::Toolbar::kHeight));
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    bar->setItems({kit::BarButtonItem::flexibleSpace(),
                   kit::BarButtonItem::withTitle(kit::localized("Done"), kit::BarButtonItem::Style::Done,
                                                 [weak](kit::BarButtonItem&) {
                                                     if (auto self = std::static_pointer_cast<AccountTableViewController>(
                                                             weak.lock()))
                                                         self->textFieldDone();
                                                 })});
    return bar;
}

// Builds one text row and ties it to the form by tag: callers find the field again with
// viewWithTagAs to adjust it, and textFieldDidEndEditing files its text under the same tag. With a
// table 320 wide and a label of 145, the field starts at 15 + 145 + 8 = 168 and is 320 - 168 - 15
// = 137 wide. A labelWidth of 0 drops the label and starts the field at the margin.
std::shared_ptr<kit::TableViewCell> AccountTableViewController::fieldCell(const std::string& label, int tag,
                                                                          const std::string& value,
                                                                          double labelWidth) {
    auto cell = kit::make<kit::TableViewCell>();
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    const double width = table_ ? table_->bounds().width() : 320;
    double x = kFormMargin;
    if (labelWidth > 0) {
        auto name = kit::make<kit::Label>(kit::Rect(kFormMargin, 11, labelWidth, 22), label);
        name->setFont(kit::Font::system(15));
        name->setAdjustsFontSizeToFitWidth(true);
        cell->contentView().addSubview(name);
        x += labelWidth + 8;
    }
    auto field = kit::make<kit::TextField>(kit::Rect(x, 7, width - x - kFormMargin, 30));
    field->setTag(tag);
    field->setText(value);
    field->returnKeyType = kit::TextField::ReturnKey::Done;
    // The texts are names, passwords, addresses and numbers that must reach the device as typed,
    // so the keyboard may not alter them.
    field->autocorrection = field->autocapitalization = field->spellChecking = false;
    field->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(
        std::static_pointer_cast<AccountTableViewController>(shared_from_this())));
    cell->contentView().addSubview(field);
    return cell;
}

// The label arrives already localized, while the segment titles are passed as keys and localized
// here. With a width of 320 and three titles, the control starts at 320 - 170 - 15 = 135 and the
// label is 320 - 170 - 45 = 105 wide, ending at 120, so one margin stays between them.
std::shared_ptr<kit::TableViewCell> AccountTableViewController::segmentCell(const std::string& label, int tag,
                                                                            const std::vector<std::string>& titles,
                                                                            int selected) {
    auto cell = kit::make<kit::TableViewCell>();
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    const double width = table_ ? table_->bounds().width() : 320;
    const double segmentWidth = titles.size() > 2 ? 170 : 120;
    auto name = kit::make<kit::Label>(kit::Rect(kFormMargin, 11, width - segmentWidth - 3 * kFormMargin, 22), label);
    name->setFont(kit::Font::system(15));
    name->setAdjustsFontSizeToFitWidth(true);
    cell->contentView().addSubview(name);
    std::vector<std::string> shown;
    for (const std::string& t : titles) shown.push_back(kit::localized(t));
    auto segment = kit::make<kit::SegmentedControl>(shown);
    segment->setFrame(kit::Rect(width - segmentWidth - kFormMargin, 7, segmentWidth, 30));
    segment->setTag(tag);
    segment->setSelectedSegmentIndex(selected);
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The mode is captured as a flag when the cell is built and chooses the handler. Both handlers
    // write straight to the record, so a changed segment is kept there even before Apply is
    // pressed.
    const bool door = iMode == 9;
    segment->addAction(kit::ValueChanged, [weak, door](kit::Control& control) {
        auto self = std::static_pointer_cast<AccountTableViewController>(weak.lock());
        auto* s = dynamic_cast<kit::SegmentedControl*>(&control);
        if (!self || !s) return;
        if (door) self->AccessControlValueChanged(*s);
        else self->segValueChanged(*s);
    });
    cell->contentView().addSubview(segment);
    return cell;
}

std::shared_ptr<kit::TableViewCell> AccountTableViewController::accountCell(kit::IndexPath ip) {
    if (ip.section == 1) {
        auto cell = kit::make<kit::TableViewCell>();
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        const double width = table_ ? table_->bounds().width() : 320;
        double y = 6;
        for (const std::string& line : settings::accountTips()) {
            // The label starts with zero height because its real height is known only after the
            // font and the unlimited line count are set and the text is measured.
            auto tip = kit::make<kit::Label>(kit::Rect(kFormMargin, y, width - 2 * kFormMargin, 0), line);
            tip->setFont(kit::Font::system(12));
            tip->setTextColor(kit::Color::gray(0.4));
            tip->setNumberOfLines(0);
            // Each tip as high as its wrapped lines, the next under it.
            const double height = tip->sizeThatFits({width - 2 * kFormMargin, 200}).height;
            tip->setFrame(kit::Rect(kFormMargin, y, width - 2 * kFormMargin, height));
            cell->contentView().addSubview(tip);
            y += height + 4;
        }
        return cell;
    }
    static const char* const kLabels[3] = {"Username", "Password", "Confirm Password"};
    const int tag = kTagUser + ip.row;
    // The text comes from typed_, so what was entered survives a reload that rebuilds the cells. A
    // tag not yet in the map yields an empty string.
    auto cell = fieldCell(kit::localized(kLabels[ip.row]), tag, typed_[tag], 145);
    if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(tag)) {
        field->secureTextEntry = tag != kTagUser;
        // The user name field takes the keyboard when the form shows.
        if (tag == kTagUser && typed_[tag].empty() && !isCloseView) {
            std::weak_ptr<kit::View> weakField = field->weak_from_this();
            // Focus is posted to the main loop because this cell is still being built and is not
            // in a window yet. By the time the task runs, the cell may have been dropped, hence
            // the weak pointer and the window test.
            kit::RunLoop::main().post([weakField] {
                if (auto f = std::static_pointer_cast<kit::TextField>(weakField.lock()); f && f->window())
                    f->becomeFirstResponder();
            });
        }
    }
    return cell;
}

std::shared_ptr<kit::TableViewCell> AccountTableViewController::logCell(kit::IndexPath ip) {
    auto cell = kit::make<kit::TableViewCell>();
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    const double width = table_ ? table_->bounds().width() : 320;
    if (ip.section == 0) {
        const bool face = iMode == 8;
        // The order of this table fixes the row numbers: row 3 is the list, which gets its colour
        // below, and logValue addresses rows by the same index. The third row shows the card for a
        // face event and the plate otherwise.
        const std::pair<const char*, std::string> rows[4] = {
            {"Name", logEntry_.name},
            {"Time", logEntry_.time},
            {face ? "Card" : "License Plate", face ? logEntry_.card : logEntry_.plate},
            {"List2", kit::localized(logEntry_.list)}};
        constexpr double kLabelWidth = 130;
        std::string label = kit::localized(rows[ip.row].first);
        // When the lookup hands the key "List2" back unchanged, there is no translation for it,
        // and the plain "List" is used instead of showing the key.
        if (label == "List2") label = kit::localized("List");
        auto name = kit::make<kit::Label>(kit::Rect(kFormMargin, 11, kLabelWidth, 22), label);
        name->setFont(kit::Font::system(16));
        cell->contentView().addSubview(name);
        // The value keeps the rest of the row, so a whole date and time fits.
        const double x = kFormMargin + kLabelWidth + 5;
        auto value = kit::make<kit::Label>(kit::Rect(x, 11, width - x - kFormMargin, 22), rows[ip.row].second);
        value->setFont(kit::Font::system(16));
        value->setTextAlignment(kit::TextAlignment::Right);
        value->setTextColor(kit::Color::gray(0.45));
        value->setAdjustsFontSizeToFitWidth(true);
        if (ip.row == 3) {
            // The colour is chosen from the raw list value, not the localized text shown in the
            // row, so it works in any language; lower-casing makes "White" and "white" equal.
            // Other values keep the gray set above.
            const std::string list = device::lowerCopy(logEntry_.list);
            if (list == "white") value->setTextColor(kit::Color{0, 0.667, 0, 1});
            else if (list == "black") value->setTextColor(kit::Color{0.878, 0, 0, 1});
        }
        cell->contentView().addSubview(value);
        return cell;
    }
    cell->setHidden(!logEntry_.hasPhoto);
    if (!logEntry_.hasPhoto) return cell;
    // Taken from heightForRow so that the photo and spinner are laid out in the same height the
    // table gives the row. It needs table_ to exist.
    const double height = heightForRow(*table_, ip);
    kit::Rect frame(0, 0, width, height);
    // A card event gets a fixed 128 by 170 picture in the middle of the row: in a row 375 by 360
    // its origin is 123.5, 95. Other entries use the full row.
    if (iMode == 8 && logEntry_.cardEvent) frame = kit::Rect((width - 128) / 2, (height - 170) / 2, 128, 170);
    // photoView_ and spinner_ point at the views of the latest photo cell and are replaced on each
    // build. photoPath_ and loadingPhoto_ carry the state between builds, so a rebuilt cell shows
    // the loaded photo or a running spinner again.
    photoView_ = kit::make<kit::ImageView>(frame);
    photoView_->setContentMode(kit::ContentMode::ScaleAspectFit);
    if (photoPath_) photoView_->setImage(kit::Image::load(*photoPath_));
    cell->contentView().addSubview(photoView_);
    spinner_ = kit::make<kit::ActivityIndicator>(kit::ActivityIndicator::Style::Gray);
    spinner_->setCenter(kit::Point{width / 2, height / 2});
    if (loadingPhoto_) spinner_->startAnimating();
    cell->contentView().addSubview(spinner_);
    return cell;
}

// Reads a value by building a fresh cell and taking its last subview, so logCell must keep adding
// the value label last in section 0. The row must be 0 to 3, as logCell indexes its table without
// a check.
std::string AccountTableViewController::logValue(int row) {
    if (!table_) return {};
    auto cell = logCell({0, row});
    const auto& views = cell->contentView().subviews();
    auto* value = views.empty() ? nullptr : dynamic_cast<kit::Label*>(views.back().get());
    return value ? value->text() : std::string();
}

std::shared_ptr<kit::TableViewCell> AccountTableViewController::cellForRow(kit::TableView& table,
                                                                           kit::IndexPath ip) {
    switch (iMode) {
    case 0: return accountCell(ip);
    case 1: return titleCell(table, ip);
    case 2:
        if (ip.row == 0) {
            auto* lpr = plateRecord();
            auto form = detailParentView.lock();
            const int active = form && form->isLPRConfig ? (lpr ? lpr->bAlarmoutActive : 0)
                                                         : (faceRecord() ? faceRecord()->bAlarmoutActive : 0);
            // The selected segment is the stored flag itself, with 0 as LOW and 1 as HIGH; without
            // a record LOW is shown. segValueChanged maps the index back the same way.
            return segmentCell(kit::localized("Active"), kTagActive, {"LOW", "HIGH"}, active ? 1 : 0);
        } else {
            auto cell = fieldCell(kit::localized("Manual Duration(Sec.)"), kTagDuration, typed_[kTagDuration], 190);
            if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(kTagDuration)) {
                field->keyboardType = kit::TextField::KeyboardType::NumberPad;
                field->inputAccessoryView = doneBar();
            }
            const double width = table_ ? table_->bounds().width() : 320;
            auto note = kit::make<kit::Label>(
                kit::Rect(kFormMargin, 42, width - 2 * kFormMargin, 22),
                "*" + kit::localized("If the value is set to 0, no time limit is set."));
            note->setFont(kit::Font::system(12));
            note->setTextColor(kit::Color::gray(0.4));
            note->setAdjustsFontSizeToFitWidth(true);
            cell->contentView().addSubview(note);
            return cell;
        }
    case 9: {
        const ZKV::_tagZKV_FR* r = faceRecord();
        // The door states are fixed-size character arrays in the record, so their size is passed
        // along with the pointer. Without a record an empty text goes to the segment lookup.
        const std::string door = r ? analytics::fieldText(r->doorActive, sizeof r->doorActive) : "";
        switch (ip.row) {
        case 0: {
            std::string label = kit::localized("Active2");
            // Same fallback as for "List2": an untranslated key is not shown.
            if (label == "Active2") label = kit::localized("Active");
            return segmentCell(label, kTagActive, {"N.O.", "N.C."}, settings::doorSegment(door));
        }
        case 1: {
            auto cell = fieldCell(kit::localized("Duration Active(Sec.)"), kTagDuration, typed_[kTagDuration], 190);
            if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(kTagDuration)) {
                field->keyboardType = kit::TextField::KeyboardType::NumberPad;
                field->inputAccessoryView = doneBar();
            }
            return cell;
        }
        case 2:
            return segmentCell(kit::localized("Exit Active"), kTagExit, {"LOW", "HIGH", "OFF"},
                               settings::exitSegment(r ? analytics::fieldText(r->exitActive, sizeof r->exitActive) : ""));
        default:
            return segmentCell(kit::localized("Sensor Active"), kTagSensor, {"LOW", "HIGH", "OFF"},
                               settings::exitSegment(r ? analytics::fieldText(r->sensorActive, sizeof r->sensorActive) : ""));
        }
    }
    case 3: {
        static const int kTags[3] = {kTagURL, kTagDeviceID, kTagToken};
        // The clamp keeps the lookup inside the three tags whatever section is asked for.
        const int tag = kTags[std::clamp(ip.section, 0, 2)];
        auto cell = fieldCell("", tag, typed_[tag], 0);
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(tag)) {
            if (tag == kTagURL) {
                field->keyboardType = kit::TextField::KeyboardType::URL;
                field->setPlaceholder("https://notify.example.com");
            } else {
                // Covers both the device ID and the token.
                field->keyboardType = kit::TextField::KeyboardType::ASCIICapable;
            }
        }
        return cell;
    }
    case 4:
    case 8: return logCell(ip);
    case 5:
    case 7: return httpCell(ip);
    default: return kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "AccountDefaultCell");
    }
}

// --- Text fields.

kit::TextField* AccountTableViewController::fieldWithTag(int tag) {
    // Searches the visible cells only, so a field scrolled out of view gives null; its last
    // finished text is still in typed_.
    if (!table_) return nullptr;
    for (kit::TableViewCell* cell : table_->visibleCells())
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(tag)) return field;
    return nullptr;
}

// Modes 1, 5 and 7 have rules of their own and leave before the common ones. For the rest, a lone
// newline passes, then the inserted text is checked against the excluded strings, and last the
// mode judges the whole text as it would read after the edit.
bool AccountTableViewController::shouldChangeCharacters(kit::TextField& field, kit::TextRange range,
                                                        const std::string& replacement) {
    if (iMode == 1) return titleShouldChange(field, range, replacement);
    if (iMode == 5 || iMode == 7) return httpShouldChange(field, range, replacement);
    if (replacement == "\n") return true;
    // Only the inserted text is searched, so deleting is never blocked here. A paste is refused as
    // a whole: "a&b" in mode 3 changes nothing.
    for (const std::string& refused : arrExclude)
        if (replacement.find(refused) != std::string::npos) return false;
    const std::string candidate = kit::textReplacing(field.text(), range, replacement);
    switch (iMode) {
    case 0: return settings::accountTypingAllowed(candidate, replacement, hasStrictAccount());
    case 2:
    // A field with another tag passes; only the duration has a typing rule in these modes.
    case 9: return field.tag() != kTagDuration || settings::durationTypingAllowed(candidate);
    case 3: return settings::rereDiziTypingAllowed(field.tag(), candidate);
    default: return true;
    }
}

// Apart from the seeding in viewDidLoad, this is where typed_ gets its text, and it runs when
// editing ends, not on each key. The apply methods therefore close the keyboard before they read
// typed_.
void AccountTableViewController::textFieldDidEndEditing(kit::TextField& field) {
    if (iMode == 5 || iMode == 7) return httpDidEndEditing(field);
    typed_[field.tag()] = field.text();
}

bool AccountTableViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void AccountTableViewController::textFieldDone() { hideVirtualKeyBoard(); }

// Ends editing in whichever field has the keyboard, so that its text is stored. The guard keeps
// the call from touching a view that has not been loaded.
void AccountTableViewController::hideVirtualKeyBoard() {
    if (isViewLoaded()) view()->endEditing(true);
}

// --- Segments.

void AccountTableViewController::segValueChanged(kit::SegmentedControl& control) {
    // No selection, a negative index, counts as LOW here, whereas AccessControlValueChanged
    // ignores it.
    const uint8_t active = control.selectedSegmentIndex() == 1 ? 1 : 0;
    auto form = detailParentView.lock();
    if (!form) return;
    if (form->isLPRConfig) form->lprConfig.bAlarmoutActive = active;
    else form->frConfig.bAlarmoutActive = active;
}

// Stores the state's text, not its index, because the record and the command of mode 9 use texts.
// The index is bounded before the lookup: anything but 1 picks the first door state, and exit and
// sensor stop at 2, the OFF segment.
void AccountTableViewController::AccessControlValueChanged(kit::SegmentedControl& control) {
    ZKV::_tagZKV_FR* r = faceRecord();
    const int index = control.selectedSegmentIndex();
    if (!r || index < 0) return;
    switch (control.tag()) {
    case kTagActive: device::storeText(r->doorActive, settings::kDoorStates[index == 1 ? 1 : 0]); break;
    case kTagExit: device::storeText(r->exitActive, settings::kExitStates[std::min(index, 2)]); break;
    case kTagSensor: device::storeText(r->sensorActive, settings::kExitStates[std::min(index, 2)]); break;
    default: break;
    }
}

// --- Apply and cancel.

void AccountTableViewController::send(const std::string& command) {
    // Commands leave through the face list, plate settings included. If the list is gone the
    // command is dropped with a warning, while record changes made by the caller remain.
    auto list = faceParentView.lock();
    if (!list) {
        vm_log_warning("AccountTableViewController: mode %d has no face list to send through", iMode);
        return;
    }
    list->applyWithCmdString(command);
}

void AccountTableViewController::applyAction() {
    switch (iMode) {
    case 0: applyAccount(); break;
    case 1: titleApply(); break;
    case 2: applyAlarmOut(); break;
    case 3: applyRereDizi(); break;
    case 5:
    case 7: httpApply(); break;
    case 9: applyAccessControl(); break;
    default: break;
    }
}

void AccountTableViewController::applyAccount() {
    hideVirtualKeyBoard();
    // Reading comes after the keyboard is closed, otherwise the field still being edited would
    // supply its previous text.
    const std::string user = typed_[kTagUser], password = typed_[kTagPassword], confirm = typed_[kTagConfirm];
    // Repeats the checks on the complete input, because typing rules see one edit at a time and
    // cannot compare the password with its confirmation.
    if (auto failure = settings::checkAccountChange(user, password, confirm, hasStrictAccount())) {
        showAlert(*failure);
        return;
    }
    if (!accountFlow) {
        vm_log_warning("AccountTableViewController: no account change to hand the account to");
        return;
    }
    accountFlow->applyAccountModify(user, password);
}

void AccountTableViewController::applyAlarmOut() {
    hideVirtualKeyBoard();
    auto form = detailParentView.lock();
    const auto duration = settings::durationValue(typed_[kTagDuration]);
    // An unusable duration stops everything before the record is touched, so the old value stays
    // in place.
    if (!duration) {
        showAlert(settings::invalidFieldMessage("Manual Duration"));
        return;
    }
    if (!form) return;
    uint8_t active = 0;
    // Only the duration is written here; the active flag was already stored by segValueChanged and
    // is read back so that the command carries both settings.
    if (form->isLPRConfig) {
        form->lprConfig.wAlarmoutDuration = uint16_t(*duration);
        active = form->lprConfig.bAlarmoutActive;
    } else {
        form->frConfig.wAlarmoutDuration = uint16_t(*duration);
        active = form->frConfig.bAlarmoutActive;
    }
    send(settings::alarmOutCommand(active ? 1 : 0, *duration));
}

void AccountTableViewController::applyAccessControl() {
    hideVirtualKeyBoard();
    const auto duration = settings::durationValue(typed_[kTagDuration]);
    if (!duration) {
        showAlert(settings::invalidFieldMessage("Duration Active"));
        return;
    }
    ZKV::_tagZKV_FR* r = faceRecord();
    if (!r) return;
    // The three segment states are already in the record through AccessControlValueChanged, so the
    // duration is the one value still to store. The command is then built from the record, which
    // makes it describe the full state and not just what changed.
    r->wDoorDuration = uint16_t(*duration);
    send(settings::accessControlCommand(analytics::fieldText(r->doorActive, sizeof r->doorActive), *duration,
                                        analytics::fieldText(r->exitActive, sizeof r->exitActive),
                                        analytics::fieldText(r->sensorActive, sizeof r->sensorActive)));
}

void AccountTableViewController::applyRereDizi() {
    hideVirtualKeyBoard();
    ZKV::_tagZKV_LPR* r = plateRecord();
    // Copies the three texts out of the record, so storeHeap can free the old buffers later
    // without harming them. Without a record all three start unset.
    settings::RereDizi stored{heapText(r ? r->pRereDiziUrl : nullptr), heapText(r ? r->pRereDiziID : nullptr),
                              heapText(r ? r->pRereDiziToken : nullptr)};
    const auto failure = settings::applyRereDizi(typed_[kTagURL], typed_[kTagDeviceID], typed_[kTagToken], stored);
    // Values that passed stay in the record even when a later one failed.
    if (r) {
        // Written back before the failure test, because the check updates the copies one after
        // another and those accepted must not be lost. No command is sent in the failing case.
        storeHeap(r->pRereDiziUrl, stored.url);
        storeHeap(r->pRereDiziID, stored.id);
        storeHeap(r->pRereDiziToken, stored.token);
    }
    if (failure) {
        showAlert(*failure);
        return;
    }
    send(settings::rereDiziCommand(stored));
}

void AccountTableViewController::cancelAction() {
    if (iMode == 1) return titleCancel();
    if (iMode != 0) return;
    // The change's end may pop and release the form: it lives until this returns.
    auto keep = shared_from_this();
    // The flag is set before the flow is told, so code that runs as part of the cancellation
    // already sees the login as cancelled.
    if (curItem) curItem->bCancelLogin = true;
    if (accountFlow) accountFlow->cancelAccountModify();
    // The change's end pops the form on a phone only: a tablet's panel would stay, the rest of
    // the program disabled under it.
    closeAction();
}

// --- Modes 4 and 8: the entry's photo.

void AccountTableViewController::startLogPhoto() {
    auto list = faceParentView.lock();
    noPicture_.reset();
    if (!logEntry_.hasPhoto) {
        const double width = view()->bounds().width();
        noPicture_ = kit::make<kit::Label>(
            kit::Rect(kFormMargin, iMode == 4 ? 264 : 172, width - 2 * kFormMargin, 90),
            kit::localized("No Picture. Please insert a microSD card to save the captured pictures."));
        noPicture_->setFont(kit::Font::boldSystem(16));
        noPicture_->setNumberOfLines(0);
        noPicture_->setTextAlignment(kit::TextAlignment::Center);
        noPicture_->setBorder(0.5, kit::Color::gray(0.5));
        noPicture_->setAutoresizingMask(kit::FlexibleWidth);
        table_->addSubview(noPicture_);
    }
    // Without the list there is nobody to ask; loadingPhoto_ stays false, so viewWillAppear does
    // not hide the navigation bar for an answer that would not come.
    if (!list) return;
    // The flag and the list's link to this form are set before the request starts. If they came
    // after it, a quick answer could miss the form, or its cleared flag could be set again and
    // leave the bar hidden.
    loadingPhoto_ = true;
    list->logItemView = std::static_pointer_cast<AccountTableViewController>(shared_from_this());
    if (iMode == 4) list->requestLPRPhotoThread(strLogItem);
    else list->requestFRLargePhotoThread(strLogItem);
}

// Called for both outcomes, with no path meaning no photo. Either way the bar hidden in
// viewWillAppear returns and the spinner stops, so a failed query does not leave the user without
// a way back.
void AccountTableViewController::finishQueryLogPhoto(const std::optional<std::string>& path) {
    vm_log("AccountTableViewController: log photo %s", path ? "loaded" : "absent");
    loadingPhoto_ = false;
    photoPath_ = path;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (spinner_) spinner_->stopAnimating();
    if (photoView_ && path) photoView_->setImage(kit::Image::load(*path));
    // The path is stored and the loading flag cleared before this, because the reload builds a new
    // photo cell from those two members and replaces the views updated just above.
    if (table_) table_->reloadData();
}
