// The form's shell: creation, the pages' sections and cells, the text fields and their rules,
// the return from a sub-page.
#include "ui/settings/DetailTableViewController.h"

#include <chrono>
#include <cstdio>

#include "app/AddrItem.h"
#include "app/AddrItemFields.h"
#include "app/GroupItem.h"
#include "app/MultiItem.h"
#include "app/NewItemNames.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/OneAlert.h"
#include "ui/settings/PreviewViewController.h"

using settings::Row;

namespace {

// These place the controls in a cell. In fieldCell on a 320 wide table the label starts at 15, the
// text field at 15 + 110 = 125, and the field is 320 - 15 - 110 - 15 = 180 wide.
constexpr double kLabelX = 15, kLabelWidth = 110, kMargin = 15;
constexpr int kBusyPreviewCapture = 13;
constexpr auto kPreviewCapturePoll = std::chrono::seconds(1);

std::shared_ptr<kit::Label> makeLabel(const kit::Rect& frame, const std::string& text, double size = 16) {
    auto label = kit::make<kit::Label>(frame, text);
    label->setFont(kit::Font::system(size));
    return label;
}

// The action moves into the button's own handler, so it lives as long as that handler. The callers
// here capture a bare `this`, which means no such button may fire once the controller is gone.
std::shared_ptr<kit::Button> makeButton(const kit::Rect& frame, const std::string& title,
                                        std::function<void()> action) {
    auto button = kit::make<kit::Button>(frame, kit::Button::Type::System);
    button->setTitle(title);
    button->addAction(kit::TouchUpInside, [action = std::move(action)](kit::Control&) { action(); });
    return button;
}

// The buffer holds any int: "CH", up to eleven characters for the number and the closing zero make
// 14 of the 16 bytes.
std::string channelText(int channel) {
    char text[16];
    std::snprintf(text, sizeof text, "CH%d", channel);
    return text;
}

}  // namespace

// A nonzero flag marks an item that is being created, which is what gives defaultTitle a name to
// offer. isOpenSearch is only a starting value: makeWorkingCopies replaces it once the stored
// entry's kind is known.
DetailTableViewController::DetailTableViewController(std::shared_ptr<DetailFormHost> host, int flag)
    : host_(std::move(host)) {
    isNewItem = flag != 0;
    isOpenSearch = true;
}

DetailTableViewController::~DetailTableViewController() {
    // The flag is raised before the join, because join blocks until the reader thread has ended. A
    // thread still joinable when its object is destroyed would terminate the program, and joining
    // first also means the thread no longer runs when the two records below are freed.
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (encryptPoolingTimer) encryptPoolingTimer->invalidate();
    if (encryptDeadline_) encryptDeadline_->invalidate();
    // The web view may be held elsewhere and live longer than the form, so it must not keep a
    // delegate that is being destroyed.
    if (encryptWebView) encryptWebView->setNavigationDelegate(nullptr);
    ZKV::freeFRRecord(&frConfig);
    ZKV::freeLPRRecord(&lprConfig);
}

// The page is worked out anew at each call and the first flag that is set wins. The form's own
// flags come before the host's: with isRuleEdit set while the host still reports bMultiEdit, the
// answer is Rule. Entry is what remains when no flag is set. Nearly every method below branches on
// this, so changing a flag while the form is up changes its sections, cells and storage at once.
DetailTableViewController::Page DetailTableViewController::page() const {
    if (isRuleEdit) return Page::Rule;
    if (isLPREdit) return Page::PlateEntry;
    if (isLedConfig) return Page::Led;
    if (isLPRConfig) return Page::PlateConfig;
    if (isFaceConfig) return Page::FaceConfig;
    if (host_->bMultiEdit()) return Page::MultiView;
    if (host_->bGroupEdit()) return Page::Folder;
    return Page::Entry;
}

void DetailTableViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Grouped);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    // shared_from_this needs a controller already owned by a shared_ptr, so this wiring cannot
    // move into the constructor.
    auto self = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    view()->addSubview(table_);
}

void DetailTableViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    applyButton_ = kit::BarButtonItem::withTitle(kit::localized("Apply"), kit::BarButtonItem::Style::Done,
                                                 [this](kit::BarButtonItem&) { applyAction(); });
    cancelButton_ = kit::BarButtonItem::withTitle(kit::localized("Cancel"), kit::BarButtonItem::Style::Plain,
                                                  [this](kit::BarButtonItem&) { cancelAction(); });
    navigationItem().setRightBarButtonItem(applyButton_);
    navigationItem().setLeftBarButtonItem(cancelButton_);
    // The page flags have to be set before the view loads, since the rule and face setups are
    // chosen here from page() and this method does not choose again later.
    if (page() == Page::Rule) ruleDidLoad();
    if (isFacePage()) faceDidLoad();
}

