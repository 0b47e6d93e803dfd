/*
 * Exercises kit::URLSession against throwaway peers on the loopback interface and checks what a
 * completion carries: status, body, final URL, error code and calling thread. A Python echo server
 * answers the plain HTTP cases, a listener that never replies keeps tasks open for the timeout and
 * cancellation cases, and openssl s_server answers the HTTPS case. Requests usually come from
 * get() and pass through start() or fetch(), where the completion handler fulfils a promise and
 * the test waits on its future. Proxy variables are cleared before a session is made, and a peer
 * must have its port, or have accepted the client, before a test relies on it.
 */
#include "kit/URLSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "compat/Log.h"
#include "compat/Poll.h"
#include "kit/TestClock.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kit::URLErrorCode;
using testpeers::Child;
using testpeers::shell;
using testpeers::TempDir;

// The session honours proxy settings from the environment; these tests talk to loopback only.
void clearProxies() {
    // Both spellings go because environment names are case-sensitive. unsetenv changes the whole
    // process, so the variables stay gone for the tests that follow.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(name);
}

int portAfter(const std::optional<std::string>& line) {
    if (!line) return 0;
    const size_t colon = line->rfind(':'), space = line->rfind(' ');
    const size_t at = line->rfind("PORT ") == 0 ? space : colon;
    return at == std::string::npos ? 0 : std::atoi(line->c_str() + at + 1);
}

