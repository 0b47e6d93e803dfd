/*
 * Lays items out in wrapping lines, keeps views in place for what the bounds show, and turns
 * touches into selection. prepareLayout asks the data source and delegate for counts and sizes and
 * stores the resulting rectangles in sections_; updateVisible compares these with the bounds,
 * returns departed views to the reuse pools and asks the data source for those missing. Data
 * changes adjust selected_, recycle the views and clear layoutValid_, and the next layout pass
 * rebuilds the rest. Selection is kept by index path in selected_, so it outlives the cell that
 * shows it.
 */
#include "kit/CollectionView.h"

#include <algorithm>

#include "compat/Log.h"

namespace kit {

// ---- cells ----

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier) : CollectionReusableView(std::move(reuseIdentifier)) {
    content_ = make<View>();
    addSubview(content_);
}

// Selection and highlight are separate flags, and the background shows while either is set. Ending
// a press on a selected cell therefore leaves its background visible.
void CollectionViewCell::setSelected(bool on) {
    selected_ = on;
    if (selectedBackground_) selectedBackground_->setHidden(!(selected_ || highlighted_));
    setNeedsDisplay();
}

void CollectionViewCell::setHighlighted(bool on) {
    highlighted_ = on;
    if (selectedBackground_) selectedBackground_->setHidden(!(selected_ || highlighted_));
    setNeedsDisplay();
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackground_) selectedBackground_->removeFromSuperview();
    selectedBackground_ = std::move(v);
    if (selectedBackground_) {
        // Index 0 places the background behind content_. Its hidden state is set right away
        // because the cell may already be selected or pressed; its frame follows in
        // layoutSubviews.
        insertSubview(selectedBackground_, 0);
        selectedBackground_->setHidden(!(selected_ || highlighted_));
    }
    setNeedsLayout();
}

// Goes through the setters so that the selected background is hidden too. updateVisible later sets
// the selection that belongs to the new index path.
void CollectionViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    content_->setFrame(bounds());
    if (selectedBackground_) selectedBackground_->setFrame(bounds());
}

// ---- layout ----

CollectionView::CollectionView(const Rect& frame, FlowLayout layout) : ScrollView(frame), layout_(layout) {
    if (layout_.scrollDirection == FlowLayout::Direction::Vertical) alwaysBounceVertical = true;
    else alwaysBounceHorizontal = true;
}

// The source is held weakly, so its owner must keep it alive; once it is gone, prepareLayout lays
// out zero sections.
void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> ds) {
    dataSource_ = std::move(ds);
    reloadData();
}

void CollectionView::setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    delegate_ = d;
    // One object serves both roles, so the scroll view base is given the same delegate. The layout
    // is dropped as well, because insets, spacings and sizes can come from the delegate.
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    layoutValid_ = false;
    setNeedsLayout();
}

