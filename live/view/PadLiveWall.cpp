// The tablet wall: see PadLiveWall.h.
#include "live/view/PadLiveWall.h"

#include <chrono>

#include "app/AddrItem.h"
#include "app/DeviceLogin.h"
#include "app/ErrorTexts.h"
#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Control.h"
#include "kit/RunLoop.h"
#include "live/view/BKController.h"
#include "live/view/LivePanelViewForPad.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/PadRootRules.h"
#include "live/view/PadSessionRules.h"
#include "live/view/VideoViewController.h"

namespace padwall = liveview::padwall;
namespace padroot = liveview::padroot;
namespace pad_rules = liveview::pad;

namespace {

constexpr int kAudioButton = 104;
constexpr int kLogoutButton = 105;
constexpr double kLayoutSeconds = 0.3;
constexpr double kLevelSeconds = 0.5;
constexpr auto kDeselectDelay = std::chrono::seconds(1);

bool liveOrLost(int status) {
    return status == pad_rules::kLive || status == pad_rules::kLiveHidden || status == pad_rules::kLost;
}

// Inside the mask drawing resumes; outside it pauses and the drawing context goes.
void showOrPause(MyPadVideoView& tile, bool visible) {
    const int status = tile.iViewStatus();
    if (visible && status == pad_rules::kLiveHidden) tile.setIViewStatus(pad_rules::kLive);
    if (!visible && status == pad_rules::kLive) {
        tile.setIViewStatus(pad_rules::kLiveHidden);
        tile.resetBmpContext();
    }
}

}  // namespace

PadLiveWall::PadLiveWall(VideoViewController& live) : live_(live) {}

PadLiveWall::~PadLiveWall() = default;

double PadLiveWall::bottomBarHeight() const {
    return padwall::bottomBarHeight(live_.host_->videoEnvironment().bottomPadding);
}

kit::Rect PadLiveWall::barFrame(kit::Size size) const {
    const double height = bottomBarHeight();
    return {0, size.height - height, size.width, height};
}

std::shared_ptr<liveview::PadPanelLink> PadLiveWall::bar() const {
    std::lock_guard guard(lock_);
    return padBottomBar_;
}

void PadLiveWall::setPadBottomBar(std::shared_ptr<liveview::PadPanelLink> bar) {
    std::lock_guard guard(lock_);
    padBottomBar_ = std::move(bar);
}

void PadLiveWall::initPadView() {
    if (built_) return;
    built_ = true;
    const std::shared_ptr<kit::View>& root = live_.view();
    root->setMultipleTouchEnabled(false);
    padDisplayLevel_ = 0;
    bPadShowTitle_ = true;
    live_.externInit();
    live_.resetLiveInfo(0);
    root->setBorderWidth(1);
    root->setBorderColor(kit::Color::gray(0.7, 0.75));
    // The phone's video area stays out of sight under the wall.
    if (live_.backView) live_.backView->setHidden(true);
    if (live_.liveInfo) live_.liveInfo->setHidden(true);

    padDisplayMode_ = 16;
    padDisplayCHMask_ = 0xFFFF;
    padPageIndex_ = 0;

    const kit::Rect bounds = root->bounds();
    laidOutSize_ = bounds.size;
    // The 16-tile grid of the wall's layout, whole points, as every later layout lays it.
    const auto frames = padwall::wallFrames({16, 0, 0xFFFF}, bounds.width(), bounds.height() - bottomBarHeight());
    auto self = std::static_pointer_cast<VideoViewController>(live_.shared_from_this());
    const decode::VideoEnvironment env = live_.host_->videoEnvironment();
    for (int i = 0; i < padwall::kTiles; ++i) {
        auto tile = MyPadVideoView::create(frames[size_t(i)], env, self, self);
        {
            std::lock_guard guard(lock_);
            chView_[size_t(i)] = tile;
        }
        tile->initLabel(i);
        root->addSubview(tile);
    }
    channelNoValid_ = {};

    auto bar = kit::make<LivePanelViewForPad>(barFrame(bounds.size), self);
    root->addSubview(bar);
    setPadBottomBar(bar);
    live_.setPadBottomBar(bar);
    bar->relayoutButtons();

    {
        std::lock_guard guard(lock_);
        padSingleView_.reset();
        padAudioView_.reset();
    }
    padLogoutSelectMode_ = padAudioSelectMode_ = false;
    live_.setBReadyShow(true);
    live_.bAudioOutMode = false;
}

