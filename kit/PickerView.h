// Pickers: wheels of rows, one per component, each scrolled to bring a row into the middle
// band. A drag settles on the nearest row and tells the delegate which was picked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ScrollView.h"
#include "kit/Text.h"

namespace kit {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponents(PickerView& picker) { return 1; }
    virtual int numberOfRows(PickerView& picker, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView& picker, int row, int component) { return {}; }
    // Runs win over the plain title when not empty.
    virtual AttributedText attributedTitleForRow(PickerView& picker, int row, int component) { return {}; }
    // A view of the delegate's own for the row, replacing the title.
    virtual std::shared_ptr<View> viewForRow(PickerView& picker, int row, int component) { return nullptr; }
    virtual double rowHeight(PickerView& picker, int component) { return -1; }
    virtual double widthForComponent(PickerView& picker, int component) { return -1; }
    virtual void didSelectRow(PickerView& picker, int row, int component) {}
};

class PickerView : public View {
public:
    static constexpr double kDefaultRowHeight = 32;

    PickerView();
    explicit PickerView(const Rect& frame);
    ~PickerView() override;

    void setDataSource(std::weak_ptr<PickerViewDataSource> ds);
    void setDelegate(std::weak_ptr<PickerViewDelegate> d);
    int numberOfComponents() const { return int(columns_.size()); }
    int numberOfRows(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);
    // By code: no didSelectRow, as on the platform.
    void selectRow(int row, int component, bool animated);
    int selectedRow(int component) const;
    double rowHeight(int component) const;
    // The view of a row (a label unless the delegate gave one).
    View* viewForRow(int row, int component) const;
    ScrollView* wheel(int component) const;

    void layoutSubviews() override;
    Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : bounds().width(), 216}; }
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    struct Column;
    struct Wheel;
    void build(int component);
    void settled(int component, bool notify);

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<std::unique_ptr<Column>> columns_;
};

}  // namespace kit
