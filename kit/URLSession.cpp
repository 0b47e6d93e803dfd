/*
 * Runs HTTP transfers over libcurl, with one worker thread at a time per session driving its tasks
 * through a multi handle. resume() and cancel() change the task's state, then queue it or wake the
 * worker. The worker starts transfers, gathers headers and body through curl's callbacks, watches
 * the idle deadlines and hands results to the completions. The engine's mutex guards the queue,
 * the flags and each task's state, while curl handles and growing results belong to the worker.
 * The worker leaves when it has no tasks, and the next submitted task starts a new one.
 */
#include "kit/URLSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <thread>

#include "compat/Log.h"

namespace kit {

namespace {

using namespace std::chrono_literals;

// Under a manual clock the worker polls in short real slices, so a test that moves the clock
// sees time-outs at once.
constexpr auto kManualClockSlice = 10ms;
// Upper bound of one sleep in the worker; curl_multi_wakeup() ends a sleep sooner when a task is
// added or cancelled.
constexpr auto kLongestPoll = 1000ms;

// Folds curl's codes into the session's own. The text curl left in the error buffer is preferred
// as the message; when that is null or empty, curl's general text for the code stands in. CURLE_OK
// answers a default-made error.
URLError errorForCurlCode(CURLcode code, const char* detail) {
    URLError error;
    switch (code) {
    case CURLE_OK: return error;
    case CURLE_URL_MALFORMAT: error.code = URLErrorCode::BadURL; break;
    case CURLE_UNSUPPORTED_PROTOCOL: error.code = URLErrorCode::UnsupportedURL; break;
    case CURLE_OPERATION_TIMEDOUT: error.code = URLErrorCode::TimedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: error.code = URLErrorCode::CannotFindHost; break;
    case CURLE_COULDNT_CONNECT: error.code = URLErrorCode::CannotConnectToHost; break;
    case CURLE_PEER_FAILED_VERIFICATION: error.code = URLErrorCode::ServerCertificateUntrusted; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND: error.code = URLErrorCode::SecureConnectionFailed; break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: error.code = URLErrorCode::NetworkConnectionLost; break;
    default: error.code = URLErrorCode::Unknown; break;
    }
    error.message = detail && *detail ? detail : curl_easy_strerror(code);
    return error;
}

// The sizes are compared first because std::equal gets no end for the second range. The casts
// matter too: tolower() is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Header lines arrive from curl with their line ending, so the tail is cleared of CR and LF as
    // well as blanks.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Looks through the headers in the order they arrived, so of a repeated name the first value is
// the answer.
std::optional<std::string> URLResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

// What the task object and the engine have in common. The engine's queue and active list hold it
// by shared_ptr, so a transfer goes on after the caller drops the task object. It refers back to
// the engine weakly, so a task that is kept does not keep the engine alive.
struct URLSessionDataTask::Shared {
    std::weak_ptr<URLSession::Engine> engine;
    URLRequest request;
    URLSession::Completion completion;
    // Guarded by the engine's mutex.
    State state = State::Suspended;
    // Stays apart from state because the worker looks for it at two points: in the active list on
    // each round, and just before a queued task is started.
    bool cancelRequested = false;
    // The worker's own.
    CURL* easy = nullptr;
    // curl does not copy this list, so it has to last as long as the easy handle; complete() frees
    // it after the handle.
    curl_slist* headerList = nullptr;
    URLResult result;
    compat::Nanos idleLimit{0};
    // Moved to idleLimit from now whenever bytes travel, so it bounds silence and not the whole
    // transfer: with a limit of 60 s, a ten-minute download goes through as long as it never
    // pauses for 60 s.
    compat::Nanos deadline{0};
    curl_off_t lastDown = 0, lastUp = 0;
    bool tooLarge = false;
    size_t maximumBytes = 0;
    // curl writes into this buffer for as long as the handle lives, which is why it belongs to the
    // task and not to a function.
    char errorText[CURL_ERROR_SIZE] = {};
};

using TaskShared = URLSessionDataTask::Shared;

// Needs to be held by a shared_ptr: the detached worker takes a share of its own, so the engine
// lasts until run() has returned even when the session object is gone by then.
struct URLSession::Engine : std::enable_shared_from_this<URLSession::Engine> {
    explicit Engine(URLSessionConfiguration c) : configuration(std::move(c)) {
        static std::once_flag once;
        // curl's global set-up has to come before its other calls and is done once, however many
        // sessions are made.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
    }
    ~Engine() { curl_multi_cleanup(multi); }

