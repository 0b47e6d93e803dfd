/*
 * Fills the rows of the home screen's device list in two steps. customCellLook() turns plain facts
 * about the row into a CellLook without touching a view, and CustomCell::initCellWithTag() gathers
 * those facts from the home screen and applies the result to the controls. builtFrames() supplies
 * the geometry to both the constructor and the look, so a reused cell is put back to the frames it
 * was built with. The controls carry their row number, and their actions go straight to the home
 * screen, so a row has to be filled before its controls can name it.
 */
#include "ui/home/AddressbookCell.h"

#include "app/FirmwareUpgrade.h"
#include "kit/Font.h"
#include "kit/Localized.h"

namespace {

// Compared with CellFacts::viewState, which initCellWithTag() fills from the home screen's
// iViewState(), so these numbers have to stay equal to the ones the home screen uses.
constexpr int32_t kStateExportPick = 26;
constexpr int32_t kStateStatusPick = 28;
constexpr int32_t kStateGroupPick = 36;
constexpr int32_t kStatePlayPick = 37;
constexpr uint16_t kLiteWebServerID = 0xFFFD;  // devices of the simpler second HTTP interface

// Shared by the constructor and the refill; the refill applies the look's alpha to it, so a dimmed
// title returns to full strength on the next use.
const kit::Color kTitleColor{0.2, 0.2, 0.2, 1};

// The frames every fill starts from: the row as built for these metrics.
struct BuiltFrames {
    // h is the row height, p the extra width of larger phones.
    double h, p;
    int32_t titleHeight;
    kit::Rect title, type, push, arm, right, pickRight;
};

// Works out the frames from the metrics alone, so equal metrics give equal frames.
BuiltFrames builtFrames(const ListMetrics& m) {
    BuiltFrames f;
    f.h = swipeCellHeight(m);
    f.p = m.plusWidthIncrease;
    // Centers the 25 point title and drops the fraction: a 53.6 point row gives (53.6 - 25) / 2 =
    // 14.3, so 14. Despite its name the value is used as the title's top edge.
    f.titleHeight = int32_t((f.h - 25) / 2);
    f.title = {70, double(f.titleHeight), f.p + 170, 25};
    f.type = {18, (f.h - 34) / 2, 34, 34};
    // Without extra width the push switch starts at 255 and is 65 wide. With it the width is 80,
    // and on phones the switch ends at the window's right edge: a 414 point window puts it at 334.
    double x0 = 255, sw = 65;
    if (f.p >= 1) {
        sw = 80;
        x0 = m.isPadModel ? 240 : m.wWindow - 80;
    }
    f.push = {x0, 0, sw, f.h};
    // The arming switch sits directly left of the push switch with the same width, at 255 - 65 =
    // 190 in the narrow layout.
    f.arm = {x0 - sw, 0, sw, f.h};
    f.right = {f.p >= 1 ? 250 + f.p : 250, 0, f.h, f.h};
    // In the narrow layout this equals the plain right frame; with extra width it lies 8 points
    // further left.
    f.pickRight = {f.p >= 1 ? f.p - 8 + 250 : 250, 0, f.h, f.h};
    return f;
}

// Gives a visible, enabled check mark; callers that want it hidden set that afterwards.
ControlLook checkMark(const kit::Rect& frame, bool selected) {
    ControlLook c;
    c.hidden = false;
    c.frame = frame;
    c.picture = "addr_select_off";
    c.insets = 14;
    c.enabled = true;
    c.selected = selected;
    return c;
}

// The status text of a running upgrade: the disk text of the upgrade record's disk list, read
// under the record's lock (the tracking thread writes it).
std::optional<std::string> upgradeStatusText(const AddrItem& entry) {
    app::UpGradeFWRow row = app::upGradeFWRow(entry);
    // No text means that initCellWithTag() adds no status label, while the spinner of the running
    // upgrade is still shown.
    if (!row.hasHDDInfo || row.diskText.empty()) return std::nullopt;
    return std::move(row.diskText);
}

// Expects a look that customCellLook() has already given its default frames and hidden controls;
// this function reveals or overrides just what the entry calls for.
void lookForEntry(const CellFacts& facts, const AddrItem& e, const BuiltFrames& f, CellLook& look) {
    const bool pushOn = e.pushNotify != 0, msgOn = e.systemNotify == 1, armOn = e.armValue == 1;
    const int32_t state = facts.viewState;
    const bool pick = state == kStateExportPick || state == kStateGroupPick;
    look.pushOn = pushOn, look.msgOn = msgOn, look.armOn = armOn;
    look.title = e.name();

    ControlLook& push = look.pushSwitch;
    ControlLook& arm = look.armSwitch;
    ControlLook& right = look.rightButton;
    // While the list is being edited, or in addrMode 2, this block is skipped and the three
    // right-hand controls stay hidden as customCellLook() left them.
    if (!facts.editing && facts.addrMode != 2) {
        if (e.supportArm == 1) {
            arm.hidden = false;
            arm.value = armOn;
        }
        if (pick) {
            // The pick's check mark replaces the arming switch, which the test above may just have
            // revealed.
            arm.hidden = true;
            right = checkMark(f.pickRight, false);
        } else if (state == kStatePlayPick) {
            // The mark is a square of half the row height, centered vertically: with h = 54.2 and
            // p = 94, x1 is 331 and the frame starts at 358.1, 13.55 with sides of 27.1.
            const double x1 = f.p >= 1 ? f.p - 8 + 245 : 245;
            right.hidden = false;
            right.frame = {x1 + f.h / 2, f.h / 4, f.h / 2, f.h / 2};
            right.picture = "addr_playback";
            right.insets = 0;
            right.enabled = false;
            if (e.webServerID == kLiteWebServerID) right.hidden = true;
        } else {
            push.hidden = false;
            if (e.webServerID == kLiteWebServerID) push.hidden = true;
        }
        // Decided after the cases above, because a lite device may have had its playback mark or
        // push switch hidden again; a hidden control gets no value here.
        if (!right.hidden) {
            right.selected = pick && e.chkExport == 1;
        } else if (!push.hidden) {
            // The one switch serves two settings: in the status pick it runs in mode 1 and shows
            // the message flag, otherwise in mode 0 with the push flag.
            push.mode = state == kStateStatusPick ? 1 : 0;
            push.value = state == kStateStatusPick ? msgOn : pushOn;
        }
    }

    if (facts.editing) {
        if (facts.metrics.isPadModel && e.loginState != 0) look.titleAlpha = 0.5;
    } else if (e.isUpgradeFW == 1) {
        // The title moves up to make room for a second line: it ends at 7 + 23 = 30, and the
        // spinner starts at 36.
        look.titleFrame = {70, 7, f.p + 170, 23};
        look.spinner = kit::Rect{72, 36, 14, 14};
        look.upgradeText = upgradeStatusText(e);
    }
    // An empty picture name tells initCellWithTag() to use the image it got from the home screen.
    if (facts.hasDeviceImage) look.typePicture.clear();
    // The mark and the touchable icon go together, so a firmware check can be asked for just where
    // new firmware is marked. A running upgrade rules both out, which also keeps the spinner and
    // this mark, sharing one tag, from appearing together.
    if (e.isUpgradeFW == 0 && e.userLevelID == 0 && e.fwMark == 1 && e.deviceKind != 2) {
        look.newFirmwareMark = kit::Rect{f.type.x() + f.type.width() / 2 + 10, f.type.y() - 5, 8, 8};
        look.typeTakesTouches = true;
    }
}

}  // namespace

