/*
 * Shows a found device's network settings in a grouped table and sends an edited version of them
 * to the device. The device's record is looked up in the parent search screen on demand, loadView
 * copies its values into text members, and the cells edit those members. Apply or a PPPoE query
 * fills the shared record apply_ and hands it to a single worker thread, whose result returns to
 * workerEnded on the main thread. While working_ is set the worker owns apply_, so the main thread
 * must leave it alone. An accepted change is written back into the found record and then, after a
 * short delay, offered to the entry form.
 */
#include "discovery/SearchDetailViewController.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/DefaultAccount.h"
#include "cloud/BrowserViewController.h"
#include "compat/Log.h"
#include "discovery/SearchDetailRules.h"
#include "discovery/SearchDeviceController.h"
#include "discovery/SearchViewController.h"
#include "discovery/SelectNetworkQuestion.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"

using namespace discovery;

namespace {

// Tags by which viewWithTag finds a cell's subviews again after reuse. They must stay apart from
// the field tags (2000 and up), because a name label and a tagged field share one content view.
constexpr int kControlTag = 101;
constexpr int kLabelTag = 102;
constexpr int kValueTag = 103;

}  // namespace

// The parent is held weakly, so every use locks it first and copes with it being gone. The record
// is cleared at once because later steps and the destructor pass it to freeRecordText, which needs
// defined contents.
SearchDetailViewController::SearchDetailViewController(std::shared_ptr<SearchViewController> parent, std::string nib)
    : parentView(parent), nibName(std::move(nib)), commands_(std::make_unique<SearchDeviceController>()) {
    clearRecord(apply_);
    if (parent) isPad = parent->isPad;
}

SearchDetailViewController::~SearchDetailViewController() {
    // The timers are stopped first, then the worker is joined, and only then is the record's text
    // freed. The thread uses commands_ and apply_ through a plain this, so freeing or destroying
    // them before the join would pull them away from a running job.
    for (auto* timer : {alertTimer_.get(), addToTimer_.get(), pppoeTimer_.get()})
        if (timer) timer->invalidate();
    if (worker_.joinable()) worker_.join();
    freeRecordText(apply_);
    vm_log("SearchDetailViewController dealloc");
}

// Only the low byte decides the "Unknown" case, while the lookup gets the whole id. For example
// 416 is 0x1A0, its low byte is 160, and the name becomes "Unknown".
void SearchDetailViewController::setDeviceName(int typeId) {
    const int id = typeId & 0xFF;
    chDeviceName = id == 160 || id == 161 ? "Unknown" : SearchDeviceController::deviceNameFromSearchID(typeId);
}

// Keeps at most 31 characters. Starting at position 0, substr also accepts an empty type and gives
// an empty name.
void SearchDetailViewController::setDeviceNamebyType(const std::string& deviceType) { chDeviceName = deviceType.substr(0, 31); }

// Gives the record of the row selected in the parent, or null when the parent, its controller or
// its data is gone or the row is out of range. The pointer leads into the parent's list, so
// callers fetch it anew and test it instead of storing it across events.
SearchDeviceRecord* SearchDetailViewController::device() const {
    auto parent = parentView.lock();
    SearchDeviceController* c = parent ? parent->searchController() : nullptr;
    if (!c || !c->pData() || parent->selectRow < 0 || parent->selectRow >= parent->searchCount()) return nullptr;
    return &c->pData()[parent->selectRow];
}

// ---------------------------------------------------------------------------------------------
// Loading.

