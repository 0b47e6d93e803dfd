// The rule page: a scenario rule's title, its template's description and the items of every
// part, edited item by item and sent through the scenario screen, which owns the rule data and
// runs the requests.
#include <algorithm>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/settings/DetailTableViewController.h"

using namespace analytics;

namespace {

// The section number is added to these bases, so the buttons of section 2 get tags 102 and 202.
// The two ranges stay apart as long as section numbers are below 100.
constexpr int kAddTag = 100, kRemoveTag = 200;
constexpr double kMargin = 15;
constexpr double kDescriptionFont = 14;
constexpr int kMaxDescriptionLines = 0;

std::shared_ptr<kit::Label> label(const kit::Rect& frame, const std::string& text, double size, kit::Color color) {
    auto made = kit::make<kit::Label>(frame, text);
    made->setFont(kit::Font::system(size));
    made->setTextColor(color);
    return made;
}

// The part's exactly one property of kind List or MultiList opens as a plain list of options.
std::optional<int> singleListTableType(const _tagZKV_RuleProperty* properties) {
    // No property, or more than one, gives no list type, and ruleAccessory then falls back to
    // table type 3.
    if (!properties || properties->pNext) return std::nullopt;
    switch (propertyKind(*properties)) {
    case PropertyKind::List: return 0;
    case PropertyKind::MultiList: return 1;
    default: return std::nullopt;
    }
}

}  // namespace

// --- Opening.

std::shared_ptr<DetailTableViewController> DetailTableViewController::makeRulePage(
    std::shared_ptr<DetailFormHost> host, const std::shared_ptr<ScenarioViewController>& owner,
    const _tagZKV_RuleTemplate* tmpl, _tagZKV_RuleItem* rule, bool isNew) {
    // Only pointers are stored here; ruleDidLoad later decides whether the page works on a new
    // rule, a copy or the listed rule itself. For a new item the rule argument is ignored.
    auto form = kit::make<DetailTableViewController>(std::move(host), 0);
    form->isRuleEdit = true;
    form->isNewItem = isNew;
    form->scenarioController = owner;
    form->pScenarioTemplate = tmpl;
    form->pScenarioRule = isNew ? nullptr : rule;
    return form;
}

// Sets up the rule being edited. A new rule is owned by newRule_; an editable listed rule is
// copied into ruleCopy_, so edits stay out of the list's rule; a rule that can't be edited is
// shown directly. pOriginalScenarioRule keeps pointing at the listed one and is null for a new
// rule.
void DetailTableViewController::ruleDidLoad() {
    ruleEditSection = -1;
    _tagZKV_RuleItem* listed = isNewItem ? nullptr : pScenarioRule;
    if (!listed) {
        // The braces zero every field that isn't set below, so the new rule starts with null name
        // and item pointers.
        newRule_.reset(new _tagZKV_RuleItem{});
        newRule_->bDeletable = 1;
        bEditable(*newRule_) = 1;
        newRule_->templateIdx = pScenarioTemplate ? pScenarioTemplate->index : 0;
        pScenarioRule = newRule_.get();
        pOriginalScenarioRule = nullptr;
        editName.clear();
        handleApplyButtonEnable();
        return;
    }
    pOriginalScenarioRule = listed;
    const bool ruleTextHandle = scenarioController && scenarioController->curItem &&
                                scenarioController->curItem->bRuleTextHandle == 1;
    editName = shownRuleName(*listed, ruleTextHandle);
    if (bEditable(*listed)) {
        ruleCopy_ = copyRuleItem(*listed);
        pScenarioRule = ruleCopy_.get();
    } else {
        pScenarioRule = listed;
    }
    if (!bValueLoaded(*listed)) {
        // The values are read again; the list's rule holds them once they arrived.
        ZKV::freeRuleKeyValues(listed->pItemValue);
        // The pointer is cleared together with the freed values, so the listed rule doesn't refer
        // to released memory while the query runs.
        listed->pItemValue = nullptr;
        if (scenarioController)
            scenarioController->queryRuleItemValueAction(
                std::static_pointer_cast<DetailTableViewController>(shared_from_this()));
    } else {
        // Apply is evaluated here only when the values are already present; otherwise
        // reloadRuleTable does it after copying them.
        handleApplyButtonEnable(editName);
    }
}