// Fills the objects the form edits, so that typing and switches leave the stored entry or view
// untouched. The stored entry stays available from the host for comparison, as
// shouldChangeCharacters does with the account. If the host has no current object, the working
// copy stays null, and the layout and cell methods allow for that.
void DetailTableViewController::makeWorkingCopies() {
    switch (page()) {
    case Page::Entry:
        if (auto stored = host_->curProcessItem()) {
            currentItem = std::make_shared<AddrItem>();
            currentItem->setUuid(stored->uuid());
            app::copyAddrItem(*stored, *currentItem, true);
            // Remembers which address and port the known MAC belongs to. forgetDeviceType clears
            // the MAC of the working copy when the address is edited, but leaves these three as
            // they were.
            if (!stored->macAddress().empty()) {
                macIP = stored->ipAddress();
                macPort = stored->port();
                validMAC = stored->macAddress();
            }
            isOpenSearch = stored->deviceKind != 3;
        }
        break;
    case Page::Folder:
        if (auto folder = host_->curEditGroupItem()) editName = folder->name;
        break;
    case Page::MultiView:
        if (auto view = host_->curEditMultiItem()) {
            curMultiItem = std::make_shared<MultiItem>();
            curMultiItem->name = view->name;
            curMultiItem->bTitle = view->bTitle;
            // The channels are appended as copies to a fresh MultiItem, so adding or removing one
            // in the form does not change the view's own list.
            settings::appendChannelCopies(*view, *curMultiItem);
        }
        break;
    case Page::Rule:
        break;
    case Page::FaceConfig:
    case Page::PlateConfig:
    case Page::Led:
    case Page::PlateEntry:
        faceWorkingCopies();
        break;
    }
}

// Serves two cases: the first appearance, which loads the working copies, and the return from a
// sub-page, where iViewState_ tells which page was opened. Whoever opens a sub-page sets that
// state beforehand, and it is used up here.
void DetailTableViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // The copies must be made only once. Making them again on a later return would overwrite
    // everything edited so far with the stored values.
    if (iViewState_ == 0 && firstAppear_) {
        firstAppear_ = false;
        makeWorkingCopies();
        if (!isFacePage()) setTitle(page() == Page::Entry && currentItem ? currentItem->name() : std::string());
        reloadTable();
        return;
    }
    // States 3, 4 and 9 come back without a reload. State 4 is the buddy page, and
    // refreshShareStatus reloads the table itself when the share state changes.
    switch (iViewState_) {
    case 3:
    case 4:
    case 9:
        break;
    // The rule page gets the state before it is reset below. The reload happens only on request,
    // and the request is cleared first so that it counts for one return.
    case 8:
    case 10:
        if (page() == Page::Rule) ruleWillAppear(iViewState_);
        if (isNeedReloadTable) {
            isNeedReloadTable = false;
            reloadTable();
        }
        break;
    case 11:
        if (currentItem) host_->closeNATTConnection(currentItem);
        break;
    // Other states reload, so a new choice shows up at once: the resolution list, for example, is
    // opened with state 7 and the QR page with 29.
    default:
        reloadTable();
        break;
    }
    // Back to 0, or the next appearance would be taken for a return from the same sub-page again.
    iViewState_ = 0;
    editTag = 0;
    threadAction = 0;
}

// layout_ is the single source for section counts, headers, row heights and cells on the entry,
// folder and multi-view pages. An entry page without a working copy gets an empty layout and so
// shows no sections. The rule page keeps it empty because its rule... methods answer the table
// directly.
void DetailTableViewController::rebuildLayout() {
    switch (page()) {
    case Page::Entry:
        layout_ = currentItem ? settings::entryLayout(*currentItem, isOpenSearch) : settings::PageLayout{};
        break;
    case Page::Folder:
        layout_ = settings::folderLayout();
        break;
    case Page::MultiView:
        layout_ = settings::multiViewLayout(curMultiItem ? curMultiItem->subItems.size() : 0);
        break;
    case Page::Rule:
        layout_ = {};
        break;
    case Page::FaceConfig:
    case Page::PlateConfig:
    case Page::Led:
    case Page::PlateEntry:
        layout_ = {};
        faceRebuildLayout();
        break;
    }
}

void DetailTableViewController::reloadTable() {
    // The layout comes first, since the table's questions during reloadData are answered from
    // layout_. Rows can appear or vanish with the values of the working copy, so a change that
    // affects them has to go through here and not through reloadData alone.
    rebuildLayout();
    if (table_) table_->reloadData();
}

// --- Table.

int DetailTableViewController::numberOfSections(kit::TableView&) {
    if (isFacePage()) return faceSections();
    return page() == Page::Rule ? ruleSections() : int(layout_.size());
}

