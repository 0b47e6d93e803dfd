// Collections: items in sections laid out by a flow layout (rows of items that wrap, or
// columns when scrolling sideways), with section headers and footers, in a scroll view. Cells
// are reused by identifier as in tables.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/IndexPath.h"
#include "kit/ScrollView.h"

namespace kit {

// The forward declaration lets the cell, data source and delegate classes below name
// CollectionView before it is defined; they use it only by pointer, by reference or as a friend.
class CollectionView;

inline constexpr const char* kSectionHeader = "CollectionElementKindSectionHeader";
inline constexpr const char* kSectionFooter = "CollectionElementKindSectionFooter";

class CollectionReusableView : public View {
public:
    // The identifier has no public setter. CollectionView is a friend and so can still write it
    // after construction.
    explicit CollectionReusableView(std::string reuseIdentifier = {}) : reuseIdentifier_(std::move(reuseIdentifier)) {}
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Does nothing here. A subclass overrides it to drop what the last item left behind, such as
    // text or a picture, since a reused view is the same object as before.
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

class CollectionViewCell : public CollectionReusableView {
public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});
    View& contentView() { return *content_; }
    bool isSelected() const { return selected_; }
    // Virtual so that a cell can change its look with its state. selected_ is private, so an
    // override can't write it and has to call this version to keep isSelected() right.
    virtual void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool on);
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    friend class CollectionView;
    // contentView() answers a reference through content_, so content_ must not be null whenever
    // that is called.
    std::shared_ptr<View> content_, selectedBackground_;
    bool selected_ = false, highlighted_ = false;
    // A plain pointer, because the collection view holds its cells by shared_ptr: a shared pointer
    // back would form a cycle that keeps both alive.
    CollectionView* owner_ = nullptr;
};

// Plain values, copied into the collection view. layout() there is read-only, so changing a copy
// has no effect until it is passed to setLayout().
struct FlowLayout {
    enum class Direction { Vertical, Horizontal };
    Size itemSize{50, 50};
    double minimumLineSpacing = 10, minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize, footerReferenceSize;
    Direction scrollDirection = Direction::Vertical;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // One section by default, so a source with a flat list has to supply only the item count and
    // the cells.
    virtual int numberOfSections(CollectionView& cv) { return 1; }
    virtual int numberOfItems(CollectionView& cv, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, IndexPath ip) = 0;
    // Null by default, so a source without headers and footers can leave this alone.
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& cv, const std::string& kind,
                                                                                IndexPath ip) {
        return nullptr;
    }
};

// Extends the scroll delegate, so one object can answer both scrolling and item callbacks.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Negative sizes and spacings mean "the layout's own".
    virtual Size sizeForItem(CollectionView& cv, IndexPath ip) { return {-1, -1}; }
    // Optional instead of a negative marker, since a negative inset is a usable value:
    // Button::centreImageAboveTitle sets some.
    virtual std::optional<EdgeInsets> insetForSection(CollectionView& cv, int section) { return std::nullopt; }
    virtual double minimumLineSpacing(CollectionView& cv, int section) { return -1; }
    virtual double minimumInteritemSpacing(CollectionView& cv, int section) { return -1; }
    virtual Size referenceSizeForHeader(CollectionView& cv, int section) { return {-1, -1}; }
    virtual Size referenceSizeForFooter(CollectionView& cv, int section) { return {-1, -1}; }
    // Highlighting and selecting are asked about separately, and both are allowed unless a
    // delegate overrides them.
    virtual bool shouldHighlightItem(CollectionView& cv, IndexPath ip) { return true; }
    virtual bool shouldSelectItem(CollectionView& cv, IndexPath ip) { return true; }
    virtual void didSelectItem(CollectionView& cv, IndexPath ip) {}
    virtual void didDeselectItem(CollectionView& cv, IndexPath ip) {}
    virtual void willDisplayCell(CollectionView& cv, CollectionViewCell& cell, IndexPath ip) {}
    virtual void didEndDisplayingCell(CollectionView& cv, CollectionViewCell& cell, IndexPath ip) {}
};