// Cells on screen are not recycled here: updateVisible moves those that stay visible to their new
// frames.
void CollectionView::setLayout(const FlowLayout& layout) {
    layout_ = layout;
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::prepareLayout() {
    // The flag and size are recorded before any callback runs. A delegate that asks this view for
    // geometry while being asked for sizes then passes through ensureLayout without starting
    // another prepareLayout, and sees the sections finished so far.
    layoutValid_ = true;
    laidOutWidth_ = bounds().width();
    laidOutHeight_ = bounds().height();
    sections_.clear();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    const bool vertical = layout_.scrollDirection == FlowLayout::Direction::Vertical;
    // Worked out along the scrolling axis ("main") and across it ("cross"), then mapped.
    auto mapRect = [vertical](double main, double cross, double mainLen, double crossLen) {
        // With main 100, cross 10, mainLen 50 and crossLen 80, a vertical layout gives x 10, y
        // 100, width 80, height 50, and a horizontal one x 100, y 10, width 50, height 80.
        return vertical ? Rect{cross, main, crossLen, mainLen} : Rect{main, cross, mainLen, crossLen};
    };
    const double crossExtent = vertical ? bounds().width() : bounds().height();
    double pos = 0;
    // Without a data source the count is 0, so ds is non-null throughout the loop body.
    int count = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        Section sec;
        double start = pos;
        EdgeInsets in = layout_.sectionInset;
        if (d)
            if (auto i = d->insetForSection(*this, s)) in = *i;
        // A negative answer means "use the layout's own value", while 0 is a real spacing. The
        // delegate is asked once for the test and again for the value, so its answer has to be
        // steady.
        double lineSpacing = d && d->minimumLineSpacing(*this, s) >= 0 ? d->minimumLineSpacing(*this, s) : layout_.minimumLineSpacing;
        double itemSpacing = d && d->minimumInteritemSpacing(*this, s) >= 0 ? d->minimumInteritemSpacing(*this, s)
                                                                             : layout_.minimumInteritemSpacing;
        Size hs = d ? d->referenceSizeForHeader(*this, s) : Size{-1, -1};
        // For sizes the mark is a negative width, even in a vertical layout where the height is
        // the length used.
        if (hs.width < 0) hs = layout_.headerReferenceSize;
        Size fs = d ? d->referenceSizeForFooter(*this, s) : Size{-1, -1};
        if (fs.width < 0) fs = layout_.footerReferenceSize;
        double headerLen = vertical ? hs.height : hs.width;
        // Headers and footers span the full cross extent, outside the section inset. One of zero
        // length leaves an empty rectangle, which updateVisible skips.
        if (headerLen > 0) sec.header = mapRect(pos, 0, headerLen, crossExtent);
        pos += headerLen;
        double before = vertical ? in.top : in.left, after = vertical ? in.bottom : in.right;
        double crossStart = vertical ? in.left : in.top, crossEnd = vertical ? in.right : in.bottom;
        double room = std::max(0.0, crossExtent - crossStart - crossEnd);
        pos += before;
        int n = std::max(0, ds->numberOfItems(*this, s));
        // Sizes are gathered first because an item that does not fit is looked at again for the
        // next line; this way the delegate is asked once per item.
        std::vector<Size> sizes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Size sz = d ? d->sizeForItem(*this, {s, i}) : Size{-1, -1};
            sizes[size_t(i)] = sz.width < 0 ? layout_.itemSize : sz;
        }
        sec.items.resize(size_t(n));
        size_t i = 0;
        bool firstLine = true;
        while (i < size_t(n)) {
            // Fill a line, then spread its items across it (the last line keeps the minimum).
            size_t j = i;
            double used = 0, lineLen = 0;
            while (j < size_t(n)) {
                double c = vertical ? sizes[j].width : sizes[j].height;
                double add = (j == i ? 0 : itemSpacing) + c;
                // The first item of a line is accepted even if it is wider than the room;
                // otherwise i would not advance and the loop would not end. The small tolerance
                // keeps rounding from pushing out an item that fits exactly. With room 300,
                // spacing 10 and items of 100, used goes 100, 210, and 320 breaks the line after
                // two.
                if (j > i && used + add > room + 1e-9) break;
                used += add;
                lineLen = std::max(lineLen, vertical ? sizes[j].height : sizes[j].width);
                ++j;
            }
            if (!firstLine) pos += lineSpacing;
            firstLine = false;
            size_t k = j - i;
            bool last = j == size_t(n);
            // Takes the minimum spacing back out to leave the bare item lengths: 210 - 10 * 1 =
            // 200 in that example, so the gap becomes (300 - 200) / 1 = 100. k is at least 1, so k
            // - 1 cannot wrap around.
            double sum = used - itemSpacing * double(k - 1);
            double gap = (!last && k > 1) ? (room - sum) / double(k - 1) : itemSpacing;
            // A lone item on a line that is not the last is centred: length 200 in room 300 starts
            // 50 in. On the last line it starts at the inset.
            double cross = crossStart + (k == 1 && !last ? (room - sum) / 2 : 0);
            for (size_t m = i; m < j; ++m) {
                double c = vertical ? sizes[m].width : sizes[m].height;
                double l = vertical ? sizes[m].height : sizes[m].width;
                // Shorter items are centred along the scrolling axis within their line: length 60
                // in a line of 100 is moved by 20.
                sec.items[m] = mapRect(pos + (lineLen - l) / 2, cross, l, c);
                cross += c + gap;
            }
            pos += lineLen;
            i = j;
        }
        pos += after;
        double footerLen = vertical ? fs.height : fs.width;
        if (footerLen > 0) sec.footer = mapRect(pos, 0, footerLen, crossExtent);
        pos += footerLen;
        // Covers header, insets, items and footer, so that hit testing and updateVisible can pass
        // over a whole section with one test.
        sec.bounds = mapRect(start, 0, pos - start, crossExtent);
        sections_.push_back(std::move(sec));
    }
    // Across the scrolling axis the content is as long as the bounds, so the items make it grow in
    // the scrolling direction alone.
    setContentSize(vertical ? Size{bounds().width(), pos} : Size{pos, bounds().height()});
}

