// Tables: rows in sections, in a scroll view. The data source says how many and makes the cell
// for each row; only the rows in view have cells, and a cell leaving the view goes back to a
// pool by its reuse identifier for the next row coming in. Rows are selected by touch, and may
// be deleted (a swipe to the left, or the edit mode's controls) and reordered (the edit mode's
// grip) where the data source allows it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/Control.h"
#include "kit/IndexPath.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"

namespace kit {

class TableView;

class TableViewCell : public View {
public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class Accessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
    enum class SelectionStyle { None, Blue, Gray, Default };
    enum class EditingStyle { None, Delete, Insert };

    explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});
    ~TableViewCell() override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    Style style() const { return style_; }
    // Subviews a screen adds go here; it moves aside for the edit controls.
    View& contentView() { return *content_; }
    Label& textLabel() { return *text_; }
    Label& detailTextLabel() { return *detail_; }
    ImageView& imageView() { return *image_; }

    Accessory accessoryType() const { return accessory_; }
    void setAccessoryType(Accessory a);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    SelectionStyle selectionStyle = SelectionStyle::Default;
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    void setBackgroundView(std::shared_ptr<View> v);
    int indentationLevel = 0;
    double indentationWidth = 10;
    bool showsReorderControl = true;
    std::optional<EdgeInsets> separatorInset;

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    bool isShowingDeleteConfirmation() const { return swipeOffset_ > 0; }

    // Called before the cell is handed out again; clear what the last row left.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;

    // The table's edit controls, for tests: the minus/plus circle, the grip, the Delete button.
    Button* editingControl() const { return editControl_.get(); }
    View* reorderControl() const { return reorder_.get(); }
    Button* deleteConfirmationButton() const { return deleteButton_.get(); }

private:
    friend class TableView;
    void setSwipeOffset(double offset);
    void configureEditing(EditingStyle style, bool canMove, bool indent);

    std::string reuseIdentifier_;
    Style style_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> text_, detail_;
    std::shared_ptr<ImageView> image_;
    Accessory accessory_ = Accessory::None;
    std::shared_ptr<View> accessoryView_, builtInAccessory_, selectedBackground_, background_;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    TableView* table_ = nullptr;
    EditingStyle editingStyle_ = EditingStyle::None;
    bool canMove_ = false, indent_ = true;
    double swipeOffset_ = 0;
    std::shared_ptr<Button> editControl_, deleteButton_;
    std::shared_ptr<View> reorder_;
};

