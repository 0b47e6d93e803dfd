// TLS connections of the tunnel library: handshake with verification against the trust anchor
// alone, the send-all operation and the read step. Sockets are non-blocking while TLS runs on
// them; every wait is a poll on the program clock that the library's stop interrupts.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "NATT-Lib/NATTInternal.h"

using namespace natt;

namespace {

constexpr DWORD kTokenWaitMs = 5000;
constexpr int kHandshakeWaitMs = 10000;
constexpr int kSendWaitMs = 30000;

// One TLS call under the connection's token: its result and SSL_get_error for it.
struct CallResult {
    int n = -1;
    int error = SSL_ERROR_SSL;
};

template <class F>
bool tlsCall(NATT_TLS* tls, F&& call, CallResult& out) {
    if (!NATT_AcquireTLS(tls)) return false;
    ERR_clear_error();
    out.n = call(tls->ssl);
    out.error = out.n > 0 ? SSL_ERROR_NONE : SSL_get_error(tls->ssl, out.n);
    ERR_clear_error();
    NATT_GiveBackTLS(tls);
    return true;
}

}  // namespace

NATT_TLS* NATT_TLSNew(int fd) {
    RegistryLock lock;
    if (!g().tlsContext) return nullptr;
    SSL* ssl = SSL_new(g().tlsContext);
    if (!ssl) return nullptr;
    HANDLE token = CreateEvent(nullptr, 0, 1, nullptr);
    if (!token) {
        SSL_free(ssl);
        return nullptr;
    }
    auto* tls = new NATT_TLS;
    tls->ssl = ssl;
    tls->fd = fd;
    tls->token = token;
    return tls;
}

int NATT_AcquireTLS(NATT_TLS* tls) {
    if (!tls || !tls->token) return 0;
    if (WaitForSingleObject(tls->token, kTokenWaitMs) != WAIT_OBJECT_0) return 0;
    if (!tls->ssl) {
        SetEvent(tls->token);
        return 0;
    }
    return 1;
}

void NATT_GiveBackTLS(NATT_TLS* tls) { SetEvent(tls->token); }

void NATT_TLSRelease(NATT_TLS* tls) {
    if (!tls) return;
    if (WaitForSingleObject(tls->token, kTokenWaitMs) != WAIT_OBJECT_0) return;
    if (tls->ssl) {
        ERR_clear_error();
        SSL_shutdown(tls->ssl);  // one non-blocking attempt at close_notify
        SSL_free(tls->ssl);
        ERR_clear_error();
    }
    CloseHandle(tls->token);
    delete tls;
}

extern "C" int NATT_VerifyPeer(int socket, SSL* ssl) {
    if (!ssl || socket < 0 || SSL_set_fd(ssl, socket) != 1) return 0;
    if (!setNonBlocking(socket, true)) return 0;
    for (;;) {
        ERR_clear_error();
        const int r = SSL_connect(ssl);
        if (r == 1) break;
        const int e = SSL_get_error(ssl, r);
        short events;
        if (e == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (e == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return -1;
        const int w = waitSocket(socket, events, deadlineIn(kHandshakeWaitMs));
        if (w == 0) return 0;
        if (w < 0) return quitting() ? 0 : -1;
    }
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return -1;
    // A store holding the anchor alone: neither the system's CA directory nor the chain the
    // peer sent is trusted.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    int result = -1;
    if (store && ctx) {
        for (X509* anchor : trustAnchors()) {
            X509_STORE_add_cert(store, anchor);
            X509_free(anchor);
        }
        X509_STORE_set_flags(store, 0);
        if (X509_STORE_CTX_init(ctx, store, cert, nullptr) == 1 && X509_verify_cert(ctx) == 1) result = 1;
    }
    ERR_clear_error();
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(cert);
    return result;
}

int NATT_Handshake(NATT_TLS* tls) {
    if (!NATT_AcquireTLS(tls)) return 0;
    const int r = NATT_VerifyPeer(tls->fd, tls->ssl);
    NATT_GiveBackTLS(tls);
    return r == 1 ? 1 : 0;
}

extern "C" int NATT_TLSSendAll(int socket, const void* data, int length, int /*transform*/, NATT_TLS* tls,
                               int /*udtSocket*/) {
    if (!data || length <= 0 || !tls) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    short waitFor = POLLOUT;
    while (sent < length) {
        const int w = waitSocket(socket, waitFor, deadlineIn(kSendWaitMs));
        if (w <= 0) return 0;
        CallResult r;
        if (!tlsCall(
                tls, [&](SSL* ssl) { return SSL_write(ssl, p + sent, length - sent); }, r))
            return 0;
        if (r.n > 0) {
            sent += r.n;
            waitFor = POLLOUT;
        } else if (r.error == SSL_ERROR_WANT_READ) {
            waitFor = POLLIN;
        } else if (r.error == SSL_ERROR_WANT_WRITE) {
            waitFor = POLLOUT;
        } else {
            return 0;
        }
    }
    return 1;
}

int NATT_TLSReadSome(NATT_TLS* tls, void* buffer, int max, int timeoutMs, const std::function<void()>& beforeWait) {
    if (!tls || !buffer || max <= 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    for (;;) {
        if (quitting()) return 0;
        // Reads first: with read-ahead the records OpenSSL already holds are invisible to a
        // poll of the socket, and a wait for them would last until the time-out.
        CallResult r;
        if (!tlsCall(
                tls,
                [&](SSL* ssl) {
                    int n = SSL_read(ssl, p, max);
                    // One SSL_read gives one record: the records already held follow in the
                    // same hold of the token.
                    while (n > 0 && n < max && SSL_has_pending(ssl)) {
                        const int more = SSL_read(ssl, p + n, max - n);
                        if (more <= 0) break;  // an error shows again on the next call
                        n += more;
                    }
                    return n;
                },
                r))
            return 0;
        if (r.n > 0) return r.n;
        short events;
        switch (r.error) {
            case SSL_ERROR_WANT_READ: events = POLLIN; break;
            case SSL_ERROR_WANT_WRITE: events = POLLOUT; break;
            case SSL_ERROR_ZERO_RETURN: return 0;
            case SSL_ERROR_SYSCALL: return r.n == 0 ? 0 : -1;
            default: return -1;
        }
        if (beforeWait) beforeWait();
        if (waitSocket(tls->fd, events, deadlineIn(timeoutMs)) <= 0) return 0;
    }
}

bool NATT_TLSBufferedSource::readExact(uint8_t* buffer, size_t length) {
    while (length > 0) {
        if (begin_ == end_) {
            const int n =
                NATT_TLSReadSome(tls_, buffer_.data(), static_cast<int>(buffer_.size()), timeoutMs_, beforeWait_);
            if (n <= 0) return false;
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t take = std::min(length, end_ - begin_);
        std::memcpy(buffer, buffer_.data() + begin_, take);
        begin_ += take;
        buffer += take;
        length -= take;
    }
    return true;
}

int NATT_TLSReadExact(NATT_TLS* tls, void* buffer, int length, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < length) {
        const int n = NATT_TLSReadSome(tls, p + got, length - got, timeoutMs);
        if (n <= 0) return n;
        got += n;
    }
    return length;
}