void PadLiveWall::viewDidLayoutSubviews() {
    // The view changed size (turned, or the address book slid): the tiles follow at once.
    const kit::Size size = live_.view()->bounds().size;
    if (built_ && size != laidOutSize_) {
        laidOutSize_ = size;
        const double area = size.height - bottomBarHeight();
        auto single = getSingleView();
        const auto frames =
            padwall::wallFrames({padDisplayMode_, padPageIndex_, padDisplayCHMask_}, size.width, area);
        kit::performWithoutAnimation([&] {
            if (auto b = live_.padBottomBar()) {
                b->setFrame(barFrame(size));
                b->relayoutButtons();
            }
            for (const auto& tile : tiles()) {
                if (!tile) continue;
                tile->setFrame(padDisplayLevel_ == 1 && tile == single ? kit::Rect{0, 0, size.width, area}
                                                                        : frames[size_t(tile->splitIndex)]);
            }
        });
    }
    for (const auto& tile : tiles())
        if (tile) tile->setSize(tile->frame().size);
}

// ------------------------------------------------------------------------------ getters

std::shared_ptr<MyPadVideoView> PadLiveWall::getSingleView() const {
    std::lock_guard guard(lock_);
    return padSingleView_.lock();
}

std::shared_ptr<MyPadVideoView> PadLiveWall::getAudioView() const {
    std::lock_guard guard(lock_);
    return padAudioView_.lock();
}

std::vector<std::shared_ptr<MyPadVideoView>> PadLiveWall::tiles() const {
    std::lock_guard guard(lock_);
    return {chView_.begin(), chView_.end()};
}

std::shared_ptr<MyPadVideoView> PadLiveWall::getViewByIndex(int position) const {
    if (position < 0 || position >= padwall::kTiles) return nullptr;
    std::lock_guard guard(lock_);
    return chView_[size_t(position)];
}

std::shared_ptr<MyPadVideoView> PadLiveWall::getPadValidView(int loginCH) const {
    if (loginCH < 1) return nullptr;
    for (const auto& tile : tiles()) {
        if (!tile || tile->iViewStatus() == pad_rules::kFree) continue;
        auto item = tile->pCurItem();
        if (item && item->loginCH == loginCH) return tile;
    }
    return nullptr;
}

liveview::PadShellLink* PadLiveWall::shell() const {
    // The root container outlives the live view it hosts.
    return dynamic_cast<BKController*>(live_.host_->tabletRoot().get());
}

liveview::PadPanelLink* PadLiveWall::livePanelForPad() const { return bar().get(); }

std::shared_ptr<MyPadVideoView> PadLiveWall::getValidViewForLive() const {
    for (const auto& tile : tiles()) {
        if (!tile) continue;
        const int status = tile->iViewStatus();
        if (status == pad_rules::kFree || status == pad_rules::kLoginFailed) return tile;
    }
    return nullptr;
}

std::shared_ptr<MyPadVideoView> PadLiveWall::CheckTouchOtherViewBoundary(const MyPadVideoView& from,
                                                                         kit::Point point) const {
    for (const auto& tile : tiles())
        if (tile && tile.get() != &from && !tile->isCurrViewSelected && !tile->isHidden() &&
            tile->frame().contains(point))
            return tile;
    return nullptr;
}

void PadLiveWall::exChangeViewPos(int a, int b) {
    if (a < 0 || b < 0 || a >= padwall::kTiles || b >= padwall::kTiles) return;
    std::lock_guard guard(lock_);
    std::swap(chView_[size_t(a)], chView_[size_t(b)]);
}

// ------------------------------------------------------------------------------ login

