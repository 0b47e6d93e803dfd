// The web view over WebKitGTK. The page renders in a GtkOffscreenWindow the size of the view (in
// pixels at the screen's scale, the page zoomed to match, so CSS pixels are points); its damage
// marks the view for redraw and draw() paints the window's pixels. Touches become pointer events
// (a tap a click, a drag smooth scrolling) and keys key events, sent to the offscreen window.
//
// WebKit calls back from GLib's main context, which the kit's main loop drives (a pump timer
// while any view or call is alive). Delegate calls are posted to the kit loop rather than made
// inside a GLib signal, so a delegate may drop the view from any callback.
#include "kit/WebView.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <unordered_set>

#include "compat/Json.h"
#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/Display.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/Timer.h"

namespace kit {

namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(4);
constexpr double kMaxRenderScale = 2;
constexpr double kDragSlop = 6;  // points a touch may move and still be a tap

// GTK binds to the display it first opens, for the life of the process.
bool engineReady() {
    static const bool ready = [] {
        if (!displayAvailable()) return false;
        // No accessibility bus: nothing here reads it, and its connection costs every start.
        setenv("NO_AT_BRIDGE", "1", 0);
        if (!gtk_init_check(nullptr, nullptr)) {
            vm_log_warning("WebView: no display for the web engine");
            return false;
        }
        WebKitWebContext* context = webkit_web_context_get_default();
        // Pages are always read afresh: no memory or disk cache between loads.
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
        webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
        return true;
    }();
    return ready;
}

std::optional<std::string> resultText(WebKitWebView* web, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(web, result, &error);
    if (!value) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
        char* s = jsc_value_to_string(value);
        if (s) text = s;
        g_free(s);
    }
    g_object_unref(value);
    return text;
}

std::string hostOf(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    return host;
}

// Whether `cert` chains to the CA in `caFile` and names `host`.
bool chainsToCA(GTlsCertificate* cert, const std::string& caFile, const std::string& host) {
    GError* error = nullptr;
    GTlsCertificate* ca = g_tls_certificate_new_from_file(caFile.c_str(), &error);
    if (!ca) {
        vm_log_warning("WebView: CA file unreadable: %s", error ? error->message : "");
        if (error) g_error_free(error);
        return false;
    }
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GTlsCertificateFlags flags = g_tls_certificate_verify(cert, identity, ca);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(identity);
    g_object_unref(ca);
    return flags == 0;
}

// A regular expression of content rules that matches `text` literally.
std::string ruleLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\0' && std::strchr("\\.*+?^$()[]{}|", c)) out += '\\';
        out += c;
    }
    return out;
}

// The compiled rule that keeps a page's file loads inside `folder` (cached per folder), or null
// when the engine could not compile it. Compiling waits for the engine (main thread).
WebKitUserContentFilter* folderFilter(const std::string& folder) {
    static std::map<std::string, WebKitUserContentFilter*> compiled;
    if (auto it = compiled.find(folder); it != compiled.end()) return it->second;
    WebKitUserContentFilter* filter = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    gchar* scratch = g_dir_make_tmp("vistamoor-rules-XXXXXX", nullptr);
    if (uri && scratch) {
        std::string prefix = uri;
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        // Every file: load is blocked, except those below the folder.
        const std::string rules = "[{\"trigger\":{\"url-filter\":\"^file:\"},\"action\":{\"type\":\"block\"}},"
                                  "{\"trigger\":{\"url-filter\":" +
                                  compat::writeJson(compat::JsonValue("^" + ruleLiteral(prefix))) +
                                  "},\"action\":{\"type\":\"ignore-previous-rules\"}}]";
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(scratch);
        GBytes* source = g_bytes_new(rules.data(), rules.size());
        struct Wait {
            bool done = false;
            WebKitUserContentFilter* filter = nullptr;
        } wait;
        webkit_user_content_filter_store_save(
            store, "folder", source, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                GError* error = nullptr;
                w->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result,
                                                                        &error);
                if (error) {
                    vm_log_warning("WebView: the file rule was refused: %s", error->message);
                    g_error_free(error);
                }
                w->done = true;
            },
            &wait);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!wait.done && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        filter = wait.filter;
        g_bytes_unref(source);
        g_object_unref(store);
        // The engine holds the compiled rule in memory; its file is not needed again.
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
    g_free(uri);
    g_free(scratch);
    if (filter) compiled.emplace(folder, filter);
    return filter;
}

}  // namespace

