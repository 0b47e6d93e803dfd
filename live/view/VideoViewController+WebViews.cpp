// The web views of the live view: the home-automation strip, the lightweight camera's PTZ page
// and the font page of the door panel. The app talks to the pages only by evaluating script
// text (user text escaped) and by polling their answers; pages never call the app. Main thread.
//
// The strip shows the device's own downloaded page. That page may read the files of its own
// folder and nothing else: it is the device's content, and the program's files (its address
// book among them) are no business of it.
#include <cstring>
#include <filesystem>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/Animation.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "kit/Timer.h"
#include "live/controls/PTZPanelView.h"
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"
#include "live/view/WebViewRules.h"
#include "live/view/ReloginSeam.h"

namespace {

constexpr int kHAViewTag = 11;
constexpr int kGuest = 3;
constexpr auto kPageLoadTimeout = std::chrono::seconds(60);
constexpr auto kHAPoll = std::chrono::seconds(1);
constexpr auto kFontPoll = std::chrono::milliseconds(500);
constexpr const char* kPtzPage = "ZKVS/ptzweb/index.htm";
constexpr const char* kFontPage = "ZKVS/font/index2.htm";

kit::WebRequest fileRequest(const std::string& path) {
    kit::WebRequest r;
    r.url = "file://" + path;
    r.ignoreCache = true;
    r.timeout = kPageLoadTimeout;
    return r;
}

// Drops a page, possibly from inside one of its own callbacks: the view goes on a later turn.
void dropPage(std::shared_ptr<kit::WebView>& page) {
    // An empty pointer is accepted, so teardown can run when the page was never made or is already
    // gone.
    if (!page) return;
    // The move empties the caller's member at once. Code that compares a page with that member,
    // after a waiting read or in a callback, then sees that the page is over.
    std::shared_ptr<kit::WebView> gone = std::move(page);
    // The delegate is taken off before loading stops, so that stopping cannot come back as a
    // failed navigation.
    gone->setNavigationDelegate(nullptr);
    gone->stopLoading();
    gone->removeFromSuperview();
    kit::RunLoop::main().post([gone] {});
}

}  // namespace

// Every page's navigation ends here and goes to the view, if it is still there.
class VideoViewController::WebPages final : public kit::WebViewDelegate {
public:
    // The reference is weak because the view controller owns this object; a strong one would keep
    // both alive for ever.
    explicit WebPages(std::weak_ptr<VideoViewController> view) : view_(std::move(view)) {}
    void didFinishNavigation(kit::WebView& page) override {
        auto view = view_.lock();
        if (!view) return;
        // A page is recognised by its address in the controller's members. One that has been
        // dropped or replaced matches none of them, and its late callback is ignored.
        if (&page == view->haWebView.get()) view->haPageLoaded();
        else if (&page == view->ptzWebView.get()) view->ptzPageLoaded();
        else if (&page == view->fontWebView.get()) view->fontPageLoaded();
    }
    // A failure before the page starts to arrive and one during loading are handled alike.
    void didFailProvisionalNavigation(kit::WebView& page, const kit::WebNavigationError&) override { failed(page); }
    void didFailNavigation(kit::WebView& page, const kit::WebNavigationError&) override { failed(page); }

private:
    void failed(kit::WebView& page) {
        if (auto view = view_.lock()) view->webPageFailed(page);
    }
    std::weak_ptr<VideoViewController> view_;
};

namespace {

liveview::WebWindow webWindow(const decode::VideoEnvironment& env) { return {env.wWindow, env.hWindow, env.isPad}; }

}  // namespace

// Makes a hidden square page as wide as the window and starts loading it. Callbacks find a page
// through the controller's members, so the caller must store the result before the load ends.
std::shared_ptr<kit::WebView> VideoViewController::makeHiddenPage(const char* resource,
                                                                  const kit::WebViewSettings& settings) {
    // One delegate serves all pages and is made on first need. The pages are given a raw pointer
    // to it, so webPages_ has to keep it alive while any of them may still call.
    if (!webPages_)
        webPages_ = std::make_shared<WebPages>(std::static_pointer_cast<VideoViewController>(weak_from_this().lock()));
    auto page = kit::make<kit::WebView>(settings);
    const double width = host_->videoEnvironment().wWindow;
    page->setFrame({0, 0, width, width});
    page->setHidden(true);
    // Set before the load starts, so that the end of a quick load is not missed.
    page->setNavigationDelegate(webPages_.get());
    view()->addSubview(page);
    page->load(fileRequest(kit::resourcePath(resource)));
    return page;
}

