// The two range handles over a timeline strip: the head (start) and the tail (end) dragged
// sideways, a frame between their centres, every touch phase reported to the owner. Dragging one
// past the other exchanges the roles, so the head stays left of the tail. What a handle position
// means in time is the owner's business. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "kit/Event.h"
#include "playback/widgets/Customized.h"

class EditTimeLineBKView;

// Every call is optional; the arguments are this view and the handle concerned.
class EditTimeLineBKViewDelegate {
public:
    virtual ~EditTimeLineBKViewDelegate() = default;
    virtual void beganHeadEditView(EditTimeLineBKView* view, kit::View* head) {}
    virtual void beganTailEditView(EditTimeLineBKView* view, kit::View* tail) {}
    virtual void movedHeadEditView(EditTimeLineBKView* view, kit::View* head) {}
    virtual void movedTailEditView(EditTimeLineBKView* view, kit::View* tail) {}
    virtual void endedHeadEditView(EditTimeLineBKView* view, kit::View* head) {}
    virtual void endedTailEditView(EditTimeLineBKView* view, kit::View* tail) {}
    virtual void swapHeadEditView(EditTimeLineBKView* view, kit::View* newHead, kit::View* newTail) {}
};

class EditTimeLineBKView : public CustomizedView {
public:
    // Host pictures of the handles.
    static constexpr int kHeadOutsideImage = 30, kTailOutsideImage = 31, kNormalImage = 32;

    EditTimeLineBKView(const kit::Rect& frame, EditTimeLineBKViewDelegate* delegate);

    void setHeadEditViewX(double x);
    void setTailEditViewX(double x);
    kit::Point headEditViewCenter() const;
    kit::Point tailEditViewCenter() const;
    kit::Rect borderEditViewFrame() const;

    void showEditViews();
    void hideEditViews();
    void enableEditViews();
    void disableEditViews();
    void setHeadEditViewBKNormal();
    void setTailEditViewBKNormal();
    void setHeadEditViewBKOutside();
    void setTailEditViewBKOutside();
    void updateBorderEditView();
    void checkEditViewsSwap();

    CustomizedView* headEditView() const { return head_.get(); }
    CustomizedView* tailEditView() const { return tail_.get(); }
    CustomizedView* borderEditView() const { return border_.get(); }
    int headEditViewBKState() const { return headState_; }
    int tailEditViewBKState() const { return tailState_; }

    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    // A handle follows fingers only while it is shown and takes touches.
    static bool tracks(const kit::View& handle);
    static void setHandleX(kit::View& handle, double x);

    EditTimeLineBKViewDelegate* delegate_;
    std::shared_ptr<CustomizedView> head_, tail_, border_;
    std::shared_ptr<kit::View> headPass_, tailPass_;
    std::optional<uint64_t> headTouch_, tailTouch_;  // ids of the touches dragging them
    double headCenterOffset_ = 0, tailCenterOffset_ = 0;
    int headState_ = 0, tailState_ = 0;
};
