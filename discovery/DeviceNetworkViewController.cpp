/*
 * Shows the network attributes of the camera selected in the search screen and sends changed ones
 * back to it. Values are read through the search screen's controller by cameraValue and drawn into
 * rows that are built once. Apply checks the fields, fills one record and hands it to a worker
 * thread; the result is posted to the main run loop, where applyEnded updates the search list and
 * reports. The working_ flag keeps a second apply away from the record while the worker uses it. A
 * separate path, addToAction, copies the address into the entry form without sending anything.
 */
#include "discovery/DeviceNetworkViewController.h"

#include <any>
#include <cstdlib>
#include <regex>

#include "compat/Log.h"
#include "discovery/SearchProtocol.h"
#include "discovery/SearchViewController.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/EntryRules.h"
#include "ui/settings/OneAlert.h"

namespace {

// The camera attributes by the key of SearchDeviceController::getDeviceValueForKey.
enum CameraKey { kIPAddress = 0, kWEBPort = 1, kMacAddress = 2, kDHCP = 3, kNetmask = 4, kGateway = 5, kDNS1 = 6,
                 kDNS2 = 7, kSerialNumber = 8 };

// Section numbers are also indexes into cells_. The five field rows fill sections 2 to 6, so
// adding a row to kFieldRows moves the Apply section and kApplySection has to follow.
enum Section { kTypeSection = 0, kMacSection = 1, kApplySection = 7 };
// Shared by the segmented control, the MAC label and the Apply button, so it does not tell them
// apart; the code here reaches them through their members.
constexpr int kCameraControlTag = 101;

// The rows of sections 2 to 6: a caption and a field showing one attribute.
struct FieldRow {
    const char* cellId;
    const char* caption;  // localised; also the field's name in "The %@ is invalid!"
    // The key by which field() finds the text field. The apply and add actions use these numbers
    // as literals, so a change here has to be made there too.
    int tag;
    // Chooses the attribute drawn in the row, and lets applyAction pick out the rows whose address
    // is required.
    CameraKey key;
};
// The order is the order of sections: makeCells appends a cell for each row in turn, and
// cellForRow goes back from the section to the row by subtracting kFirstFieldSection.
constexpr FieldRow kFieldRows[] = {
    {"IPAddressCell", "IP Address", 2000, kIPAddress}, {"NetMaskCell", "Netmask", 2001, kNetmask},
    {"GatewayCell", "Gateway", 2002, kGateway},        {"DNSServerCell1", "DNS Server1", 2006, kDNS1},
    {"DNSServerCell2", "DNS Server2", 2011, kDNS2},
};
constexpr int kFirstFieldSection = 2;

std::shared_ptr<kit::Label> caption(const std::string& text) {
    auto label = kit::make<kit::Label>(kit::Rect{15, 7, 120, 30}, kit::localized(text));
    label->setFont(kit::Font::system(16));
    return label;
}

}  // namespace

bool DeviceNetworkViewController::isValidIPAddress(std::string_view text) {
    static const std::regex pattern(
        R"((25[0-5]|2[0-4]\d|1\d{2}|\d{1,2})\.(25[0-5]|2[0-4]\d|1\d{2}|\d{1,2})\.)"
        R"((25[0-5]|2[0-4]\d|1\d{2}|\d{1,2})\.(25[0-5]|2[0-4]\d|1\d{2}|\d{1,2}))");
    return std::regex_match(text.begin(), text.end(), pattern);
}

