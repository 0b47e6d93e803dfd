/*
 * Moves what views show from old values to new while the views' own values change at once, and
 * drives free-standing step functions from the same timer. A block of changes runs inside a
 * transaction that notes where the touched properties started; when the block ends, the values
 * that differ become animations sharing one completion group. A repeating timer blends them into
 * the view's presented copy, which is dropped once nothing in it is active. The state sits in one
 * shared object without locks, so calls belong on the main thread. A will-change call must come
 * before the view stores its new value, the did-change call after.
 */
#include "kit/Animation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "compat/Clock.h"
#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "kit/View.h"
#include "kit/detail/Presented.h"

namespace kit {

using detail::Presented;
using detail::Prop;

namespace {

using Value = std::array<double, 6>;

// The fraction of a nanosecond is cut off: a frame of 1/60 s becomes 16,666,666 ns.
compat::Nanos seconds(double s) { return compat::Nanos(int64_t(s * 1e9)); }

// Slots a property does not use are zero, so commit() can compare two values with a plain == and
// lerp() can blend all six slots whatever the property.
Value read(const View& v, Prop p, bool presented) {
    switch (p) {
        case Prop::Center: {
            Point c = presented ? v.presentedCenter() : v.center();
            return {c.x, c.y};
        }
        case Prop::Bounds: {
            Rect b = presented ? v.presentedBounds() : v.bounds();
            return {b.x(), b.y(), b.width(), b.height()};
        }
        case Prop::Alpha: return {presented ? v.presentedAlpha() : v.alpha()};
        case Prop::Transform: {
            AffineTransform t = presented ? v.presentedTransform() : v.transform();
            return {t.a, t.b, t.c, t.d, t.tx, t.ty};
        }
        case Prop::Background: {
            Color c = presented ? v.presentedBackgroundColor() : v.backgroundColor();
            return {c.r, c.g, c.b, c.a};
        }
    }
    return {};
}

// Takes the slots in the order read() packs them; the two switches must change together.
void write(Presented& p, Prop prop, const Value& x) {
    switch (prop) {
        case Prop::Center: p.center = {x[0], x[1]}; break;
        case Prop::Bounds: p.bounds = {x[0], x[1], x[2], x[3]}; break;
        case Prop::Alpha: p.alpha = x[0]; break;
        case Prop::Transform: p.transform = {x[0], x[1], x[2], x[3], x[4], x[5]}; break;
        case Prop::Background: p.background = {x[0], x[1], x[2], x[3]}; break;
    }
}

// Blends slot by slot, so a transform goes by its matrix entries and not by angle: halfway between
// no turn and a half turn, a and d are 0.
Value lerp(const Value& a, const Value& b, double t) {
    Value out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return out;
}

}  // namespace

// The clamp lets a late frame pass more than 1 and still land on the end value. At t = 0.5 EaseIn
// gives 0.25, EaseOut 0.75 and EaseInOut 0.5.
double curveValue(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear: return t;
        case AnimationCurve::EaseIn: return t * t;
        case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut: return t * t * (3 - 2 * t);
    }
    return t;
}

// The one animation engine of the main thread.
class Animations {
public:
    static Animations& shared() {
        static Animations* a = new Animations;  // lives to the end: timers may still call it
        return *a;
    }

    struct Record {
        std::weak_ptr<View> view;
        Prop prop;
        Value old;
    };
    // Open blocks nest as a stack and only the top one records, so an inner block's duration and
    // options hold for the changes made inside it.
    struct Transaction {
        double duration;
        AnimationOptions options;
        bool enabled;
        std::vector<Record> records;
    };
    // Several of these may cover one property, since add() lets keyframes run beside others;
    // `active` in the presented copy counts them.
    struct ViewAnim {
        std::weak_ptr<View> view;
        Prop prop;
        std::vector<Value> keys;  // two for from/to, more for keyframes
        compat::Nanos start;
        double duration;
        AnimationCurve curve;
        uint64_t group;
        bool keyframes;
    };
    // `remaining` counts the animations still running for one completion; `finished` turns false
    // as soon as one of them is stopped early.
    struct Group {
        int remaining = 0;
        bool finished = true;
        AnimationCompletion completion;
    };
    struct Driven {
        Animator::Id id;
        compat::Nanos start;
        double duration;
        AnimationCurve curve;
        std::function<void(double)> step;
        AnimationCompletion done;
    };

