// The live view's layout and appearance: the phone screen built once, what each appearance does
// (first showing, return from a covering screen, closing), and the view's own timers.
#include "app/AddrItem.h"
#include "app/ErrorTexts.h"
#include "app/MultiItem.h"
#include "compat/Log.h"
#include "decode/view/VideoView.h"
#include "kit/AlertController.h"
#include "kit/Bars.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

namespace liveview {

// Chooses the cut mode viewWillAppear applies on the first showing: Single becomes mode 0,
// PerChannel mode 2, and None leaves the layout as viewLiveInitDisplay set it. An entry whose
// bSkipCGILogin is not 1 gets None whatever else it reports.
FirstAppearanceLayout firstAppearanceLayout(const AddrItem& item) {
    if (item.bSkipCGILogin != 1) return FirstAppearanceLayout::None;
    if (item.isDVRServer != 1) return FirstAppearanceLayout::Single;
    const uint16_t server = item.webServerID;
    if (server == 98) return FirstAppearanceLayout::PerChannel;
    if (server != 0xFFFE || item.videoSupportCH < 2) return FirstAppearanceLayout::None;
    const uint16_t product = item.wProductShortName;
    // The low two bits need one set, 0x20 must be set, and bits 0xC must be clear unless
    // indepLogin is 1. So 0x21 gives PerChannel by itself, 0x25 only with indepLogin 1, and 0x20
    // never.
    const bool family = (product & 0x3) != 0 && (product & 0x20) != 0;
    const bool shared = (product & 0xC) == 0 || item.indepLogin == 1;
    return family && shared ? FirstAppearanceLayout::PerChannel : FirstAppearanceLayout::None;
}

// Here height is first the bottom edge of the area, and only the return turns it into a height.
// For a view 800 high without a notch the edge is 745 and the area 64 to 745, 681 high. With a
// notch, a status bar of 44 and a bottom padding of 34, the top is 88, the edge 728 and the height
// 640.
kit::Rect phoneVideoArea(const decode::VideoEnvironment& env, double viewHeight) {
    double top = 64;
    double height = viewHeight - 55;
    if (env.notchedPhone) {
        top = env.fStatusHeight + 44;
        height -= env.bottomPadding / 2;
    }
    return {0, top, env.wWindow, height - top};
}

}  // namespace liveview

// Builds the view tree once; the flag is set before any work, so a repeated call returns at once
// and adds no second set of subviews. Later subviews lie above earlier ones, which puts the PTZ
// bar and the info label over the video area.
void VideoViewController::initView() {
    if (bViewDidInit_) return;
    bViewDidInit_ = true;
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const std::shared_ptr<kit::View>& root = view();
    liveInfo = kit::make<kit::Label>(kit::Rect{10, 0, 310, 30});
    liveInfo->setTextAlignment(kit::TextAlignment::Center);
    liveInfo->setTextColor(kit::Color::white());
    // Until the tablet's wall lays out its tiles, a tablet too gets the phone's video area, at
    // the tablet's width.
    root->setFrame({0, 0, env.wWindow, env.hWindow});
    const kit::Rect area = liveview::phoneVideoArea(env, env.hWindow);
    backView = kit::make<kit::View>(area);
    backView->setTag(14);
    backView->setBackgroundColor(kit::Color::black());
    const kit::Rect inside{0, 0, area.width(), area.height()};
    animationView = kit::make<kit::View>(inside);
    animationView->setTag(13);
    animationView->setHidden(true);
    backView->addSubview(animationView);
    // A video view that already exists is kept with its own frame and environment; the links below
    // are set on it either way.
    if (!myView) {
        myView = std::make_shared<decode::VideoView>(inside, records_, env);
        myView->setAutoresizingMask(kit::FlexibleWidth | kit::FlexibleHeight);
    }
    std::shared_ptr<decode::VideoViewControllerLink> self = std::static_pointer_cast<VideoViewController>(shared_from_this());
    myView->setLiveView(self);
    if (auto book = std::dynamic_pointer_cast<decode::AddressbookLink>(host_)) myView->setAddressbook(book);
    backView->addSubview(myView);
    root->addSubview(backView);
    // The PTZ bar waits below the screen until a panel animation brings it up.
    ptzPanel = kit::make<kit::View>(kit::Rect{0, env.hWindow, env.wWindow, 60});
    ptzPanel->setTag(4);
    ptzPanel->setClipsToBounds(true);
    root->addSubview(ptzPanel);
    root->addSubview(liveInfo);
    installLivePanel(env);
}

