/*
 * Keeps one shared modal view in a static slot, which doubles as the flag that a modal state
 * exists. Starting walks up from the exclusive view, switching off scroll views and finding the
 * window to cover; stopping reverses this from the recorded list. In between, hit testing steers
 * touches. The exclusive view is held by plain pointer and must outlive the state.
 */
#include "playback/widgets/ModalView.h"

#include "kit/Screen.h"
#include "kit/ScrollView.h"
#include "kit/Window.h"

namespace {

std::shared_ptr<ModalView>& currentModal() {
    static std::shared_ptr<ModalView> modal;
    return modal;
}

}  // namespace

void ModalView::startModal(kit::View* view) {
    if (currentModal() || !view) return;
    auto modal = kit::make<ModalView>();
    modal->setFrame(kit::Screen::main().bounds());
    modal->setBackgroundColor(kit::Color::clear());
    modal->exclusiveView = view;
    kit::Window* host = nullptr;
    for (kit::View* v = view->superview(); v; v = v->superview()) {
        // Only scroll views still enabled are recorded, so one that was already off stays off
        // after stopModal.
        if (auto* scroll = dynamic_cast<kit::ScrollView*>(v); scroll && scroll->scrollEnabled) {
            scroll->scrollEnabled = false;
            modal->frozen_.push_back(std::static_pointer_cast<kit::ScrollView>(scroll->shared_from_this()));
        }
        if (auto* window = dynamic_cast<kit::Window*>(v)) host = window;
    }
    if (host) host->addSubview(modal);
    currentModal() = std::move(modal);
}

void ModalView::stopModal() {
    // Moving the pointer out empties the slot first, so current() is null during the teardown.
    std::shared_ptr<ModalView> modal = std::move(currentModal());
    if (!modal) return;
    for (const std::weak_ptr<kit::ScrollView>& weak : modal->frozen_)
        if (std::shared_ptr<kit::ScrollView> scroll = weak.lock()) scroll->scrollEnabled = true;
    modal->frozen_.clear();
    modal->removeFromSuperview();
}

ModalView* ModalView::current() { return currentModal().get(); }

kit::View* ModalView::hitTest(kit::Point p, const kit::Event* event) {
    if (exclusiveView) {
        const kit::Point q = exclusiveView->convertPointFrom(p, this);
        if (exclusiveView->pointInside(q, event)) return exclusiveView->hitTest(q, event);
    }
    return this;
}

void enableModal(kit::View& view) { ModalView::startModal(&view); }
void disableModal() { ModalView::stopModal(); }
