/*
 * Shows one scroll page per door and turns its taps and name edits into calls on a host object.
 * updateView copies hidden template controls into pages, and the tag given to each copy ties it to
 * a door and an operation, which the handlers decode again. A rename runs in stages: textFieldDone
 * records a pending name, the font data arrives through setPFontData, and handleFontUploadResult
 * uploads it on a worker before sending the device command. The host and its door list are fetched
 * afresh at each use, since either may be gone or changed.
 */
#include "live/controls/YEQLiveDoorView.h"

#include <cstdlib>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Localized.h"
#include "kit/Screen.h"
#include "live/controls/DoorPanelRules.h"

namespace livecontrols {

namespace {

const kit::Color kPanelColor{0.098, 0.098, 0.098, 1};
const kit::Color kCaptionColor{0.937, 0.937, 0.937, 1};
const kit::Color kFieldColor{0.9, 0.9, 0.9, 1};
const kit::Color kButtonBorder{0.49, 0.49, 0.49, 1};
constexpr double kSlide = 0.3;

// Systems from version 13 cut a long name after the change; older ones refuse it while typing.
bool cutsAfterChange() { return std::atoi(kit::Screen::main().systemVersion().c_str()) >= 13; }

void styleCaption(kit::Label& label) {
    label.setFont(kit::Font::named("Helvetica", 18));
    label.setTextAlignment(kit::TextAlignment::Left);
    label.setTextColor(kCaptionColor);
}

void styleField(kit::TextField& field) {
    field.setFont(kit::Font::system(22));
    field.setTextColor(kit::Color::darkGray());
    field.setBackgroundColor(kFieldColor);
    field.setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
}

void styleButton(kit::Button& button) {
    button.setBorder(1, kButtonBorder);
    button.setCornerRadius(8);
}

}  // namespace

// Places the template controls for a page 320 wide and wires the arrows. updateView later reads
// these frames, so moving a control here moves its copy on each page.
YEQLiveDoorView::YEQLiveDoorView(const kit::Rect& frame) : kit::ScrollView(frame) {
    pagingEnabled = true;
    bounces = false;
    showsHorizontalScrollIndicator = showsVerticalScrollIndicator = false;
    setClipsToBounds(true);
    // The layout's template rows: ID, name, then the four buttons.
    lbl_id = kit::make<kit::Label>(kit::Rect{10, 8, 60, 32});
    txt_id = kit::make<kit::TextField>(kit::Rect{75, 8, 235, 32});
    lbl_name = kit::make<kit::Label>(kit::Rect{10, 48, 60, 32});
    txt_name = kit::make<kit::TextField>(kit::Rect{75, 48, 235, 32});
    // Four buttons share 320 less five gaps of 10, which makes 67.5 each. They start at 10, 87.5,
    // 165 and 242.5, and the last ends at 310.
    const double w = (320 - 50) / 4.0;
    btn_switch = kit::make<kit::Button>(kit::Rect{10, 104, w, 44});
    btn_stop = kit::make<kit::Button>(kit::Rect{20 + w, 104, w, 44});
    btn_up = kit::make<kit::Button>(kit::Rect{30 + 2 * w, 104, w, 44});
    btn_down = kit::make<kit::Button>(kit::Rect{40 + 3 * w, 104, w, 44});
    btn_left = kit::make<kit::Button>(kit::Rect{0, 85, kArrowSize, kArrowSize});
    btn_right = kit::make<kit::Button>(kit::Rect{0, 85, kArrowSize, kArrowSize});
    btn_left->setImage(kit::Image::named("arrow_left"));
    btn_right->setImage(kit::Image::named("arrow_right"));
    btn_left->setTag(kLeftTag);
    btn_right->setTag(kRightTag);
    // The arrows share ButtonClicked with the door buttons and are told apart by tag alone, so
    // kLeftTag and kRightTag must not equal a door tag.
    for (auto* arrow : {btn_left.get(), btn_right.get()})
        arrow->addAction(kit::TouchUpInside, [this](kit::Control& c) { ButtonClicked(c.tag()); });
    for (const std::shared_ptr<kit::View>& v :
         std::initializer_list<std::shared_ptr<kit::View>>{lbl_id, txt_id, lbl_name, txt_name, btn_switch, btn_stop, btn_up,
                                                           btn_down, btn_left, btn_right})
        addSubview(v);
}

YEQLiveDoorView::~YEQLiveDoorView() {
    removeComponents();
    vm_log("YEQLiveDoorView dealloc");
}

// Takes the page controls off the view before dropping the references. The templates and arrows
// are not in this list, so they survive a rebuild.
void YEQLiveDoorView::removeComponents() {
    for (const auto& v : arrComponents_) v->removeFromSuperview();
    arrComponents_.clear();
}

// Styles the templates and returns to one page at level 0 with the arrows hidden. updateView
// depends on this reset: without doors it returns early and the panel stays in this state.
void YEQLiveDoorView::initView() {
    setBackgroundColor(kPanelColor);
    styleCaption(*lbl_id);
    styleCaption(*lbl_name);
    lbl_id->setText("ID");
    styleField(*txt_id);
    styleField(*txt_name);
    for (kit::Button* b : {btn_switch.get(), btn_stop.get(), btn_up.get(), btn_down.get()}) styleButton(*b);
    lbl_name->setText(kit::localized("Name"));
    btn_switch->setTitle(kit::localized("Switch"));
    btn_up->setTitle(kit::localized("Up"));
    btn_stop->setTitle(kit::localized("Stop"));
    btn_down->setTitle(kit::localized("Down"));
    txt_id->setUserInteractionEnabled(false);
    txt_name->setUserInteractionEnabled(false);
    btn_left->setHidden(true);
    btn_right->setHidden(true);
    totalLevel_ = 1;
    level_ = 0;
}

// The title is a localization key and is translated here, so callers pass the untranslated word.
// The tag is what ButtonClicked receives and, for a door button, what goes out as the command's
// parameter.
std::shared_ptr<kit::Button> YEQLiveDoorView::makeDoorButton(const kit::Rect& frame, const std::string& title, int tag) {
    auto button = kit::make<kit::Button>(frame);
    styleButton(*button);
    button->setTitle(kit::localized(title));
    button->setTag(tag);
    button->addAction(kit::TouchUpInside, [this](kit::Control& c) { ButtonClicked(c.tag()); });
    return button;
}

void YEQLiveDoorView::updateView() {
    initView();
    // This is the position that keyboardWillHide and closeView go back to, so the frame has to be
    // the resting one when this runs.
    rcNormal_ = frame();
    // A rebuild (the login-time queries ending while the panel is open) replaces the pages.
    removeComponents();
    setContentOffset({0, 0});
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    if (!doors || doors->empty()) return;
    // A rebuild while the panel is hidden must not change the video the user is watching;
    // prepareView makes the switch in its own call.
    if (h->doorPanelShown()) switchVideoChannel(doors->front().videoChannel);

    // From here on the templates just lend their frames to the copies, which would otherwise lie
    // on top of them on the first page.
    for (kit::View* t : std::initializer_list<kit::View*>{lbl_id.get(), txt_id.get(), lbl_name.get(), txt_name.get(),
                                                          btn_up.get(), btn_stop.get(), btn_down.get(), btn_switch.get()})
        t->setHidden(true);
    const int count = int(doors->size());
    totalLevel_ = count;
    const double pw = pageWidth();
    setContentSize({count * pw, bounds().height()});
    const bool paged = count > 1;
    btn_left->setHidden(!paged);
    btn_right->setHidden(!paged);

    for (int k = 0; k < count; ++k) {
        const DoorFact& door = (*doors)[size_t(k)];
        const double x = paged ? k * pw : 0;
        auto idCaption = kit::make<kit::Label>(lbl_id->frame().offsetBy(x, 0), "ID");
        styleCaption(*idCaption);
        auto idField = kit::make<kit::TextField>(txt_id->frame().offsetBy(x, 0));
        idField->textAlignment = kit::TextAlignment::Left;
        styleField(*idField);
        idField->setText(door.id);
        idField->setUserInteractionEnabled(false);
        auto nameCaption = kit::make<kit::Label>(lbl_name->frame().offsetBy(x, 0), kit::localized("Name"));
        styleCaption(*nameCaption);
        nameCaption->setAdjustsFontSizeToFitWidth(true);
        nameCaption->setMinimumScaleFactor(0.5);
        kit::Rect nameFrame = txt_name->frame().offsetBy(x, 0);
        // The extra page width goes to the name field. On a page 375 wide it grows from 235 to 290
        // and ends at 365, keeping the template's margin of 10.
        nameFrame.size.width += pw - 320;
        auto nameField = kit::make<kit::TextField>(nameFrame);
        styleField(*nameField);
        nameField->setTintColor(kit::Color::darkGray());
        nameField->setText(door.name);
        nameField->keyboardType = kit::TextField::KeyboardType::Default;
        nameField->autocapitalization = nameField->autocorrection = nameField->spellChecking = false;
        nameField->returnKeyType = kit::TextField::ReturnKey::Done;
        // shared_from_this needs a view already owned by a shared_ptr, so updateView cannot be
        // called from the constructor.
        nameField->setDelegate(std::static_pointer_cast<YEQLiveDoorView>(shared_from_this()));
        nameField->setTag(doorTag(k, kDoorName));
        nameField->addAction(kit::EditingDidEndOnExit,
                             [this](kit::Control& c) { textFieldDone(static_cast<kit::TextField&>(c)); });
        // Typing moves the caret without telling the delegate here: a change counts as one.
        nameField->addAction(kit::EditingChanged,
                             [this](kit::Control& c) { textFieldDidChangeSelection(static_cast<kit::TextField&>(c)); });

        // The row's positions are used without adding x, because doorButtonRow is given the page
        // number. Height and vertical place still come from the template.
        const DoorButtonRow row = doorButtonRow(pw, k, paged);
        auto across = [&](const kit::Button& t, double left) {
            return kit::Rect{left, t.frame().y(), row.width, t.frame().height()};
        };
        auto sw = makeDoorButton(across(*btn_switch, row.xSwitch), "Switch", doorTag(k, kDoorSwitch));
        auto stop = makeDoorButton(across(*btn_stop, row.xStop), "Stop", doorTag(k, kDoorStop));
        auto up = makeDoorButton(across(*btn_up, row.xUp), "Up", doorTag(k, kDoorUp));
        auto down = makeDoorButton(across(*btn_down, row.xDown), "Down", doorTag(k, kDoorDown));
        // The same on each page, as the buttons differ only sideways. With the template's 104 and
        // 44 the middle is 126 and this becomes 133.
        editButtonYCenter_ = up->frame().midY() + 7;
        for (const std::shared_ptr<kit::View>& v : std::initializer_list<std::shared_ptr<kit::View>>{
                 idCaption, idField, nameCaption, nameField, sw, stop, up, down}) {
            addSubview(v);
            arrComponents_.push_back(v);
        }
    }
    // The page controls were added after the arrows and would cover them.
    bringSubviewToFront(btn_left.get());
    bringSubviewToFront(btn_right.get());
    updateArrowButtonPos();
}

// Registers for the keyboard once, in portrait, and points the video at the first door.
// bKeyboardNotify_ keeps a second call from adding the observers again.
void YEQLiveDoorView::prepareView() {
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    if (!doors || doors->empty()) return;
    if (h->portrait() && !bKeyboardNotify_) {
        auto& center = kit::NotificationCenter::defaultCenter();
        auto info = [](const kit::Notification& n) {
            const auto* k = std::any_cast<kit::KeyboardInfo>(&n.userInfo);
            // A notification without a KeyboardInfo falls back to the current keyboard frame.
            return k ? *k : kit::KeyboardInfo{kit::keyboardFrame()};
        };
        keyboardObservers_.push_back(center.addObserver(
            kit::kKeyboardWillShow, [this, info](const kit::Notification& n) { keyboardWillShow(info(n)); }));
        keyboardObservers_.push_back(center.addObserver(
            kit::kKeyboardWillHide, [this, info](const kit::Notification& n) { keyboardWillHide(info(n)); }));
        bKeyboardNotify_ = true;
    }
    switchVideoChannel(doors->front().videoChannel);
}

// Undoes prepareView. The flag makes a second call do nothing, and the observers are dropped
// before the frame and page are put back.
void YEQLiveDoorView::closeView() {
    if (!bKeyboardNotify_) return;
    keyboardObservers_.clear();
    bKeyboardNotify_ = false;
    setFrame(rcNormal_);
    resetViewPos();
}

// Door channels count from 1, with 0 for a door without video, while the command counts from 0:
// channel 3 is sent as 2.
void YEQLiveDoorView::switchVideoChannel(int channel) {
    auto h = host();
    if (!h || channel == 0) return;
    h->setPushNotifyCmd(false);
    h->sendDeviceCommand(2, channel - 1);
}

void YEQLiveDoorView::switchVideo() {
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    if (doors && level_ >= 0 && level_ < int(doors->size())) switchVideoChannel((*doors)[size_t(level_)].videoChannel);
}

// Asks about the door on the page shown, not about all doors.
bool YEQLiveDoorView::channelIsDoorContrl(int channel) const {
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    return doors && level_ >= 0 && level_ < int(doors->size()) && (*doors)[size_t(level_)].videoChannel == channel;
}

std::string YEQLiveDoorView::storedName(int door) const {
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    return doors && door >= 0 && door < int(doors->size()) ? (*doors)[size_t(door)].name : std::string();
}

// Finds the field by its tag among the current page controls. The result is null for an unknown
// page, and the pointer is good until the next rebuild.
kit::TextField* YEQLiveDoorView::nameField(int page) const {
    for (const auto& v : arrComponents_)
        if (v->tag() == doorTag(page, kDoorName)) return dynamic_cast<kit::TextField*>(v.get());
    return nullptr;
}

kit::Button* YEQLiveDoorView::doorButton(int page, int op) const {
    for (const auto& v : arrComponents_)
        if (v->tag() == doorTag(page, op)) return dynamic_cast<kit::Button*>(v.get());
    return nullptr;
}

// An equal text is not written again, which leaves the field undisturbed when nothing changed.
void YEQLiveDoorView::showName(int door, const std::string& name) {
    kit::TextField* field = nameField(door);
    if (field && field->text() != name) field->setText(name);
}

// Throws away typing that was not confirmed with Done, by showing the stored name of the current
// page again.
void YEQLiveDoorView::resetNameEdit() { showName(level_, storedName(level_)); }

// The arrows are subviews of the scrolled content, so they must be moved to the page in level_ to
// stay in sight. doorArrows gives centers, hence the half width taken off.
void YEQLiveDoorView::updateArrowButtonPos() {
    endEditing(true);
    const DoorArrows a = doorArrows(level_, totalLevel_, pageWidth(), kArrowSize);
    kit::Rect left = btn_left->frame(), right = btn_right->frame();
    left.origin.x = a.leftCenter - left.width() / 2;
    right.origin.x = a.rightCenter - right.width() / 2;
    btn_left->setFrame(left);
    btn_right->setFrame(right);
    if (totalLevel_ > 1) btn_right->setHidden(!a.rightShown);
}

void YEQLiveDoorView::resetViewPos() {
    level_ = 0;
    setContentOffset({0, 0});
    updateArrowButtonPos();
}

void YEQLiveDoorView::ButtonClicked(int tag) {
    // The edit is dropped before level_ changes, since resetNameEdit works on the page in level_
    // and would otherwise reset the wrong door.
    endEditing(true);
    resetNameEdit();
    if (tag == kLeftTag || tag == kRightTag) {
        if (tag == kLeftTag && level_ > 0) --level_;
        if (tag == kRightTag && level_ < totalLevel_ - 1) ++level_;
        updateArrowButtonPos();
        // The video follows the page, so switchVideo comes after level_ has its new value. At
        // either end level_ stays as it is.
        setContentOffset({level_ * pageWidth(), 0}, kSlide);
        switchVideo();
        return;
    }
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    const int door = doorOfTag(tag);
    // The list may have shrunk since the button was built, so the door is checked again before its
    // command goes out.
    if (!doors || door < 0 || door >= int(doors->size())) {
        vm_log("ButtonClicked: door of tag %d is gone", tag);
        return;
    }
    h->sendDeviceCommand(57, tag);
}

void YEQLiveDoorView::doneClicked() { endEditing(true); }

void YEQLiveDoorView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    endEditing(true);
    resetNameEdit();
    kit::ScrollView::touchesBegan(touches, event);
}