class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    Label& textLabel() { return *label_; }
    View& contentView() { return *content_; }
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    friend class TableView;
    std::string reuseIdentifier_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> label_;
    bool grouped_ = false;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView& table) { return 1; }
    virtual int numberOfRows(TableView& table, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath indexPath) = 0;
    virtual std::string titleForHeader(TableView& table, int section) { return {}; }
    virtual std::string titleForFooter(TableView& table, int section) { return {}; }
    // Rows are not editable unless the data source says so (and then deletes in commit).
    virtual bool canEditRow(TableView& table, IndexPath indexPath) { return false; }
    virtual bool canMoveRow(TableView& table, IndexPath indexPath) { return false; }
    virtual void commitEditingStyle(TableView& table, TableViewCell::EditingStyle style, IndexPath indexPath) {}
    virtual void moveRow(TableView& table, IndexPath from, IndexPath to) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // A negative answer means "the table's own value".
    virtual double heightForRow(TableView& table, IndexPath indexPath) { return -1; }
    virtual double heightForHeader(TableView& table, int section) { return -1; }
    virtual double heightForFooter(TableView& table, int section) { return -1; }
    virtual std::shared_ptr<View> viewForHeader(TableView& table, int section) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView& table, int section) { return nullptr; }
    virtual void willDisplayCell(TableView& table, TableViewCell& cell, IndexPath indexPath) {}
    virtual void didEndDisplayingCell(TableView& table, TableViewCell& cell, IndexPath indexPath) {}
    virtual bool shouldHighlightRow(TableView& table, IndexPath indexPath) { return true; }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> willSelectRow(TableView& table, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRow(TableView& table, IndexPath indexPath) {}
    virtual void didDeselectRow(TableView& table, IndexPath indexPath) {}
    virtual TableViewCell::EditingStyle editingStyleForRow(TableView& table, IndexPath indexPath) {
        return TableViewCell::EditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmation(TableView& table, IndexPath indexPath);
    virtual bool shouldIndentWhileEditing(TableView& table, IndexPath indexPath) { return true; }
    virtual void accessoryButtonTapped(TableView& table, IndexPath indexPath) {}
    virtual IndexPath targetIndexPathForMove(TableView& table, IndexPath from, IndexPath proposed) { return proposed; }
};

class TableView : public ScrollView {
public:
    enum class Style { Plain, Grouped };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    enum class RowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
    enum class SeparatorStyle { None, SingleLine };
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kDeleteButtonWidth = 80;
    static constexpr double kEditIndent = 38;

    explicit TableView(const Rect& frame, Style style = Style::Plain);
    ~TableView() override;

    Style style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> ds);
    void setTableDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    // Negative: the style's own height (a titled header is taller than an untitled one).
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h);
    SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
    Color separatorColor = Color::separator();
    EdgeInsets separatorInset{0, 16, 0, 0};
    void setTableHeaderView(std::shared_ptr<View> v);
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
    const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
    void setBackgroundView(std::shared_ptr<View> v);
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    bool allowsSelectionDuringEditing = false;
    bool allowsMultipleSelectionDuringEditing = false;

    // Cells made when the pool has none for an identifier.
    void registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    void registerHeaderFooter(const std::string& identifier,
                              std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory);
    // A pooled cell (prepared for reuse), a new one from the registered factory, or null.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooter(const std::string& identifier);

    // Asks the data source for everything again; selection is cleared.
    void reloadData();
    void reloadSections(const std::vector<int>& sections, RowAnimation animation = RowAnimation::Automatic);
    void reloadRows(const std::vector<IndexPath>& rows, RowAnimation animation = RowAnimation::Automatic);
    // The data source has already changed; the rows after those inserted or deleted move, and
    // so does the selection.
    void insertRows(const std::vector<IndexPath>& rows, RowAnimation animation = RowAnimation::Automatic);
    void deleteRows(const std::vector<IndexPath>& rows, RowAnimation animation = RowAnimation::Automatic);
    void insertSections(const std::vector<int>& sections, RowAnimation animation = RowAnimation::Automatic);
    void deleteSections(const std::vector<int>& sections, RowAnimation animation = RowAnimation::Automatic);
    void moveRow(IndexPath from, IndexPath to);
    void beginUpdates();
    void endUpdates();

    int numberOfSections() const;
    int numberOfRows(int section) const;
    Rect rectForRow(IndexPath ip) const;
    Rect rectForSection(int section) const;
    Rect rectForHeader(int section) const;
    Rect rectForFooter(int section) const;
    std::optional<IndexPath> indexPathForRow(Point p) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<IndexPath> indexPathsForRows(const Rect& r) const;
    // Visible rows only.
    TableViewCell* cellForRow(IndexPath ip);
    std::vector<TableViewCell*> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    View* headerView(int section);
    View* footerView(int section);

    void scrollToRow(IndexPath ip, ScrollPosition position, bool animated);
    // Selection by code tells the delegate nothing, as on the platform.
    void selectRow(std::optional<IndexPath> ip, bool animated, ScrollPosition position);
    void deselectRow(IndexPath ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The row showing its Delete button, if any; hideDeleteConfirmation closes it.
    std::optional<IndexPath> rowShowingDeleteConfirmation() const { return swipeRow_; }
    void hideDeleteConfirmation();
    // How many cells the table has made in all (tests check that cells are reused).
    size_t cellsCreated() const { return cellsCreated_; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // Inside kit: the cells' edit controls.
    void editControlTapped(TableViewCell& cell);
    void deleteConfirmed(TableViewCell& cell);
    void accessoryTapped(TableViewCell& cell);
    void reorderBegan(TableViewCell& cell, const Touch& touch);
    void reorderMoved(const Touch& touch);
    void reorderEnded(bool cancelled);

protected:
    bool shouldBeginScrolling(Point delta) override;
    void didScroll() override;

private:
    struct Section {
        double top = 0, header = 0, footer = 0;
        std::vector<double> rowTops;  // rows + 1 entries, from the end of the header
        int rows() const { return int(rowTops.size()) - 1; }
    };
    struct Rules;

    void rebuildGeometry();
    void ensureGeometry() const;
    void recycleAllCells();
    void recycle(IndexPath ip);
    void layoutCells();
    void layoutHeaders();
    std::shared_ptr<TableViewCell> makeCell(IndexPath ip);
    void configure(TableViewCell& cell, IndexPath ip);
    void shiftSelection(int section, int from, int delta);
    void updateAfterChange();
    double defaultHeaderHeight(int section, bool footer) const;
    std::shared_ptr<View> makeHeaderFooter(int section, bool footer);
    void selectFromTouch(IndexPath ip);
    void onSwipe(PanGestureRecognizer& pan);
    IndexPath displayedIndex(IndexPath ip) const;
    Point clamp(Point p) const;

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = kDefaultRowHeight, headerHeight_ = -1, footerHeight_ = -1;
    std::shared_ptr<View> tableHeader_, tableFooter_, background_;

    mutable bool geometryValid_ = false;
    std::vector<Section> sections_;
    double contentHeight_ = 0;

    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::unordered_map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    std::map<std::pair<int, bool>, std::shared_ptr<View>> headers_;  // (section, footer)
    std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerPool_;
    std::unordered_map<std::string, std::function<std::shared_ptr<TableViewHeaderFooterView>()>> headerFactories_;
    size_t cellsCreated_ = 0;

    std::set<IndexPath> selected_;
    bool editing_ = false;
    int updateDepth_ = 0;
    bool updatePending_ = false;

    uint64_t touchId_ = 0;
    std::optional<IndexPath> pressed_;
    Point pressPoint_;
    std::optional<IndexPath> swipeRow_;
    std::shared_ptr<PanGestureRecognizer> swipePan_;
    std::unique_ptr<Rules> rules_;
    std::optional<IndexPath> swipeCandidate_;

    std::optional<IndexPath> reorderFrom_, reorderTo_;
    std::shared_ptr<TableViewCell> reorderCell_;
    double reorderGrab_ = 0;
};

}  // namespace kit
