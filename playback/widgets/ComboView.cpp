/*
 * Runs a drop-down list on top of a table in which row 0 is the base row and the rows after it are
 * the choices. The table's adapter supplies rows from the combo's state and data source and hands
 * a tap to selectRow, which opens a closed list, or reports the chosen row and closes an open one.
 * Opening and closing change comboState_ and then reload the section, because the row count
 * follows from that state. setUp has to run first, since it creates the table and fills in the
 * delegate and data source.
 */
#include "playback/widgets/ComboView.h"

#include <algorithm>
#include <string>

#include "kit/Animation.h"
#include "playback/widgets/ModalView.h"

// The inner table's data source and delegate.
class ComboView::Table : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    explicit Table(ComboView& combo) : combo_(combo) {}

    // With three choices the table has four rows when open, and just the base row when closed.
    int numberOfRows(kit::TableView&, int) override { return combo_.comboState_ == 1 ? combo_.dropDownCount_ + 1 : 1; }

    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& table, kit::IndexPath ip) override {
        // Every row has its own reuse identifier, so a dequeued cell already holds the view built
        // for that row. A shared identifier could bring back another row's view.
        const std::string id = std::to_string(ip.section) + "_" + std::to_string(ip.row);
        std::shared_ptr<kit::TableViewCell> cell = table.dequeueReusableCell(id);
        if (cell) return cell;
        cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, id);
        cell->setBackgroundColor(kit::Color::clear());
        cell->setFrame({0, 0, table.bounds().width(), table.rowHeight()});
        kit::View& content = cell->contentView();
        const kit::Rect bounds = content.bounds();
        // Choices are numbered without the base row: table row 3 asks for choice 2.
        std::shared_ptr<kit::View> view = ip.row == 0 ? combo_.dataSource_->viewForBaseRow(combo_, bounds)
                                                      : combo_.dataSource_->viewForDropDownRow(combo_, bounds, ip.row - 1);
        if (view) {
            content.addSubview(view);
            cell->selectionStyle = kit::TableViewCell::SelectionStyle::None;
        } else {
            // A row for which the data source gives no view is marked with a grey border.
            content.setBorder(1, kit::Color::gray(0.83));
        }
        return cell;
    }

    void didSelectRow(kit::TableView& table, kit::IndexPath ip) override {
        combo_.selectRow(ip.row);
        table.deselectRow(ip, true);
    }

private:
    ComboView& combo_;
};

std::shared_ptr<ComboView> ComboView::create(const kit::Rect& frame, ComboViewDelegate* delegate,
                                             ComboViewDataSource* dataSource, std::optional<int> tag) {
    auto combo = kit::make<ComboView>();
    if (tag) combo->setTag(*tag);
    // The frame must be set before setUp, which takes its height as the height of one row.
    combo->setFrame(frame);
    combo->setUp(delegate, dataSource);
    return combo;
}

void ComboView::setUp(ComboViewDelegate* delegate, ComboViewDataSource* dataSource) {
    // Shared defaults that let the rest of the class call both pointers without null checks.
    static ComboViewDataSource silent;
    static ComboViewDelegate deaf;
    delegate_ = delegate ? delegate : &deaf;
    dataSource_ = dataSource ? dataSource : &silent;
    // No answer or a negative one counts as no choices.
    dropDownCount_ = std::max(0, dataSource_->numberOfDropDownRowsInComboView(*this).value_or(0));
    isDropDownModal_ = dataSource_->canModalDropDownInComboView(*this).value_or(false);
    isUseSeparator_ = dataSource_->useSeparatorInComboView(*this).value_or(false);
    if (isUseSeparator_) separatorColor_ = dataSource_->separatorColorInComboView(*this).value_or(kit::Color::clear());

    // Read before the frame grows below. A combo 30 high with 4 choices gets rows of 30 and a
    // frame of 150.
    const double rowHeight = bounds().height();
    table_ = kit::make<kit::TableView>(bounds(), kit::TableView::Style::Plain);
    adapter_ = std::make_shared<Table>(*this);
    table_->setDataSource(adapter_);
    table_->setTableDelegate(adapter_);
    table_->scrollEnabled = false;
    table_->setSectionHeaderHeight(0);
    table_->setSectionFooterHeight(0);
    table_->setRowHeight(rowHeight);
    table_->separatorStyle = kit::TableView::SeparatorStyle::None;
    table_->setBackgroundColor(kit::Color::clear());
    kit::Rect tall = frame();
    tall.size.height = rowHeight * (dropDownCount_ + 1);
    // The frame has the height of the open list even while it is closed; hitTest makes up for
    // that.
    setFrame(tall);
    table_->setFrame({0, 0, tall.width(), tall.height()});
    setBackgroundColor(kit::Color::clear());
    addSubview(table_);
}

