/*
 * Shows rows and sections from a data source while placing cells only for the rows in view, plus a
 * row being dragged. rebuildGeometry() asks the source and the delegate for counts and heights and
 * stores them; layoutSubviews() then compares the visible bounds with that geometry, recycles what
 * left and fetches cells for what came in. Data changes adjust the selection and end in a full
 * rebuild. The selection and the open Delete button belong to index paths in the table, and
 * configure() copies them onto whichever cell shows the row. Touches, swipes, edit controls and
 * reordering change that state and report to the delegate or the source.
 */
#include "kit/TableView.h"

#include <algorithm>
#include <cmath>

#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"

namespace kit {

std::string TableViewDelegate::titleForDeleteConfirmation(TableView&, IndexPath) { return localized("Delete"); }

// ---- cells ----

namespace {

// The grip of a row being reordered: its touches drive the table's reordering.
class ReorderControl : public View {
public:
    explicit ReorderControl(TableViewCell* cell) : cell_(cell) {
        auto grip = make<ImageView>(Image::named("kit_reorder"));
        grip->setContentMode(ContentMode::Center);
        grip->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        grip->setFrame({0, 0, 44, 44});
        setFrame({0, 0, 44, 44});
        addSubview(grip);
    }
    void touchesBegan(const TouchSet& t, const Event&) override {
        if (auto* table = tableOf()) table->reorderBegan(*cell_, *t.front());
    }
    void touchesMoved(const TouchSet& t, const Event&) override {
        if (auto* table = tableOf()) table->reorderMoved(*t.front());
    }
    void touchesEnded(const TouchSet&, const Event&) override {
        if (auto* table = tableOf()) table->reorderEnded(false);
    }
    void touchesCancelled(const TouchSet&, const Event&) override {
        if (auto* table = tableOf()) table->reorderEnded(true);
    }

private:
    // Cells sit directly in the table, so the superview is the table; for a recycled cell, which
    // has none, the touches do nothing.
    TableView* tableOf() const { return dynamic_cast<TableView*>(cell_->superview()); }
    TableViewCell* cell_;
};

}  // namespace

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, TableView::kDefaultRowHeight}), reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    setBackgroundColor(Color::white());
    content_ = make<View>(bounds());
    image_ = make<ImageView>();
    image_->setContentMode(ContentMode::Center);
    text_ = make<Label>();
    detail_ = make<Label>();
    text_->setFont(Font::system(17));
    switch (style) {
        case Style::Subtitle:
            detail_->setFont(Font::system(12));
            break;
        case Style::Value1:
            detail_->setFont(Font::system(17));
            detail_->setTextColor(Color::gray(0.56));
            detail_->setTextAlignment(TextAlignment::Right);
            break;
        case Style::Value2:
            text_->setFont(Font::boldSystem(12));
            text_->setTextColor(Color::systemBlue());
            text_->setTextAlignment(TextAlignment::Right);
            detail_->setFont(Font::system(15));
            break;
        default: break;
    }
    content_->addSubview(image_);
    content_->addSubview(text_);
    content_->addSubview(detail_);
    addSubview(content_);
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::setAccessoryType(Accessory a) {
    if (a == accessory_) return;
    accessory_ = a;
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    builtInAccessory_.reset();
    switch (a) {
        case Accessory::DisclosureIndicator: {
            auto v = make<ImageView>(Image::named("kit_disclosure").withRenderingMode(Image::RenderingMode::Template));
            v->setTintColor(Color::gray(0.78));
            builtInAccessory_ = v;
            break;
        }
        case Accessory::Checkmark: {
            auto v = make<ImageView>(Image::named("kit_check").withRenderingMode(Image::RenderingMode::Template));
            builtInAccessory_ = v;
            break;
        }
        case Accessory::DetailDisclosureButton:
        case Accessory::DetailButton: {
            auto b = make<Button>(Button::Type::DetailDisclosure);
            b->addAction(TouchUpInside, [this](Control&) {
                // The table's destructor clears table_, as a cell held elsewhere can outlive its
                // table.
                if (table_) table_->accessoryTapped(*this);
            });
            builtInAccessory_ = b;
            break;
        }
        case Accessory::None: break;
    }
    // With a custom view in place the built-in one is kept but not added, so
    // setAccessoryView(nullptr) can bring it back.
    if (builtInAccessory_ && !accessoryView_) addSubview(builtInAccessory_);
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) {
        if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
        addSubview(accessoryView_);
    } else if (builtInAccessory_) {
        addSubview(builtInAccessory_);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackground_) selectedBackground_->removeFromSuperview();
    selectedBackground_ = std::move(v);
    if (selectedBackground_) {
        // Above the background view if there is one and below the content; shown only while the
        // cell is selected or highlighted.
        insertSubview(selectedBackground_, background_ ? 1 : 0);
        selectedBackground_->setHidden(!(selected_ || highlighted_));
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (background_) background_->removeFromSuperview();
    background_ = std::move(v);
    if (background_) insertSubview(background_, 0);
    setNeedsLayout();
}

// Selection and highlight share one look, so each setter checks both flags: a selected cell stays
// lit when its highlight ends. The animation flag is not used.
void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    if (selectedBackground_) selectedBackground_->setHidden(!(selected_ || highlighted_));
    text_->setHighlighted(selected_ || highlighted_);
    detail_->setHighlighted(selected_ || highlighted_);
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    if (selectedBackground_) selectedBackground_->setHidden(!(selected_ || highlighted_));
    text_->setHighlighted(selected_ || highlighted_);
    detail_->setHighlighted(selected_ || highlighted_);
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing == editing_) return;
    editing_ = editing;
    if (!editing) setSwipeOffset(0);
    setNeedsLayout();
}

// Clears what the last row left behind in selection, highlight and swipe. Texts, images and
// accessories stay, so the data source must set them for the new row each time.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setSwipeOffset(0);
}

void TableViewCell::configureEditing(EditingStyle style, bool canMove, bool indent) {
    editingStyle_ = style;
    canMove_ = canMove;
    indent_ = indent;
    setNeedsLayout();
}

