/*
 * Keeps a controller's table above the keyboard, holds back reloads while the user scrolls, and
 * runs pull-to-refresh work off the main thread. A reload refused during a scroll is remembered
 * and replayed once when the motion ends. The keyboard handlers share the table frame saved when
 * the keyboard first comes up: they shrink the table from it and later go back to it. A refresh
 * goes from the pull to a worker thread and returns through the main run loop, which stops the
 * control. A shared_ptr must own a controller before its observers, delegate or refresh handler
 * are set up.
 */
#include "playback/widgets/CustomizedControllers.h"

#include <any>

#include "compat/Clock.h"
#include "kit/Animation.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Window.h"

// ---- scroll tracking ----

bool CustomizedScrollTracking::checkTableViewScrolling() {
    // Several refused reloads set the same flag, so they end up as a single reload in
    // scrollingEnded.
    if (isScrolling_) isPostponeReloadData_ = true;
    return isScrolling_;
}

void CustomizedScrollTracking::scrollViewWillBeginDragging(kit::ScrollView&) { isScrolling_ = true; }

void CustomizedScrollTracking::scrollingEnded() {
    // Both flags are cleared before the reload because reloadData asks checkTableViewScrolling
    // again; with isScrolling_ still true the replay would be refused and postponed once more.
    isScrolling_ = false;
    if (!isPostponeReloadData_) return;
    isPostponeReloadData_ = false;
    if (auto* table = dynamic_cast<CustomizedTableView*>(trackedView())) table->reloadData();
}

void CustomizedScrollTracking::scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) {
    // A list let go with speed is still moving; scrollViewDidEndDecelerating ends the scroll in
    // that case.
    if (!decelerate) scrollingEnded();
}

void CustomizedScrollTracking::scrollViewDidEndDecelerating(kit::ScrollView&) { scrollingEnded(); }

// ---- keyboard resizing ----

namespace {

kit::KeyboardInfo keyboardInfo(const kit::Notification& n) {
    // A notification without a KeyboardInfo falls back to the current keyboard frame and a 0.25 s
    // animation.
    if (const auto* info = std::any_cast<kit::KeyboardInfo>(&n.userInfo)) return *info;
    return {kit::keyboardFrame(), 0.25};
}

// The table cell holding the current first responder, found by walking up its superviews.
kit::TableViewCell* firstResponderCell() {
    // The result is null when the first responder is not a view or has no cell above it.
    auto* view = dynamic_cast<kit::View*>(kit::Responder::firstResponder());
    for (; view; view = view->superview())
        if (auto* cell = dynamic_cast<kit::TableViewCell*>(view)) return cell;
    return nullptr;
}

}  // namespace

CustomizedViewController::~CustomizedViewController() { removeKeyboardResizingControl(); }

// Null until the view is loaded, which makes keyboardWillShow and keyboardWillHide return early.
kit::View* CustomizedViewController::trackedView() const { return isViewLoaded() ? const_cast<CustomizedViewController*>(this)->view().get() : nullptr; }

void CustomizedViewController::addKeyboardResizingControl() {
    // Without this check a second call would run each handler twice per notification.
    if (!observations_.empty()) return;
    auto& center = kit::NotificationCenter::defaultCenter();
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    auto on = [this, weak](void (CustomizedViewController::*handler)(const kit::KeyboardInfo&)) {
        return [this, weak, handler](const kit::Notification& n) {
            // The weak pointer is tested before the raw `this` is used, so a notification that
            // arrives after the controller is gone does nothing.
            if (weak.lock()) (this->*handler)(keyboardInfo(n));
        };
    };
    observations_.push_back(center.addObserver(kit::kKeyboardWillShow, on(&CustomizedViewController::keyboardWillShow)));
    observations_.push_back(center.addObserver(kit::kKeyboardDidShow, on(&CustomizedViewController::keyboardDidShow)));
    observations_.push_back(center.addObserver(kit::kKeyboardWillHide, on(&CustomizedViewController::keyboardWillHide)));
    observations_.push_back(center.addObserver(kit::kKeyboardDidHide, on(&CustomizedViewController::keyboardDidHide)));
}

// The emptied list also lets addKeyboardResizingControl register again.
void CustomizedViewController::removeKeyboardResizingControl() { observations_.clear(); }

