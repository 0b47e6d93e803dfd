/*
 * Checks how view controllers are shown, covered and removed by a navigation stack, alerts and a
 * container with zones. The recording screens write their life-cycle calls into one list, so a
 * test can compare the order across several screens, usually after clearing what its setup
 * produced. Actions come from direct calls or from synthetic fingers that tap in window
 * coordinates. Animated changes finish only when the test clock moves, so a test looks at the
 * state in between first and then settles.
 */
#include "kit/NavigationController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/AlertController.h"
#include "kit/Canvas.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/SyntheticTouches.h"
#include "kit/TableView.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "kit/ZonedContainer.h"

namespace {

using namespace std::chrono_literals;

// Records every life-cycle call of every screen into one shared list.
struct Screen : kit::ViewController {
    Screen(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    std::string name;
    // A reference to the list shared by the screens, which must outlive them; the fixture declares
    // it before the screens so that it is destroyed after them.
    std::vector<std::string>& log;
    unsigned mask = kit::Orientations::Portrait;
    bool keepOnBack = false;
    void viewDidLoad() override { log.push_back(name + " load"); }
    // Logs the question as well as answering it, so a test can tell which screens were asked.
    bool shouldPopOnBack() override {
        log.push_back(name + " back");
        return !keepOnBack;
    }
    void viewWillAppear(bool) override { log.push_back(name + " willAppear"); }
    void viewDidAppear(bool) override { log.push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { log.push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back(name + " didDisappear"); }
    unsigned supportedInterfaceOrientations() const override { return mask; }
};

// Forty rows; remembers the rows selected.
struct Rows : kit::TableViewDataSource, kit::TableViewDelegate {
    std::vector<kit::IndexPath> selected;
    int numberOfRows(kit::TableView&, int) override { return 40; }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& t, kit::IndexPath ip) override {
        // A cell is built only when none is free for reuse. The text is set in either case,
        // because a reused cell may still show another row.
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "row");
        cell->textLabel().setText("row " + std::to_string(ip.row));
        return cell;
    }
    void didSelectRow(kit::TableView&, kit::IndexPath ip) override { selected.push_back(ip); }
};

// A list screen as screens build them: a table filling the screen's view, its first subview
// (or, with `tableIsView`, the table as the view itself).
struct ListScreen : kit::ViewController {
    explicit ListScreen(bool tableIsView = false) : tableIsView(tableIsView) {}
    bool tableIsView;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<kit::TableView> table;
    // Builds one of two layouts. With tableIsView the table becomes the view and the base
    // loadView() is not called; otherwise the base makes the view and the table goes in first. The
    // small extra view means the table is not the only subview, so finding it depends on its being
    // the first one.
    void loadView() override {
        table = kit::make<kit::TableView>(kit::Screen::main().bounds());
        table->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        if (tableIsView) return setView(table);
        kit::ViewController::loadView();
        view()->addSubview(table);
        view()->addSubview(kit::make<kit::View>(kit::Rect{0, 0, 10, 10}));
    }
    // Row `r`'s frame in the window.
    kit::Rect rowInWindow(int r) const { return table->convertRectTo(table->rectForRow({0, r}), nullptr); }
};

// Puts a navigation controller with screen A at its root into a visible phone-sized window. B and
// C are spare screens for the tests to push, present or host. The members are built in the order
// they are declared: the log before the screens that refer to it, and A before the controller that
// takes it.
struct ControllerFixture : ::testing::Test {
    kit::TestClock clock;
    std::vector<std::string> log;
    std::shared_ptr<Screen> a = std::make_shared<Screen>("A", log);
    std::shared_ptr<Screen> b = std::make_shared<Screen>("B", log);
    std::shared_ptr<Screen> c = std::make_shared<Screen>("C", log);
    std::shared_ptr<kit::NavigationController> nav = std::make_shared<kit::NavigationController>(a);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    // Read before the constructor body configures the phone screen, so it holds the facts the
    // destructor has to put back.
    kit::ScreenFacts saved = kit::Screen::main().facts();
    ControllerFixture() {
        // The screen comes first, because the window takes its frame from the screen's bounds.
        // Once the window is visible, A has loaded and appeared, so these calls are already in the
        // log when a test begins.
        kit::Screen::main().configure(kit::phoneScreen());
        window->setFrame(kit::Screen::main().bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    // The main screen is shared by the whole program; without this the phone setup would leak into
    // later tests.
    ~ControllerFixture() override { kit::Screen::main().configure(saved); }
    // One second is enough for a single transition here; queued transitions need a call each.
    void settle() { clock.advance(1s); }
};

using Navigation = ControllerFixture;

TEST_F(Navigation, PushAndPopCallTheAppearanceCallbacksInOrder) {
    EXPECT_EQ(log, (std::vector<std::string>{"A load", "A willAppear", "A didAppear"}));
    log.clear();
    nav->pushViewController(b, true);
    // Loading and both "will" calls happen inside the push; the "did" calls wait for the end of
    // the animation.
    EXPECT_EQ(log, (std::vector<std::string>{"B load", "A willDisappear", "B willAppear"}));
    EXPECT_TRUE(nav->isTransitioning());
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"B load", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
    EXPECT_EQ(nav->topViewController(), b.get());
    EXPECT_EQ(b->navigationController(), nav.get());
    EXPECT_EQ(a->view()->superview(), nullptr);  // the covered screen leaves the window

    log.clear();
    nav->pushViewController(c, false);
    // Without animation the same five calls are all made before the push returns.
    EXPECT_EQ(log, (std::vector<std::string>{"C load", "B willDisappear", "C willAppear", "B didDisappear", "C didAppear"}));
    log.clear();
    auto popped = nav->popToRootViewController(true);
    settle();
    // B and C were both above the root, so both are handed back, although only C was on screen.
    EXPECT_EQ(popped.size(), 2u);
    // The screen in between leaves without appearing.
    EXPECT_EQ(log, (std::vector<std::string>{"C willDisappear", "A willAppear", "C didDisappear", "A didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(c->parent(), nullptr);
}

TEST_F(Navigation, ABackTapPopsAndTheBarShowsTheRightItems) {
    a->setTitle("Home");
    b->setTitle("Detail");
    nav->pushViewController(b, false);
    kit::NavigationBar& bar = nav->navigationBar();
    bar.layoutIfNeeded();
    EXPECT_EQ(bar.titleLabel()->text(), "Detail");
    ASSERT_FALSE(bar.backButton()->isHidden());
    EXPECT_EQ(bar.backButton()->title(), "Home");
    kit::SyntheticTouches fingers(*window, &clock);
    // The point lies inside the button; converting it to nullptr gives the window coordinates the
    // fingers work in.
    fingers.tap(bar.backButton()->convertPointTo({20, 15}, nullptr));
    settle();
    EXPECT_EQ(nav->topViewController(), a.get());

    // A left item replaces the back button; pushing the same screen twice is refused.
    nav->pushViewController(b, false);
    b->navigationItem().setLeftBarButtonItem(kit::BarButtonItem::withTitle("Close"));
    bar.layoutIfNeeded();
    EXPECT_TRUE(bar.backButton()->isHidden());
    nav->pushViewController(b, false);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// Titled items take the bar's tint as the back button does, whenever the tint was set: an item
// made before it joined the bar, and a bar tinted after the item was shown.
TEST_F(Navigation, BarItemTitlesFollowTheBarsTint) {
    a->setTitle("Home");
    kit::NavigationBar& bar = nav->navigationBar();
    const kit::Color teal = kit::Color::rgb255(0, 140, 160);
    // Lays out and draws the bar before reading the colour, so the result is the one in force once
    // the bar is on screen. The cast needs an item whose view is a button, so pass only items made
    // with a title.
    auto titleColor = [&](const std::shared_ptr<kit::BarButtonItem>& item) {
        bar.layoutIfNeeded();
        kit::BitmapContext bitmap(bar.bounds().size, 1);
        kit::renderView(bitmap.canvas(), bar);
        return static_cast<kit::Button&>(*item->view()).titleLabel().textColor();
    };
    auto early = kit::BarButtonItem::withTitle("CH");
    early->view();  // its button exists before the bar holds it
    b->navigationItem().setRightBarButtonItem(early);
    bar.setTintColor(kit::Color::white());
    nav->pushViewController(b, false);
    // The bar was tinted before this push, so the item picks up a tint that was set before it was
    // shown.
    EXPECT_EQ(titleColor(early), kit::Color::white());
    EXPECT_EQ(bar.backButton()->titleLabel().textColor(), kit::Color::white());

    bar.setTintColor(teal);
    EXPECT_EQ(titleColor(early), teal);
    // A disabled item keeps its grey; an item's own tint wins over the bar's.
    early->setEnabled(false);
    EXPECT_EQ(titleColor(early), kit::Color::gray(0.5, 0.6));
    auto own = kit::BarButtonItem::withTitle("Own");
    own->tintColor = kit::Color::red();
    b->navigationItem().setRightBarButtonItems({own});
    EXPECT_EQ(titleColor(own), kit::Color::red());
}

// A screen that has to finish something first keeps itself on a back tap and leaves later by
// itself; only the top screen is asked.
TEST_F(Navigation, TheTopScreenMayKeepItselfOnBack) {
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    c->keepOnBack = true;
    kit::NavigationBar& bar = nav->navigationBar();
    bar.layoutIfNeeded();
    kit::SyntheticTouches fingers(*window, &clock);
    log.clear();
    fingers.tap(bar.backButton()->convertPointTo({20, 15}, nullptr));
    settle();
    EXPECT_EQ(nav->topViewController(), c.get());
    // The question is the only entry: no appearance call was made, so no transition had begun when
    // C refused.
    EXPECT_EQ(log, (std::vector<std::string>{"C back"}));

    c->keepOnBack = false;
    log.clear();
    fingers.tap(bar.backButton()->convertPointTo({20, 15}, nullptr));
    settle();
    EXPECT_EQ(nav->topViewController(), b.get());
    // The question comes before the appearance calls of the pop, while the stack can still stay as
    // it is.
    EXPECT_EQ(log.front(), "C back");
    EXPECT_EQ(std::count(log.begin(), log.end(), "B back"), 0);
}

TEST_F(Navigation, PushesDuringATransitionWaitForIt) {
    nav->pushViewController(b, true);
    nav->pushViewController(c, true);
    // Only A and B so far; the push of C is held back, not dropped.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    settle();
    // The first second ends the push of B, which lets the push of C run; the second one gives that
    // push its own time.
    settle();
    EXPECT_EQ(nav->topViewController(), c.get());
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(Navigation, PresentingCoversAndDismissingUncovers) {
    log.clear();
    bool presented = false, dismissed = false;
    a->present(b, true, [&] { presented = true; });
    EXPECT_EQ(a->presentedViewController(), nullptr);  // a is inside nav: nav presents
    EXPECT_EQ(nav->presentedViewController(), b.get());
    settle();
    EXPECT_TRUE(presented);
    // Presenting calls the incoming screen first, B willAppear before A willDisappear, the reverse
    // of a push. A gets its calls through the navigation controller, which is the one that
    // presents.
    EXPECT_EQ(log, (std::vector<std::string>{"B load", "B willAppear", "A willDisappear", "B didAppear", "A didDisappear"}));
    // One at a time.
    nav->present(c, false);
    // The second present is refused, not queued: C has no presenter even though B is still up.
    EXPECT_EQ(c->presentingViewController(), nullptr);
    log.clear();
    // Called on the presented screen itself; its presenter lets go of it.
    b->dismiss(true, [&] { dismissed = true; });
    settle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (std::vector<std::string>{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(Navigation, TheScreenTurnsOnlyWhereTheTopScreenAllows) {
    // A's mask still allows only portrait, so the turn is refused and the call returns false.
    EXPECT_FALSE(window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    a->mask = kit::Orientations::All;
    EXPECT_TRUE(window->deviceDidRotate(kit::Orientation::LandscapeLeft));
    settle();
    // The upright 390 by 844 window has its sides swapped.
    EXPECT_EQ(window->bounds().size, (kit::Size{844, 390}));
    EXPECT_EQ(a->view()->bounds().width(), 844);
    // A screen that only stands upright turns the screen back when pushed.
    nav->pushViewController(b, false);
    // B keeps the default portrait mask, and the orientation changes within the push, before the
    // clock moves.
    EXPECT_EQ(kit::Screen::main().orientation(), kit::Orientation::Portrait);
    settle();
    EXPECT_EQ(b->view()->bounds().width(), 390);
}

TEST_F(Navigation, AListUnderTheTranslucentBarStartsBelowItAndScrollsUnderIt) {
    auto list = std::make_shared<ListScreen>();
    nav->pushViewController(list, true);
    settle();
    const double barBottom = nav->navigationBar().frame().maxY();
    ASSERT_GT(barBottom, kit::NavigationBar::kHeight);  // below the status bar
    EXPECT_EQ(list->view()->frame().y(), 0) << "the screen reaches under the translucent bar";
    // The view starts at the window's top, so the table alone makes room for the bar, by an inset
    // as tall as the bar's bottom edge.
    EXPECT_EQ(list->table->adjustedContentInset().top, barBottom);
    EXPECT_EQ(list->rowInWindow(0).y(), barBottom) << "the first row shows below the bar";

    // A tap where a row shows selects it; a tap on the bar over the content does not.
    kit::SyntheticTouches fingers(*window, &clock);
    fingers.tap({200, list->rowInWindow(2).midY()});
    EXPECT_EQ(list->rows->selected, (std::vector<kit::IndexPath>{{0, 2}}));
    fingers.tap({200, barBottom - 5});
    EXPECT_EQ(list->rows->selected.size(), 1u);

    // Rows scroll on under the bar and the list rests below it again after a pull down.
    fingers.drag({200, 600}, {200, 300}, 0.3, 10);
    settle();
    // The finger moves up 300 points from a resting offset of -barBottom, which by itself would
    // give 300 - barBottom; the list must travel further than that after the release.
    EXPECT_GT(list->table->contentOffset().y, 300 - barBottom);
    list->table->setContentOffset({0, 30 - barBottom});
    // With the offset at 30 - barBottom, row 0 lies at 0 - (30 - barBottom) = barBottom - 30, so
    // 30 points of it are under the bar.
    EXPECT_LT(list->rowInWindow(0).y(), barBottom);
    EXPECT_NE(list->table->cellForRow({0, 0}), nullptr) << "a row partly under the bar is still drawn";
    list->table->scrollToRow({0, 12}, kit::TableView::ScrollPosition::Top, false);
    // The top position means just below the bar, not the window's edge, so the scrolled-to row is
    // not covered.
    EXPECT_EQ(list->rowInWindow(12).y(), barBottom);
    // Back at rest, so the next drag pulls the list down past its start and it has to return by
    // itself.
    list->table->setContentOffset({0, -barBottom});
    fingers.drag({200, 300}, {200, 500}, 0.3, 10);
    settle();
    EXPECT_EQ(list->rowInWindow(0).y(), barBottom);
}

TEST_F(Navigation, TheBarsInsetFollowsTheBarAndTheScreensChoice) {
    // What the screen's frame and its table's bar inset are, for each kind of bar.
    struct Case {
        const char* name;
        // The setup of a case: the first two describe the bar, the last two the screen.
        bool translucent, hidden, adjusts, tableIsView;
        // The expected result. At most one is true: either the screen's frame makes room for the
        // bar or the table's inset does, as both together would leave a double gap.
        bool frameBelowBar, inset;
    };
    const Case cases[] = {
        {"translucent bar", true, false, true, false, false, true},
        {"translucent bar, the table as the view", true, false, true, true, false, true},
        {"opaque bar", false, false, true, false, true, false},
        {"hidden bar", true, true, true, false, false, false},
        {"a screen that places its own content", true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<ListScreen>(c.tableIsView);
        list->automaticallyAdjustsScrollViewInsets = c.adjusts;
        nav->navigationBar().setTranslucent(c.translucent);
        nav->setNavigationBarHidden(c.hidden, false);
        nav->pushViewController(list, false);
        // Frames and insets are read straight after an unanimated push, so the layout is forced
        // first.
        nav->view()->layoutIfNeeded();
        const double barBottom = nav->navigationBar().frame().maxY();
        EXPECT_EQ(list->view()->frame().y(), c.frameBelowBar ? barBottom : 0);
        EXPECT_EQ(list->table->barContentInset().top, c.inset ? barBottom : 0);
        EXPECT_EQ(list->table->contentOffset().y, c.inset ? -barBottom : 0);
        // Showing or hiding the bar afterwards moves a list resting at its start with it.
        nav->setNavigationBarHidden(!c.hidden, false);
        nav->view()->layoutIfNeeded();
        // The toggle has just shown the bar only where it was hidden before, so the inset is
        // expected only for that case. Its barBottom was read while the bar was hidden, so the
        // bar's bottom edge must be the same hidden or shown.
        const bool insetNow = c.hidden && c.translucent && c.adjusts;
        EXPECT_EQ(list->table->contentOffset().y, insetNow ? -barBottom : 0);
        // Takes the list off and shows the bar again, so that the next case starts from the root
        // screen.
        nav->popViewController(false);
        nav->setNavigationBarHidden(false, false);
    }
}

using Alerts = ControllerFixture;

TEST_F(Alerts, ActionsRunTheirHandlersAfterTheAlertCloses) {
    std::vector<std::string> ran;
    auto alert = std::make_shared<kit::AlertController>("Remove", "Are you sure you want to remove the device?");
    auto yes = kit::AlertAction::create("Yes", kit::AlertAction::Style::Default, [&](kit::AlertAction& act) {
        ran.push_back(act.title());
        EXPECT_EQ(nav->presentedViewController(), nullptr);  // gone before the handler runs
    });
    alert->addAction(yes);
    alert->addAction(kit::AlertAction::create("No", kit::AlertAction::Style::Cancel, [&](kit::AlertAction& act) { ran.push_back(act.title()); }));
    a->present(alert, true);
    settle();
    ASSERT_EQ(nav->presentedViewController(), alert.get());
    // Two actions sit side by side, the cancel one on the left; a tap on "Yes" chooses it.
    kit::Button* yesButton = alert->buttonFor(*yes);
    ASSERT_NE(yesButton, nullptr);
    kit::Rect f = yesButton->convertRectTo(yesButton->bounds(), nullptr);
    // Right of the window's middle, with one point of slack for the gap or rounding between the
    // two buttons.
    EXPECT_GT(f.x(), window->bounds().midX() - 1);
    kit::SyntheticTouches fingers(*window, &clock);
    fingers.tap({f.midX(), f.midY()});
    // The tap only starts the closing; the handler has to wait until the alert is gone.
    EXPECT_TRUE(ran.empty());
    settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"Yes"}));

    // A disabled action does nothing; a text field's text is there for the handler.
    auto prompt = std::make_shared<kit::AlertController>("Password", "");
    prompt->addTextField([](kit::TextField& tf) { tf.secureTextEntry = true; });
    // The handler reads the field after the prompt has closed, so the prompt must keep its fields
    // and their text beyond its dismissal.
    auto ok = kit::AlertAction::create("OK", kit::AlertAction::Style::Default,
                                       [&](kit::AlertAction&) { ran.push_back(prompt->textFields()[0]->text()); });
    ok->setEnabled(false);
    prompt->addAction(ok);
    a->present(prompt, false);
    // A disabled action is refused with false and the prompt stays up, which is why the same
    // prompt can be used again below.
    EXPECT_FALSE(prompt->chooseAction("OK"));
    // Presenting the prompt gives its field the focus; the text sent next names no target and
    // relies on that.
    ASSERT_TRUE(prompt->textFields()[0]->isFirstResponder());
    kit::Window::sendText("se'cret");
    // Seven characters were typed and the same three-byte mark appears seven times; only the
    // displayed text is masked, as the handler gets the real one.
    EXPECT_EQ(prompt->textFields()[0]->displayText(), "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F");
    ok->setEnabled(true);
    EXPECT_TRUE(prompt->chooseAction("OK"));
    settle();
    EXPECT_EQ(ran.back(), "se'cret");
    // Closing the prompt also takes the focus away from its field.
    EXPECT_FALSE(prompt->textFields()[0]->isFirstResponder());
}

TEST_F(Alerts, ActionSheetOnAPhoneSitsAtTheBottomAndATapOutsideCancels) {
    int cancelled = 0;
    auto sheet = std::make_shared<kit::AlertController>("", "", kit::AlertController::Style::ActionSheet);
    sheet->addAction(kit::AlertAction::create("Export", kit::AlertAction::Style::Default));
    sheet->addAction(kit::AlertAction::create("Delete", kit::AlertAction::Style::Destructive));
    sheet->addAction(kit::AlertAction::create("Cancel", kit::AlertAction::Style::Cancel, [&](kit::AlertAction&) { ++cancelled; }));
    a->present(sheet, false);
    kit::Rect box = sheet->contentBox()->convertRectTo(sheet->contentBox()->bounds(), nullptr);
    EXPECT_GT(box.y(), window->bounds().height() / 2);
    kit::SyntheticTouches fingers(*window, &clock);
    // The box begins below half of the window's height, so a point 100 from the top is outside it.
    // Such a tap runs the cancel action's handler, once.
    fingers.tap({100, 100});
    settle();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

}  // namespace

// A container with two zones: children hosted in them, panels laid over them.
struct Zoned : ControllerFixture {
    std::shared_ptr<kit::ZonedContainer> root = std::make_shared<kit::ZonedContainer>();
    std::shared_ptr<kit::View> left = kit::make<kit::View>(kit::Rect{0, 0, 100, 200});
    // Replacing the root takes the navigation controller, and A with it, off the window. The log
    // is cleared last, so those calls do not show up in the tests.
    Zoned() {
        root->view()->addSubview(left);
        window->setRootViewController(root);
        log.clear();
    }
};

TEST_F(Zoned, ZoneChildrenAndPanelsFollowTheContainersAppearance) {
    // A was loaded by the fixture, so hosting it logs no second load; its parent is now the
    // container.
    root->hostInZone(a, *left, {0, 0, 99, 200});
    root->hostInZone(a, *left, {0, 0, 90, 200});  // a new frame only
    // One pair of calls for two hostings: repeating the call for the same child and zone moves it
    // without making it appear again.
    EXPECT_EQ(log, (std::vector<std::string>{"A willAppear", "A didAppear"}));
    EXPECT_EQ(a->view()->superview(), left.get());
    EXPECT_EQ(a->view()->frame(), (kit::Rect{0, 0, 90, 200}));
    EXPECT_EQ(a->parent(), root.get());

    log.clear();
    bool shown = false, gone = false;
    root->showPanel(b, {100, 0, 50, 50}, 0.5, [&] { shown = true; });
    // The panel joins the container's own view at once, not a zone; only its completion waits for
    // the animation.
    EXPECT_EQ(b->view()->superview(), root->view().get());
    EXPECT_FALSE(shown);
    settle();
    EXPECT_TRUE(shown);
    EXPECT_DOUBLE_EQ(b->view()->alpha(), 1.0);
    root->hidePanel(b, 0.3, [&] { gone = true; });
    EXPECT_NE(b->view()->superview(), nullptr);  // still fading
    settle();
    EXPECT_TRUE(gone);
    EXPECT_EQ(b->view()->superview(), nullptr);
    // The panel is released as a child only after the fade, together with its view.
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"B load", "B willAppear", "B didAppear", "B willDisappear", "B didDisappear"}));

    // Off screen the children wait for the container; a foreign panel only gets its completion.
    log.clear();
    window->setRootViewController(nullptr);
    // Only A is told, since B's panel has already been removed.
    EXPECT_EQ(log, (std::vector<std::string>{"A willDisappear", "A didDisappear"}));
    gone = false;
    root->hidePanel(c, 0.3, [&] { gone = true; });
    // C was never a panel here, so the completion runs inside the call, without the clock moving.
    // A caller waiting for it is not left hanging.
    EXPECT_TRUE(gone);
    EXPECT_EQ(c->parent(), nullptr);
}