// Named (not anonymous): the engine holds a PumpUse.
namespace webpump {

// Runs GLib's pending work on the main thread while anything of the engine is alive.
class Pump {
public:
    static Pump& shared() {
        static Pump* pump = new Pump;
        return *pump;
    }
    void retain() {
        if (users_++ == 0) {
            timer_ = Timer::scheduled(kPumpInterval, true, [](Timer&) { iterate(); });
        }
    }
    void release() {
        if (--users_ == 0 && timer_) {
            timer_->invalidate();
            timer_.reset();
        }
    }
    // Dispatches what GLib has ready; answers whether anything ran.
    static bool iterate() {
        bool any = false;
        for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) any = true;
        return any;
    }

private:
    int users_ = 0;
    std::shared_ptr<Timer> timer_;
};

// Keeps the pump running for as long as it lives.
struct PumpUse {
    PumpUse() { Pump::shared().retain(); }
    ~PumpUse() { Pump::shared().release(); }
    PumpUse(const PumpUse&) = delete;
    PumpUse& operator=(const PumpUse&) = delete;
};

}  // namespace webpump

using webpump::Pump;
using webpump::PumpUse;

struct WebView::Engine : std::enable_shared_from_this<WebView::Engine> {
    WebView* owner = nullptr;
    PumpUse pump;
    GtkWidget* window = nullptr;  // the offscreen toplevel
    WebKitWebView* web = nullptr;
    GCancellable* cancellable = nullptr;  // cancels evaluations when the view goes
    std::vector<gulong> handlers;

    // The navigation in progress, as the delegate sees it.
    enum class Nav { Idle, Provisional, Committed };
    Nav nav = Nav::Idle;
    WebRequest request;              // of the navigation in progress
    bool retryingTls = false;        // reloading after a certificate was accepted: no second start
    int staleFailures = 0;           // failures of navigations already reported, to swallow
    std::shared_ptr<Timer> timeoutTimer;

    // Dialogs the page waits on, answered by the delegate or closed when the view goes.
    std::unordered_set<WebKitScriptDialog*> dialogs;

    // Pixels: the window's surface as last copied, and whether it changed since.
    Image frame;
    bool damaged = true;
    int pixelWidth = 0, pixelHeight = 0;
    double renderScale = 1;

    // Touch forwarding.
    Point touchStart, touchLast;
    bool dragging = false;

    ~Engine() {
        if (timeoutTimer) timeoutTimer->invalidate();
        if (cancellable) {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
        }
        teardown();
    }

    WebViewSettings settings;
    bool deviceTrust = false;  // built in the context that takes any certificate