    std::vector<Transaction> transactions;
    std::vector<ViewAnim> anims;
    std::map<uint64_t, Group> groups;
    std::vector<Driven> driven;
    uint64_t nextGroup = 1;
    Animator::Id nextDriven = 1;
    bool enabled = true;
    std::shared_ptr<Timer> timer;
    compat::Nanos nextFrame{};  // when the timer fires next, on the program clock

    bool recording() const {
        return !transactions.empty() && transactions.back().enabled && transactions.back().duration > 0;
    }

    // Only the first change in a block sets the start: alpha set from 1 to 0.5 and then to 0 keeps
    // 1 in the record and animates from 1 to 0.
    void willChange(View& v, Prop p) {
        if (!recording()) return;
        auto& recs = transactions.back().records;
        for (auto& r : recs)
            if (r.prop == p && r.view.lock().get() == &v) return;
        // Mid-animation, the change starts from what is shown.
        bool fromShown = transactions.back().options.beginFromCurrentState || (v.presented_ && v.presented_->active[int(p)]);
        recs.push_back({v.weak_from_this(), p, read(v, p, fromShown)});
    }

    // Keeps the presented copy in step for a property that is not animating; one that is animating
    // is left to tick().
    void didChange(View& v, Prop p) {
        if (v.presented_ && v.presented_->active[int(p)] == 0) write(*v.presented_, p, read(v, p, false));
    }

    static void ensurePresented(View& v) {
        if (v.presented_) return;
        v.presented_ = std::make_unique<Presented>();
        for (Prop p : {Prop::Center, Prop::Bounds, Prop::Alpha, Prop::Transform, Prop::Background})
            write(*v.presented_, p, read(v, p, false));
    }

    // Ends every animation of `v`'s `prop` in place, its group told it did not finish.
    void stop(View& v, Prop prop) {
        for (size_t i = 0; i < anims.size();) {
            if (anims[i].prop == prop && anims[i].view.lock().get() == &v) {
                // The flag must drop before endAnim(), which may hand over the completion and
                // erase the group. The next entry then moves into slot i, so the index stays.
                groups[anims[i].group].finished = false;
                endAnim(i, false);
            } else {
                ++i;
            }
        }
    }

    // Takes one animation out and settles what hung on it. The presented value returns to the
    // model when no other animation moves the property, or at once with `snapToModel`.
    void endAnim(size_t i, bool snapToModel) {
        ViewAnim a = std::move(anims[i]);
        anims.erase(anims.begin() + long(i));
        if (auto v = a.view.lock(); v && v->presented_) {
            int& n = v->presented_->active[int(a.prop)];
            n = std::max(0, n - 1);
            if (n == 0 || snapToModel) write(*v->presented_, a.prop, read(*v, a.prop, false));
            if (v->presented_->total() == 0) v->presented_.reset();
        }
        // The completion is posted, not called, so it cannot change `anims` while stop(), tick()
        // or removeAllAnimations() is still walking it.
        auto g = groups.find(a.group);
        if (g != groups.end() && --g->second.remaining <= 0) {
            Group done = std::move(g->second);
            groups.erase(g);
            if (done.completion) RunLoop::main().post([c = std::move(done.completion), f = done.finished] { c(f); });
        }
        detail::markDisplayDirty();
    }

    uint64_t newGroup(AnimationCompletion completion) {
        uint64_t id = nextGroup++;
        groups[id] = Group{0, true, std::move(completion)};
        return id;
    }