void CollectionView::ensureLayout() const {
    // The size is compared as well as the flag, so a resize rebuilds the layout without an
    // explicit invalidation, while a mere change of the bounds' origin does not. The cast lets
    // const queries fill this cache on demand.
    if (!layoutValid_ || laidOutWidth_ != bounds().width() || laidOutHeight_ != bounds().height())
        const_cast<CollectionView*>(this)->prepareLayout();
}

int CollectionView::numberOfSections() const {
    ensureLayout();
    return int(sections_.size());
}

int CollectionView::numberOfItems(int section) const {
    ensureLayout();
    return section >= 0 && section < int(sections_.size()) ? int(sections_[size_t(section)].items.size()) : 0;
}

// An index path out of range gives an empty rectangle, which selectItem and scrollToItem use to
// turn down such paths.
Rect CollectionView::frameForItem(IndexPath ip) const {
    ensureLayout();
    if (ip.section < 0 || ip.section >= int(sections_.size())) return {};
    const auto& items = sections_[size_t(ip.section)].items;
    return ip.row >= 0 && ip.row < int(items.size()) ? items[size_t(ip.row)] : Rect{};
}

Rect CollectionView::frameForSupplementary(const std::string& kind, int section) const {
    ensureLayout();
    if (section < 0 || section >= int(sections_.size())) return {};
    // Any kind other than kSectionFooter is answered with the header.
    return kind == kSectionFooter ? sections_[size_t(section)].footer : sections_[size_t(section)].header;
}

