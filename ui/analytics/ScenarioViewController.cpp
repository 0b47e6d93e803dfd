// The scenario screen's shell: the table and toolbar every view type shares, and the dispatch of
// the table and life cycle to the view type's own file.
#include "ui/analytics/ScenarioViewController.h"

#include <algorithm>
#include <array>

#include "app/AddrItem.h"
#include "app/BarTint.h"
#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Font.h"
#include "kit/Image.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/TableView.h"
#include "kit/Window.h"
#include "ui/analytics/ScenarioEditViewController.h"

namespace analytics {

// The view type picks the branch in each dispatcher below: 0 is the rule list, 1 the receivers, 2
// the schedules. Any other number gets an empty table, since numberOfRows returns 0 and no load or
// appear hook runs for it.
ScenarioViewController::ScenarioViewController(std::shared_ptr<ScenarioHost> host, int viewType)
    : iViewType(viewType), host_(std::move(host)) {}

ScenarioViewController::~ScenarioViewController() = default;

// The list is its own root; the other view types reach it through a weak pointer. The result is
// null when that pointer was not set or the list is already gone, so a caller must check it.
std::shared_ptr<ScenarioViewController> ScenarioViewController::root() {
    if (iViewType == 0) return std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    return scenarioRootController.lock();
}

void ScenarioViewController::loadView() {
    kit::ViewController::loadView();
    table_ = kit::make<kit::TableView>(view()->bounds(), kit::TableView::Style::Plain);
    table_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    view()->addSubview(table_);
    // shared_from_this needs the object to be owned by a shared_ptr already, which is not yet so
    // in the constructor; the table is therefore wired up here.
    auto self = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
}

void ScenarioViewController::viewDidLoad() {
    switch (iViewType) {
    case 0: listDidLoad(); break;
    case 1: receiversDidLoad(); break;
    case 2: schedulesDidLoad(); break;
    default: break;
    }
}

void ScenarioViewController::viewWillAppear(bool animated) {
    // handlePushNotification sets this host flag before it pops to the root, and while it is set
    // the base class step is left out. The hook of the view type still runs in either case.
    if (!host_->bReturnRoot()) kit::ViewController::viewWillAppear(animated);
    switch (iViewType) {
    case 0: listWillAppear(); break;
    case 1: receiversWillAppear(); break;
    case 2: schedulesWillAppear(); break;
    default: break;
    }
}

// The list is covered as well as closed: pushing a child page also lands here, but
// isMovingFromParent is false then, so only a real removal reaches closeSelf. The bar items are
// restored in both cases, and listWillAppear whitens them again on return.
void ScenarioViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (iViewType == 0) {
        app::restoreBarItems(*this);
        // A back button or the live view's pop: the live view's return path runs once.
        if (isMovingFromParent() && !bClose) closeSelf();
    } else if (iViewType == 1) receiversWillDisappear();
    else if (iViewType == 2) schedulesWillDisappear();
}

int ScenarioViewController::numberOfSections(kit::TableView&) { return 1; }

int ScenarioViewController::numberOfRows(kit::TableView&, int) {
    switch (iViewType) {
    case 0: return listRows();
    case 1: return receiverRows();
    case 2: return scheduleRows();
    default: return 0;
    }
}

std::shared_ptr<kit::TableViewCell> ScenarioViewController::cellForRow(kit::TableView&, kit::IndexPath indexPath) {
    switch (iViewType) {
    case 0: return listCell(indexPath.row);
    case 1: return receiverCell(indexPath.row);
    case 2: return scheduleCell(indexPath.row);
    default: return nullptr;
    }
}

double ScenarioViewController::heightForRow(kit::TableView&, kit::IndexPath indexPath) {
    // Receiver and schedule rows have one fixed height; a rule's height depends on how many
    // summary lines it has.
    return iViewType == 0 ? listRowHeight(indexPath.row) : 46;
}

double ScenarioViewController::heightForHeader(kit::TableView&, int) { return iViewType == 0 ? listHeaderHeight() : 0; }

std::shared_ptr<kit::View> ScenarioViewController::viewForHeader(kit::TableView&, int) {
    return iViewType == 0 ? listHeader() : nullptr;
}