void DetailTableViewController::reloadRuleTable() {
    if (!pScenarioRule) return;
    // The copy step applies only to an editable listed rule: a new rule has no original, and a
    // read-only page shows the original itself. It takes whatever items the original holds at that
    // moment and then marks the copy as loaded, so the first call has to come after the values
    // have arrived.
    if (!bValueLoaded(*pScenarioRule) && pOriginalScenarioRule && pOriginalScenarioRule != pScenarioRule) {
        ZKV::freeRuleMiscItems(pScenarioRule->pMiscItem);
        pScenarioRule->pMiscItem = nullptr;
        // The tail points at the slot the next copy goes into, first the rule's own head pointer
        // and then the last copy's pNext. That keeps the original order without a special case for
        // the first item.
        _tagZKV_RuleMiscItem** tail = &pScenarioRule->pMiscItem;
        for (const _tagZKV_RuleMiscItem* m = pOriginalScenarioRule->pMiscItem; m; m = m->pNext) {
            *tail = copyRuleItemMisc(*m);
            tail = &(*tail)->pNext;
        }
        // Copied once: a later reload keeps what the user changed since.
        bValueLoaded(*pScenarioRule) = 1;
        handleApplyButtonEnable(std::string(text(pScenarioRule->pName)));
    }
    if (table_) table_->reloadData();
}

void DetailTableViewController::cancelRulePage() { closeView(true); }

void DetailTableViewController::ruleWillAppear(int state) {
    // State 8 is the one addClicked sets before it opens a page, so coming back from adding an
    // item checks again whether the rule is complete.
    if (state == 8) handleApplyButtonEnable();
}

// --- Apply, title, Save.

bool DetailTableViewController::ruleEditable() const { return pScenarioRule && bEditable(*pScenarioRule); }

// Checks the rule with the given title, or with editName if none is given; the typing path passes
// the title because editName may not hold it yet. Off the rule page, or for a rule that can't be
// edited, it returns false and leaves the button alone. ruleApply uses the same result as its last
// check.
bool DetailTableViewController::handleApplyButtonEnable(const std::optional<std::string>& title) {
    if (page() != Page::Rule || !ruleEditable()) return false;
    const bool complete = ruleComplete(*pScenarioRule, pScenarioTemplate, title ? *title : editName);
    if (applyButton_) applyButton_->setEnabled(complete);
    return complete;
}

bool DetailTableViewController::ruleShouldChange(kit::TextField& field, kit::TextRange range,
                                                 const std::string& replacement) {
    if (field.tag() != settings::kTagName) return true;
    // The field still holds the old text at this point, so the title is tested as it will be after
    // the change. A refused title returns before Apply is touched, because the visible text stays
    // the same.
    const std::string after = settings::replacedText(field.text(), range, replacement);
    if (!acceptTitle(after)) return false;
    handleApplyButtonEnable(after);
    return true;
}

void DetailTableViewController::ruleApply() {
    // Editing ends first because the check and the name comparison below read editName, not the
    // text field.
    endEditing();
    if (!handleApplyButtonEnable() || !scenarioController) {
        showAlert(kit::localized("Invalid data!"));
        return;
    }
    // The rule owns its name as an array, so the old one is released with delete[] and dupText has
    // to return one that can be released the same way. An unchanged name keeps its buffer.
    if (text(pScenarioRule->pName) != editName) {
        delete[] pScenarioRule->pName;
        pScenarioRule->pName = dupText(editName);
    }
    auto self = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    // Both calls receive the page's working rule, not the listed one, along with the page itself.
    if (isNewItem)
        scenarioController->addRuleItem(pScenarioRule, self);
    else
        scenarioController->applyRuleItemEdit(pScenarioRule, self);
}

// --- Table.

int DetailTableViewController::ruleSections() const {
    // Section 0 holds the title and the description, and the template's parts follow from section
    // 1. A template with three parts gives four sections, and a section number is used directly as
    // the part number.
    return 1 + (pScenarioTemplate ? partCount(*pScenarioTemplate) : 0);
}

// The pointers refer to items inside the rule, so a result must be fetched again after an item was
// removed.
std::vector<_tagZKV_RuleMiscItem*> DetailTableViewController::ruleItems(int section) const {
    if (!pScenarioRule || section < 1) return {};
    return itemsOfPart(*pScenarioRule, section);
}

