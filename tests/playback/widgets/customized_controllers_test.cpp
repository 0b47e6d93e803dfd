// The customised controllers: the table shrinking for the keyboard and showing the edited field,
// the reload postponed while the user scrolls, the move below the bar made once, and the
// pull-to-refresh cycle with its worker on the test clock.
#include <gtest/gtest.h>

#include <thread>

#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "playback/widgets/CustomizedControllers.h"

namespace {

using kit::Rect;
using namespace std::chrono_literals;

// Thirty rows, each with a text field.
struct Rows : kit::TableViewDataSource {
    // Counts the row count queries. One reload may ask more than once, so tests compare with an
    // earlier value and do not expect a fixed number.
    int reloads = 0;
    int numberOfRows(kit::TableView&, int) override {
        ++reloads;
        return 30;
    }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView&, kit::IndexPath ip) override {
        auto cell = kit::make<kit::TableViewCell>();
        auto field = kit::make<kit::TextField>(Rect{10, 5, 200, 34});
        // The offset makes a row's field findable from the table: row 12 has tag 1012.
        field->setTag(1000 + ip.row);
        cell->contentView().addSubview(field);
        return cell;
    }
};

// The table is the controller's root view, so the frame that the keyboard handling changes is the
// table's own.
class FormController : public CustomizedViewController {
public:
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    void loadView() override {
        auto table = kit::make<kit::TableView>(kit::Screen::main().bounds());
        table->setDataSource(rows);
        setView(table);
    }
    // The cast is unchecked and relies on loadView having installed a TableView as the view.
    kit::TableView& table() { return static_cast<kit::TableView&>(*view()); }
};

struct Controllers : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    // The screen is shared by all tests in the process, and one test switches it to the tablet, so
    // the phone is put back after each.
    ~Controllers() override { kit::Screen::main().configure(kit::phoneScreen()); }
    // Advances in steps of 10 ms and drains the run loop after each, so animations and timers run
    // in order. A duration that is no multiple of 10 is rounded up: 25 runs three steps.
    void frames(int ms) {
        for (int t = 0; t < ms; t += 10) {
            clock.advance(10ms);
            kit::RunLoop::main().runUntilIdle();
        }
    }
};

TEST_F(Controllers, KeyboardShrinksTheTableAndShowsTheEditedRow) {
    auto form = std::make_shared<FormController>();
    window->setRootViewController(form);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    form->addKeyboardResizingControl();
    // Registered twice on purpose. A second observer would take the keyboard height off twice, and
    // the single removal further down would leave one behind.
    form->addKeyboardResizingControl();
    kit::TableView& table = form->table();
    const Rect full = table.frame();
    // The field exists only if the table has already built row 12, hence the layout pass above and
    // the assertion below.
    auto* field = dynamic_cast<kit::TextField*>(table.viewWithTag(1000 + 12));
    ASSERT_NE(field, nullptr);

    field->becomeFirstResponder();
    frames(500);
    const double keyboard = kit::keyboardFrame().height();
    EXPECT_TRUE(form->showKeyboard());
    // scrollBKRect keeps the frame from before the keyboard came up, which is the one to return
    // to.
    EXPECT_EQ(form->scrollBKRect(), full);
    EXPECT_EQ(table.frame().height(), full.height() - keyboard);
    // The row is converted into the table's coordinates, which scroll with the content, so the
    // visible bottom is the content offset plus the bounds height. Half a point is allowed for
    // rounding.
    const Rect rowInTable = field->superview()->convertRectTo(field->superview()->bounds(), &table);
    EXPECT_LE(rowInTable.maxY(), table.contentOffset().y + table.bounds().height() + 0.5) << "edited row in view";
    EXPECT_GT(table.contentOffset().y, 0);

    // A taller keyboard while up: the difference only, at once.
    kit::NotificationCenter::defaultCenter().post(kit::kKeyboardWillShow, nullptr,
                                                  kit::KeyboardInfo{{0, 0, 390, keyboard + 40}, 0.25});
    // Taking the new height off the already shortened table would give full - 2 * keyboard - 40.
    EXPECT_EQ(table.frame().height(), full.height() - keyboard - 40);

    field->resignFirstResponder();
    frames(500);
    EXPECT_FALSE(form->showKeyboard());
    // The whole frame returns, including the 40 points added while the keyboard was up.
    EXPECT_EQ(table.frame(), full);

    form->removeKeyboardResizingControl();
    field->becomeFirstResponder();
    frames(500);
    EXPECT_EQ(table.frame(), full) << "no longer observing";
}

TEST_F(Controllers, KeyboardBelowATableThatEndsHigherChangesNothing) {
    kit::Screen::main().configure(kit::tabletScreen());
    auto form = std::make_shared<FormController>();
    window->setRootViewController(form);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    const double screen = kit::Screen::main().bounds().height();
    // The table ends 300 above the screen's bottom and the keyboard starts 264 above it. That
    // leaves a gap of 36, so there is no overlap to make room for.
    form->table().setFrame({0, 0, 768, screen - 300});
    form->addKeyboardResizingControl();
    kit::NotificationCenter::defaultCenter().post(kit::kKeyboardWillShow, nullptr,
                                                  kit::KeyboardInfo{{0, screen - 264, 768, 264}, 0.25});
    frames(300);
    EXPECT_EQ(form->table().frame().height(), screen - 300);
}

