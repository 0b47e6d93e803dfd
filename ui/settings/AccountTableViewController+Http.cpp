// The account form's modes 5 and 7: HTTP notification of plate or face events.
#include "ui/settings/AccountTableViewController.h"

#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/settings/CheckListController.h"
#include "ui/settings/DetailTableViewController.h"

namespace httpform {

// Tags tie a control to the value it edits. Alias rows add their row number to a base, so row 2
// has its text field at 2002 and its remove button at 3002; httpDidEndEditing and
// aliasRemoveAction subtract the base to get the index back. The bases must stay far enough apart
// for the ranges not to meet, and the field tags must agree with those httpTypingAllowed goes by.
enum : int {
    kHttpPostData = 1000,
    kHttpURL = 1001,
    kHttpUser = 1002,
    kHttpPassword = 1003,
    kHttpAliasValue = 2000,
    kHttpAliasRemove = 3000,
    kHttpAliasAdd = 4000,
    kHttpMethod = 100,
};

constexpr double kHttpMargin = 15;

// The sections are worked out afresh from the edit state at each call, so a section number holds
// only for the state it was asked with. Code that changes the state therefore reloads the table.
std::vector<settings::HttpSection> sectionsOf(const settings::HttpEdit& edit) { return settings::httpSections(edit); }

}  // namespace httpform

using namespace httpform;

// Mode 7 reads its values through the face list, the other mode through the detail form. The
// lookups capture the locked parent by reference, which holds because load calls them only before
// it returns. With the parent gone every key answers none and the form opens empty.
void AccountTableViewController::httpViewDidLoad() {
    const bool face = iMode == 7;
    vm_log("AccountTableViewController: HTTP notification form, mode %d", iMode);
    if (face) {
        auto list = faceParentView.lock();
        httpEdit.load(true, [&list](const std::string& key) {
            return list ? list->getHttpValue(key) : std::optional<std::string>();
        });
    } else {
        auto form = detailParentView.lock();
        httpEdit.load(false, [&form](const std::string& key) {
            return form ? form->getHttpValue(key) : std::optional<std::string>();
        });
    }
}

int AccountTableViewController::httpSectionCount() const { return int(sectionsOf(httpEdit).size()); }

// Row counts follow the same section list as httpHeader and httpCell; a section outside it has no
// rows.
int AccountTableViewController::httpRows(int section) const {
    const auto sections = sectionsOf(httpEdit);
    if (section < 0 || size_t(section) >= sections.size()) return 0;
    switch (sections[size_t(section)]) {
    case settings::HttpSection::Account: return 2;
    case settings::HttpSection::Alias: {
        const size_t chosen = httpEdit.chosen().size();
        // One more row carries the add button while something is left to choose: 2 chosen of 5
        // offered gives 3 rows, 5 of 5 gives 5. With nothing chosen the add row is there even if
        // nothing is offered.
        return int(chosen) + (chosen == 0 || chosen < httpEdit.offered().size() ? 1 : 0);
    }
    default: return 1;
    }
}

std::string AccountTableViewController::httpHeader(int section) const {
    const auto sections = sectionsOf(httpEdit);
    if (section < 0 || size_t(section) >= sections.size()) return {};
    switch (sections[size_t(section)]) {
    case settings::HttpSection::PostData: return kit::localized("POST Data");
    case settings::HttpSection::URL: return kit::localized("URL");
    case settings::HttpSection::Account: return kit::localized("Account");
    case settings::HttpSection::Alias: return kit::localized("Alias");
    default: return {};  // the method row speaks for itself
    }
}

