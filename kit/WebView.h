// A web view: loads a URL, a file or HTML, runs JavaScript in the page and reports the page's
// life through a delegate. Backed by WebKitGTK: the page renders in an offscreen GTK window whose
// pixels this view draws; taps and keys are forwarded to it as input events. GLib's main context
// is driven from the kit's main loop while any web view lives.
//
// Without a graphical display (no DISPLAY) nothing loads: every load fails at once with
// WebError::Unavailable, and evaluations answer nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compat/Clock.h"
#include "kit/Image.h"
#include "kit/View.h"

namespace kit {

enum class WebError {
    None,
    Unavailable,  // no display: the engine cannot run
    Network,      // the host could not be reached, the file is missing, the load was refused
    TimedOut,     // the request's time-out ran out before the page committed
    Tls,          // the server's certificate was refused (see TlsPolicy)
    Cancelled,    // stopLoading() or a newer load replaced this one
};

struct WebNavigationError {
    WebError code = WebError::None;
    std::string message;
};

// How the server certificate of an https page is judged. A certificate TrustedCA accepted for a
// host stays accepted for that host while the program runs. AnyCertificate pages load in an
// engine context of their own (its own cookies), so what they accept reaches no other page.
enum class TlsPolicy {
    System,      // the system's trusted authorities only
    TrustedCA,   // the system's, or a chain to the CA in tlsCAFile (account pages)
    AnyCertificate,  // any certificate, self-signed included (a device's own pages)
};

struct WebRequest {
    std::string url;                  // http:, https:, file: or about:blank
    compat::Nanos timeout{};          // 0: none; else a load not committed by then fails TimedOut
    bool ignoreCache = true;          // reload ignoring locally cached data
    TlsPolicy tls = TlsPolicy::System;
    std::string tlsCAFile;            // PEM, for TlsPolicy::TrustedCA
};

struct WebViewSettings {
    bool allowFileAccessFromFileURLs = false;
    bool allowUniversalAccessFromFileURLs = false;
    bool scrollEnabled = true;
    // When set (an absolute folder), the page loads and reads no file: URL outside this folder
    // (its own files stay reachable with allowFileAccessFromFileURLs). Should the engine not
    // take the rule, file access from file URLs is refused altogether.
    std::string fileAccessFolder;
};

// What a followed link asks; the delegate allows or cancels it.
struct WebNavigationAction {
    std::string url;
    bool linkActivated = false;  // the user followed a link (else a load, a reload, a form or a redirect)
    bool mainFrame = true;
};

class WebView;

// Every call on the main thread, for the view's current navigation, in this order:
// decidePolicy → didStartProvisionalNavigation → (didReceiveServerRedirect…) → didCommitNavigation
// → didFinishNavigation; a failure before the commit ends with didFailProvisionalNavigation,
// after it with didFailNavigation. Exactly one of finish / fail ends a navigation.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool decidePolicyForNavigationAction(WebView&, const WebNavigationAction&) { return true; }
    virtual void didStartProvisionalNavigation(WebView&) {}
    virtual void didReceiveServerRedirectForProvisionalNavigation(WebView&) {}
    virtual void didCommitNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    virtual void didFailProvisionalNavigation(WebView&, const WebNavigationError&) {}
    virtual void didFailNavigation(WebView&, const WebNavigationError&) {}
    // The page's alert(): `completion` must be called once (the page waits meanwhile; the view
    // keeps working). Unanswered, the page's alert returns when the view goes.
    virtual void runJavaScriptAlertPanel(WebView&, const std::string& message, std::function<void()> completion) {
        completion();
    }
    // The page's confirm(): completion(true) for OK.
    virtual void runJavaScriptConfirmPanel(WebView&, const std::string& message,
                                           std::function<void(bool)> completion) {
        completion(false);
    }
    // The page's prompt(): completion(text), or completion(nullopt) for Cancel.
    virtual void runJavaScriptTextInputPanel(WebView&, const std::string& prompt, const std::string& defaultText,
                                             std::function<void(std::optional<std::string>)> completion) {
        completion(std::nullopt);
    }
};

class WebView : public View {
public:
    explicit WebView(const WebViewSettings& settings = {});
    ~WebView() override;

    // Whether the engine can run here (a display is there). Loads fail Unavailable otherwise.
    static bool available();

    // Not owned; the delegate must outlive the view or be cleared first.
    void setNavigationDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* navigationDelegate() const { return delegate_; }

    // Starts a navigation; the one running is cancelled (Cancelled, reported before the new start).
    void load(const WebRequest& request);
    // `baseUrl` decides what the page may reach (a file: base gives it the files beside it).
    void loadHTMLString(const std::string& html, const std::string& baseUrl = {});
    void stopLoading();
    void reload();
    bool isLoading() const;
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    // The address of the page shown (or being committed); empty before the first load.
    std::string url() const;
    std::string title() const;

    // Runs `script` in the page; `completion` (optional) gets the result as text — strings as they
    // are, other values in their JavaScript text form — or nullopt when the script threw, the
    // result was undefined or null, or the view went.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> completion = nullptr);
    // The same, waiting for the answer: the kit's main loop (posts, timers) and the page keep
    // running meanwhile, so the caller must expect its own state to change during the call.
    // Gives up after `timeout` (then nullopt; the script may still run later).
    std::optional<std::string> evaluateJavaScriptSync(const std::string& script,
                                                      compat::Nanos timeout = std::chrono::seconds(5));

    // What the page shows now at the view's size, or a null image before the first paint.
    Image snapshot() const;

    // The cookie store shared by every web view accepts all cookies (third-party included).
    static void setAcceptAllCookies(bool all);

    // View.
    void draw(Canvas& canvas, const Rect& rect) override;
    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view text) override;
    void handleKey(Key key) override;

    struct Engine;  // the WebKitGTK side

private:
    WebViewDelegate* delegate_ = nullptr;
    std::shared_ptr<Engine> engine_;
};

}  // namespace kit
