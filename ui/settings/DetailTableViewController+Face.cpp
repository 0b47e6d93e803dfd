// The face, plate and LED configuration pages and the plate entry of the settings form. The face
// screen pushes them over itself; every change they make goes to its command channel, which
// sends it, copies the accepted values back and leaves the page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "compat/Clock.h"
#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/settings/AccountTableViewController.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/PlateEntry.h"
#include "ui/settings/PreviewViewController.h"

using settings::FaceList;
using settings::FaceRow;
using ZKV::_tagZKV_FR;
using ZKV::_tagZKV_LED;
using ZKV::_tagZKV_LPR;
using ZKV::_tagZKV_StringLinkList;

namespace {

// With a 320-point wide table these give a row button from x = 235 to 305, which leaves 15 points
// free at the right edge.
constexpr double kFaceLabelX = 15, kFaceMargin = 15, kFaceButtonWidth = 70;
// Row buttons carry a tag of their place: kRowButtonTag + 10 * section + row.
constexpr int kRowButtonTag = 3000;

std::shared_ptr<kit::Label> rowLabel(const kit::Rect& frame, const std::string& text) {
    auto label = kit::make<kit::Label>(frame, text);
    label->setFont(kit::Font::system(16));
    return label;
}

// The result is a new heap text that the receiving record owns. A null source stays null.
char* copyText(const char* from) { return from ? device::heapCopy(from) : nullptr; }

// Makes a deep copy in the same order. The tail points at the link to fill next, first the head
// and then each node's pNext, so the first node needs no case of its own. An empty list gives
// null.
_tagZKV_StringLinkList* copyList(const _tagZKV_StringLinkList* from) {
    _tagZKV_StringLinkList* head = nullptr;
    _tagZKV_StringLinkList** tail = &head;
    for (; from; from = from->pNext) {
        *tail = new _tagZKV_StringLinkList{};
        (*tail)->bFlag = from->bFlag;
        (*tail)->iValue = from->iValue;
        (*tail)->pText = copyText(from->pText);
        tail = &(*tail)->pNext;
    }
    return head;
}

// The form owns its own copy of every text, the two choice lists included, so that each owner
// frees what it holds and nothing is freed twice.
void copyLED(const _tagZKV_LED& from, _tagZKV_LED& to) {
    // The whole-record assignment brings over the plain values but also the source's pointers, so
    // each of the five texts has to be replaced straight after it. Whatever texts the target held
    // before are overwritten here, not freed; callers free the old record first.
    to = from;
    to.pLEDModuleList = copyText(from.pLEDModuleList);
    to.pLEDModule = copyText(from.pLEDModule);
    to.pLEDIPAddr = copyText(from.pLEDIPAddr);
    to.pLEDActionList = copyText(from.pLEDActionList);
    to.pLEDAction = copyText(from.pLEDAction);
}

// The length is bounded by the array itself, so a field filled to its last byte without a
// terminator is still read within its N bytes.
template <size_t N> std::string fieldText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

// Changes the ASCII letters a to z only; digits, separators and the bytes of multi-byte characters
// pass through whatever the locale is.
std::string upperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

int currentYear() {
    const auto now = std::chrono::system_clock::to_time_t(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            compat::clock().wallNow().time_since_epoch())));
    // The tm_year field counts from 1900, so 124 stands for 2024. The year is that of the local
    // time zone, which may differ from UTC around New Year.
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Nine digits is the limit because 999999999 still fits a 32-bit int, so std::stoi cannot throw
// here. "0080" gives 80, while an empty text, "-5" or "12a" gives -1, the form's mark for a number
// that is not set.
int numberOrNone(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(text);
}

}  // namespace

// --- Opening.

void DetailTableViewController::setUpConfigPage(const std::shared_ptr<analytics::FaceListViewController>& screen) {
    // The record is copied into the form, so edits stay on this page until Apply sends them.
    isNewItem = false;
    faceListController = screen;
    if (screen->bLPRMode) {
        isLPRConfig = true;
        initLPRInfo(screen->lprConfig);
    } else {
        isFaceConfig = true;
        initFRInfo(screen->frConfig);
    }
    // The screen needs this link to reach the page. shared_from_this requires that a shared_ptr
    // already owns the page, so this setup cannot run from a constructor.
    screen->configViewCtrl = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
}