// Builds a new cell at each call and fills it from httpEdit alone. Text that has not yet gone
// through httpDidEndEditing is therefore lost from view when the table reloads.
std::shared_ptr<kit::TableViewCell> AccountTableViewController::httpCell(kit::IndexPath ip) {
    const auto sections = sectionsOf(httpEdit);
    if (ip.section < 0 || size_t(ip.section) >= sections.size()) return kit::make<kit::TableViewCell>();
    const double width = table_ ? table_->bounds().width() : 320;
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The handlers hold the form weakly, since the form's table owns the cells and a strong
    // capture would keep the form alive through its own buttons. Each handler tests the result
    // before using it.
    auto self = [weak] { return std::static_pointer_cast<AccountTableViewController>(weak.lock()); };
    switch (sections[size_t(ip.section)]) {
    case settings::HttpSection::Method: {
        const std::vector<std::string> methods = httpEdit.methods();
        // Up to two methods are shown as segments in the row; three or more get a row with the
        // current method and a button that opens a list.
        if (methods.size() < 3) {
            std::vector<std::string> titles = methods.empty() ? std::vector<std::string>{"GET", "POST"} : methods;
            // A single method is padded with a blank second segment: {"GET"} becomes {"GET", ""}.
            // Tapping the blank gives index 1, which segmentAction finds outside the one-entry
            // list, so the method stays as it was.
            if (titles.size() < 2) titles.push_back(methods.empty() ? "POST" : "");
            auto cell = segmentCell(kit::localized("Method"), kHttpMethod, titles, -1);
            if (auto* segment = cell->contentView().viewWithTagAs<kit::SegmentedControl>(kHttpMethod)) {
                // The actions are cleared before the selection is set and the form's own is added
                // after it, so showing the current method cannot run segmentAction, which reloads
                // the table and would build this cell again.
                segment->removeActions(kit::ValueChanged);
                // The match ignores case, so a device value "post" still selects "POST".
                for (size_t i = 0; i < titles.size(); ++i)
                    if (device::equalsNoCase(titles[i], curHttpMethod())) segment->setSelectedSegmentIndex(int(i));
                segment->addAction(kit::ValueChanged, [self](kit::Control& control) {
                    auto form = self();
                    if (auto* s = dynamic_cast<kit::SegmentedControl*>(&control); form && s) form->segmentAction(*s);
                });
            }
            return cell;
        }
        auto cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Value1);
        cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        cell->textLabel().setText(kit::localized("Method"));
        cell->detailTextLabel().setText(curHttpMethod());
        auto detail = kit::make<kit::Button>(kit::Button::Type::DetailDisclosure);
        detail->setTag(kHttpMethod);
        detail->addAction(kit::TouchUpInside, [self](kit::Control&) {
            if (auto form = self()) form->MethodPressed();
        });
        cell->setAccessoryView(detail);
        return cell;
    }
    case settings::HttpSection::PostData:
        return fieldCell("", kHttpPostData, httpEdit.editPostData.value_or(""), 0);
    case settings::HttpSection::URL: {
        auto cell = fieldCell("", kHttpURL, httpEdit.editURL.value_or(""), 0);
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(kHttpURL)) {
            field->keyboardType = kit::TextField::KeyboardType::URL;
            field->setPlaceholder("http://192.0.2.10/event");
        }
        return cell;
    }
    case settings::HttpSection::Account: {
        // httpRows gives this section two rows: 0 is the user name, 1 the password.
        const int tag = ip.row == 0 ? kHttpUser : kHttpPassword;
        auto cell = fieldCell(kit::localized(ip.row == 0 ? "Username" : "Password"), tag,
                              (ip.row == 0 ? httpEdit.editUsername : httpEdit.editPassword).value_or(""), 100);
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(tag))
            field->keyboardType = kit::TextField::KeyboardType::ASCIICapable;
        return cell;
    }
    case settings::HttpSection::Alias: {
        const std::vector<std::string> chosen = httpEdit.chosen();
        // The row after the last chosen alias is the add row: with 2 chosen, rows 0 and 1 edit
        // aliases and row 2 holds the button.
        if (size_t(ip.row) >= chosen.size()) {
            auto cell = kit::make<kit::TableViewCell>();
            cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
            auto add = kit::make<kit::Button>(kit::Rect(kHttpMargin, 7, 30, 30));
            add->setImage(kit::Image::named("edit_add"));
            add->setTag(kHttpAliasAdd);
            add->addAction(kit::TouchUpInside, [self](kit::Control&) {
                if (auto form = self()) form->aliasAddAction();
            });
            cell->contentView().addSubview(add);
            return cell;
        }
        const std::string& alias = chosen[size_t(ip.row)];
        const auto value = httpEdit.dicEditAlias.find(alias);
        // Only the label is localized; the value table stays keyed by the alias as the device
        // names it.
        auto cell = fieldCell(kit::localized(alias), kHttpAliasValue + ip.row,
                              value == httpEdit.dicEditAlias.end() ? "" : value->second, 110);
        // The field gives up 40 points of width for the 30-point remove button and a gap beside
        // it.
        if (auto* field = cell->contentView().viewWithTagAs<kit::TextField>(kHttpAliasValue + ip.row)) {
            kit::Rect frame = field->frame();
            frame.size.width -= 40;
            field->setFrame(frame);
        }
        auto remove = kit::make<kit::Button>(kit::Rect(width - kHttpMargin - 30, 7, 30, 30));
        remove->setImage(kit::Image::named("edit_remove"));
        remove->setTag(kHttpAliasRemove + ip.row);
        // The tag is fixed when the cell is built. It stays right because aliasRemoveAction and
        // appendAliasParam reload the table, which numbers the rows anew.
        const int tag = kHttpAliasRemove + ip.row;
        remove->addAction(kit::TouchUpInside, [self, tag](kit::Control&) {
            if (auto form = self()) form->aliasRemoveAction(tag);
        });
        cell->contentView().addSubview(remove);
        return cell;
    }
    }
    return kit::make<kit::TableViewCell>();
}

// The rules judge the text as it would stand after the change, together with the typed piece
// itself.
bool AccountTableViewController::httpShouldChange(kit::TextField& field, kit::TextRange range,
                                                  const std::string& replacement) {
    return settings::httpTypingAllowed(field.tag(), kit::textReplacing(field.text(), range, replacement),
                                       replacement);
}

