// The push log as the home screen opens and serves it: the Push Log button pushes it over the
// address book (state 25); its plays go through the download playback (play type 6).
#include <algorithm>

#include "app/AddressBookStore.h"
#include "app/DeviceSession.h"
#include "app/VistamoorAppDelegate.h"
#include "cloud/PushlogViewController.h"
#include "compat/Log.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeStateModel.h"

// Holds the home screen weakly: the push log may outlive it in the navigation stack, and then
// asks nothing of it.
class AddressbookViewController::HomePushLogHost final : public PushLogHost {
public:
    explicit HomePushLogHost(std::weak_ptr<AddressbookViewController> home) : home_(std::move(home)) {}

    // Once the home screen is gone this answers an empty host, and tokenIDStr likewise an empty
    // token, so the push log must be ready for empty strings from both.
    std::string pushLogServiceHost() override {
        auto home = home_.lock();
        return home ? home->delegate_.config().pushLogHost : std::string();
    }
    std::string tokenIDStr() override {
        auto home = home_.lock();
        return home ? home->delegate_.tokenIDStr.value_or("") : std::string();
    }
    // With the home screen gone the answer is null and `row` is left unwritten, so a caller that
    // reads the row should give it a value first.
    std::shared_ptr<AddrItem> lookForItemWithMac(const std::string& mac, bool cloudFirst, int* row) override {
        auto home = home_.lock();
        return home ? home->store_->lookForItemWithMac(mac, cloudFirst, row) : nullptr;
    }
    // Both arrays must hold at least six values, since six are copied from each without a check.
    // True says only that the home screen was there to take the request; whether the playback
    // opened is told by the `opened` flag of pushLogPlaybackFinished.
    bool startPushLogPlayback(const std::shared_ptr<AddrItem>& item, uint32_t channel, const int32_t start[6],
                              const int32_t end[6]) override {
        auto home = home_.lock();
        if (!home) return false;
        DLParam window;
        // Narrowed to eight bits: channel 3 stays 3, while 256 would wrap to 0.
        window.channel = static_cast<uint8_t>(channel);
        std::copy(start, start + 6, window.start);
        std::copy(end, end + 6, window.end);
        // The time window and the play type travel as members of the home screen, so both are set
        // before downloadPlayAction, which is handed only the entry.
        home->downloadParam = window;
        home->iPlayType = kPlayPushLog;
        home->downloadPlayAction(0, item);
        return true;
    }
    void returnFromPushLogPlayback() override {
        auto home = home_.lock();
        if (!home) return;
        home->bDLPlayback = false;
        home->setIViewState(home::kStatePushLog);
        home->iPBMode = 0;
        home->store_->releasePlayFileItem();
    }
    void closeNATTConnection(const std::shared_ptr<AddrItem>& item) override {
        if (auto home = home_.lock()) home->session_->closeNATTConnection(item);
    }
    void removeAddrItem(const std::shared_ptr<AddrItem>& item) override {
        if (auto home = home_.lock()) home->removeAddrItem(item, true, true);
    }
    bool returningToRoot() const override {
        auto home = home_.lock();
        return home && home->bReturnRoot;
    }
    void setReturningToRoot(bool on) override {
        if (auto home = home_.lock()) home->bReturnRoot = on;
    }
    // A null playback, or one whose view has not been loaded, has nothing in the play area and is
    // ignored.
    void removePlayView(const std::shared_ptr<kit::ViewController>& playback) override {
        auto home = home_.lock();
        if (home && playback && playback->isViewLoaded()) home->removePadPlayView(playback->view().get());
    }
    void showAddressBook() override {
        if (auto home = home_.lock()) home->showPadAddressBook();
    }
    void popToAddressBook() override {
        // `home` stays locked until the call ends, so the raw pointer given to the pop remains
        // valid throughout it.
        auto home = home_.lock();
        if (auto* nav = home ? home->navigationController() : nullptr) nav->popToViewController(home.get(), true);
    }
    void showActivityView(int kind) override {
        if (auto home = home_.lock()) home->showActivityView(kind);
    }
    void removeActivityView() override {
        if (auto home = home_.lock()) home->removeActivityView();
    }

private:
    // The home screen owns this host through pushLogHost_; a strong pointer back would form a
    // cycle and keep both alive for good.
    std::weak_ptr<AddressbookViewController> home_;
};

// The host is made once and reused, while each opening builds a new push log that replaces the one
// in pushLogController. shared_from_this needs a home screen already owned by a shared_ptr, so
// this can't be called from its constructor.
void AddressbookViewController::openPushLog() {
    if (!pushLogHost_)
        pushLogHost_ = std::make_shared<HomePushLogHost>(
            std::static_pointer_cast<AddressbookViewController>(shared_from_this()));
    pushLogController = std::make_shared<PushlogViewController>(pushLogHost_);
    if (auto* nav = navigationController()) nav->pushViewController(pushLogController, true);
}

void AddressbookViewController::pushLogPlaybackOpening(int playType) {
    if (playType == kPlayPushLog && pushLogController) pushLogController->iViewState = 1;
}

// Plays of other types are ignored. An opened playback keeps playItem set; a failed one has its
// playing mark cleared and the item dropped before handlePlayFinish, which therefore runs with
// playItem already empty.
void AddressbookViewController::pushLogPlaybackFinished(int playType, bool opened) {
    if (playType != kPlayPushLog || !pushLogController) return;
    if (opened) {
        // Tablets show the playback in the play area; the push log takes it along when it leaves.
        if (kit::Screen::main().isTablet()) pushLogController->playViewController = pbTimelineContainer;
        return;
    }
    if (auto item = pushLogController->playItem) item->playing = 0;
    pushLogController->playItem.reset();
    pushLogController->handlePlayFinish();
}
