#include "kit/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kit {

bool setCurrentThreadPriority(double priority) {
    // Linux threads carry their own nice value: 0.5 is nice 0, 1 is -20, 0 is 19.
    const int nice = std::clamp(int(std::lround((0.5 - std::clamp(priority, 0.0, 1.0)) * 40)), -20, 19);
    return ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), nice) == 0;
}

}  // namespace kit
