// The event list screen as the playback host reaches it while it shares the calendar screen
// under the Calendar/List switch. The screen belongs to the event-list subsystem; this is all
// the host asks of it. Main thread.
#pragma once

#include <memory>

namespace kit {
class View;
}
namespace screens {
class PBCalendarViewController;
}

class PlaybackEventList {
public:
    // The event list's view states the host reads.
    static constexpr int kStatePlayingClip = 5;
    // Its last appearance action that asks for a manual did-appear.
    static constexpr int kActionDidAppear = 5;

    virtual ~PlaybackEventList() = default;
    // isInitView: the screen has built its view.
    virtual bool isInitView() const = 0;
    virtual void setIsCalendarMode(bool on) = 0;
    virtual void setCalendarViewController(std::weak_ptr<screens::PBCalendarViewController> calendar) = 0;
    virtual std::shared_ptr<kit::View> view() = 0;
    virtual void updateNavRightButtons(int kind) = 0;
    // The next disappearance only uncovers the calendar: nothing is torn down.
    virtual void setSkipDisappear(bool on) = 0;
    virtual void viewWillAppearManual() = 0;
    virtual void viewDidAppearManual() = 0;
    virtual void viewWillDisappearManual() = 0;
    virtual int viewState() const = 0;
    // viewDidAction: the last appearance action.
    virtual int viewDidAction() const = 0;
    virtual bool isActive() const = 0;
    // A clip of the list is playing.
    virtual bool isPlayback() const = 0;
    // Its right navigation item, off on a tablet while its clip plays.
    virtual void setRightItemEnabled(bool /*on*/) {}
};