// The offset is how many points of the Delete button show; 0 takes it out of the cell. The button
// is created on first use and then kept, which also lets it be taken out during its own tap.
void TableViewCell::setSwipeOffset(double offset) {
    if (offset == swipeOffset_) return;
    swipeOffset_ = offset;
    if (offset > 0 && !deleteButton_) {
        deleteButton_ = make<Button>();
        deleteButton_->setBackgroundColor(Color::systemRed());
        deleteButton_->setTitleColor(Color::white());
        deleteButton_->titleLabel().setFont(Font::system(17));
        deleteButton_->addAction(TouchUpInside, [this](Control&) {
            if (table_) table_->deleteConfirmed(*this);
        });
    }
    if (deleteButton_) {
        if (offset > 0 && !deleteButton_->superview()) addSubview(deleteButton_);
        if (offset <= 0) deleteButton_->removeFromSuperview();
    }
    setNeedsLayout();
    // Laid out at once so the button keeps up with the finger during a swipe.
    layoutIfNeeded();
}

// Works inwards from both edges: edit indent, grip, accessory and Delete button take their share
// of left and right, content_ gets the rest, and the labels are then placed inside content_.
void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double left = 0, right = b.width();
    if (background_) background_->setFrame(b);
    if (selectedBackground_) selectedBackground_->setFrame(b);
    // Edit controls: the circle on the left, the grip on the right.
    bool showControl = editing_ && editingStyle_ != EditingStyle::None;
    if (showControl) {
        if (!editControl_) {
            editControl_ = make<Button>();
            editControl_->addAction(TouchUpInside, [this](Control&) {
                if (table_) table_->editControlTapped(*this);
            });
        }
        editControl_->setImage(Image::named(editingStyle_ == EditingStyle::Insert ? "kit_insert_control" : "kit_delete_control"));
        editControl_->setFrame({0, (b.height() - 44) / 2, 44, 44});
        if (!editControl_->superview()) addSubview(editControl_);
    } else if (editControl_) {
        editControl_->removeFromSuperview();
    }
    // Indented even when the row has no edit control, so rows line up in edit mode unless the
    // delegate says otherwise.
    if (editing_ && indent_) left += TableView::kEditIndent;
    bool showGrip = editing_ && canMove_ && showsReorderControl;
    if (showGrip) {
        if (!reorder_) reorder_ = make<ReorderControl>(this);
        reorder_->setFrame({b.width() - 44, (b.height() - 44) / 2, 44, 44});
        if (!reorder_->superview()) addSubview(reorder_);
        right -= 44;
    } else if (reorder_) {
        reorder_->removeFromSuperview();
    }
    // The accessory, outside edit mode.
    View* acc = accessoryView_ ? accessoryView_.get() : builtInAccessory_.get();
    if (acc) {
        acc->setHidden(editing_);
        if (!editing_) {
            Size s = acc->frame().size;
            // A view without a size is asked for one, and an image view that still has no width
            // takes the size of its image.
            if (s.width <= 0 || s.height <= 0) s = acc->sizeThatFits({});
            if (auto* iv = dynamic_cast<ImageView*>(acc); iv && s.width <= 0) s = iv->image().size();
            // Sixteen points outside and eight inside: in a 320-point cell a 10-point accessory
            // lands at 294 and the content ends at 286.
            right -= 16 + s.width;
            acc->setFrame({right, (b.height() - s.height) / 2, s.width, s.height});
            right -= 8;
        }
    }
    // A revealed Delete button pushes the content left (a swipe) or narrows it (edit mode).
    if (swipeOffset_ > 0 && deleteButton_) {
        std::string title = localized("Delete");
        if (table_)
            if (auto d = table_->tableDelegate())
                if (auto ip = table_->indexPathForCell(*this)) title = d->titleForDeleteConfirmation(*table_, *ip);
        deleteButton_->setTitle(title);
        deleteButton_->setFrame({b.width() - swipeOffset_, 0, swipeOffset_, b.height()});
        // For an 80-point offset on a plain 320-point cell, a swipe gives edges of -80 and 240,
        // the full width moved left; edit mode only limits the right edge to 240.
        if (!editing_) left -= swipeOffset_, right -= swipeOffset_;
        else right = std::min(right, b.width() - swipeOffset_);
        bringSubviewToFront(deleteButton_.get());
    }
    content_->setFrame({left, 0, std::max(0.0, right - left), b.height()});

    // Built-in labels within the content.
    Rect c = content_->bounds();
    double x = 16 + indentationLevel * indentationWidth;
    if (!image_->image().isNull()) {
        Size s = image_->image().size();
        image_->setFrame({x, (c.height() - s.height) / 2, s.width, s.height});
        image_->setHidden(false);
        x += s.width + 16;
    } else {
        image_->setHidden(true);
    }
    // Sixteen points stay free on the right. In a 288-point content with a 24-point image and no
    // indentation, x is 16 + 24 + 16 = 56 and w is 216.
    double w = std::max(0.0, c.width() - x - 16);
    bool hasDetail = !detail_->text().empty();
    detail_->setHidden(!hasDetail || style_ == Style::Default);
    switch (style_) {
        case Style::Subtitle: {
            double th = text_->sizeThatFits({}).height, dh = hasDetail ? detail_->sizeThatFits({}).height : 0;
            // Centres the two lines as a block: 20 and 14 points in 44 start at 5, with the detail
            // at 25.
            double y = (c.height() - th - dh) / 2;
            text_->setFrame({x, y, w, th});
            detail_->setFrame({x, y + th, w, dh});
            break;
        }
        case Style::Value1: {
            // The detail gets its natural width up to half, and the title gives up 8 more points
            // for the gap only when there is a detail.
            double dw = hasDetail ? std::min(detail_->sizeThatFits({}).width, w / 2) : 0;
            text_->setFrame({x, 0, w - dw - (dw > 0 ? 8 : 0), c.height()});
            detail_->setFrame({x + w - dw, 0, dw, c.height()});
            break;
        }
        case Style::Value2: {
            double tw = std::min(w, 91.0);
            text_->setFrame({x, 0, tw, c.height()});
            detail_->setFrame({x + tw + 6, 0, std::max(0.0, w - tw - 6), c.height()});
            break;
        }
        default: text_->setFrame({x, 0, w, c.height()}); break;
    }
}