void ScenarioViewController::didSelectRow(kit::TableView&, kit::IndexPath indexPath) {
    // Tapping a receiver row (type 1) does nothing here.
    if (iViewType == 0) listSelect(indexPath.row);
    else if (iViewType == 2) scheduleSelect(indexPath.row);
}

bool ScenarioViewController::canEditRow(kit::TableView&, kit::IndexPath indexPath) {
    switch (iViewType) {
    case 0: return listCanEdit(indexPath.row);
    case 1: return true;
    case 2: return scheduleCanEdit(indexPath.row);
    default: return false;
    }
}

void ScenarioViewController::commitEditingStyle(kit::TableView&, kit::TableViewCell::EditingStyle style,
                                                kit::IndexPath indexPath) {
    // Insert and other styles are dropped, so the handlers below deal with deletion alone.
    if (style != kit::TableViewCell::EditingStyle::Delete) return;
    switch (iViewType) {
    case 0: listCommitDelete(indexPath.row); break;
    case 1: receiverCommitDelete(indexPath.row); break;
    case 2: scheduleCommitDelete(indexPath.row); break;
    default: break;
    }
}

void ScenarioViewController::accessoryButtonTapped(kit::TableView&, kit::IndexPath indexPath) {
    if (iViewType == 2) scheduleAccessory(indexPath.row);
}

}  // namespace analytics

// ---------------------------------------------------------------------------------------------
// The rule list (view type 0).

namespace analytics {

namespace {

// The rule list's cell layouts, by the phone's width class: the frames of the name, the switch and
// the three summary labels as each cell is drawn for its design width; a wider window moves the
// switch with the right edge and widens the labels.
struct RuleCellLayout {
    // Also the table's reuse key. Each layout needs its own, or a dequeued cell could come back
    // with the frames of another layout.
    const char* identifier;
    // The window width the frames below are drawn for; makeRuleCell adds the difference between
    // the real window and this.
    double width;
    kit::Rect name, onOff;
    std::array<kit::Rect, 3> summary;
};
// The switch and the summaries both end at 305 (254 + 51 and 15 + 290), well clear of the 320
// edge, so at the design width makeRuleCell leaves these frames as they are.
const RuleCellLayout kRuleCell{"ScenarioViewCell", 320, {15, 4, 220, 32}, {254, 5, 51, 31},
                               {{{15, 36, 290, 20}, {15, 56, 290, 20}, {15, 76, 290, 20}}}};
// The switch and the summaries both end at 373, only 2 points from the 375 edge, so makeRuleCell
// pulls them in on a phone even at the design width.
const RuleCellLayout kRuleCellFor375{"ScenarioViewCellFor375", 375, {15, 4, 270, 32}, {322, 5, 51, 31},
                                     {{{15, 38, 358, 22}, {15, 63, 358, 22}, {15, 88, 358, 22}}}};
const RuleCellLayout kRuleCellForPlus{"ScenarioViewCellForPlus", 414, {15, 4, 300, 32}, {361, 5, 51, 31},
                                      {{{15, 38, 397, 22}, {15, 63, 397, 22}, {15, 88, 397, 22}}}};

// The cell of the phone's width class: the wide cell on tablets and wider phones of the larger
// kind, the 375 cell on other larger phones, else the base cell.
const RuleCellLayout& ruleCellLayout(bool pad, int plusWidthIncrease, double window) {
    // The comparison is strict: with a positive plusWidthIncrease, a window of 414 gets the Plus
    // cell and one of exactly 375 gets the 375 cell. With plusWidthIncrease at 0 a phone gets the
    // base cell whatever its width.
    if (pad || (plusWidthIncrease > 0 && window > 375)) return kRuleCellForPlus;
    return plusWidthIncrease > 0 ? kRuleCellFor375 : kRuleCell;
}

// The switch of a rule row: it knows the row it sits in.
class RuleSwitch final : public kit::Switch {
public:
    // Rewritten by listCell whenever the cell is filled for a rule with a switch, because a reused
    // cell moves between rows. The switch action reads it at the moment of the tap.
    int cellRow = 0;
};

const kit::Color kHeaderGrey = kit::Color::gray(0.878);
const kit::Color kEditingTitle{0, 0.85, 1, 1};
const kit::Color kBarColor{0, 0.56, 0.66, 1};

// Counts by walking pNext, so an empty chain gives 0 and the last node must have a null pNext.
int chainLength(const _tagZKV_RuleKeyValue* p) {
    int n = 0;
    for (; p; p = p->pNext) ++n;
    return n;
}

}  // namespace

double ScenarioViewController::windowWidth() {
    // A view that is not yet in a window has no window to measure, which can be the case while
    // listDidLoad builds the toolbar; the main screen's width stands in then.
    if (view()->window()) return view()->window()->bounds().width();
    return kit::Screen::main().bounds().width();
}

// Sets the state flags first, then builds the bars, and starts the load last, so the buttons and
// the toolbar exist before loadData runs.
void ScenarioViewController::listDidLoad() {
    const bool pad = host_->isPad();
    // True exactly when ruleCellLayout picks the 375 or the Plus cell, so listRowHeight works from
    // the same wide or narrow choice as the cell itself. Change the two conditions together.
    bWideLayout = pad || host_->plusWidthIncrease() > 0;
    bClose = bInitView = bInitLabelPosition = false;
    bNetworkAction = bBackCGIThreadRun = false;
    isNeedReloadTable = false;
    lastCheckRow = -1;
    iViewState = 0;
    if (host_->systemVersion() >= 10) table_->alwaysBounceVertical = true;
    // A rule is opened from edit mode too (then for editing).
    table_->allowsSelectionDuringEditing = true;
    setTitle(kit::localized("Scenario"));

    if (pad) {
        auto close = kit::make<kit::Button>();
        const kit::Image image = kit::Image::named(host_->systemVersion() >= 11 ? "pad_close2" : "pad_close");
        close->setImage(image);
        close->setBounds({0, 0, image.size().width / 2 + 5, image.size().height / 2 + 5});
        close->setImageEdgeInsets({0, -7, 0, 7});
        // The action holds a plain this. The controller keeps the button in backBtn, so a shared
        // pointer captured here would form a cycle and keep both alive.
        close->addAction(kit::TouchUpInside, [this](kit::Control&) { closeAction(nullptr); });
        backBtn = close;
        view()->setBorder(1.2, kit::Color::gray(0.5));
    } else {
        // The button is 36 by 36 while the arrow is 16 by 26, which leaves a touch area larger
        // than the picture.
        backBtn = kit::make<kit::Button>(kit::Rect{0, 0, 36, 36});
        auto arrow = kit::make<kit::ImageView>(kit::Rect{5, 5, 16, 26});
        arrow->setImage(kit::Image::named("arrow_v7_w"));
        backBtn->addSubview(arrow);
        backBtn->addAction(kit::TouchUpInside, [this](kit::Control&) { backButtonAction(); });
    }
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withCustomView(backBtn));

