/*
 * Builds and runs a floating picker panel: showing it creates the wheel and the buttons, puts the
 * panel on the window and fades it in. The wheel draws its rows from the shared titles and reports
 * moves, which are kept as a flag and a row. Select turns the row in force into a string in
 * selectData before it tells the delegate, so the delegate can read the choice at once. Cancel
 * tells the delegate and leaves selectData alone.
 */
#include "kit/UMAlertView.h"

#include <algorithm>

#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Localized.h"
#include "kit/Window.h"

namespace kit {

namespace {

// lastRow means something only while moved is true, since it outlives the show in which it was
// set.
struct SharedState {
    std::vector<std::string> rowTitles;
    double duration = 1.0;
    bool moved = false;
    int lastRow = 0;
};

SharedState& shared() {
    static SharedState state;  // main thread only
    return state;
}

constexpr Color kPanelGray{0.95, 0.95, 0.95, 1};

}  // namespace

double UMAlertView::animationDuration() { return shared().duration; }

Window* UMAlertView::keyWindow() const { return window_ ? window_ : Window::keyWindow(); }

void UMAlertView::um_showAlertViewTitle(const std::string&, std::vector<std::string> pickerData,
                                        std::optional<double> duration, bool haveCancelButton,
                                        std::function<void()> completion) {
    SharedState& state = shared();
    state.rowTitles = std::move(pickerData);
    if (duration) state.duration = *duration;
    // lastRow keeps its old value; clearing the flag is enough to make alertButtonAction() ignore
    // it until the wheel reports a row.
    state.moved = false;
    Window* window = keyWindow();
    // The panel keeps 25 free on each side: a width of 320, also used when there is no window,
    // gives 270.
    const double width = (window ? window->bounds().width() : 320) - 50;

    umAlertView = make<View>(Rect{25, fYoffset, width, 250});
    umAlertView->setBorder(2, Color::darkGray());
    umAlertView->setBackgroundColor(kPanelGray);
    umAlertView->setCornerRadius(9);
    umAlertView->setClipsToBounds(true);
    umAlertView->setAlpha(0);

    dataPicker = make<PickerView>(Rect{0, 10, width, 200});
    dataPicker->setBackgroundColor(kPanelGray);
    // shared_from_this() needs this object to be held by a shared_ptr already, so one living on
    // the stack cannot be shown.
    auto self = std::static_pointer_cast<UMAlertView>(shared_from_this());
    dataPicker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
    dataPicker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));
    umAlertView->addSubview(dataPicker);
    preselectedRow_ = 0;
    if (!selectData.empty()) {
        // The first match counts when a title occurs twice; a value that is not in the list leaves
        // the wheel on row 0.
        auto it = std::find(state.rowTitles.begin(), state.rowTitles.end(), selectData);
        if (it != state.rowTitles.end()) preselectedRow_ = int(it - state.rowTitles.begin());
    }
    dataPicker->selectRow(preselectedRow_, 0, false);

    const double y = 0 + 200;  // no title row: its height counts as 0
    // This object owns the buttons, so their actions hold it weakly; a strong capture would form a
    // cycle that keeps both alive.
    std::weak_ptr<UMAlertView> weak = self;
    auto button = [&](const std::string& title, Color background, Rect frame) {
        auto b = make<Button>(frame);
        b->setTitle(title);
        b->setTitleColor(Color::white());
        b->setBackgroundColor(background);
        b->setClipsToBounds(true);
        umAlertView->addSubview(b);
        return b;
    };
    // An earlier show may have left its Cancel button here.
    cancelButton.reset();
    if (haveCancelButton) {
        selectButton = button(localized("Select"), Color::midGray(), {0, y, width / 2, 50});
        cancelButton = button(localized("Cancel"), Color::lightGray(), {width / 2, y, width / 2, 50});
        cancelButton->addAction(TouchUpInside, [weak](Control&) {
            if (auto s = weak.lock()) s->alertCancelButtonAction();
        });
    } else {
        selectButton = button(localized("Select"), Color::midGray(), {0, y, width, 50});
    }
    selectButton->addAction(TouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->alertButtonAction();
    });
    if (window) window->addSubview(umAlertView);
    // The fade holds its own share of the panel, so it stays with this one even if another show
    // replaces umAlertView meanwhile.
    auto panel = umAlertView;
    animate(state.duration, [panel, completion] {
        vm_log("animation");
        panel->setAlpha(1);
        // Called from within the animation block: at the start of the fade, not its end.
        if (completion) completion();
    });
}

void UMAlertView::um_dismissAlertView(std::function<void()> completion) {
    auto panel = umAlertView;
    if (!panel) {
        if (completion) completion();
        return;
    }
    // The panel is taken off its parent in the second callback, after the fade, so it stays
    // visible while its alpha falls. The flag passed there is ignored: the removal and the
    // completion follow whichever way the animation ended.
    animate(
        shared().duration,
        [panel] {
            vm_log("anmiation");
            panel->setAlpha(0);
        },
        [panel, completion](bool) {
            panel->removeFromSuperview();
            if (completion) completion();
        });
}

int UMAlertView::numberOfRows(PickerView&, int) { return int(shared().rowTitles.size()); }

std::string UMAlertView::titleForRow(PickerView&, int row, int) {
    const auto& rows = shared().rowTitles;
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : std::string();
}

void UMAlertView::didSelectRow(PickerView&, int row, int) {
    shared().moved = true;
    shared().lastRow = row;
}

void UMAlertView::alertButtonAction() {
    vm_log("alertButtonAction");
    const SharedState& state = shared();
    // Without a move the preselected row counts: if selectData was the second of three titles and
    // the wheel was left alone, row is 1 and the choice stays the same.
    const int row = state.moved ? state.lastRow : preselectedRow_;
    // An empty list has no row to take: the choice stays as it was.
    if (row >= 0 && size_t(row) < state.rowTitles.size()) selectData = state.rowTitles[size_t(row)];
    if (auto d = delegate.lock()) d->selectUMAlertButton();
}

void UMAlertView::alertCancelButtonAction() {
    vm_log("alertCancelButtonAction");
    if (auto d = delegate.lock()) d->selectUMAlertCancelButton();
}

}  // namespace kit