void SearchDetailViewController::loadView() {
    kit::ViewController::loadView();
    view()->setBackgroundColor(kit::Color::white());
    setTitle(kit::localized("Network"));
    if (isPad) view()->setBorder(1.2, kit::Color::gray(0.6));
    yeq_setNavRightImageButton(*this);

    // While this is set typeSwitched ignores the control, so filling the table cannot count as a
    // change of type by the user. viewDidAppear clears it.
    viewLoading_ = true;
    bApplyOK = bGetPPPOEInfo = bGetLocalIPValid = bNewMode = false;
    networkType = kTypeStatic;
    portMappingPort = 0;
    chDDNS.clear();

    if (const SearchDeviceRecord* d = device()) {
        const DetailMode mode = detailModeOf(fieldText(d->networkType));
        // The type is kept twice: changeEnded later compares the two to tell whether the applied
        // change moved the device to another address type.
        networkType = oldnetworkType = mode.networkType;
        bNewMode = mode.bNewMode;
        // An empty field in the record leaves the member as it was, while the port is always
        // converted to text.
        if (d->ip[0]) staticIP = fieldText(d->ip);
        if (d->netmask[0]) networkMask = fieldText(d->netmask);
        if (d->gateway[0]) gateWay = fieldText(d->gateway);
        if (d->dns[0]) dnsServer = fieldText(d->dns);
        webPort = std::to_string(d->port);
        if (d->ddns[0]) chDDNS = fieldText(d->ddns);
        layout_ = detailLayoutNumber(*d);
        cloud_ = d->cloud != 0;

        // The account: the cloud account the search screen accepted, else the edited entry's
        // when it is this device, else the factory account.
        std::string entryUser, entryPwd;
        // Stays false when there is no form or the form's entry is for another device; the factory
        // account then fills the gaps. For a cloud device it is set even without a parent, so the
        // factory account is not used there and a missing account stays empty.
        bool entryMatched = false;
        auto parent = parentView.lock();
        if (cloud_) {
            if (parent) parent->getCloudAccount(entryUser, entryPwd);
            entryMatched = true;
        } else if (auto form = parent ? parent->parentView.lock() : nullptr) {
            entryMatched = form->getUsrPwd(fieldText(d->mac), entryUser, entryPwd) == 1;
        }
        // A value in the record itself goes before the sources named above. User and password are
        // chosen separately, so a record with a user but no password keeps its user and takes the
        // password from the next source.
        applyUserName = d->user[0] ? fieldText(d->user) : entryMatched ? entryUser : app::kDefaultUser();
        applyPassword = d->password[0] ? fieldText(d->password) : entryMatched ? entryPwd : app::kDefaultPassword();

        // A framed device already on PPPoE is asked for its account without a tap, 600 ms after
        // loading. The timer holds the screen weakly, so a closed screen is not kept alive by it.
        if (d->framed && networkType == kTypePPPoE) {
            std::weak_ptr<kit::ViewController> weak = weak_from_this();
            pppoeTimer_ = kit::Timer::scheduled(std::chrono::milliseconds(600), false, [weak](kit::Timer&) {
                if (auto s = weak.lock()) static_cast<SearchDetailViewController&>(*s).askPPPoEAccount();
            });
        }
    }

    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    // shared_from_this works only when the screen is already owned by a shared pointer, so it has
    // to be created through one, as makeSearchDetail does.
    auto self = std::static_pointer_cast<SearchDetailViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void SearchDetailViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    viewClosing_ = false;
    // The observers are for the non-pad layout only, and the active check keeps a second
    // appearance from registering them twice.
    if (isPad || keyboardShow_.isActive()) return;
    auto& center = kit::NotificationCenter::defaultCenter();
    // A notification without a KeyboardInfo gives a null pointer from any_cast; the keyboard's
    // current frame is used instead.
    auto info = [](const kit::Notification& n) {
        const auto* k = std::any_cast<kit::KeyboardInfo>(&n.userInfo);
        return k ? *k : kit::KeyboardInfo{kit::keyboardFrame()};
    };
    keyboardShow_ = center.addObserver(kit::kKeyboardWillShow,
                                       [this, info](const kit::Notification& n) { keyboardWillShow(info(n)); });
    keyboardHide_ = center.addObserver(kit::kKeyboardWillHide, [this](const kit::Notification&) { keyboardWillHide(); });
}

void SearchDetailViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    viewLoading_ = false;
}

void SearchDetailViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    // Tells changeEnded to drop the result of a legacy change that arrives once the screen is
    // leaving.
    viewClosing_ = true;
    if (alertTimer_) alertTimer_->invalidate();
    alertTimer_.reset();
    // The handlers hold a plain this, so they are taken off here and registered again on the next
    // appearance.
    keyboardShow_.remove();
    keyboardHide_.remove();
}

// ---------------------------------------------------------------------------------------------
// The table.

int SearchDetailViewController::numberOfSections(kit::TableView&) { return detailSectionCount(layout_, bNewMode); }

// The row count follows networkType, so any change of the type needs a table reload to keep rows
// and cells in step.
int SearchDetailViewController::numberOfRows(kit::TableView&, int section) {
    return detailRowCount(detailSectionAt(section, layout_, bNewMode), networkType, bNewMode);
}

std::string SearchDetailViewController::titleForHeader(kit::TableView&, int section) {
    switch (detailSectionAt(section, layout_, bNewMode)) {
    case DetailSection::AddressType: return kit::localized("IP Address");
    case DetailSection::Account: return kit::localized("Account");
    default: return {};
    }
}

double SearchDetailViewController::heightForRow(kit::TableView&, kit::IndexPath indexPath) {
    // The heights fit the frames used in the cells: the type control is 30 high with 7 above and
    // below, giving 44, and a field is 30 high with 5 above and below, giving 40.
    return detailSectionAt(indexPath.section, layout_, bNewMode) == DetailSection::AddressType ? 44 : 40;
}