    const kit::Image reload = kit::Image::named("reload").tinted(kit::Color::white());
    reloadBtn = kit::make<kit::Button>(kit::Rect{0, 0, reload.size().width, reload.size().height});
    reloadBtn->setImage(reload);
    reloadBtn->addAction(kit::TouchUpInside, [this](kit::Control&) { reloadAction(); });
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::withCustomView(reloadBtn));

    // The toolbar under the table; the first appearance gives it its height.
    const kit::Rect b = view()->bounds();
    // The table gives up the bar's height at its bottom, so the last rows are not covered by the
    // toolbar. The bar's flexible top margin keeps it at the bottom edge when the view is resized.
    table_->setFrame({0, 0, b.width(), b.height() - kit::Toolbar::kHeight});
    toolBar = kit::make<kit::Toolbar>(kit::Rect{0, b.height() - kit::Toolbar::kHeight, b.width(), kit::Toolbar::kHeight});
    toolBar->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    toolBar->setBarTintColor(kBarColor);
    toolBar->setBackgroundColor(kBarColor);
    view()->addSubview(toolBar);
    // Needs toolBar to exist, because the new buttons are added to it.
    initToolbarButtons();

    // The first load shows the activity view.
    loadData(true);
}

// A toolbar button of every scenario list: its picture above its title (system font 10),
// white, light grey while disabled.
std::shared_ptr<kit::Button> ScenarioViewController::toolbarButton(const kit::Rect& frame, const std::string& image,
                                                                   const std::string& title) {
    auto button = kit::make<kit::Button>(frame);
    button->setImage(kit::Image::named(image).tinted(kit::Color::white()));
    button->setTitle(title);
    button->titleLabel().setFont(kit::Font::system(10));
    button->setTitleColor(kit::Color::white());
    button->setTitleColor(kit::Color::lightGray(), kit::StateDisabled);
    button->centreImageAboveTitle(2, 4);
    return button;
}