void TableViewCell::draw(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    // A selected background view does the highlighting itself, so the plain tint is left out then.
    bool lit = (selected_ || highlighted_) && selectionStyle != SelectionStyle::None && !selectedBackground_;
    if (lit) canvas.fillRect(b, selectionStyle == SelectionStyle::Blue ? Color::rgb255(0, 122, 255, 0.3) : Color::gray(0.85));
    if (table_ && table_->separatorStyle != TableView::SeparatorStyle::None) {
        EdgeInsets in = separatorInset.value_or(table_->separatorInset);
        canvas.fillRect({in.left, b.height() - 0.5, std::max(0.0, b.width() - in.left - in.right), 0.5}, table_->separatorColor);
    }
}

// ---- header and footer views ----

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 28}), reuseIdentifier_(std::move(reuseIdentifier)) {
    content_ = make<View>(bounds());
    content_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    label_ = make<Label>();
    addSubview(content_);
    addSubview(label_);
}

void TableViewHeaderFooterView::layoutSubviews() {
    Rect b = bounds();
    if (grouped_) {
        double h = label_->sizeThatFits({}).height;
        label_->setFrame({16, std::max(0.0, b.height() - h - 6), std::max(0.0, b.width() - 32), h});
    } else {
        label_->setFrame({16, 0, std::max(0.0, b.width() - 32), b.height()});
    }
}

// ---- table ----

// The table's own swipe-to-delete recogniser.
struct TableView::Rules : GestureRecognizerDelegate {
    explicit Rules(TableView* t) : table(t) {}
    // Decides whether a pan is a swipe on a row. Success with swipeCandidate_ set tells onSwipe()
    // to open that row; success without it tells onSwipe() to close the open one.
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        Point t = pan.translation(nullptr);
        // Cleared first, or onSwipe() could take the row of an earlier pan.
        table->swipeCandidate_.reset();
        if (table->editing_ || std::abs(t.x) <= std::abs(t.y)) return false;
        if (table->swipeRow_) return true;  // closing the one shown
        if (t.x >= 0) return false;
        auto ds = table->dataSource();
        auto ip = table->indexPathForRow(table->convertPointFrom(pan.location(nullptr), nullptr));
        if (!ds || !ip || !ds->canEditRow(*table, *ip)) return false;
        auto d = table->tableDelegate();
        // Rows with another style do not swipe; with no delegate each editable row counts as
        // deletable, as in configure().
        if (d && d->editingStyleForRow(*table, *ip) != TableViewCell::EditingStyle::Delete) return false;
        table->swipeCandidate_ = ip;
        return true;
    }
    TableView* table;
};

TableView::TableView(const Rect& frame, Style style) : ScrollView(frame), style_(style) {
    setBackgroundColor(style == Style::Grouped ? Color::groupedBackground() : Color::white());
    alwaysBounceVertical = true;
    rules_ = std::make_unique<Rules>(this);
    swipePan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) { onSwipe(static_cast<PanGestureRecognizer&>(g)); });
    swipePan_->delegate = rules_.get();
    addGestureRecognizer(swipePan_);
}

// Visible and pooled cells may still be held elsewhere. Their buttons check table_ before calling
// the table, so it must not stay pointing here.
TableView::~TableView() {
    for (auto& [ip, c] : visible_) c->table_ = nullptr;
    for (auto& [id, cells] : pool_)
        for (auto& c : cells) c->table_ = nullptr;
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> ds) {
    dataSource_ = std::move(ds);
    reloadData();
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    // Heights may come from the delegate, so the stored ones no longer hold.
    geometryValid_ = false;
    setNeedsLayout();
}

// Used for rows where there is no delegate or it returns a negative height.
void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    // A negative height leaves the choice to defaultHeaderHeight(); 0 or more applies to each
    // header the delegate gives no height for.
    headerHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    footerHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

// The height comes from the view's own frame when the geometry is rebuilt, so size the view before
// handing it over; layout only fits its width.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) addSubview(tableHeader_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(v);
    if (tableFooter_) addSubview(tableFooter_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (background_) background_->removeFromSuperview();
    background_ = std::move(v);
    // At the very back; layoutCells() inserts cells at index 1 while this view exists, which keeps
    // them in front of it.
    if (background_) insertSubview(background_, 0);
    setNeedsLayout();
}

void TableView::registerCell(const std::string& id, std::function<std::shared_ptr<TableViewCell>()> factory) {
    factories_[id] = std::move(factory);
}

void TableView::registerHeaderFooter(const std::string& id,
                                     std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory) {
    headerFactories_[id] = std::move(factory);
}