bool PadLiveWall::padLoginAction(const std::shared_ptr<AddrItem>& item, int pushCH) {
    if (!item) return false;
    kit::RunLoop::main().postDelayed(kDeselectDelay, [weak = live_.weakSelf()] {
        if (auto self = weak.lock())
            if (auto* w = self->wall()) w->deselectAddressbook();
    });
    if (live_.bRTSPPlaybackMode()) live_.setBRTSPPlaybackMode(false);

    const int network = live_.host_->isNetworkAvailable();
    if (network == 1 || network == 2) {
        const int code = network == 1 ? -24 : -25;
        live_.presentPadAlert("", app::errTOString(code, item.get()));
        return false;
    }
    auto tile = getValidViewForLive();
    if (!tile || !checkValidChannelNo()) {
        vm_log_warning("PadLiveWall: no free tile for %s", item->name().c_str());
        return false;
    }

    item->loginState = app::login::KORVEL_STATE_LOGIN;
    item->iNetworkRet = 1;
    item->bLoginUpdateDB = 0;
    item->bNeedFullRelogin = 0;
    item->bCGIThreadRun = 0;
    item->bPermitRecord = 1;
    live_.setCurAddrItem(nullptr);
    live_.setCurMultiItem(nullptr);

    item->loginCH = getValidChannelNo();
    tile->setPushCH(pushCH);
    tile->initLogin(item);
    live_.resetLiveInfo(item->loginCH);
    live_.startPadLoginThread(tile);
    return true;
}

void PadLiveWall::deselectAddressbook() { live_.host_->deselectAddressbook(); }

// ------------------------------------------------------------------------------ layout

void PadLiveWall::setAnimationBit(int bit, bool on) {
    if (auto* root = shell()) root->setAppAnimationStatus(bit, on);
}

void PadLiveWall::cutButton(int mode) {
    auto single = getSingleView();
    const int level = padDisplayLevel_;
    const padwall::WallPage now{padDisplayMode_, padPageIndex_, padDisplayCHMask_};
    const auto next = padwall::cutButton(mode, now, level, single ? single->splitIndex : -1);
    if (!next) return;
    padDisplayMode_ = next->mode;
    padPageIndex_ = next->page;
    padDisplayCHMask_ = next->mask;
    updateDisplayMode();
}

void PadLiveWall::updateDisplayMode() {
    auto single = getSingleView();
    if (single) {
        auto item = single->pCurItem();
        // A recorder logged in channel by channel: its channel icons go back to the tile size.
        if (item && item->isLoginMode == 2) single->udpateGroupIconPos();
    }
    const uint32_t mask = padDisplayCHMask_;
    const auto all = tiles();
    for (const auto& tile : all)
        if (tile) showOrPause(*tile, (mask >> tile->splitIndex) & 1u);

    {
        std::lock_guard guard(lock_);
        padSingleView_.reset();
    }
    padDisplayLevel_ = 0;
    setAnimationBit(padroot::kWallLayout, true);

    const kit::Rect bounds = live_.view()->bounds();
    const auto frames = padwall::wallFrames({padDisplayMode_, padPageIndex_, mask}, bounds.width(),
                                            bounds.height() - bottomBarHeight());
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseOut;
    kit::animate(
        kLayoutSeconds,
        [&] {
            for (const auto& tile : all) {
                if (!tile) continue;
                const int pos = tile->splitIndex;
                tile->setFrame(frames[size_t(pos)]);
                const bool visible = (mask >> pos) & 1u;
                tile->setHidden(!visible);
                if (!visible) tile->handleHideStatus();
                tile->hideSubViewsForAnimation(true);
                if (tile->getScaleMode()) tile->closeScaleMode();
                tile->setMultipleTouchEnabled(false);
                tile->setLayerGravity(false);
                tile->calcGroupLayerSize(false, true);
            }
        },
        [weak = live_.weakSelf()](bool) {
            if (auto self = weak.lock())
                if (auto* w = self->wall()) w->animationFinished(padroot::kWallLayout);
        },
        options);
}

bool PadLiveWall::switchToLevel1(const std::shared_ptr<MyPadVideoView>& tile) {
    if (!tile) return false;
    auto single = getSingleView();
    if (padDisplayLevel_ == 1 && (!single || single == tile)) return false;
    setAnimationBit(padroot::kTileGrow, true);
    const kit::Rect bounds = live_.view()->bounds();
    const auto all = tiles();
    kit::animate(
        kLevelSeconds,
        [&] {
            tile->setFrame({0, 0, bounds.width(), bounds.height() - bottomBarHeight()});
            tile->setHidden(false);
            tile->hideSubViewsForAnimation(true);
            tile->calcGroupLayerSize(false, true);
            showOrPause(*tile, true);
            for (const auto& other : all) {
                if (!other || other == tile) continue;
                other->setHidden(true);
                other->handleHideStatus();
                showOrPause(*other, false);
            }
        },
        [weak = live_.weakSelf()](bool) {
            if (auto self = weak.lock())
                if (auto* w = self->wall()) w->animationFinished(padroot::kTileGrow);
        });
    padDisplayLevel_ = 1;
    {
        std::lock_guard guard(lock_);
        padSingleView_ = tile;
    }
    tile->setMultipleTouchEnabled(true);
    live_.view()->setMultipleTouchEnabled(true);
    return true;
}