// The point is in the same coordinates as the item frames. Points in gaps, insets, headers or
// footers give nullopt.
std::optional<IndexPath> CollectionView::indexPathForItem(Point p) const {
    ensureLayout();
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (!sections_[s].bounds.contains(p)) continue;
        for (size_t i = 0; i < sections_[s].items.size(); ++i)
            if (sections_[s].items[i].contains(p)) return IndexPath{int(s), int(i)};
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    // Runs no layout pass, so the answer reflects the last one; cells waiting in a pool are not
    // found.
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

// ---- reuse ----

void CollectionView::registerCell(const std::string& id, std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    factories_[id] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& id,
                                               std::function<std::shared_ptr<CollectionReusableView>()> factory) {
    // The newline keeps the two parts apart: kind "ab" with id "c" and kind "a" with id "bc" get
    // different keys.
    supplementaryFactories_[kind + "\n" + id] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& id, IndexPath) {
    auto& pool = pool_[id];
    if (!pool.empty()) {
        auto c = std::move(pool.back());
        // The cell leaves the pool before it is handed out, so it cannot be given to two items.
        pool.pop_back();
        c->prepareForReuse();
        return c;
    }
    auto f = factories_.find(id);
    if (f == factories_.end()) {
        vm_log_warning("???CollectionView: no cell registered as \"%s\"", id.c_str());
        return nullptr;
    }
    auto c = f->second();
    // Recycling picks the pool by the cell's own identifier and drops cells that have none, so a
    // factory that leaves it empty gets it filled in here.
    if (c && c->reuseIdentifier_.empty()) c->reuseIdentifier_ = id;
    return c;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                                         const std::string& id, IndexPath) {
    std::string key = kind + "\n" + id;
    auto& pool = supplementaryPool_[key];
    if (!pool.empty()) {
        auto v = std::move(pool.back());
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto f = supplementaryFactories_.find(key);
    if (f == supplementaryFactories_.end()) return nullptr;
    auto v = f->second();
    // Stamped with the joined key and not with id alone, because recycling uses the identifier
    // directly as the index into supplementaryPool_.
    if (v && v->reuseIdentifier_.empty()) v->reuseIdentifier_ = key;
    return v;
}

// Puts every shown view back, so the next pass asks the data source for contents anew. This is
// also how the keys of visible_ are renewed after inserts and deletes. The delegate is called
// while visible_ is being walked, so it must not change the set of visible cells from there.
void CollectionView::recycleAll() {
    auto d = delegate_.lock();
    for (auto& [ip, c] : visible_) {
        c->removeFromSuperview();
        if (d) d->didEndDisplayingCell(*this, *c, ip);
        if (!c->reuseIdentifier().empty()) pool_[c->reuseIdentifier()].push_back(c);
    }
    visible_.clear();
    for (auto& [key, v] : supplementary_) {
        v->removeFromSuperview();
        if (!v->reuseIdentifier().empty()) supplementaryPool_[v->reuseIdentifier()].push_back(v);
    }
    supplementary_.clear();
}

void CollectionView::updateVisible() {
    Rect r = bounds();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    std::set<IndexPath> need;
    std::set<std::pair<std::string, int>> needSupp;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        if (!sec.bounds.intersects(r) && !(sec.bounds.isEmpty() && r.contains(sec.bounds.origin))) continue;
        for (size_t i = 0; i < sec.items.size(); ++i)
            if (sec.items[i].intersects(r)) need.insert({int(s), int(i)});
        if (!sec.header.isEmpty() && sec.header.intersects(r)) needSupp.insert({kSectionHeader, int(s)});
        if (!sec.footer.isEmpty() && sec.footer.intersects(r)) needSupp.insert({kSectionFooter, int(s)});
    }
    // Departures come before arrivals so that the pools already hold the cells just scrolled out
    // when cellForItem dequeues new ones.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (need.count(it->first)) {
            ++it;
            continue;
        }
        auto c = it->second;
        c->removeFromSuperview();
        if (d) d->didEndDisplayingCell(*this, *c, it->first);
        if (!c->reuseIdentifier().empty()) pool_[c->reuseIdentifier()].push_back(c);
        it = visible_.erase(it);
    }
    for (auto it = supplementary_.begin(); it != supplementary_.end();) {
        if (needSupp.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        if (!it->second->reuseIdentifier().empty()) supplementaryPool_[it->second->reuseIdentifier()].push_back(it->second);
        it = supplementary_.erase(it);
    }
    for (const IndexPath& ip : need) {
        auto it = visible_.find(ip);
        if (it == visible_.end()) {
            auto c = ds ? ds->cellForItem(*this, ip) : nullptr;
            if (!c) {
                vm_log_warning("???CollectionView: the data source gave no cell for item %d of section %d", ip.row,
                               ip.section);
                // A plain cell stands in, so each needed path has an entry and the data source is
                // not asked for it again on every pass.
                c = make<CollectionViewCell>();
            }
            c->owner_ = this;
            // A dequeued cell comes back with its selection cleared, so it is restored from
            // selected_. The entry goes into visible_ before willDisplayCell, so the delegate can
            // already look the cell up.
            c->setSelected(selected_.count(ip) != 0);
            it = visible_.emplace(ip, c).first;
            addSubview(c);
            if (d) d->willDisplayCell(*this, *c, ip);
        }
        // Set for kept cells as well, since the layout may have changed while they stayed visible.
        it->second->setFrame(frameForItem(ip));
    }
    for (const auto& key : needSupp) {
        auto it = supplementary_.find(key);
        if (it == supplementary_.end()) {
            auto v = ds ? ds->viewForSupplementaryElement(*this, key.first, {key.second, 0}) : nullptr;
            if (!v) continue;
            it = supplementary_.emplace(key, v).first;
            addSubview(v);
        }
        it->second->setFrame(frameForSupplementary(key.first, key.second));
    }
}

