// The web view on a private X server with the real engine: the navigation callbacks and their
// order, scripts (async, sync while the page's own timers run), the page's dialogs, the
// certificate decision against openssl s_server, time-outs, pixels and forwarded taps.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kit/Render.h"
#include "kit/RunLoop.h"
#include "kit/View.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "kit/SyntheticTouches.h"
#include "kit/Timer.h"
#include "test_peers.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or `limit` of real time passed.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 40s) {
    // A steady clock keeps the limit true to elapsed time even if the system's time of day is
    // changed during the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is asked before the clock, so one that already holds succeeds without
        // running the loop. A condition that never holds turns the call into a fixed wait during
        // which the loop keeps running; several tests use it that way and ignore the result.
        if (std::chrono::steady_clock::now() > end) return false;
        // Sleeps only when the loop had nothing to do, so work that is ready is not delayed and an
        // idle wait does not spin.
        if (kit::RunLoop::main().runUntilIdle() == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
}

kit::WebRequest request(const std::string& url, std::chrono::milliseconds timeout = {},
                        kit::TlsPolicy tls = kit::TlsPolicy::System, const std::string& ca = {}) {
    kit::WebRequest r;
    r.url = url;
    r.timeout = timeout;
    r.tls = tls;
    r.tlsCAFile = ca;
    return r;
}

// Writes each navigation callback down as a short word in order of arrival, so that a test can
// compare a whole sequence. Dialogs are kept apart from the navigation events, and a failure also
// leaves its error in lastError, which later successes do not clear.
struct Recorder : kit::WebViewDelegate {
    std::vector<std::string> events;
    kit::WebNavigationError lastError;
    std::vector<std::string> alerts;
    std::function<void(const std::string&, const std::string&, std::function<void(std::optional<std::string>)>)>
        onPrompt;
    bool refuseLinks = false;

    bool decidePolicyForNavigationAction(kit::WebView&, const kit::WebNavigationAction& a) override {
        // Logged before the answer is given, so a refused link still leaves its "policy-link"
        // behind.
        events.push_back(a.linkActivated ? "policy-link" : "policy");
        return !(refuseLinks && a.linkActivated);
    }
    void didStartProvisionalNavigation(kit::WebView&) override { events.push_back("start"); }
    void didCommitNavigation(kit::WebView&) override { events.push_back("commit"); }
    void didFinishNavigation(kit::WebView&) override { events.push_back("finish"); }
    void didFailProvisionalNavigation(kit::WebView&, const kit::WebNavigationError& e) override {
        events.push_back("fail-provisional");
        lastError = e;
    }
    void didFailNavigation(kit::WebView&, const kit::WebNavigationError& e) override {
        events.push_back("fail");
        lastError = e;
    }
    void runJavaScriptAlertPanel(kit::WebView&, const std::string& m, std::function<void()> done) override {
        alerts.push_back(m);
        // A page's script stands still inside alert() until it is answered, so the answer is given
        // at once.
        done();
    }
    void runJavaScriptTextInputPanel(kit::WebView&, const std::string& prompt, const std::string& def,
                                     std::function<void(std::optional<std::string>)> done) override {
        // Exactly one branch answers. With no handler set the prompt counts as dismissed, which
        // lets the page go on.
        if (onPrompt) onPrompt(prompt, def, std::move(done));
        else done(std::nullopt);
    }
    // Looks at the last event only. Events must be cleared before a new load, or the end of the
    // previous one would satisfy the wait at once.
    bool ended() const {
        return !events.empty() &&
               (events.back() == "finish" || events.back() == "fail" || events.back() == "fail-provisional");
    }
};

