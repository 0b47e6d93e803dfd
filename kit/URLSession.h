// URL loading over libcurl: HTTP and HTTPS data tasks whose completions run on the session's
// worker thread. TLS peers are always verified (the system's trust anchors, or the ones the
// configuration names). Time-outs are idle time on the program clock: a request times out when
// nothing moves for its time-out interval.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compat/Clock.h"

namespace kit {

enum class URLCachePolicy {
    UseProtocolCachePolicy,
    // Ask for a fresh answer: the session keeps no cache of its own, and the request carries
    // "Cache-Control: no-cache" so no cache on the way answers it either.
    ReloadIgnoringLocalCacheData,
};

struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string httpBody;
    URLCachePolicy cachePolicy = URLCachePolicy::UseProtocolCachePolicy;
    // Idle time after which the request fails with TimedOut; zero or less takes the session's.
    compat::Nanos timeoutInterval{0};
};

enum class URLErrorCode {
    None = 0,
    Cancelled,
    BadURL,
    UnsupportedURL,
    TimedOut,
    CannotFindHost,
    CannotConnectToHost,
    NetworkConnectionLost,
    SecureConnectionFailed,
    ServerCertificateUntrusted,
    ResponseTooLarge,
    Unknown,
};

struct URLError {
    URLErrorCode code = URLErrorCode::None;
    std::string message;
    explicit operator bool() const { return code != URLErrorCode::None; }
};

struct URLResponse {
    long statusCode = 0;  // HTTP status; 0 when no response arrived
    std::string url;      // after redirects
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct URLResult {
    URLError error;
    URLResponse response;
    std::string data;  // the body
};

struct URLSessionConfiguration {
    compat::Nanos timeoutIntervalForRequest = std::chrono::seconds(60);
    std::string caFile;  // PEM file of trust anchors to use instead of the system's
    std::string caPem;   // PEM text of trust anchors to use instead of the system's
    size_t maximumResponseBytes = size_t(64) << 20;
};

class URLSession;

class URLSessionDataTask {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    // Any thread. Starts the task; later calls do nothing.
    void resume();
    // Any thread. The completion runs with Cancelled unless the task completed already.
    void cancel();
    State state() const;
    uint64_t taskIdentifier() const { return identifier_; }

    struct Shared;
    URLSessionDataTask(std::shared_ptr<Shared> shared, uint64_t identifier)
        : shared_(std::move(shared)), identifier_(identifier) {}

private:
    std::shared_ptr<Shared> shared_;
    uint64_t identifier_;
};

class URLSession {
public:
    using Completion = std::function<void(const URLResult& result)>;

    explicit URLSession(URLSessionConfiguration configuration = {});
    // Cancels the tasks under way (their completions run, with Cancelled) and waits for them.
    // Not from a completion of this session.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The program's session with the default configuration; never destroyed.
    static URLSession& shared();

    const URLSessionConfiguration& configuration() const { return configuration_; }

    // Any thread. A suspended task; `completion` runs once, on the session's worker thread.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, Completion completion);
    // Any thread but the session's worker: runs the request and waits for its result.
    URLResult sendSynchronousRequest(URLRequest request);
    // Any thread. Cancels every task started or waiting.
    void cancelAll();

    struct Engine;

private:
    URLSessionConfiguration configuration_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace kit
