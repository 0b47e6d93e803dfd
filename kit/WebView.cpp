// Placeholder until the WebKitGTK engine lands: nothing loads (WebError::Unavailable).
#include "kit/WebView.h"

#include "kit/RunLoop.h"

namespace kit {

struct WebView::Engine {};

WebView::WebView(const WebViewSettings&) {}
WebView::~WebView() = default;
bool WebView::available() { return false; }
void WebView::load(const WebRequest&) {
    std::weak_ptr<View> weak = shared_from_this();
    RunLoop::main().post([this, weak] {
        if (weak.expired() || !delegate_) return;
        delegate_->didFailProvisionalNavigation(*this, {WebError::Unavailable, "no web engine"});
    });
}
void WebView::loadHTMLString(const std::string&, const std::string&) { load({}); }
void WebView::stopLoading() {}
void WebView::reload() {}
bool WebView::isLoading() const { return false; }
bool WebView::canGoBack() const { return false; }
bool WebView::canGoForward() const { return false; }
void WebView::goBack() {}
void WebView::goForward() {}
std::string WebView::url() const { return {}; }
std::string WebView::title() const { return {}; }
void WebView::evaluateJavaScript(const std::string&, std::function<void(std::optional<std::string>)> completion) {
    if (completion) RunLoop::main().post([completion] { completion(std::nullopt); });
}
std::optional<std::string> WebView::evaluateJavaScriptSync(const std::string&, compat::Nanos) { return std::nullopt; }
Image WebView::snapshot() const { return {}; }
void WebView::setAcceptAllCookies(bool) {}
void WebView::draw(Canvas&, const Rect&) {}
void WebView::layoutSubviews() {}
void WebView::touchesBegan(const TouchSet&, const Event&) {}
void WebView::touchesMoved(const TouchSet&, const Event&) {}
void WebView::touchesEnded(const TouchSet&, const Event&) {}
void WebView::insertText(std::string_view) {}
void WebView::handleKey(Key) {}

}  // namespace kit