// An absent entry means a new one. An entry that is present but empty still counts as an existing
// item, because isNewItem looks only at whether the optional holds a value.
void DetailTableViewController::setUpPlateEntry(const std::shared_ptr<analytics::FaceListViewController>& screen,
                                                const std::optional<std::string>& entry) {
    isLPREdit = true;
    isNewItem = !entry;
    strLprItem = entry.value_or("");
    faceListController = screen;
    screen->configViewCtrl = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
}

// --- Records.

void DetailTableViewController::initFRInfo(const _tagZKV_FR& config) {
    // The old texts and list are released before the assignment overwrites their pointers. For
    // that reason config must not be this form's own frConfig: its heap parts would be gone before
    // they are copied.
    ZKV::freeFRRecord(&frConfig);
    frConfig = config;
    // The assignment above left the caller's list pointer in place. It becomes either a copy or
    // null, since keeping it would let two records free the same list.
    frConfig.pHttpData = config.bGetHttp == 1 ? copyList(config.pHttpData) : nullptr;
    copyLED(config.ledData, frConfig.ledData);
}

void DetailTableViewController::initLPRInfo(const _tagZKV_LPR& config) {
    // This follows the same order as initFRInfo: free, assign, then replace every borrowed
    // pointer. A text added to the plate record needs its own copyText line here.
    ZKV::freeLPRRecord(&lprConfig);
    lprConfig = config;
    lprConfig.pRereDiziID = copyText(config.pRereDiziID);
    lprConfig.pRereDiziToken = copyText(config.pRereDiziToken);
    lprConfig.pRereDiziUrl = copyText(config.pRereDiziUrl);
    lprConfig.pHttpData = config.bGetHttp == 1 ? copyList(config.pHttpData) : nullptr;
    copyLED(config.ledData, lprConfig.ledData);
}

// Each node holds text such as "Port=8080", for which the key "Port" gives "8080". Case is
// ignored, the match may lie anywhere in the text and the first matching node wins. A key with
// nothing after the equals sign gives an empty string; nullopt means that no node has the key.
std::optional<std::string> DetailTableViewController::getHttpValue(const std::string& key) const {
    const _tagZKV_StringLinkList* node = isLPRConfig ? lprConfig.pHttpData : frConfig.pHttpData;
    const std::string needle = key + "=";
    for (; node; node = node->pNext) {
        if (!node->pText) continue;
        const char* at = strcasestr(node->pText, needle.c_str());
        if (at) return std::string(at + needle.size());
    }
    return std::nullopt;
}

// The LED page keeps no record of its own and asks the form that opened it. The result is null
// once that form has gone, so callers test it. The comparison with this stops a page that is its
// own opener from calling itself without end.
_tagZKV_LED* DetailTableViewController::getLedConfigInfo() {
    if (isLedConfig) {
        auto opener = topLevelParentView.lock();
        return opener && opener.get() != this ? opener->getLedConfigInfo() : nullptr;
    }
    return isLPRConfig ? &lprConfig.ledData : &frConfig.ledData;
}

std::string DetailTableViewController::composeLPRNewItem() const { return settings::plateEntryListText(plateEntryValues()); }

// The members are filled by position, so the order must match PlateEntryValues. The fields are
// shared with other pages of the form: here editName holds the uid and editPwd the week days, as
// faceWorkingCopies loads them.
settings::PlateEntryValues DetailTableViewController::plateEntryValues() const {
    return {editName, editUser, editPlate, editList, editPeriod, editPwd, editValidTime, editRemarks};
}

// --- Hand-backs.

void DetailTableViewController::setFaceDisplayString(const std::string& display) {
    char* stored = isFaceConfig ? frConfig.display : lprConfig.display;
    // The stored text is compared in upper case, so a record holding the same items in lower case
    // counts as unchanged and keeps its own spelling.
    if (display == upperText(fieldText(isFaceConfig ? frConfig.display : lprConfig.display))) return;
    // At most 63 characters are kept, so the copy below writes no more than 64 bytes with its
    // terminator.
    const std::string cut = display.substr(0, 63);
    std::memcpy(stored, cut.c_str(), cut.size() + 1);
    reloadTable();
}

void DetailTableViewController::setTimeInterval(int interval) {
    // The range is tested before the cast to 16 bits, where 65536 would turn into 0. An unchanged
    // value also ends here, without a reload.
    if (interval < 0 || interval > 0xFFFF || frConfig.interval == interval) return;
    frConfig.interval = uint16_t(interval);
    reloadTable();
}

