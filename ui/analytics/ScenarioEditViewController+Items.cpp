// The pages that fill in a rule: the template chooser (0), the event and action choice of a part
// (1, 2), the values of one rule item (3), one property or the device's address book (4) and one
// new receiver (5). They edit the rule's records in place; a page commits when the user goes
// back from it, never when it opens a child.
#include <algorithm>
#include <charconv>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

namespace {

constexpr double kItemRowHeight = 46, kTemplateChooserRowHeight = 60, kChoiceHeaderHeight = 30;

// A text field of an all-properties row: it knows its property's section.
class ItemPropertyField final : public kit::TextField {
public:
    using kit::TextField::TextField;
    // Index of the property in the list and of its entry in editValues_. propertyCell sets it; the
    // text-field callbacks read it back to learn which property is being typed.
    int cellSection = 0;
};

// Characters as the user counts them: UTF-8 sequences, not bytes.
size_t typedCharacters(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is the two bytes C3 A9,
    // of which only C3 counts.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Null is tested first because a string_view must not be built from a null pointer.
bool definitionBegins(const char* text, std::string_view prefix) {
    return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// The number must fill the whole text: "12" and "-3" are read, while "12px", " 12", an empty text
// and a number beyond int give none.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The property's current value; nullopt when it has none (a missing node or an empty text).
std::optional<std::string> shownValue(const _tagZKV_RuleKeyValue* node) {
    if (!node || !node->pValue || !*node->pValue) return std::nullopt;
    return std::string(node->pValue);
}

// A null list counts as 0.
int propertiesIn(const _tagZKV_RuleProperty* list) {
    int n = 0;
    for (; list; list = list->pNext) ++n;
    return n;
}

// The labels of the chosen options of a List or MultiList value as the all-properties row shows
// them (no value: the first label, or every label).
std::string chosenOptionLabels(const std::vector<Option>& options, const std::optional<std::string>& value, bool multi) {
    // Labels follow the order of the options, not of the value. With options 0, 1, 2 labelled A,
    // B, C, the value "2,0" shows "A,C" for a MultiList. A value that matches no option shows
    // nothing.
    std::string out;
    const std::vector<std::string> chosen = value ? splitText(*value, ',') : std::vector<std::string>{};
    for (const Option& o : options) {
        const bool on = value ? std::find(chosen.begin(), chosen.end(), o.value) != chosen.end() : true;
        if (!on) continue;
        if (!out.empty()) out += ",";
        out += o.label;
        if (!multi) break;
    }
    return out;
}

std::shared_ptr<kit::Label> rowLabel(const kit::Rect& frame, const std::string& text, double size, kit::Color color,
                                      int tag) {
    auto label = kit::make<kit::Label>(frame, text);
    label->setFont(kit::Font::system(size));
    label->setTextColor(color);
    label->setTag(tag);
    return label;
}

}  // namespace

// Null once the root screen is gone; each caller tests for that before using it.
std::shared_ptr<ScenarioViewController> ScenarioEditViewController::rootController() const {
    return scenarioRootController.lock();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void ScenarioEditViewController::itemsDidLoad() {
    // Chooses the width at which itemRowHeight measures a ticked row's summary. Without a root the
    // flag keeps its value.
    if (auto root = rootController()) isWideLayout = root->host().isPad() || root->host().plusWidthIncrease() > 0;
    switch (iViewType) {
    case 0: setTitle(kit::localized("Choose one template")); break;
    case 1:
    case 2:
        setTitle(partLabel(pButtonText));
        loadChoices();
        break;
    case 3:
        if (iTableType == 3) {
            setTitle(pButtonText);
            loadEditValues();
        } else {
            const _tagZKV_RuleProperty* property = pageProperty();
            setTitle(std::string(text(property ? property->pName : nullptr)));
            loadEditValues();
        }
        // The pages this one opens go back to the entry by its name.
        if (!pButtonText.empty()) navigationItem().setBackButtonTitle(pButtonText);
        break;
    case 4:
        if (iTableType == 2) {
            // No values to load here: the ticks of the address book live in the bFlag of the
            // root's address records.
            setTitle(kit::localized("Addressbook"));
        } else {
            setTitle(std::string(text(pProperty ? pProperty->pName : nullptr)));
            loadEditValues();
        }
        break;
    case 5: {
        setTitle(kit::localized("Receiver"));
        // Kept by the page rather than by a cell, so the typed address survives a table reload and
        // can still be read when the page closes.
        receiverField_ = kit::make<kit::TextField>(kit::Rect{15, 7, view()->bounds().width() - 30, 32});
        receiverField_->keyboardType = kit::TextField::KeyboardType::EmailAddress;
        receiverField_->spellChecking = false;
        receiverField_->autocorrection = false;
        receiverField_->autocapitalization = false;
        // shared_from_this needs a page already owned by a shared_ptr, so this cannot move into
        // the constructor.
        receiverField_->setDelegate(std::static_pointer_cast<ScenarioEditViewController>(shared_from_this()));
        break;
    }
    default: break;
    }
}

void ScenarioEditViewController::itemsWillAppear() {
    // Opening a child set this to 1. It must be cleared when the page shows again, or going back
    // afterwards would not commit.
    iViewState = 0;
    if (isNeedReloadTable) {
        isNeedReloadTable = false;
        if (table_) table_->reloadData();
        // A values page passes the change on to the page that opened it.
        if (iViewType == 3) markChanged();
    }
    if (iViewType == 5 && receiverField_) {
        editTextField = receiverField_;
        receiverField_->becomeFirstResponder();
    }
}

// The opposite of itemsWillAppear: on the way back, each kind of page writes its state into the
// rule's records. The choice pages insert a new item, the value pages change existing nodes, and
// the address pages extend the receiver list.
void ScenarioEditViewController::itemsWillDisappear() {
    // Only going back commits: not a child opening over the page, nor anything covering it.
    if (iViewState == 1 || !isMovingFromParent()) return;
    // A field still being edited finishes first, so that itemEndEditing can store its text before
    // commitAllProperties reads editValues_.
    view()->endEditing(true);
    const bool writable = editable();
    switch (iViewType) {
    case 1:
    case 2:
        applyAction();
        // Frees an item that applyAction did not hand over. After a successful insertion the
        // pointer is already empty and this does nothing.
        pendingItem.reset();
        break;
    case 3:
        if (!writable) break;
        if (iTableType == 3) commitAllProperties();
        else commitOptions();
        break;
    case 4:
        if (!writable) break;
        if (iTableType == 2) {
            // Ticked addresses are joined with ";", the separator the receiver list uses: with a
            // and c ticked out of a, b, c the result is "a;c". With no tick the list is left as it
            // is.
            std::string joined;
            if (auto root = rootController()) {
                for (auto* a = root->getEmailList(); a; a = a->pNext) {
                    if (!a->bFlag || !a->pText) continue;
                    if (!joined.empty()) joined += ";";
                    joined += a->pText;
                }
            }
            if (!joined.empty()) commitReceivers(joined);
        } else {
            commitOptions();
        }
        break;
    case 5:
        if (writable && receiverField_) {
            const std::string address = receiverField_->text();
            // An invalid address is dropped without a word.
            if (!address.empty() && isValidEmail(address)) commitReceivers(address);
        }
        break;
    default: break;
    }
}

// The pages that opened this one redraw when they show again.
void ScenarioEditViewController::markChanged() {
    // Only sets flags; the redraw happens when those pages appear. Both links are weak, so a page
    // that has gone is skipped.
    if (auto opener = scenarioEditViewContrl.lock()) opener->isNeedReloadTable = true;
    if (auto page = detailViewContrl.lock()) page->setNeedReloadTable();
}

// The presenter is passed in because a page that is being left cannot carry its own alert. Callers
// prefer the navigation controller, which stays on screen.
void ScenarioEditViewController::alertOver(kit::ViewController& presenter, const std::string& message) {
    auto root = rootController();
    // The OK text and the presentation both come from the host, so without a root the message only
    // reaches the log.
    if (!root) {
        vm_log_warning("ScenarioEditViewController: no screen to show \"%s\" over", message.c_str());
        return;
    }
    auto alert = std::make_shared<kit::AlertController>("", message);
    // The page holds the alert in msgAlert, and the alert holds this action. A strong reference
    // here would close a cycle and keep both alive.
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    alert->addAction(kit::AlertAction::create(root->host().strOK(), kit::AlertAction::Style::Default,
                                              [weak](kit::AlertAction&) {
                                                  if (auto self = weak.lock()) {
                                                      self->msgAlert.reset();
                                                      self->isAlertShow = false;
                                                  }
                                              }));
    // Stored before the pointer is moved into presentAlert below; afterwards the local one is
    // empty.
    msgAlert = alert;
    isAlertShow = true;
    root->host().presentAlert(presenter, std::move(alert));
}

// ---------------------------------------------------------------------------------------------
// Table

int ScenarioEditViewController::itemSections() {
    // Choice pages have a section per group of entries, and the all-properties page a section per
    // property. The other pages use a single section.
    switch (iViewType) {
    case 1:
    case 2: {
        int n = 0;
        for (auto* g = pEventOrAction.list; g; g = g->pNext) ++n;
        return n;
    }
    case 3: return iTableType == 3 ? propertiesIn(pProperty) : 1;
    default: return 1;
    }
}

// Linked lists are counted afresh on each call, so the numbers follow the records as they stand. A
// missing root or group gives 0 rows.
int ScenarioEditViewController::itemRows(int section) {
    switch (iViewType) {
    case 0: {
        auto root = rootController();
        int n = 0;
        for (auto* t = root ? root->getTemplate() : nullptr; t; t = t->pNext) ++n;
        return n;
    }
    case 1:
    case 2: {
        int n = 0;
        const auto* group = groupAt(section);
        for (auto* e = group ? group->pChild : nullptr; e; e = e->pNext) ++n;
        return n;
    }
    case 3:
        // Each property has a section of its own, hence a single row in it.
        if (iTableType == 3) return 1;
        return int(options_.size());
    case 4:
        if (iTableType == 2) {
            auto root = rootController();
            int n = 0;
            for (auto* a = root ? root->getEmailList() : nullptr; a; a = a->pNext) ++n;
            return n;
        }
        return int(options_.size());
    case 5: return 1;
    default: return 0;
    }
}

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::itemCell(kit::IndexPath indexPath) {
    switch (iViewType) {
    case 0: return templateCell(indexPath.row);
    case 1:
    case 2: return choiceCell(indexPath);
    case 3:
        if (iTableType == 3) return propertyCell(indexPath.section);
        return optionCell(indexPath);
    case 4:
        if (iTableType == 2) return addressCell(indexPath.row);
        return optionCell(indexPath);
    case 5: {
        auto cell = kit::make<kit::TableViewCell>();
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        // The one field goes into whichever cell is built, so its text and delegate are not set up
        // again.
        if (receiverField_) cell->contentView().addSubview(receiverField_);
        return cell;
    }
    default: return kit::make<kit::TableViewCell>();
    }
}

double ScenarioEditViewController::itemRowHeight(kit::IndexPath indexPath) {
    if (iViewType == 0) return kTemplateChooserRowHeight;
    // The ticked row grows to hold the summary of its pending item. If the text measures 40, the
    // row is 70 high, and choiceCell, which keeps 28 for name and margins, gives the summary 42.
    if ((iViewType == 1 || iViewType == 2) && indexPath.section == lastCheckSection && indexPath.row == lastCheckRow &&
        pendingItem) {
        const std::string shown = composePropertyString(*pendingItem, true);
        if (!shown.empty()) return heightForDetail(shown, isWideLayout ? 320 : 240) + 30;
    }
    return kItemRowHeight;
}

// The heights must cover both kinds of header: the view that itemHeader builds for the choice
// pages and the title that itemHeaderTitle gives for the all-properties page.
double ScenarioEditViewController::itemHeaderHeight(int) {
    if (iViewType == 1 || iViewType == 2 || (iViewType == 3 && iTableType == 3)) return kChoiceHeaderHeight;
    return 0;
}

std::string ScenarioEditViewController::itemHeaderTitle(int section) {
    if (iViewType == 3 && iTableType == 3) {
        const _tagZKV_RuleProperty* property = propertyAt(section);
        return std::string(text(property ? property->pName : nullptr));
    }
    return {};
}

std::shared_ptr<kit::View> ScenarioEditViewController::itemHeader(int section) {
    // Null leaves the all-properties page to its header title.
    if (iViewType != 1 && iViewType != 2) return nullptr;
    const auto* group = groupAt(section);
    auto header = kit::make<kit::View>(kit::Rect{0, 0, view()->bounds().width(), kChoiceHeaderHeight});
    auto label = kit::make<kit::Label>(kit::Rect{15, 0, view()->bounds().width() - 30, kChoiceHeaderHeight},
                                       std::string(text(group ? group->pName : nullptr)));
    label->setFont(kit::Font::named("HelveticaNeue", 15));
    label->setTextColor(kit::Color::darkGray());
    header->addSubview(label);
    return header;
}

void ScenarioEditViewController::itemSelect(kit::IndexPath indexPath) {
    // Drops the table's own highlight at once; the lasting mark is the checkmark, drawn from
    // lastCheckRow, the option marks or bFlag.
    if (table_) table_->deselectRow(indexPath, false);
    switch (iViewType) {
    case 0: templateSelect(indexPath.row); break;
    case 1:
    case 2: choiceSelect(indexPath); break;
    case 3:
        if (iTableType == 3) propertySelect(indexPath.section);
        else optionSelect(indexPath.row);
        break;
    case 4:
        if (iTableType == 2) addressSelect(indexPath.row);
        else optionSelect(indexPath.row);
        break;
    default: break;
    }
}

// Both branches lead to the page a detail button stands for. Choice rows also carry a button of
// their own that calls detailPressed directly.
void ScenarioEditViewController::itemAccessory(kit::IndexPath indexPath) {
    if (iViewType == 1 || iViewType == 2) detailPressed(indexPath.section, indexPath.row);
    else if (iViewType == 3 && iTableType == 3) openPropertyPage(indexPath.section);
}

// ---------------------------------------------------------------------------------------------
// Template chooser (view type 0)

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::templateCell(int row) {
    auto cell = kit::make<kit::TableViewCell>();
    auto root = rootController();
    auto* t = root ? root->getTemplate() : nullptr;
    // Row n is the n-th node of the list. If the list is shorter than the table believes, t ends
    // as null and an empty cell is returned.
    for (int i = 0; t && i < row; ++i) t = t->pNext;
    if (!t) return cell;
    cell->textLabel().setNumberOfLines(2);
    cell->textLabel().setText(templateChooserText(text(t->pName)));
    // With maxNum 2 and two rules already made, the template is grey. templateSelect repeats the
    // test, since the row itself still accepts taps.
    const bool full = ruleCount(*t) >= t->maxNum;
    cell->textLabel().setTextColor(full ? kit::Color::lightGray() : kit::Color::black());
    if (full) cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    return cell;
}

void ScenarioEditViewController::templateSelect(int row) {
    auto root = rootController();
    if (!root) return;
    const _tagZKV_RuleTemplate* t = root->getTemplate();
    for (int i = 0; t && i < row; ++i) t = t->pNext;
    if (!t || ruleCount(*t) >= t->maxNum) return;  // the device takes no more rules of it
    auto page = root->host().makeRulePage(root, t, nullptr, true);
    // The host may decline to build a page; the chooser then simply stays open.
    if (!page) {
        vm_log_warning("ScenarioEditViewController: no rule page to open for template %d", int(t->index));
        return;
    }
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

// ---------------------------------------------------------------------------------------------
// Event and action choice (view types 1, 2)

void ScenarioEditViewController::loadChoices() {
    // Tick and pending item belong together: when one is cleared, so is the other. A row of -1
    // means nothing is ticked.
    pendingItem.reset();
    lastCheckSection = lastCheckRow = -1;
    bool missing = false;
    for (auto* g = pEventOrAction.list; g && !missing; g = g->pNext)
        for (auto* e = g->pChild; e; e = e->pNext)
            if (!bLoaded(*e)) {
                missing = true;
                break;
            }
    // One entry without its properties is enough to ask for them; if all are loaded, no query is
    // sent.
    if (!missing) return;
    auto root = rootController();
    if (!root) return;
    auto self = std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    if (iViewType == 1) root->queryEventProperty(self);
    else root->queryActionProperty(self);
}

void ScenarioEditViewController::propertiesArrived() {
    // A redraw is all that is needed, because choiceCell reads bLoaded and pProperty from the
    // records each time and adds the detail button once they are there.
    if (table_) table_->reloadData();
}

_tagZKV_RuleEventOrAction* ScenarioEditViewController::groupAt(int section) const {
    auto* g = pEventOrAction.list;
    for (int i = 0; g && i < section; ++i) g = g->pNext;
    return g;
}

// Sections and rows are positions in the nested lists. A place past the end gives null, which the
// callers check.
_tagZKV_RuleEventOrAction* ScenarioEditViewController::entryAt(int section, int row) const {
    auto* g = groupAt(section);
    auto* e = g ? g->pChild : nullptr;
    for (int i = 0; e && i < row; ++i) e = e->pNext;
    return e;
}

// An event chosen for this part already cannot be chosen again; actions can.
bool ScenarioEditViewController::entryTaken(const _tagZKV_RuleEventOrAction& entry) const {
    // Compares by name within the part given by parentSection. Without a rule no entry is taken.
    return iViewType == 1 && pScenarioRule && entryChosen(*pScenarioRule, parentSection, text(entry.pName));
}

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::choiceCell(kit::IndexPath indexPath) {
    auto cell = kit::make<kit::TableViewCell>();
    const auto* entry = entryAt(indexPath.section, indexPath.row);
    if (!entry) return cell;
    const double width = table_ ? table_->bounds().width() : view()->bounds().width();
    const bool taken = entryTaken(*entry);
    const bool ticked = indexPath.section == lastCheckSection && indexPath.row == lastCheckRow;
    // Uses the same calculation as the table, so the summary and the button fit the row's real
    // height.
    const double height = itemRowHeight(indexPath);
    cell->contentView().addSubview(rowLabel({15, 4, width - 110, 20}, std::string(text(entry->pName)), 16,
                                             taken ? kit::Color::lightGray() : kit::Color::black(), kEntryNameTag));
    std::string shown;
    // Only the ticked row has values to summarise; the other rows keep an empty label.
    if (ticked && pendingItem) shown = composePropertyString(*pendingItem, true);
    auto summary = rowLabel({15, 24, width - 110, std::max(0.0, height - 28)}, shown, 13, kit::Color::lightGray(),
                             kEntrySummaryTag);
    summary->setNumberOfLines(0);
    cell->contentView().addSubview(summary);
    if (bLoaded(*entry) && entry->pProperty) {
        // Centred vertically: in a plain row of 46 the button starts at (46 - 44) / 2 = 1, and it
        // moves down as the ticked row grows.
        auto detail = kit::make<kit::Button>(kit::Rect{width - 90, (height - 44) / 2, 44, 44});
        detail->setImage(kit::Image::named("kit_info"));
        detail->setTag(kDetailButtonTag);
        // Marks in red that the ticked entry still lacks a value, which would make applyAction
        // refuse it.
        if (ticked && pendingItem && bIncomplete(*pendingItem)) detail->setTintColor(kit::Color::red());
        // Copied because the handler runs long after this call's indexPath has gone.
        const int section = indexPath.section, row = indexPath.row;
        std::weak_ptr<ScenarioEditViewController> weak =
            std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
        detail->addAction(kit::TouchUpInside, [weak, section, row](kit::Control&) {
            if (auto self = weak.lock()) self->detailPressed(section, row);
        });
        cell->contentView().addSubview(detail);
    }
    if (ticked) cell->setAccessoryType(kit::TableViewCell::Accessory::Checkmark);
    // Switching off the whole cell also covers its detail button, so a taken entry can be neither
    // ticked nor opened.
    if (taken) {
        cell->setUserInteractionEnabled(false);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    }
    return cell;
}

// A second tap on the ticked row removes the tick and discards the values entered for it. A tap on
// another row moves the tick, so at most one entry is chosen.
void ScenarioEditViewController::choiceSelect(kit::IndexPath indexPath) {
    const auto* entry = entryAt(indexPath.section, indexPath.row);
    if (!entry || entryTaken(*entry)) return;
    if (indexPath.section == lastCheckSection && indexPath.row == lastCheckRow) {
        lastCheckSection = lastCheckRow = -1;
        pendingItem.reset();
    } else {
        tickEntry(indexPath.section, indexPath.row);
    }
    if (table_) table_->reloadData();
}

// Ticks a row and builds its pending item; a pending item for the same entry stays.
void ScenarioEditViewController::tickEntry(int section, int row) {
    const auto* entry = entryAt(section, row);
    if (!entry) return;
    lastCheckSection = section;
    lastCheckRow = row;
    // Compared by name, so values already entered survive when the same entry is ticked again.
    if (pendingItem && text(pendingItem->pName) == text(entry->pName)) return;
    // pendingItem takes ownership of the new record and frees the one it held.
    pendingItem.reset(newEntryItem(*entry));
}

// Opening the details of an unticked row ticks it first, because the values page needs a pending
// item to edit. The tick stays even if there turns out to be no page to open.
void ScenarioEditViewController::detailPressed(int section, int row) {
    const auto* entry = entryAt(section, row);
    if (!entry || entryTaken(*entry)) return;
    if (section != lastCheckSection || row != lastCheckRow) {
        tickEntry(section, row);
        if (table_) table_->reloadData();
    }
    if (!pendingItem || !bLoaded(*entry) || !entry->pProperty) return;
    // Type 3 shows all properties. An entry whose only property is a List goes straight to its
    // options as type 0, a MultiList as type 1. A single text, or two lists, still gets type 3.
    int tableType = 3;
    if (propertiesIn(entry->pProperty) == 1) {
        const PropertyKind kind = propertyKind(*entry->pProperty);
        if (kind == PropertyKind::List) tableType = 0;
        else if (kind == PropertyKind::MultiList) tableType = 1;
    }
    auto page = kit::make<ScenarioEditViewController>(3, tableType == 3);
    page->iTableType = tableType;
    page->scenarioRootController = scenarioRootController;
    page->scenarioEditViewContrl = std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    page->detailViewContrl = detailViewContrl;
    page->pScenarioRule = pScenarioRule;
    // A plain pointer: the child edits the pending item in place, so this page must keep the item
    // alive while the child is open. It is released only when this page itself is left.
    page->pRuleSubItem = pendingItem.get();
    page->pProperty = entry->pProperty;
    page->pButtonText = text(entry->pName);
    page->parentSection = parentSection;
    page->parentRow = row;
    // Must be set before the push, whose itemsWillDisappear would otherwise have to be told apart
    // from going back.
    iViewState = 1;
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

// Leaving backwards with a ticked row: the pending item joins the rule unless a value is empty.
void ScenarioEditViewController::applyAction() {
    // Nothing ticked means nothing to add, so leaving the page without a choice changes no rule.
    if (lastCheckRow < 0 || !pendingItem || !pScenarioRule) return;
    // The returned text is not used. choiceCell likewise composes the text before it asks
    // bIncomplete, so keep the two calls in this order.
    composePropertyString(*pendingItem, true);
    if (bIncomplete(*pendingItem)) {
        if (auto* nav = navigationController()) alertOver(*nav, kit::localized("Invalid data!"));
        else alertOver(*this, kit::localized("Invalid data!"));
        // The item stays in pendingItem, and itemsWillDisappear frees it right after.
        return;
    }
    auto page = detailViewContrl.lock();
    const _tagZKV_RuleTemplate* tmpl = page ? page->scenarioTemplate() : nullptr;
    // The detail page knows its template; if it is gone or has none, the template is looked up by
    // the rule's index.
    if (!tmpl) {
        auto root = rootController();
        tmpl = findTemplate(root ? root->getTemplate() : nullptr, pScenarioRule->templateIdx);
    }
    // Both fields are filled in while pendingItem still points to the record; release below
    // empties it.
    partIdx(*pendingItem) = uint8_t(parentSection);
    // The item only refers to the template's part and does not copy it. Null when no template was
    // found.
    pendingItem->pDefine = tmpl ? const_cast<_tagZKV_RuleKeyValue*>(templatePart(*tmpl, parentSection)) : nullptr;
    // Release hands the record to the rule. Without it the reset in itemsWillDisappear would free
    // an item the rule now holds.
    insertRuleItem(*pScenarioRule, pendingItem.release());
    if (page) page->setNeedReloadTable();
}

// ---------------------------------------------------------------------------------------------
// Values of a rule item (view type 3) and one property (view type 4)

const _tagZKV_RuleProperty* ScenarioEditViewController::pageProperty() const {
    // A values page opened without a property list falls back on the definitions stored with the
    // item.
    if (iViewType == 3 && !pProperty && pRuleSubItem) return pRuleSubItem->pPropertyDef;
    return pProperty;
}

// The value node a page edits: the single-property values page edits the item's first value.
_tagZKV_RuleKeyValue* ScenarioEditViewController::valueNode(const _tagZKV_RuleProperty* property) const {
    if (!pRuleSubItem || !property) return nullptr;
    // Taken by position, while the other pages search by the property's name.
    if (iViewType == 3 && iTableType != 3) return pRuleSubItem->pValueList;
    return findValue(pRuleSubItem->pValueList, text(property->pName));
}

// Section n is the n-th property, the same order in which editValues_ is filled.
const _tagZKV_RuleProperty* ScenarioEditViewController::propertyAt(int section) const {
    const _tagZKV_RuleProperty* p = pageProperty();
    for (int i = 0; p && i < section; ++i) p = p->pNext;
    return p;
}

// The options' ticks (single-property pages) or the controls' values (all-properties page) from
// the item's current values.
void ScenarioEditViewController::loadEditValues() {
    if (iViewType == 3 && iTableType == 3) {
        editValues_.clear();
        // Each property adds one entry, even an empty one, so that the section number can index
        // editValues_.
        for (const _tagZKV_RuleProperty* p = pageProperty(); p; p = p->pNext) {
            const std::optional<std::string> current = shownValue(valueNode(p));
            std::optional<std::string> shown;
            switch (propertyKind(*p)) {
            case PropertyKind::Switch: {
                // Needs two options: the second stands for on, the first for off. With values 0
                // and 1, a stored "1" shows on, while "0", a missing value or anything else shows
                // off.
                const std::vector<Option> options = optionList(text(p->pText));
                if (options.size() >= 2 && text(p->pText).find(':') != std::string_view::npos)
                    shown = current == options[1].value ? options[1].value : options[0].value;
                break;
            }
            case PropertyKind::Bar:
            case PropertyKind::Number: {
                const NumberRange range = numberRange(*p);
                // A missing, unreadable or out-of-range value is shown as the minimum: for a range
                // of 1 to 10, "7" stays 7 and "25" becomes 1. Since that differs from the stored
                // text, going back from an editable page writes it.
                const std::optional<int> v = current ? wholeNumber(*current) : std::nullopt;
                shown = std::to_string(v && *v >= range.min && *v <= range.max ? *v : range.min);
                break;
            }
            case PropertyKind::Base64Text:
            case PropertyKind::Text: shown = current.value_or(""); break;
            // List, MultiList and Receivers get no entry. Pages of their own write them, and
            // commitAllProperties must not overwrite the result.
            default: break;
            }
            editValues_.push_back(shown);
        }
        return;
    }
    const _tagZKV_RuleProperty* property = pageProperty();
    options_ = property ? optionList(text(property->pText)) : std::vector<Option>{};
    const std::optional<std::string> current = shownValue(valueNode(property));
    if (property && propertyKind(*property) == PropertyKind::MultiList) {
        // No value means all options are ticked, which matches the labels chosenOptionLabels shows
        // for it.
        const std::vector<std::string> chosen = current ? splitText(*current, ',') : std::vector<std::string>{};
        // A filled array is also what tells optionCell, optionSelect and commitOptions that
        // several ticks are allowed.
        checkMultiListArray.clear();
        for (const Option& o : options_) {
            const bool on = !current || std::find(chosen.begin(), chosen.end(), o.value) != chosen.end();
            checkMultiListArray.push_back(on ? "1" : "0");
        }
        return;
    }
    lastCheckSection = 0;
    // With no value the first option is preselected, and committing the page stores it.
    lastCheckRow = options_.empty() ? -1 : 0;
    if (current) {
        lastCheckRow = -1;  // a value matching no option ticks nothing
        for (size_t i = 0; i < options_.size(); ++i)
            if (options_[i].value == *current) {
                lastCheckRow = int(i);
                break;
            }
    }
}

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::optionCell(kit::IndexPath indexPath) {
    auto cell = kit::make<kit::TableViewCell>();
    const size_t row = size_t(indexPath.row);
    if (row >= options_.size()) return cell;
    cell->textLabel().setText(options_[row].label);
    // Decides between the array of marks and the single lastCheckRow.
    const bool multi = !checkMultiListArray.empty();
    const bool ticked = multi ? row < checkMultiListArray.size() && checkMultiListArray[row] == "1"
                              : indexPath.row == lastCheckRow;
    if (ticked) cell->setAccessoryType(kit::TableViewCell::Accessory::Checkmark);
    // A rule that cannot be edited still shows its ticks, but its rows take no taps.
    if (!editable()) {
        cell->setUserInteractionEnabled(false);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    }
    return cell;
}

// A MultiList tap flips one mark. A List tap moves the single tick, and tapping the ticked row
// again does nothing, so a List cannot be unticked.
void ScenarioEditViewController::optionSelect(int row) {
    if (!editable() || row < 0 || size_t(row) >= options_.size()) return;
    if (!checkMultiListArray.empty()) {
        std::string& mark = checkMultiListArray[size_t(row)];
        if (mark == "1") {
            // The last ticked option stays ticked.
            if (std::count(checkMultiListArray.begin(), checkMultiListArray.end(), "1") <= 1) return;
            mark = "0";
        } else {
            mark = "1";
        }
    } else {
        if (row == lastCheckRow) return;
        lastCheckRow = row;
    }
    if (table_) table_->reloadData();
}

// Writes the ticks back in the form loadEditValues reads. Marks 1, 0, 1 over the values a, b, c
// become "a,c".
void ScenarioEditViewController::commitOptions() {
    _tagZKV_RuleKeyValue* node = valueNode(pageProperty());
    if (!node) return;
    std::string chosen;
    if (!checkMultiListArray.empty()) {
        for (size_t i = 0; i < options_.size() && i < checkMultiListArray.size(); ++i) {
            if (checkMultiListArray[i] != "1") continue;
            if (!chosen.empty()) chosen += ",";
            chosen += options_[i].value;
        }
    } else {
        // No tick means the stored value matched no option and the user chose none; that value is
        // kept.
        if (lastCheckRow < 0 || size_t(lastCheckRow) >= options_.size()) return;
        chosen = options_[size_t(lastCheckRow)].value;
    }
    // An equal value is not written, which spares the pages above a redraw. An empty value differs
    // from the preselected option, so that one is stored.
    if (chosen == text(node->pValue)) return;
    setValue(*node, chosen);
    markChanged();
}

// ---------------------------------------------------------------------------------------------
// All properties of a rule item (view type 3, table type 3)

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::propertyCell(int section) {
    auto cell = kit::make<kit::TableViewCell>();
    const _tagZKV_RuleProperty* property = propertyAt(section);
    if (!property) return cell;
    const double width = table_ ? table_->bounds().width() : view()->bounds().width();
    const PropertyKind kind = propertyKind(*property);
    const std::optional<std::string> current = shownValue(valueNode(property));
    // Two sources: rows edited in place show editValues_, which holds input not yet committed,
    // while list and receiver rows show the record, because their own pages have already written
    // to it.
    const std::optional<std::string> shown = size_t(section) < editValues_.size() ? editValues_[size_t(section)]
                                                                                   : std::nullopt;
    std::weak_ptr<ScenarioEditViewController> weak =
        std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    kit::View& content = cell->contentView();
    switch (kind) {
    case PropertyKind::List:
    case PropertyKind::MultiList:
        content.addSubview(rowLabel({15, 8, width - 80, 30},
                                     chosenOptionLabels(optionList(text(property->pText)), current,
                                                  kind == PropertyKind::MultiList),
                                     16, kit::Color::black(), kLabelTag));
        cell->setAccessoryType(kit::TableViewCell::Accessory::DetailButton);
        // Returns ahead of the editable check at the end, so the options can still be opened and
        // looked at in a read-only rule; optionSelect refuses changes there.
        return cell;
    case PropertyKind::Switch: {
        const std::vector<Option> options = optionList(text(property->pText));
        // The first option's label stands left of the switch and the second's right of it, on the
        // side of the state each one means.
        content.addSubview(rowLabel({15, 8, 90, 30}, options.empty() ? "" : options[0].label, 16, kit::Color::black(),
                                     kLabelTag));
        auto control = kit::make<kit::Switch>(kit::Point{110, 7});
        control->setTag(kSwitchTag);
        control->setOn(shown && options.size() >= 2 && *shown == options[1].value);
        // The options are captured by value because the local list is gone when the switch is
        // used.
        control->addAction(kit::ValueChanged, [weak, section, options](kit::Control& c) {
            auto self = weak.lock();
            if (!self || options.size() < 2 || size_t(section) >= self->editValues_.size()) return;
            // Moves the user out of any text field of another row before the new value is stored.
            self->view()->endEditing(true);
            self->editValues_[size_t(section)] = options[static_cast<kit::Switch&>(c).isOn() ? 1 : 0].value;
        });
        content.addSubview(control);
        content.addSubview(rowLabel({170, 8, width - 185, 30}, options.size() >= 2 ? options[1].label : "", 16,
                                     kit::Color::black(), kSecondLabelTag));
        break;
    }
    case PropertyKind::Bar:
    case PropertyKind::Number: {
        const NumberRange range = numberRange(*property);
        const std::string value = shown.value_or(std::to_string(range.min));
        auto number = rowLabel({15, 8, 50, 30}, value, 16, kit::Color::black(), kLabelTag);
        content.addSubview(number);
        // Held weakly, so the handler does not keep the label of a discarded cell.
        std::weak_ptr<kit::Label> weakNumber = number;
        // Shared by slider and stepper: stores the number as text for commitAllProperties and
        // updates the label directly, without reloading the table under the user's finger.
        auto changed = [weak, weakNumber, section](int v) {
            auto self = weak.lock();
            if (!self || size_t(section) >= self->editValues_.size()) return;
            self->view()->endEditing(true);
            self->editValues_[size_t(section)] = std::to_string(v);
            if (auto label = weakNumber.lock()) label->setText(std::to_string(v));
        };
        const double v = wholeNumber(value).value_or(range.min);
        // A bar slides, a number steps; both hold the range and report whole values.
        auto place = [&]<typename Control>(std::shared_ptr<Control> control, const kit::Rect& frame, int tag) {
            control->setFrame(frame);
            control->setTag(tag);
            // The range is set before the value; a control that clamps would otherwise measure the
            // value against its default range.
            control->minimumValue = range.min;
            control->maximumValue = range.max;
            control->setValue(v);
            // The cast drops the fraction, so a slider at 7.9 stores "7".
            control->addAction(kit::ValueChanged,
                               [changed](kit::Control& c) { changed(int(static_cast<Control&>(c).value())); });
            content.addSubview(control);
        };
        if (kind == PropertyKind::Bar)
            place(kit::make<kit::Slider>(), {70, 8, width - 90, 31}, kSliderTag);
        else
            place(kit::make<kit::Stepper>(), {width - 114, 8, 94, 29}, kStepperTag);
        break;
    }
    case PropertyKind::Receivers: {
        auto field = kit::make<ItemPropertyField>(kit::Rect{15, 7, width - 80, 32});
        field->cellSection = section;
        field->setTag(kTextFieldTag);
        field->setText(current.value_or(""));
        // The field only displays the list; the addresses are changed on the page the row opens.
        field->setEnabled(false);
        content.addSubview(field);
        cell->setAccessoryType(kit::TableViewCell::Accessory::DetailButton);
        return cell;
    }
    case PropertyKind::Base64Text:
    case PropertyKind::Text: {
        auto field = kit::make<ItemPropertyField>(kit::Rect{15, 7, width - 30, 32});
        field->cellSection = section;
        field->setTag(kTextFieldTag);
        field->setPlaceholder(kit::localized("Required"));
        field->returnKeyType = kit::TextField::ReturnKey::Done;
        field->setText(shown.value_or(""));
        field->setDelegate(weak);
        // Each change is recorded at once, so a cell rebuilt by a reload shows the text typed so
        // far.
        field->addAction(kit::EditingChanged, [weak, section](kit::Control& c) {
            auto self = weak.lock();
            if (!self || size_t(section) >= self->editValues_.size()) return;
            self->editValues_[size_t(section)] = static_cast<kit::TextField&>(c).text();
        });
        content.addSubview(field);
        break;
    }
    default: break;
    }
    // Rows with controls change the rule: only an editable one.
    if (!editable()) cell->setUserInteractionEnabled(false);
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    return cell;
}

// The remaining kinds are edited by the controls inside their rows, so a tap beside the control
// does nothing.
void ScenarioEditViewController::propertySelect(int section) {
    const _tagZKV_RuleProperty* property = propertyAt(section);
    if (!property) return;
    const PropertyKind kind = propertyKind(*property);
    if (kind == PropertyKind::List || kind == PropertyKind::MultiList || kind == PropertyKind::Receivers)
        openPropertyPage(section);
}

// A List or MultiList property's page, or the receiver list of the e-mail property.
void ScenarioEditViewController::openPropertyPage(int section) {
    const _tagZKV_RuleProperty* property = propertyAt(section);
    auto root = rootController();
    if (!property || !root) return;
    auto* nav = navigationController();
    auto self = std::static_pointer_cast<ScenarioEditViewController>(shared_from_this());
    const PropertyKind kind = propertyKind(*property);
    if (kind == PropertyKind::Receivers) {
        auto list = kit::make<ScenarioViewController>(root->sharedHost(), 1);
        list->scenarioRootController = root;
        // Gives the receiver list its way back to this page, as the option page below gets it.
        list->scenarioEditViewContrl = self;
        list->detailViewContrl = detailViewContrl;
        list->pScenarioRule = pScenarioRule;
        list->pRuleSubItem = pRuleSubItem;
        list->pProperty = property;
        list->parentSection = parentSection;
        iViewState = 1;
        if (nav) nav->pushViewController(list, true);
        return;
    }
    // The detail button arrives here without passing propertySelect, so the kind is checked again.
    if (kind != PropertyKind::List && kind != PropertyKind::MultiList) return;
    auto page = kit::make<ScenarioEditViewController>(4, false);
    page->iTableType = kind == PropertyKind::MultiList ? 1 : 0;
    page->scenarioRootController = scenarioRootController;
    // The opener that markChanged will flag, so this page redraws the row with the new labels.
    page->scenarioEditViewContrl = self;
    page->detailViewContrl = detailViewContrl;
    page->pScenarioRule = pScenarioRule;
    page->pRuleSubItem = pRuleSubItem;
    page->pProperty = property;
    // Handed on unchanged: the child works on the same part of the rule.
    page->parentSection = parentSection;
    page->parentRow = section;
    iViewState = 1;
    if (nav) nav->pushViewController(page, true);
}

void ScenarioEditViewController::commitAllProperties() {
    bool changed = false;
    int section = 0;
    // The counter runs beside the list and must advance for skipped properties too, or later
    // values would go to the wrong node. The for statement's step takes care of that at each
    // continue.
    for (const _tagZKV_RuleProperty* p = pageProperty(); p; p = p->pNext, ++section) {
        if (size_t(section) >= editValues_.size() || !editValues_[size_t(section)]) continue;
        _tagZKV_RuleKeyValue* node = valueNode(p);
        // A property without a value node has no place to store its input and is passed over.
        if (!node) continue;
        const std::string& value = *editValues_[size_t(section)];
        // Rows left as they were are not rewritten, and markChanged runs once at the end only if
        // something differed.
        if (value == text(node->pValue)) continue;
        // An emptied text leaves the property without a value.
        setValue(*node, value.empty() ? std::nullopt : std::optional<std::string>(value));
        changed = true;
    }
    if (changed) markChanged();
}

// ---------------------------------------------------------------------------------------------
// Text input

bool ScenarioEditViewController::itemShouldChange(kit::TextField& field, kit::TextRange range,
                                                  const std::string& replacement) {
    const std::string& old = field.text();
    const size_t from = std::min(range.location, old.size());
    // Builds the text as it would be after the change: "abcd" with 2 bytes from position 1
    // replaced by "X" gives "aXd". The bounds keep a range beyond the end from reaching outside
    // the text.
    const std::string changed = old.substr(0, from) + replacement + old.substr(std::min(old.size(), from + range.length));
    if (iViewType == 3 && iTableType == 3) {
        // The Return key passes without counting as text.
        if (replacement == "\n") return true;
        auto* own = dynamic_cast<ItemPropertyField*>(&field);
        const _tagZKV_RuleProperty* property = own ? propertyAt(own->cellSection) : nullptr;
        if (!property) return true;
        // A negative maximum counts as 0.
        const size_t limit = size_t(std::max(0, maxLen(*property)));
        // Refuses only growth: with a limit of 5, an old text of 8 characters may still be
        // shortened to 7.
        if (typedCharacters(changed) > limit && typedCharacters(changed) > typedCharacters(old)) return false;
        // Only the inserted part is searched, so a text that already holds the character can still
        // be edited.
        if (!definitionBegins(property->pText, "B64_STR") && replacement.find('&') != std::string::npos) return false;
        return true;
    }
    if (iViewType == 5) {
        if (replacement.find('&') != std::string::npos) return false;
        // Judges the address while it is typed but does not block it, since an unfinished address
        // is invalid too. The final test comes when the page is left.
        field.setTextColor(isValidEmail(changed) ? kit::Color::black() : kit::Color::red());
    }
    return true;
}

void ScenarioEditViewController::itemEndEditing(kit::TextField& field) {
    // The receiver field is not of this type and is ignored here; itemsWillDisappear reads it
    // directly.
    auto* own = dynamic_cast<ItemPropertyField*>(&field);
    if (!own || size_t(own->cellSection) >= editValues_.size()) return;
    editValues_[size_t(own->cellSection)] = field.text();
}

// ---------------------------------------------------------------------------------------------
// Receivers: the device's address book (view type 4, table type 2) and a new address (5)

std::shared_ptr<kit::TableViewCell> ScenarioEditViewController::addressCell(int row) {
    auto cell = kit::make<kit::TableViewCell>();
    auto root = rootController();
    auto* a = root ? root->getEmailList() : nullptr;
    for (int i = 0; a && i < row; ++i) a = a->pNext;
    if (!a) return cell;
    cell->textLabel().setText(std::string(text(a->pText)));
    const std::optional<std::string> list = shownValue(valueNode(pProperty));
    const std::vector<std::string> present = list ? splitText(*list, ';') : std::vector<std::string>{};
    // An address already in the property's list is grey and locked, whatever its bFlag. The others
    // show a checkmark from bFlag.
    if (std::find(present.begin(), present.end(), text(a->pText)) != present.end()) {
        cell->textLabel().setTextColor(kit::Color::lightGray());
        cell->setUserInteractionEnabled(false);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    } else if (a->bFlag) {
        cell->setAccessoryType(kit::TableViewCell::Accessory::Checkmark);
    }
    return cell;
}

void ScenarioEditViewController::addressSelect(int row) {
    auto root = rootController();
    auto* a = root ? root->getEmailList() : nullptr;
    for (int i = 0; a && i < row; ++i) a = a->pNext;
    if (!a) return;
    const std::optional<std::string> list = shownValue(valueNode(pProperty));
    const std::vector<std::string> present = list ? splitText(*list, ';') : std::vector<std::string>{};
    // Repeats the test of addressCell, so an address already in the list never gets its flag
    // switched here.
    if (std::find(present.begin(), present.end(), text(a->pText)) != present.end()) return;
    // The tick is kept in the root's record, not in this page, and is collected from there when
    // the page is left.
    a->bFlag = a->bFlag ? 0 : 1;
    if (table_) table_->reloadData();
}

// Appends addresses to the property's receiver list within its maxLen; the receiver list redraws.
void ScenarioEditViewController::commitReceivers(const std::string& addresses) {
    _tagZKV_RuleKeyValue* node = valueNode(pProperty);
    if (!node || !pProperty) return;
    // Works on a copy; the node is written only after addReceivers reports success, so a refused
    // addition leaves the stored list whole.
    std::string list(text(node->pValue));
    switch (addReceivers(list, addresses, maxLen(*pProperty))) {
    case ReceiverAdd::AlreadyThere: return;
    case ReceiverAdd::TooMany:
        // Called while the page is being left, so the alert goes over the navigation controller if
        // there is one.
        if (auto* nav = navigationController()) alertOver(*nav, kit::localized("Too many receivers!"));
        else alertOver(*this, kit::localized("Too many receivers!"));
        return;
    case ReceiverAdd::Added: break;
    }
    setValue(*node, list);
    // Flags the receiver list that opened this page, which is reached through parentController
    // rather than through markChanged.
    if (auto opener = parentController.lock()) opener->isNeedReloadTable = true;
}

}  // namespace analytics
