// A drop-down list: a one-row table that grows to show its drop-down rows over the rest of the
// screen (even from inside a table cell) and, when modal, makes the rest of the screen inert
// while open. The combo is as tall as all its rows; below a pulled-up list its transparent part
// lets touches through. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "kit/Color.h"
#include "kit/TableView.h"

class ComboView;

// Every request is optional: unanswered means no value.
class ComboViewDataSource {
public:
    virtual ~ComboViewDataSource() = default;
    virtual std::optional<int> numberOfDropDownRowsInComboView(ComboView&) { return {}; }  // negative: 0
    virtual std::optional<bool> canModalDropDownInComboView(ComboView&) { return {}; }
    virtual std::optional<bool> useSeparatorInComboView(ComboView&) { return {}; }
    virtual std::optional<kit::Color> separatorColorInComboView(ComboView&) { return {}; }
    virtual std::shared_ptr<kit::View> viewForBaseRow(ComboView&, const kit::Rect& /*cellBounds*/) { return nullptr; }
    virtual std::shared_ptr<kit::View> viewForDropDownRow(ComboView&, const kit::Rect& /*cellBounds*/, int /*row*/) {
        return nullptr;
    }
};

class ComboViewDelegate {
public:
    virtual ~ComboViewDelegate() = default;
    virtual void didSelectBaseRowInComboView(ComboView&) {}
    virtual void didSelectDropDownRow(ComboView&, int /*row*/) {}
    virtual void willBeginDropDownComboView(ComboView&) {}
    virtual void beginCATransactionDropDownComboView(ComboView&) {}
    virtual void commitCATransactionDropDownComboView(ComboView&) {}
    virtual void didEndDropDownComboView(ComboView&) {}
    virtual void willBeginPullUpComboView(ComboView&) {}
    virtual void beginCATransactionPullUpComboView(ComboView&) {}
    virtual void commitCATransactionPullUpComboView(ComboView&) {}
    virtual void didEndPullUpComboView(ComboView&) {}
};

class ComboView : public kit::View {
public:
    // `frame` is one row; neither delegate nor data source is owned.
    static std::shared_ptr<ComboView> create(const kit::Rect& frame, ComboViewDelegate* delegate,
                                             ComboViewDataSource* dataSource, std::optional<int> tag = {});

    int comboState() const { return comboState_; }  // 0 pulled up, 1 dropped down
    int dropDownCount() const { return dropDownCount_; }
    bool isDropDownModal() const { return isDropDownModal_; }
    bool isUseSeparator() const { return isUseSeparator_; }
    kit::TableView& comboTableView() { return *table_; }

    void dropDown();
    void pullUp();
    // Picks a row as a tap does: while dropped down it reports the row and pulls up; while
    // pulled up it drops down.
    void selectRow(int row);

    // Only points on one of the table's cells are taken.
    kit::View* hitTest(kit::Point p, const kit::Event* event) override;

    ComboView() = default;

private:
    class Table;
    void setUp(ComboViewDelegate* delegate, ComboViewDataSource* dataSource);

    ComboViewDelegate* delegate_ = nullptr;
    ComboViewDataSource* dataSource_ = nullptr;
    std::shared_ptr<kit::TableView> table_;
    std::shared_ptr<Table> adapter_;
    int comboState_ = 0;
    int dropDownCount_ = 0;
    bool isDropDownModal_ = false, isUseSeparator_ = false;
    kit::Color separatorColor_ = kit::Color::clear();
};