// On systems before version 13 the length rule is applied here, before the change; from 13 on
// textFieldDidChangeSelection shortens the text afterwards. Both read cutsAfterChange, which keeps
// them from enforcing it twice.
bool YEQLiveDoorView::shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) {
    return doorNameChangeAllowed(field.text(), range.location, range.length, replacement, !cutsAfterChange());
}

void YEQLiveDoorView::textFieldDidChangeSelection(kit::TextField& field) {
    if (!cutsAfterChange()) return;
    if (auto cut = doorNameAfterSelection(field.text(), field.hasMarkedText())) field.setText(*cut);
}

// Runs on Done. A rename is not sent yet: the new name is parked in the host with the field's tag,
// which becomes the command parameter once the upload has succeeded.
void YEQLiveDoorView::textFieldDone(kit::TextField& field) {
    endEditing(true);
    auto h = host();
    const auto doors = h ? h->doorList() : std::nullopt;
    const int door = doorOfTag(field.tag());
    if (!doors || door < 0 || door >= int(doors->size())) return;
    const std::string stored = (*doors)[size_t(door)].name;
    switch (doorRenameDecision(field.text(), stored)) {
    case DoorRename::Restore: field.setText(stored); return;
    case DoorRename::Nothing: return;
    case DoorRename::Upload: break;
    }
    h->setPendingName(door, field.text(), field.tag());
    // Set before the font work starts, because editedDoorName and handleFontUploadResult find the
    // door through it.
    pEditItem_ = door;
    h->fontWebViewInit();
}

