// Views: rectangles in a tree that draw themselves and receive touches. A view's frame is in
// its superview's coordinates; its bounds are its own (the bounds' origin is the scroll
// position of what it holds). Views are held by std::shared_ptr: a superview owns its subviews,
// a subview knows its superview without owning it.
//
// Layout runs only for views marked with setNeedsLayout() (a size change marks them), on the
// next turn of the main run loop or at layoutIfNeeded(). Drawing walks the whole tree of a
// window when anything visible changed; a view draws its background, border, corner radius,
// shadow and contents picture from its properties, and custom content in draw().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/Color.h"
#include "kit/Event.h"
#include "kit/Geometry.h"
#include "kit/Image.h"

namespace kit {

class Canvas;
class GestureRecognizer;
class ViewController;
class Window;

template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

// The platform's bit values, which the screens give as numbers (45, 63).
enum Autoresizing : unsigned {
    AutoresizeNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
    FlexibleMargins = 45,
    FlexibleSize = 18,
};

enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight
};

// Where `content` goes inside `box` for a content mode.
Rect contentRect(ContentMode mode, Size content, const Rect& box);

namespace detail {
struct Presented;
void markDisplayDirty();
uint64_t displayGeneration();
// Only what `changed` draws itself changed (its picture), inside its bounds when `staysInside`
// (else it counts as a change of anything): the display may redraw just that rectangle.
void markDrawingDirty(const View& changed, bool staysInside);
// Main thread: the screen rectangle (points) the marks of markDrawingDirty cover since the last
// call, and forgets them; empty when there were none.
Rect takeDirtyRect();
// Whether a picture drawn in `mode` stays inside the box it is fitted to.
bool keepsInside(ContentMode mode);
}  // namespace detail

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ---- geometry ----
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // ---- the tree ----
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that has a superview moves it.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(size_t a, size_t b);
    bool isDescendantOf(const View* view) const;
    // This view or the first descendant (depth first) with `tag`.
    View* viewWithTag(int tag);
    template <class T> T* viewWithTagAs(int tag) { return dynamic_cast<T*>(viewWithTag(tag)); }
    virtual Window* window() const;
    // The controller whose root view this is.
    ViewController* viewController() const { return controller_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // ---- appearance ----
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Called after `hidden` changed, with the old and new values.
    std::function<void(bool oldHidden, bool newHidden)> onHiddenChanged;
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c);
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool clips);
    // The tint of template pictures and controls; inherited from the superview when unset.
    Color tintColor() const;
    void setTintColor(Color c);
    void clearTintColor();
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    Color borderColor() const { return borderColor_; }
    void setBorder(double width, Color color);
    void setBorderWidth(double width) { setBorder(width, borderColor_); }
    void setBorderColor(Color color) { setBorder(borderWidth_, color); }
    struct Shadow {
        Color color = Color::black();
        double opacity = 0;
        double radius = 3;
        Point offset{0, -3};
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };
    const Shadow& shadow() const { return shadow_; }
    void setShadow(const Shadow& s);
    // A picture filling the view by `contentsGravity` (the view's layer contents).
    const Image& contents() const { return contents_; }
    void setContents(Image image);
    ContentMode contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentMode mode);
    // A picture repeated across the bounds over the background colour, from the top-left corner
    // at the picture's size in points (the platform's pattern colour); null for none.
    const Image& backgroundPattern() const { return pattern_; }
    void setBackgroundPattern(Image pattern);

    // ---- input ----
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool on) { interaction_ = on; }
    bool isMultipleTouchEnabled() const { return multiTouch_; }
    void setMultipleTouchEnabled(bool on) { multiTouch_ = on; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool on) { exclusiveTouch_ = on; }
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // The deepest visible, touchable view under `p` (this view's coordinates), or null.
    virtual View* hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;

    // Resigns the first responder if it is this view or inside it.
    bool endEditing(bool force);

    // ---- layout ----
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its descendants that are marked, now.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const { return bounds_.size; }
    void sizeToFit();
    virtual Size intrinsicContentSize() const { return {-1, -1}; }

    // ---- drawing ----
    // Asks for a redraw of the window this view is in.
    void setNeedsDisplay();
    // Custom content, in bounds coordinates, over the background and contents picture.
    virtual void draw(Canvas& canvas, const Rect& rect) {}

    // ---- tree events ----
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    Responder* nextResponder() const override;

    // ---- what is on screen now (mid-animation values while one runs) ----
    Point presentedCenter() const;
    Rect presentedBounds() const;
    double presentedAlpha() const;
    AffineTransform presentedTransform() const;
    Color presentedBackgroundColor() const;
    Rect presentedFrame() const;
    bool isAnimating() const { return presented_ != nullptr; }

    // Right-to-left layout for every view (a program-wide appearance).
    static void setRightToLeft(bool on);
    static bool isRightToLeft();

    // The map from this view's coordinates to its superview's.
    AffineTransform toSuperview() const;

private:
    friend class ViewController;
    friend struct detail::Presented;
    friend class Animations;
    friend class Window;

    void attachController(ViewController* c) { controller_ = c; }
    void setBoundsSize(Size oldSize);
    void resizeSubviews(Size oldSize);
    void applyAutoresizing(Size oldSuper, Size newSuper);
    void moveToWindow(Window* from, Window* to);
    void layoutTree();
    void markAncestorsForLayout();
    size_t indexOf(const View* v) const;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    unsigned autoresizingMask_ = 0;
    bool autoresizesSubviews_ = true;

    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* controller_ = nullptr;
    int tag_ = 0;

    bool hidden_ = false;
    double alpha_ = 1;
    Color background_ = Color::clear();
    bool clips_ = false;
    bool hasTint_ = false;
    Color tint_ = Color::systemBlue();
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    double cornerRadius_ = 0, borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Shadow shadow_;
    Image contents_;
    Image pattern_;
    ContentMode contentsGravity_ = ContentMode::ScaleToFill;

    bool interaction_ = true, multiTouch_ = false, exclusiveTouch_ = false;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;

    bool needsLayout_ = true;
    bool childNeedsLayout_ = false;

    std::unique_ptr<detail::Presented> presented_;
};

}  // namespace kit