class EchoPeer {
public:
    // Blocks until the server has printed its port, so url() is usable once the constructor
    // returns; without that line port_ ends as 0. The script path is relative, so the test has to
    // run from the directory that holds peers/.
    EchoPeer() : child_({"/usr/bin/python3", "peers/http_echo.py"}) {
        port_ = portAfter(child_.waitForLine([](const std::string& l) { return l.rfind("PORT ", 0) == 0; }));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    Child child_;
    int port_ = 0;
};

// A listener that takes connections and never answers.
class SilentPeer {
public:
    // The zeroed address asks for port 0, so the kernel picks a free one and parallel test runs do
    // not collide.
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        // getsockname overwrites the requested port 0 with the one assigned, in network byte
        // order, hence the ntohs below.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Accepted sockets stay open until here; closing one earlier would end the client's wait and
    // spoil the timeout and cancellation cases.
    ~SilentPeer() {
        for (int fd : accepted_) ::close(fd);
        ::close(fd_);
    }
    // Waits (real time) for a client to connect.
    bool accept() {
        // The poll bounds the wait at 10 s, so a client that never connects fails the test instead
        // of blocking it in accept4.
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) != 1) return false;
        accepted_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
        return accepted_.back() >= 0;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

struct Completed {
    kit::URLResult result;
    std::thread::id thread;
};

// Creates and resumes a task whose result arrives through the returned future. The handler shares
// ownership of the promise, so the promise survives this function's return. set_value throws on a
// second call, so a task may complete only once.
std::future<Completed> start(kit::URLSession& session, kit::URLRequest request,
                             std::shared_ptr<kit::URLSessionDataTask>* task = nullptr) {
    auto promise = std::make_shared<std::promise<Completed>>();
    auto t = session.dataTask(std::move(request), [promise](const kit::URLResult& r) {
        promise->set_value(Completed{r, std::this_thread::get_id()});
    });
    t->resume();
    if (task) *task = t;
    return promise->get_future();
}

// The 20 s bound is longer than the 10 s request timeout set by get(), so a stalled request
// normally comes back as the session's own error first.
kit::URLResult fetch(kit::URLSession& session, kit::URLRequest request) {
    auto future = start(session, std::move(request));
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    return future.get().result;
}

kit::URLRequest get(const std::string& url) {
    kit::URLRequest request;
    request.url = url;
    request.timeoutInterval = 10s;
    return request;
}

TEST(URLSession, DataTasksOverHTTP) {
    clearProxies();
    EchoPeer peer;
    ASSERT_GT(peer.port(), 0);
    kit::URLSession session;

    auto plain = start(session, get(peer.url("/echo")));
    ASSERT_EQ(plain.wait_for(20s), std::future_status::ready);
    const Completed done = plain.get();
    EXPECT_NE(done.thread, std::this_thread::get_id()) << "completions run on the session's worker";
    EXPECT_FALSE(done.result.error) << done.result.error.message;
    EXPECT_EQ(done.result.response.statusCode, 200);
    // The empty cache-control field shows that the default policy sends no such header; the reload
    // policy further down sends no-cache.
    EXPECT_EQ(done.result.data, "method=GET\ncache-control=\nx-test=\nbody=");
    EXPECT_EQ(done.result.response.header("x-peer"), "echo");

    kit::URLRequest post = get(peer.url("/echo"));
    post.httpMethod = "POST";
    // The explicit length keeps the embedded zero byte: 6 bytes before it, the zero, then 3 for
    // "two" make 10. Without it the string would end after "b=".
    post.httpBody = std::string("a=1&b=\0two", 10);
    post.headers = {{"X-Test", "yes"}};
    post.cachePolicy = kit::URLCachePolicy::ReloadIgnoringLocalCacheData;
    EXPECT_EQ(fetch(session, post).data, "method=POST\ncache-control=no-cache\nx-test=yes\nbody=" + post.httpBody);

    const auto missing = fetch(session, get(peer.url("/status/404")));
    EXPECT_FALSE(missing.error) << "an HTTP status is an answer, not an error";
    EXPECT_EQ(missing.response.statusCode, 404);
    EXPECT_EQ(missing.data, "status 404");

    const auto moved = fetch(session, get(peer.url("/redirect")));
    EXPECT_EQ(moved.response.statusCode, 200);
    // The response names the address reached after the redirect, not the one requested.
    EXPECT_EQ(moved.response.url, peer.url("/echo"));

    const auto sync = session.sendSynchronousRequest(get(peer.url("/big?n=100000")));
    EXPECT_FALSE(sync.error);
    EXPECT_EQ(sync.data.size(), 100000u);
}

TEST(URLSession, RefusesAResponseLargerThanTheLimit) {
    clearProxies();
    EchoPeer peer;
    kit::URLSessionConfiguration configuration;
    // The limit is inclusive: a body of 1000 bytes passes and one of 1001 is refused.
    configuration.maximumResponseBytes = 1000;
    kit::URLSession session(configuration);
    compat::LogCapture log;
    EXPECT_FALSE(fetch(session, get(peer.url("/big?n=1000"))).error);
    EXPECT_EQ(fetch(session, get(peer.url("/big?n=1001"))).error.code, URLErrorCode::ResponseTooLarge);
}

TEST(URLSession, FailuresAnswerTheirErrorCodes) {
    clearProxies();
    int closedPort;
    {
        SilentPeer gone;  // a port that was listening and is closed again
        // atoi stops at the trailing slash of the URL. The closing brace then destroys the
        // listener, so a connection to this port is refused.
        closedPort = std::atoi(gone.url().substr(gone.url().rfind(':') + 1).c_str());
    }
    // Each row fails for a different reason and must keep its own code. The .invalid domain is
    // reserved and never resolves, so the unknown-host row needs no particular network.
    struct Case {
        const char* what;
        std::string url;
        URLErrorCode expected;
    } cases[] = {
        {"nobody listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/", URLErrorCode::CannotConnectToHost},
        {"not a URL", "http://[::1", URLErrorCode::BadURL},
        {"another scheme", "file:///etc/passwd", URLErrorCode::UnsupportedURL},
        {"unknown host", "http://no-such-host.invalid/", URLErrorCode::CannotFindHost},
    };
    kit::URLSession session;
    compat::LogCapture log;
    for (const auto& c : cases) {
        const auto result = fetch(session, get(c.url));
        EXPECT_EQ(result.error.code, c.expected) << c.what << ": " << result.error.message;
        EXPECT_TRUE(result.data.empty()) << c.what;
    }
}

TEST(URLSession, TimesOutOnTheProgramClock) {
    clearProxies();
    SilentPeer peer;
    kit::TestClock clock;
    kit::URLSession session;
    kit::URLRequest request = get(peer.url());
    request.timeoutInterval = 5s;
    compat::LogCapture log;
    auto future = start(session, request);
    // The connection must exist before the clock moves, so that the elapsed time counts against a
    // request already waiting for its answer.
    ASSERT_TRUE(peer.accept());
    clock.advance(4s);
    EXPECT_EQ(future.wait_for(200ms), std::future_status::timeout) << "not yet idle for 5 s";
    // 4 s plus 2 s makes 6 s on the test clock, past the 5 s limit, while little real time has
    // passed.
    clock.advance(2s);
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get().result.error.code, URLErrorCode::TimedOut);
}