void VideoViewController::webPageFailed(kit::WebView& page) {
    vm_log_warning("An error happened during load");
    // Only the font page has someone waiting for its outcome, so its failure ends the conversion;
    // failures of the other pages are just logged.
    if (&page == fontWebView.get()) handleFontMsg(false, std::nullopt);
}

// ---------------------------------------------------------------------------- home automation

namespace {

// The device offers its home-automation page and it landed: a non-guest camera whose channel-1
// function list names "ha", with the page file on disk.
bool offersHAPage(const AddrItem& item, const app::_tagZKV_LiveCH& record) {
    const ZKV::_tagZKV_Capability& cap = record.capability;
    const ZKV::_tagZKV_CapabilityCH& row = cap.ch[0];
    if (item.userLevelID == kGuest || cap.bValid != 1 || cap.bRecorder != 0) return false;
    // The pointer is tested before strstr reads through it, so a channel without a function list
    // counts as offering no page.
    if (row.bMobileIcon != 1 || !row.pMobileIcon || !std::strstr(row.pMobileIcon, "ha")) return false;
    const std::string page = item.haWebPath();
    std::error_code error;
    // The form with an error code returns false for a path that cannot be examined, instead of
    // throwing.
    return !page.empty() && std::filesystem::is_regular_file(page, error);
}

}  // namespace

bool VideoViewController::haPageWanted() {
    auto item = liveCurAddrItem();
    // The strip belongs to a single device, so the multi-device view never wants it. For a single
    // device record 0 is the one that counts.
    if (!item || curMultiItem()) return false;
    auto record = liveInfo_.lockRecord(0);
    return record && offersHAPage(*item, *record);
}

void VideoViewController::finishQueriesForHA() {
    if (bPTZFunctionPermit && haPageWanted()) initHAView();
}

// On a phone the strip is built once and a later call returns early. On a tablet the existing web
// view is kept and loaded again with the page of the tile shown full size, which may be another
// device.
void VideoViewController::initHAView() {
    const decode::VideoEnvironment env = host_->videoEnvironment();
    const liveview::WebWindow window = webWindow(env);
    std::shared_ptr<AddrItem> item;
    if (window.tablet) {
        if (auto tile = padSingleView()) item = tile->pCurItem();
    } else {
        if (haWebView) return;
        item = liveCurAddrItem();
    }
    if (!item) return;
    const std::string page = item->haWebPath();
    // Makes the coming haPageLoaded treat this load as a first one, so that it places the strip
    // and enables the button even if the size is the same as before.
    bHaWebFirstLoad = false;
    if (!webPages_)
        webPages_ = std::make_shared<WebPages>(std::static_pointer_cast<VideoViewController>(weak_from_this().lock()));
    const kit::Rect frame = liveview::haInitialFrame(window);
    if (haWebView) {
        haWebView->setFrame(frame);
    } else {
        kit::WebViewSettings settings;
        if (!window.tablet) {
            // Its own folder's files only, and no reach into other origins through file access.
            settings.allowFileAccessFromFileURLs = true;
            // The folder is the one holding the page: for "/a/b/index.htm" it is "/a/b".
            settings.fileAccessFolder = std::filesystem::path(page).parent_path().string();
        }
        haWebView = kit::make<kit::WebView>(settings);
        // The same number is used in curAnimationView_ to mark that the strip is being animated.
        haWebView->setTag(kHAViewTag);
        haWebView->setFrame(frame);
        haWebView->setNavigationDelegate(webPages_.get());
        bHAViewCtrl = true;
    }
    if (!window.tablet) vm_log("curAddrItem.haWebPath = %s", page.c_str());
    haWebView->load(fileRequest(page));
}

