// One HTTPS GET to a cloud, rendezvous or relay server, its reply read into a bounded buffer
// and its answer stored in the session. Requests of the whole library are serialised by the
// request lock. Query values that come from the caller are percent-encoded and no request text
// is ever logged (it carries the account, password and push token).
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "NATT-Lib/NATTInternal.h"

using namespace natt;

namespace {

constexpr DWORD kRelayChallengeWaitMs = 16000;

class RequestLock {
public:
    RequestLock() { EnterCriticalSection(&g().requestLock); }
    ~RequestLock() { LeaveCriticalSection(&g().requestLock); }
    RequestLock(const RequestLock&) = delete;
    RequestLock& operator=(const RequestLock&) = delete;
};

CloudQuery queryOf(const NATT_ConnectInfo& s, const std::string& data) {
    CloudQuery q;
    q.clientNameBase = g().clientNameBase;
    q.ownUUID = s.ownUUID;
    q.account = s.account;
    q.password = s.password;
    q.pushToken = s.pushToken;
    q.captchaInput = s.captchaInput;
    q.captchaKey = s.captchaKey;
    q.settingMode = s.settingMode;
    q.data = data;
    return q;
}

// Reads the HTTP reply, at most 1024 bytes in at most 11 reads. The reply text, possibly
// incomplete; `tooLong` when it would not fit the reply buffer.
std::string readReply(NATT_TLS* tls, int timeoutMs, bool& tooLong) {
    std::string reply;
    char buffer[kCloudReplyMax];
    tooLong = false;
    for (int reads = 0; reads < kCloudReplyReads; ++reads) {
        const size_t room = kCloudReplyMax - reply.size();
        if (room == 0) {
            tooLong = true;
            break;
        }
        const int n = NATT_TLSReadSome(tls, buffer, static_cast<int>(room), timeoutMs);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
        const HttpReplyScan scan = scanHttpReply(reply);
        if (!scan.headerComplete) continue;
        if (scan.status != 200 || !scan.hasContentLength) break;
        if (scan.expectedTotal > kCloudReplyMax) {
            tooLong = true;
            break;
        }
        if (reply.size() >= scan.expectedTotal) break;
    }
    return reply;
}

// Kinds 14 and 15 after "OK": the peer check runs on a thread of its own while this one waits
// up to 16 s; on a time-out the socket is shut down, which ends the check at once.
int relayHandover(NATT_ConnectInfo& s, int fd, NATT_TLS* tls, LinkPtr* relayOut) {
    HANDLE accepted = CreateEvent(nullptr, 0, 0, nullptr);
    HANDLE rejected = CreateEvent(nullptr, 0, 0, nullptr);
    HANDLE done = CreateEvent(nullptr, 1, 0, nullptr);
    int counter = 0;
    const std::string deviceId = s.deviceId;
    const std::string peer = s.cloud.peerUUID;
    const bool started = startThread("ThreadProc_HandleRelaySocket", [&, deviceId, peer] {
        const bool ok = ThreadProc_HandleRelaySocket(deviceId, peer, fd, tls, counter);
        SetEvent(ok ? accepted : rejected);
        SetEvent(done);
    });
    bool ok = false;
    if (started) {
        ok = waitAny({accepted, rejected}, kRelayChallengeWaitMs) == WAIT_OBJECT_0;
        if (!ok) shutdown(fd, SHUT_RDWR);
        WaitForSingleObject(done, INFINITE);
    }
    CloseHandle(accepted);
    CloseHandle(rejected);
    CloseHandle(done);
    if (!ok || !relayOut) return kCloudFailed;
    auto link = std::make_shared<NATT_Link>();
    link->kind = NATT_Link::Kind::Relay;
    link->relayFd = fd;
    link->tls = tls;
    link->chunkCounter = counter;
    link->deviceId = deviceId;
    *relayOut = std::move(link);
    return kCloudOk;
}

}  // namespace

int natt::NATT_CloudRequest(NATT_ConnectInfo& s, int kind, const std::string& server, int timeoutMs,
                            const std::string& data, LinkPtr* relayOut) {
    if (kind < 0 || kind >= kCloudKinds || kind == 1) return kCloudFailed;
    std::string numericHost;
    const int fd = connectServer(server, timeoutMs, &numericHost);
    if (fd < 0) return fd == -2 ? kCloudConnectTimeout : kCloudFailed;
    NATT_SetSocketBuffers(fd);

    RequestLock lock;
    const CloudQuery query = queryOf(s, data);
    const std::string path = cloudRequestPath(kind, query, s.cloud);
    NATT_TLS* tls = path.empty() ? nullptr : NATT_TLSNew(fd);
    int result = kCloudFailed;
    bool handedOver = false;
    if (tls && NATT_Handshake(tls) == 1) {
        const std::string request = cloudRequestText(path, numericHost);
        if (NATT_TLSSendAll(fd, request.data(), static_cast<int>(request.size()), 0, tls, -1) == 1) {
            if (cloudKindAnswersTwoBytes(kind)) {
                char answer[2];
                const int n = NATT_TLSReadSome(tls, answer, 2, timeoutMs);
                int got = n;
                if (n == 1 && NATT_TLSReadSome(tls, answer + 1, 1, timeoutMs) == 1) got = 2;
                if (n <= 0) {
                    result = kCloudRelayNoAnswer;
                } else {
                    result = relayAnswerResult(std::string_view(answer, static_cast<size_t>(got)));
                    if (result == kCloudOk) {
                        result = relayHandover(s, fd, tls, relayOut);
                        handedOver = result == kCloudOk;
                    }
                }
            } else {
                bool tooLong = false;
                const std::string reply = readReply(tls, timeoutMs, tooLong);
                std::string_view body;
                const int r = tooLong ? -1 : httpReplyBody(reply, body);
                if (r == 1)
                    result = applyCloudAnswer(kind, body, query, s.cloud);
                else if (r == 0 && kind == 16)
                    result = kCloudOk;
            }
        }
    }
    if (!handedOver) {
        shutdown(fd, SHUT_RDWR);
        NATT_TLSRelease(tls);
        close(fd);
    }
    return result;
}
