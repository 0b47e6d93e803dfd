/*
 * Keeps child controllers and their views in step with the container: parent, superview and
 * appearance change together. Zones and panels both enter through adopt; hidePanel is the way out
 * for panels, and finishes its work in the animation's completion.
 */
#include "kit/ZonedContainer.h"

#include "kit/Animation.h"
#include "kit/View.h"

namespace kit {

bool ZonedContainer::isOnScreen() const {
    return appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
}

// The child gets its parent before its view goes in, and is told of the move only afterwards. A
// child that is already ours skips both parent calls and only has its view placed.
void ZonedContainer::adopt(const std::shared_ptr<ViewController>& child, View& into) {
    const bool moving = child->parent() != this;
    if (moving) addChild(child);
    into.addSubview(child->view());
    if (moving) child->didMoveToParent(this);
    // While the container itself appears, its own end of the transition ends the child's.
    if (!isOnScreen()) return;
    child->beginAppearanceTransition(true, false);
    if (appearance() == Appearance::Appeared) child->endAppearanceTransition();
}

void ZonedContainer::hostInZone(const std::shared_ptr<ViewController>& child, View& zone, Rect frame) {
    if (!child) return;
    const auto& v = child->view();
    v->setFrame(frame);
    // Returning here spares a child that stays put a second appearance transition.
    if (child->parent() == this && v->superview() == &zone) return;
    if (v->superview()) v->removeFromSuperview();
    adopt(child, zone);
}

void ZonedContainer::showPanel(const std::shared_ptr<ViewController>& panel, Rect frame, double duration,
                               std::function<void()> done) {
    if (!panel) return;
    const auto& v = panel->view();
    // Without this, a surrounding animate() would also move the panel into place; the fade must
    // start from alpha 0 at the final frame.
    performWithoutAnimation([&] {
        v->setFrame(frame);
        v->setAlpha(0);
    });
    if (v->superview()) v->removeFromSuperview();
    adopt(panel, *view());
    animate(duration, [&] { v->setAlpha(1); }, [done = std::move(done)](bool) {
        if (done) done();
    });
}

void ZonedContainer::hidePanel(const std::shared_ptr<ViewController>& panel, double duration,
                               std::function<void()> done) {
    if (!panel || panel->parent() != this) {
        if (done) done();
        return;
    }
    // Noted before the fade, so that the begin here and the end in the completion stay paired
    // whatever happens in between.
    const bool shown = panel->appearance() != Appearance::Disappeared;
    if (shown) panel->beginAppearanceTransition(false, duration > 0);
    const auto& v = panel->view();
    // The completion holds the panel by shared pointer, which keeps it alive until its view is
    // out.
    animate(duration, [&] { v->setAlpha(0); }, [panel, shown, done = std::move(done)](bool) {
        panel->view()->removeFromSuperview();
        panel->removeFromParent();
        if (shown) panel->endAppearanceTransition();
        if (done) done();
    });
}

}  // namespace kit