    // A from/to animation replaces whatever moves the property, while keyframes run beside it.
    // stop() must come before ensurePresented(), because ending the last animation drops the
    // presented copy.
    void add(View& v, Prop prop, std::vector<Value> keys, double delay, double duration, AnimationCurve curve,
             uint64_t group, bool keyframes) {
        if (!keyframes) stop(v, prop);
        ensurePresented(v);
        v.presented_->active[int(prop)]++;
        // Shows the first key straight away, so a delayed animation holds its old value while it
        // waits. This has to read `keys` before the next statement moves it away.
        write(*v.presented_, prop, keys.front());
        anims.push_back({v.weak_from_this(), prop, std::move(keys), compat::now() + seconds(delay), duration, curve,
                         group, keyframes});
        groups[group].remaining++;
        startClock();
    }

    // Compares each recorded start with the model as it stands now, so a property changed and put
    // back within the block makes no animation.
    void commit(Transaction t, AnimationCompletion completion) {
        uint64_t group = newGroup(std::move(completion));
        for (auto& r : t.records) {
            auto v = r.view.lock();
            if (!v || !v->window()) continue;  // nothing on screen to move
            Value to = read(*v, r.prop, false);
            if (to == r.old) continue;
            add(*v, r.prop, {r.old, to}, t.options.delay, t.duration, t.options.curve, group, false);
        }
        finishIfEmpty(group);
    }

    // Posts the completion with true when the group got no animations; otherwise the last
    // endAnim() hands it over.
    void finishIfEmpty(uint64_t group) {
        auto g = groups.find(group);
        if (g == groups.end() || g->second.remaining > 0) return;
        AnimationCompletion c = std::move(g->second.completion);
        groups.erase(g);
        if (c) RunLoop::main().post([c = std::move(c)] { c(true); });
    }

    // The next frame is normally at most one interval ahead, about 16.7 ms, so a limit of two
    // leaves slack. After the clock goes back 10 s it lies some 10 s ahead, and a new timer is
    // made.
    void startClock() {
        // A clock set back (a test clock's end) leaves the timer's next frame far ahead: start
        // it again from now.
        if (timer && timer->isValid() && compat::now() + 2 * seconds(kFrameInterval) >= nextFrame) return;
        if (timer) timer->invalidate();
        nextFrame = compat::now() + seconds(kFrameInterval);
        timer = Timer::scheduled(seconds(kFrameInterval), true, [this](Timer&) { tick(); });
    }

    // Progress comes from elapsed time, not from counted frames, so a late tick skips ahead
    // instead of lengthening the animation.
    void tick() {
        compat::Nanos now = compat::now();
        nextFrame = now + seconds(kFrameInterval);
        for (size_t i = 0; i < anims.size();) {
            ViewAnim& a = anims[i];
            auto v = a.view.lock();
            if (!v) {
                endAnim(i, false);
                continue;
            }
            // 0.1 s into a duration of 0.4 s gives 0.25. A zero duration counts as complete rather
            // than dividing by zero, and the next line holds even that at 0 until the start time.
            double t = a.duration <= 0 ? 1 : std::clamp(double((now - a.start).count()) / 1e9 / a.duration, 0.0, 1.0);
            if (now < a.start) t = 0;
            double e = curveValue(a.curve, t);
            Value x;
            if (a.keys.size() == 2) {
                x = lerp(a.keys[0], a.keys[1], e);
            } else {
                // With five keys and e = 0.6, pos is 2.4: 0.4 of the way from key 2 to key 3. At e
                // = 1 the min keeps k at 3, so k + 1 stays in range and the last key is reached.
                double pos = e * double(a.keys.size() - 1);
                size_t k = std::min(size_t(pos), a.keys.size() - 2);
                x = lerp(a.keys[k], a.keys[k + 1], pos - double(k));
            }
            if (v->presented_) write(*v->presented_, a.prop, x);
            if (t >= 1) {
                // Keyframes snap to the model because their last value need not match it. `a` no
                // longer refers to this animation after the call.
                endAnim(i, a.keyframes);
                continue;
            }
            ++i;
        }
        for (size_t i = 0; i < driven.size();) {
            Driven& d = driven[i];
            double t = d.duration <= 0 ? 1 : double((now - d.start).count()) / 1e9 / d.duration;
            if (now < d.start) {
                ++i;
                continue;
            }
            // Copied, because a step that cancels its own animation would otherwise destroy the
            // function while it runs.
            auto step = d.step;
            step(curveValue(d.curve, t));
            // The step may have cancelled or added animations.
            auto it = std::find_if(driven.begin(), driven.end(), [id = d.id](const Driven& x) { return x.id == id; });
            if (it == driven.end()) continue;
            i = size_t(it - driven.begin());
            if (t >= 1) {
                // Called after the erase, so `done` finds the animation no longer running. Unlike
                // a view animation's completion, it runs directly within the frame.
                AnimationCompletion done = std::move(it->done);
                driven.erase(it);
                if (done) done(true);
                continue;
            }
            ++i;
        }
        detail::markDisplayDirty();
        if (anims.empty() && driven.empty() && timer) {
            timer->invalidate();
            timer.reset();
        }
    }
};