// Gives each test a fresh view and recorder on a shared X server. The recorder is declared before
// the view, so it is destroyed after it and the view's delegate pointer does not outlive its
// target here.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes the framework skip the test body but still run TearDown,
        // which therefore has to cope with a view that was never made.
        ASSERT_TRUE(testsupport::sharedXvfb().ok()) << "Xvfb is needed (scripts/install-deps)";
        ASSERT_TRUE(kit::WebView::available());
        web = std::make_shared<kit::WebView>();
        web->setFrame({0, 0, 320, 240});
        web->layoutIfNeeded();
        web->setNavigationDelegate(&rec);
    }
    void TearDown() override {
        // The pointer is also empty when a test dropped the view itself. Detaching matters when
        // something else still holds the view after the recorder is gone.
        if (web) web->setNavigationDelegate(nullptr);
    }
    // True means the load ended, and a failed load ends too. Tests to which the difference matters
    // look at the events or at the page itself.
    bool loadHtml(const std::string& html) {
        rec.events.clear();
        web->loadHTMLString(html);
        return spinUntil([&] { return rec.ended(); });
    }
    Recorder rec;
    std::shared_ptr<kit::WebView> web;
};

TEST_F(WebViewTest, ANavigationReportsPolicyStartCommitFinishInOrder) {
    ASSERT_TRUE(loadHtml("<title>T</title><p>hello</p>"));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"policy", "start", "commit", "finish"}));
    EXPECT_FALSE(web->isLoading());
    // The title is waited for on its own, since it need not be known yet when the navigation
    // finishes.
    EXPECT_TRUE(spinUntil([&] { return web->title() == "T"; }));
}

