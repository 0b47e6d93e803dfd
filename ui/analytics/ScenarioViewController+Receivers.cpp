// The e-mail receiver list of a rule item's property (view type 1): the addresses of the value,
// ";"-separated, with Add, Addressbook and Delete below. Its pages (a new receiver, the device's
// address book) append to the value and mark this list for reload.
#include "compat/Log.h"
#include "kit/Control.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/TableView.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/ScenarioEditViewController.h"
#include "ui/analytics/ScenarioViewController.h"

namespace analytics {

namespace {

constexpr double kReceiverBarHeight = 55, kReceiverPadButtonWidth = 138;

// A null button is skipped, so callers need not check whether the toolbar has been built yet.
void setReceiverButtonEnabled(kit::Button* button, bool on) {
    if (button) button->setEnabled(on);
}

}  // namespace

// Looks the node up by the property's name on each call instead of keeping a pointer. The node
// stays in the rule item's pValueList, so a change made through it changes the rule item itself.
// Callers must handle null.
_tagZKV_RuleKeyValue* ScenarioViewController::receiverValue() const {
    if (!pRuleSubItem || !pProperty) return nullptr;
    return findValue(pRuleSubItem->pValueList, text(pProperty->pName));
}

// Splits the stored text afresh on each call and drops empty pieces, so "a;;b;" gives the two rows
// a and b. The strings are copies: a change reaches the rule only when it is written back with
// setValue.
std::vector<std::string> ScenarioViewController::receivers() const {
    const _tagZKV_RuleKeyValue* node = receiverValue();
    std::vector<std::string> out;
    if (!node || !node->pValue || !*node->pValue) return out;
    for (std::string& one : splitText(node->pValue, ';'))
        if (!one.empty()) out.push_back(std::move(one));
    return out;
}

void ScenarioViewController::receiversDidLoad() {
    setTitle(std::string(text(pProperty ? pProperty->pName : nullptr)));
    const kit::Rect b = view()->bounds();
    // The table gives up the bar's height at the bottom: in a view 600 high it takes 545 and the
    // bar starts at y = 545.
    table_->setFrame({0, 0, b.width(), b.height() - kReceiverBarHeight});
    receiverBar_ = kit::make<kit::View>(kit::Rect{0, b.height() - kReceiverBarHeight, b.width(), kReceiverBarHeight});
    // The flexible top margin keeps the bar at the bottom edge when the view changes height.
    receiverBar_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleTopMargin);
    receiverBar_->setBackgroundColor(kit::Color{0, 0.56, 0.66, 1});
    // Three buttons share the full width on a phone, while on a pad each has a fixed width and
    // they line up from the left, ending at 414.
    const double w = host_->isPad() ? kReceiverPadButtonWidth : b.width() / 3;
    auto self = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    // The handlers are kept by buttons this controller owns, so a strong pointer in them would
    // form a cycle and the controller would never be freed.
    std::weak_ptr<ScenarioViewController> weak = self;
    struct Spec {
        std::shared_ptr<kit::Button>* slot;
        const char* image;
        const char* title;
        int tag;
        void (ScenarioViewController::*action)();
    };
    const Spec specs[] = {{&addButton, "addr_add", "Add", kReceiverAddTag, &ScenarioViewController::addReceiver},
                          {&addrButton, "emailaddr", "Addressbook", kReceiverAddressbookTag,
                           &ScenarioViewController::addfromAddressBook},
                          {&editButton, "trash", "Delete", kReceiverDeleteTag,
                           &ScenarioViewController::EditButtonPressed}};
    for (size_t i = 0; i < std::size(specs); ++i) {
        const Spec& s = specs[i];
        auto button = toolbarButton({w * double(i), 0, w, kReceiverBarHeight}, s.image, kit::localized(s.title));
        button->setTag(s.tag);
        // The action is captured by value because s refers to the local specs array, which is gone
        // by the time a button is tapped.
        button->addAction(kit::TouchUpInside, [weak, action = s.action](kit::Control&) {
            if (auto me = weak.lock()) ((*me).*action)();
        });
        receiverBar_->addSubview(button);
        *s.slot = button;
    }
    view()->addSubview(receiverBar_);
    // Runs after the loop because it reaches the buttons through the members the loop fills.
    updateReceiverButtons();
}