// ---- Controls ----

void ETImageView::touchesEnded(const kit::TouchSet&, const kit::Event&) {
    // The host may be null, as the constructor's default allows; the touch is then ignored.
    if (host_) host_->checkDeviceFirmare(cellRow);
}

// ---- Cells ----

double swipeCellHeight(const ListMetrics& m) {
    // The order matters, the first match wins: a phone with a 480 point window gets 56.8 whatever
    // its status bar height.
    if (m.isPadModel) return 52.3;
    if (m.hWindow <= 480) return 56.8;
    if (m.fStatusHeight > 20) return m.isIphoneX ? 57.5 : 58.2;
    return m.plusWidthIncrease >= 1 ? 54.2 : 53.6;
}

ETSwipeCell::ETSwipeCell(Style style, std::string reuseIdentifier, const ListMetrics& metrics)
    : kit::TableViewCell(style, std::move(reuseIdentifier)), fCellHeight(swipeCellHeight(metrics)) {
    selectionStyle = SelectionStyle::Gray;
}

// Depends on nothing but the facts and the localized text, and changes no view.
CellLook customCellLook(const CellFacts& facts) {
    const BuiltFrames f = builtFrames(facts.metrics);
    CellLook look;
    // Index 0 is the empty alternative of ListItem, the hint row. It returns before any frames are
    // set, so the caller must apply nothing but the title.
    if (facts.item.index() == 0) {
        look.onlyTitle = true;
        look.title = kit::localized("Press for new controller, swipe for details. ") + "#" + std::to_string(facts.row);
        return look;
    }
    look.titleFrame = f.title;
    look.typeFrame = f.type;
    look.typePicture = "type_unknown";
    look.pushSwitch.frame = f.push;
    look.armSwitch.frame = f.arm;
    // Starts as a complete check mark although hidden, because initCellWithTag() applies the right
    // button's picture, insets and states even when it is hidden.
    look.rightButton = checkMark(f.right, false);
    look.rightButton.hidden = true;

    // A null pointer in any of the three alternatives falls through and leaves an untitled row
    // with the unknown type picture.
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&facts.item); e && *e) {
        lookForEntry(facts, **e, f, look);
    } else if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&facts.item); g && *g) {
        look.title = (*g)->name;
        look.typePicture = "type_group";
        // Folders can be ticked for the export but get no check mark in the add-to-folder pick.
        if (facts.viewState == kStateExportPick) look.rightButton = checkMark(f.pickRight, (*g)->chkExport == 1);
    } else if (auto v = std::get_if<std::shared_ptr<MultiItem>>(&facts.item); v && *v) {
        look.title = (*v)->name;
        look.typePicture = "type_group_multi";
    }
    return look;
}

