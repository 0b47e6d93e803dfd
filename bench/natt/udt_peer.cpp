// The sending end of the benchmark's plain libudt reference, in a process of its own:
//   udt_peer <local-port> <peer-port> <bytes>
// binds a socket with the tunnel's options to the local port, meets the benchmark's socket on
// the peer port and sends it the bytes, then waits for its one-byte receipt (closing at once
// would drop what is still on the way: the sockets do not linger). Exit status 0 when every
// byte was sent and received.
#include <algorithm>
#include <cstdlib>

#include "bench/natt/udt_pair.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int local = std::atoi(argv[1]), peer = std::atoi(argv[2]);
    const size_t bytes = std::strtoull(argv[3], nullptr, 10);
    UDT::startup();
    UDTSOCKET u = udtpair::make(local);
    if (u == UDT::INVALID_SOCK || !udtpair::connect(u, peer)) return 1;
    static char chunk[1 << 16];
    size_t sent = 0;
    while (sent < bytes) {
        const int n = UDT::send(u, chunk, static_cast<int>(std::min(sizeof chunk, bytes - sent)), 0);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    char receipt = 0;
    const bool received = sent == bytes && UDT::recv(u, &receipt, 1, 0) == 1;
    UDT::close(u);
    UDT::cleanup();
    return received ? 0 : 1;
}
