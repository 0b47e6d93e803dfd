// The home screen and the delegate as the tablet's root container sees them.
#include "app/QRScannerSeam.h"
#include "app/VistamoorAppDelegate.h"
#include "live/view/BKController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"
#include "ui/home/AddressbookViewController.h"
#include "ui/home/HomeStateModel.h"

namespace {

// The home screen is held weakly: once it is gone, liveView returns null and the calls that act on
// it do nothing. The delegate is a plain reference and must outlive this object, while the address
// book is shared and stays alive with it.
class HomePadRootHost final : public PadRootHost {
public:
    HomePadRootHost(std::weak_ptr<AddressbookViewController> home, VistamoorAppDelegate& delegate,
                    std::shared_ptr<kit::ViewController> addressBook)
        : home_(std::move(home)), delegate_(delegate), addressBook_(std::move(addressBook)) {}

    double statusHeight() const override { return delegate_.fStatusHeight; }
    double bottomPadding() const override { return delegate_.bottomPadding; }
    void setStatusHeights(double statusHeight, double padRightHeightReduce) override {
        delegate_.fStatusHeight = float(statusHeight);
        delegate_.padRightHeightReduce = float(padRightHeightReduce);
    }
    std::shared_ptr<kit::ViewController> addressBook() override { return addressBook_; }
    std::shared_ptr<VideoViewController> liveView() override {
        auto home = home_.lock();
        return home ? home->oneLiveView() : nullptr;
    }
    void resetHomeViewState() override {
        if (auto home = home_.lock()) home->setIViewState(home::kStateList);
    }
    // PlayButtonClicked comes last because it starts the playback road: the view status and state
    // are already back to the list by then, and bLiveToPlayback is already up.
    // finishdownloadPlayThread lowers that flag when the road ends. A null item changes nothing.
    void openPlaybackFromLive(const std::shared_ptr<AddrItem>& item) override {
        auto home = home_.lock();
        if (!home || !item) return;
        home->ResetViewStatus();
        home->setIViewState(home::kStateList);
        home->bLiveToPlayback = true;
        home->PlayButtonClicked(item);
    }
    void rotateQRScanner() override {
        if (!delegate_.isQRCodeScanUse) return;
        if (auto scanner = delegate_.scanViewCtrl()) scanner->didRotate();
    }

private:
    std::weak_ptr<AddressbookViewController> home_;
    VistamoorAppDelegate& delegate_;
    std::shared_ptr<kit::ViewController> addressBook_;
};

}  // namespace

// Uses shared_from_this, so the home screen must already be owned by a shared pointer; this cannot
// be called from its constructor.
std::shared_ptr<PadRootHost> AddressbookViewController::makePadRootHost(std::shared_ptr<kit::ViewController> addressBook) {
    return std::make_shared<HomePadRootHost>(std::static_pointer_cast<AddressbookViewController>(shared_from_this()),
                                             delegate_, std::move(addressBook));
}

// Null when the delegate's controller is not a BKController. The playback code uses that as its
// layout test: with a root the play view goes into a zone, without one it is pushed.
std::shared_ptr<BKController> AddressbookViewController::tabletRoot() const {
    return std::dynamic_pointer_cast<BKController>(delegate_.bkController());
}

// The relay reports ask from the tunnel library's threads: the live view answers from the
// tiles' own statuses (the logout button's state is the main thread's).
std::vector<NATTScreens::Holder> AddressbookViewController::tabletTiles() {
    // Stays empty when there is no live view; otherwise it gets one holder per tile, in the live
    // view's order.
    std::vector<Holder> holders;
    auto video = std::dynamic_pointer_cast<VideoViewController>(videoController());
    if (!video) return holders;
    for (const auto& tile : video->padTunnelTiles()) holders.push_back({tile.item, tile.quota, tile.single});
    return holders;
}

// Without a live view the panel counts as not shown.
bool AddressbookViewController::tabletInfoPanelShown() const {
    const auto live = videoController();
    return live && live->bInfoPanelShow();
}
