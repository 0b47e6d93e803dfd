// A lite camera is addressed with an encrypted form of its account, which a local page computes:
// the form loads "ZKVS/litedes/index.htm" into a hidden web view, hands it the cipher key and
// the plain account, polls it until it answers and stores the two texts in the entry. Save and
// the device read start a run; the run ends when the page answers, fails or times out.
#include <cstdio>

#include "app/AddrItem.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/RunLoop.h"
#include "ui/settings/DetailTableViewController.h"
#include "ui/settings/OneAlert.h"

namespace {

constexpr int kBusyEncrypt = 12;
constexpr auto kPagePoll = std::chrono::milliseconds(500);
constexpr auto kPageLoadTimeout = std::chrono::seconds(60);
constexpr const char* kEncryptPage = "ZKVS/litedes/index.htm";

}  // namespace

bool DetailTableViewController::startEncryption(const std::shared_ptr<AddrItem>& item, bool fromThread) {
    if (encryptWebView || !item) {
        vm_log_warning("DetailTableViewController: an encryption run is under way; no second one");
        return false;
    }
    encryptUser = item->userName();
    encryptPwd = item->password();
    encrptItem = item;
    bThreadEncryptAction = fromThread;
    getDesEncryptAccount();
    return true;
}

void DetailTableViewController::getDesEncryptAccount() {
    host_->showActivityView(kBusyEncrypt);
    const uint64_t run = ++encryptRun_;
    if (encryptKey.empty()) encryptKey = settings::liteCipherKey();

    kit::WebViewSettings config;
    config.allowFileAccessFromFileURLs = true;
    auto page = kit::make<kit::WebView>(config);
    const double width = view()->bounds().width();
    page->setFrame(kit::Rect(0, 0, width, width));
    page->setNavigationDelegate(this);
    page->setHidden(true);
    view()->addSubview(page);
    encryptWebView = page;

    // The page gets a bounded time to load and answer; a silent page ends the run as a failure.
    std::weak_ptr<ViewController> weak = weak_from_this();
    encryptDeadline_ = kit::Timer::scheduled(encryptTimeout, false, [weak, run](kit::Timer&) {
        auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock());
        if (!self || self->encryptRun_ != run || !self->encryptWebView) return;
        vm_log_warning("DetailTableViewController: the encryption page did not answer in time");
        self->hanleWebMsg();
    });

    kit::WebRequest request;
    request.url = "file://" + kit::resourcePath(kEncryptPage);
    request.ignoreCache = true;
    request.timeout = kPageLoadTimeout;
    page->load(request);
}

void DetailTableViewController::didStartProvisionalNavigation(kit::WebView& view) {
    if (&view == encryptWebView.get()) vm_log("didStartProvisionalNavigation");
}

void DetailTableViewController::didReceiveServerRedirectForProvisionalNavigation(kit::WebView& view) {
    if (&view == encryptWebView.get()) vm_log("didReceiveServerRedirectForProvisionalNavigation");
}

void DetailTableViewController::didFinishNavigation(kit::WebView& view) {
    if (&view != encryptWebView.get()) return;
    // The key first, so the page never works with an empty one; the answers are not awaited.
    view.evaluateJavaScript(settings::liteInputStatement("liteKey", encryptKey));
    view.evaluateJavaScript(settings::liteInputStatement("username", encryptUser));
    view.evaluateJavaScript(settings::liteInputStatement("password", encryptPwd));
    if (bEncryptPoolingTimerRun) return;
    bEncryptPoolingTimerRun = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    const uint64_t run = encryptRun_;
    encryptPoolingTimer = kit::Timer::scheduledWithFirstFire(compat::Nanos(0), kPagePoll, [weak, run](kit::Timer&) {
        auto self = std::static_pointer_cast<DetailTableViewController>(weak.lock());
        if (self && self->encryptRun_ == run) self->encrpytPoolTimer();
    });
}

void DetailTableViewController::didFailProvisionalNavigation(kit::WebView& view, const kit::WebNavigationError& error) {
    if (&view != encryptWebView.get()) return;
    vm_log_warning("didFailProvisionalNavigation: %s", error.message.c_str());
    hanleWebMsg();
}

void DetailTableViewController::didFailNavigation(kit::WebView& view, const kit::WebNavigationError& error) {
    if (&view != encryptWebView.get()) return;
    vm_log_warning("didFailNavigation: %s", error.message.c_str());
    hanleWebMsg();
}

void DetailTableViewController::encrpytPoolTimer() {
    // The synchronous evaluation runs the main loop: a tick that fires meanwhile waits its turn.
    if (encryptPolling_ || !encryptWebView) return;
    encryptPolling_ = true;
    std::shared_ptr<kit::WebView> page = encryptWebView;  // the run may end while we wait
    const uint64_t run = encryptRun_;
    std::optional<std::string> answer = page->evaluateJavaScriptSync("VistamoorGetLiteIPCAMDES()");
    encryptPolling_ = false;
    if (run != encryptRun_ || !encryptWebView) return;
    if (!answer || answer->empty()) return;
    // The answer is the camera's account: its length is logged, not the text.
    vm_log("encrpytPoolTimer: ret = (%zu characters)", answer->size());
    const settings::LiteResult result = settings::parseLiteResult(*answer);
    if (auto item = encrptItem.lock()) {
        if (result.userEncrypt) item->setUserEncrypt(*result.userEncrypt);
        if (result.passwordEncrypt) item->setPasswordEncrypt(*result.passwordEncrypt);
    }
    if (encryptPoolingTimer) encryptPoolingTimer->invalidate();
    bEncryptPoolingTimerRun = false;
    hanleWebMsg();
}

void DetailTableViewController::hanleWebMsg() {
    if (!encryptWebView) return;  // the run has ended already
    ++encryptRun_;
    if (bEncryptPoolingTimerRun) {
        if (encryptPoolingTimer) encryptPoolingTimer->invalidate();
        bEncryptPoolingTimerRun = false;
    }
    encryptPoolingTimer.reset();
    if (encryptDeadline_) encryptDeadline_->invalidate();
    encryptDeadline_.reset();
    std::shared_ptr<kit::WebView> page = std::move(encryptWebView);
    page->setNavigationDelegate(nullptr);
    page->stopLoading();
    page->removeFromSuperview();
    // Released later: this may run inside one of the view's own callbacks.
    kit::RunLoop::main().post([page] {});
    encryptUser.clear();
    encryptPwd.clear();
    if (!bThreadEncryptAction) {
        host_->removeActivityView();
        closeView(true);
    } else {
        bThreadEncryptAction = false;  // the read's worker goes on with its probe
    }
}

void DetailTableViewController::runJavaScriptAlertPanel(kit::WebView& view, const std::string& message,
                                                        std::function<void()> completion) {
    if (&view != encryptWebView.get()) {
        completion();
        return;
    }
    vm_log("runJavaScriptAlertPanelWithMessage: %s", message.c_str());
    settings::OneAlert{msgAlert, isAlertShow}.show(*this, message, std::move(completion));
}