std::string YEQLiveDoorView::editedDoorName() const {
    auto h = host();
    return h && pEditItem_ >= 0 ? h->pendingName(pEditItem_) : std::string();
}

// Must come before handleFontUploadResult(true), which hands the worker a copy of these bytes.
void YEQLiveDoorView::setPFontData(std::vector<uint8_t> data) { pFontData_ = std::move(data); }

void YEQLiveDoorView::handleFontUploadResult(bool ok) {
    auto h = host();
    if (!h || pEditItem_ < 0) return;
    const int door = pEditItem_;
    if (!ok) {
        // Nothing is uploaded: the door keeps its name, and so does its field.
        h->setPendingName(door, "", 0);
        showName(door, storedName(door));
        pFontData_.clear();
        return;
    }
    // A command of 0 means no rename is pending for this door, the value setPendingName is given
    // when one is dropped. The font is then of no use.
    const int command = h->pendingCommand(door);
    const auto doors = h->doorList();
    if (command == 0 || !doors || door >= int(doors->size())) {
        pFontData_.clear();
        return;
    }
    h->setIsNetworkBusy(true);
    // Built before the worker starts, so that the worker does not read the door list, the pending
    // name or the view's buffer itself.
    const std::string param = doorUploadParam((*doors)[size_t(door)].number, h->pendingName(door), fontBufferLen());
    // Weak references let the panel or the host go away during the upload. If just the view is
    // gone, the completion still sends the command or drops the pending name, and merely skips the
    // field.
    std::weak_ptr<DoorPanelHost> weakHost = h;
    std::weak_ptr<YEQLiveDoorView> weakSelf = std::static_pointer_cast<YEQLiveDoorView>(shared_from_this());
    h->runUploadWorker(
        [weakHost, param, font = pFontData_]() mutable {
            auto host = weakHost.lock();
            return host ? titleCommandThread(*host, param, std::move(font)) : -1;
        },
        [weakHost, weakSelf, door, command](int result) {
            auto host = weakHost.lock();
            if (!host) return;
            host->hideActivityView();
            host->setIsNetworkBusy(false);
            auto self = weakSelf.lock();
            // Only 1 counts as success. Any other result, such as the -1 for a lost host, drops
            // the pending name and shows the stored one. The door was captured by value, so a
            // newer edit does not redirect this.
            if (result == 1) {
                host->sendDeviceCommand(57, command);
            } else {
                host->showAlert("Command sending error!");
                host->setPendingName(door, "", 0);
                if (self) self->showName(door, self->storedName(door));
            }
            if (self) self->finishTitleCommandThread(result);
        });
}