// Builds the permanent subviews once; initCellWithTag() later changes their content and frames.
// Fonts are chosen here and stay for the cell's life.
CustomCell::CustomCell(Style style, std::string reuseIdentifier, DeviceListHost& host)
    : ETSwipeCell(style, std::move(reuseIdentifier), host.metrics()), parentView_(host) {
    const ListMetrics m = host.metrics();
    const BuiltFrames f = builtFrames(m);
    titleHeight = f.titleHeight;
    pushSwitchXPos = int32_t(f.push.x());

    titleLabel_ = kit::make<kit::Label>(f.title);
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setTextAlignment(kit::TextAlignment::Left);
    titleLabel_->setAdjustsFontSizeToFitWidth(false);
    titleLabel_->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    titleLabel_->setFont(kit::Font::named("Helvetica", m.isIPhone6Style ? 18 : 16));
    titleLabel_->setTextColor(kTitleColor);
    titleLabel_->setBackgroundColor(kit::Color::clear());
    titleLabel_->setTag(Title);

    // The actions capture the home screen, not the cell, and hand over the control itself, from
    // whose cellRow the handler can tell the row.
    DeviceListHost* owner = &host;
    pushSwitch_ = kit::make<kit::SevenSwitch>(f.push);
    pushSwitch_->setIsRounded(true);
    pushSwitch_->mode = 0;
    pushSwitch_->setTag(PushSwitch);
    pushSwitch_->addAction(kit::ValueChanged, [owner](kit::Control& c) { owner->pushSwitched(static_cast<kit::SevenSwitch&>(c)); });
    armSwitch_ = kit::make<kit::SevenSwitch>(f.arm);
    armSwitch_->setIsRounded(true);
    armSwitch_->mode = 0;
    armSwitch_->setTag(ArmSwitch);
    armSwitch_->addAction(kit::ValueChanged, [owner](kit::Control& c) { owner->armSwitched(static_cast<kit::SevenSwitch&>(c)); });

    typeImgView_ = kit::make<ETImageView>(owner);
    typeImgView_->setImage(kit::Image::named("type_unknown"));
    typeImgView_->setFrame(f.type);
    typeImgView_->setTag(TypeImage);

    rightButton_ = kit::make<ETButton>(f.right);
    rightButton_->setImage(kit::Image::named("addr_select_off"), kit::StateNormal);
    // The selected picture is set just here; a refill replaces the normal-state picture alone.
    rightButton_->setImage(kit::Image::named("addr_select_on"), kit::StateSelected);
    rightButton_->setImageEdgeInsets({14, 14, 14, 14});
    rightButton_->setTag(RightButton);
    rightButton_->addAction(kit::TouchUpInside, [owner](kit::Control& c) { owner->rightButtonClicked(static_cast<ETButton&>(c)); });

    for (std::shared_ptr<kit::View> v : std::initializer_list<std::shared_ptr<kit::View>>{
             typeImgView_, titleLabel_, pushSwitch_, armSwitch_, rightButton_})
        contentView().addSubview(v);
}

