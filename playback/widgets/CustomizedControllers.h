// The controller half of the themed base classes: a table that shrinks for the keyboard and
// shows the field being edited, a reload that waits until the user stops scrolling, and a
// pull-to-refresh cycle whose work runs on a worker thread, with title hooks for subclasses.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kit/NotificationCenter.h"
#include "kit/RefreshControl.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"
#include "playback/widgets/Customized.h"

// The scroll answers both controllers give as their table's delegate: a reload asked for while
// the user scrolls is replayed once when the scrolling ends.
class CustomizedScrollTracking : public kit::TableViewDelegate, public CustomizedReloadGate {
public:
    bool isScrolling() const { return isScrolling_; }
    bool isPostponeReloadData() const { return isPostponeReloadData_; }
    // Yes while the user scrolls; the reload asked for is then postponed.
    bool checkTableViewScrolling() override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(kit::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

protected:
    // The controller's view.
    virtual kit::View* trackedView() const = 0;
    void scrollingEnded();

    bool isScrolling_ = false, isPostponeReloadData_ = false;
};

class CustomizedViewController : public kit::ViewController, public CustomizedScrollTracking {
public:
    ~CustomizedViewController() override;

    // Once: observes the keyboard notifications until removed or the controller goes.
    void addKeyboardResizingControl();
    void removeKeyboardResizingControl();
    bool isKeyboardResizingControl() const { return !observations_.empty(); }
    bool showKeyboard() const { return showKeyboard_; }
    kit::Rect scrollBKRect() const { return scrollBKRect_; }

    void keyboardWillShow(const kit::KeyboardInfo& info);
    void keyboardDidShow(const kit::KeyboardInfo& info);
    void keyboardWillHide(const kit::KeyboardInfo& info);
    void keyboardDidHide(const kit::KeyboardInfo& info);

protected:
    kit::View* trackedView() const override;

private:
    std::vector<kit::Observation> observations_;
    bool showKeyboard_ = false;
    kit::Rect scrollBKRect_;
    double keyboardHeight_ = 0;
};

class CustomizedTableViewController : public kit::ViewController, public CustomizedScrollTracking {
public:
    // How far the view moves down, once, below a shown navigation bar when it has a refresh control.
    static constexpr double kBarOffset = 44;

    ~CustomizedTableViewController() override;

    // The view: a CustomizedTableView of style 0 with this controller as its delegate.
    void loadView() override;
    CustomizedTableView* tableView() const;
    void viewDidAppear(bool animated) override;

    // Puts a pull-to-refresh control on the table; a pull starts the refresh cycle.
    void setRefreshControl(std::shared_ptr<kit::RefreshControl> control);
    kit::RefreshControl* refreshControl() const { return refreshControl_.get(); }

    void startRefreshing();
    void stopRefreshing();
    // Main thread: starts startRefreshing's work on a worker thread (refreshThread).
    void runRefreshCycle();
    void refreshThread();
    void refreshEndThread() { stopRefreshing(); }
    // The work of a refresh, on the worker: by default 2 s of the program clock.
    virtual void bkProcForRefreshControl();

    // Hooks for subclasses; none by default.
    virtual std::optional<kit::AttributedText> beginTitleForRefreshControl() { return std::nullopt; }
    virtual std::optional<kit::AttributedText> readyTitleForRefreshControl() { return std::nullopt; }
    virtual std::optional<kit::AttributedText> waitTitleForRefreshControl() { return std::nullopt; }
    virtual std::optional<kit::AttributedText> endTitleForRefreshControl() { return std::nullopt; }
    virtual std::optional<kit::Color> tintColorForRefreshControl() { return std::nullopt; }
    void beginRefreshCtrlTitle();
    void readyRefreshCtrlTitle();
    void waitRefreshCtrlTitle();
    void endRefreshCtrlTitle();

    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity, kit::Point* target) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

protected:
    kit::View* trackedView() const override;

private:
    void applyTitle(std::optional<kit::AttributedText> title);
    void joinWorker();

    std::shared_ptr<kit::RefreshControl> refreshControl_;
    std::thread worker_;
    bool movedBelowBar_ = false;
};