int DetailTableViewController::numberOfRows(kit::TableView&, int section) {
    if (page() == Page::Rule) return ruleRows(section);
    if (isFacePage()) return faceRows(section);
    return section >= 0 && size_t(section) < layout_.size() ? int(layout_[size_t(section)].rows.size()) : 0;
}

std::string DetailTableViewController::titleForHeader(kit::TableView&, int section) {
    if (isFacePage()) return faceHeader(section);
    if (section < 0 || size_t(section) >= layout_.size()) return {};
    const auto& s = layout_[size_t(section)];
    // Sections whose header is built in viewForHeader return no text here, so the title is not
    // supplied twice. The condition has to match the two cases handled there.
    const bool ownView = s.qrHeader || (page() == Page::MultiView && section == 1);
    return ownView ? std::string() : s.header;
}

std::shared_ptr<kit::View> DetailTableViewController::viewForHeader(kit::TableView& table, int section) {
    if (page() == Page::Rule) return ruleHeader(table, section);
    if (isFacePage()) return nullptr;
    if (section < 0 || size_t(section) >= layout_.size()) return nullptr;
    const auto& s = layout_[size_t(section)];
    const double width = table.bounds().width();
    if (s.qrHeader) {
        auto header = kit::make<kit::View>(kit::Rect(0, 0, width, 40));
        auto label = makeLabel(kit::Rect(kLabelX, 14, 160, 22), s.header, 13);
        label->setTextColor(kit::Color::gray(0.45));
        header->addSubview(label);
        // Placed from the right edge: on a 320 wide table the button starts at 320 - 130 - 15 =
        // 175 and ends at 305.
        auto qr = makeButton(kit::Rect(width - 130 - kMargin, 6, 130, 30), kit::localized("My QR code"),
                             [this] { qrcodeButtonClicked(); });
        qr->setImage(kit::Image::named("ad_qrcode"));
        qr->setBorderWidth(1);
        qr->setBorderColor(kit::Color::systemBlue());
        qr->setCornerRadius(4);
        header->addSubview(qr);
        return header;
    }
    // The channel section's header carries the add and edit buttons. At a width of 320 they span
    // 225 to 261 and 265 to 305. Whether they are enabled is read only while the header is built,
    // so a change in the number of channels needs a reload to show.
    if (page() == Page::MultiView && section == 1) {
        auto header = kit::make<kit::View>(kit::Rect(0, 0, width, 27.5));
        auto label = makeLabel(kit::Rect(kLabelX, 4, 160, 22), s.header, 13);
        label->setTextColor(kit::Color::gray(0.45));
        header->addSubview(label);
        auto add = makeButton(kit::Rect(width - 80 - kMargin, 0, 36, 27.5), "+", [this] { multiAddClicked(); });
        add->setImage(kit::Image::named("edit_add"));
        add->setEnabled(multiAddEnabled());
        header->addSubview(add);
        auto edit = makeButton(kit::Rect(width - 40 - kMargin, 0, 40, 27.5), kit::localized("Edit"),
                               [this] { multiEditClicked(); });
        edit->setImage(kit::Image::named("edit_edit"));
        edit->setEnabled(multiEditEnabled());
        header->addSubview(edit);
        return header;
    }
    return nullptr;
}

// The heights must fit the views made in viewForHeader: 40 for the QR header and 27.5 for the
// channel header of a multi-view.
double DetailTableViewController::heightForHeader(kit::TableView&, int section) {
    const bool multi = page() == Page::MultiView;
    if (page() == Page::Rule) return section == 0 ? 10 : 40;
    if (isFacePage()) return faceHeaderHeight(section);
    switch (section) {
    case 0: return 40;
    case 1: return multi ? 27.5 : 10;
    case 2: return 27.5;
    case 3: {
        // A missing working copy counts as kind 0 and gets the low header, as kind 3 does. The
        // other kinds get 27.5.
        const uint8_t kind = currentItem ? currentItem->deviceKind.load() : 0;
        return kind == 0 || kind == 3 ? 10 : 27.5;
    }
    default: return 10;
    }
}

double DetailTableViewController::heightForRow(kit::TableView&, kit::IndexPath ip) {
    if (page() == Page::Rule) return ruleRowHeight(ip);
    if (isFacePage()) return faceRowHeight();
    // A negative section or row turns into a huge number in the cast to size_t, so this one test
    // catches both ends of the range. cellForRow guards its access in the same way.
    if (size_t(ip.section) >= layout_.size() || size_t(ip.row) >= layout_[size_t(ip.section)].rows.size()) return 46;
    const Row row = layout_[size_t(ip.section)].rows[size_t(ip.row)];
    // The row's kind is looked at before its section, so these two keep their heights even in
    // section 0, where other rows are 40 high.
    if (row == Row::ItemsHeader) return 22;
    if (row == Row::MultiChannelTitle) return 46;
    return ip.section == 0 ? 40 : 46;
}

