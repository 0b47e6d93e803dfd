// Peer verification against `openssl s_server`: only certificates issued under the trust anchor
// pass, whatever the system trusts; a stalled handshake is given up at 10 s of program time.
// Reads serve the records TLS has already taken from the socket without waiting on it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "NATT-Lib/NATTInternal.h"
#include "tests/NATT-Lib/natt_fixture.h"

extern char** environ;

namespace {

int noStatus(void*, const char*, const char*, uint64_t, uint64_t, uint64_t, int) { return 0; }
int noDrop(void*, const char*) { return 0; }

// `openssl s_server` with a certificate pair, on a free loopback port.
class OpenSslServer {
public:
    OpenSslServer(const std::string& cert, const std::string& key) {
        const std::string script =
            "exec openssl s_server -accept 127.0.0.1:0 -cert '" + cert + "' -key '" + key + "' -naccept 1 2>&1";
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);  // kept open: s_server ends at its end
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        posix_spawnp(&pid_, "sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        in_ = in[1];
        // "ACCEPT 127.0.0.1:<port>"
        std::string text;
        char c;
        while (text.find('\n', text.find("ACCEPT")) == std::string::npos && read(out[0], &c, 1) == 1) text += c;
        out_ = out[0];
        const size_t colon = text.rfind(':');
        if (colon != std::string::npos) port = std::atoi(text.c_str() + colon + 1);
    }
    ~OpenSslServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (in_ >= 0) close(in_);
    }
    int port = 0;

private:
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
};

class TunnelTls : public ::testing::Test {
protected:
    void SetUp() override {
        pki = natsim::testPki();
        ASSERT_EQ(NATT_SetTrustAnchor(natsim::readFile(pki + "/ca.pem").c_str()), 1);
        const NATT_Callbacks cb{nullptr, noStatus, noDrop};
        ASSERT_EQ(NATT_InitLib(0, &cb), 1);
    }
    void TearDown() override { NATT_DeInitLib(); }

    // NATT_VerifyPeer against a server with `name`.pem.
    int verify(const std::string& name) {
        OpenSslServer server(pki + "/" + name + ".pem", pki + "/" + name + ".key");
        EXPECT_GT(server.port, 0);
        const int fd = natt_test::connectLoopback(server.port);
        EXPECT_GE(fd, 0);
        NATT_TLS* tls = NATT_TLSNew(fd);
        const int result = NATT_VerifyPeer(fd, tls->ssl);
        NATT_TLSRelease(tls);
        close(fd);
        return result;
    }

    std::string pki;
};

TEST_F(TunnelTls, OnlyTheAnchorsCertificatesVerify) {
    EXPECT_EQ(verify("server"), 1);
    EXPECT_EQ(verify("other-server"), -1);
}

// A server whose CA the system trusts (the test points OpenSSL's default locations at a stand-in
// public CA) is still refused: the trust anchor is the only anchor.
TEST_F(TunnelTls, ACertificateOfASystemTrustedCaIsRefused) {
    ASSERT_EQ(setenv("SSL_CERT_DIR", (pki + "/public-dir").c_str(), 1), 0);
    ASSERT_EQ(setenv("SSL_CERT_FILE", (pki + "/public-ca.pem").c_str(), 1), 0);
    // The stand-in is trusted by the system's default store...
    {
        X509_STORE* store = X509_STORE_new();
        ASSERT_EQ(X509_STORE_set_default_paths(store), 1);
        X509* cert = nullptr;
        FILE* f = std::fopen((pki + "/public-server.pem").c_str(), "r");
        ASSERT_NE(f, nullptr);
        cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, cert, nullptr);
        EXPECT_EQ(X509_verify_cert(ctx), 1) << "the system store should trust the stand-in public CA";
        X509_STORE_CTX_free(ctx);
        X509_free(cert);
        X509_STORE_free(store);
    }
    // ...but not by the library.
    EXPECT_EQ(verify("public-server"), -1);
    unsetenv("SSL_CERT_DIR");
    unsetenv("SSL_CERT_FILE");
}

TEST_F(TunnelTls, StalledHandshakeGivesUpAfterTenSeconds) {
    // A listener that accepts the connection (the kernel does) and never answers.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int fd = natt_test::connectLoopback(ntohs(a.sin_port));
    ASSERT_GE(fd, 0);

    compat::ManualClock clock;
    int result = 99;
    {
        compat::ScopedClock scoped(clock);
        NATT_TLS* tls = NATT_TLSNew(fd);
        auto pending = std::async(std::launch::async, [&] { return NATT_VerifyPeer(fd, tls->ssl); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the handshake is waiting for an answer
        clock.advance(std::chrono::milliseconds(9900));
        EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "gave up early";
        clock.advance(std::chrono::milliseconds(200));
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        result = pending.get();
        NATT_TLSRelease(tls);
    }
    EXPECT_EQ(result, 0);
    close(fd);
    close(listener);
}

// Read-ahead leaves records in OpenSSL's buffer that a poll of the socket cannot see: a read
// that waited on the socket for them would wait for its whole time-out (here, for ever: the
// clock is held still).
TEST_F(TunnelTls, RecordsAlreadyReadAreServedWithoutAWait) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(serverContext, nullptr);
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(serverContext, (pki + "/server.pem").c_str()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(serverContext, (pki + "/server.key").c_str(), SSL_FILETYPE_PEM), 1);
    SSL* server = SSL_new(serverContext);
    SSL_set_fd(server, pair[1]);
    std::promise<bool> written;
    std::thread peer([&] {
        // Three records in one go, then silence with the connection open.
        written.set_value(SSL_accept(server) == 1 && SSL_write(server, "first", 5) == 5 &&
                          SSL_write(server, "second", 6) == 6 && SSL_write(server, "third", 5) == 5);
    });
    NATT_TLS* tls = NATT_TLSNew(pair[0]);
    EXPECT_EQ(NATT_Handshake(tls), 1);
    EXPECT_TRUE(written.get_future().get());
    {
        compat::ManualClock clock;
        compat::ScopedClock scoped(clock);
        auto reads = std::async(std::launch::async, [&] {
            std::string got;
            for (int length : {5, 6, 5}) {
                char buffer[8];
                if (NATT_TLSReadExact(tls, buffer, length, 1000) != length) break;
                got.append(buffer, static_cast<size_t>(length));
            }
            return got;
        });
        const bool prompt = reads.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!prompt) clock.advance(std::chrono::seconds(3));  // ends the waits
        EXPECT_TRUE(prompt) << "a read waited on the socket for bytes TLS already held";
        EXPECT_EQ(reads.get(), "firstsecondthird");
    }
    peer.join();
    NATT_TLSRelease(tls);
    SSL_free(server);
    SSL_CTX_free(serverContext);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(TunnelTls, SendAllRefusesEmptyInput) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    NATT_TLS* tls = NATT_TLSNew(pair[0]);
    EXPECT_EQ(NATT_TLSSendAll(pair[0], "x", 0, 0, tls, -1), 0);
    EXPECT_EQ(NATT_TLSSendAll(pair[0], nullptr, 1, 0, tls, -1), 0);
    EXPECT_EQ(NATT_TLSSendAll(pair[0], "x", 1, 0, nullptr, -1), 0);
    char c;
    EXPECT_EQ(recv(pair[1], &c, 1, MSG_DONTWAIT), -1) << "nothing was sent";
    NATT_TLSRelease(tls);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