// A row's cell of `reuse` with its name label showing `label`; `made` tells that it is new, its
// other views still to be added.
std::shared_ptr<kit::TableViewCell> SearchDetailViewController::labelledCell(kit::TableView& table, const char* reuse,
                                                                             const std::string& label, bool& made) {
    // A reused cell already holds its label and other views, so only a new one gets them; the text
    // is set for both, since the cell may last have shown something else.
    auto cell = table.dequeueReusableCell(reuse);
    made = !cell;
    if (made) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, reuse);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        auto name = kit::make<kit::Label>(kit::Rect{15, 0, 115, 40});
        name->setTag(kLabelTag);
        cell->contentView().addSubview(name);
    }
    static_cast<kit::Label*>(cell->contentView().viewWithTag(kLabelTag))->setText(label);
    return cell;
}

// Builds or reuses a row with an editable field and puts the member's current value in it. The
// text is overwritten on each call, so an edit must have been stored by textFieldDidEndEditing
// before the table reloads, or it is lost.
std::shared_ptr<kit::TableViewCell> SearchDetailViewController::fieldCell(kit::TableView& table, const char* reuse,
                                                                          const std::string& label, int tag,
                                                                          const std::string& value) {
    bool made = false;
    auto cell = labelledCell(table, reuse, label, made);
    if (made) {
        // The field starts at 130, where the name label ends (15 + 115), and the width leaves 20
        // free at the right. In a content view 320 wide it is 170 wide and ends at 300.
        auto field = kit::make<kit::TextField>(kit::Rect{130, 5, cell->contentView().bounds().width() - 150, 30});
        field->setTag(tag);
        field->setAutoresizingMask(kit::FlexibleWidth);
        field->returnKeyType = kit::TextField::ReturnKey::Done;
        field->autocorrection = field->autocapitalization = field->spellChecking = false;
        field->addAction(kit::EditingDidEndOnExit, [this](kit::Control& c) { textFieldDone(static_cast<kit::TextField&>(c)); });
        field->setDelegate(std::static_pointer_cast<SearchDetailViewController>(shared_from_this()));
        cell->contentView().addSubview(field);
    }
    // One tag per reuse identifier: the field keeps the tag it was made with.
    auto* field = static_cast<kit::TextField*>(cell->contentView().viewWithTag(tag));
    field->setText(value);
    const bool account = tag == kTagApplyUser || tag == kTagApplyPassword || tag == kTagPPPoEUser ||
                         tag == kTagPPPoEPassword;
    field->keyboardType = account ? kit::TextField::KeyboardType::ASCIICapable : kit::TextField::KeyboardType::Default;
    field->secureTextEntry = tag == kTagApplyPassword || tag == kTagPPPoEPassword;
    return cell;
}

// The read-only counterpart of fieldCell: the value is a grey label found by its own tag, placed
// at the same left edge as the fields.
std::shared_ptr<kit::TableViewCell> SearchDetailViewController::valueCell(kit::TableView& table, const char* reuse,
                                                                          const std::string& label,
                                                                          const std::string& value) {
    bool made = false;
    auto cell = labelledCell(table, reuse, label, made);
    if (made) {
        auto shown = kit::make<kit::Label>(kit::Rect{130, 0, cell->contentView().bounds().width() - 150, 40});
        shown->setAutoresizingMask(kit::FlexibleWidth);
        shown->setTextColor(kit::Color::gray(0.4));
        shown->setTag(kValueTag);
        cell->contentView().addSubview(shown);
    }
    static_cast<kit::Label*>(cell->contentView().viewWithTag(kValueTag))->setText(value);
    return cell;
}

// The action is bound once, when the cell is made, so a reuse identifier must stay tied to one
// action. Title and enabled state are refreshed on each call, which is how the Apply button
// follows bApplyOK after a reload.
std::shared_ptr<kit::TableViewCell> SearchDetailViewController::buttonCell(kit::TableView& table, const char* reuse,
                                                                           const std::string& title, bool enabled,
                                                                           void (SearchDetailViewController::*action)()) {
    auto cell = table.dequeueReusableCell(reuse);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, reuse);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        auto button = kit::make<kit::Button>(kit::Rect{10, 2, cell->contentView().bounds().width() - 20, 36},
                                             kit::Button::Type::System);
        button->setAutoresizingMask(kit::FlexibleWidth);
        button->setTag(kControlTag);
        button->setTintColor(kThemeGrey);
        button->setBorder(1, kThemeGrey);
        button->setCornerRadius(8);
        // The button's handler holds the screen weakly and does nothing once it is gone, so the
        // cell does not keep the screen alive.
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        button->addAction(kit::TouchUpInside, [weak, action](kit::Control&) {
            if (auto s = weak.lock()) (static_cast<SearchDetailViewController&>(*s).*action)();
        });
        cell->contentView().addSubview(button);
    }
    auto* button = static_cast<kit::Button*>(cell->contentView().viewWithTag(kControlTag));
    button->setTitle(title);
    button->setEnabled(enabled);
    return cell;
}

