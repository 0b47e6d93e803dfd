// What the device event list (EventListViewController) uses of its opener, the home screen: the
// entry being processed and the request dispatcher, the busy marks, the download playback of an
// event and its return, the pages the list opens (download options, time page, resolution
// choice; the channel grid is not in this program), the stored resolution, and the playback
// calendar that hosts the list in calendar mode. The home screen implements it. Main thread
// unless told otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/PlaybackListHost.h"

class AddrItem;
class DLTimeEventParent;

namespace kit {
class NavigationController;
class NavigationItem;
class ViewController;
}  // namespace kit

class EventListHost : public PlaybackListHost {
public:
    virtual ~EventListHost() = default;

    // curProcessItem: the entry whose log the list shows.
    virtual std::shared_ptr<AddrItem> curProcessItem() = 0;
    // normalCGIRequest:withActionID:withObj:withInParam:withRet: of the device session. Any thread.
    virtual int normalCGIRequest(int category, int action, const std::shared_ptr<AddrItem>& item, void* in,
                                 void* ret) = 0;
    // Runs `job` on a worker the host joins before it goes.
    virtual void runWorker(std::function<void()> job) = 0;

    // The application's network-busy flag and activity view (kind 0 loading).
    virtual void setNetworkBusy(bool on) {}
    virtual void showActivityView(int kind) {}
    virtual void removeActivityView() {}

    // downloadParam: the window of the next playback (channel, end valid, start and end
    // calendar fields).
    virtual void setDownloadParam(uint8_t channel, bool endValid, const int32_t start[6], const int32_t end[6]) = 0;
    // iPlayType 2 and downloadPlayAction:withObj: (0, curProcessItem): plays downloadParam.
    virtual void downloadPlayAction() = 0;
    // Back from the options page: when it chose a download, downloadParam becomes its window
    // (to the minute, end valid) and the answer is true.
    virtual bool playOptionChoice(kit::ViewController& optionsPage) = 0;
    // The options page of the play search shows its own playback (its state 3).
    virtual bool optionsPagePlaying(kit::ViewController& optionsPage) { return false; }
    // Tablets: the options page's playback leaves the play area.
    virtual void leaveOptionsPagePlayback(kit::ViewController& optionsPage) {}
    // Back from a playback of the list: bDLPlayback NO, iViewState 24 (calendar mode) or 9,
    // releasePlayFileItem.
    virtual void returnFromEventPlayback(bool calendarMode) {}
    // iViewState 24 (calendar mode) or 9 alone.
    virtual void setEventListViewState(bool calendarMode) {}
    // handleMemoryWarning of the home screen.
    virtual void handleMemoryWarning() {}

    // The download options page (DLOptionTableViewController) with channel 1, the start and
    // end (local seconds since 1970) and the entry; `searchPlay` marks the list's play search.
    virtual std::shared_ptr<kit::ViewController> makeOptionsPage(int64_t start, int64_t end, bool searchPlay) = 0;
    // The time page in its event search time mode (isTimeSearch, isEventLog) for `parent`;
    // `second` is the seconds of the time it starts from.
    virtual std::shared_ptr<kit::ViewController> makeTimePage(DLTimeEventParent& parent, int second) = 0;
    // The choice list of kind 14 (the entry's dlResolution).
    virtual std::shared_ptr<kit::ViewController> makeResolutionList() = 0;
    // The channel preview grid in its event-list mode with the chosen channels; false when it
    // did not open (it is not in this program yet).
    virtual bool openChannelGrid(const std::string& channels) { return false; }
    // Stores the entry's resolution field (its packed value) in the address book.
    virtual void saveResolution(const AddrItem& item) {}

    // --- The playback calendar hosting the list in calendar mode.
    // checkCalendarForceQuit: the calendar is being torn down.
    virtual bool calendarForceQuit() { return false; }
    virtual void updateCalendarViewDisappearFlag(bool on) {}
    virtual void closeCGIPlaybackView() {}
    virtual bool calendarHidesRightItems() { return false; }
    // The calendar's navigation (pages of the list in calendar mode go on it) and its bar items.
    virtual kit::NavigationController* calendarNavigation() { return nullptr; }
    virtual kit::NavigationItem* calendarNavigationItem() { return nullptr; }
    // The calendar is told it is visible again.
    virtual void calendarVisibleAgain() {}
};