void DetailTableViewController::setLPRLevel(const std::string& level) {
    if (level == fieldText(lprConfig.level)) return;
    // The text is cut to 15 characters before it goes into the record's fixed field.
    device::storeText(lprConfig.level, std::string_view(level).substr(0, 15));
    reloadTable();
}

void DetailTableViewController::setLedActionValue(const std::optional<std::string>& action) {
    // No value means that nothing was chosen, and the action in the working copy stays.
    if (!action || *action == led.ledAction) return;
    led.ledAction = *action;
    reloadTable();
}

void DetailTableViewController::setLPRValidTime(const std::string& text) {
    if (text == editValidTime) return;
    editValidTime = text;
    reloadTable();
}

void DetailTableViewController::setLPRPeriod(const std::string& text) {
    if (text == editPeriod) return;
    editPeriod = text;
    reloadTable();
}

// --- Loading.

void DetailTableViewController::faceDidLoad() {
    struct Names {
        const char* page;
        const char* title;  // none for the plate entry
    };
    const Names names = page() == Page::FaceConfig    ? Names{"face configuration", "Face Recognition"}
                        : page() == Page::PlateConfig ? Names{"plate configuration", "License Plate Recognition"}
                        : page() == Page::Led         ? Names{"LED scroller", "LED Scroller"}
                                                      : Names{"plate entry", nullptr};
    vm_log("DetailTableViewController: %s page", names.page);
    if (names.title) setTitle(kit::localized(names.title));
}

// Fills the fields that the plate entry and LED pages edit. The face and plate configuration pages
// need nothing here, as their rows work directly on frConfig and lprConfig.
void DetailTableViewController::faceWorkingCopies() {
    if (page() == Page::PlateEntry) {
        settings::PlateEntryValues v;
        if (isNewItem) {
            // A new entry starts from defaults built for the current year, while an existing one
            // is taken apart from its list text.
            v = settings::newPlateEntry(currentYear());
        } else {
            const settings::PlateEntry e = settings::parsePlateEntry(strLprItem);
            // This is filled by position as well: the entry's daily text lands in period, which
            // the page then edits as editPeriod.
            v = {e.uid, e.userName, e.plate, e.list, e.daily, e.weekDays, e.validTime, e.remarks};
        }
        editName = v.uid;
        editUser = v.user;
        editPlate = v.plate;
        editList = v.list;
        editPeriod = v.period;
        editPwd = v.weekDays;
        editValidTime = v.validTime;
        editRemarks = v.remarks;
    } else if (page() == Page::Led) {
        // Without an opener there is no record, and led keeps the values it already had.
        if (const _tagZKV_LED* record = getLedConfigInfo()) {
            led = settings::ledValuesOf(*record);
            editName = led.module;
        }
    }
}

void DetailTableViewController::faceRebuildLayout() {
    const auto screen = faceScreen();
    // If the screen has gone, the layout is built as for a device without alarm output.
    const bool alarmOut = screen && screen->bAlarmOutSupport;
    switch (page()) {
    case Page::FaceConfig: faceLayout_ = settings::faceConfigLayout(alarmOut); break;
    case Page::PlateConfig: faceLayout_ = settings::plateConfigLayout(alarmOut); break;
    case Page::Led: faceLayout_ = settings::ledLayout(); break;
    case Page::PlateEntry: faceLayout_ = settings::plateEntryLayout(); break;
    default: faceLayout_.clear(); break;
    }
}

// --- Table.

int DetailTableViewController::faceRows(int section) const {
    // A section the layout does not have gives 0 rows, which also covers a layout not built yet.
    return section >= 0 && size_t(section) < faceLayout_.size() ? int(faceLayout_[size_t(section)].rows.size()) : 0;
}

std::string DetailTableViewController::faceHeader(int section) const {
    if (section < 0 || size_t(section) >= faceLayout_.size() || faceLayout_[size_t(section)].header.empty()) return {};
    return kit::localized(faceLayout_[size_t(section)].header);
}

// On the LED page only the first section has the tall header of 26 points; on the configuration
// pages it is the other way round, and only the first is low. The plate entry uses 5 throughout.
double DetailTableViewController::faceHeaderHeight(int section) const {
    if (isLPREdit) return 5;
    if (isLedConfig) return section == 0 ? 26 : 5;
    return section == 0 ? 5 : 26;
}

