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

class AddressbookViewController::HomePushLogHost final : public PushLogHost {
public:
    explicit HomePushLogHost(AddressbookViewController& home) : home_(home) {}

    std::string pushLogServiceHost() override { return home_.delegate_.config().pushLogHost; }
    std::string tokenIDStr() override { return home_.delegate_.tokenIDStr.value_or(""); }
    std::shared_ptr<AddrItem> lookForItemWithMac(const std::string& mac, bool cloudFirst, int* row) override {
        return home_.store_->lookForItemWithMac(mac, cloudFirst, row);
    }
    bool startPushLogPlayback(const std::shared_ptr<AddrItem>& item, uint32_t channel, const int32_t start[6],
                              const int32_t end[6]) override {
        DLParam window;
        window.channel = static_cast<uint8_t>(channel);
        std::copy(start, start + 6, window.start);
        std::copy(end, end + 6, window.end);
        home_.downloadParam = window;
        home_.iPlayType = kPlayPushLog;
        home_.downloadPlayAction(0, item);
        return true;
    }
    void returnFromPushLogPlayback() override {
        home_.bDLPlayback = false;
        home_.setIViewState(home::kStatePushLog);
        home_.iPBMode = 0;
        home_.store_->releasePlayFileItem();
    }
    void closeNATTConnection(const std::shared_ptr<AddrItem>& item) override {
        home_.session_->closeNATTConnection(item);
    }
    void removeAddrItem(const std::shared_ptr<AddrItem>& item) override { home_.removeAddrItem(item, true, true); }
    bool returningToRoot() override { return home_.bReturnRoot; }
    void setReturningToRoot(bool on) override { home_.bReturnRoot = on; }
    void removePlayView(const std::shared_ptr<kit::ViewController>& playback) override {
        if (playback && playback->isViewLoaded()) home_.removePadPlayView(playback->view().get());
    }
    void showAddressBook() override { home_.showPadAddressBook(); }
    void popToAddressBook() override {
        if (auto* nav = home_.navigationController()) nav->popToViewController(&home_, true);
    }
    void showActivityView(int kind) override { home_.showActivityView(kind); }
    void removeActivityView() override { home_.removeActivityView(); }

private:
    AddressbookViewController& home_;
};

void AddressbookViewController::openPushLog() {
    if (!pushLogHost_) pushLogHost_ = std::make_shared<HomePushLogHost>(*this);
    pushLogController = std::make_shared<PushlogViewController>(*pushLogHost_);
    if (auto* nav = navigationController()) nav->pushViewController(pushLogController, true);
}

void AddressbookViewController::pushLogPlaybackFinished(int playType, bool opened) {
    if (playType != kPlayPushLog || !pushLogController) return;
    if (opened) {
        pushLogController->iViewState = 1;
        // Tablets show the playback in the play area; the push log takes it along when it leaves.
        if (kit::Screen::main().isTablet()) pushLogController->playViewController = pbTimelineContainer;
        return;
    }
    if (auto item = pushLogController->playItem) item->playing = 0;
    pushLogController->playItem.reset();
    pushLogController->handlePlayFinish();
}
