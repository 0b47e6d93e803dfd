// The counting screen's chart pages: one page per period of the level, recycled as the pages
// scroll, shown in landscape on a phone and by the chart switch on a tablet.
#include <algorithm>
#include <cmath>

#include "kit/Image.h"
#include "kit/Control.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/TableView.h"
#include "kit/Window.h"
#include "ui/analytics/PeopleCountingViewController.h"

namespace analytics {

namespace {
// Pages made ready on each side of those in view.
constexpr int kPreloadCount = 1;
// Margin on each side of a page. The pager starts this far left of the screen and is two margins
// wider, so one paging step covers a page and both its margins, while a resting page fills the
// screen exactly.
constexpr double kGutter = 20;
}  // namespace

void PeopleCountingViewController::loadPageView(const kit::Rect& frame) {
    // Builds the chart once; later calls change nothing until freeChartResource has cleared
    // chartRoot_.
    if (chartRoot_) return;
    chartRoot_ = kit::make<kit::View>(frame);
    chartRoot_->setBackgroundColor(kit::Color::black());
    pagingScrollView_ = kit::make<kit::ScrollView>(frameForPagingScrollView());
    pagingScrollView_->pagingEnabled = true;
    pagingScrollView_->setBackgroundColor(kit::Color::black());
    pagingScrollView_->showsHorizontalScrollIndicator = false;
    pagingScrollView_->showsVerticalScrollIndicator = false;
    pagingScrollView_->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    pagingScrollView_->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(
        std::static_pointer_cast<PeopleCountingViewController>(shared_from_this())));
    chartRoot_->addSubview(pagingScrollView_);
}

// A phone shows the chart turned: the window's height is the landscape width.
kit::Rect PeopleCountingViewController::frameForPagingScrollView() const {
    if (host_->isPad()) {
        const kit::Rect b = const_cast<PeopleCountingViewController*>(this)->view()->bounds();
        return {-kGutter, 0, b.width() + 2 * kGutter, b.height()};
    }
    // Taking the larger side as width gives the same frame before and after the window has turned:
    // 390 by 844 and 844 by 390 both yield x -20, width 884, height 390.
    const double w = std::max(windowWidth(), windowHeight()), h = std::min(windowWidth(), windowHeight());
    return {-kGutter, 0, w + 2 * kGutter, h};
}

kit::Size PeopleCountingViewController::contentSizeForPagingScrollView() const {
    const kit::Rect f = pagingScrollView_ ? pagingScrollView_->frame() : frameForPagingScrollView();
    // Twelve month pages in a pager 884 wide need a content width of 10608.
    return {f.width() * pageCount, f.height()};
}

kit::Rect PeopleCountingViewController::frameForPageAtIndex(int index) const {
    const kit::Rect f = pagingScrollView_ ? pagingScrollView_->frame() : frameForPagingScrollView();
    const double w = f.width();
    // With a pager 884 wide, page 2 starts at 1768 + 20 = 1788 and is 844 wide, which leaves 20
    // free on either side.
    return {w * index + kGutter, 0, w - 2 * kGutter, f.height()};
}

std::shared_ptr<PeopleChartView> PeopleCountingViewController::dequeueRecycledPage() {
    if (recycledPages_.empty()) return nullptr;
    // It does not matter which page comes out, since preloadPageWithIndex gives it a new tag,
    // frame and period.
    auto page = *recycledPages_.begin();
    recycledPages_.erase(recycledPages_.begin());
    return page;
}

std::shared_ptr<PeopleChartView> PeopleCountingViewController::visiblePageForIndex(int index) const {
    for (const auto& page : visiblePages_)
        if (page->tag() == index) return page;
    return nullptr;
}