// Only cells on screen are searched, so a row that is scrolled away gives null even though it
// exists. Section 1, row 2 has the tag 3000 + 10 + 2 = 3012. The scheme holds for rows 0 to 9: a
// row 10 in section 0 would share its tag with row 0 of section 1.
kit::Button* DetailTableViewController::faceRowButton(int section, int row) {
    if (!table_) return nullptr;
    for (kit::TableViewCell* cell : table_->visibleCells())
        if (auto* button = cell->contentView().viewWithTagAs<kit::Button>(kRowButtonTag + 10 * section + row))
            return button;
    return nullptr;
}

// A row may carry both a switch and a button, so the switch tag lies 500 higher: 3512 for section
// 1, row 2.
kit::Switch* DetailTableViewController::faceRowSwitch(int section, int row) {
    if (!table_) return nullptr;
    for (kit::TableViewCell* cell : table_->visibleCells())
        if (auto* on = cell->contentView().viewWithTagAs<kit::Switch>(kRowButtonTag + 10 * section + row + 500))
            return on;
    return nullptr;
}

// Builds a new cell on every call, so no control or closure of an earlier row can linger in it.
// Rows with a text field return the cell made by fieldCell; the others fill this one and reach the
// return at the end.
std::shared_ptr<kit::TableViewCell> DetailTableViewController::faceCell(kit::IndexPath ip) {
    auto cell = kit::make<kit::TableViewCell>();
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    // An index outside the layout gets the blank cell rather than a read past the end of the
    // vectors.
    if (size_t(ip.section) >= faceLayout_.size() || size_t(ip.row) >= faceLayout_[size_t(ip.section)].rows.size())
        return cell;
    const settings::FaceSection& section = faceLayout_[size_t(ip.section)];
    const FaceRow row = section.rows[size_t(ip.row)];
    const double width = table_ ? table_->bounds().width() : 320;
    const double height = faceRowHeight();
    const double middle = (height - 30) / 2;
    const int tag = kRowButtonTag + 10 * ip.section + ip.row;
    auto& content = cell->contentView();
    const std::string label = kit::localized(settings::faceRowLabel(row));
    auto button = [&](const std::string& title, std::function<void()> action, double x) {
        auto made = kit::make<kit::Button>(kit::Rect(x, middle, kFaceButtonWidth, 30), kit::Button::Type::System);
        made->setTitle(title);
        made->setTag(tag);
        made->addAction(kit::TouchUpInside, [this, action = std::move(action)](kit::Control&) {
            // Editing ends before the action runs, so the action does not start while a text field
            // is still open.
            endEditing();
            action();
        });
        content.addSubview(made);
        return made;
    };
    // The value sits by its button; the row's label takes the room the value leaves.
    auto value = [&](const std::string& shown, std::function<void()> action) {
        const double right = width - kFaceButtonWidth - kFaceMargin;
        auto valueLabel = rowLabel(kit::Rect(0, middle + 4, 0, 22), shown);
        // The value may take what is left after 140 points for the row's label. At width 320 the
        // button starts at 235, so a long value is held to 235 - 15 - 140 = 80 points and starts
        // at 155. The label then gets 235 - 80 - 8 - 15 = 132 points, with the 8 as the gap
        // between them.
        const double valueWidth = std::min(valueLabel->intrinsicContentSize().width, right - kFaceLabelX - 140);
        valueLabel->setFrame(kit::Rect(right - valueWidth, middle + 4, valueWidth, 22));
        content.addSubview(rowLabel(kit::Rect(kFaceLabelX, middle + 4, right - valueWidth - 8 - kFaceLabelX, 22), label));
        content.addSubview(valueLabel);
        button(">", std::move(action), right);
    };
    // The switch moves left to make room when the row also has a settings button. A null flag
    // means that the record has no such setting for this row: the switch is shown off and
    // disabled.
    auto toggle = [&](uint8_t* flag, std::function<void()> settings) {
        content.addSubview(rowLabel(kit::Rect(kFaceLabelX, middle + 4, 170, 22), label));
        const double right = settings ? width - kFaceButtonWidth - kFaceMargin : width - kFaceMargin;
        auto on = kit::make<kit::Switch>(kit::Point{right - kit::Switch::kWidth - 8, middle - 1});
        on->setTag(tag + 500);
        on->setOn(flag && *flag);
        on->setEnabled(flag != nullptr);
        // The switch writes straight into the form's record and nothing is sent until Apply. The
        // closure holds the flag's address, which stays good when initFRInfo or initLPRInfo loads
        // new values, because they overwrite the record in place.
        on->addAction(kit::ValueChanged, [flag](kit::Control& c) {
            if (flag) *flag = static_cast<kit::Switch&>(c).isOn() ? 1 : 0;
        });
        content.addSubview(on);
        if (settings) button(">", std::move(settings), width - kFaceButtonWidth - kFaceMargin);
    };
    auto field = [&](int fieldTag, const std::string& text, const std::string& placeholder) {
        auto made = fieldCell(settings::faceRowLabel(row), fieldTag, text);
        if (auto* f = made->contentView().viewWithTagAs<kit::TextField>(fieldTag)) f->setPlaceholder(placeholder);
        made->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        return made;
    };
    // The counterpart of numberOrNone: a value of -1 is shown as an empty field, and an empty
    // field is stored as -1 again.
    auto number = [](int n) { return n < 0 ? std::string() : std::to_string(n); };
    // The LED and plate entry pages take the second branch too; their rows do not use the flag.
    uint8_t* flag = isLPRConfig ? settings::plateListFlag(lprConfig, section.list, row)
                                : settings::faceListFlag(frConfig, section.list, row);

    switch (row) {
    case FaceRow::Enable:
    case FaceRow::Push:
    case FaceRow::Record: toggle(flag, nullptr); break;
    case FaceRow::AccessControl:
    case FaceRow::AlarmOut:
    case FaceRow::Http:
    // The row is captured by value, because the button is pressed long after this call has
    // returned.
    case FaceRow::RereDizi: toggle(flag, [this, row] { settingsButtonClicked(row); }); break;
    case FaceRow::LedScroller: toggle(flag, [this] { ledSettingClicked(); }); break;
    case FaceRow::Display:
        value(settings::displayItemsText(fieldText(isLPRConfig ? lprConfig.display : frConfig.display)),
              [this] { openCheckList(21, 17); });
        break;
    case FaceRow::Interval: value(std::to_string(frConfig.interval), [this] { openCheckList(24, 18); }); break;
    // Upper case is for display only; the record keeps the spelling it has.
    case FaceRow::Level: value(upperText(fieldText(lprConfig.level)), [this] { openCheckList(25, 18); }); break;
    case FaceRow::Region:
        content.addSubview(rowLabel(kit::Rect(kFaceLabelX, middle + 4, 170, 22), label));
        button(kit::localized("Edit"), [this] { LPRDetectionEdit(); }, width - kFaceButtonWidth - kFaceMargin);
        break;
    case FaceRow::LedModule: {
        // The module name is shown for information: the field is disabled, and faceStoreField has
        // no case for this tag on the LED page.
        auto made = field(settings::kTagName, editName, "");
        if (auto* f = made->contentView().viewWithTagAs<kit::TextField>(settings::kTagName)) f->setEnabled(false);
        return made;
    }
    case FaceRow::LedServer: return field(settings::kTagAddress, led.ledIpAddr.value_or(""), "");
    case FaceRow::LedPort: return field(settings::kTagPort, number(led.ledPort), "1 ~ 65535");
    case FaceRow::LedX: return field(settings::kTagLedX, number(led.ledStartX), "0 ~ 65535");
    case FaceRow::LedY: return field(settings::kTagLedY, number(led.ledStartY), "0 ~ 65535");
    case FaceRow::LedWidth: return field(settings::kTagLedWidth, number(led.ledWidth), "1 ~ 65535");
    case FaceRow::LedHeight: return field(settings::kTagLedHeight, number(led.ledHeight), "1 ~ 65535");
    case FaceRow::LedAction: value(settings::ledActionText(led.ledAction), [this] { openCheckList(30, 27); }); break;
    case FaceRow::LedSpeed: return field(settings::kTagLedSpeed, number(led.ledPlaySpeed), "1 ~ 255");
    case FaceRow::LedStay: return field(settings::kTagLedStay, number(led.ledStaySeconds), "1 ~ 255");
    // The entry rows borrow the field tags of the other forms: the address tag carries the plate
    // and the name tag the remarks. faceStoreField must keep the same pairing.
    case FaceRow::EntryName: return field(settings::kTagUser, editUser, kit::localized("Required"));
    case FaceRow::EntryPlate: return field(settings::kTagAddress, editPlate, kit::localized("Required"));
    case FaceRow::EntryRemarks: return field(settings::kTagName, editRemarks, "");
    case FaceRow::EntryList: {
        content.addSubview(rowLabel(kit::Rect(kFaceLabelX, middle + 4, 150, 22), label));
        auto segments = kit::make<kit::SegmentedControl>(
            std::vector<std::string>{kit::localized("White"), kit::localized("Black")});
        segments->setFrame(kit::Rect(width - 150 - kFaceMargin, middle, 150, 30));
        segments->setTag(tag);
        // Any list text other than "White", whatever its case, selects Black. Showing the row does
        // not change editList; only a tap on the control writes "WHITE" or "BLACK".
        segments->setSelectedSegmentIndex(device::equalsNoCase(editList, "White") ? 0 : 1);
        segments->addAction(kit::ValueChanged, [this](kit::Control& c) {
            editList = static_cast<kit::SegmentedControl&>(c).selectedSegmentIndex() == 0 ? "WHITE" : "BLACK";
        });
        content.addSubview(segments);
        break;
    }
    case FaceRow::EntryValidTime: value(editValidTime, [this] { openPlateTimePage(true); }); break;
    case FaceRow::EntryDaily: value(editPeriod, [this] { openPlateTimePage(false); }); break;
    }
    return cell;
}