std::shared_ptr<kit::TableViewCell> SearchDetailViewController::cellForRow(kit::TableView& table, kit::IndexPath ip) {
    // May be null when the selection has gone; the MAC row then shows an empty value.
    const SearchDeviceRecord* d = device();
    const int row = ip.row;
    switch (detailSectionAt(ip.section, layout_, bNewMode)) {
    case DetailSection::WifiSetup:
        return buttonCell(table, "WifiSetupCell", kit::localized("Wireless Setup"), true,
                          &SearchDetailViewController::wifiSetup);
    case DetailSection::AddressType: {
        auto cell = table.dequeueReusableCell("IPTypeCell");
        if (!cell) {
            cell = std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "IPTypeCell");
            cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
            auto control = kit::make<kit::SegmentedControl>(std::vector<std::string>{kit::localized("STATIC")});
            control->setFrame({25, 7, cell->contentView().bounds().width() - 50, 30});
            control->setAutoresizingMask(kit::FlexibleWidth);
            control->setTag(kControlTag);
            // The segments stand in the order of the type constants, PPPoE at 1 and DHCP at 2, so
            // networkType serves directly as the segment index here and in typeSwitched.
            // Reordering them would select the wrong type.
            if (bNewMode) {
                control->insertSegment(kit::localized("PPPOE"), 1);
                control->insertSegment(kit::localized("DHCP"), 2);
            }
            std::weak_ptr<kit::ViewController> weak = weak_from_this();
            control->addAction(kit::ValueChanged, [weak](kit::Control& c) {
                if (auto s = weak.lock())
                    static_cast<SearchDetailViewController&>(*s).typeSwitched(
                        static_cast<kit::SegmentedControl&>(c).selectedSegmentIndex());
            });
            cell->contentView().addSubview(control);
        }
        // Set for reused cells too, so the control always shows the current type. With only the
        // STATIC segment present the index has to be 0.
        static_cast<kit::SegmentedControl*>(cell->contentView().viewWithTag(kControlTag))
            ->setSelectedSegmentIndex(bNewMode ? networkType : 0);
        return cell;
    }
    case DetailSection::Addresses:
        // PPPoE has two rows in this section and the static type three. Each has its own reuse
        // identifier, so a PPPoE field never turns up in an address row with the wrong tag.
        if (networkType == kTypePPPoE)
            return row == 0 ? fieldCell(table, "PPPOEUserCell", kit::localized("Username"), kTagPPPoEUser, pppoeUserName)
                            : fieldCell(table, "PPPOEPwdCell", kit::localized("Password"), kTagPPPoEPassword, pppoePassword);
        if (row == 0) return fieldCell(table, "IPAddressCell", kit::localized("IP Address"), kTagIPAddress, staticIP);
        if (row == 1) return fieldCell(table, "NetMaskCell", kit::localized("Netmask"), kTagNetmask, networkMask);
        return fieldCell(table, "GatewayCell", kit::localized("Gateway"), kTagGateway, gateWay);
    case DetailSection::PortAndDNS:
        return row == 0 ? fieldCell(table, "PortCell", kit::localized("Port"), kTagPort, webPort)
                        : fieldCell(table, "DNSServerCell", kit::localized("DNS Server"), kTagDNS, dnsServer);
    case DetailSection::Account:
        return row == 0 ? fieldCell(table, "ApplyUserCell", kit::localized("Username"), kTagApplyUser, applyUserName)
                        : fieldCell(table, "ApplyPwdCell", kit::localized("Password"), kTagApplyPassword, applyPassword);
    case DetailSection::Identity:
        return row == 0 ? valueCell(table, "MACCell", kit::localized("MAC"), d ? fieldText(d->mac) : std::string())
                        : valueCell(table, "DDNSCell", kit::localized("DDNS"), chDDNS);
    case DetailSection::Status:
        return valueCell(table, "PortMappingCell", kit::localized("Status"), portMappingStatus);
    case DetailSection::Apply:
        // Disabled after an accepted change, so it is not sent again while the hand-over is
        // pending; a failed framed change enables it again.
        return buttonCell(table, "ApplyCell", kit::localized("Apply"), !bApplyOK, &SearchDetailViewController::applyData);
    case DetailSection::None: break;
    }
    // A section outside the layout still gets a plain cell, so the table never receives a null
    // one.
    return std::make_shared<kit::TableViewCell>(kit::TableViewCell::Style::Default, "SearchDetailDefaultCell");
}