// Takes a waiting cell first and calls the factory only when there is none. With neither for the
// id the result is null, and the data source has to make the cell itself.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
    auto& pool = pool_[id];
    if (!pool.empty()) {
        auto cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto f = factories_.find(id);
    if (f == factories_.end()) return nullptr;
    auto cell = f->second();
    // Without an id recycle() would drop the cell instead of pooling it.
    if (cell && cell->reuseIdentifier().empty()) cell->reuseIdentifier_ = id;
    return cell;
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooter(const std::string& id) {
    auto& pool = headerPool_[id];
    if (!pool.empty()) {
        auto v = std::move(pool.back());
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto f = headerFactories_.find(id);
    if (f == headerFactories_.end()) return nullptr;
    auto v = f->second();
    if (v && v->reuseIdentifier().empty()) v->reuseIdentifier_ = id;
    return v;
}

// ---- geometry ----

double TableView::defaultHeaderHeight(int section, bool footer) const {
    double set = footer ? footerHeight_ : headerHeight_;
    if (set >= 0) return set;
    auto ds = dataSource_.lock();
    auto* self = const_cast<TableView*>(this);
    bool titled = ds && !(footer ? ds->titleForFooter(*self, section) : ds->titleForHeader(*self, section)).empty();
    // Asking for the view is only a test of whether there is one: the result is dropped and
    // makeHeaderFooter() asks again, so the delegate must expect repeated calls.
    if (auto d = delegate_.lock(); !titled && d)
        titled = (footer ? d->viewForFooter(*self, section) : d->viewForHeader(*self, section)) != nullptr;
    // Grouped tables keep space even without a title: 35 above the first section, 18 elsewhere.
    if (style_ == Style::Grouped) return titled ? 38 : (footer ? 18 : (section == 0 ? 35 : 18));
    return titled ? 28 : 0;
}

// Asks for each row's height in one go, so the cost grows with the whole table, not with what is
// in view.
void TableView::rebuildGeometry() {
    // Set before any callback: a source or delegate that queries the table meanwhile would
    // otherwise start the rebuild again from inside itself. Such a query sees the sections built
    // so far.
    geometryValid_ = true;
    sections_.clear();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    int count = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    sections_.reserve(size_t(count));
    for (int s = 0; s < count; ++s) {
        Section sec;
        sec.top = y;
        double hh = d ? d->heightForHeader(*this, s) : -1;
        sec.header = hh >= 0 ? hh : defaultHeaderHeight(s, false);
        int rows = std::max(0, ds->numberOfRows(*this, s));
        // One entry more than rows, measured from the first row's top: heights 44, 44 and 60 give
        // 0, 44, 88, 148. The last is the total height, and an empty section still has the single
        // entry 0, so back() is valid.
        sec.rowTops.resize(size_t(rows) + 1);
        double ry = 0;
        for (int r = 0; r < rows; ++r) {
            sec.rowTops[size_t(r)] = ry;
            double h = d ? d->heightForRow(*this, {s, r}) : -1;
            ry += h >= 0 ? h : rowHeight_;
        }
        sec.rowTops[size_t(rows)] = ry;
        double fh = d ? d->heightForFooter(*this, s) : -1;
        sec.footer = fh >= 0 ? fh : defaultHeaderHeight(s, true);
        // With a 100-point table header, a 28-point section header, 148 points of rows and no
        // footer, the next section starts at 276.
        y += sec.header + ry + sec.footer;
        sections_.push_back(std::move(sec));
    }
    if (tableFooter_) y += tableFooter_->frame().height();
    contentHeight_ = y;
    setContentSize({bounds().width(), y});
}

// Lets const queries rebuild on demand, so after a setter marks the geometry stale the next answer
// is already up to date.
void TableView::ensureGeometry() const {
    if (!geometryValid_) const_cast<TableView*>(this)->rebuildGeometry();
}

int TableView::numberOfSections() const {
    ensureGeometry();
    return int(sections_.size());
}

int TableView::numberOfRows(int section) const {
    ensureGeometry();
    return section >= 0 && section < int(sections_.size()) ? sections_[size_t(section)].rows() : 0;
}

// In content coordinates. A path outside the table gives an empty rectangle, which scrollToRow()
// relies on.
Rect TableView::rectForRow(IndexPath ip) const {
    ensureGeometry();
    if (ip.section < 0 || ip.section >= int(sections_.size())) return {};
    const Section& s = sections_[size_t(ip.section)];
    if (ip.row < 0 || ip.row >= s.rows()) return {};
    double top = s.top + s.header + s.rowTops[size_t(ip.row)];
    return {0, top, bounds().width(), s.rowTops[size_t(ip.row) + 1] - s.rowTops[size_t(ip.row)]};
}

Rect TableView::rectForSection(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return {};
    const Section& s = sections_[size_t(section)];
    return {0, s.top, bounds().width(), s.header + s.rowTops.back() + s.footer};
}

Rect TableView::rectForHeader(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return {};
    const Section& s = sections_[size_t(section)];
    return {0, s.top, bounds().width(), s.header};
}

Rect TableView::rectForFooter(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return {};
    const Section& s = sections_[size_t(section)];
    return {0, s.top + s.header + s.rowTops.back(), bounds().width(), s.footer};
}

std::vector<IndexPath> TableView::indexPathsForRows(const Rect& r) const {
    ensureGeometry();
    std::vector<IndexPath> out;
    for (size_t si = 0; si < sections_.size(); ++si) {
        const Section& s = sections_[si];
        double rowsTop = s.top + s.header, rowsBottom = rowsTop + s.rowTops.back();
        if (rowsBottom <= r.minY() || rowsTop >= r.maxY() || s.rows() == 0) continue;
        // First row ending below the top of `r`, then on while rows start above its bottom.
        auto first = std::upper_bound(s.rowTops.begin() + 1, s.rowTops.end(), r.minY() - rowsTop);
        // rowTops[i + 1] is the bottom of row i, hence the - 1. With rowTops 0, 44, 88, 148 and
        // `r` starting 44 points in, the search stops at 88, index 2, which is row 1; row 0 only
        // touches the edge and is left out.
        for (size_t row = size_t(first - s.rowTops.begin()) - 1; row < size_t(s.rows()); ++row) {
            if (rowsTop + s.rowTops[row] >= r.maxY()) break;
            out.push_back({int(si), int(row)});
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForRow(Point p) const {
    // The thin strip can meet two rows at a border, so the row that contains the point is picked
    // from them. The x is not looked at, so points beside the table count too.
    auto rows = indexPathsForRows({p.x, p.y, 1, 0.001});
    for (auto& ip : rows)
        if (rectForRow(ip).contains({0, p.y})) return ip;
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

// ---- cells on screen ----

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath ip) {
    auto ds = dataSource_.lock();
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRow(*this, ip) : nullptr;
    if (!cell) {
        vm_log_warning("???TableView: the data source gave no cell for row %d of section %d", ip.row, ip.section);
        // Layout needs some cell for each row it places, so an empty one stands in.
        cell = make<TableViewCell>();
    }
    // Counts a cell when this table first gets it; one from the pool already points here.
    if (cell->table_ != this) {
        cell->table_ = this;
        ++cellsCreated_;
    }
    return cell;
}

// Gives a cell what the table keeps by row. Called for each newly placed cell and again when edit
// mode changes, because a reused cell still carries the last row's editing setup.
void TableView::configure(TableViewCell& cell, IndexPath ip) {
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    TableViewCell::EditingStyle style = TableViewCell::EditingStyle::None;
    bool canMove = false, indent = true;
    if (ds && ds->canEditRow(*this, ip))
        style = d ? d->editingStyleForRow(*this, ip) : TableViewCell::EditingStyle::Delete;
    if (ds) canMove = ds->canMoveRow(*this, ip);
    if (d) indent = d->shouldIndentWhileEditing(*this, ip);
    cell.configureEditing(style, canMove, indent);
    cell.setEditing(editing_);
    cell.setSelected(selected_.count(ip) != 0);
    cell.setSwipeOffset(swipeRow_ == ip ? kDeleteButtonWidth : 0);
}

// The path is taken by value because recycleAllCells() passes a key of visible_, which the erase
// below destroys before the path is used for the last time.
void TableView::recycle(IndexPath ip) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) return;
    auto cell = it->second;
    visible_.erase(it);
    cell->setHighlighted(false);
    cell->removeFromSuperview();
    // The cell is off the list and out of the table by now but not yet pooled, so a dequeue from
    // this callback cannot hand out this one.
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, ip);
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(std::move(cell));
}

// Each recycle() erases its entry, which ends the loop. Header and footer views without a reuse
// identifier, or of another class, are let go instead of pooled.
void TableView::recycleAllCells() {
    while (!visible_.empty()) recycle(visible_.begin()->first);
    for (auto& [key, v] : headers_) {
        v->removeFromSuperview();
        if (auto* hf = dynamic_cast<TableViewHeaderFooterView*>(v.get()); hf && !hf->reuseIdentifier().empty())
            headerPool_[hf->reuseIdentifier()].push_back(std::static_pointer_cast<TableViewHeaderFooterView>(v));
    }
    headers_.clear();
}

IndexPath TableView::displayedIndex(IndexPath ip) const {
    // While a row is dragged, the rows between its old and new place make room for it.
    if (!reorderFrom_ || !reorderTo_ || ip == *reorderFrom_) return ip;
    IndexPath from = *reorderFrom_, to = *reorderTo_;
    // Only rows of the same section make room. Dragging row 1 to 3 shows 2 and 3 in places 1 and
    // 2; dragging 3 to 1 shows 1 and 2 in places 2 and 3.
    if (from.section == to.section && ip.section == from.section) {
        if (from.row < to.row && ip.row > from.row && ip.row <= to.row) return {ip.section, ip.row - 1};
        if (from.row > to.row && ip.row >= to.row && ip.row < from.row) return {ip.section, ip.row + 1};
    }
    return ip;
}

void TableView::layoutCells() {
    Rect visibleRect = bounds();
    std::vector<IndexPath> need = indexPathsForRows(visibleRect);
    std::set<IndexPath> needSet(need.begin(), need.end());
    // The dragged row stays even out of view, or its cell would be recycled under the finger.
    if (reorderFrom_) needSet.insert(*reorderFrom_);
    // Collected first, since recycle() erases from visible_ and would upset a loop over it.
    std::vector<IndexPath> gone;
    for (auto& [ip, c] : visible_)
        if (!needSet.count(ip)) gone.push_back(ip);
    for (auto& ip : gone) recycle(ip);
    auto d = delegate_.lock();
    for (const IndexPath& ip : needSet) {
        auto it = visible_.find(ip);
        if (it == visible_.end()) {
            auto cell = makeCell(ip);
            // Listed before configure(), which may open the Delete button and lay the cell out;
            // that layout looks the cell up in visible_ to get the button's title.
            visible_[ip] = cell;
            cell->setFrame(rectForRow(ip));
            configure(*cell, ip);
            // At the back, so headers, footers and the dragged cell stay in front of new rows.
            insertSubview(cell, background_ ? 1 : 0);
            if (d) d->willDisplayCell(*this, *cell, ip);
            cell->layoutIfNeeded();
            continue;
        }
        // reorderMoved() places this one by the finger.
        if (reorderCell_ && it->second == reorderCell_) continue;
        it->second->setFrame(rectForRow(displayedIndex(ip)));
    }
}

// A delegate's view comes before a title from the source. Null leaves the space empty without
// changing the section's height.
std::shared_ptr<View> TableView::makeHeaderFooter(int section, bool footer) {
    auto d = delegate_.lock();
    if (d)
        if (auto v = footer ? d->viewForFooter(*this, section) : d->viewForHeader(*this, section)) return v;
    auto ds = dataSource_.lock();
    std::string title = ds ? (footer ? ds->titleForFooter(*this, section) : ds->titleForHeader(*this, section)) : "";
    if (title.empty()) return nullptr;
    auto v = dequeueReusableHeaderFooter("kit.title");
    if (!v) v = make<TableViewHeaderFooterView>("kit.title");
    v->grouped_ = style_ == Style::Grouped;
    if (style_ == Style::Grouped) {
        v->textLabel().setFont(Font::system(13));
        v->textLabel().setTextColor(Color::gray(0.43));
        v->setBackgroundColor(Color::clear());
    } else {
        v->textLabel().setFont(Font::boldSystem(17));
        v->textLabel().setTextColor(Color::black());
        v->setBackgroundColor(Color::gray(0.97));
    }
    v->textLabel().setText(title);
    return v;
}

// Headers and footers scroll with their sections; they are not held at the top edge. Keys pair a
// section with true for its footer.
void TableView::layoutHeaders() {
    Rect visibleRect = bounds();
    std::set<std::pair<int, bool>> need;
    for (int s = 0; s < int(sections_.size()); ++s) {
        if (sections_[size_t(s)].header > 0 && rectForHeader(s).intersects(visibleRect)) need.insert({s, false});
        if (sections_[size_t(s)].footer > 0 && rectForFooter(s).intersects(visibleRect)) need.insert({s, true});
    }
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (need.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        if (auto* hf = dynamic_cast<TableViewHeaderFooterView*>(it->second.get()); hf && !hf->reuseIdentifier().empty())
            headerPool_[hf->reuseIdentifier()].push_back(std::static_pointer_cast<TableViewHeaderFooterView>(it->second));
        it = headers_.erase(it);
    }
    for (auto& key : need) {
        auto it = headers_.find(key);
        if (it == headers_.end()) {
            auto v = makeHeaderFooter(key.first, key.second);
            if (!v) continue;
            it = headers_.emplace(key, v).first;
            addSubview(v);
        }
        it->second->setFrame(key.second ? rectForFooter(key.first) : rectForHeader(key.first));
    }
}

// Geometry comes first because the steps after it read it. A changed width adjusts only the
// content size here; the heights stay as they were asked for earlier.
void TableView::layoutSubviews() {
    if (!geometryValid_) rebuildGeometry();
    if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentHeight_});
    double w = bounds().width();
    if (tableHeader_) tableHeader_->setFrame({0, 0, w, tableHeader_->frame().height()});
    if (tableFooter_) tableFooter_->setFrame({0, contentHeight_ - tableFooter_->frame().height(), w, tableFooter_->frame().height()});
    // Follows the bounds, so it stays in place while the rows scroll over it.
    if (background_) background_->setFrame(bounds());
    layoutCells();
    layoutHeaders();
    if (reorderCell_) bringSubviewToFront(reorderCell_.get());
}