// --- Text fields.

bool DetailTableViewController::faceShouldChange(kit::TextField& field, kit::TextRange range,
                                                 const std::string& replacement) {
    // The plate entry rules look at the edit itself, while the LED rules look at the whole text as
    // it would be after the edit. Pages that are neither accept every change, and on the LED page
    // the Return key's newline passes without a check.
    if (isLPREdit) return settings::plateEntryChangeAllowed(field.tag(), field.text(), range, replacement);
    if (!isLedConfig || replacement == "\n") return true;
    return settings::ledChangeAllowed(field.tag(), settings::replacedText(field.text(), range, replacement));
}

void DetailTableViewController::faceStoreField(int tag, const std::string& typed) {
    if (isLPREdit) {
        switch (tag) {
        case settings::kTagName: editRemarks = typed; break;
        // Spaces are dropped from the plate, so "AB 123" is stored as "AB123". The remarks and the
        // user name keep theirs.
        case settings::kTagAddress: editPlate = settings::removeSpaces(typed); break;
        case settings::kTagUser: editUser = typed; break;
        default: break;
        }
        return;
    }
    if (!isLedConfig) return;
    const std::string text = settings::removeSpaces(typed);
    switch (tag) {
    // An emptied address is stored as no value rather than as an empty text; the cell shows both
    // as an empty field.
    case settings::kTagAddress: led.ledIpAddr = text.empty() ? std::nullopt : std::optional<std::string>(text); break;
    // As with the fields below, text that is not a plain number becomes -1 here and is left for
    // checkLed to judge on Apply.
    case settings::kTagPort: led.ledPort = numberOrNone(text); break;
    case settings::kTagLedX: led.ledStartX = numberOrNone(text); break;
    case settings::kTagLedY: led.ledStartY = numberOrNone(text); break;
    case settings::kTagLedWidth: led.ledWidth = numberOrNone(text); break;
    case settings::kTagLedHeight: led.ledHeight = numberOrNone(text); break;
    case settings::kTagLedSpeed: led.ledPlaySpeed = numberOrNone(text); break;
    case settings::kTagLedStay: led.ledStaySeconds = numberOrNone(text); break;
    default: break;
    }
}