// Stores a finished field in httpEdit, from which cells and the command are made. An emptied post
// data, URL or account field is kept as a present but empty text, whereas an emptied alias loses
// its entry.
void AccountTableViewController::httpDidEndEditing(kit::TextField& field) {
    const std::string& typed = field.text();
    switch (field.tag()) {
    case kHttpPostData: httpEdit.editPostData = typed; return;
    case kHttpURL: httpEdit.editURL = typed; return;
    case kHttpUser: httpEdit.editUsername = typed; return;
    case kHttpPassword: httpEdit.editPassword = typed; return;
    default: break;
    }
    // Only tags from 2000 up to 2999 are alias values: 2003 means the fourth chosen alias. An
    // index past the chosen list belongs to no alias and its text is dropped.
    if (field.tag() < kHttpAliasValue || field.tag() >= kHttpAliasRemove) return;
    const std::vector<std::string> chosen = httpEdit.chosen();
    const size_t at = size_t(field.tag() - kHttpAliasValue);
    if (at >= chosen.size()) return;
    // Erasing first means a cleared field leaves no entry behind, and httpCommand then reports the
    // alias as having no value.
    httpEdit.dicEditAlias.erase(chosen[at]);
    if (!typed.empty()) httpEdit.dicEditAlias[chosen[at]] = typed;
}

// --- Method.

std::string AccountTableViewController::curHttpMethod() const { return httpEdit.editMethod.value_or(""); }

std::vector<std::string> AccountTableViewController::getHttpMethodList() const { return httpEdit.methods(); }

// The index is read before the keyboard is hidden, so nothing that ending an edit sets off can
// change it. The table is reloaded even when the index names no method, which puts the selection
// back to the stored one.
void AccountTableViewController::segmentAction(kit::SegmentedControl& control) {
    const std::vector<std::string> methods = httpEdit.methods();
    const int index = control.selectedSegmentIndex();
    hideVirtualKeyBoard();
    if (index >= 0 && size_t(index) < methods.size()) httpEdit.editMethod = methods[size_t(index)];
    if (table_) table_->reloadData();
}

// Choosing the method already set leaves the table alone. Unlike the segment's match, this
// comparison heeds case.
void AccountTableViewController::setHttpMethod(const std::string& method) {
    if (method == curHttpMethod()) return;
    httpEdit.editMethod = method;
    if (table_) table_->reloadData();
}

// The pushed list gets this form as its accountParentView; dataKind tells it what to list, 26 here
// and 29 in aliasAddAction. Without a navigation controller nothing happens.
void AccountTableViewController::MethodPressed() {
    hideVirtualKeyBoard();
    auto* nav = navigationController();
    if (!nav) return;
    auto list = kit::make<CheckListController>();
    list->dataKind = 26;
    list->setTitle(kit::localized("HTTP Method"));
    list->accountParentView = std::static_pointer_cast<AccountTableViewController>(shared_from_this());
    nav->pushViewController(list, true);
}

// --- Aliases.

std::vector<std::string> AccountTableViewController::getAliasList() const { return httpEdit.offered(); }

std::vector<std::string> AccountTableViewController::getAliasParams() const { return httpEdit.chosen(); }

void AccountTableViewController::appendAliasParam(const std::string& alias) {
    httpEdit.appendAlias(alias);
    if (table_) table_->reloadData();
}

// Adds an alias directly when there is no choice to make: with A, B and C offered and A and B
// chosen, C goes in at once. While nothing is chosen yet the list opens even for a single offer.
void AccountTableViewController::aliasAddAction() {
    hideVirtualKeyBoard();
    const std::vector<std::string> chosen = httpEdit.chosen();
    std::vector<std::string> free;
    for (const std::string& alias : httpEdit.offered())
        if (std::find(chosen.begin(), chosen.end(), alias) == chosen.end()) free.push_back(alias);
    if (!chosen.empty() && free.size() == 1) return appendAliasParam(free.front());
    auto* nav = navigationController();
    if (!nav) return;
    auto list = kit::make<CheckListController>();
    list->dataKind = 29;
    list->accountParentView = std::static_pointer_cast<AccountTableViewController>(shared_from_this());
    nav->pushViewController(list, true);
}

// The keyboard goes first because alias texts are filed by row. A text stored after the removal
// would land under whichever alias had moved up into that row.
void AccountTableViewController::aliasRemoveAction(int tag) {
    hideVirtualKeyBoard();
    if (tag < kHttpAliasRemove) return;
    httpEdit.removeAlias(size_t(tag - kHttpAliasRemove));
    if (table_) table_->reloadData();
}

// --- Apply.

void AccountTableViewController::httpApply() {
    // The command is built from httpEdit and not from the fields, so an edit still open has to end
    // before httpCommand runs.
    hideVirtualKeyBoard();
    // httpCommand takes the state by reference and leaves the alias values trimmed in it, so the
    // form keeps the trimmed texts even when a check fails.
    settings::HttpCommand built = settings::httpCommand(httpEdit);
    // A failed check only shows its text: nothing is sent and the form keeps what was typed.
    if (!built.error.empty()) {
        showAlert(built.error);
        return;
    }
    send(built.command);
}