    const URLSessionConfiguration configuration;
    CURLM* multi = nullptr;
    std::mutex mutex;  // guards the fields below and each task's state
    std::deque<std::shared_ptr<TaskShared>> incoming;
    // Asks for one sweep over everything the worker holds. The worker clears it as it reads it, so
    // tasks submitted later are not affected.
    bool cancelActive = false;
    bool closing = false;
    bool workerRunning = false;
    compat::CondVar workerLeft;
    std::thread::id workerId;
    // The worker's own.
    std::vector<std::shared_ptr<TaskShared>> active;

    // With `mutex` held: makes sure a worker runs. Workers are detached (the shared session is
    // never destroyed, so nobody would join its last one); the destructor waits instead for
    // workerRunning to clear, after which a worker touches nothing of the session.
    void ensureWorkerLocked() {
        if (workerRunning) return;
        // Set here under the lock and not by the new thread, so two submissions in quick
        // succession cannot start two workers.
        workerRunning = true;
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    // Hands a task to the worker, starting one if none runs. Once the session is closing, the task
    // is completed as cancelled instead, on the calling thread and with the mutex released, since
    // complete() takes it again.
    void submit(const std::shared_ptr<TaskShared>& task) {
        bool accepted = false;
        {
            std::lock_guard lock(mutex);
            if (!closing) {
                incoming.push_back(task);
                ensureWorkerLocked();
                accepted = true;
            }
        }
        if (!accepted) {
            complete(task, URLError{URLErrorCode::Cancelled, "the session is closed"});
            return;
        }
        // Ends a curl_multi_poll() under way; without it the new task could wait as long as
        // kLongestPoll.
        curl_multi_wakeup(multi);
    }

    // Ends a task: frees its curl objects, marks it Completed, then calls the completion. The
    // mutex is free during that call, so the completion may resume or cancel other tasks. A task
    // that was active must be out of the active list before this, or the worker would go on
    // checking it.
    void complete(const std::shared_ptr<TaskShared>& task, URLError error) {
        if (task->easy) {
            // The easy handle has to leave the multi handle before it is cleaned up. A task
            // cancelled before its start has no handle and skips this.
            curl_multi_remove_handle(multi, task->easy);
            curl_easy_cleanup(task->easy);
            task->easy = nullptr;
        }
        if (task->headerList) {
            curl_slist_free_all(task->headerList);
            task->headerList = nullptr;
        }
        {
            std::lock_guard lock(mutex);
            task->state = URLSessionDataTask::State::Completed;
        }
        task->result.error = std::move(error);
        if (task->result.error && task->result.error.code != URLErrorCode::Cancelled)
            vm_log_warning("URLSession: %s %s failed: %s", task->request.httpMethod.c_str(), task->request.url.c_str(),
                           task->result.error.message.c_str());
        // Moved to a local, so the callback and what it captured are released on return even if
        // the caller keeps the task object.
        auto completion = std::move(task->completion);
        task->completion = nullptr;
        if (completion) completion(task->result);
        // Emptied after the call, so a task object that is kept does not hold on to the whole
        // body.
        task->result = URLResult{};
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* task = static_cast<TaskShared*>(user);
        const size_t bytes = size * count;
        // With a limit of 100 bytes and 90 held, a block of 10 is taken and one of 11 refused.
        // Answering fewer bytes than were offered makes curl end the transfer with a write error,
        // which finish() replaces by ResponseTooLarge on account of tooLarge.
        if (task->result.data.size() + bytes > task->maximumBytes) {
            task->tooLarge = true;
            return 0;
        }
        task->result.data.append(data, bytes);
        task->deadline = compat::now() + task->idleLimit;
        return bytes;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* task = static_cast<TaskShared*>(user);
        const size_t bytes = size * count;
        const std::string_view line(data, bytes);
        task->deadline = compat::now() + task->idleLimit;
        if (line.substr(0, 5) == "HTTP/") {
            task->result.response.headers.clear();  // a new response (after a redirect or 100)
        } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
            // The first colon does the splitting, so a value may hold more of them: "Host: a:80"
            // gives "Host" and "a:80". A line without a colon, such as the blank one that ends the
            // headers, adds nothing.
            task->result.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                                       std::string(trim(line.substr(colon + 1))));
        }
        return bytes;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* task = static_cast<TaskShared*>(user);
        // curl calls this even while nothing moves, so only a change in the counts extends the
        // deadline. It also notices uploads, which the body and header callbacks do not see.
        if (down != task->lastDown || up != task->lastUp) {
            task->lastDown = down;
            task->lastUp = up;
            task->deadline = compat::now() + task->idleLimit;
        }
        // Any other answer than 0 could make curl abort the transfer.
        return 0;
    }