class CollectionView : public ScrollView {
public:
    // Top, CenteredVertically and Bottom speak of the vertical axis; Left, CenteredHorizontally
    // and Right of the horizontal one.
    enum class ScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

    CollectionView(const Rect& frame, FlowLayout layout = {});

    // Held weakly, as the delegate is: the caller must keep the object alive elsewhere, because
    // the collection view does not.
    void setDataSource(std::weak_ptr<CollectionViewDataSource> ds);
    void setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d);
    const FlowLayout& layout() const { return layout_; }
    void setLayout(const FlowLayout& layout);

    // Register an identifier before dequeuing it, since an unregistered one yields null.
    void registerCell(const std::string& identifier, std::function<std::shared_ptr<CollectionViewCell>()> factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   std::function<std::shared_ptr<CollectionReusableView>()> factory);
    // A pooled view (prepared for reuse) or a new one from the factory; null when unregistered.
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, IndexPath ip);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                            const std::string& identifier, IndexPath ip);

    void reloadData();
    void reloadItems(const std::vector<IndexPath>& items);
    void reloadSections(const std::vector<int>& sections);
    void insertItems(const std::vector<IndexPath>& items);
    void deleteItems(const std::vector<IndexPath>& items);

    int numberOfSections() const;
    int numberOfItems(int section) const;
    Rect frameForItem(IndexPath ip) const;
    Rect frameForSupplementary(const std::string& kind, int section) const;
    std::optional<IndexPath> indexPathForItem(Point p) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // The pointer does not own the cell. Don't store it: a cell is reused, so it may later stand
    // for another item.
    CollectionViewCell* cellForItem(IndexPath ip);
    std::vector<CollectionViewCell*> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    CollectionReusableView* supplementaryView(const std::string& kind, int section);

    // Plain fields: assigning them runs no code, so turning either off does not itself clear an
    // existing selection.
    bool allowsSelection = true, allowsMultipleSelection = false;
    void selectItem(std::optional<IndexPath> ip, bool animated, ScrollPosition position);
    void deselectItem(IndexPath ip, bool animated);
    // A copy made from an ordered set, so paths come in index path order without duplicates, not
    // in the order they were selected.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    void scrollToItem(IndexPath ip, ScrollPosition position, bool animated);

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    void didScroll() override;

private:
    // Holds rectangles only; the views that fill them are kept apart, in visible_ and
    // supplementary_.
    struct Section {
        Rect header, footer;
        std::vector<Rect> items;
        Rect bounds;
    };
    void prepareLayout();
    // Const, so that const queries such as frameForItem() can call it.
    void ensureLayout() const;
    void recycleAll();
    void updateVisible();

    FlowLayout layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    // Mutable so that const members can write it. It starts false, as nothing has been laid out
    // yet.
    mutable bool layoutValid_ = false;
    // Start at -1, which no real width or height equals, so they can't be mistaken for a size
    // already laid out.
    double laidOutWidth_ = -1, laidOutHeight_ = -1;
    std::vector<Section> sections_;
    // Keyed by index path, so a path has at most one cell here, and walking the map goes in index
    // path order.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    // Keyed by kind and section together, so a section can hold one header and one footer at the
    // same time.
    std::map<std::pair<std::string, int>, std::shared_ptr<CollectionReusableView>> supplementary_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> supplementaryPool_;
    std::unordered_map<std::string, std::function<std::shared_ptr<CollectionViewCell>()>> factories_;
    std::unordered_map<std::string, std::function<std::shared_ptr<CollectionReusableView>()>> supplementaryFactories_;
    // Selection is kept by index path and not only in the cells, since a cell is reused for other
    // items.
    std::set<IndexPath> selected_;
    uint64_t touchId_ = 0;
    std::optional<IndexPath> pressed_;
    Point pressPoint_;
};

}  // namespace kit