void PeopleCountingViewController::preloadPageWithIndex(int index) {
    // An index that already has a page is skipped, so tilePages can ask for the same pages on
    // every scroll step.
    if (index < 0 || index >= pageCount || !pagingScrollView_ || visiblePageForIndex(index)) return;
    auto page = dequeueRecycledPage();
    if (!page) {
        page = kit::make<PeopleChartView>();
        // Set for new pages alone; a recycled one already points to this screen.
        page->parentView = std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    }
    page->setTag(index);
    page->setFrame(frameForPageAtIndex(index));
    pagingScrollView_->addSubview(page);
    visiblePages_.insert(page);
    page->setNeedsDisplay();
    const int ch = channelNow();
    switch (level) {
    // Page 9 is todayYear and page 0 lies nine years before it: with todayYear 2024, index 3 shows
    // 2018. lastAction and nextAction use the same mapping in reverse.
    case kIVSLevelYear: page->prepareForReuse(todayYear + index - 9, 1, 1, ch); break;
    case kIVSLevelMonth: page->prepareForReuse(year, index + 1, 1, ch); break;
    default: page->prepareForReuse(year, month, index + 1, ch); break;
    }
}

void PeopleCountingViewController::tilePages() {
    // Finds the pages the bounds touch, moves the screen's period if a single other page fills the
    // view, recycles pages far away and fills in those near. It runs on each scroll callback, so
    // repeating it at the same offset must change nothing more.
    if (!pagingScrollView_) return;
    const kit::Rect b = pagingScrollView_->bounds();
    const double w = b.width();
    if (w <= 0 || pageCount <= 0) return;
    const int first = std::max(0, int(std::floor(b.minX() / w)));
    // The 1 taken off keeps an aligned page from counting its neighbour: at width 884 and offset
    // 1768 the right edge is 2652, and 2651 / 884 still rounds down to 2.
    const int last = std::min(pageCount - 1, int(std::floor((b.maxX() - 1) / w)));
    // A page settled on another period: step to it, which fetches it.
    if (first == last && first != parentSelectedIndex) {
        // A call moves one period and updates parentSelectedIndex; if the page in view is further
        // away, the following scroll callbacks step again.
        if (parentSelectedIndex < first) nextAction();
        else lastAction();
    }
    const int keep = kPreloadCount + 2;
    // keep is 3, so with page 5 alone in view pages 2 to 8 stay, though just 4 and 6 are
    // preloaded. The wider band spares small movements back and forth from recycling and refilling
    // pages.
    const int low = std::max(0, first - keep), high = std::min(pageCount - 1, last + keep);
    for (auto it = visiblePages_.begin(); it != visiblePages_.end();) {
        const int tag = (*it)->tag();
        if (tag < low || tag > high) {
            (*it)->resetDefault();
            (*it)->removeFromSuperview();
            // Must come before the erase, which invalidates the iterator and drops the reference
            // held by visiblePages_.
            recycledPages_.insert(*it);
            it = visiblePages_.erase(it);
        } else {
            ++it;
        }
    }
    // Pages in view come first, so they get the recycled ones before the neighbours do.
    for (int i = first; i <= last; ++i) preloadPageWithIndex(i);
    for (int k = 1; k <= kPreloadCount; ++k) {
        if (first - k >= 0) preloadPageWithIndex(first - k);
        if (last + k < pageCount) preloadPageWithIndex(last + k);
    }
}

void PeopleCountingViewController::freeChartResource() {
    // Undoes loadPageView and brings the table back. pushLevel and willMoveToParent call it
    // whether or not a chart was built, so each step has to cope with nothing being there.
    for (const auto& page : visiblePages_) page->removeFromSuperview();
    visiblePages_.clear();
    recycledPages_.clear();
    // Detached before the release, so a pager still held elsewhere no longer calls this screen.
    if (pagingScrollView_) pagingScrollView_->setDelegate({});
    pagingScrollView_.reset();
    if (chartRoot_) chartRoot_->removeFromSuperview();
    chartRoot_.reset();
    chartShown_ = false;
    if (table_) table_->setHidden(false);
}

void PeopleCountingViewController::redrawVisiblePages(bool selectedOnly) {
    // selectedOnly limits the redraw to the page of the current period; finishLoadDataThread uses
    // that, while doRequestThread redraws all visible pages.
    for (const auto& page : visiblePages_)
        if (!selectedOnly || page->tag() == parentSelectedIndex) page->setNeedsDisplay();
}

void PeopleCountingViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    // The table has this same object as its delegate, so calls about any other scroll view are
    // dropped here.
    if (&scrollView != pagingScrollView_.get()) return;
    // finishLoadDataThread makes the same test on a tablet before it keeps or shows a result.
    if (host_->isPad() && !host_->liveViewMarksOpen()) return;
    tilePages();
}

void PeopleCountingViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
    scrollViewDidScroll(scrollView);
}

// The chart in place of the table, at the selected page; or the table back.
void PeopleCountingViewController::showChart(bool on) {
    if (!on) {
        freeChartResource();
        if (toolbar_) toolbar_->setHidden(false);
        return;
    }
    if (table_) table_->setHidden(true);
    loadPageView(view()->bounds());
    // loadPageView may have kept an existing pager, so its content size is worked out again.
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    // The offset must be set before tilePages. With page 5 selected and the offset still 0,
    // tilePages would find page 0 in view and step the period back.
    pagingScrollView_->setContentOffset({pagingScrollView_->frame().width() * parentSelectedIndex, 0});
    tilePages();
    if (!chartRoot_->superview()) view()->addSubview(chartRoot_);
    chartShown_ = true;
}

unsigned PeopleCountingViewController::supportedInterfaceOrientations() const { return kit::Orientations::All; }

// No turn while this screen's fetch runs.
bool PeopleCountingViewController::shouldAutorotate() const { return !isFetching(); }

bool PeopleCountingViewController::prefersStatusBarHidden() const {
    return !host_->isPad() && windowWidth() > windowHeight();
}

void PeopleCountingViewController::viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) {
    kit::ViewController::viewWillTransitionToSize(size, coordinator);
    if (host_->isPad()) return;
    // A screen lower in the stack must not change the bar that belongs to the top one.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->setNavigationBarHidden(size.width >= size.height, false);
    std::weak_ptr<PeopleCountingViewController> weak =
        std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    // The closures hold the screen weakly, as it may be gone or without a view by the time they
    // run.
    coordinator.animateAlongside(
        [weak, size] {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            if (size.width < size.height) {
                self->showChart(false);
            } else {
                // showChart(false) shows the toolbar again by itself, but showChart(true) does not
                // hide it, so that is done here and in switchViewAction.
                if (self->toolbar_) self->toolbar_->setHidden(true);
                self->showChart(true);
            }
        },
        [weak] {
            if (auto self = weak.lock()) self->setNeedsStatusBarAppearanceUpdate();
        });
}

void PeopleCountingViewController::switchViewAction() {
    if (!host_->isPad()) return;
    // The bar's chart button and the list button over the chart both come here; chartShown_
    // decides the direction.
    const bool on = !chartShown_;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(on, false);
    if (toolbar_) toolbar_->setHidden(on);
    if (!on) {
        showChart(false);
        if (chartListButton_) chartListButton_->removeFromSuperview();
        if (chartCloseButton_) chartCloseButton_->removeFromSuperview();
        return;
    }
    // The chart goes in first, so that the two buttons added below lie on top of it.
    showChart(true);
    std::weak_ptr<PeopleCountingViewController> weak =
        std::static_pointer_cast<PeopleCountingViewController>(shared_from_this());
    const double width = view()->bounds().width();
    auto button = [&](const char* image, double x, void (PeopleCountingViewController::*action)()) {
        // x is the button's centre: in a view 768 wide the list button spans 678 to 718 and the
        // close button 718 to 758.
        auto b = kit::make<kit::Button>(kit::Rect{x - 20, 0, 40, 40});
        b->setImage(kit::Image::named(image));
        b->addAction(kit::TouchUpInside, [weak, action](kit::Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        });
        view()->addSubview(b);
        return b;
    };
    chartListButton_ = button("pad_ivs_list", width - 70, &PeopleCountingViewController::switchViewAction);
    chartCloseButton_ = button("pad_close", width - 30, &PeopleCountingViewController::closeAction);
}

}  // namespace analytics