// Runs at the end of each load. It hands the page the camera's address and login, asks for its
// size, places the strip, enables the button on a first load and starts the poll for the page's
// close answer.
void VideoViewController::haPageLoaded() {
    const decode::VideoEnvironment env = host_->videoEnvironment();
    std::shared_ptr<AddrItem> item;
    if (env.isPad) {
        if (auto tile = padSingleView()) item = tile->pCurItem();
    } else {
        item = liveCurAddrItem();
    }
    std::shared_ptr<kit::WebView> page = haWebView;  // the strip may go while a read waits
    if (!item || !page) return;
    liveview::HAEntry e;
    e.connectMethod = item->connectMethod;
    e.isGetIPValid = item->isGetIPValid;
    e.loginIpAddress = item->loginIpAddress();
    e.loginPort = item->loginPort;
    e.ipAddress = item->ipAddress();
    e.port = item->port();
    // These statements go in before the size is asked for, so the page already has its camera data
    // when it answers.
    for (const std::string& s : liveview::haPageStatements(liveview::haCamURI(e), item->userName(), item->password()))
        page->evaluateJavaScript(s);
    const int width = liveview::pageSizeAnswer(page->evaluateJavaScriptSync("GetWindowWidth()"), 320);
    const int height = liveview::pageSizeAnswer(page->evaluateJavaScriptSync("GetWindowHeight()"), 60);
    // The main loop runs during the two reads, so the strip may have been dropped or replaced
    // meanwhile. The sizes then belong to a page that is gone and must not move the new one.
    if (page != haWebView) return;
    const bool first = !bHaWebFirstLoad;
    // A reload that reports the same size leaves the frame alone. After 320 by 60, another 320 by
    // 60 changes nothing, while 320 by 90 places the strip again.
    if (first || width != webWidth || height != webHeight) {
        webWidth = width;
        webHeight = height;
        liveview::HAPlacement p;
        p.window = webWindow(env);
        p.landscape = isLandscapeNow();
        p.bottomPadding = env.bottomPadding;
        // Without a PTZ panel the bottom edge of the window takes the place of the panel's top.
        p.ptzBarTop = ptzPanel ? ptzPanel->frame().y() : env.hWindow;
        p.width = width;
        p.height = height;
        const kit::Rect frame = liveview::haStripFrame(p);
        webLeft = int(frame.x());
        webTop = int(frame.y());
        page->setFrame(frame);
    }
    if (first) {
        bHaWebFirstLoad = true;
        enableHAButton();
    }
    // The flag and the timer go together, so a reload does not start a second poll. Ticks that
    // come while the strip is hidden return at once in haPoolTimer.
    if (!bHaPoolingTimerRun) {
        bHaPoolingTimerRun = true;
        std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
        haPoolingTimer = kit::Timer::scheduledWithFirstFire(kHAPoll, kHAPoll, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->haPoolTimer();
        });
    }
}

void VideoViewController::enableHAButton() {
    if (auto bar = featureBar()) bar->enableButton(livecontrols::kTagHome, true);
}

void VideoViewController::toggleHAView() {
    // While the strip is still fading the press is ignored, so a quick double press cannot start
    // two opposite animations.
    if (curAnimationView_ == kHAViewTag || !haWebView) return;
    const decode::VideoEnvironment env = host_->videoEnvironment();
    if (!bHAViewShow && env.isPad) {
        if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagHome, true);
        // The strip is centred on the panel's black down image if there is one; otherwise it stays
        // at its own current height.
        double markY = haWebView->center().y;
        if (auto drawn = std::dynamic_pointer_cast<livecontrols::PTZPanelView>(ptzPanel))
            if (drawn->imgDownBlack()) markY = drawn->imgDownBlack()->center().y;
        haWebView->setCenter(liveview::haTabletCentre(webWindow(env), int(haWebView->frame().width()), markY));
    }
    // The shown flag is turned over inside switchLandscapePanel, so it still holds the old state
    // here.
    switchLandscapePanel(!bHAViewShow, kHAViewTag);
}

void VideoViewController::switchLandscapePanel(bool show, int tag) {
    if (tag != kHAViewTag || !haWebView) return;
    // This copy is captured by the animation and keeps the strip alive until the fade ends, even
    // if the page is dropped in between.
    std::shared_ptr<kit::WebView> strip = haWebView;
    // The flag changes before the animation and not after it, so polling and the completion
    // handler see the wanted state at once.
    bHAViewShow = show;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagHome, show);
    curAnimationView_ = kHAViewTag;
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    if (show) {
        // The end of a hide takes the strip out of the view tree, so showing has to put it back
        // before it can fade in.
        if (!strip->superview()) view()->addSubview(strip);
        strip->setHidden(false);
        strip->setAlpha(0);
        HAReInit();
    } else {
        // Polling stops as the fade begins, because a strip on its way out need not be asked
        // whether to close.
        invalidateTimer(haPoolingTimer, bHaPoolingTimerRun);
    }
    kit::animate(
        show ? 0.5 : 1.0, [strip, show] { strip->setAlpha(show ? 1 : 0); },
        [weak, strip, show](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared only if the mark is still the strip's own, so that the mark of another
            // animation is not wiped.
            if (self->curAnimationView_ == kHAViewTag) self->curAnimationView_ = 0;
            // The flag is read again when the fade ends: a strip that was shown again meanwhile
            // must stay in the view tree.
            if (!show && !self->bHAViewShow) strip->removeFromSuperview();
        });
}

