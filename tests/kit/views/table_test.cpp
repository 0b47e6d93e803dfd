/*
 * One model object feeds a table as both its data source and its delegate, while synthetic fingers
 * tap, swipe and drag on the table's rows. The table asks the model for counts, heights and cells,
 * and hands deletes and moves back to it. For a delete, the model's rows must change first and the
 * table be told afterwards, so that the counts it reads are already the new ones. Row names such
 * as s0r5 keep their original position, which lets a check tell which row ended up where.
 */
#include "kit/TableView.h"

#include <gtest/gtest.h>

#include "kit/RunLoop.h"
#include "kit/SyntheticTouches.h"
#include "kit/TestClock.h"
#include "kit/Window.h"

namespace {

using kit::IndexPath;

// A table model: sections of named rows, editable and movable when asked.
struct Model : kit::TableViewDataSource, kit::TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    // Answers for the whole table, not for single rows. The tests reload the table after changing
    // them.
    bool editable = false, movable = false;
    // Counts requests, not cells made; a reused cell counts again. The reuse test sets it against
    // the table's own count of created cells.
    int cellsAsked = 0;
    std::vector<IndexPath> selectedRows, committed;
    std::vector<std::pair<IndexPath, IndexPath>> moves;

    int numberOfSections(kit::TableView&) override { return int(sections.size()); }
    int numberOfRows(kit::TableView&, int s) override { return int(sections[size_t(s)].size()); }
    std::string titleForHeader(kit::TableView&, int s) override { return "Section " + std::to_string(s); }
    std::shared_ptr<kit::TableViewCell> cellForRow(kit::TableView& t, IndexPath ip) override {
        ++cellsAsked;
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = kit::make<kit::TableViewCell>(kit::TableViewCell::Style::Default, "row");
        // The text is set on both paths, since a dequeued cell still carries the row it showed
        // before.
        cell->textLabel().setText(sections[size_t(ip.section)][size_t(ip.row)]);
        return cell;
    }
    bool canEditRow(kit::TableView&, IndexPath) override { return editable; }
    bool canMoveRow(kit::TableView&, IndexPath) override { return movable; }
    // Called when the user confirms a delete. The table does not drop the row by itself: the model
    // erases it and then reports it, in that order, so a section of 30 already answers 29 when
    // deleteRows runs.
    void commitEditingStyle(kit::TableView& t, kit::TableViewCell::EditingStyle, IndexPath ip) override {
        committed.push_back(ip);
        auto& rows = sections[size_t(ip.section)];
        rows.erase(rows.begin() + ip.row);
        t.deleteRows({ip});
    }
    // The name is copied before the erase, and the target index counts in the list without the
    // moved row. Moving 0 to 3 turns a, b, c, d into b, c, d, a.
    void moveRow(kit::TableView&, IndexPath from, IndexPath to) override {
        moves.push_back({from, to});
        std::string v = sections[size_t(from.section)][size_t(from.row)];
        sections[size_t(from.section)].erase(sections[size_t(from.section)].begin() + from.row);
        sections[size_t(to.section)].insert(sections[size_t(to.section)].begin() + to.row, v);
    }
    // A negative height leaves the choice to the table, which uses 44 points in these tests.
    double heightForRow(kit::TableView&, IndexPath ip) override { return ip.section == 1 ? 60 : -1; }
    void didSelectRow(kit::TableView&, IndexPath ip) override { selectedRows.push_back(ip); }
};

std::shared_ptr<Model> makeModel(int sections, int rows) {
    auto m = std::make_shared<Model>();
    for (int s = 0; s < sections; ++s) {
        m->sections.emplace_back();
        for (int r = 0; r < rows; ++r) m->sections.back().push_back("s" + std::to_string(s) + "r" + std::to_string(r));
    }
    return m;
}

struct TableFixture : ::testing::Test {
    kit::TestClock clock;
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<kit::TableView> table = kit::make<kit::TableView>(kit::Rect{0, 0, 390, 844});
    std::shared_ptr<Model> model = makeModel(3, 30);
    kit::SyntheticTouches fingers{*window, &clock};
    TableFixture() {
        window->addSubview(table);
        window->makeKeyAndVisible();
        table->setTableDelegate(model);
        table->setDataSource(model);
        // Creates the cells for the visible rows now, so a test can fetch them without touching
        // the table first.
        table->layoutIfNeeded();
    }
};

using Table = TableFixture;

TEST_F(Table, LaysOutSectionsAndRowsFromTheDataSourceAndDelegate) {
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRows(1), 30);
    // Section 0: a 28-point titled header, then 44-point rows; section 1's rows are 60.
    EXPECT_EQ(table->rectForHeader(0), (kit::Rect{0, 0, 390, 28}));
    EXPECT_EQ(table->rectForRow({0, 0}), (kit::Rect{0, 28, 390, 44}));
    EXPECT_EQ(table->rectForRow({0, 29}).y(), 28 + 29 * 44);
    // Section 0 takes 28 + 1320 = 1348 points, and the next header starts right there. Row 2 of
    // section 1 then lies at 1348 + 28 + 2 * 60 = 1496.
    double s1 = 28 + 30 * 44;
    EXPECT_EQ(table->rectForHeader(1).y(), s1);
    EXPECT_EQ(table->rectForRow({1, 2}), (kit::Rect{0, s1 + 28 + 120, 390, 60}));
    // Headers 84, the two 44-point sections 2640 and the 60-point section 1800 make 4524.
    EXPECT_EQ(table->contentSize().height, 3 * 28 + 30 * 44 * 2 + 30 * 60);
    EXPECT_EQ(table->indexPathForRow({10, 28 + 44 * 3 + 1}), (IndexPath{0, 3}));
    EXPECT_FALSE(table->indexPathForRow({10, 5}).has_value());  // a header, not a row

    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), (IndexPath{0, 0}));
    // Row 18 spans 820 to 864, so a row cut off by the bottom edge still counts as visible.
    EXPECT_EQ(visible.back(), (IndexPath{0, 18}));  // 28 + 19 * 44 = 864 > 844
    EXPECT_EQ(table->cellForRow({0, 5})->textLabel().text(), "s0r5");
    // A row off the screen has no cell, so the tests below only ask for cells of rows in view.
    EXPECT_EQ(table->cellForRow({0, 25}), nullptr);
    ASSERT_NE(table->headerView(0), nullptr);
}

