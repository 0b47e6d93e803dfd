/*
 * Turns the scroll position of one wheel per component into a picked row. Reloading asks the data
 * source for counts and the delegate for row contents, and layoutSubviews then sizes the wheels
 * and pads them so that offset row * height - pad puts a row in the middle band. Drags and taps
 * end in settled(), which stores the row, aligns the wheel and tells the delegate; selectRow
 * stores the row itself and stays silent. Each column's `selected` is the shared state: layout
 * restores the offset from it.
 */
#include "kit/PickerView.h"

#include <algorithm>
#include <cmath>

#include "kit/Canvas.h"
#include "kit/Gesture.h"
#include "kit/Label.h"

namespace kit {

// One wheel's delegate: snaps glides to whole rows and reports the row it settles on.
struct PickerView::Wheel : ScrollViewDelegate {
    Wheel(PickerView* p, int c) : picker(p), component(c) {}
    void scrollViewWillEndDragging(ScrollView& s, Point, Point* target) override {
        // Adding the top inset turns an offset into a distance from row 0, which is rounded to
        // whole rows and turned back. With rows of 32 and an inset of 92, a target of 50 gives 142
        // / 32 = 4.44, so row 4 and offset 128 - 92 = 36.
        double h = picker->rowHeight(component);
        double top = s.contentInset().top;
        target->y = std::round((target->y + top) / h) * h - top;
    }
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override {
        // Without a glide no deceleration follows to report the end, so the wheel settles here.
        if (!willDecelerate) picker->settled(component, true);
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { picker->settled(component, true); }
    // Both a tap and an animated selectRow move the wheel by animation; `tapped` tells them apart,
    // so only the tap notifies the delegate. It is passed on before being cleared for the next
    // animation.
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { picker->settled(component, tapped), tapped = false; }
    PickerView* picker;
    int component;
    bool tapped = false;
};

// What the picker keeps for one component. Its position in columns_ is the component number, which
// the wheel and the tap handler use to find it again.
struct PickerView::Column {
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Wheel> wheel;
    std::vector<std::shared_ptr<View>> rows;
    std::shared_ptr<TapGestureRecognizer> tap;
    // Kept within the rows when one component is rebuilt; reloadAllComponents makes new columns,
    // so there it starts again at 0.
    int selected = 0;
};

PickerView::PickerView() : PickerView(Rect{0, 0, 320, 216}) {}
PickerView::PickerView(const Rect& frame) : View(frame) { setClipsToBounds(true); }
PickerView::~PickerView() = default;

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> ds) {
    dataSource_ = std::move(ds);
    reloadAllComponents();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> d) {
    delegate_ = std::move(d);
    reloadAllComponents();
}

// A missing delegate, or a height of zero or less, gives the default, so callers can divide by the
// result. The cast is needed because the delegate takes a non-const picker.
double PickerView::rowHeight(int component) const {
    auto d = delegate_.lock();
    double h = d ? d->rowHeight(const_cast<PickerView&>(*this), component) : -1;
    return h > 0 ? h : kDefaultRowHeight;
}

int PickerView::numberOfRows(int component) const {
    return component >= 0 && component < int(columns_.size()) ? int(columns_[size_t(component)]->rows.size()) : 0;
}

void PickerView::reloadAllComponents() {
    // The wheels are also subviews of the picker, so they must leave it before the columns are
    // dropped.
    for (auto& c : columns_) c->scroll->removeFromSuperview();
    columns_.clear();
    auto ds = dataSource_.lock();
    int n = ds ? std::max(0, ds->numberOfComponents(*this)) : 0;
    for (int i = 0; i < n; ++i) {
        auto col = std::make_unique<Column>();
        col->scroll = make<ScrollView>();
        col->scroll->decelerationRate = ScrollView::kDecelerationFast;
        col->scroll->alwaysBounceVertical = true;
        col->wheel = std::make_shared<Wheel>(this, i);
        col->scroll->setDelegate(col->wheel);
        // A tap on a row turns the wheel to it.
        col->tap = std::make_shared<TapGestureRecognizer>([this, i](GestureRecognizer& g) {
            auto& c = *columns_[size_t(i)];
            double h = rowHeight(i);
            // Row r starts at r * h in the content, so y = 70 with rows of 32 gives row 2. floor
            // matters above the first row: y = -10 gives -1 and is ignored, while plain truncation
            // would pick row 0.
            int row = int(std::floor((g.location(c.scroll.get()).y) / h));
            if (row < 0 || row >= int(c.rows.size())) return;
            c.wheel->tapped = true;
            c.scroll->setContentOffset({0, row * h - c.scroll->contentInset().top}, true);
        });
        col->scroll->addGestureRecognizer(col->tap);
        addSubview(col->scroll);
        // The column must be in columns_ before build(), which looks it up by index.
        columns_.push_back(std::move(col));
        build(i);
    }
    setNeedsLayout();
}

void PickerView::reloadComponent(int component) {
    if (component >= 0 && component < int(columns_.size())) build(component);
}

// Replaces the row views of one column. For each row the delegate's own view wins, then a
// non-empty attributed title, then the plain title; without a delegate the labels are blank.
void PickerView::build(int component) {
    Column& c = *columns_[size_t(component)];
    for (auto& r : c.rows) r->removeFromSuperview();
    c.rows.clear();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    int n = ds ? std::max(0, ds->numberOfRows(*this, component)) : 0;
    for (int r = 0; r < n; ++r) {
        std::shared_ptr<View> v = d ? d->viewForRow(*this, r, component) : nullptr;
        if (!v) {
            auto l = make<Label>();
            l->setTextAlignment(TextAlignment::Center);
            l->setFont(Font::system(21));
            AttributedText at = d ? d->attributedTitleForRow(*this, r, component) : AttributedText{};
            if (!at.empty()) l->setAttributedText(at);
            else l->setText(d ? d->titleForRow(*this, r, component) : std::string());
            v = l;
        }
        c.scroll->addSubview(v);
        c.rows.push_back(v);
    }
    // Keeps the selection when the row count shrinks: row 7 of a list now 5 long becomes 4. The
    // inner max keeps the range valid for an empty list, which gives 0.
    c.selected = std::clamp(c.selected, 0, std::max(0, n - 1));
    setNeedsLayout();
}

void PickerView::layoutSubviews() {
    Rect b = bounds();
    auto d = delegate_.lock();
    double fixed = 0;
    int flexible = 0;
    std::vector<double> widths(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        widths[i] = d ? d->widthForComponent(*this, int(i)) : -1;
        if (widths[i] > 0) fixed += widths[i];
        else ++flexible;
    }
    // Columns without a positive width share what the fixed ones leave. At 320 wide with one fixed
    // column of 100 and two others, each gets (320 - 16 - 100) / 2 = 102; the total of 304 then
    // starts at x = 8.
    double share = flexible ? std::max(0.0, (b.width() - 16 - fixed) / flexible) : 0;
    double total = fixed + share * flexible;
    double x = (b.width() - total) / 2;
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& c = *columns_[i];
        double w = widths[i] > 0 ? widths[i] : share;
        double h = rowHeight(int(i));
        c.scroll->setFrame({x, 0, w, b.height()});
        // Padding above and below lets the first and last rows reach the middle: a height of 216
        // with rows of 32 gives 92.
        double pad = (b.height() - h) / 2;
        c.scroll->setContentInset({pad, 0, pad, 0});
        c.scroll->setContentSize({w, h * double(c.rows.size())});
        for (size_t r = 0; r < c.rows.size(); ++r) c.rows[r]->setFrame({0, h * double(r), w, h});
        // A wheel the user is turning, or that still glides, is not pulled back to the stored row.
        if (!c.scroll->isDragging() && !c.scroll->isDecelerating())
            c.scroll->setContentOffset({0, c.selected * h - pad});
        x += w;
    }
}