void VideoViewController::applyBarAppearance() {
    auto* nav = navigationController();
    if (!nav) return;
    kit::BarAppearance look = nav->navigationBar().standardAppearance();
    look.backgroundColor = host_->mainTopBarColor();
    look.titleColor = kit::Color::white();
    nav->navigationBar().setStandardAppearance(look);
    nav->navigationBar().setScrollEdgeAppearance(look);
    // White items on the coloured bar; the screen below gets its own tint back on leaving.
    nav->navigationBar().setTintColor(kit::Color::white());
}

// Runs on every appearance and splits into three paths: the tablet, which returns early; a phone
// with no sub-screen open; and a phone coming back from one. A view that is closing only gets its
// bar colours.
void VideoViewController::viewWillAppear(bool animated) {
    applyBarAppearance();
    if (bCloseView_) return;
    bFirstLoad = false;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (host_->tabletShell()) {
        // The wall of tiles takes the place of the phone's video area once the container has
        // laid the live view out.
        if (host_->bMediaPlay()) return;
        // The weak reference lets the view go within the half second; the callback then does
        // nothing.
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(500), [weak = weakSelf()] {
            if (auto self = weak.lock()) self->initPadView();
        });
        reloginForSingleMode(false);
        return;
    }
    if (!anySubScreenOpen()) {
        // The return from the account view uses up its flag and stops here, before bFirstAppear is
        // set, so it neither counts as the first showing nor lays anything out.
        if (bModifyAccountViewShow) {
            bModifyAccountViewShow = false;
            return;
        }
        // Set once, so later appearances without a sub-screen leave the layout and the running
        // stream alone.
        if (bFirstAppear) return;
        bFirstAppear = true;
        view()->setFrame({0, 0, host_->videoEnvironment().wWindow, host_->videoEnvironment().hWindow});
        navigationItem().setRightBarButtonItem(nullptr);
        if (liveInfo) liveInfo->setHidden(true);
        viewLiveInitDisplay();
        if (auto item = liveCurAddrItem()) {
            switch (liveview::firstAppearanceLayout(*item)) {
            case liveview::FirstAppearanceLayout::Single: viewLiveInitCutMode(0); break;
            case liveview::FirstAppearanceLayout::PerChannel: viewLiveInitCutMode(2); break;
            case liveview::FirstAppearanceLayout::None: break;
            }
        } else if (auto multi = curMultiItem()) {
            // A multi-device view is laid out now: its tiles log in on their own.
            auto device = multi->subItems.size() == 1 ? multi->subItems.front()->childItem.lock() : nullptr;
            // The device is null unless the view holds exactly one sub-item, so the stream path is
            // reset only for a lone lightweight camera, and before the tiles are laid out.
            if (device && device->webServerID == decode::kLightweightCameraServerId) device->streamPath = 0;
            viewLiveInitDisplay2(nullptr);
        }
        return;
    }

    // Back from a covering screen: its stream restarts unless it kept it.
    const bool fromMoreInfo = bOpenMoreInfo_;
    bool relogin = true;
    // bNeedRelogin overrides the system-information screen only; coming back from the Wi-Fi add
    // screen never logs in again here.
    if (bOpenSystemInfo_ && !bNeedRelogin) relogin = false;
    if (bOpenWiFiNVRAdd_) relogin = false;
    if (bOpenIVS_) host_->clearCurProcessItem();
    bNeedRelogin = false;
    {
        std::lock_guard guard(lockThreadSync);
        for (int i = 0; i < 9; ++i) setSubScreenFlag(i, false);
    }
    const int relay = host_->nattRetCode();
    if (relogin && !bAutoClose && relay != 1 && relay != 2) {
        // The mark has to be in place before ReloginAction runs for a device with connect method
        // 3.
        if (auto item = liveCurAddrItem(); item && item->connectMethod == 3) nattFromAdvance = 1;
        ReloginAction(nullptr, false);
    }
    if (fromMoreInfo && !bLifeTimeRun) {
        // The seconds are copied out so that the record is released before the timer starts. Only
        // the return from the more-info screen restarts the countdown, and only when none is
        // running and the record grants at least one second.
        int seconds = 0;
        if (auto record = liveInfo_.lockRecord(0)) seconds = record->lifeTime;
        if (seconds >= 1) startLifeTimer(seconds);
    }
}