TEST(URLSession, CancelAndClosingEndTasksWithCancelled) {
    clearProxies();
    SilentPeer peer;
    auto session = std::make_unique<kit::URLSession>();
    std::shared_ptr<kit::URLSessionDataTask> task;
    auto cancelled = start(*session, get(peer.url()), &task);
    ASSERT_TRUE(peer.accept());
    task->cancel();
    ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(cancelled.get().result.error.code, URLErrorCode::Cancelled);
    EXPECT_EQ(task->state(), kit::URLSessionDataTask::State::Completed);

    // A task never resumed completes as cancelled too.
    std::promise<URLErrorCode> never;
    // The handler refers to the local promise, which is sound because get() below waits for the
    // completion before the scope ends.
    auto idle = session->dataTask(get(peer.url()), [&](const kit::URLResult& r) { never.set_value(r.error.code); });
    idle->cancel();
    EXPECT_EQ(never.get_future().get(), URLErrorCode::Cancelled);

    auto underWay = start(*session, get(peer.url()));
    ASSERT_TRUE(peer.accept());
    session.reset();  // waits for the task it cancels
    // A zero wait proves that destroying the session had already delivered the completion.
    ASSERT_EQ(underWay.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(underWay.get().result.error.code, URLErrorCode::Cancelled);
}

// A test CA and a server certificate for "localhost" made with openssl, served by s_server.
class TlsPeer {
public:
    // The chain makes a self-signed CA, a server key and request, and a certificate signed by that
    // CA for the name localhost only. The first failing step ends it, leaving port_ at 0 for the
    // test's ASSERT_GT to catch.
    TlsPeer() {
        const std::string d = dir_.path().string();
        // -nodes leaves the keys unencrypted, so s_server starts without asking for a passphrase.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        made_ = shell("cd '" + d + "' && openssl req -x509 " + ec +
                      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Vistamoor Test CA' 2>/dev/null && "
                      "openssl req " + ec + " -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null && "
                      "printf 'subjectAltName=DNS:localhost\\n' > ext && "
                      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                      "-days 2 -extfile ext 2>/dev/null") == 0;
        if (!made_) return;
        // Port 0 again lets the system choose, and the ACCEPT line reports the choice. -www
        // answers a request with a status page, in which the test looks for "s_server".
        server_ = std::make_unique<Child>(std::vector<std::string>{
            "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", d + "/server.pem", "-key", d + "/server.key",
            "-www"});
        port_ = portAfter(server_->waitForLine([](const std::string& l) { return l.rfind("ACCEPT", 0) == 0; }));
    }
    int port() const { return port_; }
    fs::path caFile() const { return dir_ / "ca.pem"; }

private:
    // Declared before server_ and therefore destroyed after it, so the certificate files outlast
    // the process using them.
    TempDir dir_;
    bool made_ = false;
    std::unique_ptr<Child> server_;
    int port_ = 0;
};

TEST(URLSession, HTTPSVerifiesThePeerAgainstTheAnchorsInForce) {
    clearProxies();
    TlsPeer peer;
    ASSERT_GT(peer.port(), 0);
    const std::string byName = "https://localhost:" + std::to_string(peer.port()) + "/";
    const std::string byAddress = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
    std::ifstream in(peer.caFile());
    std::stringstream pem;
    pem << in.rdbuf();

    // The same CA is supplied once as a file path and once as PEM text; both must be accepted as
    // anchors.
    kit::URLSessionConfiguration withFile, withPem;
    withFile.caFile = peer.caFile().string();
    withPem.caPem = pem.str();
    kit::URLSession system, trustingFile(withFile), trustingPem(withPem);
    compat::LogCapture log;

    const auto trusted = fetch(trustingFile, get(byName));
    EXPECT_FALSE(trusted.error) << trusted.error.message;
    EXPECT_EQ(trusted.response.statusCode, 200);
    EXPECT_NE(trusted.data.find("s_server"), std::string::npos);
    EXPECT_FALSE(fetch(trustingPem, get(byName)).error);

    EXPECT_EQ(fetch(system, get(byName)).error.code, URLErrorCode::ServerCertificateUntrusted)
        << "the test CA is not among the system's anchors";
    EXPECT_EQ(fetch(trustingFile, get(byAddress)).error.code, URLErrorCode::ServerCertificateUntrusted)
        << "the certificate does not name the address";
}

}  // namespace