// ---------------------------------------------------------------------------------------------
// Editing.

std::string* SearchDetailViewController::textMember(int tag) {
    // Links a field to its text by tag alone, so storing an edit does not depend on which row or
    // section the field is in. An unknown tag gives null and its text is not stored.
    switch (tag) {
    case kTagIPAddress: return &staticIP;
    case kTagNetmask: return &networkMask;
    case kTagGateway: return &gateWay;
    case kTagPPPoEUser: return &pppoeUserName;
    case kTagPPPoEPassword: return &pppoePassword;
    case kTagPort: return &webPort;
    case kTagDNS: return &dnsServer;
    case kTagApplyUser: return &applyUserName;
    case kTagApplyPassword: return &applyPassword;
    default: return nullptr;
    }
}

bool SearchDetailViewController::shouldChangeCharacters(kit::TextField& field, kit::TextRange range,
                                                        const std::string& replacement) {
    // The device's cloud flag decides the length limit for the account fields, and the field's tag
    // decides which rule applies.
    return detailChangeAllowed(field.tag(), cloud_, field.text(), range, replacement);
}

void SearchDetailViewController::textFieldDidBeginEditing(kit::TextField& field) {
    editField_ = std::static_pointer_cast<kit::TextField>(field.shared_from_this());
}

void SearchDetailViewController::textFieldDidEndEditing(kit::TextField& field) {
    if (std::string* member = textMember(field.tag())) *member = field.text();
    // Cleared only when it still points to this field: if another field has already begun editing,
    // its entry must survive the end of this one.
    if (editField_.lock().get() == &field) editField_.reset();
}

void SearchDetailViewController::textFieldDone(kit::TextField& field) { field.resignFirstResponder(); }

void SearchDetailViewController::closeKeyboard() {
    // Ending the edit is what stores the field's text in its member, so callers do this before
    // they read the members or reload the table. Without an active field it does nothing.
    if (auto field = editField_.lock()) field->resignFirstResponder();
}

void SearchDetailViewController::keyboardWillShow(const kit::KeyboardInfo& info) {
    vm_log("keyboardWillShow");
    auto field = editField_.lock();
    if (!field || !table_) return;
    // Adding the present shift gives the field's position as if the table were unshifted, so
    // repeated notifications reach the same result. With a field bottom at 500 and the keyboard
    // top at 400 the shift is 500 + 50 - 400 = 150; the next time the field is at 350, and 350 +
    // 150 gives 500 again.
    const double fieldBottom = field->convertRectTo(field->bounds(), nullptr).maxY() + yOffset_;
    const double shift = fieldBottom + 50 - info.endFrame.y();
    if (shift > 0) {
        vm_log("keyboardWillShow: yOffset=%d", int(shift));
        // The 50 above is the room kept between the field and the keyboard. A shift of zero or
        // less means the field is clear already, so an earlier shift is taken back.
        setTableShift(shift);
    } else if (yOffset_ != 0) {
        vm_log("keyboardWillShow: resetOffset");
        setTableShift(0);
    }
}

void SearchDetailViewController::keyboardWillHide() {
    if (yOffset_ != 0) setTableShift(0);
}

void SearchDetailViewController::setTableShift(double shift) {
    kit::EdgeInsets inset = table_->contentInset();
    inset.top = -shift;
    table_->setContentInset(inset);
    kit::Point offset = table_->contentOffset();
    // Moves by the difference to the shift already in force: from 0 to 150 adds 150, a repeat of
    // 150 adds nothing, and going back to 0 takes 150 off. yOffset_ must therefore be updated
    // last.
    offset.y += shift - yOffset_;
    table_->setContentOffset(offset);
    yOffset_ = shift;
}

// ---------------------------------------------------------------------------------------------
// The address type and the PPPoE account.

void SearchDetailViewController::typeSwitched(int segment) {
    if (viewLoading_ || !table_) return;
    // Must come before the reload, since the rows of the old type disappear and a half-edited
    // field would lose its text.
    closeKeyboard();
    // The clamp keeps the type within the three constants, so an index of -1 becomes static. A
    // device whose type cannot be changed stays static whatever the control reports.
    networkType = bNewMode ? std::clamp(segment, 0, 2) : kTypeStatic;
    table_->reloadData();
    const SearchDeviceRecord* d = device();
    if (d && d->framed && networkType == kTypePPPoE) askPPPoEAccount();
}