void PadLiveWall::switchToCutView() {
    if (padDisplayLevel_ != 0) updateDisplayMode();
}

void PadLiveWall::animationFinished(int bit) {
    if (bit == padroot::kWallLayout) {
        setAnimationBit(padroot::kWallLayout, false);
        if (padAnimateToShowAddr_) {
            padAnimateToShowAddr_ = false;
            if (auto b = bar()) b->doSwitchButtonClick();
        }
        for (const auto& tile : tiles())
            if (tile && !tile->isHidden()) tile->reLayoutSubViews();
        return;
    }
    if (bit == padroot::kTileGrow) {
        setAnimationBit(padroot::kTileGrow, false);
        if (auto b = bar()) b->updateForLevelChanged();
        if (auto single = getSingleView()) {
            single->reLayoutSubViews();
            single->setLayerGravity(true);
            if (single->bScaleModeEnable && !single->getScaleMode()) single->openScaleMode();
        }
    }
}

void PadLiveWall::addressbookShowAni(bool hide) {
    for (const auto& tile : tiles()) {
        if (!tile) continue;
        if (hide) tile->hideSubViewsForAnimation(true);
        else tile->reLayoutSubViews();
    }
}

// ------------------------------------------------------------------------------ choices

void PadLiveWall::setAddressbookDimmed(bool on) {
    if (auto* root = dynamic_cast<BKController*>(shell())) root->setAddressbookAlphaForLiveMode(on);
}

bool PadLiveWall::switchAudioMode() {
    if (padDisplayLevel_ != 0) return padAudioSelectMode_;
    padAudioSelectMode_ = !padAudioSelectMode_;
    bool accepted = false;
    for (const auto& tile : tiles())
        if (tile && !tile->isHidden() && (tile->iViewStatus() == pad_rules::kLive || !padAudioSelectMode_))
            accepted = tile->switchAudioMode(padAudioSelectMode_) || accepted;
    if (padAudioSelectMode_ && !accepted) padAudioSelectMode_ = false;
    if (auto* root = shell(); root && root->audioBtn()) {
        auto audioTile = getAudioView();
        root->audioBtn()->setHidden(padAudioSelectMode_ || !audioTile);
    }
    setAddressbookDimmed(padAudioSelectMode_);
    if (auto b = bar()) b->selectButton(kAudioButton, padAudioSelectMode_);
    return padAudioSelectMode_;
}

void PadLiveWall::setAudioView(const std::shared_ptr<MyPadVideoView>& tile) {
    auto old = getAudioView();
    kit::Button* badge = shell() ? shell()->audioBtn() : nullptr;
    if (old && old != tile) {
        if (badge) badge->removeFromSuperview();
        std::lock_guard guard(live_.padLockThreadSync());
        if (auto output = live_.audioOutput()) output->close();
        live_.audioPacketSize = 0;
    }
    {
        std::lock_guard guard(lock_);
        padAudioView_ = tile;
    }
    if (!tile) return;
    if (badge) {
        badge->setSelected(true);
        badge->setHidden(false);
        tile->addSubview(std::static_pointer_cast<kit::Button>(badge->shared_from_this()));
        badge->setCenter({tile->bounds().width() - 24, 10});
    }
    auto item = tile->pCurItem();
    if (item && item->supportAudioMute == 1) {
        tile->setAudioActiveCH(1);
        live_.muteAudio(item->loginCH, 1);
    }
}

void PadLiveWall::updateUIForAudioStatusChanged(bool) {
    if (padDisplayLevel_ != 0) return;
    bool any = false;
    for (const auto& tile : tiles())
        if (tile && !tile->isHidden() &&
            (tile->iViewStatus() == pad_rules::kLive || tile->iViewStatus() == pad_rules::kLiveHidden) &&
            tile->isAudioEnable)
            any = true;
    enableBottomButton(kAudioButton, any);
    updateBottombar();
}