    // Sets up the transfer; answers an error when it cannot start.
    URLError start(const std::shared_ptr<TaskShared>& task) {
        const URLRequest& r = task->request;
        CURL* easy = curl_easy_init();
        if (!easy) return URLError{URLErrorCode::Unknown, "cannot create a transfer"};
        // Stored before the steps that can fail, so that complete() frees the handle when this
        // function answers an error.
        task->easy = easy;
        task->maximumBytes = configuration.maximumResponseBytes;
        // The request's own limit goes before the session's; zero or less counts as having none.
        task->idleLimit = r.timeoutInterval > compat::Nanos(0) ? r.timeoutInterval : configuration.timeoutIntervalForRequest;
        task->deadline = compat::now() + task->idleLimit;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, task.get());
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        // Keeps curl from using signals, which do not suit a process with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects have a list of their own: one that leads to another scheme, such as file,
        // fails instead of being followed.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!configuration.caFile.empty() || !configuration.caPem.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);  // only the anchors given
            if (!configuration.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, configuration.caFile.c_str());
            if (!configuration.caPem.empty()) {
                // With CURL_BLOB_COPY curl takes its own copy of the data, so the blob may be a
                // local.
                curl_blob blob{const_cast<char*>(configuration.caPem.data()), configuration.caPem.size(),
                               CURL_BLOB_COPY};
                curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
            }
        }
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, task->errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, task.get());
        // curl calls the progress callback only when NOPROGRESS is switched off.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        const std::string& method = r.httpMethod;
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            // POST needs no custom name, because setting the body fields already makes the request
            // one. Other methods, such as PUT, go out under their own name and use the body fields
            // only when there is a body. A POST with an empty body still sets them, with a size of
            // 0.
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (method == "POST" || !r.httpBody.empty()) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.httpBody.size()));
                // curl keeps this pointer and does not copy the body; it points into the task's
                // request, which outlasts the transfer. The size is given separately, so a body
                // containing zero bytes goes out whole.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.httpBody.data());
            }
        }
        for (const auto& [name, value] : r.headers) {
            // A line break would end the header early and make the rest a header of its own, so
            // the request is refused before anything is sent. Colons are refused in names only,
            // since values may hold them.
            if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
                return URLError{URLErrorCode::BadURL, "header with a line break or colon in its name: " + name};
            task->headerList = curl_slist_append(task->headerList, (name + ": " + value).c_str());
        }
        if (r.cachePolicy == URLCachePolicy::ReloadIgnoringLocalCacheData)
            task->headerList = curl_slist_append(task->headerList, "Cache-Control: no-cache");
        if (task->headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, task->headerList);
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            return URLError{URLErrorCode::Unknown, "cannot start the transfer"};
        // Reached only once curl has accepted the handle. The share held here keeps the raw task
        // pointers given to curl valid while the transfer runs.
        active.push_back(task);
        return {};
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = std::find_if(active.begin(), active.end(), [&](const auto& t) { return t->easy == easy; });
        if (it == active.end()) return;
        // A share of its own, since erasing the entry may drop the last other one.
        auto task = *it;
        active.erase(it);
        // Status and final address are read before complete() frees the handle. The status stays 0
        // when no response arrived.
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        task->result.response.statusCode = status;
        if (char* url = nullptr; curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            task->result.response.url = url;
        URLError error = errorForCurlCode(code, task->errorText);
        if (task->tooLarge) error = URLError{URLErrorCode::ResponseTooLarge, "the response exceeds the size limit"};
        complete(task, std::move(error));
    }

    // The worker's loop. Each round takes in new tasks and cancellations under the lock, completes
    // the cancelled, starts the added, lets curl work, hands back the finished, times out the
    // silent and sleeps until something is due. Completions run on this thread as a rule, so a
    // slow one holds up the session's other transfers.
    void run() {
        for (;;) {
            std::deque<std::shared_ptr<TaskShared>> added;
            std::vector<std::shared_ptr<TaskShared>> cancelled;
            {
                std::lock_guard lock(mutex);
                workerId = std::this_thread::get_id();
                // Taking the whole queue at once lets the starts below run without the lock, so
                // other threads can submit meanwhile.
                added.swap(incoming);
                const bool cancelEverything = closing || cancelActive;
                cancelActive = false;
                for (auto it = active.begin(); it != active.end();) {
                    if (cancelEverything || (*it)->cancelRequested) {
                        cancelled.push_back(*it);
                        it = active.erase(it);
                    } else {
                        ++it;
                    }
                }
                // These have not been started, so marking them is enough; the check before start()
                // completes them as cancelled.
                if (cancelEverything)
                    for (auto& t : added) t->cancelRequested = true;
                // Decided under the same lock submit() takes, so no task falls between: it is
                // either in added by now, or its submit() finds workerRunning false and starts a
                // new worker.
                if (active.empty() && added.empty() && cancelled.empty()) {
                    workerRunning = false;
                    workerId = {};
                    workerLeft.notify_all();
                    return;
                }
            }
            for (auto& task : cancelled) complete(task, URLError{URLErrorCode::Cancelled, "cancelled"});
            for (auto& task : added) {
                bool cancel;
                {
                    std::lock_guard lock(mutex);
                    // Read again here because cancel() may have come after the queue was taken. A
                    // cancel() later than this is found in the active list on the next round.
                    cancel = task->cancelRequested;
                }
                URLError error = cancel ? URLError{URLErrorCode::Cancelled, "cancelled"} : start(task);
                if (error) {
                    std::erase(active, task);
                    complete(task, std::move(error));
                }
            }

            // The clock is read before the transfers end: once its last task is handed back the
            // caller may go, and with it a clock it put in force (a test's), so the worker reads
            // the clock no more after that.
            const compat::Nanos now = compat::now();
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            // The handle and the code are passed by value, because the message does not survive
            // the removal of its handle in complete().
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);

            for (size_t i = 0; i < active.size();) {
                // Bytes that arrived in curl_multi_perform() have already renewed the deadline, so
                // a transfer that has just come back to life is not timed out here.
                if (now >= active[i]->deadline) {
                    auto task = active[i];
                    active.erase(active.begin() + long(i));
                    complete(task, URLError{URLErrorCode::TimedOut, "the request timed out"});
                } else {
                    ++i;
                }
            }

            if (active.empty()) continue;  // nothing to wait for: end, or take what came meanwhile
            compat::Nanos wait = kLongestPoll;
            // A negative value means curl has no timer of its own, and then it does not shorten
            // the wait.
            long curlWait = -1;
            curl_multi_timeout(multi, &curlWait);
            if (curlWait >= 0) wait = std::min<compat::Nanos>(wait, std::chrono::milliseconds(curlWait));
            // The nearest event decides: if curl asks for 300 ms and a task is due in 120 ms, the
            // wait is 120 ms.
            for (const auto& task : active) wait = std::min(wait, std::max(compat::Nanos(0), task->deadline - now));
            if (!compat::realClockInForce()) wait = std::min<compat::Nanos>(wait, kManualClockSlice);
            // Rounded up to whole milliseconds: 400 µs plus 999 µs gives 1 ms. Cut down to 0, the
            // loop would spin until the deadline came.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait + std::chrono::microseconds(999));
            curl_multi_poll(multi, nullptr, 0, int(ms.count()), nullptr);
        }
    }
};