void TableView::didScroll() {
    ScrollView::didScroll();
    // New rows come into view with the scroll, not a turn of the loop later.
    layoutIfNeeded();
}

// Finishes pending layout first, so a row just scrolled into view is found. Null for rows without
// a cell; the pointer is not owning, and a later layout may give the cell to another row.
TableViewCell* TableView::cellForRow(IndexPath ip) {
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<TableViewCell*> out;
    for (auto& [ip, c] : visible_) out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

View* TableView::headerView(int section) {
    layoutIfNeeded();
    auto it = headers_.find({section, false});
    return it == headers_.end() ? nullptr : it->second.get();
}

View* TableView::footerView(int section) {
    layoutIfNeeded();
    auto it = headers_.find({section, true});
    return it == headers_.end() ? nullptr : it->second.get();
}

// ---- data changes ----

void TableView::reloadData() {
    // Paths may mean other rows in the new data, so the selection and the open Delete button go.
    selected_.clear();
    swipeRow_.reset();
    recycleAllCells();
    geometryValid_ = false;
    rebuildGeometry();
    setContentOffset(clamp(contentOffset()));
    setNeedsLayout();
}

// The common end of the insert, delete, move and partial reload calls: the whole geometry is read
// again and the rows are laid out anew, with no animation. The data source must already hold the
// new data at this point, which is inside the call itself or, in a batch, at the outermost
// endUpdates(). The selection stays, and configure() puts it back on the cells.
void TableView::updateAfterChange() {
    if (updateDepth_ > 0) {
        updatePending_ = true;
        return;
    }
    updatePending_ = false;
    swipeRow_.reset();
    recycleAllCells();
    geometryValid_ = false;
    rebuildGeometry();
    Point lo = minContentOffset(), hi = maxContentOffset();
    Point o = contentOffset();
    setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)});
    setNeedsLayout();
}

