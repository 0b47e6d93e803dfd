// Waiting for sockets with a deadline on the program clock. Under the real clock this is one
// poll(); under a manual clock it polls in short real slices and checks the manual deadline
// between them, so socket time-outs are testable by advancing the clock.
#pragma once

#include <poll.h>

#include "compat/Clock.h"

namespace compat {

// poll() until an event, an error or `deadline` (program clock). Answers poll's result: the
// number of ready descriptors, 0 on time-out, -1 with errno on failure (EINTR is retried).
int pollUntil(struct pollfd* fds, nfds_t count, Nanos deadline);

// Convenience for one descriptor: answers the revents seen, 0 on time-out, -1 on failure.
int waitFd(int fd, short events, Nanos deadline);

}  // namespace compat
