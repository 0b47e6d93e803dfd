// Makes one view exclusive: a clear, screen-sized view over its window lets touches reach only
// that view and freezes the scrolling of every scroll view around it until the state ends. The
// resolution drop-down of the playback screens opens this way. Main thread only; one modal state
// at a time.
#pragma once

#include <memory>
#include <vector>

#include "kit/View.h"

namespace kit {
class ScrollView;
}

class ModalView : public kit::View {
public:
    // Makes `view` exclusive; nothing while a modal state exists.
    static void startModal(kit::View* view);
    // Ends the modal state: gives back scrolling to the scroll views it froze and removes the
    // modal view. Nothing without one.
    static void stopModal();
    // The modal view in force, or null.
    static ModalView* current();

    // A point inside the exclusive view goes to its own hit test; any other point stops here.
    kit::View* hitTest(kit::Point p, const kit::Event* event) override;

    kit::View* exclusiveView = nullptr;  // not owned

private:
    std::vector<std::weak_ptr<kit::ScrollView>> frozen_;  // scroll views whose scrolling it switched off
};

// The view category's modal lock: startModal with `view` / stopModal.
void enableModal(kit::View& view);
void disableModal();