void CollectionView::layoutSubviews() {
    ensureLayout();
    updateVisible();
}

void CollectionView::didScroll() {
    ScrollView::didScroll();
    layoutIfNeeded();
}

CollectionViewCell* CollectionView::cellForItem(IndexPath ip) {
    // Pending changes are applied first so the lookup sees current cells. An item outside the
    // bounds has no cell and gives null, and the returned pointer does not own the cell.
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() {
    layoutIfNeeded();
    std::vector<CollectionViewCell*> out;
    for (auto& [ip, c] : visible_) out.push_back(c.get());
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

CollectionReusableView* CollectionView::supplementaryView(const std::string& kind, int section) {
    layoutIfNeeded();
    auto it = supplementary_.find({kind, section});
    return it == supplementary_.end() ? nullptr : it->second.get();
}

// ---- changes ----

void CollectionView::reloadData() {
    selected_.clear();
    recycleAll();
    layoutValid_ = false;
    // Done at once and not left to the next pass, because the offset limits depend on the new
    // content size. If the content shrank so that the largest offset is 400, an offset of 900 is
    // pulled back to 400.
    prepareLayout();
    Point lo = minContentOffset(), hi = maxContentOffset(), o = contentOffset();
    setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)});
    setNeedsLayout();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& items) {
    // Only the deselection is limited to the given items; the recycling and the new layout cover
    // the whole view.
    for (auto& ip : items) selected_.erase(ip);
    recycleAll();
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::reloadSections(const std::vector<int>& sections) {
    for (auto it = selected_.begin(); it != selected_.end();)
        it = std::find(sections.begin(), sections.end(), it->section) != sections.end() ? selected_.erase(it) : std::next(it);
    recycleAll();
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::insertItems(const std::vector<IndexPath>& items) {
    std::vector<IndexPath> sorted = items;
    // Paths are positions after the insertion, so they are applied in ascending order. With row 2
    // selected and rows 1 and 3 inserted, the selection moves to 3, then to 4. Taking row 3 first
    // would leave it on 3, which is a new item. The data source must already hold the new items
    // when the next layout asks for counts.
    std::sort(sorted.begin(), sorted.end());
    for (const IndexPath& ins : sorted) {
        std::set<IndexPath> out;
        for (IndexPath ip : selected_) out.insert(ip.section == ins.section && ip.row >= ins.row ? IndexPath{ip.section, ip.row + 1} : ip);
        selected_ = std::move(out);
    }
    recycleAll();
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::deleteItems(const std::vector<IndexPath>& items) {
    std::vector<IndexPath> sorted = items;
    // Paths are positions before the deletion, so the highest goes first. With row 3 selected and
    // rows 1 and 3 deleted, the selection is dropped at once; taking row 1 first would move it to
    // 2, where the deletion of 3 no longer matches.
    std::sort(sorted.rbegin(), sorted.rend());
    for (const IndexPath& del : sorted) {
        std::set<IndexPath> out;
        for (IndexPath ip : selected_) {
            if (ip == del) continue;
            out.insert(ip.section == del.section && ip.row > del.row ? IndexPath{ip.section, ip.row - 1} : ip);
        }
        selected_ = std::move(out);
    }
    recycleAll();
    layoutValid_ = false;
    setNeedsLayout();
}

// ---- selection ----

void CollectionView::scrollToItem(IndexPath ip, ScrollPosition position, bool animated) {
    Rect f = frameForItem(ip);
    if (f.isEmpty()) return;
    Point o = contentOffset();
    Size s = bounds().size;
    switch (position) {
        case ScrollPosition::Top: o.y = f.minY(); break;
        case ScrollPosition::CenteredVertically: o.y = f.midY() - s.height / 2; break;
        case ScrollPosition::Bottom: o.y = f.maxY() - s.height; break;
        case ScrollPosition::Left: o.x = f.minX(); break;
        case ScrollPosition::CenteredHorizontally: o.x = f.midX() - s.width / 2; break;
        case ScrollPosition::Right: o.x = f.maxX() - s.width; break;
        case ScrollPosition::None: return scrollRectToVisible(f, animated);
    }
    // The wanted offset can lie outside the content: Bottom for an item ending at 50 in a view 480
    // high asks for -430. The axis that the position does not name keeps its present offset,
    // within the same limits.
    Point lo = minContentOffset(), hi = maxContentOffset();
    setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)}, animated);
}