void VideoViewController::viewDidAppear(bool animated) {
    bJoystickCmd = false;
    bViewAppear_ = true;
    // A multi-device view may turn as soon as it appears, while a single device waits for
    // initialRotate after its first picture.
    if (curMultiItem() && !bCloseView_) bPermitRotate = true;
    if (bAutoClose) {
        std::weak_ptr<VideoViewController> weak =
            std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
        kit::RunLoop::main().postDelayed(500ms, [weak] {
            if (auto self = weak.lock()) self->autoClose();
        });
    }
}

void VideoViewController::autoClose() { host_->popLiveView(true); }

// After the first picture: commands may go again. The tile spinner of a shared session and the
// re-read of the orientations are the rotation work's.
void VideoViewController::initialRotate() {
    vm_log("initialRotate");
    // Commands the user sent since the first picture keep the screen busy until they end.
    bProcessCmd = commandsInFlight_ > 0;
    // The first picture of one device lets the screen turn.
    bPermitRotate = true;
}

// ---------------------------------------------------------------------------------- timers

void VideoViewController::createTimer(int flag) {
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    // Flag 0 starts the repeating one-second tick and nothing else; any other value starts the
    // life timer and, except for connect method 3, the push registration.
    if (flag == 0) {
        if (bTimerRun) return;
        bTimerRun = true;
        viewTimer = kit::Timer::scheduled(1s, true, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->viewTimerTick();
        });
        return;
    }
    int seconds = 0;
    if (auto record = liveInfo_.lockRecord(0)) seconds = record->lifeTime;
    if (!bLifeTimeRun && seconds > 0) startLifeTimer(seconds);
    // Tunnel devices register once their first picture is up.
    if (auto item = liveCurAddrItem(); item && item->connectMethod != 3) startPushTimer();
}

// Arms a single registration after half a second, only for a device whose pushNotify is 1 or 2 and
// once a push token exists. bPushTimeRun keeps a second call from arming another while one waits.
void VideoViewController::startPushTimer() {
    auto item = liveCurAddrItem();
    if (!item || (item->pushNotify != 1 && item->pushNotify != 2) || bPushTimeRun || !host_->hasPushToken()) return;
    bPushTimeRun = true;
    pushTimer = kit::Timer::scheduled(500ms, false, [weak = weakSelf()](kit::Timer&) {
        if (auto self = weak.lock()) self->pushTimerTick();
    });
}

void VideoViewController::pushTimerTick() {
    // Flag and handle are cleared first, so startPushTimer can arm again from here on.
    bPushTimeRun = false;
    pushTimer.reset();
    host_->iphoneConnectCGIThread();
}

// Expects a positive number of seconds and no life timer running. It does not look at bLifeTimeRun
// itself, so a caller has to check it first, as createTimer and viewWillAppear do.
void VideoViewController::startLifeTimer(int seconds) {
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    bLifeTimeRun = true;
    lifeTimer = kit::Timer::scheduled(std::chrono::seconds(seconds), false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->lifeTimerTick();
    });
}