int DetailTableViewController::ruleRows(int section) const {
    if (section == 0) return 2;
    // A part without items still gets one row, which ruleCell fills with the "Empty" text.
    return std::max<int>(1, int(ruleItems(section).size()));
}

std::shared_ptr<kit::View> DetailTableViewController::ruleHeader(kit::TableView& table, int section) {
    if (section < 1 || !pScenarioTemplate) return nullptr;
    const _tagZKV_RuleKeyValue* part = templatePart(*pScenarioTemplate, section);
    if (!part) return nullptr;
    const double width = table.bounds().width();
    auto header = kit::make<kit::View>(kit::Rect(0, 0, width, 40));
    header->addSubview(label(kit::Rect(kMargin, 12, width - 130, 22), partLabel(text(part->pValue)), 15,
                             kit::Color::darkGray()));
    // A rule that can't be edited gets the label alone, without add and remove buttons.
    if (!ruleEditable()) return header;

    const auto items = ruleItems(section);
    // One schedule in the part hides both buttons of its header.
    const bool schedule = std::any_of(items.begin(), items.end(),
                                      [](const _tagZKV_RuleMiscItem* m) { return m->itemKind == kItemSchedule; });
    const int max = partMaxItems(*pScenarioTemplate, text(part->pKey));
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto button = [&](double x, const char* image, int tag, void (DetailTableViewController::*action)(int)) {
        auto made = kit::make<kit::Button>(kit::Rect(x, 2, 36, 36), kit::Button::Type::Custom);
        made->setImage(kit::Image::named(image));
        made->setTag(tag);
        made->setHidden(schedule);
        // The button holds the page weakly and remembers the section, so a press after the page is
        // gone does nothing.
        made->addAction(kit::TouchUpInside, [weak, action, section](kit::Control&) {
            if (auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock())) ((*self).*action)(section);
        });
        header->addSubview(made);
        return made;
    };
    // A maximum below 1 means no limit. With a maximum of 2, adding is possible at one item and
    // disabled at two.
    button(width - 90, "edit_add", kAddTag + section, &DetailTableViewController::addClicked)
        ->setEnabled(max < 1 || int(items.size()) < max);
    button(width - 48, "edit_remove", kRemoveTag + section, &DetailTableViewController::editClicked)
        ->setEnabled(!items.empty());
    return header;
}

std::shared_ptr<kit::TableViewCell> DetailTableViewController::ruleCell(kit::IndexPath ip) {
    const double width = table_ ? table_->bounds().width() : 320;
    if (ip.section == 0 && ip.row == 0) {
        auto cell = fieldCell("Title", settings::kTagName, editName);
        // The shared field cell is adjusted after it is built: its text field is found by tag and
        // locked when the rule can't be edited.
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(settings::kTagName)) {
            field->setPlaceholder(kit::localized("Required"));
            field->setEnabled(ruleEditable());
        }
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        return cell;
    }
    auto cell = kit::make<kit::TableViewCell>();
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    auto& content = cell->contentView();
    if (ip.section == 0) {
        // The template's text with every part shown as its label, in the top bar's colour.
        kit::AttributedText description;
        const kit::Color labelColor = host_->mainTopBarColor();
        for (const TextRun& run : templateDescription(pScenarioTemplate ? text(pScenarioTemplate->pName) : ""))
            description.append(run.text, {kit::Font::system(kDescriptionFont),
                                          run.isLabel ? labelColor : kit::Color::black()});
        // The label sits 5 from the top and is 10 shorter than the row, which matches the 10 that
        // ruleRowHeight adds to the measured text.
        auto shown = kit::make<kit::Label>(kit::Rect(kMargin, 5, width - 2 * kMargin, ruleRowHeight(ip) - 10));
        shown->setNumberOfLines(kMaxDescriptionLines);
        shown->setLineBreakMode(kit::LineBreakMode::WordWrap);
        shown->setAttributedText(std::move(description));
        content.addSubview(shown);
        return cell;
    }
    const auto items = ruleItems(ip.section);
    if (items.empty()) {
        auto empty = label(kit::Rect(0, 9, width, 22), kit::localized("Empty"), 16, kit::Color::lightGray());
        empty->setTextAlignment(kit::TextAlignment::Center);
        content.addSubview(empty);
        return cell;
    }
    if (size_t(ip.row) >= items.size()) return cell;
    _tagZKV_RuleMiscItem& item = *items[size_t(ip.row)];
    std::string name(text(item.pName));
    // An item without a name of its own shows a summary of the rule's key values instead.
    if (name.empty() && pScenarioRule->pKeyValue)
        name = summaryText(*pScenarioRule->pKeyValue, pScenarioRule->bMultiEvent != 0);
    const double textWidth = width - 2 * kMargin - 40;
    content.addSubview(label(kit::Rect(kMargin, 9, textWidth, 22), name, 16, kit::Color::black()));
    const std::string values = item.itemKind == kItemEntry ? composePropertyString(item, false) : std::string();
    if (!values.empty()) {
        // ruleRowHeight adds 38 to the height of the values: 31 above this label for the name line
        // and 7 below it. A text 34 high gives a row of 72 and a label of 34 again, so the two
        // numbers must stay in step.
        auto detail = label(kit::Rect(kMargin, 31, textWidth, ruleRowHeight(ip) - 38), values, 13, kit::Color::lightGray());
        detail->setNumberOfLines(0);
        detail->setLineBreakMode(kit::LineBreakMode::WordWrap);
        content.addSubview(detail);
    }
    // The detail button leads to ruleAccessory. It is left out in the section being edited for
    // deletion and for entries without values to show.
    if ((item.itemKind == kItemSchedule || !values.empty()) && ip.section != ruleEditSection)
        cell->setAccessoryType(kit::TableViewCell::Accessory::DetailButton);
    return cell;
}