void SearchDetailViewController::askPPPoEAccount() {
    const SearchDeviceRecord* d = device();
    // The device is asked once per loading of the view, and not while a job runs, because the
    // steps below rewrite the record that job is using.
    if (!d || bGetPPPOEInfo || working_) return;
    const size_t limit = accountLimit(cloud_);
    // An account that is empty or too long ends the attempt before the flag is set, so choosing
    // PPPoE again after correcting it can still send the question.
    if (applyUserName.empty() || applyUserName.size() > limit || applyPassword.empty() || applyPassword.size() > limit)
        return;
    // Set before the reply is known and left set on failure, so a device that does not answer is
    // not asked again at each switch of type.
    bGetPPPOEInfo = true;
    // The text of the last request is released before the record is cleared, since clearing first
    // would lose hold of it.
    freeRecordText(apply_);
    clearRecord(apply_);
    copyField(apply_.mac, fieldText(d->mac));
    apply_.command = 10;
    // The request text carries the login typed on this screen: user "admin" with password "123"
    // becomes "Username=admin&Password=123".
    setRecordText(apply_, "Username=" + applyUserName + "&Password=" + applyPassword);
    startWorker(kPPPoEAccount, 226);
}

void SearchDetailViewController::pppoeAccountEnded(int result) {
    // The reply is read from the record's ddns field. If it does not parse, the PPPoE fields keep
    // what they had.
    if (result == 1) {
        if (auto account = pppoeAccountFrom(fieldText(apply_.ddns))) {
            pppoeUserName = account->first;
            pppoePassword = account->second;
            // The user may have switched type while the job ran; the account is kept either way,
            // but the table reloads only if its fields are on show.
            if (networkType == kTypePPPoE && table_) table_->reloadData();
        }
    }
    freeRecordText(apply_);
}

// ---------------------------------------------------------------------------------------------
// Applying.

void SearchDetailViewController::applyData() {
    // Checked before anything else because buildApplyRecord clears and refills apply_, which a
    // running job still uses.
    if (working_) return;
    // Stores the field being edited, so the values collected below include what was typed last.
    closeKeyboard();
    const SearchDeviceRecord* d = device();
    if (!d) return;
    DetailInput in;
    in.networkType = networkType;
    in.bNewMode = bNewMode;
    in.cloud = cloud_;
    in.framed = d->framed != 0;
    in.typeId = d->typeId;
    in.option = d->option;
    in.mac = fieldText(d->mac);
    in.staticIP = staticIP;
    in.networkMask = networkMask;
    in.gateWay = gateWay;
    in.webPort = webPort;
    in.dns = dnsServer;
    in.pppoeUserName = pppoeUserName;
    in.pppoePassword = pppoePassword;
    in.applyUserName = applyUserName;
    in.applyPassword = applyPassword;
    // Nothing is sent when a rule is broken; the screen stays as it is and the user can correct
    // the fields.
    const std::optional<DetailSend> send = buildApplyRecord(in, apply_);
    if (!send) {
        showAlert(kit::localized("Invalid data!"));
        return;
    }
    // The action number from the rules is cast straight to Action, so the enumerators and the
    // numbers in DetailSend must agree; a mismatch would send the result to the wrong handler.
    startWorker(Action(send->action), send->operation);
}

// Handles the end of both kinds of change. A framed change is judged by its reply text as well as
// the result, and is handled even if the screen is closing; a legacy change is judged by the
// result alone.
void SearchDetailViewController::changeEnded(Action action, int result) {
    SearchDeviceRecord* d = device();
    const bool isStatic = !bNewMode || networkType == kTypeStatic;
    if (action == kFramedChange) {
        const FramedReplyOutcome outcome = framedReplyOutcome(result, fieldText(apply_.ddns));
        // The row may have vanished from the parent's list during the job; without a record to
        // update, even an accepted change is shown as failed.
        if (outcome.accepted && d) {
            bApplyOK = true;
            writeAppliedValues(*d, apply_, isStatic);
            portMappingStatus = kit::localized("OK");
            scheduleAddTo();
        } else {
            bApplyOK = false;
            portMappingStatus = kit::localized("Failed");
            // The reason found in the device's reply is preferred, with the general message when
            // there is none.
            showAlert(outcome.reason ? *outcome.reason : kit::localized("Failed to set parameters!"));
        }
        if (table_) table_->reloadData();
        return;
    }
    if (viewClosing_) return;
    if (result == 1 && d) {
        bApplyOK = true;
        writeAppliedValues(*d, apply_, isStatic);
        // A changed address type makes the parent's list out of date, so the parent is told to
        // reload it.
        if (networkType != oldnetworkType)
            if (auto parent = parentView.lock()) parent->bNeedReload = true;
        if (bNewMode) {
            // addToAction reads this text to decide whether to ask about the network, so it has to
            // hold the applied type before the hand-over is scheduled.
            copyField(d->networkType, fieldText(apply_.networkType));
            portMappingPort = 0;
            portMappingStatus = kit::localized("OK");
            if (table_) table_->reloadData();
        }
        scheduleAddTo();
        return;
    }
    if (bNewMode) {
        portMappingStatus.clear();
        if (table_) table_->reloadData();
    }
    // The job leaves its error code in the record's command field, and -35 there selects the
    // message about the account.
    showAlert(apply_.command == -35 ? kit::localized("The account is wrong!") : kit::localized("Failed to set parameters!"));
}