void CollectionView::selectItem(std::optional<IndexPath> ip, bool animated, ScrollPosition position) {
    // Without a path the selection is cleared even in multiple mode. The delegate is not told of
    // changes made through selectItem or deselectItem; touchesEnded reports those made by the
    // user.
    if (!allowsMultipleSelection || !ip) {
        for (const IndexPath& old : selected_)
            if (auto it = visible_.find(old); it != visible_.end()) it->second->setSelected(false);
        selected_.clear();
    }
    // In single mode the old selection is already gone here, so a path out of range leaves nothing
    // selected.
    if (!ip || frameForItem(*ip).isEmpty()) return;
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true);
    if (position != ScrollPosition::None) scrollToItem(*ip, position, animated);
}

void CollectionView::deselectItem(IndexPath ip, bool) {
    if (!selected_.erase(ip)) return;
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event&) {
    // One touch is followed at a time, and a touchId_ of 0 means none, so touch ids must be
    // non-zero.
    if (touchId_ || !allowsSelection) return;
    Touch* t = touches.front();
    auto ip = indexPathForItem(t->location(this));
    if (!ip) return;
    auto d = delegate_.lock();
    // Refusing the highlight leaves the touch untracked, so lifting the finger will not select the
    // item either.
    if (d && !d->shouldHighlightItem(*this, *ip)) return;
    touchId_ = t->id;
    pressed_ = ip;
    // Window coordinates do not shift when the content scrolls under the finger, so the distance
    // measured later is the finger's own.
    pressPoint_ = t->windowLocation;
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
}

void CollectionView::touchesMoved(const TouchSet& touches, const Event&) {
    for (Touch* t : touches)
        if (t->id == touchId_ && pressed_ && distance(t->windowLocation, pressPoint_) > 10) {
            if (auto it = visible_.find(*pressed_); it != visible_.end()) it->second->setHighlighted(false);
            // A move of more than 10 gives up the press but keeps touchId_, so another finger
            // cannot start a press until this one lifts. touchesEnded then finds no pressed_ and
            // selects nothing.
            pressed_.reset();
        }
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t->id != touchId_) continue;
        touchId_ = 0;
        if (!pressed_) return;
        IndexPath ip = *pressed_;
        pressed_.reset();
        // Keeps the view alive through the delegate calls below, which may release its last other
        // owner. The press state is already cleared, so those calls find no press under way.
        auto keep = shared_from_this();
        if (auto it = visible_.find(ip); it != visible_.end()) it->second->setHighlighted(false);
        auto d = delegate_.lock();
        // In multiple mode a tap on a selected item turns it off, without asking shouldSelectItem.
        if (allowsMultipleSelection && selected_.count(ip)) {
            deselectItem(ip, false);
            if (d) d->didDeselectItem(*this, ip);
            return;
        }
        if (d && !d->shouldSelectItem(*this, ip)) return;
        if (!allowsMultipleSelection) {
            // Works on a copy because deselectItem erases from selected_ during the loop. The
            // tapped item is passed over, so tapping the selected item again reports didSelectItem
            // without a deselection first.
            std::vector<IndexPath> old(selected_.begin(), selected_.end());
            for (const IndexPath& o : old) {
                if (o == ip) continue;
                deselectItem(o, false);
                if (d) d->didDeselectItem(*this, o);
            }
        }
        selected_.insert(ip);
        // visible_ is searched again because the delegate calls above may have replaced the cells.
        if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
        if (d) d->didSelectItem(*this, ip);
    }
}

void CollectionView::touchesCancelled(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) {
        if (t->id != touchId_) continue;
        touchId_ = 0;
        // Takes back the highlight without changing the selection or calling the delegate.
        if (pressed_)
            if (auto it = visible_.find(*pressed_); it != visible_.end()) it->second->setHighlighted(false);
        pressed_.reset();
    }
}

}  // namespace kit