void VideoViewController::HAReInit() {
    // Hiding the strip ended the poll, so showing it starts a new one. On a first showing the
    // timer from haPageLoaded may still run, and the flag prevents a second.
    if (!bHaPoolingTimerRun) {
        bHaPoolingTimerRun = true;
        std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
        haPoolingTimer = kit::Timer::scheduledWithFirstFire(kHAPoll, kHAPoll, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->haPoolTimer();
        });
    }
    if (haWebView) haWebView->evaluateJavaScript("Init()");
}

void VideoViewController::haPoolTimer() {
    // The synchronous read runs the main loop: a tick that fires meanwhile waits its turn.
    if (!bHAViewShow || !haWebView || haPolling_) return;
    // Without this mark a tick that fires inside the waiting read would start another read within
    // it.
    haPolling_ = true;
    std::shared_ptr<kit::WebView> page = haWebView;
    const std::optional<std::string> answer = page->evaluateJavaScriptSync("GetClose()");
    // Cleared straight after the read, before any return below, or every later tick would be
    // turned away.
    haPolling_ = false;
    if (page != haWebView || !bHAViewShow || !liveview::isCloseAnswer(answer)) return;
    invalidateTimer(haPoolingTimer, bHaPoolingTimerRun);
    // The strip is known to be shown at this point, so the toggle can only mean hiding it.
    toggleHAView();
}

void VideoViewController::RefreshHAStatus() {
    if (haWebView) haWebView->evaluateJavaScript("GetHAStatus()");
}

// Takes the strip away at once, without a fade. The page stays loaded in haWebView, so it can be
// shown again without a new load; closeWebViews is what drops it.
void VideoViewController::closeHAView() {
    if (!bHAViewShow) return;
    invalidateTimer(haPoolingTimer, bHaPoolingTimerRun);
    if (haWebView) haWebView->removeFromSuperview();
    bHAViewShow = false;
    if (curAnimationView_ == kHAViewTag) curAnimationView_ = 0;
    if (auto bar = featureBar()) bar->updateButtonStatus(livecontrols::kTagHome, false);
}

// ---------------------------------------------------------------------------- Lite PTZ page

void VideoViewController::ptzWebViewInit() {
    vm_log("ptzWebViewInit");
    // One page serves until closePtzWeb clears the flag, so repeated calls neither load it again
    // nor replace it.
    if (bPtzWebLoad) return;
    kit::WebViewSettings settings;
    settings.allowFileAccessFromFileURLs = true;
    ptzWebView = makeHiddenPage(kPtzPage, settings);
    bPtzWebLoad = true;
}

void VideoViewController::ptzPageLoaded() {
    vm_log("ptzWebView webViewDidFinishLoad");
    auto item = getCurrentAddrItem();
    // With no current device the page stays loaded but is given no address or login.
    if (!item || !ptzWebView) return;
    liveview::LitePageEntry e{item->ipAddress(), item->port(), item->userEncrypt(), item->passwordEncrypt(),
                              host_->ptzSpeedStep()};
    for (const std::string& s : liveview::litePageStatements(e)) ptzWebView->evaluateJavaScript(s);
}

void VideoViewController::sendKorvelLitePtzCmd(const std::string& verb) {
    vm_log("sendKorvelLitePtzCmd: %s", verb.c_str());
    // A command sent when there is no page is logged and dropped; it is not kept for a page made
    // later.
    if (ptzWebView) ptzWebView->evaluateJavaScript(liveview::litePtzStatement(verb));
}

void VideoViewController::closePtzWeb() {
    vm_log("closePtzWeb");
    if (!bPtzWebLoad) return;
    dropPage(ptzWebView);
    // The flag is cleared together with the page, which lets the next ptzWebViewInit build a new
    // one.
    bPtzWebLoad = false;
}

// ---------------------------------------------------------------------------- font page