    // The engine's view and its offscreen window, in the default context or the device one.
    void build(bool device) {
        deviceTrust = device;
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        bool fileAccess = settings.allowFileAccessFromFileURLs;
        if (!settings.fileAccessFolder.empty()) {
            if (WebKitUserContentFilter* filter = folderFilter(settings.fileAccessFolder))
                webkit_user_content_manager_add_filter(content, filter);
            else
                fileAccess = false;
        }
        if (!settings.scrollEnabled) {
            WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
                "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
            webkit_user_content_manager_add_style_sheet(content, sheet);
            webkit_user_style_sheet_unref(sheet);
        }
        web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context",
                                           device ? deviceContext() : webkit_web_context_get_default(), nullptr));
        g_object_unref(content);
        WebKitSettings* ws = webkit_web_view_get_settings(web);
        webkit_settings_set_allow_file_access_from_file_urls(ws, fileAccess);
        webkit_settings_set_allow_universal_access_from_file_urls(ws, settings.allowUniversalAccessFromFileURLs);
        webkit_settings_set_enable_developer_extras(ws, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
        webkit_web_view_set_zoom_level(web, renderScale);

        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web));
        gtk_window_set_default_size(GTK_WINDOW(window), pixelWidth, pixelHeight);
        gtk_widget_set_size_request(GTK_WIDGET(web), pixelWidth, pixelHeight);
        gtk_widget_show_all(window);

        handlers = {
            g_signal_connect(web, "decide-policy", G_CALLBACK(onDecidePolicy), this),
            g_signal_connect(web, "load-changed", G_CALLBACK(onLoadChanged), this),
            g_signal_connect(web, "load-failed", G_CALLBACK(onLoadFailed), this),
            g_signal_connect(web, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this),
            g_signal_connect(web, "script-dialog", G_CALLBACK(onScriptDialog), this),
            g_signal_connect(web, "web-process-terminated", G_CALLBACK(onProcessTerminated), this),
        };
        g_signal_connect(window, "damage-event", G_CALLBACK(onDamage), this);
        damaged = true;
    }

    void teardown() {
        for (WebKitScriptDialog* d : dialogs) {
            webkit_script_dialog_close(d);
            webkit_script_dialog_unref(d);
        }
        dialogs.clear();
        if (web) {
            for (gulong id : handlers) g_signal_handler_disconnect(web, id);
            webkit_web_view_stop_loading(web);
        }
        handlers.clear();
        if (window) gtk_widget_destroy(window);
        window = nullptr;
        web = nullptr;
    }

    // Pages whose own certificates are taken as they are (a device's) load in a context of
    // their own, so what they are allowed never reaches the other pages.
    static WebKitWebContext* deviceContext() {
        static WebKitWebContext* context = [] {
            WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
            webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
            WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(data);
            g_object_unref(data);
            webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
            return c;
        }();
        return context;
    }

    // Runs `fn` on the kit loop with the owner, if both are still there.
    void postToOwner(std::function<void(WebView&, WebViewDelegate&)> fn) {
        std::weak_ptr<Engine> weak = shared_from_this();
        RunLoop::main().post([weak, fn = std::move(fn)] {
            auto self = weak.lock();
            if (!self || !self->owner || !self->owner->delegate_) return;
            fn(*self->owner, *self->owner->delegate_);
        });
    }

    // Ends the navigation in progress with a failure (once).
    void fail(WebError code, const std::string& message) {
        if (nav == Nav::Idle) return;
        const bool provisional = nav == Nav::Provisional;
        nav = Nav::Idle;
        retryingTls = false;
        if (timeoutTimer) timeoutTimer->invalidate();
        WebNavigationError error{code, message};
        postToOwner([provisional, error](WebView& v, WebViewDelegate& d) {
            if (provisional) d.didFailProvisionalNavigation(v, error);
            else d.didFailNavigation(v, error);
        });
    }

    void start(const WebRequest& req) {
        if (nav != Nav::Idle) {
            fail(WebError::Cancelled, "replaced by a newer load");
            ++staleFailures;
        }
        request = req;
        nav = Nav::Provisional;
        retryingTls = false;
        if (timeoutTimer) timeoutTimer->invalidate();
        timeoutTimer.reset();
        if (req.timeout.count() > 0) {
            std::weak_ptr<Engine> weak = shared_from_this();
            timeoutTimer = Timer::scheduled(req.timeout, false, [weak](Timer&) {
                auto self = weak.lock();
                if (!self || self->nav != Nav::Provisional) return;
                self->fail(WebError::TimedOut, "the page did not answer in time");
                ++self->staleFailures;
                webkit_web_view_stop_loading(self->web);
            });
        }
    }

    void copyFrame() {
        if (!damaged || !window) return;
        cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
        if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
            // Not an image surface (an X pixmap): read it through a copy.
            if (!surface) return;
            const int w = pixelWidth, h = pixelHeight;
            if (w <= 0 || h <= 0) return;
            cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(copy);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(copy);
            frame = Image::fromPixels({cairo_image_surface_get_data(copy), w, h, cairo_image_surface_get_stride(copy),
                                       PixelFormat::BGRA, true},
                                      renderScale);
            cairo_surface_destroy(copy);
        } else {
            cairo_surface_flush(surface);
            frame = Image::fromPixels({cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                                       cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                                       PixelFormat::BGRA, true},
                                      renderScale);
        }
        damaged = false;
    }

    // Input reaches the page as DOM events dispatched by script: the offscreen window has no
    // place on the X server to receive device events, and a page sees the same events a tap, a
    // drag or typing would give it (focus, mouse down/up, click, scrolling, text insertion).
    void runInput(const std::string& script) {
        webkit_web_view_evaluate_javascript(web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // --- WebKit signals (inside GLib's dispatch, on the main thread).

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's default
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        WebNavigationAction what;
        what.url = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
        what.linkActivated =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        what.mainFrame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (newWindow) what.mainFrame = true;
        g_object_ref(decision);
        std::weak_ptr<Engine> weak = self->shared_from_this();
        RunLoop::main().post([weak, decision, what, newWindow] {
            auto engine = weak.lock();
            bool allow = true;
            if (engine && engine->owner && engine->owner->delegate_)
                allow = engine->owner->delegate_->decidePolicyForNavigationAction(*engine->owner, what);
            if (!engine) allow = false;
            if (newWindow) {
                // No second window: an allowed link meant for one opens here.
                webkit_policy_decision_ignore(decision);
                if (allow && engine) {
                    WebRequest r = engine->request;
                    r.url = what.url;
                    engine->owner->load(r);
                }
            } else if (allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
                // A refused navigation ends without a report; its interruption is swallowed.
                if (engine && what.mainFrame && engine->nav == Nav::Provisional) {
                    engine->nav = Nav::Idle;
                    ++engine->staleFailures;
                }
            }
            g_object_unref(decision);
        });
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (self->retryingTls) return;
            if (self->nav == Nav::Idle) {  // started by the page itself (a link, a form, a script)
                WebRequest follow;
                if (const char* u = webkit_web_view_get_uri(self->web)) follow.url = u;
                follow.tls = self->request.tls;
                follow.tlsCAFile = self->request.tlsCAFile;
                self->start(follow);
            }
            self->postToOwner([](WebView& v, WebViewDelegate& d) { d.didStartProvisionalNavigation(v); });
            break;
        case WEBKIT_LOAD_REDIRECTED:
            self->postToOwner(
                [](WebView& v, WebViewDelegate& d) { d.didReceiveServerRedirectForProvisionalNavigation(v); });
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (self->nav != Nav::Provisional) return;
            self->nav = Nav::Committed;
            self->retryingTls = false;
            if (self->timeoutTimer) self->timeoutTimer->invalidate();
            self->postToOwner([](WebView& v, WebViewDelegate& d) { d.didCommitNavigation(v); });
            break;
        case WEBKIT_LOAD_FINISHED:
            if (self->nav != Nav::Committed) return;  // a failure already ended it
            self->nav = Nav::Idle;
            self->postToOwner([](WebView& v, WebViewDelegate& d) { d.didFinishNavigation(v); });
            break;
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                               g_error_matches(error, WEBKIT_POLICY_ERROR,
                                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        if (cancelled) {
            // Cancellations are ours (a newer load, a stop, a time-out, a certificate retry) and
            // were reported when asked for; one that names another address belongs to a load
            // already ended.
            if (self->staleFailures > 0) {
                --self->staleFailures;
                return TRUE;
            }
            if (self->nav == Nav::Idle || self->retryingTls || !uri || self->request.url != uri) return TRUE;
        } else if (self->nav == Nav::Idle) {
            return TRUE;
        }
        vm_log_info("WebView: load failed: %s", error ? error->message : "");
        self->fail(cancelled ? WebError::Cancelled : WebError::Network, error ? error->message : "load failed");
        return TRUE;  // no engine error page
    }

    static gboolean onTlsErrors(WebKitWebView* web, gchar* uri, GTlsCertificate* cert, GTlsCertificateFlags,
                                gpointer data) {
        auto* self = static_cast<Engine*>(data);
        const std::string url = uri ? uri : "";
        const std::string host = hostOf(url);
        vm_log("WebView: certificate errors for %s (retrying %d)", host.c_str(), int(self->retryingTls));
        bool accept = false;
        switch (self->request.tls) {
        case TlsPolicy::AnyCertificate: accept = true; break;
        case TlsPolicy::TrustedCA:
            accept = !self->request.tlsCAFile.empty() && !host.empty() && chainsToCA(cert, self->request.tlsCAFile, host);
            break;
        case TlsPolicy::System: break;
        }
        if (!accept || self->retryingTls) {
            vm_log_warning("WebView: certificate of %s refused", host.c_str());
            self->fail(WebError::Tls, "the server's certificate is not trusted");
            // The engine reports the refused load's end once more, as a cancellation, when the
            // next load starts.
            ++self->staleFailures;
            return TRUE;
        }
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(web), cert, host.c_str());
        self->retryingTls = true;
        // Again once the failed try has unwound, not from inside its signal.
        std::weak_ptr<Engine> weak = self->shared_from_this();
        RunLoop::main().post([weak, url] {
            auto engine = weak.lock();
            if (engine && engine->retryingTls && engine->request.url == url)
                webkit_web_view_load_uri(engine->web, url.c_str());
        });
        return TRUE;
    }

    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
        webkit_script_dialog_ref(dialog);
        self->dialogs.insert(dialog);
        const std::string message = webkit_script_dialog_get_message(dialog);
        const std::string defaultText =
            type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
        std::weak_ptr<Engine> weak = self->shared_from_this();
        // Answers the dialog once, if the view still holds it.
        auto answer = [weak, dialog](std::function<void(WebKitScriptDialog*)> set) {
            auto engine = weak.lock();
            if (!engine || !engine->dialogs.erase(dialog)) return;
            if (set) set(dialog);
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
        };
        RunLoop::main().post([weak, type, message, defaultText, answer, dialog] {
            auto engine = weak.lock();
            if (!engine) return;
            if (!engine->owner || !engine->owner->delegate_) {
                answer(nullptr);
                return;
            }
            WebViewDelegate& d = *engine->owner->delegate_;
            switch (type) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                d.runJavaScriptAlertPanel(*engine->owner, message, [answer] { answer(nullptr); });
                break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                d.runJavaScriptConfirmPanel(*engine->owner, message, [answer](bool ok) {
                    answer([ok](WebKitScriptDialog* dl) { webkit_script_dialog_confirm_set_confirmed(dl, ok); });
                });
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                d.runJavaScriptTextInputPanel(*engine->owner, message, defaultText,
                                              [answer](std::optional<std::string> text) {
                                                  answer([text](WebKitScriptDialog* dl) {
                                                      // Cancel: the page's prompt() gives null.
                                                      if (text) webkit_script_dialog_prompt_set_text(dl, text->c_str());
                                                  });
                                              });
                break;
            default: answer(nullptr); break;
            }
            (void)dialog;
        });
        return TRUE;
    }

    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        vm_log_warning("WebView: the page's process ended");
        self->fail(WebError::Network, "the page's process ended");
    }

    static gboolean onDamage(GtkWidget*, GdkEventExpose*, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        self->damaged = true;
        if (self->owner) self->owner->setNeedsDisplay();
        return FALSE;
    }
};