void ScenarioViewController::initToolbarButtons() {
    // On phones the two buttons share the window, so 320 points give 160 each. On a tablet each
    // starts at 207, together 414 points.
    const double width = host_->isPad() ? 207 : windowWidth() / 2;
    addButton = toolbarButton({0, 0, width, kToolbarHeight}, "addr_add", kit::localized("Add"));
    addButton->setAutoresizingMask(kit::FlexibleWidth);
    addButton->addAction(kit::TouchUpInside, [this](kit::Control&) { InsertButtonPressed(); });
    editButton = toolbarButton({width, 0, width, kToolbarHeight}, "addr_edit", kit::localized("Edit"));
    editButton->setAutoresizingMask(kit::FlexibleWidth);
    editButton->addAction(kit::TouchUpInside, [this](kit::Control&) { EditButtonPressed(); });
    toolBar->addSubview(addButton);
    toolBar->addSubview(editButton);
}

void ScenarioViewController::listWillAppear() {
    app::whiteBarItems(*this);
    // Runs on the first appearance alone. The table loses 11 points at its bottom and the bar
    // starts 11 points higher, so the two still meet; without the flag every return from a child
    // page would shift them by another 11.
    if (!bInitView) {
        bInitView = true;
        kit::Rect t = table_->frame();
        t.size.height -= 11;
        table_->setFrame(t);
        kit::Rect bar = toolBar->frame();
        bar.origin.y -= 11;
        bar.size.height = kToolbarHeight;
        toolBar->setFrame(bar);
    }
    // A child page changed the rules: show them as they are now.
    if (isNeedReloadTable) {
        // Cleared before the reload, so later appearances reload again only after the flag has
        // been set anew.
        isNeedReloadTable = false;
        reloadTable();
    }
}

int ScenarioViewController::listRows() {
    // The list is counted afresh on each call, so there is no stored count to keep in step when
    // rules are added or removed.
    int n = 0;
    for (const _tagZKV_RuleItem* r = pRule.get(); r; r = r->pNext) ++n;
    return n;
}

double ScenarioViewController::listRowHeight(int row) {
    const _tagZKV_RuleItem* rule = ruleAtRow(row);
    // A row without a rule is measured as having no summary lines. The whole chain length is
    // passed on, although listCell shows at most three lines.
    return ruleRowHeight(rule ? chainLength(rule->pKeyValue) : 0, bWideLayout);
}

// Must match the height of 20 used for the view and labels in listHeader.
double ScenarioViewController::listHeaderHeight() { return 20; }

std::shared_ptr<kit::View> ScenarioViewController::listHeader() {
    const double width = table_->bounds().width();
    auto header = kit::make<kit::View>(kit::Rect{0, 0, width, 20});
    header->setBackgroundColor(kHeaderGrey);
    const kit::Font font = kit::Font::named("HelveticaNeue-Light", 14);
    auto name = kit::make<kit::Label>(kit::Rect{15, 0, 150, 20}, kit::localized("Name"));
    name->setFont(font);
    header->addSubview(name);
    // In edit mode listCell hides the switches, so their caption goes too. The caption's frame
    // starts at width - 95 and is 80 wide, so it ends 15 points before the right edge, mirroring
    // the margin of the name.
    if (!table_->isEditing()) {
        auto enable = kit::make<kit::Label>(kit::Rect{width - 95, 0, 80, 20}, kit::localized("Enable"));
        enable->setFont(font);
        enable->setTextAlignment(kit::TextAlignment::Right);
        enable->setAutoresizingMask(kit::FlexibleLeftMargin);
        header->addSubview(enable);
    }
    return header;
}

