// What the timeline controller and its container reach of the calendar page linked to them:
// the page asks for record days and minutes through the controller's search, and the answers,
// the search's running state and the hand-over after play come back through this link.
// Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class View;
}

class PBCalendarLink {
public:
    virtual ~PBCalendarLink() = default;
    // A record-day load is wanted: the day search's answer belongs to the page.
    virtual bool isLoadAvailableDates() const = 0;
    // The page waits to hand a time over: minute answers belong to the page.
    virtual bool isActive() const = 0;
    virtual void didReloadAvailableDates(const std::vector<std::time_t>& dates) = 0;
    virtual void didReloadAvailableTimes(const std::vector<uint32_t>& masks,
                                         const std::optional<std::string>& events) = 0;
    // The record search started (true) or ended (false).
    virtual void recordSearchRunning(bool running) = 0;
    // The view the record search's waiting indicator stands in; none: no indicator.
    virtual std::shared_ptr<kit::View> waitingHostView() { return nullptr; }
    // The container came on screen after a play from the page.
    virtual void btnOK() = 0;
    // Where the page goes when it shows again.
    virtual void setDefaultScrollDate(std::time_t date) = 0;
    // A play from the page waits (pads): its own time stands. Asking clears it.
    virtual bool takeDoNotUpdateScrollDate() = 0;
    virtual std::optional<std::time_t> getCalendarSelectedTime() const = 0;
    // The channels the page searched with, if any.
    virtual std::optional<std::string> currChStrVal() const = 0;
    // The playback over the page closed on a tablet: the page's appearance step again.
    virtual void viewDidAppearManual(bool animated) = 0;
    // The controller is going: the page must not reach it any more.
    virtual void timeLineControllerGone() = 0;
};