kit::View* ComboView::hitTest(kit::Point p, const kit::Event* event) {
    if (isHidden() || !isUserInteractionEnabled()) return nullptr;
    // Only visible cells take touches. Elsewhere in the tall frame the result is null, so a closed
    // combo does not block the views its list would cover.
    for (kit::TableViewCell* cell : table_->visibleCells()) {
        const kit::Point q = cell->convertPointFrom(p, this);
        if (cell->pointInside(q, event)) return cell->hitTest(q, event);
    }
    return nullptr;
}

void ComboView::selectRow(int row) {
    // The delegate is told while the list is still open, and the list closes afterwards. When
    // closed, only the base row exists, so a tap can only mean opening.
    if (comboState_ == 1) {
        if (row == 0)
            delegate_->didSelectBaseRowInComboView(*this);
        else
            delegate_->didSelectDropDownRow(*this, row - 1);
        pullUp();
    } else {
        dropDown();
    }
}

void ComboView::dropDown() {
    if (comboState_ == 1) return;
    if (kit::View* parent = superview()) parent->bringSubviewToFront(this);
    // Over the rest of a table: bring the enclosing cell to the front of its table.
    kit::TableViewCell* cell = nullptr;
    kit::View* container = nullptr;
    // Walks up to the nearest enclosing cell and goes on until a table is found above it. Raising
    // the combo among its siblings is not enough there, since the neighbouring cells could still
    // cover the list.
    for (kit::View* v = superview(); v; v = v->superview()) {
        if (!cell) {
            cell = dynamic_cast<kit::TableViewCell*>(v);
        } else if (dynamic_cast<kit::TableView*>(v)) {
            // The cell is raised within its direct parent, which need not be the table itself.
            container = cell->superview();
            break;
        }
    }
    if (cell && container) container->bringSubviewToFront(cell);
    if (isDropDownModal_) enableModal(*this);
    table_->separatorStyle =
        isUseSeparator_ ? kit::TableView::SeparatorStyle::SingleLine : kit::TableView::SeparatorStyle::None;
    // Has to change before the reload, which asks numberOfRows again and must get the open count.
    comboState_ = 1;
    delegate_->willBeginDropDownComboView(*this);
    // The begin and commit calls bracket the reload, so a delegate can wrap it in a transaction of
    // its own.
    delegate_->beginCATransactionDropDownComboView(*this);
    table_->reloadSections({0}, kit::TableView::RowAnimation::Fade);
    delegate_->commitCATransactionDropDownComboView(*this);
    delegate_->didEndDropDownComboView(*this);
}

void ComboView::pullUp() {
    // A closed list returns here, so disableModal runs only after a dropDown.
    if (comboState_ == 0) return;
    if (isDropDownModal_) disableModal();
    table_->separatorStyle = kit::TableView::SeparatorStyle::None;
    comboState_ = 0;
    delegate_->willBeginPullUpComboView(*this);
    delegate_->beginCATransactionPullUpComboView(*this);
    table_->reloadSections({0}, kit::TableView::RowAnimation::Fade);
    delegate_->commitCATransactionPullUpComboView(*this);
    delegate_->didEndPullUpComboView(*this);
}