bool PadLiveWall::switchLogoutMode() {
    if (padDisplayLevel_ != 0) return padLogoutSelectMode_;
    padLogoutSelectMode_ = !padLogoutSelectMode_;
    for (const auto& tile : tiles())
        if (tile && !tile->isHidden() && tile->logoutValid()) tile->switchLogoutMode(padLogoutSelectMode_);
    setAddressbookDimmed(padLogoutSelectMode_);
    return padLogoutSelectMode_;
}

void PadLiveWall::singleLogout() {
    if (padDisplayLevel_ != 1) return;
    if (auto single = getSingleView()) single->doLogoutAction();
}

void PadLiveWall::closeConnect(const std::shared_ptr<AddrItem>& item) {
    if (!item) return;
    for (const auto& tile : tiles())
        if (tile && tile->pCurItem() == item) {
            tile->doLogoutAction();
            return;
        }
}

void PadLiveWall::closeAllConnect() {
    live_.stopRelogin();
    live_.closePadTileScreens(true);
    for (const auto& tile : tiles())
        if (tile && liveOrLost(tile->iViewStatus())) tile->doLogoutAction();
    auto b = bar();
    if (padDisplayLevel_ == 1) {
        pressSwitchButton();
        padAnimateToShowAddr_ = true;
    }
    if (b && b->switchBtnStatus() == 1 && !padAnimateToShowAddr_) b->doSwitchButtonClick();
    if (b) b->resetButtonImage(kLogoutButton);
    enableBottomButton(kLogoutButton, false);
    enableBottomButton(kAudioButton, false);
    updateBottombar();
}

void PadLiveWall::pressSwitchButton() {
    // Without its bar the wall takes the switch button's way back from a full-size tile itself.
    if (auto b = bar()) b->doSwitchButtonClick();
    else switchToCutView();
}

void PadLiveWall::updateUIForLoginStatusChanged() {
    padAnimateToShowAddr_ = false;
    if (padDisplayLevel_ == 1) {
        auto single = getSingleView();
        const int status = single ? single->iViewStatus() : pad_rules::kFree;
        if (status == pad_rules::kFree || status == pad_rules::kLoginFailed || status == pad_rules::kLoggingOut) {
            auto* root = shell();
            if (live_.bAnimation() && root && (root->padAnimation() & padroot::kLivePanel)) {
                const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<double>(live_.fAniDuration));
                kit::RunLoop::main().postDelayed(delay, [weak = live_.weakSelf()] {
                    if (auto self = weak.lock())
                        if (auto* w = dynamic_cast<PadLiveWall*>(self->wall())) w->pressSwitchButton();
                });
            } else {
                pressSwitchButton();
                padAnimateToShowAddr_ = true;
            }
        }
    }
    int live = 0;
    for (const auto& tile : tiles())
        if (tile && liveOrLost(tile->iViewStatus())) ++live;
    auto b = bar();
    if (live > 0) {
        enableBottomButton(kLogoutButton, true);
    } else {
        enableBottomButton(kLogoutButton, false);
        if (padLogoutSelectMode_ && padDisplayLevel_ == 0) {
            padLogoutSelectMode_ = false;
            setAddressbookDimmed(false);
            if (b) b->resetButtonImage(kLogoutButton);
        }
        if (b && b->switchBtnStatus() == 1 && !padAnimateToShowAddr_) b->doSwitchButtonClick();
    }
    updateBottombar();
}

// ------------------------------------------------------------------------------ the bottom bar

void PadLiveWall::updateBottombar() {
    if (auto b = bar()) b->relayoutButtons();
}

void PadLiveWall::enablePadBottomBar(bool on) {
    if (auto b = bar()) b->enableBar(on);
}

bool PadLiveWall::bottomBtnEnable(int button) const {
    auto b = bar();
    return b && b->getButtonEnableStatus(button);
}

void PadLiveWall::enableBottomButton(int button, bool on) {
    if (button == kLogoutButton) bPadLogoutEnable_ = on;
    if (auto b = bar()) b->enableButton(button, on);
}