void PickerView::selectRow(int row, int component, bool animated) {
    if (component < 0 || component >= int(columns_.size())) return;
    Column& c = *columns_[size_t(component)];
    if (c.rows.empty()) return;
    // Out-of-range rows go to the nearest end. The row is stored at once, so selectedRow() already
    // returns it while the wheel is still turning.
    c.selected = std::clamp(row, 0, int(c.rows.size()) - 1);
    double h = rowHeight(component);
    c.scroll->setContentOffset({0, c.selected * h - c.scroll->contentInset().top}, animated);
}

int PickerView::selectedRow(int component) const {
    return component >= 0 && component < int(columns_.size()) ? columns_[size_t(component)]->selected : -1;
}

View* PickerView::viewForRow(int row, int component) const {
    if (component < 0 || component >= int(columns_.size())) return nullptr;
    auto& rows = columns_[size_t(component)]->rows;
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].get() : nullptr;
}

ScrollView* PickerView::wheel(int component) const {
    return component >= 0 && component < int(columns_.size()) ? columns_[size_t(component)]->scroll.get() : nullptr;
}

// Reads the row back from the offset, the reverse of selectRow: offset 36 with inset 92 and rows
// of 32 gives row 4. The clamp covers a wheel pulled past either end. `selected` is stored before
// the delegate is called, so selectedRow() agrees inside didSelectRow.
void PickerView::settled(int component, bool notify) {
    Column& c = *columns_[size_t(component)];
    if (c.rows.empty()) return;
    double h = rowHeight(component);
    int row = std::clamp(int(std::lround((c.scroll->contentOffset().y + c.scroll->contentInset().top) / h)), 0,
                         int(c.rows.size()) - 1);
    c.selected = row;
    // Exactly on the row, even after a rubber-band.
    c.scroll->setContentOffset({0, row * h - c.scroll->contentInset().top});
    if (notify)
        if (auto d = delegate_.lock()) d->didSelectRow(*this, row, component);
}

void PickerView::draw(Canvas& canvas, const Rect&) {
    // The middle band where the picked rows sit.
    double h = columns_.empty() ? kDefaultRowHeight : rowHeight(0);
    Rect b = bounds();
    // The 8 on each side matches the 16 that layoutSubviews keeps free of columns.
    canvas.fillRect({8, b.midY() - h / 2, b.width() - 16, h}, Color::gray(0.5, 0.12));
}

}  // namespace kit
