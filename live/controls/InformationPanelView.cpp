/*
 * Shows eight title and value rows under a name line, with up to two buttons below them. initTitle
 * fills in captions and placeholders, and initItemTitle then adapts the first two rows to the kind
 * of entry using the rules in InfoPanelRules. Later values arrive row by row through setRowValue,
 * where rows count from 1 although the arrays start at 0. Button taps go to a weakly held host and
 * do nothing once it is gone.
 */
#include "live/controls/InformationPanelView.h"

#include "kit/Localized.h"

namespace livecontrols {

namespace {

// The label is added to the parent and also returned, so the panel can change its text later
// without searching the subviews.
std::shared_ptr<kit::Label> makeLabel(kit::View& parent, const kit::Rect& frame, double size) {
    auto label = kit::make<kit::Label>(frame);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setTextColor(kit::Color::white());
    label->setFont(kit::Font::system(size));
    parent.addSubview(label);
    return label;
}

}  // namespace

InformationPanelView::InformationPanelView(const kit::Rect& frame) : kit::ScrollView(frame) {
    lbName_ = makeLabel(*this, {10, 7, 300, 22}, 17);
    for (int i = 0; i < 8; ++i) {
        // Titles centred at x 85, values at x 240 (the value frames are 160 x 22).
        titles_[i] = makeLabel(*this, {10, kRowY[i] - 11, 150, 22}, 15);
        values_[i] = makeLabel(*this, {160, kRowY[i] - 11, 160, 22}, 14);
    }
    // The buttons end at 344, inside the live view's 350-point panel.
    btnSystemLog_ = kit::make<kit::Button>(kit::Rect{100, 312, 120, 32});
    btnSystemLog_->addAction(kit::TouchUpInside, [this](kit::Control&) { ButtonClicked(); });
    addSubview(btnSystemLog_);
    btnPushCH_ = kit::make<kit::Button>(kit::Rect{165, 312, 140, 32});
    btnPushCH_->addAction(kit::TouchUpInside, [this](kit::Control&) {
        if (auto host = parentView_.lock()) host->openPushCH();
    });
    // Hidden at first because its frame starts at 165 and would overlap the system-log button,
    // which reaches 220 until showPushCHButton moves it.
    btnPushCH_->setHidden(true);
    addSubview(btnPushCH_);
}

void InformationPanelView::initTitle() {
    static const char* const rows[8][2] = {{"IP Address", "Unknown"}, {"Resolution", "Unknown"}, {"Quality", "BEST"},
                                           {"Audio", "OFF"},          {"Frame Rate", "0"},         {"Server Time", "0"},
                                           {"Online User", "0"},      {"Version", "Unknown"}};
    setBackgroundColor(kit::Color::gray(0.2, 0.85));
    lbName_->setText(kit::localized("Name"));
    for (int i = 0; i < 8; ++i) {
        titles_[i]->setText(kit::localized(rows[i][0]));
        // These are placeholders, so calling initTitle again overwrites values already shown.
        values_[i]->setText(kit::localized(rows[i][1]));
    }
    btnSystemLog_->setTitle(kit::localized("System Log"));
    btnSystemLog_->setTitleColor(kit::Color::white());
    btnSystemLog_->setBorder(1.5, kit::Color::white());
    btnSystemLog_->setCornerRadius(6);
    btnPushCH_->setTitle(kit::localized("Push Notification"));
    btnPushCH_->titleLabel().setFont(kit::Font::system(14));
    btnPushCH_->setTitleColor(kit::Color::white());
    btnPushCH_->setBorder(1.5, kit::Color::white());
    btnPushCH_->setCornerRadius(6);
    bShowResolution = true;
}

bool InformationPanelView::initItemTitle(const InfoEntry& entry, uint64_t holderDisplayRemaining,
                                         const std::string& firmware) {
    const InfoTitles t = infoItemTitles(entry, holderDisplayRemaining);
    titles_[0]->setText(kit::localized(t.row1Title));
    values_[0]->setText(kit::localized(t.row1Value));
    titles_[1]->setText(kit::localized(t.row2Title));
    values_[1]->setText(kit::localized(t.row2Value));
    // Kept so that code refreshing row 2 can tell whether the row holds a resolution or the
    // connection type.
    bShowResolution = t.showResolution;
    updateFMVersion(firmware);
    // The panel runs no timer itself; true tells the caller to start the share countdown.
    return t.startShareCountdown;
}

// Hides or shows title and value together. The other rows keep their places, so a hidden first row
// leaves a gap. initItemTitle does not do this, so a change of entry needs both calls.
void InformationPanelView::updateItemPos(const InfoEntry& entry) {
    const bool row1 = infoRow1Visible(entry);
    titles_[0]->setHidden(!row1);
    values_[0]->setHidden(!row1);
}

// Row 8 is the version line. The text is shown as given, without localization.
void InformationPanelView::updateFMVersion(const std::string& firmware) { values_[7]->setText(firmware); }

void InformationPanelView::resetInfo() {
    titles_[0]->setText(kit::localized("IP Address"));
    titles_[1]->setText(kit::localized("Resolution"));
    // Row 1 may have been hidden for the previous entry by updateItemPos, so it is shown again
    // here.
    titles_[0]->setHidden(false);
    values_[0]->setHidden(false);
    for (auto& value : values_) value->setText("--");
}

void InformationPanelView::showSystemLogButton(bool show) { btnSystemLog_->setHidden(!show); }

// Two buttons share the bottom line; the system-log button alone stays centred.
void InformationPanelView::showPushCHButton(bool show) {
    btnPushCH_->setHidden(!show);
    kit::Rect frame = btnSystemLog_->frame();
    // With both shown, the system-log button spans 20 to 140 and the push button 165 to 305,
    // leaving 25 points between them.
    frame.origin.x = show ? 20 : 100;
    btnSystemLog_->setFrame(frame);
}

void InformationPanelView::ButtonClicked() {
    auto host = parentView_.lock();
    // A user at a level other than 0 gets no response. The level is read at the tap, so a change
    // after the panel was built counts, whether or not the button is shown.
    if (host && host->currentUserLevel() == 0) host->openSystemLog();
}

void InformationPanelView::setName(const std::string& text) { lbName_->setText(text); }

void InformationPanelView::setRowValue(int row, const std::string& text) {
    // Row numbers outside 1 to 8 are ignored, which also keeps the index inside the array.
    if (row >= 1 && row <= 8) values_[row - 1]->setText(text);
}

std::string InformationPanelView::rowTitle(int row) const { return row >= 1 && row <= 8 ? titles_[row - 1]->text() : ""; }
std::string InformationPanelView::rowValue(int row) const { return row >= 1 && row <= 8 ? values_[row - 1]->text() : ""; }
// Testing the value label is enough, because title and value are hidden and shown together. An
// out-of-range row counts as not visible.
bool InformationPanelView::rowVisible(int row) const { return row >= 1 && row <= 8 && !values_[row - 1]->isHidden(); }

}  // namespace livecontrols