// The cell of the phone's width class; on phones a switch or summary label reaching within 5
// points of the window's edge is brought back to end 10 points before it.
std::shared_ptr<kit::TableViewCell> ScenarioViewController::makeRuleCell() {
    const double window = windowWidth();
    const RuleCellLayout& layout = ruleCellLayout(host_->isPad(), host_->plusWidthIncrease(), window);
    auto cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, layout.identifier);
    kit::View& content = cell->contentView();
    kit::Rect nameFrame = layout.name, switchFrame = layout.onOff;
    std::array<kit::Rect, 3> summary = layout.summary;
    // Tablets use the layout's frames unchanged. On phones, take the Plus cell in a 430 window:
    // grow is 16, so the switch moves from 361 to 377 and ends at 428, past the limit of 425. It
    // is put back to 420 - 51 = 369. The summaries grow to 413 wide, also end at 428, and are cut
    // to 420 - 15 = 405.
    if (!host_->isPad()) {
        // Never negative: a window narrower than the design width leaves the frames as drawn, and
        // the edge checks below then bring them in.
        const double grow = std::max(0.0, window - layout.width);
        nameFrame.size.width += grow;
        switchFrame.origin.x += grow;
        for (kit::Rect& frame : summary) frame.size.width += grow;
        const double edge = window - 10;
        bool narrowed = false;
        if (switchFrame.maxX() > window - 5) {
            switchFrame.origin.x = edge - switchFrame.width();
            narrowed = true;
        }
        for (kit::Rect& frame : summary)
            if (frame.maxX() > window - 5) {
                frame.size.width = std::max(0.0, edge - frame.minX());
                narrowed = true;
            }
        // Taken off once, however many frames were pulled in. In the 430 example the name ends up
        // 300 + 16 - 10 = 306 wide.
        if (narrowed) nameFrame.size.width -= 10;
    }
    auto name = kit::make<kit::Label>(nameFrame, "");
    name->setFont(kit::Font::system(16));
    // listCell finds the subviews of a dequeued cell by these tags, so the tags set here and
    // looked up there must agree.
    name->setTag(kNameTag);
    content.addSubview(name);
    auto onOff = kit::make<RuleSwitch>();
    onOff->setFrame(switchFrame);
    onOff->setTag(kSwitchTag);
    // The row is read from the switch rather than captured, since the cell may show another row by
    // the time it is used. The static_cast holds because this action is attached to a RuleSwitch
    // and nothing else.
    onOff->addAction(kit::ValueChanged, [this](kit::Control& control) {
        auto& s = static_cast<RuleSwitch&>(control);
        enableSwitched(s.cellRow, s.isOn());
    });
    content.addSubview(onOff);
    for (int i = 0; i < 3; ++i) {
        auto label = kit::make<kit::Label>(summary[size_t(i)], "");
        label->setFont(kit::Font::system(13));
        label->setTextColor(kit::Color::gray(0.5));
        label->setTag(kSummaryTag + i);
        content.addSubview(label);
    }
    // Remembers the adjusted summary frames of the first cell built. listCell applies these three
    // to every summary line it shows, whichever cell the line is in.
    if (!bInitLabelPosition) {
        bInitLabelPosition = true;
        rc1 = summary[0], rc2 = summary[1], rc3 = summary[2];
    }
    return cell;
}