void ScenarioViewController::updateReceiverButtons() {
    auto owner = root();
    const bool writable = pScenarioRule && bEditable(*pScenarioRule) == 1;
    if (!writable) {
        setReceiverButtonEnabled(addButton.get(), false);
        setReceiverButtonEnabled(addrButton.get(), false);
        setReceiverButtonEnabled(editButton.get(), false);
        return;
    }
    const _tagZKV_RuleKeyValue* node = receiverValue();
    const std::string_view list = text(node ? node->pValue : nullptr);
    const int limit = pProperty ? maxLen(*pProperty) : 0;
    // A list at its length takes no more addresses.
    const bool full = !list.empty() && list.size() >= size_t(std::max(0, limit));
    setReceiverButtonEnabled(editButton.get(), !list.empty());
    setReceiverButtonEnabled(addButton.get(), !full);
    setReceiverButtonEnabled(addrButton.get(), !full && owner && owner->getEmailList());
}

void ScenarioViewController::receiversWillAppear() {
    // Ends the state 3 that pushReceiverPage sets while a page lies on top.
    iViewState = 0;
    if (!isNeedReloadTable) return;
    isNeedReloadTable = false;
    updateReceiverButtons();
    reloadTable();
    // Passes the reload on to the pages this list was opened with; one that no longer exists is
    // skipped.
    if (auto page = scenarioEditViewContrl.lock()) page->isNeedReloadTable = true;
    if (auto page = detailViewContrl.lock()) page->setNeedReloadTable();
}

void ScenarioViewController::receiversWillDisappear() {
    if (table_ && table_->isEditing()) table_->setEditing(false);
}

// Counts with the same split that receiverCell indexes, so row numbers and addresses agree.
int ScenarioViewController::receiverRows() { return int(receivers().size()); }

std::shared_ptr<kit::TableViewCell> ScenarioViewController::receiverCell(int row) {
    auto cell = kit::make<kit::TableViewCell>();
    const std::vector<std::string> all = receivers();
    if (row >= 0 && size_t(row) < all.size()) cell->textLabel().setText(all[size_t(row)]);
    cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
    return cell;
}

void ScenarioViewController::receiverEditPressed() {
    if (!table_) return;
    table_->setEditing(!table_->isEditing(), true);
}

// Splits the value, erases one entry and joins the rest again: deleting row 1 of "a;b;c" stores
// "a;c". Empty pieces in the old text disappear on the way.
void ScenarioViewController::receiverCommitDelete(int row) {
    if (!pScenarioRule || bEditable(*pScenarioRule) != 1) return;
    _tagZKV_RuleKeyValue* node = receiverValue();
    std::vector<std::string> all = receivers();
    if (!node || row < 0 || size_t(row) >= all.size()) return;
    all.erase(all.begin() + row);
    std::string joined;
    for (const std::string& one : all) joined += (joined.empty() ? "" : ";") + one;
    // Removing the last address clears the value to null instead of storing an empty text.
    setValue(*node, joined.empty() ? std::nullopt : std::optional<std::string>(joined));
    if (joined.empty() && table_) table_->setEditing(false);
    // A shorter list takes addresses again.
    auto owner = root();
    setReceiverButtonEnabled(editButton.get(), !joined.empty());
    setReceiverButtonEnabled(addButton.get(), true);
    setReceiverButtonEnabled(addrButton.get(), owner && owner->getEmailList());
    // Must follow setValue, since the rows are read from the stored value again.
    reloadTable();
    if (auto page = scenarioEditViewContrl.lock()) page->isNeedReloadTable = true;
    if (auto page = detailViewContrl.lock()) page->setNeedReloadTable();
}

// The new receiver page (view type 5).
void ScenarioViewController::addReceiver() { pushReceiverPage(kit::make<ScenarioEditViewController>(5, false)); }

// The device's address book (view type 4, table type 2), every address unticked.
void ScenarioViewController::addfromAddressBook() {
    auto owner = root();
    if (!owner) return;
    // The ticks live in the root's own list, so those from an earlier visit would otherwise still
    // be set.
    for (auto* a = owner->getEmailList(); a; a = a->pNext) a->bFlag = 0;
    auto page = kit::make<ScenarioEditViewController>(4, false);
    page->iTableType = 2;
    pushReceiverPage(page);
}

// A page adding to this list works on the same rule item and property.
void ScenarioViewController::pushReceiverPage(const std::shared_ptr<ScenarioEditViewController>& page) {
    auto owner = root();
    if (!owner) return;
    page->scenarioRootController = owner;
    page->parentController = std::static_pointer_cast<ScenarioViewController>(shared_from_this());
    page->scenarioEditViewContrl = scenarioEditViewContrl;
    page->detailViewContrl = detailViewContrl;
    // The page gets the same pointers, not copies, so what it writes to the value is what this
    // list reads on its return.
    page->pScenarioRule = pScenarioRule;
    page->pRuleSubItem = pRuleSubItem;
    page->pProperty = pProperty;
    page->parentSection = parentSection;
    iViewState = 3;
    // Pushed last, so that the page has all its fields before it can load its view.
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

}  // namespace analytics
