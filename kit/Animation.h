// Animations on the main run loop's clock. animate() works as the platform's does: the changes
// take effect at once (a view's frame, alpha... read back as their end values), and what is on
// screen moves from the old values to the new over the duration. A view outside any window does
// not animate: its changes are simply made and the completion comes on the next turn of the
// loop. Under kit::TestClock an animation reaches its end when the clock passes its duration.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/Geometry.h"

namespace kit {

class View;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // Start from what is on screen rather than from the old values (they differ mid-animation).
    bool beginFromCurrentState = false;
};

// `finished` is false when a later animation of the same property took over.
using AnimationCompletion = std::function<void(bool finished)>;

// Main thread. Animates the changes `changes` makes to views' centre, bounds, frame, alpha,
// transform and background colour.
void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion = {},
             const AnimationOptions& options = {});
// Main thread. Makes `changes` without animating even inside an animate() block.
void performWithoutAnimation(const std::function<void()>& changes);
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();

// The eased progress for linear progress `t` in [0, 1].
double curveValue(AnimationCurve curve, double t);

enum class TransitionKind { Fade, PushFromLeft, PushFromRight, PushFromTop, PushFromBottom, FlipFromLeft, FlipFromRight };

// Main thread. Makes `changes` to `view`'s content at once and shows the old content giving way
// to the new: faded, pushed out to a side, or turned over (drawn as a horizontal squeeze).
void transition(View& view, TransitionKind kind, double duration, const std::function<void()>& changes,
                AnimationCompletion completion = {});

enum class KeyframeProperty { Scale, PositionX, PositionY, Opacity };

// Main thread. Moves what is shown of `view` through `values` at equal steps over `duration`
// (a bounce of its scale, a shake of its position); the view's own values do not change.
void animateKeyframes(View& view, KeyframeProperty property, std::vector<double> values, double duration,
                      AnimationCompletion completion = {});

// Stops every animation of `view`; their completions get finished = false.
void removeAllAnimations(View& view);

// A value driven frame by frame: `step` gets the eased progress on every frame and 1 at the end
// (scroll positions, switch knobs: things whose model itself moves).
class Animator {
public:
    using Id = uint64_t;
    static Id run(double duration, AnimationCurve curve, std::function<void(double progress)> step,
                  AnimationCompletion done = {}, double delay = 0);
    // Stops it where it is; `done` gets false. Answers whether it was running.
    static bool cancel(Id id);
    static bool isRunning(Id id);
    // Animations of either kind under way.
    static size_t runningCount();
};

// The frame interval animations step at.
inline constexpr double kFrameInterval = 1.0 / 60;

}  // namespace kit