void VideoViewController::fontWebViewInit() {
    // A page in fontWebView means that a conversion is running. A second request is refused, and
    // the first goes on undisturbed.
    if (fontWebView) {
        vm_log_warning("fontWebViewInit: a conversion runs already");
        return;
    }
    // The activity view stays up while the page loads and is polled; handleFontMsg takes it down
    // on success and on failure.
    sessionHost().showActivityView();
    kit::WebViewSettings settings;
    settings.allowFileAccessFromFileURLs = true;
    fontWebView = makeHiddenPage(kFontPage, settings);
    // A page that never gives its bitmap must not leave the rename waiting for ever.
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    // The deadline remembers which page it was set for, so one left from an earlier conversion
    // cannot end a newer one. Being weak, it does not keep a dropped page alive.
    std::weak_ptr<kit::WebView> page = fontWebView;
    fontDeadline_ = kit::Timer::scheduled(fontPageLimit, false, [weak, page](kit::Timer&) {
        auto self = weak.lock();
        if (!self || !self->fontWebView || self->fontWebView != page.lock()) return;
        vm_log_warning("fontPoolTimer: the font page gave no bitmap in time");
        self->handleFontMsg(false, std::nullopt);
    });
}

void VideoViewController::fontPageLoaded() {
    auto panel = doorPanel();
    // Without a door panel there is no title to convert and no poll is started; the deadline then
    // ends the conversion.
    if (!panel || !fontWebView) return;
    fontWebView->evaluateJavaScript(liveview::fontTitleStatement(panel->editedDoorName()));
    // If the page finishes loading again the title is sent again, but the poll already running is
    // kept.
    if (bFontPoolingTimerRun) return;
    bFontPoolingTimerRun = true;
    std::weak_ptr<VideoViewController> weak = std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
    // The first question is due at once, and later ones follow every 500 ms until the page gives a
    // final answer.
    fontPoolingTimer = kit::Timer::scheduledWithFirstFire(compat::Nanos(0), kFontPoll, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->fontPoolTimer();
    });
}

void VideoViewController::fontPoolTimer() {
    // As with the strip, the read lets other ticks fire while it waits, and fontPolling_ turns
    // those away.
    if (!fontWebView || fontPolling_) return;
    fontPolling_ = true;
    std::shared_ptr<kit::WebView> page = fontWebView;
    const std::optional<std::string> answer = page->evaluateJavaScriptSync("VistamoorGetUploadFontFileContent()");
    fontPolling_ = false;
    if (page != fontWebView) return;  // the conversion ended meanwhile
    liveview::FontAnswer font = liveview::parseFontAnswer(answer);
    // A pending answer leaves the timer running, so the next tick asks again. Any other answer
    // ends the poll.
    if (font.kind == liveview::FontAnswer::Pending) return;
    invalidateTimer(fontPoolingTimer, bFontPoolingTimerRun);
    if (font.kind == liveview::FontAnswer::Malformed) {
        vm_log_warning("fontPoolTimer: the font page answered no byte list");
        handleFontMsg(false, std::nullopt);
        return;
    }
    // The panel gets the bytes before handleFontMsg reports success to it, so they are in place
    // when it handles the result.
    if (auto panel = doorPanel()) panel->setPFontData(std::move(font.bytes));
    handleFontMsg(true, std::nullopt);
}

// Success, a malformed answer, a failed load and the deadline all end here. The first to arrive
// drops the page, so a later one finds none and returns; the panel hears one result per
// conversion.
void VideoViewController::handleFontMsg(bool ok, const std::optional<std::string>& msg) {
    if (!fontWebView) return;  // ended already
    host_->hideActivityView();
    invalidateTimer(fontPoolingTimer, bFontPoolingTimerRun);
    if (fontDeadline_) fontDeadline_->invalidate();
    fontDeadline_.reset();
    // The page is dropped before the panel is told, so fontWebViewInit would accept a new
    // conversion started from the panel's handler.
    dropPage(fontWebView);
    auto panel = doorPanel();
    if (panel) panel->handleFontUploadResult(ok);
    // A failure without its own text shows the general message; success shows no alert.
    if (!ok) showBaseAlert(msg ? *msg : kit::localized("Command sending error!"), nullptr);
}

// ---------------------------------------------------------------------------- teardown

void VideoViewController::closeWebViews() {
    // The timers are stopped before their pages go. No fade is played, and the flags return to
    // their starting values, so initHAView and ptzWebViewInit can build new pages afterwards.
    invalidateTimer(haPoolingTimer, bHaPoolingTimerRun);
    dropPage(haWebView);
    bHAViewCtrl = false;
    bHAViewShow = false;
    bHaWebFirstLoad = false;
    invalidateTimer(fontPoolingTimer, bFontPoolingTimerRun);
    if (fontDeadline_) fontDeadline_->invalidate();
    fontDeadline_.reset();
    // A conversion still running ends without a word: unlike handleFontMsg, this gives the door
    // panel no result and shows no alert.
    dropPage(fontWebView);
    closePtzWeb();
}