Point TableView::clamp(Point p) const {
    Point lo = minContentOffset(), hi = maxContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void TableView::reloadSections(const std::vector<int>& sections, RowAnimation) {
    for (auto it = selected_.begin(); it != selected_.end();)
        it = std::find(sections.begin(), sections.end(), it->section) != sections.end() ? selected_.erase(it) : std::next(it);
    updateAfterChange();
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, RowAnimation) {
    for (auto& ip : rows) selected_.erase(ip);
    updateAfterChange();
}

// Moves the section's selected rows at or after `from` by `delta`. Set keys cannot change in
// place, so a new set is built: with rows 2 and 5 selected, from 3 and delta 1 give 2 and 6.
void TableView::shiftSelection(int section, int from, int delta) {
    std::set<IndexPath> out;
    for (IndexPath ip : selected_) {
        if (ip.section == section && ip.row >= from) ip.row += delta;
        out.insert(ip);
    }
    selected_ = std::move(out);
}

void TableView::insertRows(const std::vector<IndexPath>& rows, RowAnimation) {
    std::vector<IndexPath> sorted = rows;
    // Insert paths count in the finished table, so they are applied from the top. Inserting 1 and
    // 3 moves a selected row 2 to 3 and then to 4.
    std::sort(sorted.begin(), sorted.end());
    for (const IndexPath& ip : sorted) shiftSelection(ip.section, ip.row, 1);
    updateAfterChange();
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, RowAnimation) {
    std::vector<IndexPath> sorted = rows;
    // Delete paths count in the old table, so they are applied from the bottom: deleting 1 and 3
    // moves a selected row 4 to 3 and then 2. From the top it would become 3 first and then be
    // erased as the second row.
    std::sort(sorted.rbegin(), sorted.rend());
    for (const IndexPath& ip : sorted) {
        selected_.erase(ip);
        shiftSelection(ip.section, ip.row + 1, -1);
    }
    updateAfterChange();
}

void TableView::insertSections(const std::vector<int>& sections, RowAnimation) {
    std::vector<int> sorted = sections;
    // Ascending for the same reason as in insertRows(); deleteSections() goes downwards like
    // deleteRows().
    std::sort(sorted.begin(), sorted.end());
    for (int s : sorted) {
        std::set<IndexPath> out;
        for (IndexPath ip : selected_) out.insert(ip.section >= s ? IndexPath{ip.section + 1, ip.row} : ip);
        selected_ = std::move(out);
    }
    updateAfterChange();
}

void TableView::deleteSections(const std::vector<int>& sections, RowAnimation) {
    std::vector<int> sorted = sections;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int s : sorted) {
        std::set<IndexPath> out;
        for (IndexPath ip : selected_) {
            if (ip.section == s) continue;
            out.insert(ip.section > s ? IndexPath{ip.section - 1, ip.row} : ip);
        }
        selected_ = std::move(out);
    }
    updateAfterChange();
}

