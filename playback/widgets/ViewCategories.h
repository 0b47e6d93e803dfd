// View and list helpers the playback kit, library and screens share: inset shadows (gradient
// strips along a view's inner edges), the scale bounce of a button, the current first
// responder, and identity search in a list. Main thread, except equalsObject.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/Color.h"
#include "kit/Shapes.h"
#include "kit/View.h"

// The tag of the view that holds a view's inset shadow.
inline constexpr int kInsetShadowTag = 2132;

// One edge's strip of an inset shadow: named after its edge ("top", "bottom", "left",
// "right"), from the shadow colour at the edge to clear, `radius` deep.
class InsetShadowLayer : public kit::GradientView {
public:
    InsetShadowLayer(std::string name, double radius) : name_(std::move(name)), radius_(radius) {}
    const std::string& name() const { return name_; }
    double radius() const { return radius_; }

private:
    std::string name_;
    double radius_;
};

// A clear view over `view`'s bounds that takes no touches, with one strip for each distinct edge
// named in `directions` (other names are ignored), inserted at the bottom.
std::shared_ptr<kit::View> createShadowView(const kit::View& view, double radius, kit::Color color,
                                            const std::vector<std::string>& directions);
// Adds such a view to `view`, tagged kInsetShadowTag.
void makeInsetShadow(kit::View& view, double radius, kit::Color color, const std::vector<std::string>& directions);
// Black at `alpha`, all four edges.
void makeInsetShadow(kit::View& view, double radius, double alpha);
// Radius 3, black at 0.5, all four edges.
void makeInsetShadow(kit::View& view);
// Lays the strips of `view`'s inset shadow out again for its current bounds (call after a
// resize); nothing without one.
void updateInsetShadow(kit::View& view);

// What is shown of `view` grows from 0.3 to 1.2 in 0.1125 s, then settles to 1.0 in 0.0375 s.
void scaleBounceAnimation(kit::View& view);

// The responder that has the keyboard now, or null.
kit::Responder* currentFirstResponder();

// Whether `list` holds that very object (identity, not equality); false for null.
template <class List, class T>
bool equalsObject(const List& list, const T* object) {
    if (!object) return false;
    for (const auto& item : list)
        if (&*item == object) return true;
    return false;
}