bool WebView::available() { return engineReady(); }

WebView::WebView(const WebViewSettings& settings) {
    if (!engineReady()) return;
    engine_ = std::make_shared<Engine>();
    Engine& e = *engine_;
    e.owner = this;
    e.cancellable = g_cancellable_new();
    e.settings = settings;
    e.renderScale = std::clamp(Screen::main().scale(), 1.0, kMaxRenderScale);
    e.pixelWidth = 320;
    e.pixelHeight = 480;
    e.build(false);
}

WebView::~WebView() {
    if (engine_) engine_->owner = nullptr;
    engine_.reset();
}

void WebView::load(const WebRequest& request) {
    if (!engine_) {
        std::weak_ptr<View> weak = weak_from_this();
        RunLoop::main().post([this, weak, url = request.url] {
            if (weak.expired() || !delegate_) return;
            delegate_->didFailProvisionalNavigation(*this, {WebError::Unavailable, "no display for the web engine"});
        });
        return;
    }
    const bool device = request.tls == TlsPolicy::AnyCertificate;
    if (device != engine_->deviceTrust) {
        // The context is the engine view's for life: another one means a new view (no history).
        if (engine_->nav != Engine::Nav::Idle) {
            engine_->fail(WebError::Cancelled, "replaced by a newer load");
        }
        engine_->teardown();
        engine_->build(device);
    }
    engine_->start(request);
    webkit_web_view_load_uri(engine_->web, request.url.c_str());
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl) {
    if (!engine_) return load({});
    WebRequest r;
    r.url = baseUrl;
    engine_->start(r);
    webkit_web_view_load_html(engine_->web, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
}

void WebView::stopLoading() {
    if (!engine_ || engine_->nav == Engine::Nav::Idle) return;
    engine_->fail(WebError::Cancelled, "stopped");
    ++engine_->staleFailures;
    webkit_web_view_stop_loading(engine_->web);
}

void WebView::reload() {
    if (!engine_) return;
    engine_->start(engine_->request);
    webkit_web_view_reload_bypass_cache(engine_->web);
}

bool WebView::isLoading() const { return engine_ && engine_->nav != Engine::Nav::Idle; }
bool WebView::canGoBack() const { return engine_ && webkit_web_view_can_go_back(engine_->web); }
bool WebView::canGoForward() const { return engine_ && webkit_web_view_can_go_forward(engine_->web); }

void WebView::goBack() {
    if (canGoBack()) webkit_web_view_go_back(engine_->web);
}

void WebView::goForward() {
    if (canGoForward()) webkit_web_view_go_forward(engine_->web);
}

std::string WebView::url() const {
    const char* u = engine_ ? webkit_web_view_get_uri(engine_->web) : nullptr;
    return u ? u : "";
}

std::string WebView::title() const {
    const char* t = engine_ ? webkit_web_view_get_title(engine_->web) : nullptr;
    return t ? t : "";
}

namespace {

struct Evaluation {
    std::function<void(std::optional<std::string>)> completion;
    std::unique_ptr<PumpUse> pump = std::make_unique<PumpUse>();  // until the answer comes
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Evaluation> e(static_cast<Evaluation*>(data));
    auto text = resultText(WEBKIT_WEB_VIEW(source), result);
    if (!e->completion) return;
    // Answered from the kit loop, like every other callback of the view.
    RunLoop::main().post([completion = std::move(e->completion), text = std::move(text)] { completion(text); });
}

}  // namespace

void WebView::evaluateJavaScript(const std::string& script,
                                 std::function<void(std::optional<std::string>)> completion) {
    if (!engine_) {
        if (completion) RunLoop::main().post([completion] { completion(std::nullopt); });
        return;
    }
    auto* e = new Evaluation{std::move(completion)};
    webkit_web_view_evaluate_javascript(engine_->web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, engine_->cancellable, evaluated, e);
}

std::optional<std::string> WebView::evaluateJavaScriptSync(const std::string& script, compat::Nanos timeout) {
    if (!engine_) return std::nullopt;
    struct Slot {
        bool done = false;
        std::optional<std::string> text;
    };
    auto slot = std::make_shared<Slot>();
    // The answer is taken straight from GLib's callback here, not through a post, so the wait
    // ends as soon as it arrives.
    struct Direct {
        explicit Direct(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
        std::shared_ptr<Slot> slot;
        PumpUse pump;
    };
    auto* direct = new Direct(slot);
    webkit_web_view_evaluate_javascript(
        engine_->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, engine_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Direct> d(static_cast<Direct*>(data));
            d->slot->text = resultText(WEBKIT_WEB_VIEW(source), result);
            d->slot->done = true;
        },
        direct);
    // Both the program clock and the wall clock bound the wait, so a stopped test clock cannot
    // hang it.
    const auto programDeadline = compat::now() + timeout;
    const auto wallDeadline = std::chrono::steady_clock::now() + timeout;
    RunLoop& loop = RunLoop::main();
    std::weak_ptr<Engine> alive = engine_;
    while (!slot->done) {
        const bool glib = Pump::iterate();
        const size_t kit = loop.runUntilIdle();
        if (slot->done || alive.expired()) break;
        if (compat::now() >= programDeadline || std::chrono::steady_clock::now() >= wallDeadline) {
            vm_log_warning("WebView: a script gave no answer in time");
            break;
        }
        if (!glib && kit == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return slot->done ? slot->text : std::nullopt;
}

Image WebView::snapshot() const {
    if (!engine_) return {};
    Pump::iterate();
    engine_->copyFrame();
    return engine_->frame;
}

void WebView::setAcceptAllCookies(bool all) {
    if (!engineReady()) return;
    for (WebKitWebContext* context : {webkit_web_context_get_default(), Engine::deviceContext()}) {
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
        webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                                all ? WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS
                                                    : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    }
}

void WebView::layoutSubviews() {
    if (!engine_) return;
    const Size size = bounds().size;
    const int w = std::max(1, static_cast<int>(std::lround(size.width * engine_->renderScale)));
    const int h = std::max(1, static_cast<int>(std::lround(size.height * engine_->renderScale)));
    if (w == engine_->pixelWidth && h == engine_->pixelHeight) return;
    engine_->pixelWidth = w;
    engine_->pixelHeight = h;
    gtk_window_resize(GTK_WINDOW(engine_->window), w, h);
    gtk_widget_set_size_request(GTK_WIDGET(engine_->web), w, h);
    engine_->damaged = true;
}

void WebView::draw(Canvas& canvas, const Rect&) {
    if (!engine_) return;
    engine_->copyFrame();
    if (engine_->frame.isNull()) return;
    canvas.drawImage(engine_->frame, Rect{{0, 0}, engine_->frame.size()});
}

namespace {

// `text` as a double-quoted script string (a JSON string is one).
std::string scriptString(std::string_view text) { return compat::writeJson(compat::JsonValue(std::string(text))); }

std::string coordinate(double v) { return std::to_string(static_cast<int>(std::lround(v))); }

}  // namespace

void WebView::touchesBegan(const TouchSet& touches, const Event&) {
    if (!engine_ || touches.empty()) return;
    becomeFirstResponder();
    engine_->touchStart = engine_->touchLast = touches.front()->location(this);
    engine_->dragging = false;
}

void WebView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!engine_ || touches.empty()) return;
    const Point p = touches.front()->location(this);
    if (!engine_->dragging && std::hypot(p.x - engine_->touchStart.x, p.y - engine_->touchStart.y) > kDragSlop)
        engine_->dragging = true;
    if (engine_->dragging) {
        // The content follows the finger.
        engine_->runInput("window.scrollBy(" + coordinate(engine_->touchLast.x - p.x) + "," +
                          coordinate(engine_->touchLast.y - p.y) + ")");
    }
    engine_->touchLast = p;
}

void WebView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!engine_ || touches.empty()) return;
    if (!engine_->dragging) {
        const Point p = touches.front()->location(this);
        engine_->runInput("(function(x,y){var e=document.elementFromPoint(x,y);if(!e)return;"
                          "var o={bubbles:true,cancelable:true,clientX:x,clientY:y,view:window,button:0};"
                          "e.dispatchEvent(new MouseEvent('mousedown',o));"
                          "if(typeof e.focus==='function')e.focus();"
                          "e.dispatchEvent(new MouseEvent('mouseup',o));"
                          "if(typeof e.click==='function')e.click();else e.dispatchEvent(new MouseEvent('click',o));"
                          "})(" +
                          coordinate(p.x) + "," + coordinate(p.y) + ")");
    }
    engine_->dragging = false;
}