// `to` counts in the table after `from` has been taken out. Moving 1 to 3 with row 2 selected: the
// removal makes it 1, and the gap opened at 3 leaves it there. The moved row leaves the set first
// and returns last, so the shifts do not touch it.
void TableView::moveRow(IndexPath from, IndexPath to) {
    bool wasSelected = selected_.erase(from) != 0;
    shiftSelection(from.section, from.row + 1, -1);
    shiftSelection(to.section, to.row, 1);
    if (wasSelected) selected_.insert(to);
    updateAfterChange();
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    // Only the outermost call of a nested batch rebuilds, and only if something changed; an extra
    // call does nothing.
    if (updateDepth_ > 0 && --updateDepth_ == 0 && updatePending_) updateAfterChange();
}

// ---- scrolling and selection ----

void TableView::scrollToRow(IndexPath ip, ScrollPosition position, bool animated) {
    Rect r = rectForRow(ip);
    if (r.isEmpty() && r.height() <= 0) return;
    // Placed within what the insets (a bar over the table) leave in view.
    Rect seen = unobscuredBounds();
    // `top` is how far the clear area starts below the top of the bounds. With 64 covered at the
    // top of 600, h is 536, and a 44-point row at 1000 gives 936 for Top, 690 for Middle and 444
    // for Bottom.
    double top = seen.minY() - contentOffset().y, h = seen.height();
    Point o = contentOffset();
    switch (position) {
        case ScrollPosition::Top: o.y = r.minY() - top; break;
        case ScrollPosition::Middle: o.y = r.midY() - h / 2 - top; break;
        case ScrollPosition::Bottom: o.y = r.maxY() - h - top; break;
        // Moves as little as needed, and not at all for a row already in view.
        case ScrollPosition::None:
            if (r.minY() < seen.minY()) o.y = r.minY() - top;
            else if (r.maxY() > seen.maxY()) o.y = r.maxY() - h - top;
            break;
    }
    setContentOffset(clamp(o), animated);
}

// Selection from code: didSelectRow() and its kin are not called. No path clears the selection,
// and in a single-selection table an unknown path does so too, since the old rows go before the
// range check.
void TableView::selectRow(std::optional<IndexPath> ip, bool animated, ScrollPosition position) {
    bool multiple = editing_ ? allowsMultipleSelectionDuringEditing : allowsMultipleSelection;
    if (!multiple || !ip) {
        for (const IndexPath& old : selected_)
            if (auto it = visible_.find(old); it != visible_.end()) it->second->setSelected(false, animated);
        selected_.clear();
    }
    if (!ip) return;
    if (ip->section < 0 || ip->section >= numberOfSections() || ip->row < 0 || ip->row >= numberOfRows(ip->section)) return;
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != ScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    if (!selected_.erase(ip)) return;
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

void TableView::selectFromTouch(IndexPath ip) {
    // Delegate callbacks may drop the last reference to the table while this still runs.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    bool multiple = editing_ ? allowsMultipleSelectionDuringEditing : allowsMultipleSelection;
    if (multiple && selected_.count(ip)) {
        deselectRow(ip, false);
        if (d) d->didDeselectRow(*this, ip);
        return;
    }
    // The delegate may send the selection to another row or refuse it by returning nothing.
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, ip) : std::optional<IndexPath>(ip);
    if (!target) return;
    if (!multiple) {
        // Copied, because deselectRow() erases from selected_ during the loop. The target is
        // skipped, so tapping the row that is already selected reports only didSelectRow().
        std::vector<IndexPath> old(selected_.begin(), selected_.end());
        for (const IndexPath& o : old) {
            if (o == *target) continue;
            deselectRow(o, false);
            if (d) d->didDeselectRow(*this, o);
        }
    }
    // Recorded before the callback, so the delegate can deselect the row or reload from within it.
    selected_.insert(*target);
    if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected(true);
    if (d) d->didSelectRow(*this, *target);
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
    if (touchId_) return;
    Touch* t = touches.front();
    if (swipeRow_) {
        // A touch elsewhere closes the Delete button and selects nothing.
        hideDeleteConfirmation();
        return;
    }
    bool selectable = editing_ ? allowsSelectionDuringEditing : allowsSelection;
    auto ip = indexPathForRow(t->location(this));
    if (!selectable || !ip) return;
    auto d = delegate_.lock();
    // A row that may not be highlighted cannot be selected by touch either.
    if (d && !d->shouldHighlightRow(*this, *ip)) return;
    touchId_ = t->id;
    pressed_ = ip;
    pressPoint_ = t->windowLocation;
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet& touches, const Event&) {
    for (Touch* t : touches)
        if (t->id == touchId_ && pressed_ && distance(t->windowLocation, pressPoint_) > 10) {
            // Past 10 points the touch is no longer a tap. touchId_ stays set, so the finger
            // remains the followed one until it lifts.
            if (auto it = visible_.find(*pressed_); it != visible_.end()) it->second->setHighlighted(false);
            pressed_.reset();
        }
}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t->id != touchId_) continue;
        touchId_ = 0;
        if (!pressed_) return;
        IndexPath ip = *pressed_;
        // Cleared before selecting, since the delegate may change the table from its callbacks.
        pressed_.reset();
        if (auto it = visible_.find(ip); it != visible_.end()) it->second->setHighlighted(false);
        selectFromTouch(ip);
    }
}

void TableView::touchesCancelled(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t->id != touchId_) continue;
        touchId_ = 0;
        if (pressed_)
            if (auto it = visible_.find(*pressed_); it != visible_.end()) it->second->setHighlighted(false);
        pressed_.reset();
    }
}

// ---- editing ----

void TableView::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    // Closed before configure() runs below, which would otherwise open the button again from
    // swipeRow_.
    hideDeleteConfirmation();
    if (editing && !allowsSelectionDuringEditing) {
        for (const IndexPath& ip : selected_)
            if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
        selected_.clear();
    }
    for (auto& [ip, c] : visible_) {
        configure(*c, ip);
        c->setEditing(editing, animated);
        c->layoutIfNeeded();
    }
}

void TableView::hideDeleteConfirmation() {
    if (!swipeRow_) return;
    if (auto it = visible_.find(*swipeRow_); it != visible_.end()) it->second->setSwipeOffset(0);
    swipeRow_.reset();
}