TEST_F(Table, ReusesCellsAsRowsScrollThrough) {
    size_t onScreen = table->visibleCells().size();
    // A step of 37 is less than the lowest row height, 44, so no row is jumped over. The last step
    // is 3663, where the view reaches down to 4507 and shows part of the final row, which starts
    // at 4480.
    for (double y = 0; y <= table->maxContentOffset().y; y += 37) table->setContentOffset({0, y});
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (IndexPath{2, 29}));
    // Every row was asked for, yet only about a screenful of cells was ever made.
    EXPECT_GE(model->cellsAsked, 90);
    // The small allowance covers rows partly seen at both edges; one cell per row would make 90.
    EXPECT_LE(table->cellsCreated(), onScreen + 3);
    // A reused cell shows its new row, not the old one.
    for (kit::TableViewCell* c : table->visibleCells()) {
        auto ip = table->indexPathForCell(*c);
        // The path is dereferenced on the next lines, so an empty one has to stop the test here.
        ASSERT_TRUE(ip);
        EXPECT_EQ(c->textLabel().text(), model->sections[size_t(ip->section)][size_t(ip->row)]);
        EXPECT_EQ(c->frame(), table->rectForRow(*ip));
    }
}

TEST_F(Table, TapSelectsScrollingDoesNotAndSelectionFollowsDeletes) {
    // Row 2 starts at 28 + 88 = 116, so y 136 is well inside it.
    fingers.tap({100, 28 + 44 * 2 + 20});
    ASSERT_EQ(model->selectedRows, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    fingers.drag({100, 600}, {100, 300}, 0.3, 10);
    EXPECT_EQ(model->selectedRows.size(), 1u);
    EXPECT_GT(table->contentOffset().y, 200);

    table->selectRow(IndexPath{0, 10}, false, kit::TableView::ScrollPosition::None);
    // Taken out of the model before the table hears of it. Row 3 lies above the selected row 10,
    // so the selection must move up to 9 to stay on the same content.
    model->sections[0].erase(model->sections[0].begin() + 3);
    table->deleteRows({{0, 3}});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 9}));
    EXPECT_EQ(table->numberOfRows(0), 29);
}

TEST_F(Table, SwipeLeftRevealsDeleteAndItsTapCommits) {
    model->editable = true;
    table->reloadData();
    // This is 28 + 44 + 22 = 94. The table fills the window and is not scrolled, so a content
    // position is also a window position.
    double y = table->rectForRow({0, 1}).midY();
    fingers.drag({300, y}, {150, y}, 0.2, 6);
    ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 1}));
    kit::Button* del = table->cellForRow({0, 1})->deleteConfirmationButton();
    ASSERT_NE(del, nullptr);
    kit::Point p = del->convertPointTo({10, 10}, nullptr);
    fingers.tap(p);
    EXPECT_EQ(model->committed, (std::vector<IndexPath>{{0, 1}}));
    // The old row 1 is gone and its successor has taken the index.
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel().text(), "s0r2");
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());

    // Rows the data source keeps fixed do not swipe.
    model->editable = false;
    table->reloadData();
    fingers.drag({300, y}, {150, y}, 0.2, 6);
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
}

TEST_F(Table, EditModeDeletesThroughItsControlsAndReordersByTheGrip) {
    model->editable = true;
    model->movable = true;
    table->reloadData();
    table->setEditing(true);
    kit::TableViewCell* cell = table->cellForRow({0, 0});
    ASSERT_NE(cell->editingControl(), nullptr);
    // The first tap on the control only reveals the delete button; the row goes when that button
    // is tapped.
    fingers.tap(cell->editingControl()->convertPointTo({22, 22}, nullptr));
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 0}));
    fingers.tap(cell->deleteConfirmationButton()->convertPointTo({10, 10}, nullptr));
    EXPECT_EQ(model->committed, (std::vector<IndexPath>{{0, 0}}));

    // Drag row 0's grip down three rows.
    cell = table->cellForRow({0, 0});
    ASSERT_NE(cell->reorderControl(), nullptr);
    // Read from the cell fetched again after the delete, because row 0 is now another row.
    kit::Point grip = cell->reorderControl()->convertPointTo({22, 22}, nullptr);
    fingers.drag(grip, {grip.x, grip.y + 3 * 44}, 0.3, 12);
    // The next lines index the first move, so the count has to hold before they run.
    ASSERT_EQ(model->moves.size(), 1u);
    EXPECT_EQ(model->moves[0].first, (IndexPath{0, 0}));
    EXPECT_EQ(model->moves[0].second, (IndexPath{0, 3}));
    // After the delete the section began with s0r1, s0r2, s0r3, s0r4; the drag puts s0r1 behind
    // the other three.
    EXPECT_EQ(table->cellForRow({0, 3})->textLabel().text(), "s0r1");
    EXPECT_EQ(table->contentOffset().y, 0);  // the grip's drag did not scroll
}

}  // namespace