// Runs each script both ways and expects the same answer. Numbers and booleans come back as text,
// while undefined, null, a thrown value and an unknown function all come back as nothing.
TEST_F(WebViewTest, ScriptsAnswerTextOrNothing) {
    // After the C++ and the script escapes are undone, s holds both kinds of quote, one backslash
    // and a real line break, so damage to any of them on the way back shows.
    ASSERT_TRUE(loadHtml("<script>var s = 'it\\'s \"q\" \\\\ \\n end'; function f(){ throw 1; }</script>"));
    struct Case {
        const char* script;
        std::optional<std::string> want;
    } cases[] = {
        {"1 + 2", "3"},
        {"s", std::string("it's \"q\" \\ \n end")},
        {"f()", std::nullopt},
        {"undefined", std::nullopt},
        {"null", std::nullopt},
        {"noSuchFunction()", std::nullopt},
        {"true", "true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web->evaluateJavaScriptSync(c.script), c.want) << c.script;
        // The outer optional tells whether the callback has run, the inner one is its answer. With
        // a single optional, an answer of nothing would look like no answer yet.
        std::optional<std::optional<std::string>> async;
        web->evaluateJavaScript(c.script, [&](std::optional<std::string> t) { async = std::move(t); });
        ASSERT_TRUE(spinUntil([&] { return async.has_value(); })) << c.script;
        EXPECT_EQ(*async, c.want) << c.script;
    }
}

TEST_F(WebViewTest, ASynchronousEvaluationReturnsWhileThePageAndTheLoopKeepRunning) {
    ASSERT_TRUE(loadHtml("<script>var n = 0; setInterval(function(){ n++; }, 5);</script>"));
    const auto first = web->evaluateJavaScriptSync("n");
    ASSERT_TRUE(first);
    // The kit loop runs while a slow script is awaited...
    int kitTicks = 0;
    auto timer = kit::Timer::scheduled(std::chrono::milliseconds(2), true, [&](kit::Timer&) { ++kitTicks; });
    // The page is kept busy for 60 ms while a 2 ms timer waits in the kit loop. A tick counted
    // during this call shows that the synchronous form runs the loop instead of blocking it. Only
    // one tick is asked for, so a slow machine does not fail the test.
    const auto slow = web->evaluateJavaScriptSync("var t = Date.now(); while (Date.now() - t < 60) {} 'done'");
    timer->invalidate();
    EXPECT_EQ(slow, "done");
    EXPECT_GT(kitTicks, 0);
    // ...and the page's own timer goes on between synchronous reads.
    spinUntil([] { return false; }, 50ms);
    // The 50 ms wait above leaves room for several of the page's 5 ms ticks, so n must have grown
    // since the first read.
    const auto second = web->evaluateJavaScriptSync("n");
    ASSERT_TRUE(second);
    EXPECT_GT(std::stoi(*second), std::stoi(*first));
}

TEST_F(WebViewTest, ASilentScriptTimesOutWithNothing) {
    ASSERT_TRUE(loadHtml("<p>x</p>"));
    const auto start = std::chrono::steady_clock::now();
    // The promise never settles, so only the 200 ms limit can end the call. The bound of 5 s below
    // is loose on purpose: it shows that the limit was applied without measuring how exactly.
    EXPECT_EQ(web->evaluateJavaScriptSync("new Promise(function(){})", 200ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(WebViewTest, AlertAndPromptReachTheDelegateAndAnswerThePage) {
    // Answers one prompt and dismisses the other. The default text is part of the answer, so
    // "abc-typed" shows that both the prompt and its default reached the delegate.
    rec.onPrompt = [](const std::string& prompt, const std::string& def, auto done) {
        done(prompt == "Password?" ? std::optional<std::string>(def + "-typed") : std::nullopt);
    };
    ASSERT_TRUE(loadHtml("<script>alert('hello \\u00e9');"
                         "var got = prompt('Password?', 'abc'); var none = prompt('Other', 'x');</script>"));
    ASSERT_TRUE(spinUntil([&] { return !rec.alerts.empty(); }));
    EXPECT_EQ(rec.alerts, (std::vector<std::string>{"hello \xc3\xa9"}));
    EXPECT_EQ(web->evaluateJavaScriptSync("got"), "abc-typed");
    // A dismissed prompt gives the page null. A bare null would come back as nothing, just like a
    // failed script, so String() makes it a text that can be told apart.
    EXPECT_EQ(web->evaluateJavaScriptSync("String(none)"), "null");
}

TEST_F(WebViewTest, ThePagePixelsReachTheSnapshot) {
    ASSERT_TRUE(loadHtml("<body style='margin:0;background:#ff0000'></body>"));
    kit::Image shot;
    // The picture may come later than the finish callback, so the snapshot is taken again until it
    // shows red. The colour limits leave room for small differences in rendering.
    ASSERT_TRUE(spinUntil([&] {
        shot = web->snapshot();
        if (shot.isNull()) return false;
        const auto px = shot.pixel(10, 10);
        return px.r > 200 && px.g < 50 && px.b < 50;
    }));
    EXPECT_NEAR(shot.size().width, 320, 1);
    // The view draws them where it stands in its parent.
    auto parent = std::make_shared<kit::View>();
    parent->setFrame({0, 0, 400, 300});
    parent->setBackgroundColor(kit::Color::white());
    web->setFrame({40, 30, 320, 240});
    parent->addSubview(web);
    const kit::Image drawn = kit::renderToImage(*parent, 1);
    // The view starts at (40, 30), so (50, 40) lies 10 inside its corner and must be red, while
    // (10, 10) shows the parent's white.
    const auto inside = drawn.pixel(50, 40), outside = drawn.pixel(10, 10);
    EXPECT_TRUE(inside.r > 200 && inside.g < 50) << int(inside.r) << "," << int(inside.g);
    EXPECT_TRUE(outside.r > 200 && outside.g > 200);
    // The fixture keeps the view longer than this local parent lives, so it is taken out first.
    web->removeFromSuperview();
}

TEST_F(WebViewTest, ATapReachesThePageAsAClick) {
    // The window has the size of the view and the view sits at its corner, so window points and
    // page points are the same numbers.
    auto window = std::make_shared<kit::Window>(kit::Rect{0, 0, 320, 240});
    window->addSubview(web);
    window->makeKeyAndVisible();
    ASSERT_TRUE(loadHtml("<body style='margin:0'><button id=b style='width:320px;height:240px' "
                         "onclick='window.clicked=(window.clicked||0)+1'>tap</button></body>"));
    kit::SyntheticTouches fingers(*window);
    fingers.tap({160, 120});
    // Until the click arrives the expression reads "undefined", so the wait ends only when the
    // page has counted one.
    ASSERT_TRUE(spinUntil([&] { return web->evaluateJavaScriptSync("String(window.clicked)") == "1"; }, 5s));
    // Typing goes to the field a tap focused.
    ASSERT_TRUE(loadHtml("<body style='margin:0'><input id=f style='width:300px;height:100px'></body>"));
    fingers.tap({100, 50});
    // Nothing here reports that the field took the focus, so the tap is given a fixed 100 ms
    // before typing starts.
    spinUntil([] { return false; }, 100ms);
    // The field goes from a"'b to a"' and then to a"'c. Both kinds of quote are typed to show that
    // they reach the page unchanged.
    web->insertText("a\"'b");
    web->handleKey(kit::Key::Backspace);
    web->insertText("c");
    ASSERT_TRUE(spinUntil([&] { return web->evaluateJavaScriptSync("document.getElementById('f').value") == "a\"'c"; }, 5s))
        << web->evaluateJavaScriptSync("document.getElementById('f').value").value_or("(none)");
    web->removeFromSuperview();
}

TEST_F(WebViewTest, ARefusedLinkIsNotFollowed) {
    ASSERT_TRUE(loadHtml("<a id=a href='about:blank#next'>next</a>"));
    rec.refuseLinks = true;
    rec.events.clear();
    web->evaluateJavaScript("document.getElementById('a').click()");
    ASSERT_TRUE(spinUntil([&] { return !rec.events.empty(); }));
    // Gives a link that was followed after all the time to report its start, which would then show
    // as a second event.
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"policy-link"}));
}

// A listener that accepts and never answers (or, not listening, refuses).
struct SilentListener {
    int fd = -1;
    int port = 0;
    explicit SilentListener(bool listens = true) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which lets the system choose a free one; getsockname below reads back
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The system completes connections for a listening socket by itself, so a client gets
        // through and then waits, though accept is never called.
        if (listens) ::listen(fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
};

// None of these loads gets as far as a commit, so each must end as a provisional failure, and the
// code must tell a time-out from a network error. Both sockets live to the end of the test to keep
// their ports in that state.
TEST_F(WebViewTest, LoadsThatFailOrStallEndWithTheirReason) {
    SilentListener silent;
    // Bound and not listening: connections are refused, and no other process takes the port.
    SilentListener refusing(false);
    const int closedPort = refusing.port;
    struct Case {
        std::string url;
        std::chrono::milliseconds timeout;
        kit::WebError want;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(silent.port) + "/", 300ms, kit::WebError::TimedOut},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 5000ms, kit::WebError::Network},
        {"file:///no/such/page.htm", 5000ms, kit::WebError::Network},
    };
    for (const auto& c : cases) {
        rec.events.clear();
        // Only the silent server has the short limit. The other two have 5 s, so that their real
        // error arrives well before a time-out could replace it.
        web->load(request(c.url, c.timeout));
        ASSERT_TRUE(spinUntil([&] { return rec.ended(); })) << c.url;
        EXPECT_EQ(rec.events.back(), "fail-provisional") << c.url;
        EXPECT_EQ(rec.lastError.code, c.want) << c.url;
    }
    // The engine's own cancellation of the stalled load reports nothing more.
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(rec.events.back(), "fail-provisional");
}