double DetailTableViewController::ruleRowHeight(kit::IndexPath ip) {
    if (ip.section == 0) {
        if (ip.row == 0 || !pScenarioTemplate) return 40;
        std::string plain;
        // The runs are joined because the height is measured for the whole text, with the same
        // font and width that ruleCell uses.
        for (const TextRun& run : templateDescription(text(pScenarioTemplate->pName))) plain += run.text;
        const double width = (table_ ? table_->bounds().width() : 320) - 2 * kMargin;
        return std::max(40.0, kit::measureText(plain, kit::Font::system(kDescriptionFont), width).height + 10);
    }
    const auto items = ruleItems(ip.section);
    // The "Empty" row has no item behind it and takes the same fixed height as items that aren't
    // entries.
    if (size_t(ip.row) >= items.size() || items[size_t(ip.row)]->itemKind != kItemEntry) return 40;
    const std::string values = composePropertyString(*items[size_t(ip.row)], false);
    if (values.empty()) return 40;
    const bool wide = scenarioController && scenarioController->bWideLayout;
    return heightForDetail(values, wide ? 360 : 280) + 38;
}

// --- Adding, opening and deleting items.

void DetailTableViewController::endRuleDeletion() {
    // The section mark and the table's editing mode are reset together, since ruleCanEdit allows
    // rows only in the marked section.
    ruleEditSection = -1;
    if (table_ && table_->isEditing()) table_->setEditing(false, false);
}

// Opens the page that adds an item to the part. The view state is set to 8 up front for
// ruleWillAppear and put back to 0 on the paths that open nothing. Deletion mode ends first, so
// the page isn't left in it while another is on top.
void DetailTableViewController::addClicked(int section) {
    iViewState_ = 8;
    endEditing();
    isNeedReloadTable = false;
    endRuleDeletion();
    const _tagZKV_RuleKeyValue* part = pScenarioTemplate ? templatePart(*pScenarioTemplate, section) : nullptr;
    auto* nav = navigationController();
    if (!part || !scenarioController || !nav || !ruleEditable()) {
        iViewState_ = 0;
        return;
    }
    const std::string key = partKey(text(part->pValue));
    // The letters in the part's key choose the page: E opens the edit page with 1, A with 2, and T
    // the schedule list. E is tested first, so it wins if a key holds several of them.
    const bool event = key.find('E') != std::string::npos;
    if (event || key.find('A') != std::string::npos) {
        auto page = kit::make<ScenarioEditViewController>(event ? 1 : 2, true);
        page->scenarioRootController = scenarioController;
        page->detailViewContrl = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
        page->pScenarioRule = pScenarioRule;
        page->pEventOrAction = scenarioController->composeDisplayEventOrActionList(pScenarioTemplate, part);
        page->parentSection = section;
        page->pButtonText = text(part->pValue);
        nav->pushViewController(page, true);
        return;
    }
    if (key.find('T') != std::string::npos) {
        openScheduleList(section, nullptr);
        return;
    }
    iViewState_ = 0;
}