// --- Buttons and the pages they open.

void DetailTableViewController::settingsButtonClicked(FaceRow row) {
    // A row for which there is no plan does nothing. Settings that were read before open their
    // page at once, without asking the device again.
    const auto plan = settings::settingsButtonPlan(row, isLPRConfig, frConfig, lprConfig);
    if (!plan) return;
    if (plan->alreadyRead) {
        openAccountPage(plan->mode, plan->viewState);
        return;
    }
    // The channel reads the settings into this form's record, then opens the page (open...Setting).
    if (auto screen = faceScreen()) screen->applyWithCmdString(plan->command);
}

// These four are called once the settings have arrived in the record. Each passes the account
// page's mode and the view state this form takes while that page is open.
void DetailTableViewController::openAlarmOutSetting() { openAccountPage(2, 21); }
void DetailTableViewController::openAccessControlSetting() { openAccountPage(9, 28); }
void DetailTableViewController::openRereDiziSetting() { openAccountPage(3, 22); }
// The plate and face HTTP pages differ in mode, 5 and 7, but share the view state 23.
void DetailTableViewController::openHttpSetting() { openAccountPage(isLPRConfig ? 5 : 7, 23); }

void DetailTableViewController::openAccountPage(int mode, int viewState) {
    auto* nav = navigationController();
    // This is tested before anything changes, so a failed opening leaves the view state as it was.
    if (!nav) {
        vm_log_warning("DetailTableViewController: account page %d without a navigation controller", mode);
        return;
    }
    endEditing();
    auto page = kit::make<AccountTableViewController>(mode);
    // Both links are set before the push, so the page already knows its form and its screen when
    // it loads.
    page->detailParentView = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    page->faceParentView = faceListController;
    iViewState_ = viewState;
    nav->pushViewController(page, true);
}

