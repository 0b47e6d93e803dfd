// What a list screen that shows a recording over itself (the push log, the download option page)
// asks of the home screen on the way back to the address book. Main thread.
#pragma once

#include <functional>
#include <memory>

namespace kit {
class ViewController;
}

class PlaybackListHost {
public:
    virtual ~PlaybackListHost() = default;
    // bReturnRoot: the home screen is on its way back to its address book.
    virtual bool returningToRoot() const { return false; }
    virtual void setReturningToRoot(bool on) {}
    // Tablets: the playback leaves the play area (its session ends).
    virtual void removePlayView(const std::shared_ptr<kit::ViewController>& playback) {}
    // Tablets: the address book turned away for the playback comes back.
    virtual void showAddressBook() {}
    // The navigation goes back to the home screen.
    virtual void popToAddressBook() {}
};

// A notification is to be shown over `list`: while it shows its playback (`playing`), the
// playback goes — from a tablet's play area (then `reappear` redraws the list and the address
// book comes back) or from a phone's navigation — and the home screen returns to its address book.
void leavePlaybackForPush(kit::ViewController& list, PlaybackListHost& host, bool playing,
                          const std::weak_ptr<kit::ViewController>& playback, const std::function<void()>& reappear);