std::shared_ptr<kit::TableViewCell> DetailTableViewController::cellForRow(kit::TableView&, kit::IndexPath ip) {
    if (page() == Page::Rule) return ruleCell(ip);
    if (isFacePage()) return faceCell(ip);
    if (size_t(ip.section) >= layout_.size() || size_t(ip.row) >= layout_[size_t(ip.section)].rows.size())
        return kit::make<kit::TableViewCell>();
    const Row row = layout_[size_t(ip.section)].rows[size_t(ip.row)];
    std::shared_ptr<kit::TableViewCell> cell;
    // Multi-view cells get the row number less one as index: row 1 gives 0, and row 0 gives -1.
    if (page() == Page::MultiView)
        cell = multiCell(row, ip.row - 1);
    else
        cell = entryCell(row);
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    return cell;
}

// The tag is what ties a field to its value: storeFieldText uses it to pick the property to write,
// and fieldWithTag finds the field by it. The label is localized here, so callers pass the plain
// key. Correction and capitalization are off because addresses and account names must stay exactly
// as typed.
std::shared_ptr<kit::TableViewCell> DetailTableViewController::fieldCell(const std::string& label, int tag,
                                                                         const std::string& value) {
    auto cell = kit::make<kit::TableViewCell>();
    const double width = table_ ? table_->bounds().width() : 320;
    cell->contentView().addSubview(makeLabel(kit::Rect(kLabelX, 9, kLabelWidth, 22), kit::localized(label)));
    auto field = kit::make<kit::TextField>(kit::Rect(kLabelX + kLabelWidth, 5, width - kLabelX - kLabelWidth - kMargin, 30));
    field->setTag(tag);
    field->setText(value);
    field->returnKeyType = kit::TextField::ReturnKey::Done;
    field->autocorrection = false;
    field->autocapitalization = false;
    auto self = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    field->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(self));
    cell->contentView().addSubview(field);
    return cell;
}

// The name a new item bears until the user types one. titleCell shows it as a hint and
// storeFieldText stores it when the field is left empty. For an existing item, or a page without
// such a name, the result is empty, which both callers read as "no default".
std::string DetailTableViewController::defaultTitle() const {
    if (!isNewItem) return {};
    switch (page()) {
    case Page::Folder: return app::kNewGroupName;
    case Page::MultiView: return app::kNewMultipleName;
    case Page::Entry: return app::kNewItemName;
    default: return {};
    }
}

std::shared_ptr<kit::TableViewCell> DetailTableViewController::titleCell(const std::string& name) {
    const std::string hint = defaultTitle();
    // A new item that still bears the default name shows an empty field with that name as
    // placeholder, so the user need not delete it before typing. An existing item with the very
    // same name shows it as real text, because its hint is empty.
    const bool unnamed = !hint.empty() && name == hint;
    auto cell = fieldCell("Title", settings::kTagName, unnamed ? std::string() : name);
    if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(settings::kTagName))
        field->setPlaceholder(unnamed ? hint : kit::localized("Required"));
    return cell;
}