void SearchDetailViewController::scheduleAddTo() {
    // The Apply button shows disabled first; the hand-over follows half a second later.
    if (table_) table_->reloadData();
    // The delayed call holds the screen weakly, so it falls away if the screen is gone by then.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    addToTimer_ = kit::Timer::scheduled(std::chrono::milliseconds(500), false, [weak](kit::Timer&) {
        if (auto s = weak.lock()) static_cast<SearchDetailViewController&>(*s).addToAction();
    });
}

// ---------------------------------------------------------------------------------------------
// The hand-over to the entry form.

void SearchDetailViewController::copyToForm(bool isStatic, const char* ddns, int port, const char* name) {
    const SearchDeviceRecord* d = device();
    auto parent = parentView.lock();
    auto form = parent ? parent->parentView.lock() : nullptr;
    // Without a record or an entry form there is nothing to hand over, and the screen stays open.
    // It also stays when the form does not return 1, so the pop happens only after the form took
    // the data.
    if (!d || !form) return;
    if (form->copySearchData(*d, isStatic, ddns, port, name) != 1) return;
    if (auto* nav = navigationController()) nav->popToViewController(form.get(), true);
}

void SearchDetailViewController::addToAction() {
    closeKeyboard();
    SearchDeviceRecord* d = device();
    if (!d) return;
    // Only a static device raises the question. The answer true hands over the DDNS name and the
    // mapping port, the other answer passes no name and port 0. The copy happens in the callback,
    // so this method returns at once.
    if (bNewMode && fieldText(d->networkType) == "STATIC") {
        // Unanswered, the question closes by itself after 5 s.
        std::weak_ptr<kit::ViewController> weak = weak_from_this();
        discovery::askSelectNetwork(*this, msgAlert, isAlertShow, alertTimer_, std::chrono::seconds(5), [weak](bool ddns) {
            auto s = weak.lock();
            if (!s) return;
            auto& screen = static_cast<SearchDetailViewController&>(*s);
            if (ddns)
                screen.copyToForm(true, screen.chDDNS.c_str(), screen.portMappingPort, screen.chDeviceName.c_str());
            else
                screen.copyToForm(false, nullptr, 0, screen.chDeviceName.c_str());
        });
        return;
    }
    const size_t limit = accountLimit(cloud_);
    // Fills gaps only: a user or password already in the record is kept, and a typed one goes in
    // only when it is not empty and within the limit. With a limit of 15, a 16-character name is
    // left out.
    if (!d->user[0] && !applyUserName.empty() && applyUserName.size() <= limit) copyField(d->user, applyUserName);
    if (!d->password[0] && !applyPassword.empty() && applyPassword.size() <= limit)
        copyField(d->password, applyPassword);
    copyToForm(false, chDDNS.c_str(), portMappingPort, bNewMode ? chDeviceName.c_str() : nullptr);
}

// ---------------------------------------------------------------------------------------------
// The Wi-Fi set-up.

void SearchDetailViewController::wifiSetup() {
    if (working_) return;
    closeKeyboard();
    // The limit here is 15 for each device, cloud ones included, so a 20-character account that
    // Apply would take for a cloud device gets the alert.
    if (applyUserName.empty() || applyUserName.size() > 15 || applyPassword.empty() || applyPassword.size() > 15) {
        showAlert(kit::localized("The account is wrong!"));
        return;
    }
    startWorker(kFindForWifi, 224);
}

void SearchDetailViewController::wifiSearchEnded(bool found) {
    bGetLocalIPValid = found;
    if (!found) {
        showAlert(kit::localized("The IP address is not accessible!"));
        return;
    }
    auto parent = parentView.lock();
    auto form = parent ? parent->parentView.lock() : nullptr;
    // The page comes from the form's host and may be absent or of another class; the cast then
    // gives null and the method stops with a log entry.
    auto page = form ? std::dynamic_pointer_cast<cloud::BrowserViewController>(
                           form->host().makeWebPage(cloud::BrowserViewController::kWiFiLogin))
                     : nullptr;
    auto* nav = navigationController();
    if (!page || !nav) {
        vm_log_warning("SearchDetailViewController: no web page here");
        return;
    }
    page->viewType = cloud::BrowserViewController::kWiFiLogin;
    page->wifiSetUser = applyUserName;
    page->wifiSetPwd = applyPassword;
    page->wifiSetIP = wifiSetIP;
    page->wifiSetPort = wifiSetPort;
    page->initStatus();
    nav->pushViewController(page, true);
}