// Starts a suspended task. The move to Running is made under the lock, so a second resume()
// returns without queueing it twice. With the engine gone, the completion runs right here with a
// Cancelled error; it has been moved out by then, so a further resume() calls nothing.
void URLSessionDataTask::resume() {
    auto engine = shared_->engine.lock();
    if (!engine) {
        {
            // The session is gone: nothing can run the task.
            auto completion = std::move(shared_->completion);
            shared_->completion = nullptr;
            shared_->state = State::Completed;
            URLResult result;
            result.error = URLError{URLErrorCode::Cancelled, "the session is closed"};
            if (completion) completion(result);
        }
        return;
    }
    {
        std::lock_guard lock(engine->mutex);
        if (shared_->state != State::Suspended) return;
        shared_->state = State::Running;
    }
    // Called with the lock released, because submit() takes the same mutex.
    engine->submit(shared_);
}

// Asks for cancellation and does not wait for it: the completion is called later with a Cancelled
// error. In the Canceling state a resume() does nothing.
void URLSessionDataTask::cancel() {
    auto engine = shared_->engine.lock();
    if (!engine) return;
    bool submitNow = false;
    {
        std::lock_guard lock(engine->mutex);
        if (shared_->state == State::Completed || shared_->state == State::Canceling) return;
        submitNow = shared_->state == State::Suspended;
        shared_->state = State::Canceling;
        shared_->cancelRequested = true;
    }
    // A suspended task is in no list of the engine, so it is queued for the worker to complete as
    // cancelled. A running one needs only the mark, even if resume() has not queued it yet, since
    // the worker checks the mark before starting.
    if (submitNow) {
        engine->submit(shared_);
    } else {
        curl_multi_wakeup(engine->multi);
    }
}

