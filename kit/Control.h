// Controls: views that turn touches into events (touch down, up inside, value changed...) and
// call the actions registered for them. Button and ImageView live here too.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/Image.h"
#include "kit/Label.h"
#include "kit/View.h"

namespace kit {

class Timer;

// The platform's event bits.
enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    PrimaryActionTriggered = 1u << 13,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0xFFFu,
    AllEditingEvents = 0xF0000u,
};

// The platform's state bits; per-state values fall back to Normal.
enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

enum class HorizontalAlignment { Center, Left, Right, Fill };
enum class VerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control&)>;

    Control() = default;
    explicit Control(const Rect& frame) : View(frame) {}

    // Calls `action` for each of `events`. Answers an id for removeAction.
    int addAction(unsigned events, Action action);
    void removeAction(int id);
    void removeActions(unsigned events);
    // Calls the actions registered for any of `events`, in the order added.
    void sendActions(unsigned events);
    bool hasActions(unsigned events) const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isSelected() const { return selected_; }
    void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return inside_; }
    HorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(HorizontalAlignment a);
    VerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(VerticalAlignment a);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // How far outside its bounds a finger may go and still count as inside.
    static constexpr double kTouchSlop = 70;

protected:
    virtual bool beginTracking(const Touch& touch, const Event& event) { return true; }
    virtual bool continueTracking(const Touch& touch, const Event& event) { return true; }
    virtual void endTracking(const Touch* touch, const Event* event) {}
    virtual void cancelTracking(const Event* event) {}
    // After enabled, selected or highlighted changed.
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    struct Entry {
        int id;
        unsigned events;
        Action action;
    };
    std::vector<Entry> actions_;
    int nextId_ = 1;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, inside_ = false;
    uint64_t trackedTouch_ = 0;
    HorizontalAlignment hAlign_ = HorizontalAlignment::Center;
    VerticalAlignment vAlign_ = VerticalAlignment::Center;
};

class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
    explicit ImageView(Image image);

    const Image& image() const { return image_; }
    void setImage(Image image);
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    // Pictures shown in turn, each for duration / count seconds, repeated (0: for ever).
    void setAnimationImages(std::vector<Image> images, double duration, int repeatCount = 0);
    void startAnimating();
    void stopAnimating();
    bool isAnimatingImages() const { return timer_ != nullptr; }
    // The picture on screen now.
    const Image& displayedImage() const;

    Size sizeThatFits(Size size) const override { return image_.size(); }
    Size intrinsicContentSize() const override { return image_.size(); }
    void draw(Canvas& canvas, const Rect& rect) override;
    ~ImageView() override;

private:
    Image image_, highlightedImage_;
    bool highlighted_ = false;
    std::vector<Image> frames_;
    double frameDuration_ = 0;
    int repeatCount_ = 0;
    size_t frame_ = 0;
    int shown_ = 0;
    std::shared_ptr<Timer> timer_;
};

class Button : public Control {
public:
    enum class Type { Custom, System, DetailDisclosure, InfoLight, ContactAdd, Close };

    explicit Button(Type type = Type::Custom);
    explicit Button(const Rect& frame, Type type = Type::Custom);

    Type buttonType() const { return type_; }
    void setTitle(std::string title, unsigned state = StateNormal);
    std::string title(unsigned state = StateNormal) const;
    std::string currentTitle() const { return title(state()); }
    void setTitleColor(Color color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    void setImage(Image image, unsigned state = StateNormal);
    Image image(unsigned state = StateNormal) const;
    Image currentImage() const { return image(state()); }
    void setBackgroundImage(Image image, unsigned state = StateNormal);
    Image backgroundImage(unsigned state = StateNormal) const;

    Label& titleLabel() { return *titleLabel_; }
    ImageView& imageView() { return *imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e);
    // Insets that put the picture above the title, both centred: the picture rises by the
    // title's height and `imageGap`, the title drops by the picture's height and `titleGap`.
    // Computed from the current picture and title; set them first.
    void centreImageAboveTitle(double imageGap, double titleGap);
    bool showsTouchWhenHighlighted = false;
    bool adjustsImageWhenHighlighted = true;

    // Where the title and the picture go for the current bounds and insets.
    Rect titleRect() const;
    Rect imageRect() const;
    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void stateDidChange() override;

private:
    template <class T> static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
    void refresh();
    Size titleSize() const;
    Size imageSize() const;
    // The title or image rectangle inside `box` when laid out side by side.
    Rect place(const Rect& box, bool forImage) const;

    Type type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
};

}  // namespace kit