// openssl s_server with a certificate of the test CA, answering every request with a page.
class TlsServer {
public:
    explicit TlsServer(const std::string& cert, const std::string& key) {
        SilentListener probe;  // a free port
        port_ = probe.port;
        ::close(probe.fd);
        // The descriptor is already closed, so it must be from here on gone from the probe too:
        // its destructor would otherwise close whatever had been given the same number since.
        probe.fd = -1;
        server_ = std::make_unique<testpeers::Child>(std::vector<std::string>{
            "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert, "-key", key,
            "-www"});
        // Ready once it says so; a probe connection would hold the one connection it serves.
        if (!server_->waitForLine([](const std::string& l) { return l.find("ACCEPT") != std::string::npos; }))
            port_ = 0;
    }
    // Gives 0 when the server ended or stayed silent without announcing that it accepts
    // connections.
    int port() const { return port_; }

private:
    int port_ = 0;
    std::unique_ptr<testpeers::Child> server_;
};

// A self-signed certificate for the loopback address, made in the test's temporary folder.
std::pair<std::string, std::string> selfSigned() {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string cert = dir + "/self.pem", key = dir + "/self.key";
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                                key + "' -out '" + cert +
                                "' -days 2 -subj /CN=device -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return {cert, key};
}

TEST_F(WebViewTest, CertificatesAreJudgedByThePagesPolicy) {
    const std::string& pki = testsupport::testPki();
    ASSERT_FALSE(pki.empty());
    const auto self = selfSigned();
    const std::string selfCert = self.first, selfKey = self.second;
    ASSERT_FALSE(selfCert.empty());
    // openssl s_server serves one connection at a time and the engine may keep a refused one
    // open, so each case against it has a server of its own (all live to the end: no address
    // is used twice).
    std::vector<std::unique_ptr<TlsServer>> servers;
    // Starts another server on each call and returns its address. The table below calls it while
    // it is being filled, so all its servers are up before the first load.
    auto device = [&] {
        // The server itself lives on the heap, so the reference stays good when the vector grows.
        const TlsServer& server = *servers.emplace_back(std::make_unique<TlsServer>(selfCert, selfKey));
        return "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    };
    // The account service's stand-in answers several connections (the refused try, the retry).
    testsupport::DevSim account(testsupport::httpsScenario(
        "account", R"([{"path": "/", "content_type": "text/html", "body": "<p>account</p>"}])"));
    ASSERT_TRUE(account.ok()) << account.error();
    const std::string accountUrl = "https://127.0.0.1:" + std::to_string(account.port("account")) + "/";
    struct Case {
        const char* what;
        std::string url;
        kit::TlsPolicy policy;
        std::string ca;
        bool loads;
    } cases[] = {
        // Refusals first: a certificate an account page accepted stays accepted for its host.
        {"self-signed, system trust", device(), kit::TlsPolicy::System, "", false},
        {"self-signed, account page", device(), kit::TlsPolicy::TrustedCA, pki + "/ca.pem", false},
        {"account page, unrelated CA", accountUrl, kit::TlsPolicy::TrustedCA, pki + "/other-ca.pem", false},
        {"self-signed, device page", device(), kit::TlsPolicy::AnyCertificate, "", true},
        {"account page, our CA", accountUrl, kit::TlsPolicy::TrustedCA, pki + "/ca.pem", true},
    };
    for (const auto& c : cases) {
        rec.events.clear();
        web->load(request(c.url, c.loads ? 30s : 15s, c.policy, c.ca));
        ASSERT_TRUE(spinUntil([&] { return rec.ended(); })) << c.what;
        if (c.loads) {
            EXPECT_EQ(rec.events.back(), "finish") << c.what << ": " << rec.lastError.message;
            // Accepting a certificate may take a second try at the connection; the delegate must
            // still see one start only.
            EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "start"), 1) << c.what;
        } else {
            // Never loaded: refused for its certificate, or (seen once under a heavily loaded
            // machine) the handshake after a refusal outlived the request's time-out.
            EXPECT_EQ(rec.events.back(), "fail-provisional") << c.what;
            EXPECT_TRUE(rec.lastError.code == kit::WebError::Tls || rec.lastError.code == kit::WebError::TimedOut)
                << c.what << ": " << rec.lastError.message;
        }
    }
}