// ---------------------------------------------------------------------------------------------
// The worker: one job at a time, reporting on the main thread.

void SearchDetailViewController::showBusy(bool busy) {
    // The parent's showBusy is a callable that may be unset, so it is tested before the call.
    if (auto parent = parentView.lock(); parent && parent->showBusy) parent->showBusy(busy);
}

void SearchDetailViewController::startWorker(Action action, int operation) {
    if (working_) return;
    // Assigning to a std::thread that is still joinable ends the program, so the finished one is
    // joined first.
    if (worker_.joinable()) worker_.join();  // the last job has reported already
    working_ = true;
    showBusy(true);
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // Copied here on the main thread, so that the worker does not reach into the parent's list
    // while it may be changing.
    const std::string mac = device() ? fieldText(device()->mac) : std::string();
    // The job uses this for commands_ and apply_, which is sound only because the destructor joins
    // the thread. The report to the main thread goes through the weak pointer instead, as it may
    // run after the screen is gone.
    worker_ = std::thread([this, weak, action, operation, mac] {
        int result = 0;
        std::string foundIP;
        int foundPort = 0;
        if (action == kFindForWifi) {
            // A separate controller does the search, so the parent's list and the selected row
            // stay untouched. Its records go away with it at the end of this block, which is why
            // address and port are copied out.
            SearchDeviceController search;
            const int count = search.Search(100, operation);
            for (int i = 0; i < count; ++i) {
                const SearchDeviceRecord& r = search.pData()[i];
                // Letter case is ignored, so "00:1a" and "00:1A" count as the same device. The
                // first match ends the loop; with none the result stays 0.
                if (strcasecmp(fieldText(r.mac).c_str(), mac.c_str()) != 0) continue;
                foundIP = fieldText(r.ip);
                foundPort = r.port;
                result = 1;
                break;
            }
        } else {
            // The record is both request and reply: the handlers later read its ddns and command
            // fields for the device's answer.
            result = commands_->setBrocast(operation, &apply_);
        }
        kit::RunLoop::main().post([weak, action, result, foundIP, foundPort] {
            if (auto s = weak.lock())
                static_cast<SearchDetailViewController&>(*s).workerEnded(action, result, foundIP, foundPort);
        });
    });
}

void SearchDetailViewController::workerEnded(Action action, int result, std::string foundIP, int foundPort) {
    // Posting the report is the thread's last step, so this join hardly waits. After it apply_
    // belongs to the main thread again, and working_ is cleared before the handlers run so that
    // they may start another job.
    if (worker_.joinable()) worker_.join();
    working_ = false;
    showBusy(false);
    switch (action) {
    case kLegacyChange:
    case kFramedChange: changeEnded(action, result); break;
    case kPPPoEAccount: pppoeAccountEnded(result); break;
    case kFindForWifi:
        // Stored before the call below, which passes both values on to the web page. After a
        // failed search they become empty and 0.
        wifiSetIP = std::move(foundIP);
        wifiSetPort = foundPort;
        wifiSearchEnded(result == 1);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Alerts.

void SearchDetailViewController::showAlert(const std::string& message) {
    // OneAlert is a temporary over msgAlert and isAlertShow, so the alert's state lives in the
    // screen and is shared with the network question and closeAlertView.
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, message);
}

void SearchDetailViewController::closeAlertView() {
    // The timer goes first, so the question's time-out cannot act on an alert that is already
    // closed.
    if (alertTimer_) alertTimer_->invalidate();
    alertTimer_.reset();
    settings::OneAlert{msgAlert, isAlertShow}.close();
}

namespace discovery {

std::shared_ptr<SearchDetailViewController> makeSearchDetail(SearchViewController& parent, const std::string& nibName,
                                                             int typeId, const std::string& deviceType) {
    // Without a selected record there is nothing to show, and the caller gets null and must test
    // for it.
    const SearchDeviceRecord* row = parent.selectedRecord();
    if (!row) return nullptr;
    auto screen = kit::make<SearchDetailViewController>(
        std::static_pointer_cast<SearchViewController>(parent.shared_from_this()), nibName);
    // A framed device is named by the type text it reported, another one by looking up its numeric
    // type id.
    if (row->framed) screen->setDeviceNamebyType(deviceType);
    else screen->setDeviceName(typeId);
    return screen;
}

}  // namespace discovery