namespace detail {
void willChange(View& view, Prop prop) { Animations::shared().willChange(view, prop); }
void didChange(View& view, Prop prop) { Animations::shared().didChange(view, prop); }
}  // namespace detail

// The transaction is fetched from the stack only after `changes` returns, since nested blocks may
// have made the vector move its elements. With animations disabled the changes still happen and
// the completion still gets true.
void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion,
             const AnimationOptions& options) {
    Animations& a = Animations::shared();
    a.transactions.push_back({duration, options, a.enabled, {}});
    if (changes) changes();
    Animations::Transaction t = std::move(a.transactions.back());
    a.transactions.pop_back();
    a.commit(std::move(t), std::move(completion));
}

// The disabled transaction on top hides the outer one from recording() until it is popped.
void performWithoutAnimation(const std::function<void()>& changes) {
    Animations& a = Animations::shared();
    a.transactions.push_back({0, {}, false, {}});
    if (changes) changes();
    a.transactions.pop_back();
}

// Read when a block opens, so animations already running go on; Animator::run() does not look at
// it.
void setAnimationsEnabled(bool enabled) { Animations::shared().enabled = enabled; }
bool animationsEnabled() { return Animations::shared().enabled; }

void animateKeyframes(View& view, KeyframeProperty property, std::vector<double> values, double duration,
                      AnimationCompletion completion) {
    Animations& a = Animations::shared();
    uint64_t group = a.newGroup(std::move(completion));
    if (view.window() && values.size() >= 2 && a.enabled) {
        std::vector<Value> keys;
        Prop prop = Prop::Alpha;
        for (double x : values) {
            switch (property) {
                case KeyframeProperty::Scale: {
                    // Scales multiply the view's own transform, so 1 is its normal size and a
                    // bounce of 1, 1.2, 1 ends where it began.
                    AffineTransform t = view.transform().concat(AffineTransform::scale(x, x));
                    keys.push_back({t.a, t.b, t.c, t.d, t.tx, t.ty});
                    prop = Prop::Transform;
                    break;
                }
                case KeyframeProperty::PositionX: keys.push_back({x, view.center().y}), prop = Prop::Center; break;
                case KeyframeProperty::PositionY: keys.push_back({view.center().x, x}), prop = Prop::Center; break;
                case KeyframeProperty::Opacity: keys.push_back({x}), prop = Prop::Alpha; break;
            }
        }
        a.add(view, prop, std::move(keys), 0, duration, AnimationCurve::Linear, group, true);
    }
    a.finishIfEmpty(group);
}