// Does two unrelated jobs: in a multi-device view it runs down the time limits of the logged-in
// devices, and for a single device it watches for a failed login.
void VideoViewController::viewTimerTick() {
    if (auto multi = curMultiItem()) {
        {
            // The block lock ends with this scope, before the loop below locks records one at a
            // time.
            auto block = liveInfo_.lock();
            for (auto& record : block->ch) record.bTickCounted = 0;
        }
        std::vector<std::shared_ptr<MultiSubItem>> expired;
        for (const auto& sub : multi->subItems) {
            const int loginCH = sub->loginCH;
            if (!sub->bLogined || loginCH < 1) continue;
            auto record = liveInfo_.lockRecord(loginCH - 1);
            // Several sub-items can point at the same login record. The first one reached marks
            // it, so four tiles on loginCH 1 charge the record once per tick and list it as
            // expired once.
            if (!record || record->lifeTime <= 0 || record->bTickCounted) continue;
            record->bTickCounted = 1;
            if (record->remainTime > 1) {
                record->remainTime -= 2;
            } else {
                record->lifeTime = 0;
                record->remainTime = 0;
                expired.push_back(sub);
            }
        }
        // Dropped only after the loop, when no record lock is held and subItems is no longer being
        // walked.
        for (const auto& sub : expired) dropConnect(sub);
        return;
    }
    if (!bLoginFailed) return;
    // All three timers stop before the alert goes up, so the next tick cannot report the same
    // failure again.
    invalidateTimer(viewTimer, bTimerRun);
    invalidateTimer(lifeTimer, bLifeTimeRun);
    invalidateTimer(pushTimer, bPushTimeRun);
    auto item = liveCurAddrItem();
    showBaseAlert(app::errTOString(item ? item->iNetworkRet.load() : iNetworkRet.load(), item.get()),
                  [](VideoViewController& self) {
                      auto* nav = self.navigationController();
                      // The alert may be answered after the user has moved on, so the view closes
                      // only if it is still on top or one of these sub-screens covers it.
                      if ((nav && nav->topViewController() == &self) || self.bOpenAdvance() || self.bOpenIVS() ||
                          self.bOpenScenario() || self.bOpenPushCH() || self.bOpenSystemInfo() || self.bOpenMoreInfo())
                          self.closeLiveView(false);
                  });
}

// The timer fires once, so dropping the handle is enough. The view closes before the alert is
// raised; showBaseAlert goes through the host if the view no longer has a window.
void VideoViewController::lifeTimerTick() {
    bReadyShow_ = false;
    bLifeTimeRun = false;
    lifeTimer.reset();
    closeLiveView(false);
    showBaseAlert(kit::localized("Time is up!"), nullptr);
}

// Handle and flag must change together: a flag left true would make createTimer and startPushTimer
// refuse to start again. A null timer is accepted.
void VideoViewController::invalidateTimer(std::shared_ptr<kit::Timer>& timer, bool& running) {
    if (timer) timer->invalidate();
    timer.reset();
    running = false;
}

// Shows one alert at a time. While one is up, a further message is dropped together with its
// follow-up action, which then never runs.
void VideoViewController::showBaseAlert(const std::string& message, std::function<void(VideoViewController&)> after) {
    if (bBaseAlertShow) return;
    bBaseAlertShow = true;
    auto alert = std::make_shared<kit::AlertController>("", message);
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    alert->addAction(kit::AlertAction::create(kit::localized("strOK"), kit::AlertAction::Style::Default,
                                              [weak, after = std::move(after)](kit::AlertAction&) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  // The state is reset before the follow-up runs, so
                                                  // that action may raise an alert of its own.
                                                  self->bBaseAlertShow = false;
                                                  self->baseAlert.reset();
                                                  if (after) after(*self);
                                              }));
    baseAlert = alert;
    if (isViewLoaded() && window()) present(alert, true);
    else host_->presentAlert(alert);
}