std::shared_ptr<kit::TableViewCell> DetailTableViewController::entryCell(Row row) {
    AddrItem* w = currentItem.get();
    const double width = table_ ? table_->bounds().width() : 320;
    auto placeholder = [](const std::shared_ptr<kit::TableViewCell>& cell, kit::TextField::KeyboardType keys,
                          bool secure = false) {
        // fieldCell returns only the cell, so the field is looked up among the subviews; the cast
        // skips the label.
        for (const auto& v : cell->contentView().subviews())
            if (auto* field = dynamic_cast<kit::TextField*>(v.get())) {
                field->setPlaceholder(kit::localized("Required"));
                field->keyboardType = keys;
                field->secureTextEntry = secure;
            }
    };
    switch (row) {
    case Row::Title: return titleCell(page() == Page::Folder ? editName : (w ? w->name() : std::string()));
    case Row::Address: {
        // Kind 3 keeps its UUID in the same property that holds the IP address of the others. Only
        // the label differs, so tag and storage are shared.
        auto cell = fieldCell(w && w->deviceKind == 3 ? "UUID" : "IP Address", settings::kTagAddress,
                              w ? w->ipAddress() : std::string());
        placeholder(cell, kit::TextField::KeyboardType::ASCIICapable);
        return cell;
    }
    case Row::Port: {
        auto cell = fieldCell("Port", settings::kTagPort, w ? w->port() : std::string());
        placeholder(cell, kit::TextField::KeyboardType::NumberPad);
        return cell;
    }
    case Row::Username: {
        auto cell = fieldCell("Username", settings::kTagUser, w ? w->userName() : std::string());
        placeholder(cell, kit::TextField::KeyboardType::ASCIICapable);
        return cell;
    }
    case Row::Password: {
        auto cell = fieldCell("Password", settings::kTagPassword, w ? w->password() : std::string());
        placeholder(cell, kit::TextField::KeyboardType::ASCIICapable, true);
        return cell;
    }
    case Row::DeviceType: {
        auto cell = kit::make<kit::TableViewCell>();
        const std::string type = w ? settings::deviceTypeLabel(w->deviceName(), w->webServerID) : std::string();
        cell->contentView().addSubview(makeLabel(kit::Rect(kLabelX, 12, width - 150, 22), type));
        // The argument tells getServerType who asked: the button's tag here, -1 from Stream Source
        // and 0 from Channel Title.
        auto get = makeButton(kit::Rect(width - 110 - kMargin, 8, 110, 30), kit::localized("Get Type"),
                              [this] { getServerType(settings::kTagGetType); });
        get->setTag(settings::kTagGetType);
        cell->contentView().addSubview(get);
        return cell;
    }
    case Row::LocalSearch: {
        auto cell = kit::make<kit::TableViewCell>();
        cell->contentView().addSubview(makeButton(kit::Rect(kMargin, 8, width - 2 * kMargin, 30),
                                                  kit::localized("Local Network Search"), [this] {
                                                      endEditing();
                                                      OpenSearchView();
                                                  }));
        return cell;
    }
    case Row::Share: {
        auto cell = kit::make<kit::TableViewCell>();
        cell->contentView().addSubview(makeLabel(kit::Rect(kLabelX, 12, kLabelWidth, 22), kit::localized("Share")));
        auto on = kit::make<kit::Switch>(kit::Point{width - kit::Switch::kWidth - kMargin, 7});
        // The stored entry's state: only a finished share action changes it.
        auto stored = host_->curProcessItem();
        on->setOn(stored && stored->isShareOn != 0);
        on->addAction(kit::ValueChanged,
                      [this](kit::Control& c) { shareSwitched(static_cast<kit::Switch&>(c).isOn()); });
        // Each reload builds a new switch, so the member is pointed at the latest one.
        shareSwitch_ = on;
        cell->contentView().addSubview(on);
        return cell;
    }
    case Row::Details: {
        auto cell = kit::make<kit::TableViewCell>();
        auto details = makeButton(kit::Rect(kMargin, 8, width - 2 * kMargin, 30), kit::localized("Details"), [this] {
            endEditing();
            OpenBuddyView(false);
        });
        cell->contentView().addSubview(details);
        return cell;
    }
    default:
        return optionalCell(row);
    }
}

