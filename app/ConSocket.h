// The connect-race state of one address-book entry. The entry allocates it at construction and
// frees it at destruction; the connect race reads and writes it from its worker threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/Semaphore.h"

namespace app {

// Every flag has one setter (the starter) and one clearer (the worker); the semaphores carry
// the hand-off of the socket fields. Fields are atomics so that those threads may touch them
// without a lock. A socket field is -1 or owned by the race.
struct _tagConSocket {
    std::atomic<uint8_t> bNattRun{0};
    std::atomic<uint8_t> bLocalRun{0};
    std::atomic<uint8_t> bDirectRun{0};
    std::atomic<uint8_t> bNattPosted{0};
    std::atomic<uint8_t> bLocalPosted{0};
    std::atomic<uint8_t> bDirectPosted{0};
    std::atomic<uint8_t> bLocalTaken{0};
    std::atomic<uint8_t> bNattTaken{0};
    std::atomic<uint8_t> bForceRelay{0};
    std::atomic<int32_t> nattResult{0};
    std::atomic<int32_t> nattKind{0};
    std::atomic<int32_t> nattSocket{-1};
    std::atomic<int32_t> localSocket{-1};
    std::atomic<int32_t> directSocket{-1};
    compat::Semaphore semNatt;    // the tunnel worker ended without a winner
    compat::Semaphore semLocal;   // a LAN socket is ready
    compat::Semaphore semDirect;  // the direct worker ended without a LAN socket
};

}  // namespace app