// An insert is carried out at once, while a delete first shows the Delete button as a
// confirmation. A second tap on the same control hides it again.
void TableView::editControlTapped(TableViewCell& cell) {
    auto ip = indexPathForCell(cell);
    auto ds = dataSource_.lock();
    if (!ip || !ds) return;
    if (cell.editingStyle_ == TableViewCell::EditingStyle::Insert) {
        ds->commitEditingStyle(*this, TableViewCell::EditingStyle::Insert, *ip);
        return;
    }
    if (swipeRow_ == ip) return hideDeleteConfirmation();
    hideDeleteConfirmation();
    swipeRow_ = ip;
    cell.setSwipeOffset(kDeleteButtonWidth);
}

// The table does not remove the row itself: the source must change its data and then call
// deleteRows(). Row and source are looked up before the button closes, and `keep` holds the table
// in case the source lets go of it.
void TableView::deleteConfirmed(TableViewCell& cell) {
    auto ip = indexPathForCell(cell);
    auto ds = dataSource_.lock();
    auto keep = shared_from_this();
    hideDeleteConfirmation();
    if (ip && ds) ds->commitEditingStyle(*this, TableViewCell::EditingStyle::Delete, *ip);
}

void TableView::accessoryTapped(TableViewCell& cell) {
    auto ip = indexPathForCell(cell);
    if (auto d = delegate_.lock(); ip && d) d->accessoryButtonTapped(*this, *ip);
}

// Follows a pan that Rules let through. One that only closes the open row leaves swipeRow_ empty
// at Began, so its later steps return at their first check.
void TableView::onSwipe(PanGestureRecognizer& pan) {
    auto keep = shared_from_this();
    switch (pan.state()) {
        case GestureRecognizer::State::Began:
            if (swipeRow_ && !swipeCandidate_) {
                hideDeleteConfirmation();
                return;
            }
            if (swipeCandidate_ && swipeRow_ != swipeCandidate_) hideDeleteConfirmation();
            if (swipeCandidate_) swipeRow_ = swipeCandidate_;
            [[fallthrough]];
        case GestureRecognizer::State::Changed: {
            if (!swipeRow_) return;
            double offset = std::clamp(-pan.translation(this).x, 0.0, kDeleteButtonWidth * 1.5);
            // Never quite 0 during the pan, because setSwipeOffset(0) would remove the button
            // while the finger may still turn back.
            if (auto it = visible_.find(*swipeRow_); it != visible_.end()) it->second->setSwipeOffset(std::max(offset, 0.01));
            break;
        }
        case GestureRecognizer::State::Ended:
        case GestureRecognizer::State::Cancelled: {
            if (!swipeRow_) return;
            auto it = visible_.find(*swipeRow_);
            if (it == visible_.end()) return swipeRow_.reset();
            double offset = it->second->swipeOffset_;
            // Opens past half the button's width, or on a quick flick to the left however short; a
            // cancelled pan closes.
            bool open = pan.state() == GestureRecognizer::State::Ended &&
                        (offset > kDeleteButtonWidth / 2 || pan.velocity(this).x < -300);
            if (open) it->second->setSwipeOffset(kDeleteButtonWidth);
            else hideDeleteConfirmation();
            break;
        }
        default: break;
    }
}

void TableView::reorderBegan(TableViewCell& cell, const Touch& touch) {
    auto ip = indexPathForCell(cell);
    if (!ip || !editing_) return;
    reorderFrom_ = reorderTo_ = ip;
    reorderCell_ = std::static_pointer_cast<TableViewCell>(cell.shared_from_this());
    // Where in the cell the finger took hold, so the cell does not jump. Grabbed 10 points below
    // its top, its top stays 10 points above the finger.
    reorderGrab_ = touch.location(this).y - cell.frame().y();
    reorderCell_->setAlpha(0.9);
    reorderCell_->setShadow({Color::black(), 0.3, 6, {0, 2}});
    bringSubviewToFront(&cell);
}

bool TableView::shouldBeginScrolling(Point delta) {
    if (reorderFrom_) return false;
    return ScrollView::shouldBeginScrolling(delta);
}

void TableView::reorderMoved(const Touch& touch) {
    if (!reorderFrom_ || !reorderCell_) return;
    Rect f = reorderCell_->frame();
    double y = std::clamp(touch.location(this).y - reorderGrab_, 0.0, std::max(0.0, contentHeight_ - f.height()));
    reorderCell_->setFrame({f.x(), y, f.width(), f.height()});
    // The row under the dragged cell's middle is where it would go.
    auto under = indexPathForRow({1, y + f.height() / 2});
    // Over a header, a footer or empty space the last target stays.
    if (!under) return;
    IndexPath proposed = *under;
    if (auto d = delegate_.lock()) proposed = d->targetIndexPathForMove(*this, *reorderFrom_, proposed);
    // Within the section, a row that cannot move keeps its place, and the last target stays.
    auto ds = dataSource_.lock();
    if (ds && proposed != *reorderFrom_ && !ds->canMoveRow(*this, proposed) && proposed.section == reorderFrom_->section)
        return;
    if (proposed != reorderTo_) {
        reorderTo_ = proposed;
        // The other rows make room here, through displayedIndex(); between changes of target only
        // the dragged cell moves.
        layoutCells();
    }
}

void TableView::reorderEnded(bool cancelled) {
    if (!reorderFrom_) return;
    auto keep = shared_from_this();
    IndexPath from = *reorderFrom_, to = reorderTo_.value_or(from);
    auto cell = reorderCell_;
    // Cleared before the move below, because layoutCells() would otherwise keep holding the old
    // row and shifting the others.
    reorderFrom_.reset();
    reorderTo_.reset();
    reorderCell_.reset();
    if (cell) {
        // The cell may be reused for another row, so its dragged look must go.
        cell->setAlpha(1);
        cell->setShadow({});
    }
    auto ds = dataSource_.lock();
    if (!cancelled && to != from && ds) {
        // The source moves its data first, as moveRow() then reads counts and heights again; the
        // source need not call moveRow() itself.
        ds->moveRow(*this, from, to);
        moveRow(from, to);
        return;
    }
    // No move took place, so layout puts the cells back at their rows.
    setNeedsLayout();
    layoutIfNeeded();
}

}  // namespace kit