// Builds the rows that depend on what the device supports. The handlers run long after this method
// has returned, so they use currentItem and check it again instead of keeping the local pointer w.
std::shared_ptr<kit::TableViewCell> DetailTableViewController::optionalCell(Row row) {
    auto cell = kit::make<kit::TableViewCell>();
    AddrItem* w = currentItem.get();
    if (!w) return cell;
    const double width = table_ ? table_->bounds().width() : 320;
    auto& content = cell->contentView();
    auto valueWithButton = [&](const std::string& label, const std::string& value, std::function<void()> action) {
        content.addSubview(makeLabel(kit::Rect(kLabelX, 12, 150, 22), kit::localized(label)));
        content.addSubview(makeLabel(kit::Rect(width - 200, 12, 120, 22), value));
        auto button = makeButton(kit::Rect(width - 70 - kMargin, 8, 70, 30), ">", std::move(action));
        content.addSubview(button);
        return button;
    };
    const uint16_t id = w->webServerID;
    switch (row) {
    case Row::Audio: {
        content.addSubview(makeLabel(kit::Rect(kLabelX, 12, 80, 22), kit::localized("Audio")));
        auto on = kit::make<kit::Switch>(kit::Point{100, 7});
        // avOption 3 means audio on and 1 means off. The reload after a change is needed because
        // the channel button is enabled only while the value is 3. That button is hidden when
        // there is at most one audio channel to choose from.
        on->setOn(w->avOption == 3);
        on->setEnabled(w->isAudioSupport == 1);
        on->addAction(kit::ValueChanged, [this](kit::Control& c) {
            if (!currentItem) return;
            currentItem->avOption = static_cast<kit::Switch&>(c).isOn() ? 3 : 1;
            reloadTable();
        });
        content.addSubview(on);
        content.addSubview(makeLabel(kit::Rect(170, 12, 60, 22), channelText(w->audioActiveCH)));
        auto button = makeButton(kit::Rect(width - 70 - kMargin, 8, 70, 30), ">", [this] { openCheckList(2, 2); });
        button->setEnabled(w->avOption == 3);
        button->setHidden(w->audioSupportCH <= 1);
        content.addSubview(button);
        return cell;
    }
    case Row::Quality: {
        if (w->supportProfile == 1) {
            char value[24];
            std::snprintf(value, sizeof value, "Profile%d", int(w->profileIndex));
            valueWithButton("Stream Source", value, [this] {
                endEditing();
                // The profile list needs the device's capabilities. Until they have been fetched,
                // or after forgetDeviceType has dropped them, the button asks the device instead
                // of opening the list.
                if (isGetProfileInfo && pCapabilityInfo)
                    openCheckList(12, 6);
                else
                    getServerType(-1);
            });
        } else {
            isQualityCell = true;
            valueWithButton("Quality", settings::qualityText(w->quality), [this] { openCheckList(0, 1); });
        }
        return cell;
    }
    case Row::Resolution: {
        // Three forms of the row are possible. With supportStreamPath 1 and id 98 it is a choice
        // between sub and live stream. With supportStreamPath 0, an id other than 0xFFFD and a
        // usable resolution list, it opens that list. Whatever is left gets the two-segment
        // control below.
        const bool nvrLike = id == 98 || w->hybridLikeNVRStreamPath == 1;
        const bool lite = id == 0xFFFD;
        const bool listed = w->isDVRServer == 0 && w->resIndependent == 1 && !w->resList().empty();
        if ((w->supportStreamPath != 0 || lite) && nvrLike) {
            valueWithButton("Multiple Channel Source",
                            kit::localized(w->resolution == 4 ? "Sub Stream" : "Live Stream"),
                            [this] { openCheckList(13, 7); });
            return cell;
        }
        if (w->supportStreamPath == 0 && !lite && listed) {
            const char* name = resolution_name_upper(w->resolution);
            // The lookup may yield null for a value it has no name for, and a std::string must not
            // be built from null.
            valueWithButton("Resolution", name ? std::string(name) : kit::localized("Unknown"),
                            [this] { openCheckList(13, 7); });
            return cell;
        }
        const std::string label = lite ? "Resolution"
                                  : w->supportStreamPath != 0 ? "Multiple Channel Resolution"
                                                               : "Resolution";
        content.addSubview(makeLabel(kit::Rect(kLabelX, 12, 190, 22), kit::localized(label)));
        // The segment order depends on lite: index 0 is High there but Low otherwise. The
        // selection and the handler below rely on this order, so the three must change together.
        std::vector<std::string> titles = lite ? std::vector<std::string>{kit::localized("High"), kit::localized("Low")}
                                               : std::vector<std::string>{kit::localized("Low"), kit::localized("High")};
        auto segments = kit::make<kit::SegmentedControl>(titles);
        segments->setFrame(kit::Rect(width - 120 - kMargin, 8, 120, 30));
        // Lite devices keep the choice in streamPath, the others in resolution. Several values can
        // share a segment: streamPath 2 and 3 both show High, and any resolution but 4 shows High.
        // The stored value stays until the user moves the control. Then High writes 2 or 7, and
        // Low writes 0 or 4.
        if (lite)
            segments->setSelectedSegmentIndex(w->streamPath == 2 || w->streamPath == 3 ? 0 : 1);
        else
            segments->setSelectedSegmentIndex(w->resolution == 4 ? 0 : 1);
        segments->addAction(kit::ValueChanged, [this, lite](kit::Control& c) {
            if (!currentItem) return;
            const int index = static_cast<kit::SegmentedControl&>(c).selectedSegmentIndex();
            if (lite)
                currentItem->streamPath = index == 0 ? 2 : 0;
            else
                currentItem->resolution = index == 0 ? 4 : 7;
        });
        content.addSubview(segments);
        return cell;
    }
    case Row::IndepLogin: {
        content.addSubview(makeLabel(kit::Rect(kLabelX, 12, 190, 22), kit::localized("Quality of priority")));
        auto on = kit::make<kit::Switch>(kit::Point{width - kit::Switch::kWidth - kMargin, 7});
        on->setOn(w->indepLogin != 0);
        on->addAction(kit::ValueChanged, [this](kit::Control& c) {
            if (currentItem) currentItem->indepLogin = static_cast<kit::Switch&>(c).isOn() ? 1 : 0;
        });
        content.addSubview(on);
        return cell;
    }
    case Row::StreamPath:
        valueWithButton("Single Channel Source", settings::streamPathText(w->streamPath), [this] { openCheckList(11, 5); });
        return cell;
    case Row::ChannelTitle: {
        content.addSubview(makeLabel(kit::Rect(kLabelX, 12, 120, 22), kit::localized("Channel Title")));
        auto on = kit::make<kit::Switch>(kit::Point{140, 7});
        on->setOn(w->bShowTitle != 0);
        on->addAction(kit::ValueChanged, [this](kit::Control& c) {
            if (currentItem) currentItem->bShowTitle = static_cast<kit::Switch&>(c).isOn() ? 1 : 0;
        });
        content.addSubview(on);
        auto button = makeButton(kit::Rect(width - 70 - kMargin, 8, 70, 30), ">", [this] { getServerType(0); });
        // Users with level 3 get the switch but not the button to the titles.
        button->setHidden(w->userLevelID == 3);
        content.addSubview(button);
        return cell;
    }
    default:
        return cell;
    }
}

