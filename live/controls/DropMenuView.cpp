/*
 * Builds the menu's buttons, captions and divider lines, and keeps them in step with a
 * DropMenuModel. The constructor creates the controls without final positions; initTitle places
 * them and clears the model, so it has to run before a mask is applied. Each update changes the
 * model first and then copies the affected entries to the controls. A tap is translated by
 * dropMenuTap and forwarded to the host, which is held weakly.
 */
#include "live/controls/DropMenuView.h"

#include "kit/Image.h"
#include "kit/Localized.h"

namespace livecontrols {

namespace {

// Both tables are indexed by tag minus 1, so their order must follow the DropEntry values.
const char* const kCaptions[6] = {"Playback", "IVS", "Information", "Setting", "Scenario", "Face Recog."};
const char* const kImages[6] = {"live_playback", "live_ivs", "live_info", "live_setting", "live_scenario", "live_face"};
constexpr double kButtonSize = 30, kButtonY = 5, kLabelY = 37, kLabelHeight = 18;

// Scenario and Face share the fifth column.
int columnOf(int tag) { return tag == kDropFace ? 5 : tag; }

}  // namespace

DropMenuView::DropMenuView(const kit::Rect& frame, double plusWidthIncrease)
    : kit::View(plusWidthIncrease > 0 ? kit::Rect{frame.x(), frame.y(), frame.width() + plusWidthIncrease, frame.height()}
                                      : frame) {
    setTag(kViewTag);
    for (int tag = 1; tag <= 6; ++tag) {
        auto b = kit::make<kit::Button>(kit::Rect{0, kButtonY, kButtonSize, kButtonSize});
        b->setTag(tag);
        // Template rendering makes the icon take the button's tint, which is how apply shows the
        // enabled and disabled colours.
        b->setImage(kit::Image::named(kImages[tag - 1]).withRenderingMode(kit::Image::RenderingMode::Template));
        b->addAction(kit::TouchUpInside, [this, tag](kit::Control&) { ButtonClicked(tag); });
        addSubview(b);
        buttons_[tag - 1] = b;
        auto l = kit::make<kit::Label>(kit::Rect{0, kLabelY, 60, kLabelHeight});
        l->setTextAlignment(kit::TextAlignment::Center);
        l->setFont(kit::Font::system(11));
        addSubview(l);
        labels_[tag - 1] = l;
    }
    for (auto& line : lines_) {
        line = kit::make<kit::View>(kit::Rect{0, 10, 1, kHeight - 20});
        line->setBackgroundColor(kit::Color::gray(0.85));
        addSubview(line);
    }
}

void DropMenuView::initTitle() {
    setBackgroundColor(kit::Color::white());
    // A width of 320 gives columns of 64: tag 1 is centred at 32, and tags 5 and 6 both at 288.
    // Calling this again after a width change repositions everything but also resets the entries.
    const double c = bounds().width() / 5;
    for (int tag = 1; tag <= 6; ++tag) {
        labels_[tag - 1]->setText(kit::localized(kCaptions[tag - 1]));
        const double x = (columnOf(tag) - 0.5) * c;
        buttons_[tag - 1]->setCenter({x, kButtonY + kButtonSize / 2});
        labels_[tag - 1]->setFrame({x - c / 2, kLabelY, c, kLabelHeight});
    }
    const double lineX[4] = {c - 1, 2 * c, 3 * c, 4 * c};
    for (int i = 0; i < 4; ++i) lines_[i]->setCenter({lineX[i], kHeight / 2});
    // A zero mask disables every entry and shows Scenario in the fifth column, so enabled states
    // set earlier are lost here.
    model_.initButtonStatus(0);
    applyAll();
}

// Copies one entry's state from the model to its button and caption. The model stays the source of
// truth; changing a control directly would last only until the next apply.
void DropMenuView::apply(int tag) {
    const bool on = model_.enabled(tag), shown = model_.visible(tag);
    kit::Button& b = *buttons_[tag - 1];
    b.setEnabled(on);
    b.setHidden(!shown);
    labels_[tag - 1]->setHidden(!shown);
    const kit::Color color = dropLabelColor(on);
    labels_[tag - 1]->setTextColor(color);
    b.setTintColor(color);
}

void DropMenuView::applyAll() {
    // The IVS icon and caption are refreshed here and not in apply, so a change of LPR mode must
    // go through applyAll.
    buttons_[kDropIVS - 1]->setImage(kit::Image::named(model_.ivsImage()).withRenderingMode(kit::Image::RenderingMode::Template));
    labels_[kDropIVS - 1]->setText(kit::localized(model_.ivsCaption()));
    for (int tag = 1; tag <= 6; ++tag) apply(tag);
}

void DropMenuView::initButtonStatus(int mask) {
    model_.initButtonStatus(mask);
    applyAll();
}

void DropMenuView::updatePlaybackEnable(bool on) { model_.updatePlaybackEnable(on), apply(kDropPlayback); }
void DropMenuView::updateSettingEnable(bool on) { model_.updateSettingEnable(on), apply(kDropSetting); }
void DropMenuView::updateIVSEnable(bool on) { model_.updateIVSEnable(on), apply(kDropIVS); }
void DropMenuView::updateScenarioEnable(bool on) { model_.updateScenarioEnable(on), apply(kDropScenario); }

void DropMenuView::updateFaceEnable(bool on) {
    model_.updateFaceEnable(on);
    apply(kDropFace);
    // Scenario is reapplied as well, since switching Face on hides it and switching Face off
    // brings it back.
    apply(kDropScenario);
}

void DropMenuView::updateIVStoLPR() {
    model_.updateIVStoLPR();
    applyAll();
}

void DropMenuView::ButtonClicked(int tag) {
    auto host = parentView_.lock();
    // A tap is dropped when the host is gone or in the middle of an animation.
    if (!host || host->isAnimating()) return;
    // Record-channel selection is left without applying it, before the tap's own action starts.
    host->closeRecSelect(false);
    const DropTap tap = dropMenuTap(tag, model_.lprMode());
    // The menu closes before the new view opens, and without animation. Playback, IVS, Information
    // and the plate list leave it to the host.
    if (tap.closeMenuFirst) host->closeDropView(false);
    switch (tap.kind) {
    case DropTap::Playback: host->switchToPlayback(); break;
    case DropTap::OpenIVS: host->openIVSView(); break;
    case DropTap::OpenList: host->openFace(tap.lprList); break;
    case DropTap::ToggleInfo: host->toggleInfoPanel(false); break;
    case DropTap::OpenSetting: host->openAdvanceView(); break;
    case DropTap::OpenScenario: host->openScenario(); break;
    case DropTap::Nothing: break;
    }
}

}  // namespace livecontrols