std::shared_ptr<kit::TableViewCell> ScenarioViewController::listCell(int row) {
    // Chosen by the same function and inputs as in makeRuleCell, so a dequeued cell has the layout
    // a new one would get.
    const char* identifier = ruleCellLayout(host_->isPad(), host_->plusWidthIncrease(), windowWidth()).identifier;
    auto cell = table_->dequeueReusableCell(identifier);
    if (!cell) cell = makeRuleCell();
    const _tagZKV_RuleItem* rule = ruleAtRow(row);
    if (!rule) return cell;
    kit::View& content = cell->contentView();
    // The cast gives null for a missing or differently typed subview, and that field is then
    // skipped. The name also needs the current item's bRuleTextHandle, with a null curItem
    // counting as not set.
    if (auto* name = dynamic_cast<kit::Label*>(content.viewWithTag(kNameTag)))
        name->setText(shownRuleName(*rule, curItem && curItem->bRuleTextHandle == 1));
    if (auto* onOff = dynamic_cast<RuleSwitch*>(content.viewWithTag(kSwitchTag))) {
        // Fixed rules have no switch.
        if (rule->bBuiltIn) {
            onOff->setHidden(true);
        } else {
            // State, visibility and row are all set again on each fill, because the reused cell
            // may have hidden its switch for a fixed rule or for edit mode.
            onOff->setOn(rule->bEnable == 1);
            onOff->setHidden(table_->isEditing());
            onOff->cellRow = row;
        }
    }
    const kit::Rect saved[3] = {rc1, rc2, rc3};
    // A reused cell keeps no summary of the row it showed before.
    for (int i = 0; i < 3; ++i)
        if (auto* label = dynamic_cast<kit::Label*>(content.viewWithTag(kSummaryTag + i))) {
            label->setHidden(true);
            label->setText("");
        }
    int i = 0;
    // Stops at the end of the chain or after three lines, whichever comes first: a rule with five
    // lines shows its first three, and one with a single line leaves the other two labels hidden
    // by the loop above.
    for (const _tagZKV_RuleKeyValue* line = rule->pKeyValue; line && i < 3; line = line->pNext, ++i) {
        auto* label = dynamic_cast<kit::Label*>(content.viewWithTag(kSummaryTag + i));
        if (!label) continue;
        label->setHidden(false);
        label->setFrame(saved[i]);
        const std::string shown = summaryText(*line, rule->bMultiEvent == 1);
        if (!shown.empty()) label->setText(shown);
    }
    // No touches while the templates and catalogues still load.
    cell->setUserInteractionEnabled(!bBackCGIThreadRun);
    return cell;
}

void ScenarioViewController::listSelect(int row) { openRule(row); }

void ScenarioViewController::openRule(int row) {
    _tagZKV_RuleItem* rule = ruleAtRow(row);
    if (!rule) return;
    const kit::IndexPath index{0, row};
    // Fixed rules have no page to open, so the tap only clears the highlight.
    if (rule->bBuiltIn) {
        table_->deselectRow(index, true);
        return;
    }
    // The state is 2 while an existing rule is opened, 1 for an insertion, and goes back to 0 if
    // no page can be made.
    iViewState = 2;
    // Only a deletable rule opened from edit mode may be changed.
    bEditable(*rule) = table_->isEditing() && rule->bDeletable == 1 ? 1 : 0;
    const _tagZKV_RuleTemplate* tmpl = findTemplate(pTemplate.get(), rule->templateIdx);
    auto self = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    std::shared_ptr<kit::ViewController> page = host_->makeRulePage(self, tmpl, rule, false);
    table_->deselectRow(index, true);
    // Must come after bEditable has been worked out and the page made: it ends edit mode, and
    // isEditing read afterwards would be false, so no rule could be opened for changing.
    resetEditStatus();
    if (!page) {
        // Nothing is pushed, and the list stays on screen with edit mode already ended.
        vm_log_warning("ScenarioViewController: no rule page for rule T%d R%d", rule->templateIdx, rule->ruleIdx);
        iViewState = 0;
        return;
    }
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

bool ScenarioViewController::listCanEdit(int row) {
    const _tagZKV_RuleItem* rule = ruleAtRow(row);
    // All three conditions are needed: outside edit mode no rule can be deleted, and a row without
    // a rule or with a rule not marked deletable is refused.
    return table_->isEditing() && rule && rule->bDeletable == 1;
}

void ScenarioViewController::listCommitDelete(int row) {
    // The check is repeated at the commit, so a deletion that arrives after edit mode has ended,
    // or for a row that no longer has a rule, does nothing.
    if (listCanEdit(row)) deleteRule(row);
}

void ScenarioViewController::reloadTable() {
    // The schedule step goes first, before the table asks for its rows again. The table itself may
    // not exist yet if the view has not been loaded.
    if (iViewType == 2) scheduleReloadTable();
    if (table_) table_->reloadData();
}

void ScenarioViewController::EditButtonPressed() {
    // Receivers handle the button in their own way; the rule list and the schedules share the
    // toggle below, where a second press ends edit mode.
    if (iViewType == 1) {
        receiverEditPressed();
        return;
    }
    if (table_->isEditing()) {
        resetEditStatus();
        return;
    }
    if (editButton) {
        editButton->setImage(kit::Image::named(iViewType == 0 ? "addr_edit2" : "trash2").tinted(kEditingTitle));
        editButton->setTitleColor(kEditingTitle);
    }
    table_->setEditing(true, true);
    // Comes after setEditing because listCell and listHeader read isEditing: the reload is what
    // hides the switches and their caption.
    table_->reloadData();
}

// May be called whether or not the table is being edited, and before the button or the table
// exists. The reload after leaving edit mode brings the switches and the Enable caption back.
void ScenarioViewController::resetEditStatus() {
    if (editButton) {
        editButton->setImage(kit::Image::named(iViewType == 0 ? "addr_edit" : "trash").tinted(kit::Color::white()));
        editButton->setTitleColor(kit::Color::white());
    }
    if (!table_) return;
    table_->setEditing(false, true);
    table_->reloadData();
}

void ScenarioViewController::InsertButtonPressed() {
    resetEditStatus();
    // Stays 1 when the method returns early below, so the pending insertion is still on record
    // while the load runs.
    iViewState = 1;
    // The chooser needs the templates: it opens when the background load ends.
    if (bBackCGIThreadRun) {
        host_->showActivityView(0);
        return;
    }
    openTemplateChooser();
}

void ScenarioViewController::openTemplateChooser() {
    auto chooser = kit::make<ScenarioEditViewController>(0, true);
    // Set before the push, so the chooser already has its way back to this list when its view
    // comes up.
    chooser->scenarioRootController = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    if (auto* nav = navigationController()) nav->pushViewController(chooser, true);
}

void ScenarioViewController::showAlert(const std::string& message) {
    // One alert at a time: a message that arrives while another is showing is dropped, not queued.
    if (isAlertShow) return;
    auto alert = std::make_shared<kit::AlertController>("", message);
    // The controller holds the alert in msgAlert and the alert holds this action, so a strong
    // pointer would form a cycle. The weak one also lets the tap do nothing if the controller is
    // gone.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    alert->addAction(kit::AlertAction::create(host_->strOK(), kit::AlertAction::Style::Default, [weak](kit::AlertAction&) {
        if (auto self = std::static_pointer_cast<ScenarioViewController>(weak.lock())) {
            self->msgAlert.reset();
            self->isAlertShow = false;
        }
    }));
    msgAlert = alert;
    isAlertShow = true;
    host_->presentAlert(*this, alert);
}

