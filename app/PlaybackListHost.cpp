/*
 * Takes a playing clip off the screen and then goes back to the address book. The returning flag
 * goes up first, so host code that reads it during the removal or the redraw finds it set.
 */
#include "app/PlaybackListHost.h"

#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/ViewController.h"

void leavePlaybackForPush(kit::ViewController& list, PlaybackListHost& host, bool playing,
                          const std::weak_ptr<kit::ViewController>& playback, const std::function<void()>& reappear) {
    host.setReturningToRoot(true);
    if (playing) {
        if (kit::Screen::main().isTablet()) {
            if (auto shown = playback.lock()) host.removePlayView(shown);
            if (reappear) reappear();
            host.showAddressBook();
        } else if (auto* nav = list.navigationController()) {
            nav->popViewController(false);
        }
    }
    host.popToAddressBook();
}