// Accepts any beginning of an address, because a field passes through unfinished texts while it is
// edited. An empty text, "192." and "192.168.1" pass; "256", "1..2" and "1.2.3.4." do not. It is
// therefore no substitute for isValidIPAddress before sending.
bool DeviceNetworkViewController::isValidIPAddressWithTyping(std::string_view text) {
    static const std::regex pattern(
        R"(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])[.]){0,3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])?$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

// The search screen is held weakly, so each use has to lock it and cope with its being gone.
// Without a parent, showBusy and isPad keep their defaults.
DeviceNetworkViewController::DeviceNetworkViewController(const std::shared_ptr<SearchViewController>& parent)
    : parentView(parent) {
    if (parent) {
        showBusy = parent->showBusy;
        isPad = parent->isPad;
    }
}

// The keyboard observers capture a plain this and the worker uses the record owned by applyData_,
// so both have to end before the members are destroyed. Destroying a std::thread that is still
// joinable would also terminate the program.
DeviceNetworkViewController::~DeviceNetworkViewController() {
    keyboardObservations_.clear();
    if (worker_.joinable()) worker_.join();
    vm_log("DeviceNetworkViewController dealloc");
}

// Empty when the search screen or its controller is gone, as well as when the controller has no
// value for the key. The selected row is read afresh at each call.
std::optional<std::string> DeviceNetworkViewController::cameraValue(int key) const {
    auto search = parentView.lock();
    SearchDeviceController* controller = search ? search->searchController() : nullptr;
    if (!controller) return std::nullopt;
    return controller->getDeviceValueForKey(search->selectRow, key);
}

// ---------------------------------------------------------------------------------------------
// The table.

void DeviceNetworkViewController::loadView() {
    kit::ViewController::loadView();
    view()->setBackgroundColor(kit::Color::white());
    setTitle(kit::localized("Network"));
    yeq_setNavRightImageButton(*this);
    // A missing or non-numeric value becomes 0 through atoi and counts as static IP; only 1 means
    // DHCP.
    networkType = std::atoi(cameraValue(kDHCP).value_or("").c_str()) == 1 ? 1 : 0;

    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    // The cells and controls have to exist before the table gets its data source, because
    // cellForRow uses them without checking.
    makeCells();
    auto self = std::static_pointer_cast<DeviceNetworkViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

// The eight rows are made once and kept (one cell a section); drawing a row sets its value and
// fits its controls to the table's width.
void DeviceNetworkViewController::makeCells() {
    // The controls belong to this screen through its cells, so actions holding a strong pointer to
    // it would form a cycle and keep it from being destroyed.
    std::weak_ptr<DeviceNetworkViewController> weak =
        std::static_pointer_cast<DeviceNetworkViewController>(shared_from_this());
    // Appending gives the cell its section number, so the calls below have to follow the order
    // type, MAC, fields, Apply. A second run of makeCells would append eight more cells.
    auto cell = [this](const char* id) {
        auto c = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, id);
        c->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        cells_.push_back(c);
        return c;
    };

    auto type = cell("IPTypeCell");
    typeControl_ = kit::make<kit::SegmentedControl>(
        std::vector<std::string>{kit::localized("Static IP"), kit::localized("DHCP")});
    typeControl_->setTag(kCameraControlTag);
    typeControl_->addAction(kit::ValueChanged, [weak](kit::Control&) {
        if (auto s = weak.lock()) s->typeSwitched();
    });
    type->contentView().addSubview(typeControl_);

    auto mac = cell("MACCell");
    mac->contentView().addSubview(caption("MAC"));
    macLabel_ = kit::make<kit::Label>(kit::Rect{140, 7, 200, 30});
    macLabel_->setTag(kCameraControlTag);
    mac->contentView().addSubview(macLabel_);

    for (const FieldRow& row : kFieldRows) {
        auto c = cell(row.cellId);
        c->contentView().addSubview(caption(row.caption));
        auto field = kit::make<kit::TextField>(kit::Rect{140, 5, 200, 34});
        field->setTag(row.tag);
        field->keyboardType = kit::TextField::KeyboardType::NumbersAndPunctuation;
        field->returnKeyType = kit::TextField::ReturnKey::Done;
        field->autocorrection = field->autocapitalization = field->spellChecking = false;
        field->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(weak.lock()));
        // Reached by the Done key; textFieldDone then gives up the focus, which puts the keyboard
        // away.
        field->addAction(kit::EditingDidEndOnExit, [weak](kit::Control& f) {
            if (auto s = weak.lock()) s->textFieldDone(static_cast<kit::TextField&>(f));
        });
        c->contentView().addSubview(field);
        fields_.push_back(field);
    }

    auto apply = cell("ApplyCell");
    applyButton_ = kit::make<kit::Button>(kit::Rect{2, 2, 316, 40}, kit::Button::Type::System);
    applyButton_->setTag(kCameraControlTag);
    applyButton_->setTitle(kit::localized("Apply"));
    applyButton_->addAction(kit::TouchUpInside, [weak](kit::Control&) {
        if (auto s = weak.lock()) s->applyAction(nullptr);
    });
    apply->contentView().addSubview(applyButton_);
}

kit::TextField* DeviceNetworkViewController::field(int tag) const {
    for (const auto& f : fields_)
        if (f->tag() == tag) return f.get();
    return nullptr;
}

// An unknown tag gives an empty text, which the address checks treat as invalid.
std::string DeviceNetworkViewController::fieldText(int tag) const {
    const kit::TextField* f = field(tag);
    return f ? f->text() : std::string();
}

std::shared_ptr<kit::TableViewCell> DeviceNetworkViewController::cellForRow(kit::TableView& table,
                                                                          kit::IndexPath indexPath) {
    const int section = indexPath.section;
    // Keeps the index within cells_; any other section gets a blank cell.
    if (section < 0 || section >= int(cells_.size())) return std::make_shared<kit::TableViewCell>();
    // The table spans the window.
    const double width = table.bounds().width();
    // All controls are fitted on each draw, whichever row is asked for, as the cells are kept and
    // the table's width may have changed since they were made.
    typeControl_->setFrame(kit::Rect{20, 7, width - 40, 30});
    macLabel_->setFrame(kit::Rect{140, 7, width - 160, 30});
    for (const auto& f : fields_) f->setFrame(kit::Rect{140, 5, width - 160, 34});
    applyButton_->setFrame(kit::Rect{2, 2, width - 4, 40});
    if (section == kTypeSection) {
        // Comes from the member rather than the camera, so a choice not yet applied survives a
        // redraw.
        typeControl_->setSelectedSegmentIndex(networkType);
    } else if (section == kMacSection) {
        macLabel_->setText(cameraValue(kMacAddress).value_or(""));
    } else if (section < kApplySection) {
        // Section 4, for example, gives index 2, the gateway row. The lookup by tag finds a field
        // because makeCells made one for each row of the table.
        const FieldRow& row = kFieldRows[section - kFirstFieldSection];
        field(row.tag)->setText(cameraValue(row.key).value_or(""));
    }
    return cells_[size_t(section)];
}

bool DeviceNetworkViewController::shouldChangeCharacters(kit::TextField& f, kit::TextRange range,
                                                         const std::string& replacement) {
    // Tests the text as it would be after the edit, so deletions are checked as well: typing 6
    // after "25" is refused, and so is removing the dot from "192.168", which would leave
    // "192168".
    return isValidIPAddressWithTyping(kit::textReplacing(f.text(), range, replacement));
}

void DeviceNetworkViewController::textFieldDidEndEditing(kit::TextField& f) {
    // Compared first, so that the end of one field does not clear the pointer when it already
    // names another.
    if (editTextField_ == &f) editTextField_ = nullptr;
}

void DeviceNetworkViewController::textFieldDone(kit::TextField& f) { f.resignFirstResponder(); }

void DeviceNetworkViewController::typeSwitched() {
    view()->endEditing(true);
    // Only remembers the choice; the camera learns of it when applyAction copies networkType into
    // the record.
    networkType = typeControl_->selectedSegmentIndex() == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Applying.

void DeviceNetworkViewController::applyAction(kit::BarButtonItem*) {
    // While a set is running the worker reads applyData_ through a plain pointer, so the record
    // must not be refilled until applyEnded has cleared the flag.
    if (working_) return;
    view()->endEditing(true);
    const std::optional<std::string> serial = cameraValue(kSerialNumber), mac = cameraValue(kMacAddress);
    // Both values go into the request, so a missing one stops the apply. When both are missing,
    // the message names the serial number.
    if (!serial || !mac) {
        showAlert(settings::invalidFieldMessage(serial ? "MAC" : "Serial Number"));
        return;
    }
    // The three addresses are required even for DHCP: the camera's set request carries them.
    for (const FieldRow& row : kFieldRows) {
        if (row.key != kIPAddress && row.key != kNetmask && row.key != kGateway) continue;
        const std::string value = fieldText(row.tag);
        if (value.empty() || !isValidIPAddress(value)) {
            showAlert(settings::invalidFieldMessage(row.caption));
            return;
        }
    }
    // The record is made once and reused. It is emptied before each filling; otherwise a DNS
    // server left out this time could still carry the text of the previous apply.
    if (!applyData_) applyData_ = std::make_unique<SearchDeviceRecord>();
    freeRecordText(*applyData_);
    clearRecord(*applyData_);
    // In this request the ddns field carries the serial number, and further down the title field
    // carries the second DNS server.
    copyField(applyData_->ddns, *serial);
    copyField(applyData_->mac, *mac);
    copyField(applyData_->networkType, std::to_string(networkType));
    copyField(applyData_->ip, fieldText(2000));
    copyField(applyData_->netmask, fieldText(2001));
    copyField(applyData_->gateway, fieldText(2002));
    // An unusable DNS server is left out without a word: the camera then has none there.
    if (const std::string dns = fieldText(2006); isValidIPAddress(dns)) copyField(applyData_->dns, dns);
    if (const std::string dns = fieldText(2011); isValidIPAddress(dns)) copyField(applyData_->title, dns);
    startApply();
}

void DeviceNetworkViewController::startApply() {
    auto search = parentView.lock();
    // Leaves before working_ is set, so a lost search screen does not block later attempts.
    if (!search || !search->searchController()) return;
    // Assigning a new thread to one that is still joinable would terminate the program.
    if (worker_.joinable()) worker_.join();  // the last set has reported already
    working_ = true;
    if (showBusy) showBusy(true);
    std::weak_ptr<DeviceNetworkViewController> weak =
        std::static_pointer_cast<DeviceNetworkViewController>(shared_from_this());
    // The search screen is held until the main thread has the result: its controller sends.
    worker_ = std::thread([weak, search = std::move(search), record = applyData_.get()]() mutable {
        // The record pointer stays valid because the destructor joins this thread before
        // applyData_ goes, and the contents stay put because working_ turns further applies away.
        const int result = search->searchController()->setBrocast(227, record);
        // The reference to the search screen moves into the posted task, so the worker does not
        // keep one that it might release last, off the main thread. This screen is held weakly: if
        // it has been closed, the result is dropped.
        kit::RunLoop::main().post([weak, result, search = std::move(search)] {
            if (auto screen = weak.lock()) screen->applyEnded(result);
        });
    });
}

void DeviceNetworkViewController::applyEnded(int result) {
    // Waits only for the tail of the thread, since posting this call was the last thing it did.
    if (worker_.joinable()) worker_.join();
    working_ = false;
    if (showBusy) showBusy(false);
    networkRet_ = result;
    auto search = parentView.lock();
    // Handed to the alert, so it may run after this screen has gone and checks for that first. It
    // returns to the search screen, or goes back one step when that no longer exists. The cast
    // holds because the weak pointer was made from this object.
    auto back = [weak = std::weak_ptr<kit::ViewController>(weak_from_this())] {
        auto s = weak.lock();
        auto* nav = s ? s->navigationController() : nullptr;
        if (!nav) return;
        auto& self = static_cast<DeviceNetworkViewController&>(*s);
        if (auto parent = self.parentView.lock()) nav->popToViewController(parent.get(), true);
        else nav->popViewController(true);
    };
    // Any result other than 1 is a failure: the search list stays as it was, but the same way back
    // is still given to the alert.
    if (networkRet_ != 1) {
        showAlert(kit::localized("Failed to set parameters!"), back);
        return;
    }
    // With the search screen gone there is no list to update, and the success is still reported.
    if (SearchDeviceController* controller = search ? search->searchController() : nullptr) {
        int addressChanged = 0;
        // A text that cannot be brought up to date (DHCP now on: the address is not known)
        // makes the list search again; a new address only redraws it.
        if (!controller->setDeviceValueForKey(search->selectRow, *applyData_, addressChanged))
            search->bNeedReload = true;
        else if (addressChanged)
            search->bReloadTable = true;
    }
    showAlert(kit::localized("Set success!"), back);
}

// ---------------------------------------------------------------------------------------------
// Adding the camera to the entry.

void DeviceNetworkViewController::addToAction() {
    view()->endEditing(true);
    // Takes the address as it stands in the field, so it can be added without having been applied;
    // port and MAC come from the search result.
    const std::string address = fieldText(2000);
    if (address.empty() || !isValidIPAddress(address)) {
        showAlert(settings::invalidFieldMessage("IP Address"));
        return;
    }
    auto search = parentView.lock();
    // The entry form is two steps up, the parent of the search screen, and either link may have
    // expired.
    auto form = search ? search->parentView.lock() : nullptr;
    if (!form) {
        vm_log("DeviceNetworkViewController: no entry form to add to");
        return;
    }
    const auto port = cameraValue(kWEBPort), mac = cameraValue(kMacAddress);
    // A missing port or MAC is passed as null rather than as an empty text. The pointers refer to
    // local strings that end with this method.
    form->copySearchDataForKorvelLite(address.c_str(), port ? port->c_str() : nullptr, mac ? mac->c_str() : nullptr);
    if (auto* nav = navigationController()) nav->popToViewController(form.get(), true);
}

// ---------------------------------------------------------------------------------------------
// Alerts.

void DeviceNetworkViewController::showAlert(const std::string& text, std::function<void()> then) {
    // Showing and closing both work through msgAlert and isAlertShow, so closeAlertView acts on
    // the alert raised here.
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, text, std::move(then));
}

void DeviceNetworkViewController::closeAlertView() { settings::OneAlert{msgAlert, isAlertShow}.close(); }

// ---------------------------------------------------------------------------------------------
// The keyboard: on phones the table moves up so that the edited field stays clear of it.

void DeviceNetworkViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Pads do not shift the table. The second test avoids registering the observers twice when the
    // screen appears again without having disappeared.
    if (isPad || !keyboardObservations_.empty()) return;
    auto& center = kit::NotificationCenter::defaultCenter();
    // Falls back to the current keyboard frame and 0.25 when the notification carries no
    // KeyboardInfo.
    auto info = [](const kit::Notification& n) {
        if (const auto* i = std::any_cast<kit::KeyboardInfo>(&n.userInfo)) return *i;
        return kit::KeyboardInfo{kit::keyboardFrame(), 0.25};
    };
    keyboardObservations_.push_back(center.addObserver(
        kit::kKeyboardWillShow, [this, info](const kit::Notification& n) { keyboardWillShow(info(n)); }));
    keyboardObservations_.push_back(
        center.addObserver(kit::kKeyboardWillHide, [this](const kit::Notification&) { keyboardWillHide(); }));
}

void DeviceNetworkViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    // Stops keyboard notifications meant for a later screen from moving this table.
    keyboardObservations_.clear();
}

void DeviceNetworkViewController::keyboardWillShow(const kit::KeyboardInfo& info) {
    if (!editTextField_ || !table_ || !view()->window()) return;
    // The field's bottom as it would be without the shift now in place.
    const double shift = table_->contentInset().top;
    // The shift is negative while the table is moved up, so subtracting it restores the unshifted
    // place: a bottom seen at 440 with a shift of -60 is really at 500. Without this, a second
    // notification would take the shifted field for clear of the keyboard and drop the shift.
    const double bottom = editTextField_->convertRectTo(editTextField_->bounds(), nullptr).maxY() - shift;
    const double keyboardTop = info.endFrame.minY();
    // Leaves a gap of 20: with the bottom at 500 and the keyboard at 480 the table is shifted by
    // -40, which puts the field's bottom at 460.
    if (bottom > keyboardTop) shiftTable(-(bottom - keyboardTop + 20));
    else if (contentOffsetShifted_) shiftTable(0);
}

void DeviceNetworkViewController::keyboardWillHide() {
    if (contentOffsetShifted_) shiftTable(0);
}

// Changes the top inset and keeps the other sides. The inset is set first, so that the minimum
// offset read next belongs to it; the flag then tells the keyboard handlers whether there is a
// shift to undo.
void DeviceNetworkViewController::shiftTable(double top) {
    kit::EdgeInsets inset = table_->contentInset();
    inset.top = top;
    table_->setContentInset(inset);
    table_->setContentOffset(table_->minContentOffset());
    contentOffsetShifted_ = top != 0;
}