// Works on its arguments alone, since the view may no longer exist when the worker runs it.
int YEQLiveDoorView::titleCommandThread(DoorPanelHost& host, const std::string& param, std::vector<uint8_t> font) {
    return host.uploadFont(param, font);
}

void YEQLiveDoorView::finishTitleCommandThread(int result) {
    iNetworkRet_ = result;
    pFontData_.clear();
}

// Gives up the rename for the door passed in, which need not be the one edited last, and puts its
// stored name back in the field.
void YEQLiveDoorView::handleUpdateNameFailResult(int door) {
    auto h = host();
    if (!h) return;
    h->setPendingName(door, "", 0);
    showName(door, storedName(door));
}

void YEQLiveDoorView::keyboardWillShow(const kit::KeyboardInfo& info) {
    auto h = host();
    if (!h || !h->phone()) return;
    // The raised frame is worked out from the first keyboard height seen and then reused.
    if (!getKeyboardSize_) {
        rcWithKeyboard_ = rcNormal_.offsetBy(0, -doorKeyboardLift(info.endFrame.height()));
        getKeyboardSize_ = true;
    }
    // A lift of zero leaves both frames at the same height, and then there is nothing to animate.
    if (rcWithKeyboard_.y() != rcNormal_.y()) kit::animate(kSlide, [this] { setFrame(rcWithKeyboard_); });
}

void YEQLiveDoorView::keyboardWillHide(const kit::KeyboardInfo&) {
    auto h = host();
    if (!h || !h->phone()) return;
    kit::animate(kSlide, [this] { setFrame(rcNormal_); });
}

}  // namespace livecontrols