void transition(View& view, TransitionKind kind, double duration, const std::function<void()>& changes,
                AnimationCompletion completion) {
    View* super = view.superview();
    // With nothing to show, an empty group carries the completion, so it still arrives through the
    // run loop and not inside this call.
    if (!view.window() || !super || !animationsEnabled() || duration <= 0) {
        if (changes) changes();
        Animations::shared().finishIfEmpty(Animations::shared().newGroup(std::move(completion)));
        return;
    }
    // The old content, as a picture over the view, gives way to the new.
    Image before = renderToImage(view);
    auto snapshot = make<View>(view.frame());
    snapshot->setContents(before);
    snapshot->setUserInteractionEnabled(false);
    super->insertSubviewAbove(snapshot, &view);
    if (changes) changes();
    // Measured after `changes`, which may have moved or resized the view.
    Rect f = view.frame();
    Point c = view.center();
    double dx = 0, dy = 0;
    // dx and dy are how far the old picture travels; the view starts as far to the other side. For
    // PushFromLeft, a view 100 wide centred at x = 50 goes from -50 to 50 and the picture from 50
    // to 150.
    switch (kind) {
        case TransitionKind::PushFromLeft: dx = f.width(); break;
        case TransitionKind::PushFromRight: dx = -f.width(); break;
        case TransitionKind::PushFromTop: dy = f.height(); break;
        case TransitionKind::PushFromBottom: dy = -f.height(); break;
        default: break;
    }
    bool push = dx != 0 || dy != 0;
    bool flip = kind == TransitionKind::FlipFromLeft || kind == TransitionKind::FlipFromRight;
    std::weak_ptr<View> weakView = view.weak_from_this();
    auto finish = [snapshot, weakView, completion](bool finished) {
        snapshot->removeFromSuperview();
        if (completion) completion(finished);
    };
    if (flip) {
        // The first half squeezes the old picture away, the second opens the new view.
        performWithoutAnimation([&] { view.setTransform(AffineTransform::scale(0.001, 1)); });
        // The second half starts from the first one's completion, whether or not that finished.
        animate(duration / 2, [&] { snapshot->setTransform(AffineTransform::scale(0.001, 1)); },
                [snapshot, weakView, duration, finish](bool) {
                    snapshot->setHidden(true);
                    auto v = weakView.lock();
                    // Even with the view gone, finish() must run to remove the hidden picture and
                    // report.
                    if (!v) return finish(false);
                    animate(duration / 2, [&] { v->setTransform({}); }, finish);
                });
        return;
    }
    if (push) {
        // Placed without recording, so the animate() below takes this position as its start.
        performWithoutAnimation([&] { view.setCenter({c.x - dx, c.y - dy}); });
        animate(duration, [&] {
            view.setCenter(c);
            snapshot->setCenter({c.x + dx, c.y + dy});
        }, finish);
        return;
    }
    animate(duration, [&] { snapshot->setAlpha(0); }, finish);
}

// Snapping puts each property back to the model at once, even while another animation of the same
// property is still to be removed.
void removeAllAnimations(View& view) {
    Animations& a = Animations::shared();
    for (size_t i = 0; i < a.anims.size();) {
        if (a.anims[i].view.lock().get() == &view) {
            a.groups[a.anims[i].group].finished = false;
            a.endAnim(i, true);
        } else {
            ++i;
        }
    }
}

// No step runs here; the first comes from a later tick(). A zero duration gives a single step with
// 1, then `done`.
Animator::Id Animator::run(double duration, AnimationCurve curve, std::function<void(double)> step,
                           AnimationCompletion done, double delay) {
    Animations& a = Animations::shared();
    Id id = a.nextDriven++;
    a.driven.push_back({id, compat::now() + seconds(delay), duration, curve, std::move(step), std::move(done)});
    a.startClock();
    return id;
}

// Finds only ids from run(), not view animations. `done` runs inside this call, after the entry is
// gone.
bool Animator::cancel(Id id) {
    Animations& a = Animations::shared();
    auto it = std::find_if(a.driven.begin(), a.driven.end(), [id](const auto& d) { return d.id == id; });
    if (it == a.driven.end()) return false;
    AnimationCompletion done = std::move(it->done);
    a.driven.erase(it);
    if (done) done(false);
    return true;
}

bool Animator::isRunning(Id id) {
    Animations& a = Animations::shared();
    return std::any_of(a.driven.begin(), a.driven.end(), [id](const auto& d) { return d.id == id; });
}

// Counts properties, not blocks: one animate() that moves a centre and an alpha adds two.
size_t Animator::runningCount() {
    Animations& a = Animations::shared();
    return a.anims.size() + a.driven.size();
}

}  // namespace kit