// Gives the three stages different titles, so the title on the control tells which stage the
// controller is in.
class RefreshingController : public CustomizedTableViewController {
public:
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    void loadView() override {
        // The base class creates the table, so it has to run before the data source is set.
        CustomizedTableViewController::loadView();
        tableView()->setDataSource(rows);
    }
    std::optional<kit::AttributedText> beginTitleForRefreshControl() override { return kit::AttributedText("begin", {}); }
    std::optional<kit::AttributedText> waitTitleForRefreshControl() override { return kit::AttributedText("wait", {}); }
    std::optional<kit::AttributedText> endTitleForRefreshControl() override { return kit::AttributedText("end", {}); }
};

TEST_F(Controllers, AReloadAskedWhileScrollingRunsOnceAtDragEnd) {
    auto list = std::make_shared<RefreshingController>();
    window->setRootViewController(list);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    CustomizedTableView& table = *list->tableView();
    // Lets the loading caused by the first appearance finish, so that the count taken next is
    // stable.
    frames(500);
    const int before = list->rows->reloads;

    // The scroll callbacks are called directly, which puts the controller into the dragging state
    // without a touch. Both reloads that follow collapse into one pending flag.
    list->scrollViewWillBeginDragging(table);
    table.reloadData();
    table.reloadData();
    EXPECT_EQ(list->rows->reloads, before);
    EXPECT_TRUE(list->isPostponeReloadData());
    list->scrollViewDidEndDragging(table, true);  // still gliding
    EXPECT_EQ(list->rows->reloads, before);
    // Deceleration is over, so the pending reload runs now and the flag is cleared.
    list->scrollViewDidEndDecelerating(table);
    EXPECT_GT(list->rows->reloads, before);
    EXPECT_TRUE(table.isReloadData());
    EXPECT_FALSE(list->isPostponeReloadData());
    frames(500);
    const int after = list->rows->reloads;
    // A drag that ends without gliding would also replay a pending reload; with none pending the
    // count must not move.
    list->scrollViewDidEndDragging(table, false);
    EXPECT_EQ(list->rows->reloads, after) << "replayed once only";
}

TEST_F(Controllers, TwoAppearancesMoveTheViewFortyFourPointsInAll) {
    auto list = std::make_shared<RefreshingController>();
    auto nav = std::make_shared<kit::NavigationController>(list);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    list->setRefreshControl(kit::make<kit::RefreshControl>());
    const Rect start = list->tableView()->frame();
    const double insetTop = list->tableView()->contentInset().top;
    // The second call must find the move already made. Otherwise the view would go down by 88.
    list->viewDidAppear(false);
    list->viewDidAppear(false);
    // The top goes down by 44 and the height shrinks by 44, so the bottom edge stays where it was.
    // The inset gives up the same 44.
    EXPECT_EQ(list->tableView()->frame().minY(), start.minY() + 44);
    EXPECT_EQ(list->tableView()->frame().height(), start.height() - 44);
    EXPECT_EQ(list->tableView()->contentInset().top, insetTop - 44);
}

TEST_F(Controllers, RefreshCycleOnTheTestClock) {
    auto list = std::make_shared<RefreshingController>();
    window->setRootViewController(list);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    list->setRefreshControl(kit::make<kit::RefreshControl>());
    kit::RefreshControl& control = *list->refreshControl();
    EXPECT_EQ(control.attributedTitle().plainText(), "wait");

    list->startRefreshing();
    EXPECT_TRUE(control.isRefreshing());
    EXPECT_EQ(control.attributedTitle().plainText(), "begin");
    // Read before the worker starts, so the loop below can see its wait begin. If the clock moved
    // before the worker was waiting, that time would not count towards its sleep.
    const uint64_t waits = clock.clock().waitsStarted();
    list->runRefreshCycle();
    while (clock.clock().waitsStarted() == waits) std::this_thread::yield();  // the worker sleeps
    // The cycle ends at 2000 ms: at 1900 the control must still be refreshing, and the next 100
    // complete it.
    clock.advance(1900ms);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(control.isRefreshing());
    clock.advance(100ms);
    // The worker is a real thread, so its result reaches the main run loop at no fixed moment. The
    // bound turns a missing result into a failed expectation and not a hang.
    for (int i = 0; i < 100000 && control.isRefreshing(); ++i) {
        kit::RunLoop::main().runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_FALSE(control.isRefreshing());
    EXPECT_EQ(control.attributedTitle().plainText(), "wait");

    // Ended while the user scrolls: the end title.
    list->startRefreshing();
    // The drag starts after the refresh and is still on when it stops, so the control shows "end"
    // and does not go back to "wait" as it did above.
    list->scrollViewWillBeginDragging(*list->tableView());
    list->stopRefreshing();
    EXPECT_EQ(control.attributedTitle().plainText(), "end");
}

}  // namespace
