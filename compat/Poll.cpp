/*
 * Repeats poll() in slices until a descriptor is ready, a real error occurs or the deadline
 * passes, working out the time left afresh on each round.
 */
#include "compat/Poll.h"

#include <cerrno>

namespace compat {

int pollUntil(struct pollfd* fds, nfds_t count, Nanos deadline) {
    using std::chrono::milliseconds;
    constexpr int kManualSliceMs = 10;
    for (;;) {
        Nanos left = deadline - now();
        if (left <= Nanos::zero()) {
            // One last look without waiting: an event that is already there still counts.
            int r = ::poll(fds, count, 0);
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
        int sliceMs;
        if (realClockInForce()) {
            // Rounded up, because 0.4 ms cut to 0 would make the loop spin; the cap keeps the
            // value within int, and a longer wait just takes another round.
            auto ms = std::chrono::ceil<milliseconds>(left).count();
            sliceMs = ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
        } else {
            sliceMs = kManualSliceMs;
        }
        int r = ::poll(fds, count, sliceMs);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) return r;
    }
}

int waitFd(int fd, short events, Nanos deadline) {
    struct pollfd p {};
    p.fd = fd;
    p.events = events;
    int r = pollUntil(&p, 1, deadline);
    if (r <= 0) return r;
    return p.revents;
}

}  // namespace compat
