/*
 * Draws inner shadows as a clear holder view with one gradient strip per edge, and adds small
 * helpers for a bounce animation and the first responder. The holder carries a tag, by which a
 * later update finds it among the subviews; each strip remembers its edge name and radius, so
 * refitting needs only the new size.
 */
#include "playback/widgets/ViewCategories.h"

#include <algorithm>

#include "kit/Animation.h"

namespace {

const std::vector<std::string>& allEdges() {
    static const std::vector<std::string> edges{"top", "bottom", "left", "right"};
    return edges;
}

// A strip's frame in a view of `size`, and its gradient from the edge inwards.
void placeStrip(InsetShadowLayer& strip, kit::Size size) {
    // In a 100 x 50 view with radius 3, the bottom strip is {0, 47, 100, 3} and the right one {97,
    // 0, 3, 50}. Start and end points are fractions of the strip, with the start on the view's
    // edge.
    const double r = strip.radius(), w = size.width, h = size.height;
    const std::string& edge = strip.name();
    if (edge == "top") {
        strip.setFrame({0, 0, w, r});
        strip.startPoint = {0.5, 0};
        strip.endPoint = {0.5, 1};
    } else if (edge == "bottom") {
        strip.setFrame({0, h - r, w, r});
        strip.startPoint = {0.5, 1};
        strip.endPoint = {0.5, 0};
    } else if (edge == "left") {
        strip.setFrame({0, 0, r, h});
        strip.startPoint = {0, 0.5};
        strip.endPoint = {1, 0.5};
    } else {
        // Stands for "right": createShadowView lets only the four known names through.
        strip.setFrame({w - r, 0, r, h});
        strip.startPoint = {1, 0.5};
        strip.endPoint = {0, 0.5};
    }
    strip.setNeedsDisplay();
}

}  // namespace

std::shared_ptr<kit::View> createShadowView(const kit::View& view, double radius, kit::Color color,
                                            const std::vector<std::string>& directions) {
    const kit::Size size = view.bounds().size;
    auto shadow = kit::make<kit::View>(kit::Rect{0, 0, size.width, size.height});
    shadow->setBackgroundColor(kit::Color::clear());
    shadow->setUserInteractionEnabled(false);
    std::vector<std::string> made;
    // Unknown names and repeats are skipped, so {"top", "left", "top", "middle"} makes two strips.
    // Each goes in at index 0, which puts later edges beneath earlier ones where they meet in a
    // corner.
    for (const std::string& edge : directions) {
        const auto& edges = allEdges();
        if (std::find(edges.begin(), edges.end(), edge) == edges.end()) continue;
        if (std::find(made.begin(), made.end(), edge) != made.end()) continue;
        made.push_back(edge);
        auto strip = kit::make<InsetShadowLayer>(edge, radius);
        strip->colors = {color, kit::Color::clear()};
        placeStrip(*strip, size);
        shadow->insertSubview(strip, 0);
    }
    return shadow;
}

void makeInsetShadow(kit::View& view, double radius, kit::Color color, const std::vector<std::string>& directions) {
    auto shadow = createShadowView(view, radius, color, directions);
    shadow->setTag(kInsetShadowTag);
    view.addSubview(shadow);
}

void makeInsetShadow(kit::View& view, double radius, double alpha) {
    kit::Color black = kit::Color::black();
    black.a = alpha;
    makeInsetShadow(view, radius, black, allEdges());
}

void makeInsetShadow(kit::View& view) { makeInsetShadow(view, 3, 0.5); }

// To be called after the view changes size, because the holder and strips are given fixed frames
// and no autoresizing mask. Does nothing when the view has no tagged holder.
void updateInsetShadow(kit::View& view) {
    kit::View* shadow = nullptr;
    for (const auto& sub : view.subviews())
        if (sub->tag() == kInsetShadowTag) shadow = sub.get();
    if (!shadow) return;
    const kit::Size size = view.bounds().size;
    // The holder follows too, so its strips stay inside what it covers.
    shadow->setFrame({0, 0, size.width, size.height});
    for (const auto& sub : shadow->subviews())
        if (auto* strip = dynamic_cast<InsetShadowLayer*>(sub.get())) placeStrip(*strip, size);
}

void scaleBounceAnimation(kit::View& view) {
    // Equal steps of 0.0375 s: three up to 1.2, one back to 1.0.
    kit::animateKeyframes(view, kit::KeyframeProperty::Scale, {0.3, 0.6, 0.9, 1.2, 1.0}, 0.15);
}

kit::Responder* currentFirstResponder() { return kit::Responder::firstResponder(); }
