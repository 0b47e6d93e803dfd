// The playback screens' overlays: a spinning indicator over a parent while something loads (the
// parent optionally dimmed and kept from touches), and the dark layer with a round reload button
// over a play view.
#pragma once

#include <memory>
#include <mutex>

#include "kit/Inputs.h"
#include "kit/View.h"

class LoadingView : public kit::View {
public:
    // Bits of `bkStyle`.
    static constexpr int kSoften = 1, kDim = 2;

    LoadingView();
    ~LoadingView() override;

    // Any thread. Shows the overlay over `parent` at `frame` with an indicator of `style` (kit's
    // ActivityIndicator styles in order); nothing without a parent or while shown. The view work
    // runs on the main thread, inline when called there; other callers wait for it.
    void startLoadingWithin(const std::shared_ptr<kit::View>& parent, const kit::Rect& frame, int style);
    // Any thread. Hides it; the parent takes touches again.
    void stopLoading();
    bool isStart() const;

    // Set before starting.
    bool isNotLockParentView = false;
    int bkStyle = 0;

    // Main thread: what is on screen.
    kit::ActivityIndicator* activityIndicatorView() const { return indicator_.get(); }
    kit::View* transparentView() const { return transparent_.get(); }
    // Softening stands for the parent's layer drawn at 97 % resolution; kit draws layers at full
    // resolution, so the state is kept for the screens that ask.
    bool parentSoftened() const { return softened_; }

private:
    // Main thread: brings the screen in line with the wanted state, so that starts and stops
    // from any threads, in any interleaving, end with the last one asked.
    void sync();
    void runOnMainAndWait();
    void backgroundEffect(bool on, kit::View& parent);

    mutable std::mutex mutex_;
    bool isStart_ = false;
    std::weak_ptr<kit::View> parentView_;
    kit::Rect frame_;
    int loadingStyle_ = 0;

    // Main thread only.
    std::shared_ptr<kit::ActivityIndicator> indicator_;
    std::shared_ptr<kit::View> transparent_;
    std::weak_ptr<kit::View> shownParent_;
    bool softened_ = false;
};

class ReloadView;

class ReloadViewDelegate {
public:
    virtual ~ReloadViewDelegate() = default;
    // Whether it takes didClickReloadView; one that does not is never called.
    virtual bool answersDidClickReloadView() const { return true; }
    virtual void didClickReloadView(ReloadView& button) {}
};

// The round reload button: host picture 60, pressed look while touched.
class ReloadView : public kit::View {
public:
    static constexpr double kPressedAlpha = 0.75, kPressedScale = 0.85;
    ReloadView(const kit::Rect& frame, ReloadViewDelegate* delegate);
    ReloadViewDelegate* delegate;  // not owned
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
};

// A dark layer over a play view with the reload button centred; clicks go on to its delegate.
class ReloadBKView : public kit::View, public ReloadViewDelegate {
public:
    static constexpr double kButtonSide = 60;
    ReloadBKView(const kit::Rect& frame, ReloadViewDelegate* delegate);
    ReloadViewDelegate* delegate;  // not owned
    ReloadView& reloadView() const { return *reload_; }
    void didClickReloadView(ReloadView& button) override;

private:
    std::shared_ptr<kit::View> backdrop_;
    std::shared_ptr<ReloadView> reload_;
};