// --- Text fields.

kit::TextField* DetailTableViewController::fieldWithTag(int tag) {
    if (!table_) return nullptr;
    // Only cells now on screen are searched, so a field that has scrolled away yields null. The
    // pointer belongs to its cell and must not be kept across a reload, which builds new cells.
    for (kit::TableViewCell* cell : table_->visibleCells())
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(tag)) return field;
    return nullptr;
}

namespace {

// Searches depth first and returns the first match. Titles are compared as displayed, so a
// localized button needs its localized text, and for a title used several times, such as ">", the
// topmost in subview order is found.
kit::Button* findButton(kit::View& view, const std::string& title) {
    if (auto* button = dynamic_cast<kit::Button*>(&view); button && button->title() == title) return button;
    for (const auto& sub : view.subviews())
        if (auto* found = findButton(*sub, title)) return found;
    return nullptr;
}

}  // namespace

kit::Button* DetailTableViewController::buttonWithTitle(const std::string& title) {
    if (!table_) return nullptr;
    return findButton(*table_, title);
}

// An empty result can mean an empty field or one that is not on screen. The cast is needed because
// fieldWithTag is not const; nothing is changed through it.
std::string DetailTableViewController::fieldValue(int tag) const {
    auto* self = const_cast<DetailTableViewController*>(this);
    if (auto* field = self->fieldWithTag(tag)) return field->text();
    return {};
}

void DetailTableViewController::textFieldDidBeginEditing(kit::TextField& field) { editTag = field.tag(); }

bool DetailTableViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void DetailTableViewController::endEditing() {
    if (isViewLoaded()) view()->endEditing(true);
}

void DetailTableViewController::scrollViewWillBeginDragging(kit::ScrollView&) { endEditing(); }

void DetailTableViewController::storeFieldText(int tag, const std::string& typed) {
    // A new item's Title left empty keeps the name its hint showed.
    const std::string hint = tag == settings::kTagName && typed.empty() ? defaultTitle() : std::string();
    // For example, a new folder whose Title is cleared gets app::kNewGroupName, while clearing the
    // Title of an existing folder stores an empty name. The face pages receive the typed text
    // itself, without this replacement.
    const std::string& text = hint.empty() ? typed : hint;
    switch (page()) {
    case Page::Folder:
        if (tag == settings::kTagName) editName = text;
        return;
    case Page::MultiView:
        if (tag == settings::kTagName && curMultiItem) curMultiItem->name = text;
        return;
    case Page::Rule:
        if (tag == settings::kTagName) editName = text;
        return;
    case Page::Entry:
        break;
    default:
        faceStoreField(tag, typed);
        return;
    }
    if (!currentItem) return;
    switch (tag) {
    case settings::kTagName: currentItem->setName(text); break;
    // Address and port pass through removeSpaces. User name and password are stored as typed,
    // since a space can be part of them.
    case settings::kTagAddress: currentItem->setIpAddress(settings::removeSpaces(text)); break;
    case settings::kTagPort: currentItem->setPort(settings::removeSpaces(text)); break;
    case settings::kTagUser: currentItem->setUserName(text); break;
    case settings::kTagPassword: currentItem->setPassword(text); break;
    default: break;
    }
}

void DetailTableViewController::textFieldDidEndEditing(kit::TextField& field) {
    // Once the form is closing, a field that loses focus must not write into the working copy any
    // more.
    if (closing_ || (page() == Page::Entry && !currentItem)) return;
    // Cleared only if the tag is still this field's own. When the focus moves on, the next field
    // may already have entered its tag.
    if (editTag == field.tag()) editTag = 0;
    storeFieldText(field.tag(), field.text());
}

// What was learned about the device holds only for the address it was asked at, so an edit of
// address or port resets it all. The caller must have checked currentItem, which is used here
// without a test.
void DetailTableViewController::forgetDeviceType() {
    isGetType = false;
    isGetProfileInfo = false;
    pCapabilityInfo.reset();
    currentItem->connectMethod = 0;
    currentItem->nattMethod = 3;
    currentItem->setMacAddress({});
}