void WebView::insertText(std::string_view text) {
    if (!engine_ || text.empty()) return;
    engine_->runInput("document.execCommand('insertText',false," + scriptString(text) + ")");
}

void WebView::handleKey(Key key) {
    if (!engine_) return;
    switch (key) {
    case Key::Backspace: engine_->runInput("document.execCommand('delete')"); break;
    case Key::Return:
        engine_->runInput("(function(){var e=document.activeElement;if(!e)return;"
                          "var o={key:'Enter',code:'Enter',keyCode:13,which:13,bubbles:true,cancelable:true};"
                          "if(!e.dispatchEvent(new KeyboardEvent('keydown',o)))return;"
                          "e.dispatchEvent(new KeyboardEvent('keyup',o));"
                          "if(e.tagName==='TEXTAREA'){document.execCommand('insertLineBreak');return;}"
                          "if(e.form){if(e.form.requestSubmit)e.form.requestSubmit();else e.form.submit();}})()");
        break;
    case Key::SelectAll: engine_->runInput("document.execCommand('selectAll')"); break;
    case Key::Escape: engine_->runInput("if(document.activeElement)document.activeElement.blur()"); break;
    case Key::Left: engine_->runInput("getSelection().modify('move','backward','character')"); break;
    case Key::Right: engine_->runInput("getSelection().modify('move','forward','character')"); break;
    case Key::Home: engine_->runInput("getSelection().modify('move','backward','lineboundary')"); break;
    case Key::End: engine_->runInput("getSelection().modify('move','forward','lineboundary')"); break;
    case Key::Tab: break;
    }
}

}  // namespace kit
