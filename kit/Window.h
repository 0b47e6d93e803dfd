// Windows: the roots of view trees. The key window receives the keyboard; touches go to the
// topmost visible window under them (highest level, then latest shown). A window fills the
// screen and turns with it when its controllers allow.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/View.h"
#include "kit/ViewController.h"

namespace kit {

class Window : public View {
public:
    static constexpr double kLevelNormal = 0, kLevelStatusBar = 1000, kLevelAlert = 2000;

    // A window the size of the screen, hidden until made visible.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    // Every window alive, in the order made.
    static const std::vector<Window*>& allWindows();
    // The visible ones, bottom to top.
    static std::vector<Window*> visibleWindows();
    static Window* keyWindow();

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double level);

    ViewController* rootViewController() const { return root_.get(); }
    // Puts `vc`'s view in the window, filling it, and makes it appear when the window is visible.
    void setRootViewController(std::shared_ptr<ViewController> vc);
    // The controller whose wishes rule the screen: the last full-screen presentation over the
    // root, else the root.
    ViewController* topFullScreenController() const;

    Window* window() const override { return const_cast<Window*>(this); }

    // ---- input ----
    // Delivers one report per finger that changed; all with the same time.
    void handleTouches(const std::vector<TouchInput>& inputs);
    // Ends every touch in progress as cancelled (the window lost its input).
    void cancelAllTouches();
    size_t activeTouchCount() const { return touches_.size(); }
    // Inside kit: a recogniser took its touches away from the views.
    void cancelViewTouches(GestureRecognizer& recognizer);
    // Sends text and keys to the first responder.
    static void sendText(std::string_view text);
    static void sendKey(Key key);

    // ---- orientation and status bar ----
    // The device turned: follows when the ruling controller allows the orientation. Answers
    // whether the screen turned.
    bool deviceDidRotate(Orientation orientation);
    // Re-reads what the ruling controller supports and turns to a supported orientation if the
    // current one is no longer (after a push, a pop, a presentation).
    void updateOrientationIfNeeded();
    // Duration of the turn's animation.
    static constexpr double kRotationDuration = 0.3;
    bool statusBarHidden() const;
    StatusBarStyle statusBarStyle() const;

private:
    void turnTo(Orientation o);
    void deliverToViews(TouchPhase phase, const std::vector<Touch*>& touches, const Event& event);

    double level_ = kLevelNormal;
    std::shared_ptr<ViewController> root_;
    std::map<uint64_t, std::shared_ptr<Touch>> touches_;
    struct LastTap {
        compat::Nanos time{-1};
        Point location;
        int count = 0;
    } lastTap_;
    uint64_t shownOrder_ = 0;
};

}  // namespace kit