// Called before the change takes effect, and false refuses it. The field therefore still holds the
// old text, and the new one has to be computed. Rule and face pages apply their own rules, folder
// and multi-view pages accept everything, and an entry is checked by field.
bool DetailTableViewController::shouldChangeCharacters(kit::TextField& field, kit::TextRange range,
                                                       const std::string& replacement) {
    if (page() == Page::Rule) return ruleShouldChange(field, range, replacement);
    if (isFacePage()) return faceShouldChange(field, range, replacement);
    if (page() != Page::Entry || !currentItem) return true;
    const int tag = field.tag();
    const uint8_t kind = currentItem->deviceKind;
    // Kinds 1 and 2 restrict what may be typed into the name; for the other kinds the Title falls
    // through and is accepted.
    if ((kind == 1 || kind == 2) && tag == settings::kTagName) return settings::cloudNameChangeAllowed(replacement);
    if (tag == settings::kTagAddress || tag == settings::kTagPort) {
        forgetDeviceType();
        return true;
    }
    if (tag == settings::kTagUser || tag == settings::kTagPassword) {
        if (!settings::accountChangeAllowed(field.text(), range, replacement)) return false;
        // A line break is the Done key and not part of the text, so it must not count as a changed
        // account.
        if (replacement == "\n") return true;
        const std::string after = settings::replacedText(field.text(), range, replacement);
        auto stored = host_->curProcessItem();
        const std::string before = !stored ? std::string()
                                   : tag == settings::kTagUser ? stored->userName()
                                                               : stored->password();
        // The comparison is with the stored entry, not with the working copy. Both encrypted
        // values are dropped even if only one field changed. Without a stored entry the old value
        // counts as empty, so any text typed clears them.
        if (after != before) {
            currentItem->setUserEncrypt({});
            currentItem->setPasswordEncrypt({});
        }
    }
    return true;
}

// --- Alerts, sub-pages.

void DetailTableViewController::showAlert(const std::string& text) {
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, text);
}

void DetailTableViewController::closeMessageAlertView() {
    // An alert raised by the last opened choice list is closed too, not only the form's own.
    if (childView) childView->closeAlertView();
    settings::OneAlert{msgAlert, isAlertShow}.close();
}

// kind selects what the list offers, and viewState is what viewWillAppear will find on return.
// Ending the edit first sends the text of the open field to the working copy before the list can
// read it.
void DetailTableViewController::openCheckList(int kind, int viewState) {
    endEditing();
    iViewState_ = viewState;
    auto list = kit::make<CheckListController>();
    list->dataKind = kind;
    list->detailParentView = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    // formOptions is given detailParentView, so that must be set before this line. Only these four
    // kinds use the form's options.
    if (kind == 21 || kind == 24 || kind == 25 || kind == 30) list->optionParentView = CheckListController::formOptions(list->detailParentView);
    childView = list;
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
    else
        vm_log_warning("DetailTableViewController: choice list %d without a navigation controller", kind);
}

// A preview capture holds the pictures the form would drop: the form waits for its end with the
// busy view up, checking every second.
void DetailTableViewController::afterPreviewCapture(std::function<void()> then) {
    // Without a running capture the action runs at once, inside this call; otherwise it runs later
    // from the main loop. Callers must not rely on it being done when this returns.
    if (!host_->isPreviewSnapshotRun()) {
        then();
        return;
    }
    host_->showActivityView(kBusyPreviewCapture);
    waitPreviewCapture(std::move(then));
}

void DetailTableViewController::qrcodeButtonClicked() {
    endEditing();
    // The edit has been ended by now, so the check covers the last typed text too. The state is
    // set before openPreviewPage, which puts it back to 0 if no page can be opened; the other way
    // round a failed attempt would leave 29 behind.
    if (!validateEditStatus(false) || !currentItem) return;
    iViewState_ = 29;
    openPreviewPage(10, nullptr);
}

void DetailTableViewController::openPreviewPage(int mode, std::shared_ptr<MultiSubItem> channel) {
    auto previewHost = host_->previewHost();
    auto* nav = navigationController();
    if (!previewHost || !nav) {
        vm_log_warning("DetailTableViewController: no preview page without %s",
                       previewHost ? "a navigation controller" : "a preview host");
        iViewState_ = 0;
        return;
    }
    // afterPreviewCapture waits on this same flag, so it is lowered before the new page starts. It
    // has to happen before the next line, which moves previewHost away.
    previewHost->setIsPreviewSnapshotRun(false);
    auto page = std::make_shared<PreviewViewController>(std::move(previewHost));
    page->mode = mode;
    page->curSubItem = std::move(channel);
    if (auto screen = faceScreen()) page->curItem = screen->curItem;
    page->parentViewCtrl = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    nav->pushViewController(page, true);
}

void DetailTableViewController::waitPreviewCapture(std::function<void()> then) {
    // The pending poll holds the form only weakly, so waiting does not keep a dismissed form
    // alive. If the form is gone, the action is dropped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    kit::RunLoop::main().postDelayed(kPreviewCapturePoll, [weak, then] {
        auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock());
        if (!self) return;
        if (self->host_->isPreviewSnapshotRun()) {
            // Each round schedules the next one, and this goes on for as long as the host reports
            // a capture; there is no upper limit here.
            self->waitPreviewCapture(then);
            return;
        }
        // The busy view goes first, so that the action can put up a view or page of its own
        // without having it removed again.
        self->host_->removeActivityView();
        then();
    });
}
