// tunnel: opens a NAT-traversal tunnel to a device identifier through a configured cloud (or a
// known rendezvous server) and prints the local port that reaches the device's service port.
// The tunnel stays open until standard input closes.
//
//   tunnel [--cloud HOST[:PORT]]... [--server HOST[:PORT]] [--anchor PEM-FILE]
//          [--hole-punch-port N] [--method 1|2|3] [--port N] [--account NAME] DEVICE-ID
//
// The account's password is read from the environment (NATT_PASSWORD), never from the
// command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NATT-Lib/NATT.h"

namespace {

// Goes to standard error, which leaves standard output to the port and dropped lines. The casts
// fit the %llu format whatever type uint64_t is on the platform.
int onStatus(void*, const char* account, const char* deviceId, uint64_t time, uint64_t data, uint64_t, int status) {
    std::fprintf(stderr, "relay status %d for %s: account %s, %llu s and %llu bytes left\n", status, deviceId, account,
                 static_cast<unsigned long long>(time), static_cast<unsigned long long>(data));
    return 0;
}

// Flushed at once so that a program reading through a pipe learns of the drop when it happens.
int onLineDrop(void*, const char* deviceId) {
    std::printf("dropped %s\n", deviceId);
    std::fflush(stdout);
    return 0;
}

// Gives the exit code for a wrong command line, 2, which differs from the 1 of a run that failed.
int usage() {
    std::fprintf(stderr,
                 "usage: tunnel [--cloud HOST[:PORT]]... [--server HOST[:PORT]] [--anchor PEM-FILE]\n"
                 "              [--hole-punch-port N] [--method 1|2|3] [--port N] [--account NAME] DEVICE-ID\n"
                 "The password of --account is read from NATT_PASSWORD.\n");
    return 2;
}

}  // namespace

// Sets the trust anchor, cloud hosts and ports first, then starts the library, connects once and
// holds the tunnel until input ends. After the library has started, a failed connect and a normal
// end both shut it down.
int main(int argc, char** argv) {
    std::vector<std::string> clouds;
    std::string server, anchorFile, account, deviceId;
    int holePunchPort = 0, method = NATT_METHOD_BOTH, port = 80;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value matches no branch below and, as it starts with a
        // dash, is not taken for the device identifier either: it ends in the usage text.
        const bool hasValue = i + 1 < argc;
        if (a == "--cloud" && hasValue)
            clouds.push_back(argv[++i]);
        else if (a == "--server" && hasValue)
            server = argv[++i];
        else if (a == "--anchor" && hasValue)
            anchorFile = argv[++i];
        else if (a == "--hole-punch-port" && hasValue)
            holePunchPort = std::atoi(argv[++i]);
        else if (a == "--method" && hasValue)
            method = std::atoi(argv[++i]);
        else if (a == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (a == "--account" && hasValue)
            account = argv[++i];
        else if (!a.empty() && a[0] != '-' && deviceId.empty())
            deviceId = a;
        else
            return usage();
    }
    // atoi gives 0 for text that is no number, so "--port abc" is refused here as well.
    if (deviceId.empty() || port <= 0 || port > 65535) return usage();

    if (!anchorFile.empty()) {
        std::ifstream in(anchorFile);
        std::stringstream pem;
        pem << in.rdbuf();
        // A file that could not be opened leaves the stream failed and gets the same message as
        // one without a usable certificate.
        if (!in || NATT_SetTrustAnchor(pem.str().c_str()) != 1) {
            std::fprintf(stderr, "tunnel: no certificate in %s\n", anchorFile.c_str());
            return 1;
        }
    }
    if (!clouds.empty()) {
        std::vector<const char*> hosts;
        // The pointers borrow from the strings in clouds, which must not change until the call
        // below is done.
        for (const auto& c : clouds) hosts.push_back(c.c_str());
        if (NATT_SetCloudHosts(hosts.data(), static_cast<int>(hosts.size())) != 1) return usage();
    }
    NATT_SetServicePorts(0, holePunchPort);
    const NATT_Callbacks callbacks{nullptr, onStatus, onLineDrop};
    if (NATT_InitLib(0, &callbacks) != 1) {
        std::fprintf(stderr, "tunnel: the library did not start\n");
        return 1;
    }
    NATT_SetResolverMode(1);

    const char* password = std::getenv("NATT_PASSWORD");
    // Holds the --server text, cut to 255 characters, for the connect call and is printed with the
    // result afterwards.
    char serverHost[256] = "";
    std::snprintf(serverHost, sizeof serverHost, "%s", server.c_str());
    int fd = -1, kind = 0;
    const int ok = NATT_Connect(&fd, deviceId.c_str(), static_cast<unsigned>(port), &kind, 0,
                                account.empty() ? nullptr : account.c_str(), password, nullptr, 0, nullptr, nullptr,
                                serverHost, static_cast<unsigned>(method));
    if (!ok) {
        // The status is asked for before the library is shut down.
        std::fprintf(stderr, "tunnel: connect failed, status %d\n", NATT_GetStatus(deviceId.c_str()));
        NATT_DeInitLib();
        return 1;
    }
    close(fd);  // the tunnel stays; its port takes any number of connections
    std::printf("port %d kind %s server %s\n", NATT_GetLocalPort(deviceId.c_str()),
                kind == NATT_KIND_UDT ? "peer-to-peer" : "relay", serverHost);
    std::fflush(stdout);

    char buffer[256];
    // What is typed is thrown away; end of input or a read error ends the wait.
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    NATT_Close(deviceId.c_str());
    NATT_DeInitLib();
    return 0;
}