// Gathers the facts, lets customCellLook() decide, then applies the look in full, so that nothing
// of the cell's previous entry shows through.
void CustomCell::initCellWithTag(int row, const ListItem& item) {
    CellFacts facts;
    facts.item = item;
    facts.row = row;
    facts.editing = isEditing();
    facts.addrMode = parentView_.addrMode();
    facts.viewState = parentView_.iViewState();
    facts.metrics = parentView_.metrics();
    kit::Image deviceImage;
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item); e && *e) {
        // Fetched before the look is decided, since having an image changes the decision, and kept
        // for the icon below.
        deviceImage = parentView_.getImageFromDevice(**e);
        facts.hasDeviceImage = !deviceImage.isNull();
    }
    const CellLook look = customCellLook(facts);
    if (look.onlyTitle) {
        titleLabel_->setText(look.title);
        return;
    }

    // The marks of the previous use go first.
    for (int tag : {UpgradeMark, UpgradeText})
        while (kit::View* old = contentView().viewWithTag(tag)) old->removeFromSuperview();
    // The row is copied into the four controls as well; a control left out would report the row of
    // an earlier use.
    myRow = row;
    myItem = item;
    armSwitch_->cellRow = row;
    pushSwitch_->cellRow = row;
    rightButton_->cellRow = row;
    typeImgView_->cellRow = row;
    setAccessoryType(Accessory::None);

    rightButton_->isPushOn = pushSwitch_->isPushOn = look.pushOn;
    rightButton_->isMsgOn = pushSwitch_->isMsgOn = look.msgOn;
    armSwitch_->isArmOn = look.armOn;

    titleLabel_->setText(look.title);
    titleLabel_->setFrame(look.titleFrame);
    titleLabel_->setTextColor(kTitleColor.withAlpha(look.titleAlpha));
    typeImgView_->setFrame(look.typeFrame);
    typeImgView_->setImage(look.typePicture.empty() ? deviceImage : kit::Image::named(look.typePicture));
    typeImgView_->setUserInteractionEnabled(look.typeTakesTouches);

    for (auto [sw, l] : {std::pair{armSwitch_.get(), &look.armSwitch}, std::pair{pushSwitch_.get(), &look.pushSwitch}}) {
        sw->setHidden(l->hidden);
        sw->setFrame(l->frame);
        // A hidden switch keeps its old mode and value; both are set again when it is next shown.
        if (!l->hidden) {
            sw->mode = l->mode;
            sw->setOn(l->value);
        }
    }
    const ControlLook& r = look.rightButton;
    rightButton_->setHidden(r.hidden);
    rightButton_->setFrame(r.frame);
    rightButton_->setImage(kit::Image::named(r.picture), kit::StateNormal);
    rightButton_->setImageEdgeInsets({r.insets, r.insets, r.insets, r.insets});
    rightButton_->setEnabled(r.enabled);
    rightButton_->setSelected(r.selected);

    if (look.spinner) {
        auto spinner = kit::make<kit::ImageView>(kit::Image::named("refresh_64"));
        spinner->setFrame(*look.spinner);
        spinner->setTag(UpgradeMark);
        contentView().addSubview(spinner);
    }
    if (look.upgradeText) {
        // Starts at 90, just past the spinner's right edge at 72 + 14 = 86. Long text shrinks to
        // as little as half size before it is cut.
        auto status = kit::make<kit::Label>(kit::Rect{90, 33, 140, 20}, *look.upgradeText);
        status->setTextAlignment(kit::TextAlignment::Left);
        status->setFont(kit::Font::named("HelveticaNeue-Light", facts.metrics.isIPhone6Style ? 14 : 12));
        status->setTextColor(kit::Color::lightGray());
        status->setAdjustsFontSizeToFitWidth(true);
        status->setMinimumScaleFactor(0.5);
        status->setTag(UpgradeText);
        contentView().addSubview(status);
    }
    if (look.newFirmwareMark) {
        auto mark = kit::make<kit::ImageView>(kit::Image::named("circle_fw"));
        mark->setFrame(*look.newFirmwareMark);
        mark->setTag(UpgradeMark);
        contentView().addSubview(mark);
    }
}