TEST_F(WebViewTest, ANewerLoadCancelsTheOneRunning) {
    SilentListener silent;
    web->load(request("http://127.0.0.1:" + std::to_string(silent.port) + "/"));
    // The first load has to be under way, or there would be nothing to cancel. It has no time-out
    // set and its server never answers, so it does not end by itself before the second one begins.
    ASSERT_TRUE(spinUntil([&] { return !rec.events.empty() && rec.events.back() == "start"; }));
    rec.events.clear();
    web->loadHTMLString("<p>second</p>");
    ASSERT_TRUE(spinUntil([&] { return !rec.events.empty() && rec.events.back() == "finish"; }));
    // The old load's end is reported before anything of the new one, and as provisional, because
    // it never committed.
    EXPECT_EQ(rec.events.front(), "fail-provisional");
    EXPECT_EQ(rec.lastError.code, kit::WebError::Cancelled);
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "fail-provisional"), 1);
}

// A page kept to its folder reads its own files and none beside it, not even in a folder whose
// name begins like its own; without the rule the same page reads them all.
TEST_F(WebViewTest, APageKeptToItsFolderReadsNoFileOutside) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart, and the removal below clears what an
    // earlier run with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("vm-webfolder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "page" / "sub");
    fs::create_directories(root / "page-b");
    auto write = [](const fs::path& p, const std::string& text) {
        std::FILE* f = std::fopen(p.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    // The request is synchronous, so one evaluation gives the result. An exception and an empty
    // answer both become 'nothing', so it does not matter in which way the engine refuses.
    write(root / "page" / "index.htm",
          "<script>function readFile(u){try{var x=new XMLHttpRequest();x.open('GET',u,false);x.send();"
          "return x.responseText||'nothing';}catch(e){return 'nothing';}}</script>");
    write(root / "page" / "sub" / "own.txt", "own");
    write(root / "page-b" / "near.txt", "near");
    write(root / "outside.txt", "outside");
    // The third file is the telling one: "page-b" begins with "page", so a rule that compared only
    // the beginnings of the paths would let it through.
    const struct {
        const char* file;
        const char* kept;  // the answer with the folder rule
        const char* open;  // without it
    } cases[] = {
        {"sub/own.txt", "own", "own"},
        {"../outside.txt", "nothing", "outside"},
        {"../page-b/near.txt", "nothing", "near"},
    };
    for (bool kept : {true, false}) {
        kit::WebViewSettings settings;
        // On in both rounds, so that the folder is the only difference between them.
        settings.allowFileAccessFromFileURLs = true;
        if (kept) settings.fileAccessFolder = (root / "page").string();
        // Settings are given when a view is made, so each round needs a new one. The old view is
        // detached first, to keep its last reports out of the new round's events.
        web->setNavigationDelegate(nullptr);
        web = std::make_shared<kit::WebView>(settings);
        web->setNavigationDelegate(&rec);
        rec.events.clear();
        web->load(request("file://" + (root / "page" / "index.htm").string()));
        ASSERT_TRUE(spinUntil([&] { return rec.ended(); }));
        ASSERT_EQ(rec.events.back(), "finish");
        for (const auto& c : cases)
            EXPECT_EQ(web->evaluateJavaScriptSync(std::string("readFile('") + c.file + "')"),
                      std::string(kept ? c.kept : c.open))
                << c.file << (kept ? " kept" : " open");
    }
    fs::remove_all(root);
}

// The delegate lets go of the fixture's view in the middle of a callback from that same view, with
// a script still unanswered. The event list must stop at the commit, with neither a finish nor a
// failure after it.
TEST_F(WebViewTest, AViewDroppedFromItsOwnCallbackGoesQuietly) {
    struct Dropper : Recorder {
        std::shared_ptr<kit::WebView>* holder = nullptr;
        void didCommitNavigation(kit::WebView& v) override {
            // Recorded before the reset; afterwards the view may be gone, so v is not used again.
            Recorder::didCommitNavigation(v);
            holder->reset();
        }
    } dropper;
    dropper.holder = &web;
    web->setNavigationDelegate(&dropper);
    std::optional<std::optional<std::string>> pending;
    web->loadHTMLString("<p>x</p>");
    // The promise would settle only after 300 ms, which keeps the evaluation open while the page
    // commits and the view is dropped.
    web->evaluateJavaScript("new Promise(function(r){ setTimeout(function(){ r('late'); }, 300); })",
                            [&](std::optional<std::string> t) { pending = std::move(t); });
    ASSERT_TRUE(spinUntil([&] { return !web; }));
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(dropper.events, (std::vector<std::string>{"policy", "start", "commit"}));
}

}  // namespace