void DetailTableViewController::ledSettingClicked() {
    auto* nav = navigationController();
    if (!nav) return;
    // The LED page is a second instance of this same class. isLedConfig has to be set before the
    // push, since page() and the layout depend on it, and topLevelParentView is its only way to
    // the LED record.
    auto page = kit::make<DetailTableViewController>(host_, 0);
    page->isLedConfig = true;
    page->isNewItem = false;
    page->topLevelParentView = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    page->faceListController = faceListController;
    iViewState_ = 26;
    nav->pushViewController(page, true);
}

// The region page (the preview screen in mode 8 for plates, 9 for faces) reaches the device, the
// command channel and the record through its parent, this form (faceListController and
// getLPRConfigInfo / getFaceConfigInfo).
void DetailTableViewController::LPRDetectionEdit() {
    endEditing();
    PreviewViewController::openDetectionRegion(*this, faceScreen());
}

void DetailTableViewController::openPlateTimePage(bool validTime) {
    // The view state is set before the host opens the page and goes back to 0 if no page came up,
    // so the form does not go on waiting for a page that is not there.
    iViewState_ = validTime ? 19 : 20;
    auto self = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    if (!host_->openPlateTimePage(self, validTime, validTime ? editValidTime : editPeriod)) {
        vm_log_warning("DetailTableViewController: no time page");
        iViewState_ = 0;
    }
}

// --- Apply.

void DetailTableViewController::faceApply() {
    // Ends editing first, so that a field still being typed in can hand over its text before the
    // values are read.
    endEditing();
    auto screen = faceScreen();
    switch (page()) {
    case Page::FaceConfig:
        // The whole record goes to the command channel, with no check on this page. Without a
        // screen there is no channel, and the page stays open.
        if (screen) screen->applyWithCommand(frConfig);
        return;
    case Page::PlateConfig:
        if (screen) screen->applyWithCommand(lprConfig);
        return;
    case Page::Led: {
        const settings::LedValues& values = led;
        // Values that fail the check are reported and the page stays open with what was typed, so
        // that the user can correct it.
        if (const settings::CheckResult check = settings::checkLed(values); !check.valid) {
            showAlert(check.alertText());
            return;
        }
        const _tagZKV_LED* record = getLedConfigInfo();
        const auto command = record ? settings::ledSetCommand(values, *record) : std::nullopt;
        // The page closes by itself only when nothing is sent: the opener's record has gone,
        // ledSetCommand gave no command, or there is no screen. After a sent command the channel
        // closes the page.
        if (command && screen)
            screen->applyWithCmdString(*command);
        else
            closeView(true);
        return;
    }
    case Page::PlateEntry: {
        const settings::PlateEntryValues values = plateEntryValues();
        if (const settings::CheckResult check = settings::checkPlateEntry(values); !check.valid) {
            showAlert(check.alertText());
            return;
        }
        // isNewItem goes along so that the command can tell a new entry from a change to an
        // existing one.
        if (screen) screen->applyWithCmdString(settings::plateEntryCommand(values, isNewItem));
        return;
    }
    default: return;
    }
}