void CustomizedViewController::keyboardWillShow(const kit::KeyboardInfo& info) {
    auto* table = dynamic_cast<kit::TableView*>(trackedView());
    if (!table) return;
    const double height = info.endFrame.height();
    if (showKeyboard_) {
        // The keyboard changed while up: follow the change of its height.
        kit::Rect frame = table->frame();
        // A keyboard growing from 300 to 340 takes 40 more off the table; shrinking back to 300
        // returns the 40.
        frame.size.height -= height - keyboardHeight_;
        table->setFrame(frame);
        keyboardHeight_ = height;
        return;
    }
    kit::Window* key = kit::Window::keyWindow();
    if (!key) return;
    const kit::Rect inWindow = table->convertRectTo(table->bounds(), key);
    // The screen's own extent, where the keyboard rises from.
    const double extent = kit::Screen::main().bounds().height();
    // Saved before the overlap test, so keyboardWillHide has a valid frame to go back to even when
    // the table was not shrunk.
    scrollBKRect_ = table->frame();
    keyboardHeight_ = height;
    // The gap under the table counts against the keyboard's height: on an 800 high screen with the
    // table ending at 750, a 300 high keyboard covers 300 - 50 = 250 of it.
    const double overlap = height - (extent - (inWindow.minY() + inWindow.height()));
    // Nothing is covered, or shrinking would leave the table no height; either way the frame
    // stays.
    if (overlap <= 0 || overlap >= scrollBKRect_.height()) return;
    kit::TableViewCell* cell = firstResponderCell();
    kit::animate(info.duration, [table, overlap] {
        kit::Rect frame = table->frame();
        frame.size.height -= overlap;
        table->setFrame(frame);
    });
    // Brings the edited row to the bottom of the table, next to the keyboard. A first responder
    // outside a cell, or in a cell without a row in this table, causes no scroll.
    if (cell)
        if (auto row = table->indexPathForCell(*cell)) table->scrollToRow(*row, kit::TableView::ScrollPosition::Bottom, true);
}

void CustomizedViewController::keyboardDidShow(const kit::KeyboardInfo& info) {
    showKeyboard_ = true;
    keyboardHeight_ = info.endFrame.height();
}

void CustomizedViewController::keyboardWillHide(const kit::KeyboardInfo& info) {
    if (!showKeyboard_) return;
    kit::View* view = trackedView();
    if (!dynamic_cast<kit::TableView*>(view)) return;
    // This frame predates the first shrink, so later changes of the keyboard's height need no
    // separate undoing.
    const kit::Rect saved = scrollBKRect_;
    kit::animate(info.duration, [view, saved] { view->setFrame(saved); });
}

// From here the next keyboardWillShow counts as a first one, and saves the frame and measures the
// overlap afresh.
void CustomizedViewController::keyboardDidHide(const kit::KeyboardInfo&) { showKeyboard_ = false; }

// ---- table controller and its refresh cycle ----

CustomizedTableViewController::~CustomizedTableViewController() { joinWorker(); }

// Blocks until the worker has finished. The destructor needs this too: destroying a std::thread
// that is still joinable terminates the program. Joining one that was never started would throw,
// hence the test.
void CustomizedTableViewController::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

kit::View* CustomizedTableViewController::trackedView() const {
    return isViewLoaded() ? const_cast<CustomizedTableViewController*>(this)->view().get() : nullptr;
}

void CustomizedTableViewController::loadView() {
    auto table = kit::make<CustomizedTableView>(kit::Screen::main().bounds(), kit::TableView::Style::Plain, 0);
    // The delegate interface is a separate base from kit::ViewController, so the pointer is cast
    // across at run time.
    table->setTableDelegate(std::dynamic_pointer_cast<kit::TableViewDelegate>(shared_from_this()));
    setView(table);
}

CustomizedTableView* CustomizedTableViewController::tableView() const {
    return dynamic_cast<CustomizedTableView*>(trackedView());
}

void CustomizedTableViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    kit::NavigationController* nav = navigationController();
    auto* scroll = dynamic_cast<kit::ScrollView*>(trackedView());
    // Once: every later appearance finds the view already below the bar.
    if (movedBelowBar_ || !refreshControl_ || !nav || nav->isNavigationBarHidden() || !scroll) return;
    // Set after the conditions hold, so an appearance with a hidden bar or without a refresh
    // control leaves the move to a later one.
    movedBelowBar_ = true;
    kit::Rect frame = scroll->frame();
    frame.origin.y += kBarOffset;
    // The bottom edge stays put: y 0 and height 800 become y 44 and height 756. Taking the same 44
    // off the top inset keeps the content's resting place on screen.
    frame.size.height -= kBarOffset;
    scroll->setFrame(frame);
    kit::EdgeInsets inset = scroll->contentInset();
    inset.top -= kBarOffset;
    scroll->setContentInset(inset);
    scroll->scrollIndicatorInsets.top -= kBarOffset;
    scroll->setContentOffset({0, 0});
}

void CustomizedTableViewController::setRefreshControl(std::shared_ptr<kit::RefreshControl> control) {
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (!refreshControl_) return;
    // Before the view is loaded there is no table, and the control is stored without being
    // attached.
    if (auto* table = tableView()) refreshControl_->attachTo(*table);
    if (auto tint = tintColorForRefreshControl()) refreshControl_->setTintColor(*tint);
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    refreshControl_->onTriggered = [this, weak](kit::RefreshControl&) {
        if (!weak.lock()) return;
        beginRefreshCtrlTitle();
        runRefreshCycle();
    };
    waitRefreshCtrlTitle();
}

void CustomizedTableViewController::applyTitle(std::optional<kit::AttributedText> title) {
    // A hook that returns nothing leaves the previous title showing.
    if (refreshControl_ && title) refreshControl_->setAttributedTitle(std::move(*title));
}

void CustomizedTableViewController::beginRefreshCtrlTitle() { applyTitle(beginTitleForRefreshControl()); }
void CustomizedTableViewController::readyRefreshCtrlTitle() { applyTitle(readyTitleForRefreshControl()); }
void CustomizedTableViewController::waitRefreshCtrlTitle() { applyTitle(waitTitleForRefreshControl()); }
void CustomizedTableViewController::endRefreshCtrlTitle() { applyTitle(endTitleForRefreshControl()); }

// Shows the refreshing state without starting the worker itself; runRefreshCycle does that.
void CustomizedTableViewController::startRefreshing() {
    if (!refreshControl_) return;
    beginRefreshCtrlTitle();
    refreshControl_->beginRefreshing();
}

void CustomizedTableViewController::stopRefreshing() {
    if (!refreshControl_) return;
    refreshControl_->endRefreshing();
    // While the user is still scrolling the end title shows; scrollViewDidEndDecelerating later
    // changes it to the waiting one.
    isScrolling_ ? endRefreshCtrlTitle() : waitRefreshCtrlTitle();
}

void CustomizedTableViewController::runRefreshCycle() {
    // Assigning to a joinable std::thread would terminate the program, so the join comes first. If
    // the earlier work is still running, the caller waits here for it.
    joinWorker();  // the previous cycle's worker has handed back already or is about to
    worker_ = std::thread([this] { refreshThread(); });
}

void CustomizedTableViewController::refreshThread() {
    // Runs on the worker, so an override must not touch views. The result goes to the main loop,
    // where the control is stopped if the controller still exists.
    bkProcForRefreshControl();
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    kit::RunLoop::main().post([this, weak] {
        if (weak.lock()) refreshEndThread();
    });
}

void CustomizedTableViewController::bkProcForRefreshControl() { compat::sleepFor(std::chrono::seconds(2)); }

void CustomizedTableViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    // The controller is the table's delegate, so the control learns of scroll steps through this
    // forwarding.
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

void CustomizedTableViewController::scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point, kit::Point* target) {
    if (refreshControl_) refreshControl_->scrollViewWillEndDragging(scrollView, target);
}

void CustomizedTableViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
    // The base call comes first because it ends the scroll and replays a postponed reload. The
    // waiting title is then set, unless a refresh is still running and needs its own title.
    CustomizedScrollTracking::scrollViewDidEndDecelerating(scrollView);
    if (refreshControl_ && !refreshControl_->isRefreshing()) waitRefreshCtrlTitle();
}