URLSessionDataTask::State URLSessionDataTask::state() const {
    auto engine = shared_->engine.lock();
    if (!engine) return State::Completed;
    std::lock_guard lock(engine->mutex);
    return shared_->state;
}

URLSession::URLSession(URLSessionConfiguration configuration)
    : configuration_(std::move(configuration)), engine_(std::make_shared<Engine>(configuration_)) {}

// closing makes submit() refuse new tasks and the worker cancel those it has; the wait lasts until
// their completions have run. It must not happen inside a completion on the worker, which would
// then wait for itself.
URLSession::~URLSession() {
    {
        std::lock_guard lock(engine_->mutex);
        engine_->closing = true;
    }
    curl_multi_wakeup(engine_->multi);
    std::unique_lock lock(engine_->mutex);
    engine_->workerLeft.wait(lock, [&] { return !engine_->workerRunning; });
}

URLSession& URLSession::shared() {
    // Never deleted, so the end of the process does not stop in the destructor to wait for a
    // worker.
    static URLSession* session = new URLSession();
    return *session;
}

// Makes the task in the Suspended state; nothing is sent before resume().
std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, Completion completion) {
    // One counter for all sessions, so identifiers start at 1 and do not repeat between them. It
    // is atomic because threads may create tasks at the same time.
    static std::atomic<uint64_t> lastIdentifier{0};
    auto shared = std::make_shared<URLSessionDataTask::Shared>();
    shared->engine = engine_;
    shared->request = std::move(request);
    shared->completion = std::move(completion);
    return std::make_shared<URLSessionDataTask>(shared, ++lastIdentifier);
}

// Sends the request through the worker and blocks the caller until its completion has run. On the
// worker itself it is refused, since the thread that would have to finish the request would be the
// one waiting.
URLResult URLSession::sendSynchronousRequest(URLRequest request) {
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->workerRunning && engine_->workerId == std::this_thread::get_id()) {
            URLResult refused;
            refused.error = URLError{URLErrorCode::Unknown, "a synchronous request on the session's own thread"};
            return refused;
        }
    }
    struct Wait {
        std::mutex mutex;
        compat::CondVar done;
        bool finished = false;
        URLResult result;
    };
    // Shared with the completion, which may still be leaving its lock when the waiting caller
    // returns; on the caller's stack it could be gone by then.
    auto wait = std::make_shared<Wait>();
    auto task = dataTask(std::move(request), [wait](const URLResult& result) {
        std::lock_guard lock(wait->mutex);
        wait->result = result;
        wait->finished = true;
        wait->done.notify_all();
    });
    task->resume();
    std::unique_lock lock(wait->mutex);
    // If the task was refused, its completion has already run inside resume(); finished is then
    // true and the wait ends at once.
    wait->done.wait(lock, [&] { return wait->finished; });
    return std::move(wait->result);
}

// Cancels what is queued or active. A task that has not been resumed is in neither list and is
// left as it is.
void URLSession::cancelAll() {
    {
        std::lock_guard lock(engine_->mutex);
        // Set only while a worker runs. Left standing without one, it would cancel the first tasks
        // given to the next worker.
        engine_->cancelActive = engine_->workerRunning;
        for (auto& task : engine_->incoming) task->cancelRequested = true;
    }
    curl_multi_wakeup(engine_->multi);
}

}  // namespace kit
