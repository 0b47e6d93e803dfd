// The search bar above the device list and the name filter it drives: while it holds text the
// list shows filterArray, the items of the current source whose name contains the text.
#include "kit/Localized.h"
#include "kit/TextField.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeBars.h"
#include "ui/home/NameFilter.h"

namespace {

// An item holds one of three kinds of pointer. A null pointer fails its own test, falls through
// the others and gives an empty name, so the filter can run over any list without checking its
// items first.
std::string nameOf(const ListItem& item) {
    if (auto e = std::get_if<std::shared_ptr<AddrItem>>(&item); e && *e) return (*e)->name();
    if (auto g = std::get_if<std::shared_ptr<GroupItem>>(&item); g && *g) return (*g)->name;
    if (auto m = std::get_if<std::shared_ptr<MultiItem>>(&item); m && *m) return (*m)->name;
    return {};
}

}  // namespace

// Builds the field and nothing more; switchSearchView puts it into the view and makes room for it.
// A second call keeps the existing field and its text.
void AddressbookViewController::initSearchView() {
    if (searchBarView) return;
    // With the side bar out the table starts at the bar's right edge, and the field has to start
    // there too.
    const double x = bLeftBarShow ? table->frame().x() : 0;
    const double width = isPad() ? 320 : view()->bounds().width();
    // Below the navigation bar, where the list's rows begin.
    const double top = table->frame().y() + table->adjustedContentInset().top;
    searchBarView = kit::make<kit::TextField>(kit::Rect{x, top, width, 44});
    searchBarView->setTag(1);
    searchBarView->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    searchBarView->setPlaceholder(kit::localized("Search"));
    searchBarView->clearButtonMode = kit::TextField::ViewMode::WhileEditing;
    searchBarView->returnKeyType = kit::TextField::ReturnKey::Search;
    searchBarView->addAction(kit::EditingChanged, [this](kit::Control&) { searchTextDidChange(searchBarView->text()); });
    searchBarView->addAction(kit::EditingDidEndOnExit, [this](kit::Control&) { resignSearchView(); });
}

// Opening moves the table's top down by the field's height and shortens it by as much, so its
// lower edge stays put: y 0 and height 700 become 44 and 656. Closing reverses exactly that. The
// flag flips last, since both branches depend on its old value.
void AddressbookViewController::switchSearchView() {
    if (bSearchBarShow) {
        resetFilterStatus();
        if (searchBarView) {
            // The height is read before the field is released; the table needs it afterwards.
            const double h = searchBarView->frame().height();
            if (searchBarView->isFirstResponder()) searchBarView->resignFirstResponder();
            searchBarView->removeFromSuperview();
            searchBarView.reset();
            kit::Rect t = table->frame();
            t.origin.y -= h;
            t.size.height += h;
            table->setFrame(t);
        }
    } else {
        initSearchView();
        view()->addSubview(searchBarView);
        const double h = searchBarView->frame().height();
        kit::Rect t = table->frame();
        t.origin.y += h;
        t.size.height -= h;
        table->setFrame(t);
        // The user opened it to type.
        searchBarView->becomeFirstResponder();
    }
    bSearchBarShow = !bSearchBarShow;
}

void AddressbookViewController::resignSearchView() {
    if (bSearchBarShow && searchBarView && searchBarView->isFirstResponder()) searchBarView->resignFirstResponder();
}

// The two pick states come before the list mode: there the search runs over the items offered for
// picking. In folder mode with no folder open the source is empty, so nothing matches.
ListItems AddressbookViewController::filterSource() const {
    const int32_t state = iViewState();
    if (state == home::kStateExportPick || state == home::kStateAddToFolderPick) return exportList_;
    ListItems source;
    switch (listMode()) {
    case home::kModeAll:
        for (const auto& e : store_->list) source.push_back(e);
        break;
    case home::kModeFolders:
        if (curShowGroupItem_)
            for (const GroupChild& c : curShowGroupItem_->subItems) source.push_back(listItemOf(c));
        break;
    default:
        for (const auto& m : store_->multiList) source.push_back(m);
        break;
    }
    return source;
}

// Each edit filters the whole source again instead of narrowing the last result, so going back
// from "cam1" to "cam" brings back the items dropped before.
void AddressbookViewController::searchTextDidChange(const std::string& text) {
    if (text.empty()) {
        bIsFiltered = false;
        filterArray_.clear();
        reloadTable();
        updateExportButtonStatus();
        return;
    }
    bIsFiltered = true;
    filterArray_.clear();
    // The text is folded once, outside the loop, as it is the same for each item.
    const std::string folded = home::foldCase(text);
    for (const ListItem& item : filterSource())
        if (home::nameContainsFolded(nameOf(item), folded)) filterArray_.push_back(item);
    const int32_t state = iViewState();
    if (state != home::kStateExportPick && state != home::kStateAddToFolderPick && listMode() != home::kModeMulti)
        updateExportButtonStatus();
    reloadTable();
}