void ScenarioViewController::closeAlertView() {
    // Does the same clean-up as the OK action, since closing the alert from code does not go
    // through that button. Without it isAlertShow would stay true and showAlert would drop every
    // later message.
    if (!isAlertShow || !msgAlert) return;
    msgAlert->dismiss(false);
    msgAlert.reset();
    isAlertShow = false;
}

void ScenarioViewController::backButtonAction() {
    // There is no direct call to closeSelf: the pop makes the view disappear, and
    // viewWillDisappear closes the list from there.
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void ScenarioViewController::closeAction(kit::BarButtonItem*) {
    // Has an effect on tablets only; phones leave through backButtonAction. The bar item argument
    // is not used, which is why the close button can pass null.
    if (host_->isPad()) closeSelf();
}

// Only the list speaks for the screen to the live view; a request under way gets no completion
// once the live view has let the screen go, so its busy marks go now.
void ScenarioViewController::closeSelf() {
    if (bClose || iViewType != 0) return;
    // Set before the host is told, because the host's reaction may take the screen down and bring
    // viewWillDisappear back here; the second call then returns at once.
    bClose = true;
    if (bNetworkAction || bBackCGIThreadRun) {
        host_->hideActivityView();
        host_->setIsNetworkBusy(false);
    }
    // Kept as the last step, after the busy marks are cleared, so nothing here touches the object
    // once the host has been told to let it go.
    host_->scenarioClosed();
}

void ScenarioViewController::handlePushNotification() {
    // Must be set before the pop, so that a viewWillAppear caused by the pop already sees it and
    // skips the base class step.
    host_->setBReturnRoot(true);
    if (auto* nav = navigationController()) nav->popToRootViewController(true);
}

unsigned ScenarioViewController::supportedInterfaceOrientations() const {
    return host_->isPad() ? kit::Orientations::Landscape : kit::Orientations::Portrait;
}

}  // namespace analytics