// Used for adding, where item is null, and for an existing schedule, where ruleAccessory passes
// the item. Callers set the view state beforehand, so a missing part, list or navigation
// controller has to reset it here.
void DetailTableViewController::openScheduleList(int section, _tagZKV_RuleMiscItem* item) {
    const _tagZKV_RuleKeyValue* part = pScenarioTemplate ? templatePart(*pScenarioTemplate, section) : nullptr;
    auto* nav = navigationController();
    if (!part || !scenarioController || !nav) {
        iViewState_ = 0;
        return;
    }
    // The list's schedules learn which of them this part may use.
    scenarioController->composeDisplayEventOrActionList(pScenarioTemplate, part);
    // The sub-page asks the same host as the list; sharing the list keeps it while the page lives.
    std::shared_ptr<ScenarioHost> host(scenarioController, &scenarioController->host());
    auto list = kit::make<ScenarioViewController>(host, 2);
    list->scenarioRootController = scenarioController;
    list->curItem = scenarioController->curItem;
    list->detailViewContrl = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    list->pScenarioRule = pScenarioRule;
    list->parentSection = section;
    list->pButton = part;
    list->pRuleSubItem = item;
    nav->pushViewController(list, true);
}

void DetailTableViewController::accessoryButtonTapped(kit::TableView&, kit::IndexPath ip) {
    if (page() == Page::Rule) ruleAccessory(ip);
}

void DetailTableViewController::ruleAccessory(kit::IndexPath ip) {
    const auto items = ruleItems(ip.section);
    // The "Empty" row has no item and is ignored before any state changes.
    if (size_t(ip.row) >= items.size()) return;
    _tagZKV_RuleMiscItem* item = items[size_t(ip.row)];
    isNeedReloadTable = false;
    endRuleDeletion();
    iViewState_ = 10;
    if (item->itemKind == kItemSchedule) {
        openScheduleList(ip.section, item);
        return;
    }
    auto* nav = navigationController();
    // An entry without a property definition has nothing to open, so the view state goes back to
    // 0.
    if (!item->pPropertyDef || !scenarioController || !nav) {
        iViewState_ = 0;
        return;
    }
    // A lone List property opens as table type 0 and a lone MultiList as 1, both with false as the
    // second argument. Everything else uses type 3 with true.
    const std::optional<int> single = singleListTableType(item->pPropertyDef);
    auto page = kit::make<ScenarioEditViewController>(3, !single.has_value());
    page->iTableType = single.value_or(3);
    page->scenarioRootController = scenarioController;
    page->detailViewContrl = std::static_pointer_cast<DetailTableViewController>(shared_from_this());
    page->pScenarioRule = pScenarioRule;
    page->pRuleSubItem = item;
    page->pProperty = item->pPropertyDef;
    page->pButtonText = text(item->pName);
    nav->pushViewController(page, true);
}

void DetailTableViewController::editClicked(int section) {
    if (!table_) return;
    // While the table is editing, a press in any section ends it: with section 1 being edited, the
    // button of section 2 stops deletion instead of moving it there. The mark is set before the
    // reload because ruleCell reads it to decide on the detail button.
    const bool editing = table_->isEditing();
    ruleEditSection = editing ? -1 : section;
    table_->setEditing(!editing, true);
    table_->reloadData();
}

bool DetailTableViewController::ruleCanEdit(kit::IndexPath ip) const {
    // The size test keeps the "Empty" row from being deleted, and the mark of -1 matches no part
    // because parts start at 1.
    return ip.section >= 1 && ip.section == ruleEditSection && size_t(ip.row) < ruleItems(ip.section).size();
}

void DetailTableViewController::ruleCommitDelete(kit::IndexPath ip) {
    // This check also proves the index valid for the lookup below.
    if (!ruleCanEdit(ip)) return;
    _tagZKV_RuleMiscItem* item = ruleItems(ip.section)[size_t(ip.row)];
    // When removeRuleItem returns false, deletion mode ends and Apply is evaluated again. When it
    // returns true, the section stays in editing so another item can be removed. The table is
    // reloaded either way.
    if (!removeRuleItem(*pScenarioRule, item)) {
        endRuleDeletion();
        handleApplyButtonEnable();
    }
    if (table_) table_->reloadData();
}
